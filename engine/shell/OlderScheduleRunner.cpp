#include "engine/shell/OlderScheduleRunner.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/foundation/ScheduleNextRun.h"
#include "engine/shell/OlderFolderWatch.h"
#include "engine/shell/OlderScheduleRunnerRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void scheduleTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logScheduleTrace(text, true);
}

// How many times the pass looks again for a cancelled continuous backup to end.
constexpr int kCancelPolls = 21;

// The account of an item: its user name up to a ": " and the profile.
QString accountOf(const QuarvelScheduleItem &item)
{
    return item.username().section(QStringLiteral(": "), 0, 0);
}

void cleanUpTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

// Whole years, months, days, hours and minutes from `from` to `to` on the calendar, each negative
// when `to` lies before `from`.
QString timeSinceItem(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid())
        return QStringLiteral(" years: 0  months: 0  days: 0  hours: 0 minutes:0");
    const bool ahead = to < from;
    const QDateTime start = ahead ? to : from;
    const QDateTime end = ahead ? from : to;
    qint64 years = 0;
    while (start.addYears(int(years + 1)) <= end)
        ++years;
    QDateTime at = start.addYears(int(years));
    qint64 months = 0;
    while (at.addMonths(int(months + 1)) <= end)
        ++months;
    at = at.addMonths(int(months));
    qint64 days = 0;
    while (at.addDays(days + 1) <= end)
        ++days;
    at = at.addDays(days);
    const qint64 seconds = at.secsTo(end);
    const qint64 sign = ahead ? -1 : 1;
    return QStringLiteral(" years: %1  months: %2  days: %3  hours: %4 minutes:%5")
        .arg(sign * years)
        .arg(sign * months)
        .arg(sign * days)
        .arg(sign * (seconds / 3600))
        .arg(sign * (seconds % 3600 / 60));
}

// The item of the working list that `wanted` still is; -1 when another writer changed it.
qsizetype indexOf(const OlderScheduleRunner::Items &items, const QuarvelScheduleItem &wanted)
{
    return items.indexOf(wanted);
}

} // namespace

OlderScheduleRunner::OlderScheduleRunner(Services services, Timings timings)
    : mServices(std::move(services)), mTimings(timings)
{
    if (!mServices.clock)
        mServices.clock = [] { return QDateTime::currentDateTime(); };
}

OlderScheduleRunner::~OlderScheduleRunner()
{
    stop();
}

void OlderScheduleRunner::start()
{
    if (mThread.joinable())
        return;
    {
        std::lock_guard lock(mLock);
        mStop = false;
    }
    configureScheduledItems();
    mThread = std::thread([this] {
        while (waitPass(mTimings.pass))
            readReferenceFile();
    });
}

void OlderScheduleRunner::stop()
{
    {
        std::lock_guard lock(mLock);
        mStop = true;
    }
    mWake.notify_all();
    if (mThread.joinable())
        mThread.join();
}

bool OlderScheduleRunner::waitPass(std::chrono::milliseconds period)
{
    std::unique_lock lock(mLock);
    return !mWake.wait_for(lock, period, [this] { return mStop; });
}

bool OlderScheduleRunner::pause(std::chrono::milliseconds period)
{
    return mServices.wait ? mServices.wait(period) : waitPass(period);
}

QString OlderScheduleRunner::noScheduledJobsMessage(const QString &account)
{
    return QStringLiteral("\nUser: '%1'\n\nYou have not scheduled any backup jobs. To protect your data "
                          "automatically, we recommend you to schedule your important files/folder for backup.")
        .arg(account);
}

void OlderScheduleRunner::checkForNoScheduledJobs(const Items &items, const QString &profile)
{
    if (!mServices.signedInAccounts)
        return;
    for (const QString &account : mServices.signedInAccounts()) {
        if (account.isEmpty())
            continue;
        const bool scheduled = std::any_of(items.begin(), items.end(), [&](const QuarvelScheduleItem &item) {
            return item.scheduleType() == 0 && accountOf(item) == account;
        });
        if (!scheduled)
            displayNoScheduledJobsAlertForUser(account, profile);
    }
}

void OlderScheduleRunner::displayNoScheduledJobsAlertForUser(const QString &account, const QString &profile)
{
    const QString marker = mServices.reminderMarker ? mServices.reminderMarker(account) : QString();
    if (marker.isEmpty())
        return;
    const QDateTime now = mServices.clock();
    QFile file(marker);
    if (!QFileInfo::exists(marker)) {
        if (file.open(QIODevice::WriteOnly))
            file.write(now.toString(Qt::ISODate).toUtf8());
        else
            scheduleTrace(QStringLiteral("The no-schedule marker %1 cannot be written").arg(marker));
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QDateTime since = QDateTime::fromString(QString::fromUtf8(file.readAll()).trimmed(), Qt::ISODate);
    file.close();
    const std::optional<qint64> days = mServices.reminderDays ? mServices.reminderDays(account, profile) : std::nullopt;
    if (!days)
        return;
    // An unreadable marker is started again rather than never reminding.
    if (!since.isValid()) {
        file.remove();
        return;
    }
    if (!OlderScheduleRunnerRules::noScheduledJobsAlertDue(since, now, *days))
        return;
    if (mServices.noScheduledJobsAlert)
        mServices.noScheduledJobsAlert(account, profile);
    else if (mServices.alert)
        mServices.alert(profile, noScheduledJobsMessage(account));
    file.remove();
}

QString OlderScheduleRunner::refusedSignInReason(const QString &account, const QString &profile,
                                                 const QuarvelScheduleItem &item, const QString &reply) const
{
    const bool known = reply.contains(QLatin1String("account is under maintenance")) ||
                       reply.contains(QLatin1String("@ERROR: protocol version mismatch")) ||
                       reply.contains(QLatin1String("@ERROR: account has been cancelled"));
    if (known || !mServices.accountStatus)
        return OlderFolderWatch::loginFailureReason(account, reply);
    switch (mServices.accountStatus(account)) {
    case OlderQuotaChecks::AccountStatus::Cancelled:
        scheduleTrace(
            QStringLiteral("Unable to connect to the server.\nReason: account '%1' has been canceled.")
                .arg(account));
        return QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been canceled.")
            .arg(account);
    case OlderQuotaChecks::AccountStatus::Expired:
        return QStringLiteral("Unable to connect to the server. \nReason: account '%1' has expired.")
            .arg(account);
    case OlderQuotaChecks::AccountStatus::Active:
        break;
    }
    // Neither: the session log keeps what was due, for the connection failure that follows.
    if (mServices.sessionLog) {
        const bool autoSync = mServices.autoSyncEnabled && mServices.autoSyncEnabled(account, profile);
        mServices.sessionLog(
            QStringLiteral("Details of Scheduled data: Scheduled Date and time : %1 Scheduled frequency : %2")
                .arg(item.scheduleTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     item.frequencyString()));
        mServices.sessionLog(QStringLiteral("Start Time: %1\n")
                                 .arg(mServices.sessionLogTime ? mServices.sessionLogTime() : QString()));
        mServices.sessionLog(
            (item.scheduleType() == 1
                 ? QStringLiteral("Mode : Scheduled Restore Options : Standard Mode : Compression on "
                                  "transmission, Mirroring %1")
                 : QStringLiteral("Mode : Scheduled Backup Options : Standard Mode : Compression on "
                                  "transmission, Mirroring %1"))
                .arg(autoSync ? QStringLiteral(", Autosync enabled") : QString()));
    }
    const QString failure = OlderFolderWatch::loginFailureReason(account, reply);
    if (mServices.sessionLog)
        mServices.sessionLog(failure);
    return failure;
}

void OlderScheduleRunner::configureScheduledItems()
{
    cleanUpTrace(QStringLiteral("Start of configureScheduledItems  "));
    const QString profile = mServices.profile ? mServices.profile() : QString();
    const std::optional<Items> read = profile.isEmpty() || !mServices.readItems || !mServices.updateItems
                                          ? std::nullopt
                                          : mServices.readItems(profile);
    const QDateTime now = mServices.clock();
    for (const QuarvelScheduleItem &listed : read.value_or(Items())) {
        cleanUpTrace(timeSinceItem(listed.scheduleTime(), now));
        QuarvelScheduleItem item = listed;
        bool remove = false;
        if (item.status() == QuarvelScheduleItem::InProgress ||
            item.status() == QuarvelScheduleItem::Cancelled)
            item.setStatus(QuarvelScheduleItem::NotStarted);
        else if (item.scheduleTime() < now && item.frequency() == QuarvelScheduleItem::Immediate &&
                 (item.status() == QuarvelScheduleItem::Completed ||
                  item.status() == QuarvelScheduleItem::NotStarted))
            remove = true;
        if (!remove && (item.profileName().isEmpty() || item.profileName() == QLatin1String("None"))) {
            cleanUpTrace(QStringLiteral("configureScheduledItems (scheduled Item Profile name is nil ..so "
                                        "assigning current console username)"));
            item.setProfileName(profile);
        }
        if (!remove && item == listed)
            continue;
        mServices.updateItems(profile, [&](Items &items) {
            const qsizetype at = indexOf(items, listed);
            if (at < 0)
                return false;
            if (remove)
                items.removeAt(at);
            else
                items[at] = item;
            return true;
        });
    }
    cleanUpTrace(QStringLiteral("End of configureScheduledItems  "));
}

void OlderScheduleRunner::readReferenceFile()
{
    if (!mServices.profile || !mServices.readItems || !mServices.updateItems)
        return;
    const QString profile = mServices.profile();
    if (profile.isEmpty())
        return;
    const std::optional<Items> read = mServices.readItems(profile);
    if (!read)
        return;
    const Items snapshot = *read;
    checkForNoScheduledJobs(snapshot, profile);
    if (mServices.checkFailureAlert)
        for (const QuarvelScheduleItem &item : snapshot)
            mServices.checkFailureAlert(item);
    const QDateTime now = mServices.clock();
    const bool immediate = std::any_of(snapshot.begin(), snapshot.end(),
                                       [](const QuarvelScheduleItem &item) { return item.frequency() == 0; });

    for (const QuarvelScheduleItem &listed : snapshot) {
        const QuarvelScheduleItem item = withCompletedReference(listed, profile);
        if (!(item == listed)) {
            mServices.updateItems(profile, [&](Items &items) {
                const qsizetype at = indexOf(items, listed);
                if (at < 0)
                    return false;
                items[at] = item;
                return true;
            });
        }
        if (immediate && item.frequency() != 0)
            continue;
        const QString account = accountOf(item);
        const bool mayStartLate = mServices.missedJobsMayStart && mServices.missedJobsMayStart(account, profile);
        const bool due = OlderScheduleRunnerRules::isDue(item.status(), item.scheduleTime(), now, mayStartLate);
        bool cancelled = false;
        if (due && mServices.continuousBackupRunning && mServices.continuousBackupRunning()) {
            scheduleTrace(QStringLiteral("Continuous Backup operation is canceled due the occurence of schedule job----"));
            if (mServices.cancelContinuousBackup)
                mServices.cancelContinuousBackup();
            for (int poll = 0; poll < kCancelPolls && mServices.continuousBackupRunning(); ++poll)
                if (!pause(mTimings.cancelPoll))
                    return;
            cancelled = true;
        }
        if (mServices.legacyJobRunning && mServices.legacyJobRunning()) {
            scheduleTrace(cancelled ? QStringLiteral("if( self.mIsRunning ) 2: Schedule job is in progress")
                                    : QStringLiteral("if( self.mIsRunning ) 1: Schedule job is in progress"));
            return;
        }

        if (!due || item.status() != 0) {
            if (item.scheduleTime() >= now)
                continue;
            // Past its time without a start: on to its next time, in its place.
            const std::optional<QDateTime> next = OlderScheduleRunnerRules::moveOn(
                item.frequency(), item.scheduleTime(), now,
                [&] { return ScheduleNextRun::nextScheduleDateForSelectedDays(item, now); });
            mServices.updateItems(profile, [&](Items &items) {
                const qsizetype at = indexOf(items, item);
                if (at < 0)
                    return false;
                if (next)
                    items[at].setScheduleTime(*next);
                else
                    items.removeAt(at);
                return true;
            });
            clearLogoutSessions(account);
            continue;
        }

        // Due: in progress, at the end of the list, then handed over.
        QuarvelScheduleItem running = item;
        running.setStatus(1);
        const bool marked = mServices.updateItems(profile, [&](Items &items) {
            const qsizetype at = indexOf(items, item);
            if (at < 0)
                return false;
            items.removeAt(at);
            items.append(running);
            return true;
        });
        if (!marked)
            return;
        // Refusals before the start: told, not counted as failures, the item waits for its next time.
        QString refusal;
        bool tell = true;
        if (mServices.schedulesDisabled && mServices.schedulesDisabled(profile)) {
            scheduleTrace(
                QStringLiteral("The Next schedule will not start AS User Disabled all the scheudle jobs."));
            refusal = QString::fromLatin1(kSchedulesDisabledReport);
            if (mServices.notificationsBlocked && mServices.notificationsBlocked(account, profile)) {
                scheduleTrace(QStringLiteral("Desktop notification is blocked by Administrator for user %1")
                                  .arg(account));
                tell = false;
            }
        } else if (running.backupType() == 1 && mServices.reIndexing && mServices.reIndexing()) {
            refusal = QString::fromLatin1(kReIndexingReport);
            scheduleTrace(QStringLiteral("sendNotificationReports LocalBakcup"));
        } else if (running.backupType() == 1 && mServices.localDestinationUsable &&
                   !mServices.localDestinationUsable(account, profile)) {
            refusal = QString::fromLatin1(kDestinationReport);
            scheduleTrace(QStringLiteral("sendNotificationReports LocalBakcup 1"));
        } else if (running.backupType() == 1 && mServices.accountCancelled &&
                   mServices.accountCancelled(account, profile)) {
            refusal =
                QStringLiteral("Unable to perform the local backup operation.\nReason: Account '%1' has been "
                               "canceled.")
                    .arg(account);
            // Only daily, selected-days and immediate items tell their owner.
            const int frequency = running.frequency();
            tell = frequency == 2 || frequency == 5 || frequency == 0;
        } else if (mServices.interactiveBackupRunning && mServices.interactiveBackupRunning(account)) {
            refusal = QString::fromLatin1(kInteractiveBackupReport);
        } else if (mServices.interactiveOperationRegistered &&
                   mServices.interactiveOperationRegistered(account, running.scheduleType() == 1)) {
            // Only traced, and the pass goes on with the next item.
            scheduleTrace(QString::fromLatin1(running.scheduleType() == 1 ? kInteractiveRestoreReport
                                                                          : kInteractiveBackupReport));
            moveOnAfterRefusal(profile, running, now);
            continue;
        }
        if (!refusal.isEmpty()) {
            scheduleTrace(refusal);
            if (tell && mServices.alert)
                mServices.alert(profile, refusal);
            moveOnAfterRefusal(profile, running, now);
            return;
        }
        scheduleTrace(QStringLiteral("In  readReferenceFiles of ZazivurAvevezController -- Initiating a configured "
                                     "schedule (%1)")
                          .arg(item.username()));
        // Unconfirmed, the backup does not run; the account's other items are kept, as nobody
        // chose to drop them, and this one waits for its next time.
        const QString display = running.quarvelUserName().isEmpty() ? account : running.quarvelUserName();
        if (shouldSkipBackupforUser(display, profile)) {
            if (mServices.alert)
                mServices.alert(profile, QString::fromLatin1(kVerificationTitle));
            moveOnAfterRefusal(profile, running, now);
            continue;
        }
        // The account's login check (a local backup needs none): a dedup account that fails it
        // waits for its next time without a word, any other is told why.
        if (running.backupType() != 1 && mServices.loginCheck && !mServices.loginCheck(account, profile, running)) {
            if (mServices.dedupAccount && mServices.dedupAccount(account)) {
                moveOnAfterRefusal(profile, running, now);
                continue;
            }
            const QString reply = mServices.loginReply ? mServices.loginReply() : QString();
            const QString reason = refusedSignInReason(account, profile, running, reply);
            scheduleTrace(reason);
            // An account under maintenance is told to try later.
            const QString report = reply.contains(QLatin1String("account is under maintenance"))
                                       ? QStringLiteral("Unable to connect to the server.\nReason: account "
                                                        "'%1' is under maintenance. Try later.")
                                             .arg(account)
                                       : reason;
            if (mServices.alert)
                mServices.alert(profile, report);
            if (mServices.recordResult)
                mServices.recordResult(running, QStringLiteral("Login Failure"));
            moveOnAfterRefusal(profile, running, now);
            return;
        }
        // A session the account left at sign-out is continued by this job, unless a continuous
        // backup keeps the session log.
        const QStringList sessions = clearLogoutSessions(account);
        const bool continuous = mServices.continuousBackupRunning && mServices.continuousBackupRunning();
        if (!continuous && !sessions.isEmpty() && mServices.keepSessionLog)
            mServices.keepSessionLog(sessions.last());
        refreshQuota(account, profile, running, now);
        if (continuous) {
            // The cancelled continuous backup has not ended yet: the job starts a little later.
            if (!pause(mTimings.delayedStart)) {
                // Stopped meanwhile: the item is not left in progress, and runs at the next start.
                mServices.updateItems(profile, [&](Items &items) {
                    const qsizetype at = indexOf(items, running);
                    if (at < 0)
                        return false;
                    items[at].setStatus(0);
                    return true;
                });
                return;
            }
        }
        // A low battery skips the job: no hand-over, and no failure counted against the account.
        const bool lowBattery =
            mServices.skipForLowBattery && mServices.skipForLowBattery(account, profile, running);
        QString reason;
        if (lowBattery) {
            if (mServices.writeBatterySessionLog)
                mServices.writeBatterySessionLog(profile, running);
            reason = QString::fromLatin1(kLowBatteryReport);
        } else {
            const LegacyJobHooks::JobStart result =
                mServices.executeScheduledJob
                    ? mServices.executeScheduledJob(account, profile, running)
                    : LegacyJobHooks::JobStart{false, {}, QString::fromLatin1(LegacyJobHooks::kNoTransferDriver)};
            if (result.started)
                return;
            reason = result.failure.isEmpty()
                         ? refusedSignInReason(account, profile, running, result.loginReply)
                         : result.failure;
        }
        // Not started: the item must not stay "in progress" for ever; it waits for its next time.
        scheduleTrace(reason);
        if (mServices.alert)
            mServices.alert(profile, reason);
        if (mServices.recordResult && !lowBattery)
            mServices.recordResult(running, reason);
        moveOnAfterRefusal(profile, running, now);
        return;
    }
}

bool OlderScheduleRunner::shouldSkipBackupforUser(const QString &account, const QString &profile) const
{
    if (!mServices.magicFileExists || !mServices.magicFileExists(profile))
        return false;
    scheduleTrace(QStringLiteral("%1: Would you like to proceed with the schedule backup for the user - '%2'? No")
                      .arg(QString::fromLatin1(kVerificationTitle), account));
    return true;
}

void OlderScheduleRunner::moveOnAfterRefusal(const QString &profile, const QuarvelScheduleItem &running,
                                             const QDateTime &now)
{
    mServices.updateItems(profile, [&](Items &items) {
        const qsizetype at = indexOf(items, running);
        if (at < 0)
            return false;
        if (running.frequency() == 0) {
            items.removeAt(at);
            return true;
        }
        items[at].setStatus(0);
        items[at].setScheduleTime(ScheduleNextRun::nextTimeAfterRun(running, now));
        return true;
    });
}

QuarvelScheduleItem OlderScheduleRunner::withCompletedReference(const QuarvelScheduleItem &item,
                                                                const QString &profile) const
{
    const QString home = mServices.homeFolder ? QDir::cleanPath(mServices.homeFolder(profile)) : QString();
    if (home.isEmpty() || home == QLatin1String("/"))
        return item;
    const QString inHome = home + QLatin1Char('/');
    const QString reference = item.processReferenceFile();
    if (reference.startsWith(inHome))
        return item;
    QuarvelScheduleItem completed = item;
    if (!reference.isEmpty()) {
        // Only a file that is there, and never a path that climbs out of the home.
        const QString path = QDir::cleanPath(inHome + reference);
        if (path.startsWith(inHome) && QFileInfo(path).isFile())
            completed.setProcessReferenceFile(path);
    }
    if (!completed.username().contains(QLatin1String(": ")))
        completed.setUsername(completed.username() + QStringLiteral(": ") + profile);
    return completed;
}

QStringList OlderScheduleRunner::clearLogoutSessions(const QString &account) const
{
    if (account.isEmpty() || !mServices.clearLogoutSessions)
        return {};
    return mServices.clearLogoutSessions(account);
}

void OlderScheduleRunner::refreshQuota(const QString &account, const QString &profile,
                                       const QuarvelScheduleItem &item, const QDateTime &now)
{
    // Whole minutes, as the quota is thought current for thirty of them after a check.
    if (!mQuotaTime.isValid() || mQuotaTime.secsTo(now) / 60 > mTimings.quotaRefresh.count())
        mQuotaAccount.clear();
    if (account == mQuotaAccount)
        return;
    if (!(mServices.dedupAccount && mServices.dedupAccount(account)) && mServices.refreshTotalQuota)
        mServices.refreshTotalQuota(account, profile, item);
    mQuotaAccount = account;
    mQuotaTime = now;
}
