// The engine's start-up, in its order of steps, and the process-lifetime timers it starts.

#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/account/User.h"
#include "common/account/UserIdentityProvider.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/FileModes.h"
#include "common/platform/MachineAccounts.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/CurrentJobsFile.h"
#include "engine/operations/InterruptedOperationLogs.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/shell/DedupStartupPasses.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/ListingMessages.h"
#include "engine/shell/LocalBackupSpaceReport.h"
#include "engine/shell/ProfileFileWriter.h"
#include "engine/shell/ZazivurAvevezController.h"

#include "engine/shell/DriverServices.h"
#include "engine/shell/EngineHousekeeping.h"
#include "engine/shell/ZazivurAvevezControllerPrivate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QThreadPool>
#include <QTimer>

#include <sys/stat.h>

namespace {

ZPBackupProgressLogger *logger()
{
    return ZPBackupProgressLogger::progressLogger();
}

void daemonTrace(const QString &line)
{
    logger()->logDaemonTrace(line, true);
}

QString configured(const QString &key, const QStringList &arguments = {})
{
    const QString value = ZPLocalizedString(key);
    if (value.isEmpty() || value == key)
        return {};
    QVariantList fill;
    for (const QString &argument : arguments)
        fill.append(argument);
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(value, fill));
}

// A profile's file of a key whose value is in its home folder ("~/..." or "%@/...").
QString profileFile(const QString &key, const QString &profile, const QStringList &arguments = {})
{
    const QString value = ZPLocalizedString(key);
    if (value.isEmpty() || value == key || SystemLocations::homeDirectoryForProfile(profile).isEmpty())
        return {};
    return StandardPath::standardize(QuarvelEngineRunnerServices::profilePath(key, profile, arguments));
}

// A text file written whole.
void writeText(const QString &path, const QString &text)
{
    if (!path.isEmpty() && !SafeFile::replace(path, text.toUtf8(), 0644))
        daemonTrace(QStringLiteral("Could not write %1").arg(path));
}

void removeIfPresent(const QString &path)
{
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
}

} // namespace

void ZazivurAvevezController::awakeFromNib()
{
    // Call-backs of the watches reach the controller through it.
    setSharedObj();
    // 1. Machine identifier, when the hardware serial number cannot be read.
    QString machineNote;
    if (ZPUtility::machineIDForNullCheck().contains(QLatin1String("null"))) {
        daemonTrace(QStringLiteral("MacSerial number issue found"));
        const QString infoPath = configured(QStringLiteral("RootMachineInfoPath"));
        const QString stored = PropertyList::readDictionary(infoPath).value(QStringLiteral("machineId")).toString();
        if (!stored.isEmpty()) {
            machineNote = QStringLiteral("Read: %1 handling mac serial number issue").arg(stored);
        } else {
            const QString id = ZPUtility::randomStringOfLength(32);
            if (PropertyList::write(infoPath, QVariantMap{{QStringLiteral("machineId"), id}}))
                machineNote = QStringLiteral("Write: %1 handling mac serial number issue").arg(id);
        }
    }
    // 2-3.
    loadAppFilePath(*this);
    removeThinClientDetailsPlist();
    // 5. The engine presents the built-in identity; its configuration lookups never swap keys.
    UserIdentityProvider::install();
    User::sharedUser()->SaveCertificateIdentityData();
    // Secrets of runs that an earlier engine never ended.
    QuarvelEngineSecretFiles::sweep(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineOperationSecretFolderPath"))));
    // Run folders of runs that an earlier engine never ended (each run removes its own).
    InterruptedOperationLogs::sweepRunFolders(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineRunFolderPath"))));
    // The accounts' folders lie in one that users pass through but never list (an older engine
    // left it readable to all, naming every account the machine serves).
    {
        const QString accounts =
            QFileInfo(StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
                          ZPLocalizedString(QStringLiteral("RootUserFolder")), {QStringLiteral("x")})))
                .path();
        if (FileModes::isRealFolder(accounts) && !FileModes::setMode(accounts, 0711))
            daemonTrace(QStringLiteral("The accounts' folder %1 keeps its mode").arg(accounts));
    }
    // 6-8.
    truncateSessionLogs();
    const QString start = QStringLiteral("------Start of awakeFromNib: Daemon start--------");
    logger()->logDaemonTrace(start, true);
    logger()->logRemoteTrace(start, true);
    logger()->logInteractiveTrace(start, true);
    logger()->logDedupTrace(start, true);
    if (!machineNote.isEmpty()) {
        logger()->logDaemonTrace(machineNote, true);
        logger()->logRemoteTrace(machineNote, true);
        logger()->logInteractiveTrace(machineNote, true);
        logger()->logDedupTrace(machineNote, true);
        logger()->logAppInterfaceTrace(machineNote, true);
    }
    // 9. The console user's keychain-unlock setting (the user's own file, read with that user's rights).
    {
        const QString console = getConsoleUserName();
        const QString unlockPath = profileFile(QStringLiteral("UnLockStatus"), console);
        bool found = false;
        const QVariantMap unlock =
            unlockPath.isEmpty() ? QVariantMap() : ProfileFiles::readDictionary(unlockPath, console, &found);
        if (found && unlock.value(QStringLiteral("status")).toBool()) {
            User::sharedUser()->setKeyChainUnlockEnabled(true);
            logger()->logAppInterfaceTrace(QStringLiteral("Daemon:KEY CHAIN UNLOCK Enabled"), true);
        }
    }
    // 10. A restart within five minutes counts the network as reachable without asking.
    setIsMachineAwake(true);
    setShouldUseWebSocketConnectionForDBReadWrite(true);
    const QDateTime lastStart = PropertyList::readDictionary(configured(QStringLiteral("RemoteLoginCount")))
                                    .value(QStringLiteral("lastTimeDaemonStarted"))
                                    .toDateTime();
    const qint64 since = lastStart.isValid() ? lastStart.secsTo(QDateTime::currentDateTime()) : -1;
    // Otherwise the service's web site answers, directly or through the configured proxy; a
    // machine without a network manager has no reachability backend to ask.
    setIsNetworkRechable((since >= 0 && since < 301) || ZPUtility::isActiveInternetAvailable());
    setIsEmailNotificationSentForSchBackup(true);
    setMSchedulerState(QStringLiteral("0"));
    setProgressMsgTime(QDateTime::currentDateTime());

    // 12. The coordinator's hooks and the engine's parts, before anything can start an operation.
    installRegistryHooks();
    QuarvelCoreOperationsCoordinator::sharedCoordinator()->setDaemonController(daemonServices());
    if (mPartsInstaller)
        mPartsInstaller(*this);
    // 14-16.
    getMacUsers();
    // The driver's scheduled-job process files of every profile go; the retain settings exist.
    if (const auto driver = mHandlers.driver)
        driver->atEngineStart(homeDirProfile().values());
    const QVariantMap leftJobs = CurrentJobsFile::takeStaleJobs();
    if (!leftJobs.isEmpty()) {
        logger()->logInteractiveTrace(
            QStringLiteral("------Daemon quit during operation in progress : %1--------")
                .arg(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(leftJobs)).toJson(QJsonDocument::Compact))),
            true);
        // Their users' logs say the runs were interrupted instead of staying open for good.
        InterruptedOperationLogs::closeSessionLogs(leftJobs);
    }
    deleteAPICallInfoFile();
    // 17-19.
    initializeTCPServer();
    const QString housekeepingProfile = getConsoleUserName();
    EngineHousekeeping::checkForApplicationSupportFolders(housekeepingProfile);
    EngineHousekeeping::cleanupLogFiles();
    EngineHousekeeping::killPreviousZephaneSchRsyncExcutables(housekeepingProfile);
    daemonTrace(QStringLiteral("cleanupLogFiles1"));
    // 22-23. The console user's account.
    // The account's names and stored credentials, as the tick's reload takes them; without a
    // sign-in file they stay empty.
    const QVariantMap userData = getActiveUserDetails();
    if (mStartupAccountLoader && !userData.isEmpty())
        mStartupAccountLoader(*this, userData);
    else if (!userData.value(QStringLiteral("QuarvelUsername")).toString().isEmpty())
        setGQuarvelUserName(userData.value(QStringLiteral("QuarvelUsername")).toString());
    const QString console = getConsoleUserName();
    const QString consoleHome = SystemLocations::homeDirectoryForProfile(console);
    if (!consoleHome.isEmpty()) {
        moveBackupSetPlistFilesToPath(configured(QStringLiteral("BackupsetSizeFlagPath"), {consoleHome}));
        moveBackupSetPlistFilesToPath(configured(QStringLiteral("LocalBackupsetSizeFlagPath"), {consoleHome}));
    }
    setMConsoleUserName(console.isNull() ? QStringLiteral("") : console);
    EngineHousekeeping::writeUserHomePath(consoleHome);
    EngineHousekeeping::clearSchedulerBackupStatus();
    // 24. The scheduler's thread is the scheduler's own; it is started by its part.
    if (!mHandlers.scheduler)
        daemonTrace(QStringLiteral("Start-up: no scheduler to start"));
    // 25-28.
    setMIsRunning(false);
    setMISCDPBackupRunning(false);
    OnlineLogController::SharedOnlineLogController()->setIsCDP(false);
    monitorVolumes();
    // The scheduler state is each user's own file now (written by the scheduler as that user);
    // the engine no longer resets a machine-wide copy at start.
    // 29-37. The thread timers; the periodic cleanup also runs once a minute after start.
    startCheckForUpdateTimer();
    checkForStopTransferTimer();
    releaseRequiredDictionaryForBackup();
    cleanExecutables();
    // 36. The listing upkeep: unfinished journals go and the 30-s poll starts.
    if (mHandlers.listing)
        mHandlers.listing->startListingPoll();
    else
        daemonTrace(QStringLiteral("Start-up: no listing upkeep to start"));
    startPeriodicCleanupTimer();
    QTimer::singleShot(d->timerIntervals.get().oneTimeCleanupMs, this, [this] {
        if (const auto cleanup = d->timerCallbacks.get().performPeriodicCleanupOperation)
            QThreadPool::globalInstance()->start(cleanup);
    });
    // 42-44.
    ConsoleUserDetector();
    deleteTempFolders();
    auto *quotaTimer = new QTimer(this);
    quotaTimer->setInterval(d->timerIntervals.get().localBackupQuotaMs);
    connect(quotaTimer, &QTimer::timeout, this, [this] {
        if (const auto upload = d->timerCallbacks.get().uploadLocalBackupQuota)
            upload();
        else if (const auto report = localBackupSpaceReport())
            report->uploadLocalBackupQuota();
    });
    quotaTimer->start();
    writeText(configured(QStringLiteral("LocalBackupUsedSpace")),
              QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MM/dd/yyyy HH:mm:ss")));
    // 45.
    updateBatteryStatusDetails();
    // 47.
    StartEnumerationForDedupAccounts();
    // 48-51: remote management and its admin channel start with their part.
    if (!mHandlers.remote)
        daemonTrace(QStringLiteral("Start-up: no remote management to start"));
    constructNWReachablityObject();
    // 52-55.
    removeIfPresent(configured(QStringLiteral("AdminConsoleLog")));
    removeIfPresent(pathForApplicationFile(*this, EngineFile::OldDeduplicationTraceFilePath));
    updateSchedularPauseState();
    // 56-57: continuous backup and the removal watcher belong to their parts.
    if (!vornCDPBackupController())
        daemonTrace(QStringLiteral("Start-up: no continuous backup to start"));
    else {
        vornCDPBackupController()->initializeCDPControllerForUser(gQuarvelUserName(), console);
        daemonTrace(QStringLiteral("initializeCDPControllerForUser from awakefromnib"));
    }
    daemonTrace(QStringLiteral("End of awakeFromNib : Daemon"));
    // 60. The uninstaller of a Linux package lives with the package; nothing to place.
    daemonTrace(QStringLiteral("moveQuarvelAppUninstaller: the package manager removes the engine"));
    // 61.
    setUsernameForAccountDB(QStringLiteral(""));
    setProfileNameForAccountDB(QStringLiteral(""));
    if (const auto passes = mHandlers.dedupStartup) {
        passes->startAsyncServerDBDownload();
        passes->startAccountDBDownloadTimer();
    } else {
        daemonTrace(QStringLiteral("Start-up: no server-database downloads to start"));
    }
}

void ZazivurAvevezController::getMacUsers()
{
    StringMap profiles;
    for (const MachineAccounts::Account &account : MachineAccounts::loginAccounts())
        profiles.insert(account.home, account.name);
    setHomeDirProfile(profiles);
}

void ZazivurAvevezController::removeThinClientDetailsPlist()
{
    removeIfPresent(pathForApplicationFile(*this, EngineFile::ThinClientFilePath));
}

void ZazivurAvevezController::createThinClientDetailsPlist()
{
    const QString path = pathForApplicationFile(*this, EngineFile::ThinClientFilePath);
    if (!path.isEmpty() && !QFileInfo::exists(path))
        PropertyList::write(path, QVariantMap{{QStringLiteral("IsThinClient"), true}});
}

void ZazivurAvevezController::deleteAPICallInfoFile()
{
    for (const QString &profile : homeDirProfile()) {
        const QVariantMap login = ProfileFiles::readDictionary(
            profileFile(QStringLiteral("LastUserLoginDetailsFilePath"), profile), profile);
        const QString user = login.value(QStringLiteral("Username")).toString();
        if (user.isEmpty() || user.contains(QLatin1Char('/')))
            continue;
        // In the profile's home: removed with the profile's rights.
        const QString callInfo = profileFile(QStringLiteral("UserGroupCallInfo"), profile, {user});
        if (!callInfo.isEmpty() && QFileInfo(callInfo).isFile())
            ProfileFileWriter::remove(profile, callInfo);
    }
}

void ZazivurAvevezController::truncateSessionLogs()
{
    if (ZPUtility::shouldRetainLogs())
        return;
    static const char *const kLogs[] = {
        "InteractiveSessionLog",     "OperationTraceFilePath",   "SyncInteractiveSessionLogFilePath",
        "DaemonTraceFilePath",       "DeduplicationTraceFilePath", "InteractiveTraceFilePath",
        "AppInterfaceTraceFilePath", "ScheduledBackupLog",       "MonitorTraceFilePath",
        "ScheduleTraceFilePath"};
    for (const char *key : kLogs) {
        const QString path = configured(QString::fromLatin1(key));
        const QFileInfo info(path);
        // A link in a log folder is never followed into someone else's file.
        if (path.isEmpty() || info.isSymLink() || !info.isFile() || info.size() <= kTruncateAboveBytes)
            continue;
        const auto tail =
            ZPUtility::dataWithContentsOfFileAtOffsetWithSize(path, quint64(info.size() - kTruncateKeepBytes),
                                                              quint64(kTruncateKeepBytes));
        if (!tail)
            continue;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(*tail);
    }
}

void ZazivurAvevezController::moveBackupSetPlistFilesToPath(const QString &target)
{
    const qsizetype at = target.indexOf(QLatin1String("/Library"));
    if (at < 0)
        return;
    const QString machineWide = target.mid(at);
    if (machineWide == target || !QFileInfo(machineWide).isFile())
        return;
    QFile::remove(target);
    if (QFile::rename(machineWide, target))
        ::chmod(QFile::encodeName(target).constData(), 0644);
}

void ZazivurAvevezController::deleteTempFolders()
{
    const QVariantMap details = getActiveUserDetails();
    const QString user = details.value(QStringLiteral("QuarvelUsername")).toString();
    if (details.isEmpty() || user.isEmpty() || user.contains(QLatin1Char('/')))
        return;
    const QString folder = configured(QStringLiteral("ThumbFolderPath"), {user});
    if (folder.isEmpty())
        return;
    QDir dir(folder);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!name.contains(QLatin1String("Thumbs_")))
            continue;
        const QFileInfo entry(dir.filePath(name));
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void ZazivurAvevezController::StartEnumerationForDedupAccounts()
{
    const auto passes = mHandlers.dedupStartup;
    const auto enumeration = mHandlers.enumeration;
    for (const QString &profile : homeDirProfile()) {
        const QString path = profileFile(QStringLiteral("LastUserLoginDetailsFilePath"), profile);
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        const QVariantMap login = ProfileFiles::readDictionary(path, profile);
        const QString user = login.value(QStringLiteral("Username")).toString();
        if (!login.value(QStringLiteral("isVorn")).toBool() || user.isEmpty() ||
            !UserDS::userDsObject()->isDedupServerForUserName(user))
            continue;
        if (passes) {
            QThreadPool::globalInstance()->start([passes, login, profile] { passes->performSyncCheck(login, profile); },
                                                 QThread::HighPriority);
            passes->getLastIndexAndUpdate(user, profile);
        } else {
            daemonTrace(QStringLiteral("Start-up: no server sync check for user %1 in profile %2").arg(user, profile));
        }
        if (enumeration)
            enumeration->startEnumeration({{QStringLiteral("Username"), user},
                                           {QStringLiteral("Profile"), profile},
                                           {QStringLiteral("BackupsetType"), QStringLiteral("Online")}});
    }
}

// ---- Timers ----

void ZazivurAvevezController::setTimerCallbacks(const TimerCallbacks &callbacks)
{
    d->timerCallbacks.set(callbacks);
}

ZazivurAvevezController::TimerCallbacks ZazivurAvevezController::timerCallbacks() const
{
    return d->timerCallbacks.get();
}

namespace {

// A thread running one repeating timer in its own loop; the work is looked up at every tick.
std::unique_ptr<QThread> timerThread(const QString &name, int intervalMs, std::function<void()> tick)
{
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(name);
    auto *timer = new QTimer;
    timer->setInterval(intervalMs);
    timer->moveToThread(thread.get());
    QObject::connect(thread.get(), &QThread::started, timer, qOverload<>(&QTimer::start));
    QObject::connect(timer, &QTimer::timeout, timer, [tick] { tick(); });
    QObject::connect(thread.get(), &QThread::finished, timer, &QObject::deleteLater);
    thread->start();
    return thread;
}

} // namespace

void ZazivurAvevezController::startPeriodicCleanupTimer()
{
    auto thread = timerThread(QStringLiteral("periodic cleanup"), d->timerIntervals.get().periodicCleanupMs, [this] {
        if (const auto work = d->timerCallbacks.get().performPeriodicCleanupOperation)
            work();
    });
    std::lock_guard lock(d->timerThreadsLock);
    d->timerThreads.push_back(std::move(thread));
}

void ZazivurAvevezController::startCheckForUpdateTimer()
{
    auto thread = timerThread(QStringLiteral("update check"), d->timerIntervals.get().checkForUpdateMs, [this] {
        if (const auto work = d->timerCallbacks.get().checkForUpdate)
            work();
    });
    std::lock_guard lock(d->timerThreadsLock);
    d->timerThreads.push_back(std::move(thread));
}

void ZazivurAvevezController::checkForStopTransferTimer()
{
    auto thread = timerThread(QStringLiteral("stop-transfer check"), d->timerIntervals.get().checkForStopTransferMs,
                              [this] {
                                  if (const auto work = d->timerCallbacks.get().checkForStopTransfer)
                                      work();
                              });
    std::lock_guard lock(d->timerThreadsLock);
    d->timerThreads.push_back(std::move(thread));
}

void ZazivurAvevezController::armAccountDBDownloadTimer(std::function<void()> callback)
{
    dropAccountDBDownloadTimer();
    // A child of the controller when armed on its thread, so it cannot tick on after the
    // controller; armed elsewhere, stopTimers() (at the latest the controller's end) removes it.
    auto *timer = new QTimer(QThread::currentThread() == thread() ? this : nullptr);
    timer->setInterval(d->timerIntervals.get().accountDBDownloadMs);
    QObject::connect(timer, &QTimer::timeout, timer, [callback] {
        if (callback)
            callback();
    });
    timer->start();
    setAccountDBDownloadTimer(timer);
    daemonTrace(QStringLiteral(" ZazivurAvevezController : startAccountDBDownloadTimer : Timer started "));
}

void ZazivurAvevezController::dropAccountDBDownloadTimer()
{
    if (const TimerPointer held = accountDBDownloadTimer()) {
        // A timer is stopped only by its own thread; deleted there, it stops.
        if (held->thread() == QThread::currentThread())
            held->stop();
        held->deleteLater();
    }
    setAccountDBDownloadTimer({});
}

void ZazivurAvevezController::stopTimers()
{
    std::vector<std::unique_ptr<QThread>> threads;
    {
        std::lock_guard lock(d->timerThreadsLock);
        threads.swap(d->timerThreads);
    }
    // Joined outside the lock: a tick that starts a timer of its own must not wait on it.
    for (const auto &thread : threads) {
        thread->quit();
        thread->wait();
    }
    dropAccountDBDownloadTimer();
}
