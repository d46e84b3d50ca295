#include "remote/ConsoleLogPush.h"

#include "remote/ConsoleSession.h"

#include <QThreadPool>

ConsoleLogPush::ConsoleLogPush(std::weak_ptr<ConsoleSession> session)
{
    mToken = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("logOperationStatus"), nullptr, [session](const Notification &notice) {
            const auto current = session.lock();
            if (!current || current->stopOperation() ||
                !concerns(notice.userInfo, current->userName(), current->profileName()))
                return;
            QThreadPool::globalInstance()->start([session] {
                if (const auto alive = session.lock())
                    alive->updateLogs();
            });
        });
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
