#include "engine/driver/DriverJob.h"

#include "engine/driver/DriverErrorReport.h"
#include "common/account/ZPUtility.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/OnlineLogController.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyConsoleItems.h"
#include "common/platform/ChildProcessSpawner.h"
#include "engine/legacy/LegacyDatabaseSource.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/QVXattrBackupManager.h"
#include "common/platform/PropertyList.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineOneShotRun.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDir>
#include <QFileInfo>

DriverJob::DriverJob(Parts parts) : m(std::move(parts)), mSizes(m.state)
{
    mSizes.loadRules(m.account, m.profile);

    // An rsync account's list is fitted to the quota before its engine starts: the size run is
    // the engine's own dry run, as the profile's user, with the password in its environment only.
    mQuotaFit = std::make_unique<DriverQuotaFit>(
        m.state, mPaths, [this](const QString &program, const QStringList &arguments) { sizeRun(program, arguments); });
    DriverVornEngines::Parts engines{m.state, mPaths};
    engines.context = m.context;
    engines.quotaFit = mQuotaFit.get();
    engines.inputs = [inputs = m.vornInputs, flowsOn = m.dedupFlowsOn] {
        DriverVornLauncher::Inputs in = inputs ? inputs() : DriverVornLauncher::Inputs();
        in.seekId = !flowsOn || flowsOn();
        return in;
    };
    engines.rsyncInputs = m.rsyncInputs;
    engines.launchStunnel = [this] { return launchStunnel(); };
    engines.timings = m.timings;
    engines.trace = [this](const QString &line) { mServices->trace(line); };
    engines.daemonSessionLine = [this](const QString &line) { mServices->daemonSessionLine(line); };
    engines.clearBackupStatus = [this](int engine) { mEnds->clearTheBackupStatusDueToErrors(engine); };
    // A local backup's volume must still be mounted when an engine starts on it.
    engines.volumeMounted = [](const QString &volume) { return ZPUtility::isVolume(volume); };
    engines.ejectedVolumeStop = [this](bool restart, const QString &volume) { mEnds->ejectedVolumeStop(restart, volume); };
    // Each hand-off of output also looks at the account's cut-off time: it is only caught while
    // lines arrive, so it is looked at every time they do.
    engines.output = [this](const QString &text, int engine) {
        if (!text.isEmpty()) {
            mParser->parseOutput(text, engine, mStarted, accountType());
            // A restarted engine that reports again is no longer retrying.
            mServices->clearRetryMarkers();
        }
        const QVariantMap details =
            m.environment.notificationDetails ? m.environment.notificationDetails() : QVariantMap();
        mClassifier->checkCutoff(details, m.clock ? m.clock() : QTime::currentTime());
    };
    engines.error = [this](const QString &text, int engine, int status) {
        mClassifier->getError(text, engine, status, accountType());
    };
    engines.parseErrorFile = [this](int engine, const QString &file, int status) {
        mClassifier->parseErrorFileforEngine(file, engine, status, accountType());
    };
    mEngines = std::make_unique<DriverVornEngines>(engines);
    mServices = std::make_unique<DriverJobServices>(m.state, mPaths, m.link, m.context, mEngines->services());
    mServices->setAccountType(m.accountType);
    mSizes.setTrace([this](const QString &line) { mServices->daemonTrace(line); });
    mServices->setSession(m.session);
    mServices->setBackupXattributes([this] { backupXattributes(); });
    mEnds = std::make_unique<DriverJobEnds>(m.state, *mServices);
    // An rsync account's restore lists name their folder on the first line.
    mFiles = std::make_unique<DriverListFiles>(m.lists, m.accountType != 3);

    mAccountCancel = std::make_unique<DriverAccountCancel>(m.state, mEnds->accountCancelHooks());
    DriverErrorClassifier::Hooks errors;
    errors.handleCancelAccount = [this](const QString &text) {
        return mAccountCancel->handleCancelAccount(text);
    };
    errors.encryptionKeyRefused = [this] {
        mServices->closeProgressWindow();
        mServices->sendClientMessage(QStringLiteral("IncorrectEncryptionKey"));
    };
    errors.cleanUpSection = [this] { mEnds->cleanUpSection(); };
    errors.markNotConsidered = [this](const QString &path) { mServices->markNotConsidered(path); };
    errors.stopRestoreSearch = [this] { mRuns->stopRestoreSearch(); };
    errors.sessionLog = [this](const QString &line) { mServices->sessionLine(line); };
    errors.trace = [this](const QString &line) { mServices->trace(line); };
    errors.daemonSession = [this](const QString &line) { mServices->daemonSessionLine(line); };
    errors.stopBackupDueToCutoff = [this] { mDefaults->stopBackupDueToCutoff(); };
    mClassifier = std::make_unique<DriverErrorClassifier>(m.state, errors);

    DriverOutputParser::Hooks output;
    output.inBackupList = [this](const QString &path) {
        return DriverErrorReport::containsFileInBackupList(m.state, path);
    };
    output.inSyncList = [this](const QString &path) {
        return DriverErrorReport::containsFileInSyncList(m.state, path);
    };
    output.sessionLog = [this](const QString &line) {
        mServices->daemonSessionLine(line);
        mServices->sessionLine(line);
    };
    output.operationMessage = [](const QString &line) {
        OnlineLogController::SharedOnlineLogController()->AppendOperationMessage(line);
    };
    output.thumbnail = [this](const QString &path) {
        if (m.environment.thumbnails)
            m.environment.thumbnails->addToCraeteThumbnail(path);
    };
    output.remoteProgress = [this](const QVariantMap &item) { queueConsoleItem(item); };
    output.batteryStatus = m.batteryStatus;
    output.cancelBackup = m.cancelBackup;
    output.displaySyncStatus = m.displaySyncStatus;
    output.sessionSizes = [this](int engine, double transferred, double skipped) {
        mEngines->setSessionSizes(engine, transferred, skipped);
    };
    output.sendProgress = [this](const QVariantMap &message, bool toAccountApplications) {
        if (!m.link)
            return;
        m.link->sendToMonitors(message, 100);
        if (toAccountApplications)
            m.link->sendToApplication(message, 100, m.profile, m.account);
    };
    // A completed file of a local backup, and a file that reached the maker's device, go to the
    // destination's listing; an online backup's file is marked backed up in the account's database.
    output.listingRecord = [this](const QVariantMap &record, int) {
        bool destinationListing = false;
        {
            std::lock_guard lock(m.state.lock());
            destinationListing = m.state.mIsLocalBackup || m.state.isQuarvelWifiDevice;
        }
        if (destinationListing) {
            if (const auto records = listing())
                records->insert(record);
            return;
        }
        mServices->addBackedUpFile(record.value(QStringLiteral("LDBFilePath")).toString());
    };
    // The small-file phase of a Wi-Fi device backup: each finished line goes to the device.
    output.smallFileLine = [this](const QString &line) { mRouter->route(line); };
    mParser = std::make_unique<DriverOutputParser>(m.state, output);
    DriverWifiLineRouter::Hooks route;
    route.webDav = [this](const QString &staged, const QString &line) {
        wifiSmallFiles().transferFileToWifiDisk(staged, line);
    };
    // The zip road's file is listed with its batch: it counts once the batch was unzipped.
    route.listingRecord = [this](const QVariantMap &details) {
        if (const auto records = listing())
            records->insert(details, wifiSmallFiles().openBatchIndex());
    };
    route.archive = [this](const QString &staged, const QString &line) {
        wifiSmallFiles().archiveFile(staged, line, false);
    };
    mRouter = std::make_unique<DriverWifiLineRouter>(m.state, route);
    mServices->setWifiPhase({[this] { startFinishCheck(); },
                             [this] { wifiSmallFiles().archiveFile(QString(), QString(), true); },
                             [this] { endWifiPhase(); }});

    DriverRuns::Parts run{m.state, mPaths, *mServices, *mEnds, *mFiles};
    run.accountType = m.accountType;
    run.startEngine = [this](int engine, const QString &list) { mEngines->launch(engine, list); };
    run.userExcluded = [this](const QString &path) { return mSizes.shouldExcludeUserFile(path); };
    run.otherExcluded = [this](const QString &path) {
        return mSizes.shouldExcludeHiddenFile(path) || mSizes.shouldExcludeDefaultFile(path);
    };
    run.exclusionKeys = [this] { return mSizes.ruleKeys(); };
    run.anyExclusionEntries = [this] { return mSizes.hasAnyRule(); };
    // The walk runs with the engine's rights: it names nothing in a folder the profile's user
    // could not list or enter (an unknown user reaches nothing).
    run.userMayReach = [user = ChildUser::forName(m.profile)](const QString &folder, bool list) {
        return user && (list ? LegacyDatabaseSource::userMayList(folder, user.value())
                             : LegacyDatabaseSource::userMayEnter(folder, user.value()));
    };
    run.quotaDetails = m.quotaDetails;
    run.makeSearch = m.makeSearch;
    run.launchStunnel = [this] { return launchStunnel(); };
    run.environment = m.environment;
    run.loadBackupDefaults = [this] { mDefaults->loadBackupDefaults(); };
    mServices->setFlushListing([this] { flushListing(); });
    run.prepareWifiPath = [this] {
        {
            // A new run lists into its own destination.
            std::lock_guard guard(mListingLock);
            mListing.reset();
        }
        auto made = makeWifiPath();
        mFinishCheckOn = false;
        std::lock_guard guard(mWifiLock);
        mWifi = std::move(made);
    };
    // Storage accounts (0) take the database-fed production flow while the flows are on; rsync
    // accounts always walk their set, as their per-job jobs do.
    if (m.accountType == 0 || m.accountType == 1 || m.accountType == 2) {
        DriverDedupFlows::Parts dedup{m.state, *mServices, *mEnds, *mFiles};
        dedup.accountType = m.accountType;
        dedup.account = m.account;
        dedup.profile = m.profile;
        dedup.inputs = m.dedupInputs;
        dedup.startEngine = run.startEngine;
        dedup.engineRunning = [this](int engine) { return mEngines->running(engine); };
        dedup.pauseScale = m.dedupPauseScale;
        dedup.linkStallLimit = m.linkStallLimit;
        dedup.handleCancelAccount = [this](const QString &text) {
            return mAccountCancel->handleCancelAccount(text);
        };
        dedup.sendProgressMessage = output.sendProgress;
        dedup.runStarted = [this] { return mStarted; };
        dedup.batteryStatus = m.batteryStatus;
        dedup.cancelBackup = m.cancelBackup;
        mDedup = std::make_unique<DriverDedupFlows>(dedup);
        mServices->setDedupCleanup([this] { mDedup->dedupCleaupSection(); });
        if (m.accountType == 0)
            run.productionFlow = [this] { mDedup->runProduction(); };
        else
            run.dedupFlow = [this] { mDedup->run(); };
        run.dedupFlowsOn = m.dedupFlowsOn;
    }
    mRuns = std::make_unique<DriverRuns>(run);
    DriverRunDefaults::Hooks defaults;
    defaults.resetEngineSizes = [this] {
        mEngines->sessionSizes(1).reset();
        mEngines->sessionSizes(2).reset();
    };
    defaults.showBandwidth = m.runDefaults.showBandwidth;
    defaults.writeThrottleFile = m.runDefaults.writeThrottleFile;
    if (const auto update = m.runDefaults.updateBandwidthThrottleInfo)
        defaults.updateBandwidthThrottleInfo = [this, update] { update([this] { stopBackupDueToCutoff(); }); };
    defaults.engineRunning = [this](int engine) { return mEngines->running(engine); };
    defaults.stopEngine = [this](int engine) { mServices->stopEngine(engine); };
    defaults.stopRSyncOperation = [this] { mServices->stopRSyncOperation(); };
    defaults.closeBackupProgressWindow = [this] { mServices->closeProgressWindow(); };
    // The job's own schedule item and account are the ones its session steps count against.
    defaults.writeBackupFailureCount = [this](const QuarvelScheduleItem *, const QString &message) {
        mServices->countBackupFailure(message);
    };
    defaults.stopProgressChannel = [this](const QString &, const QString &) {
        mServices->stopProgressChannel(QStringLiteral("Backup"), QStringLiteral("2"));
    };
    defaults.daemonTrace = [this](const QString &line) { mServices->daemonTrace(line); };
    defaults.daemonSession = [this](const QString &line) { mServices->daemonSessionLine(line); };
    // The watch runs on the thread whose event loop carries the job's children.
    mDefaults = std::make_unique<DriverRunDefaults>(
        m.state, mPaths.pathForKey(QStringLiteral("DeamonPreferencePath")), defaults, m.context);
    mEngines->setFinished([this](int engine) { mRuns->processFinishedOfEngine(engine); });
}

DriverJob::~DriverJob()
{
    mAlive.reset();
    if (mEngines) {
        mEngines->waitForLaunches();
        // Queued work of the engines reaches the parts below, which go before the engines do.
        mEngines->retire();
    }
    if (mRuns)
        mRuns->waitForLists();
}

void DriverJob::sizeRun(const QString &program, const QStringList &arguments)
{
    QString profile, password;
    {
        std::lock_guard lock(m.state.lock());
        profile = m.state.currentDaemonOperationProfile;
        password = m.state.gPasswordString;
    }
    const QString engine = arguments.contains(QStringLiteral("-j")) ? QStringLiteral("A") : QStringLiteral("B");
    const QString folder = QFileInfo(mPaths.pathForKey(QStringLiteral("SchedulerSourceAFilePath"))).path();
    QuarvelEngineOneShotRun run(profile);
    const QString failure = run.run(QStringList{program} + arguments, folder + QStringLiteral("/SizeOutData_") + engine,
                                    folder + QStringLiteral("/SizeErrorData_") + engine,
                                    DriverVornCommandLine::environment(false, password));
    if (!failure.isEmpty())
        mServices->daemonTrace(QStringLiteral("The size run of engine %1: %2").arg(engine, failure));
}

AccountType DriverJob::accountType() const
{
    switch (m.accountType) {
    case 1:
        return AccountType::DedupDBFetch;
    case 2:
        return AccountType::Dedup;
    case 3:
        return AccountType::Rsync;
    default:
        return AccountType::Plain;
    }
}

std::unique_ptr<DriverWifiSmallFiles> DriverJob::makeWifiPath()
{
    DriverWifiSmallFiles::Places places = m.wifiPlaces ? m.wifiPlaces() : DriverWifiSmallFiles::Places();
    bool webDav = false;
    QString account;
    {
        std::lock_guard lock(m.state.lock());
        const QString destination = m.state.mDestinationPath;
        if (places.stagingFolder.isEmpty())
            places.stagingFolder = m.state.tempDestinationPath;
        if (places.deviceFolder.isEmpty())
            places.deviceFolder = destination;
        // The batches' members are named from the staging folder's name, so they land in the
        // destination when unzipped in its parent.
        if (places.unzipFolder.isEmpty() && !destination.isEmpty())
            places.unzipFolder = QFileInfo(destination).path();
        account = m.state.gQuarvelUserName.isEmpty() ? m.account : m.state.gQuarvelUserName;
        if (places.listingFolder.isEmpty())
            places.listingFolder = listingFolderLocked();
        webDav = m.state.isQuarvelWifiDevice;
    }
    if (places.recordFolder.isEmpty())
        places.recordFolder = mPaths.pathForKey(QStringLiteral("ScheduleBackupFolderPath"));
    if (places.profile.isEmpty())
        places.profile = m.profile;
    DriverWifiSmallFiles::Hooks hooks;
    hooks.stopFinishCheck = [this] { mFinishCheckOn = false; };
    hooks.cleanUpSection = [this] { mEnds->cleanUpSection(); };
    hooks.fileOnDevice = [this](const QString &line) { mParser->updateWifdUredodProgress(line, mStarted); };
    hooks.batchClosing = [this](qint64) { flushListing(); };
    auto made = std::make_unique<DriverWifiSmallFiles>(m.state, places, hooks);
    if (webDav)
        made->setWebDavDevice(account, m.profile);
    return made;
}

QString DriverJob::listingFolderLocked() const
{
    const QString account = m.state.gQuarvelUserName.isEmpty() ? m.account : m.state.gQuarvelUserName;
    if (m.state.mLocalBackupDestinatioPath.isEmpty() || account.isEmpty())
        return {};
    return QDir::cleanPath(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBLocalFolder")),
                                                             {m.state.mLocalBackupDestinatioPath, account}));
}

std::shared_ptr<DriverListingRecords> DriverJob::listing()
{
    DriverListingRecords::Place place;
    {
        std::lock_guard lock(m.state.lock());
        if (!m.state.mIsLocalBackup || m.state.isRestore)
            return nullptr;
        place.folder = listingFolderLocked();
        place.account = m.state.gQuarvelUserName.isEmpty() ? m.account : m.state.gQuarvelUserName;
        place.computer = m.state.mFolderNameForMultiplePCBackup;
    }
    place.profile = m.profile;
    place.dedup = m.accountType == 1 || m.accountType == 2;
    std::lock_guard guard(mListingLock);
    if (!mListing)
        mListing = std::make_shared<DriverListingRecords>(place);
    return mListing;
}

void DriverJob::flushListing()
{
    std::shared_ptr<DriverListingRecords> records;
    {
        std::lock_guard guard(mListingLock);
        records = mListing;
    }
    if (records)
        records->flush();
}

DriverWifiSmallFiles &DriverJob::wifiSmallFiles()
{
    {
        std::lock_guard guard(mWifiLock);
        if (mWifi)
            return *mWifi;
    }
    // Made outside the lock: the state is never asked for while the path's lock is held.
    auto made = makeWifiPath();
    std::lock_guard guard(mWifiLock);
    if (!mWifi)
        mWifi = std::move(made);
    return *mWifi;
}

void DriverJob::stopUnarchivingForWifdUredod()
{
    std::lock_guard guard(mWifiLock);
    if (mWifi)
        mWifi->stopUnarchivingForWifdUredod();
}

void DriverJob::startFinishCheck()
{
    if (!mFinishCheckOn.exchange(true))
        nextFinishCheck();
}

void DriverJob::nextFinishCheck()
{
    std::weak_ptr<int> alive = mAlive;
    mServices->later(kFinishCheckInterval, [this, alive] {
        if (!alive.lock() || !mFinishCheckOn)
            return;
        // An engine that still runs, or waits for its retry, may stage more small files: the phase
        // ends only after it, or their files would never reach the device.
        bool retrying = false;
        {
            std::lock_guard lock(m.state.lock());
            retrying = m.state.mEngineOneRetryFlag || m.state.mEngineTwoRetryFlag;
        }
        if (!retrying && !mEngines->running(1) && !mEngines->running(2) && wifiSmallFiles().checkForOperationFinish())
            return;
        if (mFinishCheckOn)
            nextFinishCheck();
    });
}

void DriverJob::endWifiPhase()
{
    // The journals of the last files are closed before the open ones are listed.
    flushListing();
    std::lock_guard lock(m.state.lock());
    const QString staging = m.state.tempDestinationPath;
    const bool wifiDevice = m.state.mIsWifiDevice;
    const bool clean = m.state.isLessThan3MBBackupStartedSchB && m.state.mFailureCount == 0 &&
                       !m.state.mAccountUnderMaintananceErrFlag && !m.state.mVornQuotaExceeded;
    mFinishCheckOn = false;
    std::lock_guard guard(mWifiLock);
    if (clean && mWifi && !mWifi->listingFolder().isEmpty()) {
        // The journals still being written are listed for the next listing merge ("" when none).
        QStringList open = mWifi->inProgressJournals();
        if (open.isEmpty())
            open << QString();
        QuarvelOperationFileAccess::replaceFile(mWifi->listingFolder() + QStringLiteral("/wifiZpt"),
                                                PropertyList::toData(QVariantList(open.cbegin(), open.cend())),
                                                m.profile, 0644);
    }
    if (wifiDevice && !staging.isEmpty()) {
        // The staging folder lies in the profile's folders: removed with its user's rights.
        const QString parent = QFileInfo(staging).path();
        UserFileIdentity::runForPath(parent, m.profile, [&] { return QDir(parent).removeRecursively(); });
    }
}

void DriverJob::queueConsoleItem(const QVariantMap &item)
{
    QString profile = m.profile;
    QString user = m.account;
    {
        std::lock_guard lock(m.state.lock());
        if (m.state.gCurrentSchedule) {
            profile = m.state.gCurrentSchedule->profileName();
            user = m.state.gCurrentSchedule->quarvelUserName();
        }
    }
    const auto channels = UserDS::userDsObject()->connChannelForProfile(profile);
    if (!channels)
        return;
    const QString entry = LegacyConsoleItems::updateProgressInPresistance(
        item, item.value(QStringLiteral("type")).toString(), user,
        item.value(QStringLiteral("opType")).toString());
    // The first transfer item ends the preparing-list items, and what they left is dropped.
    LegacyConsoleItems::queueOnEveryChannel(*channels, entry, mServices->stopPreparingList());
}

bool DriverJob::launchStunnel()
{
    if (m.launchStunnel)
        return m.launchStunnel();
    return mServices && mServices->launchStunnel();
}

bool DriverJob::busy() const
{
    return m.state.isRunning() || mEngines->running(1) || mEngines->running(2);
}

void DriverJob::backupXattributes()
{
    QStringList set;
    DriverAttributes::Backup backup;
    {
        std::lock_guard lock(m.state.lock());
        set = m.state.mSelectedFilePaths;
        backup.destinationPath = m.state.mDestinationPath;
    }
    const QString root = mPaths.pathForKey(QStringLiteral("RootUserFolder"));
    if (!m.attributeAccount || root.isEmpty()) {
        mServices->trace(QStringLiteral("Time Machine attributes not saved: no account or account folder for them"));
        return;
    }
    backup.stagingRoot = root + QStringLiteral("/TimeMachine/");
    backup.account = m.attributeAccount();
    backup.manager = m.attributeManager ? m.attributeManager() : std::make_shared<QVXattrBackupManager>();
    backup.trace = [this](const QString &line) { mServices->daemonTrace(line); };
    DriverAttributes::backupXattributes(set, backup);
}
