#include "driver/DriverJob.h"

#include "driver/DriverErrorReport.h"
#include "operations/TimeMachineAttributeSaver.h"

DriverJob::DriverJob(Parts parts) : m(std::move(parts)), mSizes(m.state)
{
    mSizes.loadRules(m.account, m.profile);

    DriverVornEngines::Parts engines{m.state, mPaths};
    engines.context = m.context;
    engines.inputs = m.vornInputs;
    engines.rsyncInputs = m.rsyncInputs;
    engines.launchStunnel = m.launchStunnel;
    engines.timings = m.timings;
    engines.trace = [this](const QString &line) { mServices->trace(line); };
    engines.daemonSessionLine = [this](const QString &line) { mServices->daemonSessionLine(line); };
    engines.output = [this](const QString &text, int engine) {
        mParser->parseOutput(text, engine, mStarted, accountType());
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
    errors.sessionLog = [this](const QString &line) { mServices->sessionLine(line); };
    errors.trace = [this](const QString &line) { mServices->trace(line); };
    errors.stopBackupDueToCutoff = [this] { mDefaults->stopBackupDueToCutoff(); };
    mClassifier = std::make_unique<DriverErrorClassifier>(m.state, errors);

    DriverOutputParser::Hooks output;
    output.inBackupList = [this](const QString &path) {
        return DriverErrorReport::containsFileInBackupList(m.state, path);
    };
    output.sessionLog = [this](const QString &line) { mServices->sessionLine(line); };
    // Local and Wi-Fi device backups keep listings of their own.
    output.listingRecord = [this](const QVariantMap &record, int) {
        {
            std::lock_guard lock(m.state.lock());
            if (m.state.mIsLocalBackup || m.state.isQuarvelWifiDevice)
                return;
        }
        mServices->addBackedUpFile(record.value(QStringLiteral("LDBFilePath")).toString());
    };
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
    mParser = std::make_unique<DriverOutputParser>(m.state, output);

    DriverRuns::Parts run{m.state, mPaths, *mServices, *mEnds, *mFiles};
    run.accountType = m.accountType;
    run.startEngine = [this](int engine, const QString &list) { mEngines->launch(engine, list); };
    run.userExcluded = [this](const QString &path) { return mSizes.shouldExcludeUserFile(path); };
    run.otherExcluded = [this](const QString &path) {
        return mSizes.shouldExcludeHiddenFile(path) || mSizes.shouldExcludeDefaultFile(path);
    };
    run.quotaDetails = m.quotaDetails;
    run.makeSearch = m.makeSearch;
    run.launchStunnel = m.launchStunnel;
    run.environment = m.environment;
    if (m.accountType == 1 || m.accountType == 2) {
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
        mDedup = std::make_unique<DriverDedupFlows>(dedup);
        run.dedupFlow = [this] { mDedup->run(); };
        run.dedupFlowsOn = m.dedupFlowsOn;
    }
    mRuns = std::make_unique<DriverRuns>(run);
    DriverRunDefaults::Hooks defaults;
    defaults.engineRunning = [this](int engine) { return mEngines->running(engine); };
    defaults.stopEngine = [this](int engine) { mServices->stopEngine(engine); };
    defaults.stopRSyncOperation = [this] { mServices->stopRSyncOperation(); };
    defaults.daemonTrace = [this](const QString &line) { mServices->daemonTrace(line); };
    defaults.daemonSession = [this](const QString &line) { mServices->daemonSessionLine(line); };
    mDefaults = std::make_unique<DriverRunDefaults>(
        m.state, mPaths.pathForKey(QStringLiteral("DeamonPreferencePath")), defaults);
    mEngines->setFinished([this](int engine) { mRuns->processFinishedOfEngine(engine); });
}

DriverJob::~DriverJob()
{
    if (mRuns)
        mRuns->waitForLists();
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

DriverWifiSmallFiles &DriverJob::wifiSmallFiles()
{
    std::lock_guard guard(mWifiLock);
    if (!mWifi) {
        DriverWifiSmallFiles::Places places = m.wifiPlaces ? m.wifiPlaces() : DriverWifiSmallFiles::Places();
        if (places.stagingFolder.isEmpty()) {
            std::lock_guard lock(m.state.lock());
            places.stagingFolder = m.state.tempDestinationPath;
        }
        DriverWifiSmallFiles::Hooks hooks;
        hooks.cleanUpSection = [this] { mEnds->cleanUpSection(); };
        hooks.fileOnDevice = [this](const QString &line) { mParser->updateWifdUredodProgress(line, mStarted); };
        mWifi = std::make_unique<DriverWifiSmallFiles>(m.state, places, hooks);
    }
    return *mWifi;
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
    backup.manager = m.attributeManager ? m.attributeManager() : std::make_shared<TimeMachineAttributeSaver>();
    backup.trace = [this](const QString &line) { mServices->daemonTrace(line); };
    DriverAttributes::backupXattributes(set, backup);
}
