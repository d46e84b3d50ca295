#include "engine/shell/LegacyJobSummary.h"

#include "common/account/User.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PlistValue.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/LegacyJobMessageHandler.h"
#include "engine/legacy/LegacyJobProgressMessages.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/ProfileEnumeration.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/scheduler/SchedulePower.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QFileInfo>
#include <QLocale>

namespace {
const QString kShutdownLine =
    QStringLiteral("You have selected full power shutdown option, now Mac is shutting down.");
} // namespace

LegacyJobSummary::LegacyJobSummary(ZazivurAvevezController &controller, std::shared_ptr<SchedulePower> power)
    : mController(controller), mPower(power ? std::move(power) : std::make_shared<LogindSchedulePower>())
{
}

LegacyJobSummary::Counts LegacyJobSummary::tidiedCounts(Counts counts)
{
    counts.total = qMax<qint32>(counts.total, 0);
    counts.success = qMax<qint32>(counts.success, 0);
    counts.failure = qMax<qint32>(counts.failure, 0);
    counts.success = qMin(counts.success, counts.total);
    if (counts.success >= counts.verificationFailed)
        counts.success -= counts.verificationFailed;
    return counts;
}

qint32 LegacyJobSummary::statedFailures(const Counts &counts, qint64 filesInSync, bool underMaintenance)
{
    if (counts.failure == 0 || counts.failure > counts.total || underMaintenance)
        return counts.failure;
    return qint32(qMax<qint64>(qint64(counts.total) - counts.success - filesInSync, 0));
}

void LegacyJobSummary::logoutStr()
{
    if (mController.isUpdatedUserLogoutMsg())
        return;
    mController.setIsUpdatedUserLogoutMsg(true);
    const auto job = jobTotals().job;
    const QString account = job ? job->account : mController.gQuarvelUserName();
    if (!account.isEmpty())
        ZPBackupProgressLogger::progressLogger()->logDaemonSession(
            QStringLiteral("%1 has logged out").arg(account), true);
}

std::optional<ChildUser> LegacyJobSummary::requesterOf(const QString &profile, QString *why) const
{
    const QString owner = profile.isEmpty() ? mController.profileNameForConsole() : profile;
    Result<ChildUser> user = ChildUser::forName(owner);
    if (!user) {
        *why =
            QStringLiteral("the profile \"%1\" has no user account to ask for: %2").arg(owner, user.error());
        return std::nullopt;
    }
    return user.value();
}

void LegacyJobSummary::sleepAfterWakeForJob(const QString &profile)
{
    if (!mController.mDidMachineWakeUp())
        return;
    // The machine was asleep before the job woke it; this platform keeps no sleep timer file that
    // could say it must stay awake, so it goes back to sleep when the job's user may.
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("FS1"), true);
    constexpr int kSleepDelaySeconds = 40;
    QString error;
    const std::optional<ChildUser> requester = requesterOf(profile, &error);
    if (!requester ||
        mPower->sleepAfter(kSleepDelaySeconds, *requester, &error) != SchedulePower::SleepResult::Success)
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The machine is not put back to sleep: %1").arg(error), true);
    mController.setMDidMachineWakeUp(false);
}

bool LegacyJobSummary::powerOffAsked() const
{
    return powerOffAsked(mController.gQuarvelUserName());
}

bool LegacyJobSummary::powerOffAsked(const QString &account) const
{
    constexpr int kApplicationDefaultsCode = EngineFile::ApplicationUserDefault;
    const QString path = pathForApplicationFile(mController, kApplicationDefaultsCode);
    const QVariantMap defaults =
        path.isEmpty() ? QVariantMap() : ProfileFiles::readDictionary(path, mController.getConsoleUserName());
    return PlistValue::boolValue(
        defaults.value(account).toMap().value(QStringLiteral("PowerAfterScheduledJob ")));
}

void LegacyJobSummary::notePowerOffAfterJob(const QString &account, bool continuous)
{
    mController.setMIsShuttingDown(!continuous && powerOffAsked(account));
}

void LegacyJobSummary::checkForSystemShutdown(const QString &account, const QString &profile, bool continuous,
                                              const QString &sessionFile)
{
    if (!powerOffAsked(account) || continuous) {
        mController.setMIsShuttingDown(false);
        return;
    }
    ZPBackupProgressLogger *logger = ZPBackupProgressLogger::progressLogger();
    if (!sessionFile.isEmpty())
        logger->writeSessionLog(kShutdownLine, sessionFile, true);
    logger->logDaemonTrace(kShutdownLine, true);
    logger->logDaemonSession(kShutdownLine, true);
    // Decided for the job's user: the system's policy decides as it would for her session.
    QString error;
    const std::optional<ChildUser> requester = requesterOf(profile, &error);
    if (requester && mPower->powerOff(*requester, &error))
        return;
    // No power-off follows after all.
    mController.setMIsShuttingDown(false);
    const QString refused =
        QStringLiteral("The computer was not powered off after the scheduled job: %1").arg(error);
    logger->logDaemonTrace(refused, true);
    if (!sessionFile.isEmpty())
        logger->writeSessionLog(refused, sessionFile, true);
}

void LegacyJobSummary::startJob()
{
    mCountsWritten = false;
    mController.setMIsShuttingDown(false);
    mController.setIsUpdatedUserLogoutMsg(false);
    std::lock_guard lock(mTotalsLock);
    mTotals = {};
}

LegacyJobSummary::JobTotals LegacyJobSummary::jobTotals() const
{
    std::lock_guard lock(mTotalsLock);
    return mTotals;
}

void LegacyJobSummary::setJobTotals(const JobTotals &totals)
{
    std::lock_guard lock(mTotalsLock);
    mTotals = totals;
}

LegacyJobSummary::SummaryLines LegacyJobSummary::summaryLines(const SummaryInput &input)
{
    SummaryLines lines;
    const Counts counts = tidiedCounts(input.counts);
    const qint64 inSync = qMax<qint64>(input.filesInSync, 0);
    const bool maintenance = input.totals.underMaintenance;
    const auto both = [&lines](const QString &daemon, const QString &summary) {
        lines.daemonSession << daemon;
        lines.summaryFile << summary;
    };
    if (input.totals.filesExcluded) {
        const QString excluded = QStringLiteral("Some of the files/folders selected for backup may have been "
                                                "excluded from the operation. To view "
                                                "excluded files / folders, go to the \"Exclude Files / "
                                                "Folders from backup\" section of Settings tab in "
                                                "Quarvel application.\n");
        both(excluded, excluded);
    }
    if (input.restore) {
        const QString considered = QStringLiteral("Files considered for restore: %1 ").arg(counts.total);
        both(considered, considered);
        if (inSync <= counts.total && !maintenance) {
            const QString present =
                QStringLiteral("Files already present in the restore location: %1 ").arg(inSync);
            both(present, present);
        }
        if (counts.success != 0 && counts.success <= counts.total) {
            const QString restored = QStringLiteral("Files restored now: %1 ").arg(counts.success);
            both(restored, restored);
        }
    } else {
        const QString considered = QStringLiteral("Files considered for backup: %1 ").arg(counts.total);
        both(considered, considered);
        if (inSync <= counts.total && !maintenance) {
            const QString plain = QStringLiteral("Files already present in your account: %1 ").arg(inSync);
            QString summary = plain;
            if (!input.local && !input.continuous && inSync != 0 && input.plainAccount)
                summary = QStringLiteral("Files already present* in your account: %1 ").arg(inSync);
            both(plain, summary);
        }
        if (counts.success >= 0 && counts.success <= counts.total) {
            const QString size = ZPUtilityBase::formatedFileSizeAsString(input.totals.backedUpBytes);
            both(QStringLiteral("Files backed up now: %1 Size: %2").arg(counts.success).arg(size),
                 QStringLiteral("Files backed up now: %1, Size: %2 ").arg(counts.success).arg(size));
        }
        if (input.counts.verificationFailed != 0) {
            const QString note = QStringLiteral(
                "\nNote: Backup of one or more files has failed due to \"failed verification -- update "
                "retained\" "
                "error. This indicates that copies of these files are not present in your account.");
            both(note, note);
        }
    }
    lines.failures = statedFailures(counts, inSync, maintenance);
    if (counts.failure != 0 && counts.failure <= counts.total && !maintenance && lines.failures > 0) {
        const QString what = input.restore ? QStringLiteral("restore") : QStringLiteral("backup");
        both(QStringLiteral("Files failed to %1: %2 \n").arg(what).arg(lines.failures),
             QStringLiteral("Files failed to %1: %2 ").arg(what).arg(lines.failures));
    }
    if (input.plainAccount && !input.restore && !input.local && !input.continuous && !maintenance &&
        inSync > 0 && inSync <= counts.total)
        lines.summaryFile << QStringLiteral(
            "\n\n* If files are in Trash, they may be restored directly to the account if the files match "
            "your backup "
            "set items during backup. These files will be included in the 'Files already present' count.");
    if (input.volumesEjected)
        lines.summaryFile << QStringLiteral(
            "\n\nNOTE:  Files / folders may not be considered for backup if the selected drives are "
            "disconnected.");
    if (!input.totals.skippedFiles.isEmpty()) {
        const QString skipped =
            QStringLiteral(
                "Some files inside the bundle/file package have not been considered for backup. It could "
                "be because the files are Mac OS X files or are hidden or the file names contain special "
                "characters. We recommend that you compress (zip) the entire bundle/file package and try "
                "backup. Refer below for details.\n") +
            input.totals.skippedFiles.join(QLatin1Char('\n'));
        lines.daemonSession << skipped;
        lines.sessionLog << skipped;
    }
    return lines;
}

void LegacyJobSummary::logFileTransferCounts()
{
    if (mCountsWritten.exchange(true))
        return;
    SummaryInput input;
    {
        std::lock_guard lock(mTotalsLock);
        input.totals = mTotals;
        mTotals.skippedFiles.clear();
    }
    // A job of the per-job path counts for itself; the controller's counters are the driver's.
    const auto &job = input.totals.job;
    // A job of the in-controller driver brings its counts too, and its own session log.
    const bool byDriver = job && (job->scheduled || job->continuous);
    QString account;
    QString profile;
    if (job) {
        input.counts = {job->total, job->success, input.totals.verificationFailed, job->failures};
        input.filesInSync = job->inSync;
        input.restore = job->restore;
        input.local = job->local;
        input.continuous = job->continuous;
        input.volumesEjected = input.totals.volumesEjected;
        account = job->account;
        profile = job->profile;
    } else {
        input.counts = {mController.mTotalFileCount(), mController.mSuccessCount(),
                        input.totals.verificationFailed, mController.mFailureCount()};
        input.filesInSync = qint64(mController.numberOfFilesInSync());
        input.restore = mController.isRestore();
        input.local = mController.mIsLocalBackup();
        input.continuous = mController.mISCDPBackupRunning();
        account = mController.gQuarvelUserName();
        if (const auto schedule = mController.gCurrentSchedule())
            profile = schedule->profileName();
        input.volumesEjected = input.totals.volumesEjected || mController.driverState().volumesEjected();
    }
    // An online backup also counts what the profile's enumeration left out of the set.
    if ((!job || byDriver) && !input.restore && !input.local && !input.totals.filesExcluded) {
        if (const auto enumeration = ProfileEnumeration::find(profile, account, QStringLiteral("Online")))
            input.totals.filesExcluded = enumeration->didExclude();
    }
    input.plainAccount = UserDS::userDsObject()->typeOfUser(account) == AccountType::Plain;
    const SummaryLines lines = summaryLines(input);

    if (!job) {
        const Counts tidied = tidiedCounts(input.counts);
        mController.setMSuccessCount(tidied.success);
        mController.setMTotalFileCount(tidied.total);
        mController.setMFileInSyncCount(qint32(qMax<qint64>(input.filesInSync, 0)));
        if (tidied.failure != 0 && tidied.failure <= tidied.total && !input.totals.underMaintenance &&
            lines.failures != mController.mFailureCount())
            mController.setMFailureCount(lines.failures);
    }

    ZPBackupProgressLogger *logger = ZPBackupProgressLogger::progressLogger();
    // A per-job job has written its own session log and summary; a driver job's session log is
    // its profile user's, written with that user's rights.
    const QString session = !job ? mController.mSessionFilePath() : byDriver ? job->sessionLogPath : QString();
    const auto writeSession = [&](const QString &line, const QString &path) {
        if (byDriver)
            (void)QuarvelOperationFileAccess::appendBytes(path, (line + QLatin1Char('\n')).toUtf8(),
                                                          job->profile);
        else
            logger->writeSessionLog(line, path, true);
    };
    if (!input.restore) {
        QVariantMap preferences =
            PropertyList::readDictionary(mController.applicationFilePathDaemonPreference());
        if (preferences.value(account).typeId() == QMetaType::QVariantMap)
            preferences = preferences.value(account).toMap();
        if (PlistValue::boolValue(preferences.value(QStringLiteral("EnableBandwidthThrottleKey")))) {
            const QString line =
                QStringLiteral(
                    "\nBandwidth throttle value - When Mac is in use: %1; When Mac is not in use: %2\n")
                    .arg(preferences.value(QStringLiteral("BandwidthThrottleAutoPauseKey")).toString(),
                         preferences.value(QStringLiteral("BandwidthThrottleForIdleKey")).toString());
            logger->logDaemonSession(line, true);
            if (!session.isEmpty())
                writeSession(line, session);
        }
        if (!session.isEmpty() && !byDriver)
            writeSession(QStringLiteral("Current bandwidth throttle value: %1")
                             .arg(mController.mBandwidthThrottingValue()),
                         session);
    }
    if (!session.isEmpty())
        writeSession(QStringLiteral("\n--------------------------------------------------\n"), session);
    const QString summaryFile =
        session.isEmpty() ? QString() : (input.continuous ? session : session + QStringLiteral(".summary"));
    for (const QString &line : lines.daemonSession)
        logger->logDaemonSession(line, true);
    if (!summaryFile.isEmpty()) {
        for (const QString &line : lines.summaryFile)
            writeSession(line, summaryFile);
        for (const QString &line : lines.sessionLog)
            writeSession(line, session);
    }
    // A continuous driver job writes into the day's continuous log from its start.
    if (input.continuous && !session.isEmpty() && !byDriver)
        mergeContinuousSessionLog(session);
}

QString LegacyJobSummary::continuousDayFile(const QDate &day) const
{
    constexpr int kSessionLogsFolderCode = EngineFile::SessionLogsNewFolderPath;
    const QString folder = pathForApplicationFile(mController, kSessionLogsFolderCode);
    if (folder.isEmpty())
        return {};
    // The date part begins with a blank, and so does the file's name.
    return ZPLoggerSupport::stringWithFormat(
        QStringLiteral("%@/%@-00-00-00"),
        {ZPLoggerSupport::stringWithFormat(QStringLiteral("%@Backup"), {folder}),
         QLocale::c().toString(day, QStringLiteral(" MM-dd-yyyy"))});
}

void LegacyJobSummary::mergeContinuousSessionLog(const QString &session)
{
    const QString day = continuousDayFile(QDate::currentDate());
    const QFileInfo folder(QFileInfo(day).absolutePath());
    // The folder lies in the user's home: the root engine moves its log there only when no
    // part of the way is a link.
    if (day.isEmpty() || !folder.isDir() || folder.canonicalFilePath() != folder.absoluteFilePath()) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The continuous backup's session log stays in %1: no plain day folder")
                .arg(session),
            true);
        return;
    }
    ZPLogger::insertCDPSessionLogFile(session, day);
    endContinuousJobAfterCleanup();
}

void LegacyJobSummary::endContinuousJobAfterCleanup()
{
    bool cleanedUp = false;
    {
        DriverState &state = mController.driverState();
        std::lock_guard lock(state.lock());
        cleanedUp = state.mCleanupCalledOnce;
    }
    // The continuous job is over once its clean-up ran: its log is in the day file now.
    if (!cleanedUp)
        return;
    mController.setMISCDPBackupRunning(false);
    OnlineLogController::SharedOnlineLogController()->setIsCDP(false);
}

void LegacyJobSummary::closeBackupProgressWindow()
{
    // A job of the per-job path has sent its own end; the scheduled job's window is not its.
    if (jobTotals().job)
        return;
    try {
        closeBackupProgressWindowSteps();
    } catch (const std::exception &error) {
        ZPBackupProgressLogger *logger = ZPBackupProgressLogger::progressLogger();
        logger->logDaemonTrace(
            QStringLiteral("Close backupwindow  Exception rasied %1").arg(QString::fromUtf8(error.what())),
            true);
        logger->logDaemonTrace(QStringLiteral("[LMode]: Statement 1"), true);
        // What the engines still hold for the drive's listing is not lost with the failed close.
        const auto hooks = mController.legacyJobHooks();
        if (hooks && mController.driverState().isBackupRunning()) {
            hooks->insertPendingRecordsForEngine(mController.mEngineOne());
            hooks->insertPendingRecordsForEngine(mController.mEngineTwo());
        }
    }
}

void LegacyJobSummary::closeBackupProgressWindowSteps()
{
    const bool continuous = mController.mISCDPBackupRunning();
    const QString account = mController.CurrentSchedulerUser();
    if (!continuous) {
        if (!account.isEmpty() && account != QLatin1String(".") && account != QLatin1String("..") &&
            !account.contains(QLatin1Char('/'))) {
            const QString folder = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
                ZPLocalizedString(QStringLiteral("RootUserFolder")), {account}));
            QString error;
            if (QFileInfo(folder).isDir() &&
                !SafeFile::replace(folder + QStringLiteral("/pause.txt"), QByteArray("0"), 0644, &error))
                ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                    QStringLiteral("The pause file of %1 is not written: %2").arg(account, error), true);
        }
        const QVariantMap progress = LegacyJobProgressMessages::message(mController.ScheduleOpType(),
                                                                        QStringLiteral("Success"), account);
        mController.sendDataTagToProfile(progress, 0, QString());
        // The signed-in account's applications follow the job once it is known to be theirs (an
        // application that bound during the job may have said so already).
        const auto jobs =
            std::dynamic_pointer_cast<LegacyJobMessageHandler>(mController.messageHandlers().legacyJobs);
        bool follow = jobs && jobs->progressReports().shouldSendScheduleProgress();
        const QString console = mController.getConsoleUserName();
        if (!follow && !account.isEmpty() && !console.isEmpty() &&
            UserDS::userDsObject()->userLoggedInProfile(console) == account) {
            follow = true;
            if (jobs)
                jobs->progressReports().setShouldSendScheduleProgress(true);
        }
        if (follow)
            mController.sendDataTagToProfileForUser(progress, 0, QString(), User::sharedUser()->UserName());
    }
    // A local backup of a dedup account writes what is still pending for the drive's listing.
    if (mController.mIsLocalBackup() && !account.isEmpty() &&
        UserDS::userDsObject()->isDedupServerForUserName(account)) {
        if (const auto hooks = mController.legacyJobHooks())
            hooks->insertPendingRecordsForEngine(nullptr);
    }
    mController.sendDataTagToProfile(
        {{QStringLiteral("type"), QStringLiteral("ScheduledBackupStatus")},
         {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QStringLiteral("Terminate")}}}},
        0, QString());
    if (!continuous)
        mController.sendDataTagToProfile(
            {{QStringLiteral("type"), QStringLiteral("SetResumeState")},
             {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QString()}}}},
            8, QString());
}
