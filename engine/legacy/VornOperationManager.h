#pragma once

#include "engine/legacy/LegacyRunTimers.h"
#include "engine/legacy/LegacyControlFiles.h"
#include "engine/legacy/LegacyDatabaseFeed.h"
#include "engine/legacy/LegacyEngine.h"
#include "engine/legacy/LegacyEngineCompletion.h"
#include "engine/legacy/LegacyErrorClassifier.h"
#include "engine/legacy/LegacyJobEnding.h"
#include "engine/legacy/LegacyJobTransfer.h"
#include "engine/legacy/LegacyKeySessionFile.h"
#include "engine/legacy/LegacyTransferProgress.h"
#include "engine/legacy/LegacyWalkLists.h"

#include "common/account/QuarvelEngineSecretFiles.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// What the transfer manager of the older job path tells its job controller.
class VornBackupRestoreHandlerProtocol {
public:
    virtual ~VornBackupRestoreHandlerProtocol() = default;
    virtual void operationDidStart() = 0;
    // A progress record of a file.
    virtual void operationDidReceiveData(const QVariantMap &record) = 0;
    // Exactly one of the next four ends every started job.
    virtual void operationDidFinishSuccessfully() = 0;
    virtual void operationDidFailWithError(const QString &message) = 0;
    virtual void operationDidCancel() = 0;
    virtual void operationDidFailWithOverQuota() = 0;
    // Files the engines could not move, with the reason.
    virtual void operationDidReceiveErrors(const QList<LegacyErrorClassifier::FileError> &errors) { (void)errors; }
    virtual void operationStartedRetrying(int engine) { (void)engine; }
    // The throttle value and its preference key in force for the engines (backups).
    virtual void bandwidthThrottleValueDidChange(const QString &value, const QString &key)
    {
        (void)value;
        (void)key;
    }
    // An engine started (true) or stopped (false).
    virtual void setEnginesStopped(bool started) { (void)started; }
    // A line for the job's session log as it stands (the rsync manager's engine errors).
    virtual void sessionLogLine(const QString &line) { (void)line; }
    // A file record ("FILE_PATH", "FILE_SIZE", "transferMode") the account now holds without an
    // upload: found there (false) or linked to content it held (true).
    virtual void updateFileListForNonUploadedFiles(const QVariantMap &record, bool linkCreated)
    {
        (void)record;
        (void)linkCreated;
    }
};

// The per-job transfer manager of the older path for one online backup or restore: lays out the
// operation folder and its control files, writes the job's paths as numbered batches, runs them
// through two engines that share the batches, classifies their errors, retries them, and ends the
// job once with the outcome its flags and counters give. Secrets reach the engines only as
// owner-only files; the key session file goes whichever way the job ends. Every call and
// call-back runs on the thread that started the job, which must run an event loop.
class VornOperationManager : public LegacyJobTransfer {
public:
    struct Settings {
        bool restore = false;
        int accountType = 0; // 0 storage; 1 and 2 dedup
        QString profile;     // the user the engines run as
        QString account;
        QString supportFolder;
        QString executable;
        QString server;
        QString portArgument; // "--port=..."
        QString passwordFile; // owner-only, in the engine's encoded form
        bool defaultKey = true;
        // A private-key account's key folder ("<folder>/<account>/ZPKey.txt").
        QString keyFolder;
        QString proxyArgument;
        // The computer folder on the account ("/MyMac").
        QString destinationPath;
        // Restores: the local folder the files go to, and the account folder the listed paths are
        // relative to (with its final "/"); without one the paths are full account paths.
        QString restoreDestination;
        QString restoreFolder;
        bool useEngineTwo = true;
        // The small files of a Wi-Fi device backup, staged for the device: each file finished
        // goes on to the device also while the job is paused.
        bool deviceSmallFiles = false;
        // A job with a local drive or Wi-Fi device: backups copy onto `destinationPath`, the
        // device folder, and restores read from it.
        bool local = false;
        // Local jobs: the stored key and account checksums match fresh ones.
        bool checksumsValid = false;
        // Dedup accounts (types 1 and 2): the computer's device id and server root. Online backups
        // name the computer by the destination's name; with the dedup flows on the engine also
        // reports each file's seek id. A local backup keeps "dbpaths.xml" beside its destination
        // and goes into the server root's folder.
        QString deviceId;
        QString serverRoot;
        bool seekId = false;
        // Dedup restores: the device and computer name the files come from, and whether they come
        // from the trash (a trash search or the dedup trash).
        QString sourceDeviceId;
        QString sourceNickName;
        bool searchRestore = false;
        bool dedupTrashRestore = false;
        QuarvelEngineTimings timings;
        std::chrono::milliseconds finishDelay{1000};
        // The owner-only files the planner wrote for the engines (password, key): removed with
        // the job, whichever way it ends. With a key file here no key session file is made.
        std::shared_ptr<QuarvelEngineSecretFiles> secrets;
        QString keyFile;
        // How often a running backup looks at the throttle settings and the idle state, so that a
        // change reaches its engines within about that time.
        std::chrono::milliseconds throttleRefresh{1000};
        // The web console's items of the job (the preparing items every `preparingInterval`
        // until the first transfer item, the transfer items, the stop item); the profile's
        // console session from UserDS unless set.
        std::chrono::milliseconds preparingInterval{5000};
        std::function<std::shared_ptr<ConnectedChannels>(const QString &profile)> consoleSession;
        // Runs the call after the pause on the job's thread; a single-shot timer unless set.
        std::function<void(std::chrono::milliseconds pause, std::function<void()> then)> later;
        std::function<void(const QString &line)> trace;
    };

    VornOperationManager(Settings settings, VornBackupRestoreHandlerProtocol *delegate);
    ~VornOperationManager() override;
    VornOperationManager(const VornOperationManager &) = delete;
    VornOperationManager &operator=(const VornOperationManager &) = delete;

    // Starts the job on the paths (backups: local paths; restores: account paths) and returns at
    // once; false, with the job failed through the delegate, when it cannot start.
    bool start(const QStringList &paths) override;
    using RestoreGroup = LegacyJobTransfer::RestoreGroup;
    // Starts a restore of several groups; each batch holds the paths of one group only.
    bool startRestore(const QList<RestoreGroup> &groups) override;
    // Starts a backup fed while it runs: the feed reads the file-state database through `source`
    // (its pages, the walk's state, the totals), its rows become batches as they are handed over,
    // idle engines take the first ones, and the job ends once the feed has ended and the engines
    // have run every batch. The manager sets the feed's hand-over, stop and pause hooks.
    bool startFed(LegacyDatabaseFeed::Kind kind, LegacyDatabaseFeed::Hooks source) override;
    // Starts a backup whose lists are written while its set is walked: the walker hands over each
    // file it finds (`walkFoundFile`, on the walker's thread), which the list writer gathers into
    // batches of twice the list size, leaves out what `filter` excludes and writes as two lists
    // balanced by bytes; idle engines take the first lists at once, the rest as they finish. The
    // walk's end (`walkEnded`, on the job's thread) writes what is left, or ends the job formally
    // when nothing is to run. False, with the job failed, when it cannot start.
    bool startWalk(std::function<QStringList(const QStringList &paths)> filter);
    void walkFoundFile(const QString &path, quint64 size);
    // `stopped`: the walk was stopped; what it gathered is not written.
    void walkEnded(bool stopped);
    void cancel() override;
    void pause(bool paused) override;
    // A running backup takes the throttle value now in force; the delegate hears of a change.
    void refreshThrottle() override;
    // The pause and throttle steps of a running backup, shared with the rsync accounts' manager.
    static void pauseBackup(LegacyControlFiles &control, LegacyTransferProgress &progress, bool paused);
    static void refreshBackupThrottle(LegacyControlFiles &control,
                                      VornBackupRestoreHandlerProtocol &delegate);
    // The console items and throttle refresh of a job of either manager.
    static LegacyRunTimers::Settings runTimerSettings(const Settings &settings, std::function<bool()> walkEnded,
                                                      std::function<void()> refreshThrottle);
    bool isRunning() const override { return mRunning; }
    bool isLocal() const override { return mSettings.local; }

    const Settings &settings() const { return mSettings; }
    const LegacyTransferProgress &progress() const override { return mProgress; }
    void addListedBytes(quint64 bytes) override
    {
        mProgress.updateCounters([bytes](LegacyTransferProgress::Counters &c) { c.totalBytes += qint64(bytes); });
    }
    const LegacyErrorClassifier &classifier() const { return mClassifier; }
    const LegacyControlFiles &controlFiles() const { return mControl; }
    // The key session file of the running job; empty without one.
    QString keySessionFilePath() const { return mKeyPath; }

private:
    bool startBatches(const QList<RestoreGroup> &groups, quint64 considered);
    // The steps every start shares up to the lists: state reset, operation folder, dedup device,
    // throttle and key; false, with the job failed, when one cannot be done.
    bool prepareStart(std::optional<LegacyControlFiles::Throttle> &throttle);
    // A fed or walked run whose list writer is made: no engine yet, lists still to come, started.
    void startListedRun(const std::optional<LegacyControlFiles::Throttle> &throttle);
    void feedRows(const QList<QVariantMap> &rows);
    void startIdleFedEngines();
    void endFeed(bool nothingToRun);
    // A walked list is on disk: the engines may take it.
    void walkListWritten(int number);
    // A job whose walk left nothing to run ends now, as its counts say.
    void exitBackupFormally();
    // A type-1 dedup account's flow: waits on the job's thread for the walk and its checksums,
    // then runs the flow, whose call-backs come back to the job's thread.
    void waitForChecksums(LegacyDatabaseFeed::Hooks source);
    void startChecksumFlow();
    void post(std::function<void()> call);
    bool dedup() const { return mSettings.accountType == 1 || mSettings.accountType == 2; }
    // A dedup backup's device and, on a local drive, its "dbpaths.xml"; false when it cannot go on.
    bool prepareDedupBackup();
    void removeSecrets();
    LegacyEngineRun runFor(int engine) const;
    bool handOver(int engine, bool small);
    void startEngine(int engine, bool relaunch);
    void classifyEndOfRun(int engine);
    void applyReport(const LegacyErrorClassifier::Report &report);
    void syncCompletionState();
    // Moves what the classifier counted since the last call into the job's counters.
    void takeClassifierCounts();
    void finishJob();
    // Marks the run started, starts its timers and tells the delegate (with the throttle in force).
    void announceStart(bool feedEnded, const std::optional<LegacyControlFiles::Throttle> &throttle);
    // The web console's items and the throttle refresh of a started job (on the job's thread).
    void startRunTimers();
    void stopRunTimers();
    void fail(const QString &message);
    void trace(const QString &line) const;

    Settings mSettings;
    VornBackupRestoreHandlerProtocol *mDelegate;
    LegacyControlFiles mControl;
    LegacyTransferProgress mProgress;
    LegacyErrorClassifier mClassifier;
    LegacyEngineCompletion mCompletion;
    LegacyJobEnding mEnding;
    LegacyKeySessionFile mKeyFile;
    std::array<std::unique_ptr<LegacyEngine>, 2> mEngines;
    // Fed jobs: the list writer, the feed and the engines it has started.
    std::unique_ptr<LegacyWalkLists> mLists;
    std::unique_ptr<LegacyDatabaseFeed> mFeed;
    std::array<bool, 2> mFedStarted{false, false};
    std::shared_ptr<LegacyChecksumFlow> mChecksumFlow;
    std::atomic<bool> mFlowStop{false};
    // The walker's thread reads it: the job was cancelled or its walk stopped.
    std::atomic<bool> mWalkStop{false};
    std::atomic<bool> mFlowPaused{false};
    // Lives on the job's thread: calls from the flow's threads are queued to it.
    std::unique_ptr<QObject> mContext = std::make_unique<QObject>();
    bool mFedTotalsTaken = false;
    std::array<QString, 2> mCurrentList;
    // The number naming each engine's output and error files.
    std::array<int, 2> mFlyCount{0, 0};
    std::array<QString, 2> mRestoreHeader;
    QString mKeyPath;
    QString mCriticalFailure;
    std::array<qint32, 2> mClassifierCountsTaken{0, 0};
    LegacyRunTimers mTimers;
    bool mFeedEnded = false;
    bool mRunning = false;
    bool mCancelled = false;
    // The walk ended the job with nothing left to run (its own end lines are traced).
    bool mFormalExit = false;
    // Some engine run ended with a non-zero status.
    bool mRunFailed = false;
    // A fed job that sent nothing while rows still wait ends with this instead of a success.
    QString mFeedFailure;
    // Pending timers must not reach a manager that is gone.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
