#include "monitor/notices/BackupFailureDays.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/logging/ZPLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

} // namespace

BackupFailureDays::BackupFailureDays(FailureDaysHost host, QObject *parent) : QObject(parent), mHost(std::move(host))
{
}

void BackupFailureDays::start()
{
    if (mStarted)
        return;
    mStarted = true;
    QTimer::singleShot(mHost.delayMs, this, [this] { checkForBackupFailedDays(); });
}

std::optional<QString> BackupFailureDays::noticeText(qint64 days, qint64 threshold, bool scheduled, bool cancelled,
                                                     const QString &account)
{
    if (scheduled) {
        if (!isScheduledAt(days))
            return std::nullopt;
    } else if (days < threshold || days < 1) {
        return std::nullopt;
    }
    if (cancelled)
        return QStringLiteral("Your account has been cancelled");
    const QString text = scheduled
                             ? QStringLiteral("The scheduled backup has been unsuccessful for the past %1 day(s) for the account '%2'.")
                             : QStringLiteral("The backup has been unsuccessful for the past %1 day(s) for the account '%2'.");
    return text.arg(days).arg(account);
}

bool BackupFailureDays::hasSchedule(const QString &account) const
{
    if (mHost.hasSchedule)
        return mHost.hasSchedule(account);
    const QuarvelScheduleFile file(QuarvelScheduleFile::pathForProfile(mHost.profile), QuarvelScheduleItem::Form::Monitor);
    for (const QuarvelScheduleItem &item : file.read().value_or(QuarvelScheduleFile::Items()))
        if (item.profileName() == mHost.profile && item.quarvelUserName() == account && item.backupType() == 0)
            return true;
    return false;
}

bool BackupFailureDays::checkForBackupFailedDays()
{
    ZPLogger::logMonitorTrace(QStringLiteral("Start of checkForBackupFailedDays"));
    const QString account = mHost.account ? mHost.account() : QString();
    if (account.isEmpty())
        return false;
    const QString details = QDir::cleanPath(QStringLiteral("%1/%2/NotificationDetails.plist")
                                                .arg(StandardPath::standardize(key("ApplicationRootFolderPath")), account));
    if (PropertyList::readDictionary(details).value(QStringLiteral("adminNotificationEnableState")).toBool())
        return false;
    const QString failFile =
        StandardPath::standardize(StringFormat::format(key("BackupFailCountFilePath"), {account}));
    const QVariant success = PropertyList::readDictionary(failFile).value(QStringLiteral("BackupSuccessTime"));
    if (!success.isValid() || !success.toDateTime().isValid())
        return false;
    const QDateTime last = success.toDateTime().toLocalTime();
    const QDateTime now = (mHost.now ? mHost.now() : QDateTime::currentDateTime()).toLocalTime();
    // Whole days only: a day counts once 24 hours have passed.
    const qint64 days = last.secsTo(now) / 86400;
    const QVariant thresholdValue = PropertyList::readDictionary(StandardPath::standardize(key("AppDefaultSettings")))
                                        .value(account)
                                        .toMap()
                                        .value(QStringLiteral("BackupFailTextFieldValue"));
    const qint64 threshold = thresholdValue.toLongLong();
    // The marker's path is a "~" path: expanded, so it is never read relative to the working folder.
    const bool cancelled = QFileInfo::exists(
        StandardPath::standardize(StringFormat::format(key("CancelledAccountInfoPath"), {account})));
    const bool scheduled = hasSchedule(account);
    const std::optional<QString> text = noticeText(days, threshold, scheduled, cancelled, account);
    if (!text)
        return false;
    ZPLogger::logMonitorTrace(QStringLiteral("BackupFailedDays :%1 LastSuccessTime:%2\n")
                                  .arg(days)
                                  .arg(last.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    if (scheduled && mHost.isScheduleRunning && mHost.isScheduleRunning(account + QStringLiteral(": ") + mHost.profile))
        return false;
    QVariantMap notice = mHost.details ? mHost.details(account) : QVariantMap();
    notice.insert(QStringLiteral("ErrorMessage"), *text);
    if (mHost.show)
        mHost.show(notice);
    return true;
}
