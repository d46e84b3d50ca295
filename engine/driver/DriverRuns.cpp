#include "engine/driver/DriverRuns.h"
#include "engine/driver/DriverPause.h"

#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/ProfileComputerState.h"
#include "engine/legacy/LegacyEjectedVolumes.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PathComponent.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <exception>

using Start = DriverRuns::Start;

DriverRuns::DriverRuns(Parts parts) : m(std::move(parts)), mCompletion(m.state, m.services, m.ends, m.files)
{
}

DriverRuns::~DriverRuns()
{
    waitForLists();
}

void DriverRuns::waitForLists()
{
    if (mWalkThread.joinable())
        mWalkThread.join();
}

QString DriverRuns::serverFolder(const QString &stateFile, const QString &account, const QString &profile)
{
    const MultipleComputerState state = ProfileComputerState::read(profile, stateFile);
    if (!state.isEnabled(account))
        return QStringLiteral("/");
    const QString folder = state.enabledFolder(account);
    if (!folder.isEmpty())
        return folder;
    ProfileComputerState::updateEntry(
        profile, account,
        [](QVariantMap &entry) {
            entry.insert(MultipleComputerState::kFolderName, QStringLiteral("MYMAC_MAC"));
            return true;
        },
        stateFile);
    return QStringLiteral("MYMAC_MAC");
}

std::pair<bool, QString> DriverRuns::multipleComputers(const QString &stateFile, const QString &account,
                                                        const QString &profile)
{
    const MultipleComputerState state = ProfileComputerState::read(profile, stateFile);
    if (!state.isEnabled(account))
        return {false, {}};
    return {true, state.entry(account).value(MultipleComputerState::kFolderName).toString()};
}

void DriverRuns::multipleComputerNote()
{
    QString folder, location;
    {
        std::lock_guard guard(m.state.lock());
        if (!m.state.mIsMultipleMacBackup || m.state.isRestore)
            return;
        folder = m.state.mFolderNameForMultiplePCBackup;
        location = m.state.mIsLocalBackup ? m.state.mVolumePathOfCurrentLocalBackup : folder;
    }
    m.services.sessionLine(QStringLiteral("Backup location: '%1'").arg(location));
    m.services.daemonSessionLine(
        QStringLiteral("Multiple Mac Backup option has been enabled : %1").arg(folder));
}

void DriverRuns::backupSetContents(const QStringList &set)
{
    const QString contents =
        QStringLiteral("\nContents of the Backup set: \n") + set.join(QLatin1Char('\n')) + QLatin1Char('\n');
    m.services.daemonSessionLine(contents);
    m.services.sessionLine(contents);
}

std::pair<bool, QDateTime> DriverRuns::cutoff(const QVariantMap &details, bool local)
{
    return {details.value(local ? QStringLiteral("LocalEnableCutoffTimeKey") : QStringLiteral("EnableCutoffTimeKey")).toBool(),
            details.value(local ? QStringLiteral("LocalCutoffTimeKey") : QStringLiteral("CutoffTimeKey")).toDateTime()};
}

void DriverRuns::logoutState(bool resendStart)
{
    const std::optional<QVariantList> states = m.environment.logoutStates ? m.environment.logoutStates() : std::nullopt;
    if (!states) {
        if (m.environment.consoleUserCheck)
            m.environment.consoleUserCheck();
        return;
    }
    if (resendStart)
        m.services.sendProgress(QStringLiteral("Start"));
    const QString console = m.environment.consoleUserName ? m.environment.consoleUserName() : QString();
    for (const QVariant &state : *states) {
        const QVariantMap entry = state.toMap();
        if (entry.value(QStringLiteral("UserName")).toString() != console)
            continue;
        if (entry.value(QStringLiteral("BackupProgressState")).toBool() &&
            !entry.value(QStringLiteral("LoginState")).toBool() && !entry.value(QStringLiteral("LogoutState")).toBool() &&
            m.environment.consoleUserCheck)
            m.environment.consoleUserCheck();
        return;
    }
}

void DriverRuns::backupDetails(const QString &account, const QString &profile)
{
    const auto [enabled, folder] =
        multipleComputers(m.paths.pathForKey(QStringLiteral("MultiplePCStateFilePath")), account, profile);
    {
        std::lock_guard guard(m.state.lock());
        m.state.mIsMultipleMacBackup = enabled;
        m.state.mFolderNameForMultiplePCBackup = folder;
    }
    if (!m.environment.setBackupUserDetail)
        return;
    // The date's description, as the listing reads it back.
    m.environment.setBackupUserDetail(QStringLiteral("BKPTimestamp"),
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                              QStringLiteral(" +0000"));
    m.environment.setBackupUserDetail(QStringLiteral("ISMultiplePCEnabled"), enabled);
    if (enabled)
        m.environment.setBackupUserDetail(QStringLiteral("MultiplePCName"), folder);
    m.environment.setBackupUserDetail(QStringLiteral("IsScheduleBackupRun"), true);
    m.environment.setBackupUserDetail(QStringLiteral("ISAutosyncEnabled"), m.environment.autosyncEnabled && m.environment.autosyncEnabled());
}

std::pair<double, double> DriverRuns::quota(const QVariantMap &record)
{
    const double used = std::max(0.0, record.value(QStringLiteral("USEDQUOTASIZE")).toDouble());
    const double total = record.value(QStringLiteral("TOTALQUOTASIZE")).toDouble();
    return {used, std::max(0.0, std::round(total - used))};
}

void DriverRuns::resetForJob()
{
    DriverState &s = m.state;
    s.isNetworkRechable = true;
    s.mSyncCheckRetryCount = 0;
    s.successFileCount = 0;
    s.mIsUnauthorizedUser = false;
    s.cleanUpSectionCalledAsRetryCountExceeded = false;
    s.mEngineOneRetryInProgress = s.mEngineTwoRetryInProgress = false;
    s.mEngineOneRetryFlag = s.mEngineTwoRetryFlag = false;
    s.mRetryCountEngine1 = s.mRetryCountEngine2 = 0;
    s.remoteProgressInterval = QDateTime::currentDateTime();
    s.remoteBackupStop = true;
    s.mIsDiskEjectedWhileBackupIsInprogress = false;
    s.mISFileExcluded = false;
    s.mSkippedFiles.clear();
    s.mExcludedFiles.clear();
    s.ejectedVolumeSetForScheduleBackup.clear();
    s.elapsedtimestr.clear();
    s.shouldSendScheduleProgress = false;
    s.mBlockCounts = 0;
    s.mTotalSyncSize = s.mTotalTransferedBytes = s.mTotalTransferedBytes1 = 0;
    s.mTotalTransferedBytes2 = s.mTotalTransferedBytes3 = 0;
    s.isLinkCreationInProgress = s.mFilesEnumerationDone = s.isConnectionError = false;
    s.isLessThan3MBBackupStartedSchB = false;
    s.shouldStartBackupForLessThan3MBSchB = false;
    s.shouldStartEngineTwo = true;
    s.mLogOnce = s.mCleanupCalledOnce = s.mResetDBFlagsCalledOnce = s.mUploadSessionLogCalledOnce = false;
    s.isCleanUpCalledOnce = false;
    s.mTotalPausedTime = 0;
    s.mISEncFailedCount = 0;
    s.encFailCalledOnce = s.mVornQuotaExceeded = s.isUpdatedquotaDetailsMsg = false;
    s.mCumulativeSizeTillPreviousSession1 = s.mCumulativeSizeTillPreviousSession2 = 0;
    // A pause left by an earlier run is cleared; the monitors are not told of this reset.
    DriverPause(s, nullptr).resetWithoutReport();
    s.mEngineOneErrorStr.clear();
    s.mEngineTwoErrorStr.clear();
    s.mVerificationFailedCount = 0;
    s.isBackupSetNil = s.mIsProgressClosedFlag = s.mIsBackupCancel = s.mAccountUnderMaintananceErrFlag = false;
    s.bNoBackup2GBLimit = false;
    s.mSwapCount = 0;
    s.isEngine1EnumerationChecked = s.isEngine2EnumerationChecked = false;
    s.mSyncFilesCountTheFly = 0;
    s.mIsCutoffBackup = false;
    s.mIsScheduleJobFinished = false;
    s.initializeRequiredDictionaryForBackup();
    s.mTotalSize = s.mTotalSizeForDedupUser = s.mTotalBackupSize = 0;
    // "SKeyL" absent means the tunnel is used; it is only ever read here.
    const QVariantMap preferences =
        PropertyList::readDictionary(m.paths.pathForKey(QStringLiteral("DeamonPreferencePath")));
    s.mIsUseSSL = preferences.value(QStringLiteral("SKeyL"), true).toBool();
    m.ends.startJob();
}

bool DriverRuns::failWithoutLauncher(bool restore)
{
    if (m.startEngine)
        return false;
    m.services.trace(restore ? QStringLiteral("ExecuteRestore : no transfer engine launcher, return")
                             : QStringLiteral("ExecuteBackup : no transfer engine launcher, return"));
    m.services.sessionLine(kNoEngineLaunch);
    m.services.daemonSessionLine(kNoEngineLaunch);
    m.state.isFailureMessage = true;
    m.state.setRunning(false);
    m.services.sendReports(kNoEngineLaunch);
    return true;
}

Start DriverRuns::executeBackup()
{
    try {
        return backupSteps();
    } catch (const std::exception &error) {
        m.services.daemonTrace(
            QStringLiteral("Excecute backup  Exception rasied %1").arg(QString::fromLocal8Bit(error.what())));
        m.services.daemonTrace(QStringLiteral("[LMode]: Statement 5"));
        failAfterException();
        return Start::Failed;
    }
}

Start DriverRuns::executeRestore(const QList<DriverRestoreLists::Entry> &restoreSet,
                                 const QString &restoreLocation)
{
    try {
        return restoreSteps(restoreSet, restoreLocation);
    } catch (const std::exception &error) {
        m.services.trace(
            QStringLiteral("Excecute Restore Exception rasied %1").arg(QString::fromLocal8Bit(error.what())));
        m.services.trace(QStringLiteral("Exit of ExecuteRestore..."));
        m.services.trace(QStringLiteral("[LMode]: Statement 5"));
        failAfterException();
        return Start::Failed;
    }
}

void DriverRuns::failAfterException()
{
    DriverState &s = m.state;
    std::lock_guard guard(s.lock());
    if (s.mIsBackupRunning && !s.isRestore) {
        m.services.flushListing(1);
        m.services.flushListing(2);
    }
    s.isFailureMessage = true;
    try {
        m.ends.cleanUpSection();
    } catch (const std::exception &again) {
        m.services.daemonTrace(
            QStringLiteral("Excecute backup  Exception rasied %1").arg(QString::fromLocal8Bit(again.what())));
    }
    // Whatever the clean-up could do, nothing of the job is left marked as running.
    s.mIsBackupRunning = false;
    s.setRunning(false);
    s.mISCDPBackupRunning = false;
    m.services.cdpOff();
    m.services.clearSchedulerBackupStatus();
}

Start DriverRuns::backupSteps()
{
    DriverState &s = m.state;
    {
        std::lock_guard guard(s.lock());
        m.services.trace(QStringLiteral("ExecuteBackup : Schedule start"));
        // A job that runs keeps its state: the refusal comes before any reset.
        if (s.isJobsInProgress()) {
            if (!m.services.engineRunning(1) && !m.services.engineRunning(2)) {
                m.ends.cleanUpSection();
                s.mIsBackupRunning = false;
                s.setRunning(false);
                s.mISCDPBackupRunning = false;
                m.services.cdpOff();
            }
            m.services.trace(QStringLiteral("ExecuteBackup : Job already in progress, return"));
            return Start::JobInProgress;
        }
        if (failWithoutLauncher(false))
            return Start::NoEngineLaunch;
        waitForLists();
        resetForJob();
        if (m.loadBackupDefaults)
            m.loadBackupDefaults();
        s.mDestinationNotFound = false;
        s.isRestore = false;
        s.mTotalBackedupSize = 0;
        s.isEncryptionVerificationFailed = false;
        const bool cdp = s.mISCDPBackupRunning;
        s.ScheduleOpType = cdp ? QString() : s.mIsLocalBackup ? QStringLiteral("SchLocalBackup")
                                                               : QStringLiteral("SchOnlineBackup");
        // The monitors show the scheduled run in progress from its start on.
        if (!cdp) {
            m.services.markOperationStart();
            const QLocale c = QLocale::c();
            const QString started = m.services.operationStartTime();
            const QDateTime at = c.toDateTime(started, QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
            m.services.sendInProgressLog(
                s.mIsLocalBackup ? QStringLiteral("Schedule Local Backup")
                                 : QStringLiteral("Schedule Backup"),
                QStringLiteral("Dummy Action"), QStringLiteral("Inprogress"),
                at.isValid() ? c.toString(at, QStringLiteral("MMM dd, yyyy hh:mm:ss AP")) : started,
                QStringLiteral("--:--:----"));
        }
        // From here on every way out of the run clears the mark again.
        m.services.setSchedulerBackupStatus(s.gQuarvelUserName, cdp);
        const QString account = cdp || !s.gCurrentSchedule ? s.guserName : s.gCurrentSchedule->quarvelUserName();
        s.mDestinationPath = serverFolder(m.paths.pathForKey(QStringLiteral("MultiplePCStateFilePath")), account,
                                          s.gCurrentSchedule ? s.gCurrentSchedule->profileName()
                                                             : s.currentDaemonOperationProfile);
        if (m.environment.thumbnails) {
            m.environment.thumbnails->setMDestinationPath(s.mDestinationPath);
            m.environment.thumbnails->setProfile(s.gCurrentSchedule ? s.gCurrentSchedule->profileName() : s.currentDaemonOperationProfile);
        }
        s.mIsWifiDevice = m.environment.wifiDevice && m.environment.wifiDevice();
        if (s.mIsLocalBackup) {
            // A FAT drive takes no file of 4 GB or more: the walk leaves those out with their note.
            s.isFatFS = ZPUtilityBase::isFATFileSystem(s.mVolumePathOfCurrentLocalBackup);
            s.mLocalBackupDestinatioPath =
                m.environment.localDestinationRoot ? m.environment.localDestinationRoot().trimmed() : QString();
        }
        if (s.mIsLocalBackup) {
            // The small files of a Wi-Fi device backup are staged below the profile's account folder,
            // in a folder named as the destination's last one (the computer's, the dedup device's, or
            // the account's own when no computer folder is used), so that unzipped in the
            // destination's parent they land in the destination. The staging folder's parent goes
            // with the run: the name must be one folder of its own.
            const bool dedupAccount = m.accountType == 1 || m.accountType == 2;
            const QString root = m.environment.userFolder ? m.environment.userFolder() : QString();
            QString name = dedupAccount ? s.userServerRoot : s.mDestinationPath;
            if (!dedupAccount && name == QLatin1String("/"))
                name = s.gQuarvelUserName.isEmpty() ? account : s.gQuarvelUserName;
            s.tempDestinationPath.clear();
            if (!root.isEmpty() && isOnePathComponent(name)) {
                s.tempDestinationPath = QDir::cleanPath(QStringLiteral("%1/TempWifdUredodLocation/%2").arg(root, name));
                if (m.environment.makeUserFolder && !m.environment.makeUserFolder(s.tempDestinationPath))
                    m.services.daemonTrace(QStringLiteral("The staging folder %1 cannot be made").arg(s.tempDestinationPath));
            } else if (!root.isEmpty()) {
                m.services.daemonTrace(QStringLiteral("No staging folder for the destination folder %1").arg(name));
            }
            s.isQuarvelWifiDevice = m.environment.quarvelWifiDevice && m.environment.quarvelWifiDevice();
            if (s.mIsWifiDevice && !s.isQuarvelWifiDevice) {
                m.services.trace(QStringLiteral("Will not start Engine Two for Local backup"));
                s.shouldStartEngineTwo = false;
            }
        }
        const QVariantMap quotaRecord = m.quotaDetails ? m.quotaDetails() : QVariantMap();
        const auto [used, available] = quota(quotaRecord);
        s.mUsedQuota = used;
        s.mTotalAvailableQuota = available;
        // Without a total, 0 left would cut every list to nothing.
        s.mQuotaKnown = quotaRecord.value(QStringLiteral("TOTALQUOTASIZE")).toDouble() > 0;
        m.services.trace(QStringLiteral("ExecuteBackup : Reset of Flags/Logs completed"));

        if (s.mSelectedFilePaths.isEmpty()) {
            m.services.closeProgressWindow();
            m.services.trace(QStringLiteral("ExecuteBackup : Backupset empty"));
            m.services.sessionLine(QStringLiteral("Unable to perform the Backup operation, Reason : There are no items "
                                                  "found in the Backup set. Please check the contents of the Backup set."));
            m.services.daemonSessionLine(QStringLiteral("Unable to perform the Backup operation, Reason : There are no "
                                                        "items found in the Backup set . Please check the contents of the "
                                                        "Backup set."));
            s.setRunning(false);
            s.isBackupSetNil = true;
            m.services.countBackupFailure(QStringLiteral(
                "Reason : There are no items found in the Backup set. Check the contents of the Backup set."));
            m.services.postScheduleSettings();
            m.services.sendReports(s.mIsLocalBackup
                                       ? QStringLiteral("Unable to perform the local Backup operation, as there are no "
                                                        "items found in the Backup set. Check the contents of the Backup set.")
                                       : QStringLiteral("Unable to perform the Backup operation, as there are no items "
                                                        "found in the Backup set. Check the contents of the Backup set."));
            m.services.trace(QStringLiteral("ExecuteBackup : sendNotificationReports, return"));
            m.services.clearSchedulerBackupStatus();
            s.isFailureMessage = true;
            m.services.logoutLine();
            m.services.releaseBackupDictionaries();
            s.isBackupSetModified = false;
            return Start::EmptySet;
        }
        // A run whose cut-off time is the very time it was scheduled for does not start.
        if (s.gCurrentSchedule && m.environment.notificationDetails) {
            const QDateTime cut = cutoff(m.environment.notificationDetails(), s.mIsLocalBackup).second;
            if (cut.isValid() && cut == s.gCurrentSchedule->scheduleTime()) {
                m.services.trace(QStringLiteral("ExecuteBackup : Cutoff time before start, return"));
                m.services.postScheduleSettings();
                m.services.clearSchedulerBackupStatus();
                m.services.cleanExecutables();
                m.services.releaseBackupDictionaries();
                // The job never started: it is not left marked as running.
                s.setRunning(false);
                return Start::CutoffBeforeStart;
            }
        }
        m.services.trace(QStringLiteral("ExecuteBackup : killPrevious Zephane Rsync Executables"));
        if (m.environment.killLeftovers)
            m.environment.killLeftovers();
        if (m.environment.cleanupLogFiles)
            m.environment.cleanupLogFiles();
        m.services.trace(QStringLiteral("ExecuteBackup : cleanupLogFiles before start"));
        m.services.startRSyncOperation();
        if (s.mIsUseSSL && m.launchStunnel)
            m.launchStunnel();
        if (m.loadBackupDefaults)
            m.loadBackupDefaults();
        if (!cdp)
            m.services.sendProgress(QStringLiteral("Start"));
        logoutState(!cdp);
        backupDetails(s.gQuarvelUserName.isEmpty() ? account : s.gQuarvelUserName,
                      s.gCurrentSchedule ? s.gCurrentSchedule->profileName() : s.currentDaemonOperationProfile);
        if (!cdp)
            m.services.sendScheduleStatus(QStringLiteral("Scheduled Backup is in progress."));
        if (s.mIsLocalBackup) {
            const bool dedupAccount = m.accountType == 1 || m.accountType == 2;
            if (dedupAccount && s.userServerRoot.isEmpty()) {
                m.services.daemonTrace(QStringLiteral("ExecuteBackup : No diskid %1, return").arg(s.userServerRoot));
                // The job never started: it is not left marked as running.
                s.setRunning(false);
                m.services.clearSchedulerBackupStatus();
                return Start::NoServerRoot;
            }
            // Without a drive the destination would be a folder at the top of root's own disk; a
            // folder name of the account's files that is no one folder would lead out of it.
            const QString root = s.mLocalBackupDestinatioPath;
            const QString folder = dedupAccount ? s.userServerRoot : s.mDestinationPath;
            if (root.isEmpty() || !QDir::isAbsolutePath(root) ||
                (!isOnePathComponent(folder) && !(folder == QLatin1String("/") && !dedupAccount))) {
                m.services.daemonTrace(QStringLiteral("ExecuteBackup : No local destination drive, return"));
                s.setRunning(false);
                m.services.clearSchedulerBackupStatus();
                return Start::NoLocalDestination;
            }
            s.mDestinationPath = QDir::cleanPath(
                QStringLiteral("%1/%2Local/%3/%4")
                    .arg(root, ZPUtilityBase::applicationName(),
                         s.gQuarvelUserName.isEmpty() ? account : s.gQuarvelUserName,
                         folder));
        }
        s.mIsBackupRunning = true;
        s.setRunning(true);
        // The web console shows the lists being prepared until they are made (a continuous run
        // sends it nothing).
        if (!cdp)
            m.services.startPreparingList(QStringLiteral("Backup"), QStringLiteral("2"));
        // The run's session lines go to the account's scheduled-run folder; a local run's log stays
        // on this computer.
        OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
        const QString root = m.paths.pathForKey(QStringLiteral("RootUserFolder"));
        if (!root.isEmpty())
            log->SetSessionPath(QDir::cleanPath(root + QStringLiteral("/SessionUpload/Sch")));
        log->setMIsLocalBackup(s.mIsLocalBackup);
        const auto [cutoffOn, cutoffTime] = cutoff(m.environment.notificationDetails ? m.environment.notificationDetails() : QVariantMap(),
                                                   s.mIsLocalBackup);
        s.mEnableCutoffFlag = cutoffOn;
        s.cutOffTime = cutoffTime;
        m.services.daemonTrace(QStringLiteral("ExecuteBackup : writeBackupsetObjectsToFile backupsetCount %1")
                                   .arg(s.mSelectedFilePaths.size()));
    }
    if (s.mIsLocalBackup && m.prepareWifiPath)
        m.prepareWifiPath();

    const bool dedup = (m.accountType == 1 || m.accountType == 2) && !s.mIsLocalBackup && m.dedupFlow &&
                       (!m.dedupFlowsOn || m.dedupFlowsOn());
    if (dedup) {
        m.services.daemonTrace(QStringLiteral("Start of writeBackupsetObjectsToFile  "));
        multipleComputerNote();
        m.services.daemonTrace(QStringLiteral("mainAppPlistFilePath:(%1)\n")
                                   .arg(m.paths.pathForKey(QStringLiteral("ApplicationUserDefault"))));
        QStringList set;
        {
            std::lock_guard guard(s.lock());
            set = s.mSelectedFilePaths;
        }
        backupSetContents(set);
        // The engine's own databases are read here; the flow's engine runs take the profile user's rights.
        mWalkThread = std::thread([this] { m.dedupFlow(); });
        return Start::Started;
    }

    DriverBackupLists::Options options;
    options.localBackup = s.mIsLocalBackup;
    options.wifiDevice = s.mIsWifiDevice;
    options.fatDestination = s.isFatFS;
    if (m.exclusionKeys) {
        const QStringList keys = m.exclusionKeys();
        options.exclusionKeys = QSet<QString>(keys.begin(), keys.end());
    }
    options.anyExclusionEntries = m.anyExclusionEntries && m.anyExclusionEntries();
    DriverBackupLists::Hooks hooks;
    hooks.stopRequested = [this] {
        std::lock_guard guard(m.state.lock());
        return m.state.mIsBackupCancel || m.state.mAccountUnderMaintananceErrFlag;
    };
    hooks.running = [this] {
        std::lock_guard guard(m.state.lock());
        return m.state.isRunning() && m.state.mIsBackupRunning;
    };
    hooks.engineRunning = [this](int engine) { return m.services.engineRunning(engine); };
    hooks.startEngine = m.startEngine;
    hooks.userExcluded = m.userExcluded ? m.userExcluded : [](const QString &) { return false; };
    hooks.otherExcluded = m.otherExcluded ? m.otherExcluded : [](const QString &) { return false; };
    hooks.retriesSpent = [this] {
        std::lock_guard guard(m.state.lock());
        return m.state.mRetryCountEngine1 >= 20 && m.state.mRetryCountEngine2 >= 20;
    };
    hooks.missingItem = [this](const QString &path) {
        m.services.daemonTrace(QStringLiteral("The backup set item %1 does not exist").arg(path));
        // An item on a drive that is gone is recorded for the job's summary and report.
        if (const std::optional<QString> volume = LegacyEjectedVolumes().goneVolumeOf(path)) {
            std::lock_guard guard(m.state.lock());
            m.state.ejectedVolumeSetForScheduleBackup.insert(*volume);
        }
    };
    hooks.stopSequence = [this](const QString &first, const QString &second) { m.ends.stopSequence(first, second); };
    hooks.emptySet = [this] { m.ends.emptySetEnd(); };
    hooks.sizeCalculated = [this] {
        if (!m.state.mISCDPBackupRunning)
            m.services.sendProgress(QStringLiteral("SizeCalculated"));
    };
    hooks.sessionLine = [this](const QString &line) { m.services.sessionLine(line); };
    hooks.trace = [this](const QString &line) { m.services.daemonTrace(line); };
    hooks.setUpLines = [this](const QStringList &set) {
        multipleComputerNote();
        backupSetContents(set);
    };
    hooks.userMayReach = m.userMayReach;
    hooks.operationMessage = [](const QString &text) {
        OnlineLogController::SharedOnlineLogController()->AppendOperationMessage(text);
    };
    hooks.dedupStatusOn = [this] { return !m.dedupFlowsOn || m.dedupFlowsOn(); };
    // A storage account hands over only when the status file was read for it.
    hooks.databaseFed = [this] { return m.productionFlow && m.dedupFlowsOn && m.dedupFlowsOn(); };
    mWalk = std::make_unique<DriverBackupLists>(m.files, s, options, hooks);
    const QStringList set = s.mSelectedFilePaths;
    mWalkThread = std::thread([this, set] {
        bool handedOver = false;
        auto work = [this, set, &handedOver] {
            const auto outcome = mWalk->walk(set);
            handedOver = outcome.handedOver;
            std::lock_guard guard(m.state.lock());
            m.state.mSkippedFiles = outcome.skipped;
            m.state.mExcludedFiles = outcome.excluded;
            m.state.mISFileExcluded = outcome.anyExcluded;
            m.state.mPermissionDeniedFoldersArr = outcome.permissionDenied;
        };
        if (m.asProfileUser)
            m.asProfileUser(work);
        else
            work();
        // The database-fed flow reads the engine's own database: it runs with the engine's rights
        // and leaves out what the profile's user cannot reach.
        if (handedOver)
            m.productionFlow();
    });
    return Start::Started;
}

void DriverRuns::restoreStop(const QString &sessionText, const QString &daemonText, const QString &report)
{
    m.services.closeProgressWindow();
    m.services.trace(QStringLiteral("Exit of saveRestoreset  "));
    m.services.sessionLine(sessionText);
    m.services.daemonSessionLine(daemonText);
    m.state.setRunning(false);
    m.services.postScheduleSettings();
    m.services.sendReports(report);
    m.services.trace(QStringLiteral("sendNotificationReports 6"));
    m.services.clearSchedulerBackupStatus();
    m.state.isFailureMessage = true;
    m.services.logoutLine();
    m.services.releaseBackupDictionaries();
}

Start DriverRuns::restoreSteps(const QList<DriverRestoreLists::Entry> &restoreSet,
                               const QString &restoreLocation)
{
    DriverState &s = m.state;
    QString profile;
    {
        std::lock_guard guard(s.lock());
        if (failWithoutLauncher(true))
            return Start::NoEngineLaunch;
        waitForLists();
        resetForJob();
        s.ScheduleOpType = QStringLiteral("SchRestore");
        s.mDestinationNotFound = false;
        s.isSearchFinished = false;
        s.mFailureCount = 0;
        s.mFolderCountForRelativeRestore = 0;
        s.mFolderSetForRelativeRestore.clear();
        s.mTotalFileCount = 0;
        s.isRestore = true;
        s.mDestinationPath = QStringLiteral("/");
        m.services.setSchedulerBackupStatus(s.gQuarvelUserName, s.mISCDPBackupRunning);
        m.services.trace(QStringLiteral("Start of ExecuteRestore ZazivurAvevezController"));
        m.services.markOperationStart();
        m.services.sendInProgressLog(QStringLiteral("Schedule Restore"), QStringLiteral("Schedule Restore"),
                                     QStringLiteral("Inprogress"), m.services.operationStartTime(),
                                     QStringLiteral("--:--:----"));
        profile = s.gCurrentSchedule ? s.gCurrentSchedule->profileName() : s.currentDaemonOperationProfile;
    }
    // The restore child writes as the profile's user: the location is tested for that user.
    const QFileInfo location(restoreLocation);
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(profile);
    if (location.isDir() && (!owner || !QuarvelOperationFileAccess::userMayWrite(restoreLocation, *owner))) {
        const QString text =
            QStringLiteral("Unable to perform the Restore operation, Reason : Restore location does not have write permissions.");
        restoreStop(text, text,
                    QStringLiteral("Unable to perform the Restore operation. Reason :  Restore location does not have write permissions."));
        s.isRestore = false;
        return Start::LocationNotWritable;
    }
    if (restoreLocation.isEmpty() || !location.isDir()) {
        const QString text = QStringLiteral("Unable to perform the Restore operation, Reason: Restore location does not exist.");
        s.mDestinationNotFound = true;
        restoreStop(text, text, QStringLiteral("Unable to perform the Restore operation. Reason: Restore location does not exist."));
        s.isRestore = false;
        return Start::LocationMissing;
    }
    m.services.trace(QStringLiteral(" BSC2:%1 ").arg(s.mSelectedFilePaths.size()));
    if (restoreSet.isEmpty()) {
        s.isBackupSetNil = true;
        restoreStop(QStringLiteral("Unable to perform the Restore operation, Reason : There are no items found in the "
                                   "Restore set. Please check the contents of the Restore set."),
                    QStringLiteral("Unable to perform the Restore operation, Reason : There are no items found in the "
                                   "Restore set . Please check the contents of the Restore set."),
                    QStringLiteral("Unable to perform the Restore operation, as there are no items found in the Restore "
                                   "set. Check the contents of the Restore set."));
        s.isRestore = false;
        return Start::EmptySet;
    }
    if (m.environment.killLeftovers)
        m.environment.killLeftovers();
    m.services.trace(QStringLiteral("cleanupLogFiles3"));
    if (m.environment.cleanupLogFiles)
        m.environment.cleanupLogFiles();
    m.services.startRSyncOperation();
    if (s.mIsUseSSL && m.launchStunnel)
        m.launchStunnel();
    if (m.loadBackupDefaults)
        m.loadBackupDefaults();
    m.services.sendProgress(QStringLiteral("Start"));
    logoutState(false);
    if (!s.mISCDPBackupRunning)
        m.services.sendScheduleStatus(
            ZPLoggerSupport::stringWithFormat(QStringLiteral("Scheduled Restore is in progress. Click the %@ icon for details."),
                                              {ZPUtilityBase::applicationName()}));
    s.setRunning(true);
    if (!s.mISCDPBackupRunning)
        m.services.startPreparingList(QStringLiteral("Restore"), QStringLiteral("3"));

    const bool storage = s.mIsVornUser;
    DriverRestoreLists::Hooks listHooks;
    listHooks.cancelled = [this] {
        std::lock_guard guard(m.state.lock());
        return m.state.mIsBackupCancel;
    };
    listHooks.startEngine = m.startEngine;
    listHooks.makeSearch = m.makeSearch;
    listHooks.sizeCalculated = [this] { m.services.sendProgress(QStringLiteral("SizeCalculated")); };
    listHooks.trace = [this](const QString &line) { m.services.daemonTrace(line); };
    mRestoreLists = std::make_unique<DriverRestoreLists>(m.files, s, storage, listHooks);
    DriverRestoreSearchEvents::Hooks eventHooks;
    eventHooks.cancelled = listHooks.cancelled;
    eventHooks.sessionLines = [this](const QString &daemon, const QString &session, bool summaryToo) {
        m.services.daemonSessionLine(daemon);
        m.services.sessionLine(session);
        if (summaryToo)
            m.services.summaryLine(session);
    };
    eventHooks.endEmpty = [this](const QString &report, const QString &trace, bool deleteFiles) {
        m.ends.endWithNothingRestored(report, trace, deleteFiles);
    };
    eventHooks.underMaintenance = [this] {
        std::lock_guard guard(m.state.lock());
        m.state.mAccountUnderMaintananceErrFlag = true;
    };
    eventHooks.incorrectEncryptionKey = [this](const QString &) {
        m.services.sendClientMessage(QStringLiteral("IncorrectEncryptionKey"));
    };
    eventHooks.trace = listHooks.trace;
    mSearchEvents = std::make_unique<DriverRestoreSearchEvents>(*mRestoreLists, storage, eventHooks);
    QStringList names;
    for (const DriverRestoreLists::Entry &entry : restoreSet)
        names << entry.name;
    const QString contents = QStringLiteral("Contents of the Restore set: \n") +
                             names.join(QStringLiteral("; ")) + QLatin1Char('\n');
    m.services.daemonSessionLine(contents);
    m.services.sessionLine(contents);
    mRestoreLists->start(restoreSet);
    {
        // A restore has no cut-off; the time is kept as the account's settings give it.
        const QVariantMap details =
            m.environment.notificationDetails ? m.environment.notificationDetails() : QVariantMap();
        std::lock_guard guard(s.lock());
        s.mEnableCutoffFlag = false;
        s.cutOffTime = cutoff(details, false).second;
    }
    m.services.trace(QStringLiteral("Exit of ExecuteRestore  "));

    std::lock_guard guard(s.lock());
    if (s.mBackupsetFileCount == 0 && s.isSearchFinished) {
        m.ends.endWithNothingRestored(QStringLiteral(" "), QStringLiteral("sendNotificationReports 9"), true);
        return Start::NothingToRestore;
    }
    return Start::Started;
}
