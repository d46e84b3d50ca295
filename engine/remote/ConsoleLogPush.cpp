#include "engine/remote/ConsoleLogPush.h"

ConsoleLogPush::ConsoleLogPush(std::function<void(const QVariantMap &info)> onStatus)
{
    mToken = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("logOperationStatus"), nullptr,
        [onStatus = std::move(onStatus)](const Notification &notice) { onStatus(notice.userInfo); });
}

ConsoleLogPush::~ConsoleLogPush()
{
    NotificationCenter::defaultCenter().removeObserver(mToken);
}

bool ConsoleLogPush::concerns(const QVariantMap &info, const QString &account, const QString &profile)
{
    return !account.isEmpty() && info.value(QStringLiteral("Type")).toString() == QLatin1String("BackupStatus") &&
           info.value(QStringLiteral("UserName")).toString() == account &&
           info.value(QStringLiteral("ProfileName")).toString() == profile;
}
