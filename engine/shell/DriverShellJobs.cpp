#include "engine/shell/DriverShellJobs.h"
#include "engine/shell/LegacyJobServices.h"

#include "engine/shell/BandwidthThrottleState.h"
#include "engine/shell/ControllerAccountFlags.h"
#include "engine/shell/DriverJobSession.h"
#include "engine/shell/EngineHousekeeping.h"
#include "engine/shell/LegacyDedupDevice.h"
#include "engine/shell/LegacyJobMessageHandler.h"
#include "engine/shell/LegacyJobRunFolder.h"
#include "engine/shell/ListingShellServices.h"
#include "engine/shell/ZazivurAvevezController.h"

#include "common/account/SSLTunnel.h"
#include "engine/driver/DriverPorts.h"

#include "common/account/ZPUtility.h"
#include "engine/listing/ListingLifecycle.h"
#include "common/platform/PropertyList.h"

#include "common/account/ClientUser.h"
#include "common/account/DedupStatusFile.h"
#include "common/account/QuarvelEngineSecretFiles.h"
#include "engine/foundation/AccountKeyChecks.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileThrottleFiles.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/foundation/UserDS.h"
#include "common/network/ProxyController.h"
#include "engine/legacy/LegacyJobController.h"
#include "engine/legacy/LegacyJobSessionFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelBandwidthThrottleSettings.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "engine/operations/QuarvelTimeMachineEntries.h"
#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/FileModes.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelUserData.h"

#include <QFileInfo>

namespace {

LegacyJobHooks::JobStart refused(const QString &reason)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(reason, true);
    return {false, {}, reason};
}

// Plain absolute paths only: a set entry never climbs out of where it names.
bool plainAbsolute(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\n')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (parts[i] == QLatin1String(".") || parts[i] == QLatin1String("..") ||
            (parts[i].isEmpty() && i + 1 < parts.size()))
            return false;
    return true;
}

QStringList cleanSet(const QStringList &entries)
{
    QStringList items;
    for (const QString &entry : entries) {
        const QString clean = entry.size() > 1 && entry.endsWith(QLatin1Char('/')) ? entry.chopped(1) : entry;
        if (plainAbsolute(clean) && !items.contains(clean))
            items << clean;
        else if (!plainAbsolute(clean))
            ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("A backup-set entry that is no plain path is left out: %1").arg(entry), true);
    }
    return items;
}

} // namespace

DriverShellJobs::DriverShellJobs(ZazivurAvevezController &controller, const DriverPaths &paths, DriverLink *link)
    : mController(controller), mPaths(paths), mLink(link)
{
    mReaper.setInterval(1000);
    QObject::connect(&mReaper, &QTimer::timeout, [this] { reap(); });
}

void DriverShellJobs::reap()
{
    std::lock_guard lock(mLock);
    if (mJob && mJob->busy())
        return;
    // The engines have ended: password and key files of the profile's user go at once, and the
    // run's bandwidth watch stops with it.
    if (mJob)
        mJob->stopWatch();
    // A job that ended without its console stop leaves no preparing-list item behind.
    if (const auto jobs =
            std::dynamic_pointer_cast<LegacyJobMessageHandler>(mController.messageHandlers().legacyJobs))
        jobs->progressReports().stopPreparingListTimer();
    mSecrets.reset();
    mReaper.stop();
}

DriverShellJobs::~DriverShellJobs() = default;

void DriverShellJobs::stopBackupDueToCutoff()
{
    std::lock_guard lock(mLock);
    if (mJob)
        mJob->stopBackupDueToCutoff();
}

bool DriverShellJobs::engineRunning(int engine) const
{
    std::lock_guard lock(mLock);
    return mJob && mJob->engines().running(engine);
}

void DriverShellJobs::stopEngine(int engine)
{
    std::lock_guard lock(mLock);
    if (!mJob)
        return;
    if (const auto stop = mJob->engines().services().stop)
        stop(engine);
}

void DriverShellJobs::stopUnarchivingForWifdUredod()
{
    std::lock_guard lock(mLock);
    if (mJob)
        mJob->stopUnarchivingForWifdUredod();
}

LegacyJobHooks::JobStart DriverShellJobs::executeScheduledJob(const QString &account, const QString &profile,
                                                              const QuarvelScheduleItem &item)
{
    return start(account, profile, std::nullopt, std::make_shared<QuarvelScheduleItem>(item));
}

LegacyJobHooks::JobStart DriverShellJobs::executeContinuousBackup(const QString &account, const QString &profile,
                                                                  const QStringList &paths)
{
    return start(account, profile, paths, nullptr);
}

LegacyJobHooks::JobStart DriverShellJobs::start(const QString &accountName, const QString &profile,
                                                std::optional<QStringList> paths,
                                                std::shared_ptr<QuarvelScheduleItem> item)
{
    // Parts of jobs that ended over a minute ago go after the lock is let go: a job's going waits
    // for its work running on the controller's thread, which may want the lock.
    std::vector<Retired> expired;
    std::lock_guard lock(mLock);
    if ((mJob && mJob->busy()) || mController.driverState().isRunning())
        return refused(QStringLiteral("Unable to start the backup. Reason: another backup of the older path is in progress."));
    if (profile.isEmpty() || !ChildUser::forName(profile) || !QuarvelOperationFileAccess::ownerOfProfile(profile))
        return refused(QStringLiteral("Unable to start the backup: the profile \"%1\" is no user of this machine").arg(profile));

    QuarvelUserData account;
    if (const QString problem =
            QuarvelSignInDetails::fillForOperation(account, ProfileContext::make(accountName, profile));
        !problem.isEmpty())
        return refused(problem);
    const AccountType type = UserDS::userDsObject()->typeOfUser(account.userName());
    const bool rsync = account.serverType() == 3 || type == AccountType::Rsync;
    const int accountType = rsync ? 3 : type == AccountType::Dedup ? 2 : type == AccountType::DedupDBFetch ? 1 : 0;

    QStringList set = paths ? *paths
                            : ProfileFiles::readPropertyList(StandardPath::standardize(QuarvelEngineRunnerServices::profilePath(
                                                                 QStringLiteral("BackupsetPath"), profile, {accountName})),
                                                             profile)
                                  .toStringList();
    set = cleanSet(set);
    if (set.isEmpty())
        return refused(QStringLiteral("Unable to start the backup: the backup set is empty"));

    // Password and key reach the engine only as files of the profile's user, removed with the job.
    VornOperationManager::Settings run;
    run.profile = profile;
    run.account = account.userName();
    run.defaultKey = account.isDefaultKeyAccount();
    if (const QString problem = LegacyJobRunFolder::prepare(run, account, QStringLiteral("Driver")); !problem.isEmpty())
        return refused(problem);
    // The profile's own proxy settings, read with its user's checks; the proxy's credentials reach
    // the engine in an owner-only file, never in the argument list everyone can read.
    QString proxyArgument;
    if (const QString proxy = ProxyController::fromSettings(
                                  ProfileFiles::readDictionary(StandardPath::standardize(QuarvelEngineRunnerServices::profilePath(
                                                                   QStringLiteral("ProxySetting"), profile, {})),
                                                               profile))
                                  .proxyArgument();
        !proxy.isEmpty() && proxy != QLatin1String("--proxy=")) {
        proxyArgument = run.secrets->argumentsFileArgument({proxy});
        if (proxyArgument.isNull())
            return refused(QStringLiteral("Unable to start the backup: the proxy settings could not be handed to the "
                                          "transfer engine"));
    }
    // A dedup account's computer: its device id and server root, and whether its flows are on.
    if (accountType == 1 || accountType == 2) {
        LegacyJobStart device;
        device.jobType = QStringLiteral("IntBackup");
        device.profile = profile;
        device.user = account.userName();
        device.dedupAccount = true;
        LegacyDedupDevice::fill(run, account, device);
    }

    // The previous job has ended; its parts stay a minute for what its end may still have due.
    const QDateTime now = QDateTime::currentDateTime();
    for (auto it = mRetired.begin(); it != mRetired.end();) {
        if (it->ended.secsTo(now) > 60) {
            expired.push_back(std::move(*it));
            it = mRetired.erase(it);
        } else {
            ++it;
        }
    }
    if (mJob) {
        // One bandwidth watch at a time: the new job's replaces the ended one's.
        mJob->stopWatch();
        mRetired.push_back({now, std::move(mJob)});
    }
    mSecrets = run.secrets;
    DriverState &state = mController.driverState();
    const bool notificationsBlocked = LegacyJobServices::desktopNotificationsBlocked(accountName, profile);
    const QVariantMap battery = mController.getBatteryStatusDetails();
    const QString batteryFile = mController.applicationFilePathRoot().isEmpty()
                                    ? QString()
                                    : mController.applicationFilePathRoot() + QStringLiteral("/BatteryStatus.plist");
    {
        std::lock_guard guard(state.lock());
        state.currentDaemonOperationProfile = profile;
        state.guserName = account.userName();
        state.gQuarvelUserName = account.userName();
        state.CurrentSchedulerUser = account.userName();
        state.gServerName = account.vornServerIP();
        state.portNumber = account.port();
        // The rsync engine takes the password in its own child environment only; a storage
        // account's engines read it from the profile user's file.
        state.gPasswordString = rsync ? account.password() : QString();
        state.mIsVornUser = !rsync;
        state.mIsUseSSL = rsync && account.isSSL();
        // A business account's lists are not fitted to its quota.
        state.mIsBusinessUser = account.account().isBusinessUser;
        state.mIsLocalBackup = false;
        state.userDeviceId = run.deviceId;
        state.userServerRoot = run.serverRoot;
        state.mZephaneExecutorPath =
            mOptions.executable.isEmpty()
                ? StandardPath::standardize(ZPLocalizedString(rsync ? QStringLiteral("ExecuterPathRsync")
                                                                    : QStringLiteral("ExecuterPathVorn")))
                : mOptions.executable;
        state.mSelectedFilePaths = set;
        state.isRestore = false;
        state.mTotalFileCount = state.mSuccessCount = state.mFailureCount = state.mFileInSyncCount = 0;
        state.fileInSyncCount = 0;
        state.mTotalTransferedBytes = 0;
        state.gCurrentSchedule = item;
        state.mISCDPBackupRunning = paths.has_value();
        // The low-battery stop compares the charge at the job's start with the account's limit.
        state.isBatteryPresent = !battery.isEmpty();
        state.currentCapacity = battery.value(QStringLiteral("Current Capacity")).toString();
        state.batteryDetailsDictionary = batteryFile.isEmpty() ? QVariantMap() : PropertyList::readDictionary(batteryFile);
        state.isBatteryBackupStopped = false;
        state.mISScheduleBackup = item != nullptr;
        state.isScheduleBackup = item != nullptr;
        state.shouldDisplayDesktopNotificationForEnterpriseAccount = !notificationsBlocked;
    }
    if (notificationsBlocked)
        ZPBackupProgressLogger::progressLogger()->logScheduleTrace(
            QStringLiteral("Desktop notification is blocked by Administrator for user %1").arg(accountName), true);

    // The account's machine-wide folder (its throttle and cancel files) is the engine's own, as a
    // binding makes it; a scheduled job may come before any client bound the account.
    const QString accountFolder = mPaths.pathForKey(QStringLiteral("RootUserFolder"));
    if (accountFolder.isEmpty() || !FileModes::makeFolder(QFileInfo(accountFolder).absolutePath(), 0755) ||
        !FileModes::makeFolder(accountFolder, 0700)) {
        state.setRunning(false);
        return refused(QStringLiteral("Unable to start the backup: the account folder %1 cannot be made").arg(accountFolder));
    }
    // The engines run as the profile's user and follow the throttle from that profile's own files,
    // which the pause and the throttle changes rewrite with the user's rights. Without them the
    // job still runs, unthrottled.
    auto [firstThrottle, secondThrottle] =
        ControllerAccountFlags::bandwidthFileArguments(profile, account.userName());
    if (firstThrottle.isEmpty() ||
        !ProfileThrottleFiles::write(
            profile, account.userName(),
            QuarvelBandwidthThrottleSettings::currentValue(account.userName(), profile))) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The driver job of %1 runs without throttle files: they cannot be written")
                .arg(profile),
            true);
        firstThrottle.clear();
        secondThrottle.clear();
    }
    {
        std::lock_guard guard(state.lock());
        state.mBandwidthFilePath1 = firstThrottle;
        state.mBandwidthFilePath2 = secondThrottle;
    }

    // That folder is root's alone, so the engines' source and error files, which the engine reads
    // and writes as the profile's user, go to a run folder of the job.
    const QString engineFiles = run.supportFolder + QStringLiteral("/Engines");
    if (const Result<bool> made = QuarvelOperationFolder::recreateRunFolder(engineFiles); !made) {
        state.setRunning(false);
        return refused(QStringLiteral("Unable to start the backup: %1").arg(made.error()));
    }

    // The engine writes its temporary files as the profile's user: a folder of that user's own in
    // the job's run folder, where nobody else can add or rename anything.
    const QString engineTemp = engineFiles + QStringLiteral("/Temp");
    if (const Result<bool> made =
            QuarvelOperationFolder::make(engineTemp, QuarvelOperationFileAccess::ownerOfProfile(profile));
        !made) {
        state.setRunning(false);
        return refused(QStringLiteral("Unable to start the backup: %1").arg(made.error()));
    }

    // The job's own session log, its profile user's file, once nothing refuses the job any more.
    LegacyJobSessionFiles sessionLog;
    const QString sessionFolder = StandardPath::standardize(
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"), profile, {}));
    // A continuous job adds to the day's continuous-backup log.
    const bool opened = paths ? sessionLog.openContinuous(sessionFolder, account.userName(), profile)
                              : sessionLog.open(sessionFolder, false, profile);
    if (sessionFolder.isEmpty() || !opened)
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The driver job of %1 keeps no session log: %2 cannot be written").arg(profile, sessionFolder),
            true);
    {
        std::lock_guard guard(state.lock());
        state.mSessionFilePath = sessionLog.path();
    }

    DriverJob::Parts parts{state, mPaths};
    parts.link = mLink;
    parts.context = &mController;
    parts.accountType = accountType;
    parts.account = account.userName();
    parts.profile = profile;
    parts.lists = {run.supportFolder + QStringLiteral("/Lists"), run.supportFolder + QStringLiteral("/Lists/List_%ld"),
                   run.supportFolder + QStringLiteral("/Lists/Small_%ld"), profile};
    parts.engineFilesFolder = engineFiles;
    const QString user = account.userName();
    const QString server = account.vornServerIP();
    const QString keyFile = run.keyFile;
    const QString passwordFile = run.passwordFile;
    const bool defaultKey = run.defaultKey;
    const bool dedup = accountType == 1 || accountType == 2;
    const QString executable = state.mZephaneExecutorPath;
    parts.dedupInputs = [executable, user, server, keyFile, passwordFile, defaultKey, proxyArgument] {
        return DriverDedupFlows::Account{executable, user, server, passwordFile, defaultKey ? QString() : keyFile,
                                         proxyArgument};
    };
    // A storage account's database-fed flow answers to the same status file as a dedup account's.
    const bool flowsOn =
        accountType == 0 ? DedupStatusFile::flowsOn(ProfileFiles::readPropertyList(
                               StandardPath::standardize(QuarvelEngineRunnerServices::profilePath(
                                   QStringLiteral("UserStatusForDedup"), profile, {account.userName()})),
                               profile))
                         : run.seekId;
    parts.dedupFlowsOn = [flowsOn] { return flowsOn; };
    parts.vornInputs = [profile, user, server, keyFile, passwordFile, defaultKey, dedup, engineTemp, proxyArgument] {
        DriverVornLauncher::Inputs in;
        // A local run takes the default key only while the sign-in check files agree with fresh digests.
        in.checksumsValid = AccountKeyChecks::hold(profile, user);
        // The profile's proxy, its credentials in the job's owner-only argument file.
        if (!proxyArgument.isEmpty())
            in.proxyArgument = proxyArgument;
        in.tempFolder = engineTemp + QLatin1Char('/');
        in.dedup = dedup;
        in.accountUser = user;
        in.accountServer = server;
        in.keyFile = keyFile;
        in.passwordFile = passwordFile;
        in.defaultKey = defaultKey;
        return in;
    };
    parts.rsyncInputs = [user, server] {
        DriverRsyncLauncher::Inputs in;
        in.tunnelPort = DriverPorts::configured(QStringLiteral("DSSLPort"));
        // Without a configured port the engines reach the tunnel the job starts where it listens.
        if (in.tunnelPort.isEmpty())
            in.tunnelPort = QString::number(SSLTunnel::acceptPort());
        in.plainPort = DriverPorts::configured(QStringLiteral("NonSSLPort"));
        in.accountUser = user;
        in.accountServer = server;
        return in;
    };
    const QString quotaUser = accountName;
    parts.quotaDetails = [this, quotaUser] {
        const auto hooks = mController.legacyJobHooks();
        return hooks ? hooks->getQuotaDetailsForUser(quotaUser) : QVariantMap();
    };
    if (mOptions.timings)
        parts.timings = *mOptions.timings;
    parts.displaySyncStatus = mDisplaySyncStatus;
    const QString batteryUser = account.userName();
    parts.batteryStatus = [batteryFile, batteryUser] {
        return batteryFile.isEmpty() ? QVariantMap() : PropertyList::readDictionary(batteryFile).value(batteryUser).toMap();
    };
    // The scheduler's cancel runs after the output read that asked for it.
    parts.cancelBackup = [this](const QString &reason) {
        QMetaObject::invokeMethod(&mController, [this, reason] { mController.cancelBackupProcess(reason); },
                                  Qt::QueuedConnection);
    };
    // Backed-up images of a storage account get thumbnails on the account, read with the
    // profile user's rights (the run gives the queue its folder and profile).
    if (!rsync)
        parts.environment.thumbnails = UserDS::userDsObject()->thumbnailCtrlForUser(ClientUser(account.account()));
    // The job's end is closed by the shell's session services with the job's own counts.
    auto session = std::make_shared<DriverJobSession>(
        mController, state, DriverJobSession::Job{account.userName(), profile, item, set});
    session->start();
    parts.session = session->steps();
    QuarvelOperationDataModel data;
    data.setOperationType(QuarvelOperationDataModel::OnlineBackup);
    ClientQVXattrBackupManager::Account attributes = QuarvelTimeMachineEntries::accountFor(account, data, type);
    attributes.isStorageServiceAccount = !rsync;
    attributes.executable = executable;
    attributes.profile = profile;
    attributes.deviceID = run.deviceId;
    parts.attributeAccount = [attributes] { return attributes; };
    const QString notifications = StandardPath::standardize(
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("NotificationDetailsRootFilePath"), profile, {accountName}));
    parts.environment.notificationDetails = [notifications, profile] {
        return ProfileFiles::readDictionary(notifications, profile);
    };
    parts.environment.logoutStates = [this]() -> std::optional<QVariantList> {
        const QString path = mController.applicationFilePathLogoutState();
        if (path.isEmpty() || !QFileInfo::exists(path))
            return std::nullopt;
        return PropertyList::read(path).toList();
    };
    parts.environment.consoleUserName = [] { return ZPUtility::currentConsoleUserName(); };
    // A leftover rsync run of this profile is asked to stop before the job empties the marker.
    parts.environment.killLeftovers = [profile] {
        EngineHousekeeping::killPreviousZephaneSchRsyncExcutables(profile);
    };
    parts.environment.cleanupLogFiles = [] { EngineHousekeeping::cleanupLogFiles(); };
    const QString listingAccount = account.userName();
    parts.environment.setBackupUserDetail = [this, listingAccount](const QString &key, const QVariant &value) {
        if (const auto listing = std::dynamic_pointer_cast<ListingShellServices>(mController.messageHandlers().listing))
            listing->lifecycle().setLDBDetail(listingAccount, key, value);
    };
    // The bandwidth controls, throttle file and 3-s re-evaluation are the controller's throttle
    // state's, working on this job's state.
    if (const auto services = std::dynamic_pointer_cast<LegacyJobServices>(mController.legacyJobHooks())) {
        const std::weak_ptr<LegacyJobServices> weak = services;
        parts.runDefaults.showBandwidth = [weak](const DriverRunDefaults::Bandwidth &bandwidth) {
            if (const auto s = weak.lock())
                s->throttle().showSettings(bandwidth.enabled, bandwidth.value);
        };
        parts.runDefaults.writeThrottleFile = [weak] {
            if (const auto s = weak.lock())
                s->throttle().bandwidthThrottingValueWriteToFile();
        };
        parts.runDefaults.updateBandwidthThrottleInfo = [weak](const std::function<void()> &stopAtCutoff) {
            if (const auto s = weak.lock())
                s->throttle().updateBandwidthThrottleInfo(stopAtCutoff);
        };
    } else {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The driver job of %1 runs without the bandwidth watch: no job services").arg(profile), true);
    }
    mJob = std::make_unique<DriverJob>(parts);

    const DriverRuns::Start started = mJob->runs().executeBackup();
    // The watch for the job's end runs on the timer's own thread, whichever thread starts the job.
    QMetaObject::invokeMethod(&mReaper, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    if (started != DriverRuns::Start::Started)
        return {false, {}, QStringLiteral("Unable to start the backup (%1)").arg(int(started))};
    return {true, {}, {}};
}
