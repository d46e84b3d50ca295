#include "engine/shell/LegacyJobServices.h"
#include "engine/driver/DriverQuotaFit.h"

#include "engine/legacy/LegacyJobStatus.h"

#include "engine/remote/ConsoleAccountStatus.h"

#include "engine/shell/DriverServices.h"

#include "engine/driver/DriverState.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/ThumbnailOperationManager.h"

#include "engine/legacy/LegacyJobProgressMessages.h"
#include "engine/legacy/LegacyJobRecord.h"
#include "engine/legacy/LegacyStartPush.h"

#include "common/account/ClientUser.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/OnlineLogController.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/SynchronousWrapper.h"
#include "common/foundation/AccountQuotaFile.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/ScheduleNotificationFiles.h"
#include "common/network/ProxyController.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelSSLTunnel.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelUserData.h"
#include "engine/scheduler/ScheduleReports.h"
#include "engine/shell/BandwidthThrottleState.h"
#include "engine/shell/ControllerAccountFlags.h"
#include "engine/foundation/BackupFailureRecord.h"
#include "common/platform/MainBundle.h"
#include "common/platform/NotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/LegacyEmailBody.h"
#include "engine/shell/LegacyJobOutcome.h"
#include "engine/shell/LegacyJobSummary.h"
#include "engine/shell/LegacySessionRecord.h"
#include "engine/shell/LegacyLoginScripts.h"
#include "engine/shell/SearchController.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QLocale>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

// The transfer driver's own steps have no stand-in here: said once per call, never done quietly.
void noDriver(const char *step)
{
    trace(QStringLiteral("%1 skipped: the older transfer driver is not available").arg(QLatin1String(step)));
}

// One dry login run of the rsync engine as the console user: its output (both streams) goes
// into the login-output file, opened by the engine without following a link.
void runLoginEngine(const QString &enginePath, const QStringList &arguments, const QMap<QString, QString> &environment,
                    const QString &outputPath, const QString &userName)
{
    const auto user = ChildUser::forName(userName);
    if (!user) {
        trace(QStringLiteral("No login run: %1 is no user of this machine").arg(userName));
        return;
    }
    if (enginePath.isEmpty() || !QFileInfo(enginePath).isExecutable()) {
        trace(QStringLiteral("No login run: the rsync engine \"%1\" is not there").arg(enginePath));
        return;
    }
    const QByteArray output = QFile::encodeName(outputPath);
    const int fd = ::open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        trace(QStringLiteral("No login run: %1 cannot be written").arg(outputPath));
        return;
    }
    ChildSpawnOptions options;
    options.arguments = QStringList{enginePath} + arguments;
    options.environment = environment;
    options.standardOutput = fd;
    options.standardError = fd;
    options.user = user.value();
    options.workingDirectory = QStringLiteral("/");
    options.endsWithParent = true;
    const auto pid = ChildProcessSpawner::spawn(options);
    ::close(fd);
    if (!pid) {
        trace(QStringLiteral("The login run did not start: %1").arg(pid.error()));
        return;
    }
    int status = 0;
    while (::waitpid(pid.value(), &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

BackupFailureAlerts::Settings LegacyJobServices::alertSettings(ZazivurAvevezController &controller)
{
    BackupFailureAlerts::Settings settings;
    // The record is the file of the job's profile (the console's when the job names none).
    const auto owner = [&controller](const QString &profile) {
        return profile.isEmpty() ? controller.profileNameForConsole() : profile;
    };
    settings.readRecord = [owner](const QString &profile, const QString &account) {
        return ProfileAccountFiles::dictionary(QStringLiteral("BackupFailCountFilePath"), owner(profile), account);
    };
    settings.writeRecord = [owner](const QString &profile, const QString &account, const QVariantMap &record) {
        const QString name = owner(profile);
        return !name.isEmpty() &&
               ProfileAccountFiles::writeDictionary(QStringLiteral("BackupFailCountFilePath"), name, account, record);
    };
    settings.threshold = [&controller](const QString &account) {
        return QuarvelSignInDetails::userSettings(account, controller.profileNameForConsole())
            .value(QStringLiteral("BackupFailTextFieldValue"))
            .toLongLong();
    };
    settings.adminNotifications = [&controller](const QString &account) {
        return desktopNotificationsBlocked(account, controller.profileNameForConsole());
    };
    settings.accountCancelled = [&controller](const QString &account) {
        const QString path = QuarvelEngineRunnerServices::profilePath(QStringLiteral("AccountCanceledFilePath"),
                                                                      controller.profileNameForConsole(), {account});
        return !path.isEmpty() && QFile::exists(path);
    };
    settings.consoleUserPresent = [&controller] { return !controller.isConsoleUserNameNIL(); };
    settings.notificationDetails = [&controller](const QString &account) {
        return controller.constructDetailsforDesktopNotificationWindowForUser(account);
    };
    settings.sendToMonitor = [&controller](const QString &profile, const QVariantMap &message, int tag) {
        controller.sendDataTagToProfile(message, tag, profile);
    };
    settings.scheduleProfile = controller.applicationFileConsoleUser();
    settings.scheduleFile = QuarvelScheduleFile::pathForProfile(settings.scheduleProfile);
    return settings;
}

LegacyJobServices::LegacyJobServices(ZazivurAvevezController &controller, std::shared_ptr<SchedulePower> power)
    : mController(controller),
      mFailureAlerts(alertSettings(controller)),
      mThrottle(std::make_unique<BandwidthThrottleState>(controller)),
      mSummary(std::make_unique<LegacyJobSummary>(controller, std::move(power)))
{
}

LegacyJobServices::~LegacyJobServices()
{
    std::lock_guard lock(mRestoredItemsLock);
    if (mRestoredItems.joinable())
        mRestoredItems.join();
}

void LegacyJobServices::parseError()
{
    const auto driver = mController.messageHandlers().driver;
    if (!driver || !driver->parseError())
        noDriver("Parsing the engine's errors");
}

LegacyJobHooks::JobStart LegacyJobServices::executeContinuousBackup(const QString &account, const QString &profile,
                                                                   const QStringList &paths)
{
    if (const auto driver = mController.messageHandlers().driver)
        return driver->executeContinuousBackup(account, profile, paths);
    return LegacyJobHooks::executeContinuousBackup(account, profile, paths);
}

LegacyJobHooks::JobStart LegacyJobServices::executeScheduledJob(const QString &account, const QString &profile,
                                                               const QuarvelScheduleItem &item)
{
    if (const auto driver = mController.messageHandlers().driver)
        return driver->executeScheduledJob(account, profile, item);
    return LegacyJobHooks::executeScheduledJob(account, profile, item);
}

void LegacyJobServices::postScheduleSettings()
{
    const auto driver = mController.messageHandlers().driver;
    if (!driver || !driver->postScheduleSettings())
        noDriver("Re-arming the schedule after the job");
}

void LegacyJobServices::deleteProcessFileList()
{
    if (const auto driver = mController.messageHandlers().driver)
        driver->deleteProcessFileList();
    else
        noDriver("Removing the job's process files");
}

void LegacyJobServices::insertPendingRecordsForEngine(const std::shared_ptr<LegacyEngineRunner> &)
{
    // The account's queue holds both engines' records: one write serves either engine.
    const auto driver = mController.messageHandlers().driver;
    if (!driver || !driver->insertPendingRecordsForEngine())
        noDriver("Writing the engine's pending listing records");
}

void LegacyJobServices::notifyDaemonWithOpCode(const QString &code)
{
    // The background request of the job path's own account goes through the controller's one writer.
    mController.notifyDaemonWithOpCode(code, {}, mController.gQuarvelUserName(),
                                       currentScheduleProfileName().isEmpty() ? mController.profileNameForConsole()
                                                                              : currentScheduleProfileName());
}

void LegacyJobServices::notifyListing(const QString &code, const QStringList &backupSet,
                                      const QString &account, const QString &profile)
{
    mController.notifyDaemonWithOpCode(code, backupSet, account, profile);
}

void LegacyJobServices::logFileTransferCounts()
{
    mSummary->logFileTransferCounts();
}

void LegacyJobServices::logoutStr()
{
    mSummary->logoutStr();
}

void LegacyJobServices::closeBackupProgressWindow()
{
    mSummary->closeBackupProgressWindow();
}

void LegacyJobServices::clearSchedulerBackupStatus()
{
    mController.setMISScheduleBackup(false);
    mController.setMISCDPBackupRunning(false);
}

void LegacyJobServices::sendNotificationReports(const QString &givenStatus)
{
    ZazivurAvevezController &c = mController;
    tellEnumerationTheBackupEnded();
    // A job of the per-job path brings its own counts and names; so does a job of the in-controller
    // driver, whose end facts and schedule are the driver's, as the older path's are.
    const std::optional<JobTotals::JobCounts> job = mSummary->jobTotals().job;
    const bool byDriver = job && (job->scheduled || job->continuous);
    std::shared_ptr<QuarvelScheduleItem> current;
    bool batteryStopped = false;
    if (byDriver) {
        DriverState &state = c.driverState();
        std::lock_guard lock(state.lock());
        current = state.gCurrentSchedule;
        batteryStopped = state.isBatteryBackupStopped;
    } else {
        current = c.gCurrentSchedule();
        batteryStopped = c.isBatteryBackupStopped();
    }
    const QString status = current
                               ? LegacyJobOutcome::batteryCancelledText(givenStatus, current->frequency(),
                                                                        current->backupType(), batteryStopped)
                               : givenStatus;
    // Two blanks, or a job whose clean-up already ran: the session is closed already.
    bool cleanedUp = false;
    {
        DriverState &state = c.driverState();
        std::lock_guard lock(state.lock());
        cleanedUp = state.isCleanUpCalledOnce;
    }
    if (status == QLatin1String("  ") || cleanedUp) {
        std::lock_guard lock(mStatusLock);
        mBackupStatus.clear();
    } else {
        uploadSessionLog(status);
    }
    trace(QStringLiteral("SendNotificationReports status : %1 CleanUpCalledOnce %2").arg(status).arg(int(cleanedUp)));
    static const QStringList kSummaryTexts{QStringLiteral("Backup completed successfully*."),
                                           QStringLiteral("Backup failed."),
                                           QStringLiteral("Restore completed successfully*."),
                                           QStringLiteral("Restore failed.")};
    // Restored items go to the console user while the report goes on, once per job (a job of the
    // per-job path restored as the profile's user already).
    if (!job && c.isRestore() && !mReportSent.load()) {
        std::lock_guard lock(mRestoredItemsLock);
        if (mRestoredItems.joinable())
            mRestoredItems.join();
        mRestoredItems = std::thread([&c] { c.changeRestoreLocationPermission(); });
    }
    if (kSummaryTexts.contains(status) || mReportSent.exchange(true))
        return;
    if (current)
        trace(QStringLiteral("Details of Scheduled data: Scheduled Date and time : %1 Scheduled frequency : %2")
                  .arg(current->scheduleTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                       current->frequencyString()));
    trace(QStringLiteral("Start of sendNotificationReports ZazivurAvevezController"));

    const auto schedule = job ? nullptr : c.gCurrentSchedule();
    const bool restore = job ? job->restore : c.isRestore();
    const bool local = job ? job->local : c.mIsLocalBackup();
    const QString account = job ? job->account : c.gQuarvelUserName();
    QString profile = job ? job->profile : schedule ? schedule->profileName() : QString();
    if (profile.isEmpty())
        profile = c.profileNameForConsole();
    // A job of the per-job path reads the notification choices of its own profile.
    const QVariantMap settings =
        job ? ProfileFiles::readDictionary(
                  StandardPath::standardize(QuarvelEngineRunnerServices::profilePath(
                      QStringLiteral("NotificationDetailsFilePath"), job->profile, {job->account})),
                  job->profile)
            : c.notificationDetailsForUser(schedule ? schedule->username() : account);
    const char *notifyKey = restore ? "notifyMeOfRestore" : local ? "notifyMeOfLocal" : "notifyMe";
    const char *emailKey = restore ? "emailEnableStateOfRestore" : local ? "emailEnableStateOfLocal" : "emailEnableState";
    const char *addressKey = restore ? "emailIDsOfRestore" : local ? "emailIDsOfLocal" : "emailIDs";

    // The schedule keeps the account's desktop choice; the monitor gets the notice when it holds,
    // or when the quota is exceeded, unless an administrator blocked the account's notices.
    const bool desktopWanted = ScheduleNotificationFiles::desktopNoticeWanted(settings, restore);
    if (schedule)
        schedule->setDisplayDesktopNotification(desktopWanted);
    const bool quotaExceeded = DriverQuotaFit::isQuotaExceededforUser(account);
    const bool enterprise = !desktopNotificationsBlocked(account, profile);
    // The desktop notification goes to the monitor: the root engine shows no window.
    if (enterprise && (desktopWanted || quotaExceeded)) {
        LegacyJobOutcome::NotificationFacts facts;
        facts.statusText = status;
        facts.account = account;
        QDateTime cutOff = c.cutOffTime();
        facts.restore = restore;
        facts.localBackup = schedule ? schedule->backupType() == 1 : local;
        facts.quotaExceeded = quotaExceeded;
        // The driver's flags belong to its own jobs, never to a per-job job.
        if (!job || byDriver) {
            // The controller keeps some flags of its own beside the driver's, for the older path.
            if (!job) {
                facts.diskEjected = c.mIsDiskEjectedWhileBackupIsInprogress();
                facts.destinationNotFound = c.mDestinationNotFound();
                facts.cutoff = c.mIsCutoffBackup();
            }
            DriverState &state = c.driverState();
            std::lock_guard lock(state.lock());
            facts.diskEjected = facts.diskEjected || state.mIsDiskEjectedWhileBackupIsInprogress;
            facts.destinationNotFound = facts.destinationNotFound || state.mDestinationNotFound;
            facts.cutoff = facts.cutoff || state.mIsCutoffBackup;
            // The driver holds the cut-off its job stopped at.
            if (state.cutOffTime.isValid())
                cutOff = state.cutOffTime;
            // A job stopped for low battery was cancelled too; the battery wording needs the
            // account's choice to skip jobs on battery and a daily or weekday schedule.
            facts.cancelled = state.mIsBackupCancel || state.isBatteryBackupStopped || batteryStopped;
            facts.limitedAccount = state.bNoBackup2GBLimit;
            facts.underMaintenance = state.mAccountUnderMaintananceErrFlag;
            facts.backupSetNil = state.isBackupSetNil;
            facts.unauthorized = state.mIsUnauthorizedUser;
        }
        if (!job || byDriver)
            facts.lowBattery = lowBatteryCase(current, batteryStopped);
        // Read back from the settings file in UTC; told on the user's own clock.
        facts.cutoffText = QLocale::c().toString(cutOff.toLocalTime(), QStringLiteral("hh:mm:ss AP"));
        const LegacyJobOutcome::Notification n = LegacyJobOutcome::desktopNotification(facts);
        QVariantMap details = c.constructDetailsforDesktopNotificationWindowForUser(account);
        details.insert(QStringLiteral("ScheduledType"), restore ? QStringLiteral("Restore") : QStringLiteral("Backup"));
        if (!restore)
            details.insert(QStringLiteral("isLocalBackup"), local ? 1 : 0);
        using Kind = LegacyJobOutcome::Notification::Kind;
        if (n.kind == Kind::Error)
            details.insert(QStringLiteral("ErrorMessage"), n.errorMessage);
        if (n.kind == Kind::Counts || n.kind == Kind::CutoffCounts) {
            if (!n.statusMessage.isEmpty())
                details.insert(QStringLiteral("StatusMessage"), n.statusMessage);
            const qint32 failures = job ? job->failures : c.mFailureCount();
            details.insert(QStringLiteral("SuccessCount"), job ? job->success : c.mSuccessCount());
            if (failures > 0)
                details.insert(QStringLiteral("FailureCount"), failures);
            // A normal end counts the files already there afresh; a cut-off stop tells the job's own count.
            details.insert(QStringLiteral("SyncFileCount"), job ? qint64(job->inSync)
                                                            : n.kind == Kind::CutoffCounts
                                                                ? qint64(c.mFileInSyncCount())
                                                                : qint64(c.numberOfFilesInSync()));
            details.insert(QStringLiteral("TotalCount"), job ? job->total : c.mTotalFileCount());
            if (n.kind == Kind::Counts)
                details.insert(QStringLiteral("NextScheduledItem"), c.nextScheduledItemText(profile));
            details.insert(QStringLiteral("SessionLogPath"), job ? job->sessionLogPath : c.mSessionFilePath());
        }
        if (n.shouldDisplayUpgradeOff)
            details.insert(QStringLiteral("shouldDisplayUpgrade"), 0);
        if (n.kind != Kind::None)
            c.sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
                                    {QStringLiteral("data"), details}},
                                   1, n.toEveryMonitor ? QString() : profile);
        if (status == QLatin1String("network Error")) {
            details.insert(QStringLiteral("ErrorMessage"), QStringLiteral("Unable to establish connection with the server."));
            c.sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
                                    {QStringLiteral("data"), details}},
                                   1, profile);
        }
    }

    ReportedJob reported;
    reported.schedule = current;
    reported.profile = profile;
    reported.restore = restore;
    reported.local = local;
    reported.byDriver = byDriver;
    if (job) {
        reported.account = job->account;
        reported.total = job->total;
        reported.success = job->success;
        reported.failures = job->failures;
        reported.inSync = job->inSync;
        reported.filesInSync = job->inSync;
        reported.sessionLog = job->sessionLogPath;
    } else {
        reported.account = current && !current->quarvelUserName().isEmpty() ? current->quarvelUserName()
                                                                            : c.gQuarvelUserName();
        reported.total = c.mTotalFileCount();
        reported.success = c.mSuccessCount();
        reported.failures = c.mFailureCount();
        reported.inSync = c.mFileInSyncCount();
        reported.filesInSync = qint64(c.numberOfFilesInSync());
        reported.sessionLog = c.mSessionFilePath();
        reported.ejected = c.mIsDiskEjectedWhileBackupIsInprogress();
    }
    if (!job || byDriver) {
        DriverState &state = c.driverState();
        std::unique_lock lock(state.lock());
        const bool failureMessage = state.isFailureMessage;
        reported.ejected = reported.ejected || (byDriver && state.mIsDiskEjectedWhileBackupIsInprogress);
        lock.unlock();
        if (reported.failures != 0)
            trace(QStringLiteral("Failure Count: %1, Message: %2")
                      .arg(reported.failures)
                      .arg(int(failureMessage)));
    }
    // The e-mail report: only for the jobs the account asked about (the schedule's or a driver
    // job's, never a per-job job's), on the job's own counts.
    const int operationStatus = job ? LegacyJobOutcome::findOperationStatus(
                                          job->failures, job->success, job->connectionError,
                                          LegacyJobStatus::allowedFailurePercent(job->account, job->profile))
                                    : c.FindOperationStatus();
    if ((!job || byDriver) &&
        LegacyJobOutcome::shouldSendEmail(settings.value(QLatin1String(emailKey)).toInt(),
                                          settings.value(QLatin1String(notifyKey)).toInt(), operationStatus,
                                          reported.ejected, reported.total))
        sendEmailReport(status, settings.value(QLatin1String(addressKey)).toString(), operationStatus,
                        quotaExceeded, reported);
    c.setIsEmailNotificationSentForSchBackup(true);
    {
        DriverState &state = c.driverState();
        std::lock_guard lock(state.lock());
        state.mIsScheduleJobFinished = true;
    }
    if (restore) {
        constexpr int kRestoreSetCode = EngineFile::RestoresetPath;
        const QVariantMap restoreSet = PropertyList::readDictionary(pathForApplicationFile(c, kRestoreSetCode));
        c.restoreAttributesOfRestoredItems(restoreSet.keys(), profile, c.gQuarvelUserName());
    }
    if (c.mIsVornUser() && !local) {
        // Only a queue the job's backup filled has images left over: none is made here.
        if (const auto thumbnails = UserDS::userDsObject()->existingThumbnailCtrlForUser(c.gQuarvelUserName()))
            thumbnails->creatAndUploadResidualThumbnail();
    }
    mSummary->sleepAfterWakeForJob(profile);
    trace(QStringLiteral("Exit of sendNotificationReports ZazivurAvevezController"));
}

void LegacyJobServices::tellEnumerationTheBackupEnded()
{
    const QString account = mController.gQuarvelUserName();
    if (account.isEmpty() || !UserDS::userDsObject()->isDedupServerForUserName(account))
        return;
    const auto enumeration = UserDS::userDsObject()->getEnumerationControllerForProfile(
        mController.currentDaemonOperationProfile(), account, QStringLiteral("Online"));
    if (enumeration)
        QThreadPool::globalInstance()->start(
            [enumeration] { enumeration->performCDPOperationOnBackupOrEnumerationCompletion(); });
}

bool LegacyJobServices::lowBatteryCase(const std::shared_ptr<QuarvelScheduleItem> &schedule,
                                       bool batteryStopped) const
{
    const ZazivurAvevezController &c = mController;
    if (!schedule || !batteryStopped)
        return false;
    const int frequency = schedule->frequency();
    const int type = schedule->backupType();
    if ((frequency != 2 && frequency != 5) || (type != 0 && type != 1) || c.applicationFilePathRoot().isEmpty())
        return false;
    const QString path = c.applicationFilePathRoot() + QStringLiteral("/BatteryStatus.plist");
    const QVariantMap battery = PropertyList::readDictionary(path).value(User::sharedUser()->UserName()).toMap();
    return battery.value(QStringLiteral("batteryButtonStatus")).toInt() == 1;
}

void LegacyJobServices::sendEmailReport(const QString &status, const QString &configuredAddresses,
                                        int operationStatus, bool quotaExceeded, const ReportedJob &job)
{
    ZazivurAvevezController &c = mController;
    if (!DomainResponseHandler::isValidResponse()) {
        trace(QStringLiteral("Proxy Failure: SendNotification Reports failed"));
        return;
    }
    const auto &schedule = job.schedule;
    const QString &account = job.account;
    const bool restore = job.restore;
    const bool local = job.local;
    const auto L = [&c](const QString &text) { return c.loadLanguageString(text); };
    const LegacyJobSummary::JobTotals totals = mSummary->jobTotals();
    const QVariantMap info =
        PropertyList::readDictionary(MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")));
    LegacyEmailBody::Facts facts;
    facts.status = status;
    facts.account = account;
    facts.currentAccount = job.byDriver ? account : c.gQuarvelUserName();
    facts.applicationName = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    facts.machineName = ZPUtility::machineName();
    facts.restore = restore;
    facts.localBackup = local;
    if (schedule)
        facts.scheduleTime = schedule->scheduleTime();
    facts.startTime = totals.scheduledStart;
    facts.finishTime = QDateTime::currentDateTime();
    facts.totalCount = job.total;
    facts.successCount = job.success;
    facts.failureCount = job.failures;
    facts.inSyncCount = job.inSync;
    facts.filesInSync = job.filesInSync;
    facts.backedUpBytes = totals.backedUpBytes;
    facts.accountType = int(UserDS::userDsObject()->typeOfUser(account));
    facts.volumesEjected = c.driverState().volumesEjected();
    facts.shuttingDown = c.mIsShuttingDown() && mSummary->powerOffAsked();
    facts.version = info.value(QStringLiteral("CFBundleVersion")).toString();
    facts.releaseDate = info.value(QStringLiteral("ReleaseDate")).toString();
    facts.errorLogTail = ZPLogger::getErrorLogContentForScheduledBackup();
    facts.quotaExceeded = quotaExceeded;
    {
        DriverState &state = c.driverState();
        std::lock_guard lock(state.lock());
        facts.limitedAccount = state.bNoBackup2GBLimit;
        facts.countsPending = state.shouldSendEmailNotification;
        facts.cleanupCalledOnce = state.mCleanupCalledOnce;
    }
    const LegacyEmailBody::Body composed = LegacyEmailBody::compose(facts, L);
    if (composed.localSyncDifference >= 0)
        trace(QStringLiteral("Setting synch count for email notification syncFiles: %1, Message: %2")
                  .arg(composed.localSyncDifference)
                  .arg(facts.inSyncCount));
    if (composed.countsWritten) {
        DriverState &state = c.driverState();
        std::lock_guard lock(state.lock());
        state.shouldSendEmailNotification = false;
    }
    if (composed.shutdownWritten)
        c.setMIsShuttingDown(false);
    const QString body = composed.text;
    const LegacyJobOutcome::JobKind kind = restore ? LegacyJobOutcome::JobKind::Restore
                                           : local ? LegacyJobOutcome::JobKind::LocalBackup
                                                   : LegacyJobOutcome::JobKind::Backup;
    const QString subject =
        LegacyJobOutcome::subject(kind, account, job.success, job.total, job.inSync,
                                  LegacyJobOutcome::subjectTag(backupStatus(), operationStatus, job.ejected));
    const QString addresses = LegacyJobOutcome::emailAddresses(configuredAddresses);
    // The engine's own permission to mail is never given: only these two texts pass, quietly
    // otherwise.
    static const QStringList kMailedTexts{
        QStringLiteral("Backup has been skipped due to low battery"),
        QStringLiteral("The scheduled backup has failed. Reason: Your account has been blocked. Contact your "
                       "Administrator.")};
    if (!kMailedTexts.contains(status))
        return;

    QUrl url(ZPLocalizedString(QStringLiteral("AccountServerURL")));
    url.setPath(QStringLiteral("/cgi-bin/Notify_email_quarvel"));
    if (url.scheme() != QLatin1String("https")) {
        trace(QStringLiteral("Email Notification has failed due to %1").arg(QStringLiteral("an account server that is no HTTPS address")));
        return;
    }
    URLRequest request(url);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(LegacyJobOutcome::emailForm(addresses, subject, body));
    SynchronousWrapper connection;
    QString proxyUser;
    QString proxyPassword;
    if (c.isProxyEnabled(&proxyUser, &proxyPassword))
        connection.SetUserName(proxyUser, proxyPassword);
    if (job.byDriver ? desktopNotificationsBlocked(account, job.profile)
                     : desktopNotificationsBlocked(c.gQuarvelUserName(), c.profileNameForConsole())) {
        trace(QStringLiteral("Email Notification has failed due to %1")
                  .arg(QStringLiteral(" Email notification is blocked by Administrator for user %1")
                           .arg(account)));
        return;
    }
    // Only the outcome counts: the service's answer is not read.
    URLError error;
    connection.ConnectRequest(request, &error);
    if (!error.isNull()) {
        trace(QStringLiteral("Email Notification has failed due to %1").arg(error.localizedDescription()));
        return;
    }
    const QString line = QStringLiteral("Email notification has been sent to: %1\n").arg(configuredAddresses);
    trace(line);
    ZPBackupProgressLogger::progressLogger()->logDaemonSession(line, true);
    // A driver job's session log is its profile user's file, written with that user's rights.
    if (!job.sessionLog.isEmpty() && job.byDriver)
        (void)QuarvelOperationFileAccess::appendBytes(job.sessionLog, line.toUtf8(), job.profile);
    else if (!job.sessionLog.isEmpty())
        ZPBackupProgressLogger::progressLogger()->writeSessionLog(line, job.sessionLog, true);
}

QVariantMap LegacyJobServices::getQuotaDetailsForUser(const QString &user)
{
    return mController.getQuotaDetailsForUser(user);
}

QString LegacyJobServices::currentScheduleProfileName()
{
    const auto schedule = mController.gCurrentSchedule();
    return schedule ? schedule->profileName() : QString();
}

LegacyJobHooks::AccountPlan LegacyJobServices::accountPlanForUser(const QString &user)
{
    const int kind = ScheduleReports::isBusinessUser(user);
    AccountPlan plan;
    plan.business = kind == 1;
    plan.personal = kind == 2;
    return plan;
}

bool LegacyJobServices::desktopNotificationsBlocked(const QString &account, const QString &profile)
{
    const QString path = QuarvelEngineRunnerServices::profilePath(QStringLiteral("NotificationDetailsRootFilePath"),
                                                                  profile, {account});
    return !path.isEmpty() && ProfileFiles::readDictionary(path, profile)
                                  .value(QStringLiteral("adminNotificationEnableState"))
                                  .toBool();
}

AccountServerLookups LegacyJobServices::accountLookups(const QString &account, const QString &profile)
{
    return AccountServerLookups(mServerState, account, profile);
}

LegacyLoginScripts &LegacyJobServices::loginScripts()
{
    std::lock_guard lock(mLoginLock);
    if (mLoginScripts)
        return *mLoginScripts;
    LegacyLoginScripts::Settings settings;
    settings.daemonStartedWithin5mins = [this] { return mController.isDaemonStartedWithin5mins(); };
    settings.detailsCall = [this](const QString &user, const QString &password) {
        return accountLookups(mLoginAccount.isEmpty() ? mController.gQuarvelUserName() : mLoginAccount,
                              mLoginProfile.isEmpty() ? mController.profileNameForConsole() : mLoginProfile)
            .getZephaneDetailsForUser(user, password);
    };
    settings.loginOutputPath = StandardPath::standardize(ZPLocalizedString(QStringLiteral("SchedulerLoginInfo")));
    settings.scheduleProfile = mController.applicationFileConsoleUser();
    settings.scheduleFile = QuarvelScheduleFile::pathForProfile(settings.scheduleProfile);
    settings.preferenceFile = mController.applicationFilePathDaemonPreference();
    settings.consoleUserName = mController.getConsoleUserName();
    settings.consoleUserHome = QuarvelEngineRunnerServices::homeFolderForProfile(settings.consoleUserName);
    settings.loginDetailsPath = [this](const QString &account) {
        return QuarvelEngineRunnerServices::profilePath(QStringLiteral("LoginDetailsFilePath"),
                                                        mController.profileNameForConsole(), {account});
    };
    settings.lastLoginDetailsPath = QuarvelEngineRunnerServices::profilePath(
        QStringLiteral("LastUserLoginDetailsFilePath"), mController.profileNameForConsole(), {});
    settings.currentZephaneUserName = mController.gQuarvelUserName();
    // The dry login runs use Debian's rsync, tunnelled through the shared stunnel client while the
    // tunnel mode is on; the password reaches the child's environment only.
    settings.enginePath = StandardPath::standardize(ZPLocalizedString(QStringLiteral("ExecuterPathRsync")));
    settings.scriptPassword = User::sharedUser()->Password();
    settings.loginRun = [path = settings.enginePath, output = settings.loginOutputPath,
                         user = settings.consoleUserName](const QStringList &arguments,
                                                          const QMap<QString, QString> &environment) {
        runLoginEngine(path, arguments, environment, output, user);
    };
    settings.launchTunnel = [this] {
        const QString profile = mController.profileNameForConsole();
        const QVariantMap proxy = ProfileFiles::readDictionary(
            QuarvelEngineRunnerServices::profilePath(QStringLiteral("ProxySetting"), profile, {}), profile);
        const Result<bool> started =
            QuarvelSSLTunnel::launch(mServerState.serverName, proxy, QuarvelSSLTunnel::enginePaths());
        if (!started)
            trace(QStringLiteral("SSL tunnel not started: %1").arg(started.error()));
        return started.ok();
    };
    settings.stopTunnel = [] { QuarvelSSLTunnel::stop(); };
    settings.killPrevious = [] { QuarvelSSLTunnel::stop(); };
    mLoginScripts = std::make_unique<LegacyLoginScripts>(mServerState, std::move(settings));
    return *mLoginScripts;
}

void LegacyJobServices::prepareLoginCheck(const QString &account, const QString &profile,
                                          const QuarvelScheduleItem *item, bool storageService)
{
    const QVariantMap details = QuarvelSignInDetails::read(account, profile);
    const auto text = [&details](const char *key) { return details.value(QLatin1String(key)).toString(); };
    const QString stored = text("QuarvelPassword");
    // The engine's preference of the tunnel: on unless switched off.
    const QVariant ssl = PropertyList::readDictionary(mController.applicationFilePathDaemonPreference())
                             .value(QStringLiteral("SKeyL"));
    mLoginAccount = account;
    mLoginProfile = profile;
    mServerState.isVornUser = storageService;
    mServerState.useSSL = !storageService && (!ssl.isValid() || ssl.toBool());
    mServerState.serverName = !text("serverName").isEmpty() ? text("serverName") : item ? item->serverName() : QString();
    mServerState.userAtServer =
        !text("UserAtServer").isEmpty() ? text("UserAtServer") : item ? item->userAtServer() : QString();
    if (item)
        ZPBackupProgressLogger::progressLogger()->logScheduleTrace(
            QStringLiteral(">>>>>userFilePath(%1)\n gServerName:%2\n")
                .arg(mServerState.userAtServer, mServerState.serverName),
            true);
    if (item && !item->quotaServername().isEmpty())
        mServerState.quotaServerName = item->quotaServername();
    LegacyLoginScripts &scripts = loginScripts();
    scripts.setJobAccount(stored.isEmpty() ? QString() : decryptedString(stored), account,
                          UserDS::userDsObject()->getVornSrvPort(profile));
    scripts.setJobProfile(
        profile, QuarvelScheduleFile::pathForProfile(profile), QuarvelEngineRunnerServices::homeFolderForProfile(profile),
        [profile](const QString &name) {
            return QuarvelEngineRunnerServices::profilePath(QStringLiteral("LoginDetailsFilePath"), profile, {name});
        },
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("LastUserLoginDetailsFilePath"), profile, {}));
}

bool LegacyJobServices::isValidUser(const QString &account, const QString &profile, const QuarvelScheduleItem &item)
{
    QuarvelUserData data;
    const bool rsync = QuarvelSignInDetails::fill(data, account, profile, QuarvelSignInDetails::Form::Operation)
                           ? data.serverType() == 3 || UserDS::userDsObject()->typeOfUser(account) == AccountType::Rsync
                           : UserDS::userDsObject()->typeOfUser(account) == AccountType::Rsync;
    std::lock_guard lock(mLoginCheckLock);
    prepareLoginCheck(account, profile, &item, !rsync);
    return loginScripts().isValidUser(account);
}

bool LegacyJobServices::isValidVornUser(const QString &account, const QString &profile)
{
    std::lock_guard lock(mLoginCheckLock);
    prepareLoginCheck(account, profile, nullptr, true);
    return loginScripts().isValidVornUser();
}

QString LegacyJobServices::loginCheckReply()
{
    QFile file(StandardPath::standardize(ZPLocalizedString(QStringLiteral("SchedulerLoginInfo"))));
    // The engine's own file; only its start says why a login failed.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(64 * 1024)) : QString();
}

std::unique_ptr<SearchController> LegacyJobServices::makeSearch(const ClientUser &user, const QString &profile,
                                                                bool rsyncJob) const
{
    // The engine reads the account's files with the rights of the profile's user, never root's.
    const auto child = ChildUser::forName(profile);
    if (!child) {
        trace(QStringLiteral("No restore search for the profile %1: it is no user of this machine").arg(profile));
        return nullptr;
    }
    const AccountType type = UserDS::userDsObject()->typeOfUser(user.UserName());
    std::unique_ptr<SearchController> search;
    if (rsyncJob)
        search = std::make_unique<RSyncSearchController>(user);
    else
        search = std::make_unique<SearchController>(user, type != AccountType::Rsync);
    const bool dedup = type == AccountType::Dedup || type == AccountType::DedupDBFetch;
    search->setExecutorPath(StandardPath::standardize(
        ZPLocalizedString(dedup ? QStringLiteral("ExecuterPathDedupVorn") : QStringLiteral("ExecuterPathVorn"))));
    search->setIsDedupAccount(dedup);
    search->setRunAs(child.value());
    // The profile's own proxy settings, read with its user's checks: never a file a link names.
    search->setProxyDetails(ProxyController::fromSettings(ProfileFiles::readDictionary(
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("ProxySetting"), profile, {}), profile)));
    return search;
}

std::unique_ptr<SearchController> LegacyJobServices::makeRestoreSearch(const ClientUser &user,
                                                                       const QString &profile) const
{
    return makeSearch(user, profile, UserDS::userDsObject()->typeOfUser(user.UserName()) == AccountType::Rsync);
}

bool LegacyJobServices::sendErrorReport(const ErrorReport::Fields &fields, const QString &profile)
{
    const QString invalid = ErrorReport::validationError(fields);
    if (!invalid.isEmpty()) {
        trace(QStringLiteral("The error report is not sent: %1").arg(invalid));
        mController.sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
                                          {QStringLiteral("data"), QVariantMap{{QStringLiteral("ErrorMessage"), invalid}}}},
                                         1, profile);
        return false;
    }
    ZazivurAvevezController *controller = &mController;
    QThread *sender = QThread::create([fields, profile, controller] {
        if (ErrorReport::send(fields, ErrorReport::composeText(fields, ErrorReport::engineLogs())))
            return;
        // The window that asked is the monitor's: it hears that the report did not go.
        QMetaObject::invokeMethod(controller, [controller, profile] {
            controller->sendDataTagToProfile(
                {{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
                 {QStringLiteral("data"),
                  QVariantMap{{QStringLiteral("ErrorMessage"), QStringLiteral("Report couldn't be sent successfully.Try again")}}}},
                1, profile);
        });
    });
    QObject::connect(sender, &QThread::finished, sender, &QObject::deleteLater);
    sender->start();
    return true;
}

bool LegacyJobServices::sendErrorReport(const QVariantMap &request, const QString &profile)
{
    const auto text = [&request](const char *key) { return request.value(QLatin1String(key)).toString(); };
    ErrorReport::Fields fields;
    fields.userName = text("UserName");
    fields.email = text("Email");
    fields.phone = text("Phone");
    fields.ticket = text("Ticket");
    if (!text("Subject").isEmpty())
        fields.subject = text("Subject");
    fields.message = text("Message");
    return sendErrorReport(fields, profile);
}

void LegacyJobServices::setJobTotals(const JobTotals &totals)
{
    mSummary->setJobTotals(totals);
}

void LegacyJobServices::recordScheduledJobFailure(const QuarvelScheduleItem &item, const QString &text)
{
    mFailureAlerts.writeBackupFailureCountToFile(item, text);
}

void LegacyJobServices::startJob()
{
    // The new job may consider one login-script call again.
    {
        std::lock_guard lock(mLoginLock);
        if (mLoginScripts)
            mLoginScripts->startJob();
    }
    mSessionClosed = false;
    mReportSent = false;
    mSummary->startJob();
}

void LegacyJobServices::jobStarted(const JobTotals::JobCounts &job)
{
    LegacyJobProgressMessages::LogNotice notice;
    notice.opType = job.restore ? (job.localRestore ? QStringLiteral("Local Restore") : QStringLiteral("Restore"))
                    : job.local ? QStringLiteral("Local Backup")
                                : QStringLiteral("Backup");
    notice.restore = job.restore;
    notice.status = QStringLiteral("Inprogress");
    notice.totalFileCount = job.total;
    notice.sessionLogPath = job.sessionLogPath;
    notice.startTime = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MMM dd, yyyy hh:mm:ss AP"));
    notice.endTime = QStringLiteral("--:--:----");
    notice.user = job.account;
    QVariantMap log = LegacyJobProgressMessages::inProgressLogData(notice);
    log.insert(QStringLiteral("quarvelUserName"), job.account);
    const QVariantMap message{{QStringLiteral("type"), QStringLiteral("InProgressLog")}, {QStringLiteral("data"), log}};
    // Only the monitors of the profiles the account is signed in on (by its application or its
    // monitor).
    UserDS *registry = UserDS::userDsObject();
    QSet<QString> profiles = registry->profilesForUser(job.account);
    const QVariantMap signedIn = registry->getProfileUserDetails();
    for (auto it = signedIn.cbegin(); it != signedIn.cend(); ++it)
        if (it.value().toString() == job.account)
            profiles.insert(it.key());
    for (const QString &profile : profiles)
        mController.sendDataTagToProfile(message, 10, profile);
}

QString LegacyJobServices::backupStatus() const
{
    std::lock_guard lock(mStatusLock);
    return mBackupStatus;
}

QString LegacyJobServices::uploadSessionLog(const QString &statusText)
{
    if (mSessionClosed.exchange(true))
        return backupStatus();
    trace(QStringLiteral("uploadSessionLog ZazivurAvevezController"));
    ZazivurAvevezController &c = mController;
    const QDateTime now = QDateTime::currentDateTime();
    // A job of the per-job path brings its own counts and names.
    const std::optional<JobTotals::JobCounts> job = mSummary->jobTotals().job;
    const auto schedule = c.gCurrentSchedule();
    // A driver job says itself whether it ran continuously; the controller's flag is the older path's.
    const bool continuous = job ? job->continuous : c.mISCDPBackupRunning();
    const bool restore = job ? job->restore : c.isRestore();
    const bool local = job ? job->local : c.mIsLocalBackup();
    const QString account =
        job ? job->account : continuous || !schedule || schedule->quarvelUserName().isEmpty() ? c.gQuarvelUserName() : schedule->quarvelUserName();
    QString profile = job ? job->profile : schedule ? schedule->profileName() : QString();
    if (profile.isEmpty())
        profile = c.profileNameForConsole();

    const QString text = LegacyJobOutcome::reportedText(statusText);
    // The driver's flags and counters are its own jobs': a per-job job brings its own word.
    bool ejected = false;
    bool unauthorized = false;
    if (!job) {
        DriverState &state = c.driverState();
        std::lock_guard lock(state.lock());
        ejected = c.mIsDiskEjectedWhileBackupIsInprogress() || state.mIsDiskEjectedWhileBackupIsInprogress;
        unauthorized = state.mIsUnauthorizedUser;
    }
    // Counts that went below zero are recorded as none, and the trace says so.
    if (!job && c.mTotalFileCount() < 0) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Resetting -ve count in appendXmlSessionLogToLogXML mTotalFileCount :%1 ").arg(c.mTotalFileCount()), false);
        c.setMTotalFileCount(0);
    }
    if (!job && c.mFileInSyncCount() < 0) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Resetting -ve count in appendXmlSessionLogToLogXML mFileInSyncCount :%1 ").arg(c.mFileInSyncCount()), false);
        c.setMFileInSyncCount(0);
    }
    const qint32 total = job ? job->total : qMax<qint32>(c.mTotalFileCount(), 0);
    const qint32 inSync = job ? job->inSync : qMax<qint32>(c.mFileInSyncCount(), 0);
    const qint32 success = job ? job->success : qMax<qint32>(c.mSuccessCount(), 0);
    const QString sessionLog = job ? job->sessionLogPath : c.mSessionFilePath();
    QString word = job && !job->statusWord.isEmpty() ? job->statusWord
                   : job                             ? LegacyJobOutcome::statusWord(
                                                           text,
                                                           LegacyJobOutcome::findOperationStatus(
                                                               job->failures, job->success, job->connectionError,
                                                               LegacyJobStatus::allowedFailurePercent(job->account, job->profile)),
                                                           false, false)
                         : LegacyJobOutcome::statusWord(text, c.FindOperationStatus(), ejected, unauthorized);
    const QString element = LegacyJobOutcome::statusElement(text, word, local, total, ejected);
    word = LegacyJobOutcome::keptStatusWord(text, word, total, ejected);
    {
        std::lock_guard lock(mStatusLock);
        mBackupStatus = word;
    }

    // A successful online backup is the failure record's latest success.
    if (word == QLatin1String("Success") && !local && !restore) {
        // The profile's own record, kept only where the application made it at sign-in.
        const QString key = QStringLiteral("BackupFailCountFilePath");
        const QString owner = job ? job->account : c.gQuarvelUserName();
        if (ProfileAccountFiles::exists(key, profile, owner)) {
            QVariantMap failures = ProfileAccountFiles::dictionary(key, profile, owner);
            failures.insert(QStringLiteral("BackupSuccessTime"), now);
            ProfileAccountFiles::writeDictionary(key, profile, owner, failures);
        }
    }

    LegacySessionRecord record;
    record.time = now;
    record.account = account;
    // The element's own rules decide whether the word stands in the record; a job stopped at its
    // cut-off time was cancelled, and a success that considered no file says nothing.
    record.status = element;
    if (!continuous && !job && record.status == QLatin1String("Failure")) {
        DriverState &state = c.driverState();
        std::unique_lock lock(state.lock());
        const bool stopped =
            c.mIsCutoffBackup() || state.mIsCutoffBackup || (state.mIsBackupCancel && !ejected);
        lock.unlock();
        if (stopped)
            record.status = QStringLiteral("Cancelled");
    }
    if (!continuous && total == 0 && record.status == QLatin1String("Success"))
        record.status = QStringLiteral("--");
    // A driver job's record names how it was started, as the controller's own jobs do.
    const bool byDriver = job && (job->scheduled || job->continuous);
    // A job of the per-job path writes its own records (`storeJobRecords`).
    const bool perJob = job && !byDriver;
    record.opType = job && !byDriver ? (restore ? LegacySessionRecord::InteractiveRestore
                                        : local ? LegacySessionRecord::LocalBackup
                                                : LegacySessionRecord::InteractiveBackup)
                    : continuous || (job && job->continuous) ? LegacySessionRecord::ContinuousBackup
                    : restore  ? LegacySessionRecord::ScheduledRestore
                    : local    ? LegacySessionRecord::LocalBackup
                               : LegacySessionRecord::ScheduledBackup;
    QString ended = text;
    if (ended == QLatin1String("Completed Successfully"))
        ended = continuous ? QStringLiteral("Continuous backup completed successfully")
                           : QStringLiteral("Scheduled job completed successfully");
    // The start of the job: the schedule's own time, or the session log's start for a continuous
    // backup and a job without schedule time.
    OnlineLogController *keeper = OnlineLogController::SharedOnlineLogController();
    const QString operationStart = job ? job->startTime : keeper->operationStartTime();
    const LegacyJobSummary::JobTotals totals = mSummary->jobTotals();
    const QDateTime scheduledStart = totals.scheduledStart;
    const QString startText =
        continuous || !scheduledStart.isValid()
            ? operationStart
            : QLocale::c().toString(scheduledStart, QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
    const QVariantMap info = PropertyList::readDictionary(
        MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")));
    const QString version =
        QStringLiteral("%1 Version: %2")
            .arg(ZPUtilityBase::applicationName(), info.value(QStringLiteral("CFBundleVersion")).toString());
    QString content =
        (restore
             ? QStringLiteral(
                   "Ref : Username - %1!!!%2!!!Computer Name : %3!!!%4!!!Restore Start Time : %5!!!"
                   "Restore End Time : %6!!!")
             : QStringLiteral("Ref : Username - %1!!!%2!!!Computer Name : %3!!!%4!!!Backup Start Time : %5!!!"
                              "Backup End Time : %6!!!"))
            .arg(account, version, ZPUtility::machineName(), ended, startText.toUpper(),
                 QLocale::c().toString(now, QStringLiteral("MM/dd/yyyy hh:mm:ss AP")));
    QVariantMap counts;
    const bool quotaAnswer = !job && DriverQuotaFit::isQuotaExceededforUser(account);
    // Files the storage quota stopped count as failed, unless the account was under maintenance.
    if (!job && !quotaAnswer && c.mFailureCount() > 0) {
        DriverState &state = c.driverState();
        std::unique_lock lock(state.lock());
        const bool quotaStopped = state.mVornQuotaExceeded && !state.mAccountUnderMaintananceErrFlag;
        lock.unlock();
        if (quotaStopped && c.mFailureCount() <= c.mTotalFileCount()) {
            const qint64 left =
                qint64(c.mTotalFileCount()) - c.mSuccessCount() - qint64(c.numberOfFilesInSync());
            if (left != c.mFailureCount())
                c.setMFailureCount(qint32(left));
        }
    }
    const qint32 failures = job ? job->failures : c.mFailureCount();
    if (job || c.mTotalFileCount() >= 0) {
        content += restore ? QStringLiteral("Files considered for restore: %1 !!!\n").arg(total)
                           : QStringLiteral("Files considered for backup: %1 !!!\n").arg(total);
        counts.insert(QStringLiteral("FileCount"), QString::number(total));
    }
    counts.insert(QStringLiteral("AlreadyPresent"), QString::number(inSync));
    // A scheduled online backup of a plain storage account may count files put back from its
    // Trash as present: the count is starred and explained below.
    const bool starredInSync = !job && !continuous && !restore && !local && inSync > 0 &&
                               UserDS::userDsObject()->typeOfUser(account) == AccountType::Plain;
    // A local job's copies are on its drive or device, not in the account.
    content += restore                ? QStringLiteral("Files already present in the restore location: %1 !!!\n").arg(inSync)
               : job && job->local ? QStringLiteral("Files already present in your device: %1 !!!\n").arg(inSync)
               : starredInSync     ? QStringLiteral("Files already present* in your account: %1 !!!\n").arg(inSync)
                                   : QStringLiteral("Files already present in your account: %1 !!!\n").arg(inSync);
    const QString sizeText = ZPUtility::formatedFileSizeAsString(totals.backedUpBytes);
    if (job || c.mSuccessCount() >= 0) {
        counts.insert(QStringLiteral("SuccessCount"), QString::number(success));
        content += restore ? QStringLiteral("Files restored now: %1 !!!\n").arg(success)
                           : QStringLiteral("Files backed up now: %1 Size: %2 !!!\n").arg(success).arg(sizeText);
    }
    if (failures > 0) {
        counts.insert(QStringLiteral("FailureCount"), QString::number(failures));
        content += restore ? QStringLiteral("Files failed to restore: %1 !!!\n").arg(failures)
                           : QStringLiteral("Files failed to backup: %1 !!!\n").arg(failures);
    }
    if (starredInSync)
        content += QStringLiteral(
            "\n\n* If files are in Trash, they may be restored directly to the account if the files "
            "match your backup set items during backup. These files will be included in the "
            "'Files already present' count.!!!\n");
    // Over the quota a limited account's record says so in place of the summary; any other
    // account's record then has no content.
    if (quotaAnswer) {
        bool limited = false;
        {
            DriverState &state = c.driverState();
            std::lock_guard lock(state.lock());
            limited = state.bNoBackup2GBLimit;
        }
        counts.clear();
        if (limited) {
            record.content = QStringLiteral("You have exceeded the allocated quota limit. For further "
                                            "backups you have to upgrade your account.");
            record.contentIsQuotaText = true;
        }
    } else {
        record.content = content;
    }
    // A continuous backup's completion lines for the session-log controller's day summary.
    if (continuous)
        keeper->setCdpcompllog(QStringLiteral("Username - %1\nBackup Start Time : %2\nBackup End Time : %3\n"
                                              "Files considered for Backup: %4\nFiles backed up now: %5\n%6")
                                   .arg(account, startText, now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                   .arg(total)
                                   .arg(success)
                                   .arg(QString(92, QLatin1Char('_'))));
    // A successful job that left no session log gets one with its counts, so the record names it.
    QString namedLog = sessionLog;
    if (!job && word == QLatin1String("Success") && keeper->OperationSessionFile().isEmpty()) {
        keeper->AppendOperationMessage(QStringLiteral("Backed up  successfully,\n"
                                                      "--------------------------------------------------\n"
                                                      "Files considered for backup :%1\n"
                                                      "Files already present in your account :%2\n"
                                                      "Files backed up now :%3")
                                           .arg(total)
                                           .arg(inSync)
                                           .arg(success));
        if (namedLog.isEmpty())
            namedLog = keeper->OperationSessionFile();
    }
    if (!local)
        record.lpath = namedLog.isEmpty() ? QStringLiteral("No File") : QFileInfo(namedLog).fileName();
    record.files = total;
    record.filesInSync = inSync;
    record.logFile = sessionLog;
    const QString endTime = ZPUtility::getSessionLogTime();
    // The job's session log ends with the time its record was stored.
    if (!job && !sessionLog.isEmpty())
        ZPBackupProgressLogger::progressLogger()->writeSessionLog(QStringLiteral("\nEnd Time: %1").arg(endTime), sessionLog,
                                                                  true);
    record.duration = total != 0 ? ZPUtility::getSessionDurationWithStartDate(operationStart, endTime)
                                 : QStringLiteral("--:--:--");
    record.size = QString::number(totals.backedUpBytes);
    if (!word.startsWith(QLatin1String("Success")) && !word.startsWith(QLatin1String("Cancelled")) && !text.isEmpty())
        record.alert = text;
    // A per-job online backup that failed: its record's alert names the error, or an unexpected
    // one; the console hears that the operation could not go on (a failure only).
    QString consoleAlert = text;
    if (job && !byDriver && !restore && !local && job->failedEnd) {
        const bool named = job->errorText.size() >= 6;
        record.alert = named ? job->errorText
                             : QStringLiteral("Some files / folders could not be backed up due to an unexpected error");
        consoleAlert = named ? QStringLiteral("\nUnable to continue the operation. \nReason: %1.").arg(job->errorText)
                             : QStringLiteral("\nUnable to continue the operation.");
    }
    // Over its quota a per-job backup records why, and posts no status notice of its own.
    const bool overQuotaEnd = job && !byDriver && !restore && !local && job->overQuotaEnd;
    if (overQuotaEnd)
        record.alert = QStringLiteral("Backup operation failed with over quota");
    // The record's count of backed-up files is taken from the counters as they stand.
    qint64 backedUp = qint64(job ? job->inSync : c.mFileInSyncCount()) + (job ? job->success : c.mSuccessCount());
    if (backedUp < 0) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Resetting -ve count for totalBackepUpFiles :%1 ").arg(backedUp), false);
        backedUp = 0;
    }
    record.backedUpFiles = QString::number(backedUp);
    // Drives of the backup set that were gone during the job may have left files out.
    if ((!job || byDriver) && c.driverState().volumesEjected()) {
        const QString note = QStringLiteral(
            "\n\nNOTE:  Files / folders may not be considered for backup if the selected drives are disconnected.");
        // A driver job's session log is its profile user's file, written with that user's rights.
        if (!sessionLog.isEmpty() && byDriver)
            (void)QuarvelOperationFileAccess::appendBytes(sessionLog, (note + QLatin1Char('\n')).toUtf8(),
                                                          profile);
        else if (!sessionLog.isEmpty())
            ZPBackupProgressLogger::progressLogger()->writeSessionLog(note, sessionLog, true);
        keeper->AppendOperationMessage(note);
    }
    constexpr int kSessionLogsFolderCode = EngineFile::SessionLogsNewFolderPath;
    // A job of the per-job path keeps its records in its own profile's folder, made for its user.
    const QString sessionFolder =
        job ? StandardPath::standardize(
                  QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"), profile, {}))
            : pathForApplicationFile(c, kSessionLogsFolderCode);
    QString dayFile;
    if (!sessionFolder.isEmpty()) {
        const QString logXml = QDir::cleanPath(sessionFolder + QStringLiteral("/LOGXML"));
        // In a profile's home either way: made with that profile user's rights.
        QuarvelOperationFileAccess::makeFolder(logXml, profile);
        dayFile = LegacySessionRecord::dayFilePath(logXml, now.date(), continuous);
        if (!perJob && !record.appendTo(dayFile, profile))
            trace(QStringLiteral("The session record of %1 is not stored in %2").arg(account, dayFile));
    }
    // Remote management's in-progress state of this profile ends with the job's code.
    // (A job of the per-job path pushes its own final status.)
    if (!job || byDriver)
        LegacyStartPush::sendStop(job || c.guserName().isEmpty() ? account : c.guserName(), profile,
                              word.startsWith(QLatin1String("Cancelled"))  ? 2
                              : word.startsWith(QLatin1String("Failure")) ? 1
                                                                          : 0);
    if (perJob) {
        JobRecordInputs in;
        in.text = text;
        in.word = word;
        in.dayFile = dayFile;
        in.sizeText = sizeText;
        in.backedUpBytes = totals.backedUpBytes;
        // A backup's alert names why it failed; a local job's is its message.
        if (overQuotaEnd || (!restore && !local && job->failedEnd))
            in.alert = record.alert;
        else if (local && !job->cancelledEnd && job->statusWord != QLatin1String("Success") && !text.isEmpty())
            in.alert = text;
        in.duration = ZPUtility::getSessionDurationWithStartDate(operationStart, endTime);
        in.version = version;
        in.now = now;
        storeJobRecords(*job, in);
    } else {
        uploadRecord(record.text(dayFile), counts, sizeText, !local, profile, job);
    }

    // A storage-service account's online backup is summed up to the account server (verified
    // HTTPS only; the summary's sender refuses any other address).
    // A job of the per-job path sums up as its own account, from its own computer.
    QuarvelUserData jobAccount;
    const bool jobAccountKnown = job && QuarvelSignInDetails::fillForOperation(
                                            jobAccount, ProfileContext::make(job->account, job->profile))
                                            .isEmpty();
    // Over its quota a per-job backup hands no file count on: no summary.
    if (!continuous && total != 0 && !restore && !local && !(perJob && job->overQuotaEnd) &&
        (job ? jobAccountKnown : c.mIsVornUser())) {
        // A per-job job's success with failed files is no clean success on the dashboard.
        const bool clean =
            job ? word == QLatin1String("Success") : word.startsWith(QLatin1String("Success"));
        const QString letter = clean                              ? QStringLiteral("S")
                               : word == QLatin1String("Failure") ? QStringLiteral("F")
                                                                  : QStringLiteral("C");
        OnlineLogController::SharedOnlineLogController()->sendDashboardInfoforUser(
            {.user = job ? job->account : c.guserName().isEmpty() ? account : c.guserName(),
             .password = job ? jobAccount.password() : User::sharedUser()->Password(),
             .deviceType = 2,
             .backupStatus = letter,
             .backupType = job && !byDriver ? QStringLiteral("Backup") : QStringLiteral("Schedule Backup"),
             .backupQuota = totals.backedUpBytes > 0 ? sizeText : QStringLiteral("0"),
             .backupDate = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             .deviceName = computerFolderName(job),
             .fileCount = total,
             .successCount = success,
             .failureCount = qMax<qint32>(job ? job->failures : c.mFailureCount(), 0),
             .existingCount = inSync});
    }

    if (continuous)
        return word;
    // A scheduled restore is the account's last activity for the console; the monitors still
    // hear how it ended.
    if (restore && (!job || byDriver))
        ConsoleAccountStatus::sendLastActivityStatus(text, c.guserName().isEmpty() ? account : c.guserName(), profile);
    // A per-job restore that ran to its end is a sub-account's last activity (its text is not told).
    if (restore && job && !byDriver && !word.startsWith(QLatin1String("Cancelled")) && jobAccountKnown &&
        jobAccount.isSubAccount())
        ConsoleAccountStatus::sendLastActivityStatus(QString(), account, profile);
    // Remote management and the monitors hear how the job ended.
    if (!restore && !overQuotaEnd) {
        QVariantMap status{{QStringLiteral("Status"), LegacyJobOutcome::statusCode(word, local)}};
        // A per-job backup tells its alert for a failure only; a cancel counts as no failure.
        const bool alert = job && !byDriver ? !word.startsWith(QLatin1String("Success")) &&
                                                  !word.startsWith(QLatin1String("Cancelled"))
                                            : !word.startsWith(QLatin1String("Success"));
        if (alert && !consoleAlert.isEmpty())
            status.insert(QStringLiteral("AlertString"), consoleAlert);
        NotificationCenter::defaultCenter().postNotification(
            QStringLiteral("logOperationStatus"), nullptr,
            {{QStringLiteral("UserName"), account},
             {QStringLiteral("ProfileName"), profile},
             {QStringLiteral("Type"), QStringLiteral("BackupStatus")},
             {QStringLiteral("Data"), status}});
    }
    // One form of the monitors' session notice for every job of the older path; the account
    // name rides along for the monitors that bind by it.
    LegacyJobProgressMessages::LogNotice notice;
    notice.opType = job && !byDriver ? (restore ? (job->localRestore ? QStringLiteral("Local Restore")
                                                                     : QStringLiteral("Restore"))
                               : local ? QStringLiteral("Local Backup")
                                       : QStringLiteral("Backup"))
                    : restore && byDriver ? QStringLiteral("Schedule Restore")
                    : local               ? QStringLiteral("Schedule Local Backup")
                                          : QStringLiteral("Schedule Backup");
    notice.restore = restore;
    notice.status = word;
    // The job's span as its session log timed it: start and the end stamped on the log above.
    notice.startTime = operationStart;
    notice.endTime = endTime;
    notice.totalFileCount = total;
    notice.sessionLogPath = sessionLog;
    QVariantMap log = LegacyJobProgressMessages::inProgressLogData(notice);
    log.insert(QStringLiteral("quarvelUserName"), job ? account : c.gQuarvelUserName());
    c.sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("InProgressLog")}, {QStringLiteral("data"), log}},
                           10, QString());
    return word;
}

QString LegacyJobServices::computerFolderName(const std::optional<JobTotals::JobCounts> &job)
{
    // The computer folder comes with its leading slash.
    QString computer = job && !job->computerName.isEmpty() ? job->computerName : ZPUtility::mpcName();
    if (computer.startsWith(QLatin1Char('/')))
        computer.remove(0, 1);
    if (computer.isEmpty())
        computer = ZPUtility::getRemoteFolderName(ZPUtility::machineName());
    if (computer.endsWith(QLatin1String("_MAC")))
        computer.chop(4);
    return computer;
}

QString LegacyJobServices::uploadRecord(const QString &record, QVariantMap counts, const QString &sizeText,
                                        bool upload, const QString &profile,
                                        const std::optional<JobTotals::JobCounts> &job)
{
    ZazivurAvevezController &c = mController;
    if (ControllerAccountFlags::isMagicFileExists(profile))
        return {};
    const QString computer = computerFolderName(job);
    // The computer folder names a local folder and the account's folder: one path component only.
    if (computer.isEmpty() || computer == QLatin1String(".") || computer == QLatin1String("..") ||
        computer.contains(QLatin1Char('/'))) {
        trace(QStringLiteral("The session log is not uploaded: no usable computer folder name"));
        return {};
    }
    constexpr int kRootUserFolderCode = EngineFile::RootUserFolder;
    const QString root =
        job ? StandardPath::standardize(
                  ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("RootUserFolder")), {job->account}))
            : pathForApplicationFile(c, kRootUserFolderCode);
    if (root.isEmpty())
        return {};
    const QString folder = QStringLiteral("%1/SessionUpload/%2/").arg(root, computer);
    QString uploadedLog;
    QuarvelUserData jobAccount;
    if (upload && job &&
        !QuarvelSignInDetails::fillForOperation(jobAccount, ProfileContext::make(job->account, job->profile))
             .isEmpty()) {
        trace(QStringLiteral("The session log of %1 is not uploaded: no sign-in details").arg(job->account));
        upload = false;
    }
    if (upload) {
        OnlineLogController *keeper = OnlineLogController::SharedOnlineLogController();
        const QString user = job ? job->account : c.guserName().isEmpty() ? c.gQuarvelUserName() : c.guserName();
        const QString port = job ? jobAccount.port() : QStringLiteral("--port=%1").arg(ZPUtility::getVornSrvPort());
        if (!job)
            c.setPortNumber(port);
        keeper->SetUserName(user);
        keeper->SetPassword(job ? jobAccount.encodedPwd() : User::sharedUser()->Password());
        keeper->SetServerIP(job ? jobAccount.vornServerIP() : User::sharedUser()->VornServerIP());
        keeper->SetPort(port);
        // The uploader reaches the account's server on the port of the job's own profile.
        if (job)
            keeper->setProfileName(profile);
        // A dedup account's job uploads through the dedup engine.
        const AccountType type = job ? UserDS::userDsObject()->typeOfUser(job->account) : AccountType::Plain;
        const bool dedupJob = type == AccountType::DedupDBFetch || type == AccountType::Dedup;
        keeper->SetExecuterPath(ZPLocalizedString(dedupJob ? QStringLiteral("ExecuterPathDedupVorn")
                                                           : QStringLiteral("ExecuterPathVorn")));
        keeper->SetVornUser(job ? true : c.mIsVornUser());
        keeper->SetDefaultKeyFlag(accountLookups(user, profile).isDefaultKeySetForUser(user));
        // A job's account key (none on the default key): the uploader hands it to the engine only
        // in an owner-only file that it removes after the run, as it does the password. Without a
        // job the uploader reads the signed-in account's stored key when it runs.
        keeper->SetPrivateKeyPath(job ? jobAccount.encodedPrivKey() : QString());
        keeper->setSingleSessionFilePerDay(job ? job->continuous : c.mISCDPBackupRunning());
        // A job with a keeper of its own: its operation log goes up with its record through the
        // engine's uploader (a job's keeper would hold the job's end until its upload ran), and
        // the uploader's own log stays for the job it belongs to.
        const bool ownLog = job && job->keeper && job->keeper != keeper;
        const QString uploaderLog = keeper->OperationSessionFile();
        if (ownLog) {
            keeper->SetOperationSessionFile(job->keeper->OperationSessionFile());
            job->keeper->SetOperationSessionFile(QString());
        }
        if (!keeper->OperationSessionFile().isEmpty())
            uploadedLog = QFileInfo(keeper->OperationSessionFile()).fileName();
        keeper->AppendMessageSessionUpload(record, folder,
                                           QStringLiteral("/backup_restore_logs_do_not_delete/%1/").arg(computer));
        if (ownLog)
            keeper->SetOperationSessionFile(uploaderLog);
        const QString time = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
        QString error;
        if (!SafeFile::replace(folder + QStringLiteral("BackupTime.txt"), time.toUtf8(), 0644, &error))
            trace(QStringLiteral("The upload time is not written: %1").arg(error));
    }
    QDir().mkpath(folder);
    counts.insert(QStringLiteral("totalSize"), sizeText.isEmpty() ? QStringLiteral("0") : sizeText);
    if (!PropertyList::write(folder + QStringLiteral("FileCountInfo.plist"), counts))
        trace(QStringLiteral("The file counts of %1 are not written").arg(computer));
    return uploadedLog;
}

void LegacyJobServices::storeJobRecords(const JobTotals::JobCounts &job, const JobRecordInputs &in)
{
    LegacyJobRecord r;
    r.opType = job.restore ? (job.localRestore ? QStringLiteral("Local Restore") : QStringLiteral("Restore"))
               : job.local ? QStringLiteral("Local Backup")
                           : QStringLiteral("Backup");
    r.account = job.account;
    // The keeper's word; a job without a keeper of its own: its word, none for a success that
    // considered no file.
    r.status = job.keeper ? job.keeper->operationStatus() : QString();
    if (r.status.isEmpty() || r.status == QLatin1String("InProgress")) {
        const QString word = job.statusWord.isEmpty() ? in.word : job.statusWord;
        r.status = word == QLatin1String("Success") && job.total == 0 ? QStringLiteral("--") : word;
    }
    r.version = in.version;
    r.machine = ZPUtility::machineName();
    r.startTime = job.startTime;
    r.now = in.now;
    // Over its quota a backup records no file as present or backed up, and no size.
    const bool overQuota = job.overQuotaEnd && !job.restore;
    r.totalFiles = qMax<qint32>(job.total, 0);
    r.inSync = overQuota ? 0 : qMax<qint32>(job.inSync, 0);
    r.duration = in.duration;
    r.logFilePath = job.sessionLogPath;
    r.size = overQuota ? QStringLiteral("0") : QString::number(in.backedUpBytes);
    r.alert = in.alert;
    r.backedUpFiles = overQuota ? 0 : r.inSync + qMax<qint32>(job.success, 0);

    // What the job hands to its session upload.
    LegacyJobRecord::UploadDetails d;
    QVariantMap counts{{QStringLiteral("opType"), r.opType}};
    const auto given = [&counts](std::optional<QString> &field, const QString &key, const QString &value) {
        field = value;
        counts.insert(key, value);
    };
    if (!overQuota && job.total >= 0)
        given(d.fileCount, QStringLiteral("FileCount"), QString::number(job.total));
    if (!overQuota && !job.restore) {
        if (job.success >= 0) {
            given(d.successCount, QStringLiteral("SuccessCount"), QString::number(job.success));
            if (!job.local)
                given(d.successSize, QStringLiteral("SuccessSize"), in.sizeText);
        }
        if (job.inSync > 0)
            given(d.alreadyPresent, QStringLiteral("AlreadyPresent"), QString::number(job.inSync));
        if (job.failures > 0)
            given(d.failureCount, QStringLiteral("FailureCount"), QString::number(job.failures));
    }
    // A local job never uploads; a restore that was cancelled or went over its quota neither.
    const bool upload = !job.local && !(job.restore && (job.cancelledEnd || job.overQuotaEnd));
    if (upload) {
        const bool plainAccount = UserDS::userDsObject()->typeOfUser(job.account) == AccountType::Plain;
        r.uploadedLog = uploadRecord(r.uploadRecord(d, plainAccount), counts, in.sizeText, true, job.profile, job);
    }
    if (in.dayFile.isEmpty())
        return;
    if (!QuarvelOperationLogsController::appendRecordToDayFile(
            in.dayFile, job.profile, [&](QDomDocument &document) { return r.dayRecord(document, in.dayFile); }))
        trace(QStringLiteral("The session record of %1 is not stored in %2").arg(job.account, in.dayFile));
}

std::shared_ptr<LegacyJobServices> installLegacyJobServices(ZazivurAvevezController &controller)
{
    if (const auto existing = std::dynamic_pointer_cast<LegacyJobServices>(controller.legacyJobHooks())) {
        LegacyJobSessionServices::install(existing);
        return existing;
    }
    if (controller.legacyJobHooks())
        return nullptr;
    auto services = std::make_shared<LegacyJobServices>(controller);
    controller.setLegacyJobHooks(services);
    LegacyJobSessionServices::install(services);
    return services;
}
