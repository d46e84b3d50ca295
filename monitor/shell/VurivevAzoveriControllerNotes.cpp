#include "monitor/shell/VurivevAzoveriController.h"

#include "common/account/User.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/MonitorNotificationFetch.h"
#include "monitor/shell/MonitorSchedulerWindow.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "monitor/status/PushNoteController.h"
#include "monitor/status/QVTrayPopOverController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

// The service's daily notification, the account-status details, the push notes of sync events
// and the one-line messages under the status item.

namespace {
QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

// Hosts of the configured service addresses: the only ones pictures are loaded from.
QStringList serviceHosts()
{
    QStringList hosts;
    for (const char *name : {"AccountServerURL", "WebSiteURL"}) {
        const QUrl url(key(name));
        if (url.isValid() && !url.host().isEmpty())
            hosts << url.host();
    }
    return hosts;
}
} // namespace

void VurivevAzoveriController::startNotificationSchedule()
{
    // Each sign-in starts the rhythm again: a first call shortly after, then one a day.
    if (!mFirstNotificationTimer) {
        mFirstNotificationTimer = new QTimer(this);
        mFirstNotificationTimer->setSingleShot(true);
        connect(mFirstNotificationTimer, &QTimer::timeout, this, [this] { NotificationMessageDisplay(); });
    }
    mFirstNotificationTimer->start(mOptions.firstNotificationDelayMs);
    startDisplayNotificationTimerWithTimeInterval(MonitorNotificationFetch::kDaySeconds, true, QString());
}

void VurivevAzoveriController::startDisplayNotificationTimerWithTimeInterval(qint64 seconds, bool repeats,
                                                                             const QString &userInfo)
{
    mNotificationTimer->stop();
    mNotificationTimerUserInfo = userInfo;
    mNotificationTimer->setSingleShot(!repeats);
    mNotificationTimer->start(int(qBound<qint64>(0, seconds, MonitorNotificationFetch::kDaySeconds) * 1000));
}

QVariantMap VurivevAzoveriController::getActiveUserDetails() const
{
    const QString path = pathForApplicationFile(MonitorFile::LastUserLoginDetailsFilePath);
    return QFileInfo::exists(path) ? PropertyList::readDictionary(path) : QVariantMap();
}

void VurivevAzoveriController::NotificationMessageDisplay(const QString &userInfo)
{
    if (mFetchRunning) {
        trace(QStringLiteral("Desktop notification: a call is already under way"));
        return;
    }
    // Read here, on the main thread; the fetch thread only gets copies.
    const QVariantMap details = getActiveUserDetails();
    const bool vorn = details.value(QStringLiteral("isVorn")).toBool();
    const QString account =
        details.value(vorn ? QStringLiteral("Username") : QStringLiteral("QuarvelUsername")).toString();
    if (account.isEmpty()) {
        // Sign-in details that name no account would put the stamp in a "(null)" folder and post
        // an empty name to the service: nothing is asked until an account signs in.
        trace(QStringLiteral("Desktop notification: the sign-in details name no account"));
        QMetaObject::invokeMethod(this, [this] { emit notificationFetchFinished(); }, Qt::QueuedConnection);
        return;
    }
    const QString password = decryptedString(
        details.value(vorn ? QStringLiteral("Password") : QStringLiteral("QuarvelPassword")).toString());
    const QString stamp =
        StandardPath::standardize(StringFormat::format(key("NotificationFilePath"), {account}));
    const QStringList hosts = serviceHosts();
    if (mFetchThread.joinable())
        mFetchThread.join();
    mFetchRunning = true;
    const auto toMain = [this](std::function<void()> work) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    };
    mFetchThread = std::thread([this, toMain, account, password, stamp, hosts, userInfo] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const qint64 wait = MonitorNotificationFetch::secondsUntilDue(stamp, now);
        bool reschedule = !userInfo.isEmpty();
        if (wait > 0) {
            toMain([this, wait] {
                startDisplayNotificationTimerWithTimeInterval(wait, false, QStringLiteral("startTimer"));
            });
        } else {
            const MonitorNotificationFetch::Reply reply =
                MonitorNotificationFetch::fetch(account, password, hosts);
            if (reply.badAddress) {
                // Nothing can be called: no timer is left to call it again.
                reschedule = false;
                toMain([this] {
                    mNotificationTimer->stop();
                    mNotificationTimerUserInfo.clear();
                });
            }
            toMain([this, reply] {
                for (const QString &line : reply.trace)
                    trace(line);
                if (reply.sent)
                    notificationFetched(reply.items, reply.pictures);
            });
            if (reply.sent) {
                // Whatever the answer: the next call is a day later.
                QDir().mkpath(QFileInfo(stamp).absolutePath());
                MonitorNotificationFetch::writeStamp(stamp, now);
            }
        }
        if (reschedule)
            toMain([this] {
                startDisplayNotificationTimerWithTimeInterval(MonitorNotificationFetch::kDaySeconds, true,
                                                              QString());
            });
        toMain([this] {
            mFetchRunning = false;
            emit notificationFetchFinished();
        });
    });
}

void VurivevAzoveriController::notificationFetched(const QVariantList &items,
                                                   const QHash<QString, QImage> &pictures)
{
    QStringList names;
    for (const QVariant &item : items)
        names << item.toMap().keys();
    trace(QStringLiteral("Desktop notification items: %1").arg(names.join(QStringLiteral(", "))));
    const QString account = getActiveUserDetails().value(QStringLiteral("QuarvelUsername")).toString();
    if (items.size() < 3) {
        getPlanForUser(account);
        if (!mIsBusinessUser)
            emit neighbourRequested(QStringLiteral("ResetUpgradeButtonChangesForNonBusinessUser"),
                                    QVariant());
        return;
    }
    QVariantMap details = constructDetailsforDesktopNotificationWindowForUser(account);
    for (const QVariant &item : items) {
        const QVariantMap entry = item.toMap();
        if (entry.isEmpty())
            continue;
        const QString name = entry.firstKey();
        if (name == QLatin1String("TITLE") || name == QLatin1String("Button_LINK"))
            details.insert(name, entry.value(name).toString());
        else if (entry.contains(QStringLiteral("desc")))
            details.insert(QStringLiteral("desc"), entry.value(QStringLiteral("desc")).toString());
        else if ((name == QLatin1String("LHS_IMG") || name == QLatin1String("Button_IMG")) &&
                 pictures.contains(name))
            details.insert(name, pictures.value(name));
    }
    emit neighbourRequested(QStringLiteral("displayDesktopNotificationWithData"), details);
}

QVariantMap
VurivevAzoveriController::constructDetailsforDesktopNotificationWindowForUser(const QString &account)
{
    QVariantMap details{{QStringLiteral("Username"), account}};
    const QVariantMap quota = getQuotaDetailsForUser(account);
    const double used = quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble();
    const double total = quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble();
    constexpr double kMebibyte = 1024.0 * 1024.0;
    details.insert(QStringLiteral("UsedQuota"),
                   ZPUtilityBase::quotaUsedFormatedSizeAsString(quint64(used * kMebibyte)));
    details.insert(QStringLiteral("TotalQuota"),
                   ZPUtilityBase::quotaUsedFormatedSizeAsString(quint64(total * kMebibyte)));
    // A total of 0 is an account without figures yet: shown as 0 %, never as a division by zero.
    const long percentage = total > 0 ? long(qRound(float(used * 100.0 / total))) : 0;
    details.insert(QStringLiteral("PercentageQuota"), QString::number(percentage));
    getPlanForUser(account);
    if (mIsBusinessUser)
        details.insert(QStringLiteral("AccountType"), QStringLiteral("Business"));
    else if (mIsPersonalUser)
        details.insert(QStringLiteral("AccountType"), QStringLiteral("Personal"));
    if (mIsSyncEnabled && !mSyncToolTip.isNull())
        details.insert(QStringLiteral("SyncStatus"),
                       mIsSyncQuotaFull
                           ? StringFormat::format(QStringLiteral("%@\n Quota exceeded"), {mSyncToolTip})
                           : mSyncToolTip);
    return details;
}

void VurivevAzoveriController::showStatusWindow()
{
    const QString fullName = key("ApplicationFullName");
    if (mPreviouslyLoggedInUser.isEmpty()) {
        if (mOptions.alerts)
            mOptions.alerts->displayWindowWithAlertMsg(
                StringFormat::format(tr("Login to the %@ application."), {fullName}));
        return;
    }
    const QVariantMap signIn = getActiveUserDetails();
    const QString account = signIn.value(QStringLiteral("QuarvelUsername")).toString();
    const QString sister = signIn.value(QStringLiteral("ZephaneUserName")).toString();
    const QVariantMap info = PropertyList::readDictionary(
        StandardPath::standardize(StringFormat::format(key("UserInfoPath"), {account})));
    QVariantMap details = constructDetailsforDesktopNotificationWindowForUser(account);
    if (info.value(QStringLiteral("accstat")).toString() == QLatin1String("E")) {
        details.insert(QStringLiteral("ErrorMessage"), tr("Your account has expired."));
        details.insert(QStringLiteral("shouldDisplayUpgrade"), 0);
        details.insert(QStringLiteral("IsExpiredAccount"), 1);
    } else {
        const QString owner = User::sharedUser()->isVornUser() ? account : sister;
        details.insert(QStringLiteral("NextScheduledItem"),
                       mOptions.scheduler->getNextScheduleForUser(owner)
                           .value(QStringLiteral("scheduleTimeString"), QString(QLatin1String("")))
                           .toString());
        if (mOptions.scheduler->isScheduleBackupInProgress() &&
            mOptions.scheduler->currentscheduleuser() == owner + QStringLiteral(": ") + mLoggedInProfile)
            details.insert(QStringLiteral("StatusMessage"), tr("Scheduled job is in progress"));
    }
    emit neighbourRequested(QStringLiteral("showStatusWindow"),
                            QVariantMap{{QStringLiteral("kind"), 1},
                                        {QStringLiteral("isBusinessUser"), mIsBusinessUser},
                                        {QStringLiteral("details"), details}});
}

void VurivevAzoveriController::showPopOverMessegeWithContent(const QString &text)
{
    if (!mOptions.desktopNotes)
        trace(QStringLiteral("No desktop notification service for the message: %1").arg(text));
    mPopOver->showPopoverMessage(text);
}

void VurivevAzoveriController::showDesktopPushNotification(const QString &text)
{
    const QStringList pieces = text.split(QStringLiteral("::"));
    if (pieces.isEmpty() || pieces.first().isEmpty())
        return;
    mPushNotes->setClickableUrl(pieces.size() >= 2 ? pieces.at(1) : QString());
    mPushNotes->setWorkSpacePath(syncFolder());
    if (!mOptions.desktopNotes)
        trace(QStringLiteral("No desktop notification service for the sync note: %1").arg(pieces.first()));
    mPushNotes->displayMessage(pieces.first(),
                               StringFormat::format(QStringLiteral("%@ Sync"), {key("ApplicationFullName")}));
}

void VurivevAzoveriController::hideDesktopNotification()
{
    mPushNotes->closeWithin(PushNoteController::kCloseAfterMs);
}

void VurivevAzoveriController::openPushNoteTarget(const QString &target)
{
    // The helper names a folder of the sync folder; nothing else is opened from a note.
    const QUrl url(target);
    const QString folder = syncFolder();
    if (!url.isLocalFile() || folder.isEmpty()) {
        trace(QStringLiteral("Push note target not opened: %1").arg(target));
        return;
    }
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString root = QDir::cleanPath(folder);
    const QFileInfo info(path);
    if ((path != root && !path.startsWith(root + QLatin1Char('/'))) || info.isSymLink() || !info.isDir()) {
        trace(QStringLiteral("Push note target not opened: %1").arg(target));
        return;
    }
    if (mOptions.opener)
        mOptions.opener->openFile(path);
}

void VurivevAzoveriController::openLogfile()
{
    const QString path = mSessionLogScheduledBackup;
    const QFileInfo info(path);
    // Only a session log: the notification names none, or one that is gone, and then nothing opens.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || info.isSymLink() || !info.isFile()) {
        trace(QStringLiteral("No session log to open: %1").arg(path));
        return;
    }
    if (mOptions.opener)
        mOptions.opener->openFile(path);
}
