// Next runs after a scheduled operation, its completion report, the failure alert and the removal
// of an account's jobs.
#include "engine/scheduler/QuarvelSchedulerController.h"

#include "common/foundation/ScheduleNextRun.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/foundation/BackupFailureRecord.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "engine/scheduler/SchedulerEngineServices.h"

#include <QFile>
#include <QThreadPool>

namespace {

void scheduleTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logScheduleTrace(message, true);
}

QString format(const QString &pattern, const QVariantList &args)
{
    return ZPLoggerSupport::stringWithFormat(pattern, args);
}

QString configured(const QString &key, const QVariantList &args = {})
{
    return StandardPath::standardize(format(ZPLocalizedString(key), args));
}

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

void QuarvelSchedulerController::resetSchedulerFlagOnScheduleOperationCompletion()
{
    scheduleTrace(
        QStringLiteral("------------------------------Resetting Is Any Schedule Operation In Progress "
                       "After Schedule Operation------------------------------"));
    mInProgress = false;
}

void QuarvelSchedulerController::resetSchedulerPlistAfterScheduleOperationWithDetails(
    const QVariantMap &details)
{
    const Considered c = considered();
    scheduleTrace(
        format(QStringLiteral("Resetting Scheduler Plist After Schedule Operation With Details user : %@ "
                              "profile %@"),
               {c.user, c.profile}));
    resetTimeAndSettingAfterScheduleOperation(details);
}

void QuarvelSchedulerController::resetTimeAndSettingAfterScheduleOperation(const QVariantMap &details)
{
    // Only the list of the profile whose job it was holds the running item: another user's list
    // (and its lock) has no part in this job's end. One that cannot be written now is tidied at
    // the next looks, and until then only its own items wait.
    const QString profile = considered().profile;
    if (!profile.isEmpty() && !resetListAfterRun(profile, details)) {
        std::lock_guard lock(mSkipLock);
        mAfterRunPending.insert(profile, details);
    }
    writeInLogoutStatePath();
}

bool QuarvelSchedulerController::resetListAfterRun(const QString &profile, const QVariantMap &details)
{
    const bool restart = details.value(QStringLiteral("shouldRestartSchedule")).toInt() == 1;
    const QDateTime current = now();
    if (!readOwnItems(profile))
        return true;
    bool changed = false;
    QString error;
    const bool written = updateItems(
        profile,
        [&](Items &items) {
            for (Item &item : items) {
                const Item before = item;
                item = withCompletedPaths(item, profile);
                if (item.status() == Item::InProgress) {
                    scheduleTrace(format(QStringLiteral("Schedule Time Before Resetting %@ "),
                                         {timeText(item.scheduleTime())}));
                    if (restart) {
                        item.setStatus(Item::NotStarted);
                        item.setScheduleBackupWillRestart(true);
                        scheduleTrace(format(
                            QStringLiteral("Reset Time And Status After Schedule Operation for Schedule Item "
                                           "with Inprogress : Restarting schedule due to cancellation of "
                                           "Previous Operation user : %@ profile %@ backupType %@"),
                            {item.accountName(), profile, item.backupTypeString()}));
                    } else {
                        item.setStatus(ScheduleNextRun::statusAfterRun(item));
                        item.setScheduleTime(ScheduleNextRun::nextTimeAfterRun(item, current));
                        scheduleTrace(format(
                            QStringLiteral("Reset Time And Status After Schedule Operation for Schedule Item "
                                           "with Inprogress user : %@ profile %@ backupType %@ Time %@"),
                            {item.accountName(), profile, item.backupTypeString(),
                             timeText(item.scheduleTime())}));
                    }
                }
                changed = changed || !(item == before);
            }
            return changed;
        },
        &error, kAfterRunPatience);
    if (!written) {
        scheduleTrace(QStringLiteral("The schedule list of %1 is not written: %2").arg(profile, error));
        return false;
    }
    return removeCancelledAndCompletedSchItemFromPlist(profile);
}

bool QuarvelSchedulerController::removeCancelledAndCompletedSchItemFromPlist(const QString &profile)
{
    bool removed = false;
    const bool written = updateItems(
        profile,
        [&](Items &items) {
            const qsizetype before = items.size();
            items.removeIf([](const Item &item) {
                return (item.status() == Item::Cancelled || item.status() == Item::Completed) &&
                       (item.frequency() == Item::Immediate || item.frequency() == Item::OneTime);
            });
            removed = items.size() != before;
            return removed;
        },
        nullptr, kAfterRunPatience);
    if (removed)
        writeSchedulerState(profile);
    return written;
}

void QuarvelSchedulerController::writeSchedulerState(const QString &profile)
{
    const QString path = userFilePath(QStringLiteral("SchedulerState"), profile);
    QString error = QStringLiteral("the profile has no home");
    const bool written = !path.isEmpty() && runWithProfileUserRights(profile, [&] {
        return SafeFile::replace(path, QByteArrayLiteral("0"), 0600, &error);
    });
    if (!written)
        scheduleTrace(QStringLiteral("The scheduler state of %1 is not written: %2").arg(profile, error));
}

QByteArray QuarvelSchedulerController::schedulerState(const QString &profile)
{
    const QString path = userFilePath(QStringLiteral("SchedulerState"), profile);
    const ProfileFiles::Content content =
        path.isEmpty() ? ProfileFiles::Content{} : ProfileFiles::read(path, profile, 64);
    const QByteArray state = content.bytes.trimmed();
    return path.isEmpty() || !content.ok() || state.isEmpty() ? QByteArrayLiteral("0") : state;
}

bool QuarvelSchedulerController::takeProgressRequest(const QString &profile)
{
    const QString path = userFilePath(QStringLiteral("SchedulerProgress"), profile);
    if (path.isEmpty())
        return false;
    const ProfileFiles::Content content = ProfileFiles::read(path, profile, 16);
    if (!content.ok() || content.bytes.trimmed() != "1")
        return false;
    runWithProfileUserRights(profile, [&] { return QFile::remove(path); });
    return true;
}

void QuarvelSchedulerController::writeInLogoutStatePath()
{
    const QString path = configured(QStringLiteral("LogoutStatePath"));
    if (!QFile::exists(path))
        return;
    QVariantList entries = PropertyList::read(path).toList();
    bool changed = false;
    for (QVariant &entry : entries) {
        QVariantMap session = entry.toMap();
        if (session.value(QStringLiteral("BackupProgressState")).toBool()) {
            session.insert(QStringLiteral("BackupProgressState"), false);
            entry = session;
            changed = true;
        }
    }
    if (changed)
        PropertyList::write(path, entries);
}

void QuarvelSchedulerController::clearLogoutSessionsOfUser(const QString &user)
{
    const QString path = configured(QStringLiteral("LogoutStatePath"));
    if (!QFile::exists(path))
        return;
    QVariantList entries = PropertyList::read(path).toList();
    bool changed = false;
    for (QVariant &entry : entries) {
        QVariantMap session = entry.toMap();
        if (session.value(QStringLiteral("QuarvelUser")).toString() == user &&
            session.contains(QStringLiteral("Session"))) {
            session.remove(QStringLiteral("QuarvelUser"));
            session.remove(QStringLiteral("Session"));
            entry = session;
            changed = true;
        }
    }
    if (changed)
        PropertyList::write(path, entries);
}

void QuarvelSchedulerController::writePauseStateInFile()
{
    const QString path =
        configured(QStringLiteral("RootUserFolder"), {considered().user}) + QStringLiteral("/pause.txt");
    SafeFile::replace(path, QByteArrayLiteral("0"), 0644);
}

void QuarvelSchedulerController::scheduleOperationCompletedWithDetails(const QVariantMap &details)
{
    const Considered c = considered();
    if (mServices) {
        // The console's schedule list changed; its push must not hold up the completion.
        const auto services = mServices;
        const QVariantMap push{{QStringLiteral("BackupType"), QStringLiteral("online")},
                               {QStringLiteral("Profile"), c.profile},
                               {QStringLiteral("UserName"), c.user},
                               {QStringLiteral("ChannelType"), QStringLiteral("Scheduler")}};
        const QString profile = c.profile;
        QThreadPool::globalInstance()->start(
            [services, push, profile] { services->invokeConnectedChannels(push, profile); });
    }
    writePauseStateInFile();
    // Decided for the user whose job ended: the completion names its profile and its session log.
    const QString profile = details.value(QStringLiteral("profileName"), c.profile).toString();
    const QString sessionLog = details.value(QStringLiteral("sessionLogPath")).toString();
    if (details.value(QStringLiteral("shouldShutDown")).toBool()) {
        runOnPowerThread([this, profile, sessionLog] { shutDownSystem(profile, sessionLog); });
        return;
    }
    if (mDidWakeUpSystem)
        runOnPowerThread(
            [this, profile, sessionLog] { putSystemToSleepPostScheduleOperation(profile, sessionLog); });
}

void QuarvelSchedulerController::removeAllSchJobFromAllProfileForAUserFromPlist(const QString &user,
                                                                                const QString &profile)
{
    if (profile.isEmpty())
        return;
    updateItems(profile, [&](Items &items) {
        const qsizetype before = items.size();
        items.removeIf([&](const Item &item) {
            return item.status() >= Item::NotStarted && item.status() <= Item::Completed &&
                   item.quarvelUserName() == user && item.profileName() == profile;
        });
        return items.size() != before;
    });
    writeSchedulerState(profile);
    scheduleTrace(
        format(QStringLiteral("Removed all scheduled jobs from daemon for user:%@, beacuse this machine "
                              "is adopted by other machine."),
               {considered().user}));
}

// ---------------------------------------------------------------------------------------------
// The N-day failure alert

void QuarvelSchedulerController::checkBackupFailurNotification(const Item &item)
{
    if (item.scheduleType() != 0 || item.backupType() != 0)
        return;
    const Considered c = considered();
    // The profile's own record, which its application made at sign-in.
    const QString key = QStringLiteral("BackupFailCountFilePath");
    QVariantMap record = ProfileAccountFiles::dictionary(key, c.profile, c.user);
    if (record.isEmpty())
        return;
    const qint64 threshold = QuarvelSignInDetails::userSettings(c.user, c.profile)
                                 .value(QStringLiteral("BackupFailTextFieldValue"))
                                 .toLongLong();
    const QString console = ConsoleUser::currentConsoleUserName();
    const bool consolePresent = !console.isEmpty() && console != QLatin1String("loginwindow");
    // The failure record's own rules decide whether the owner is told, and what.
    const std::optional<qint64> days =
        BackupFailureRecord::dueAlert(record, c.user, threshold, consolePresent, false, now());
    if (!days)
        return;
    ProfileAccountFiles::writeDictionary(key, c.profile, c.user, record);
    mLogsUpdateType = 4;
    const QString text = BackupFailureRecord::alertMessage(
        *days, c.user, record.value(QStringLiteral("BackupFailureMsg")).toString(),
        QFile::exists(configured(QStringLiteral("AccountCanceledFilePath"), {c.user})));
    writeLogsForScheduleOperationSkip(item, text, false);
}
