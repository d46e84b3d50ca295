#pragma once

#include "engine/driver/DriverAttributes.h"
#include "engine/driver/DriverDedupFlows.h"
#include "engine/driver/DriverEngineFilePaths.h"
#include "engine/driver/DriverErrorClassifier.h"
#include "engine/driver/DriverJobEnds.h"
#include "engine/driver/DriverJobServices.h"
#include "engine/driver/DriverListingRecords.h"
#include "engine/driver/DriverListFiles.h"
#include "engine/driver/DriverOutputParser.h"
#include "engine/driver/DriverQuotaFit.h"
#include "engine/driver/DriverRunDefaults.h"
#include "engine/driver/DriverRuns.h"
#include "engine/driver/DriverSizeCalculation.h"
#include "engine/driver/DriverVornEngines.h"
#include "engine/driver/DriverWifiLineRouter.h"
#include "engine/driver/DriverWifiSmallFiles.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

// One driver job put together: the two engine children with their launchers, the engine's own
// services for the ends, the lists, the output parsing and error classification of the running
// engines, the exclusion rules and sizes, and the entries `DriverRuns` that start it. The state
// is the controller's; what the job needs of the account comes in through its parts.
class DriverJob {
public:
    struct Parts {
        DriverState &state;
        const DriverPaths &paths;
        DriverLink *link = nullptr;
        // The thread whose event loop carries the children's reports and the delayed calls.
        QObject *context = nullptr;
        // 0 storage, 1 and 2 dedup, 3 rsync.
        int accountType = 0;
        // The account and profile whose exclusion rules the walk applies.
        QString account{};
        QString profile{};
        // Where the job's lists are written (a root run folder remade per run).
        DriverListFiles::Paths lists{};
        // The run folder of the engines' source and error files (root's 0711, made by the caller);
        // empty: where the path table puts them.
        QString engineFilesFolder{};
        std::function<DriverVornLauncher::Inputs()> vornInputs{};
        std::function<DriverRsyncLauncher::Inputs()> rsyncInputs{};
        std::function<bool()> launchStunnel{};
        std::function<QVariantMap()> quotaDetails{};
        std::function<std::unique_ptr<DriverRestoreSearchPort>()> makeSearch{};
        QuarvelEngineTimings timings{};
        // Dedup accounts: the flow's own engine runs, whether the flows are on (the status file),
        // and the pause scale of the database's pages (tests shorten them).
        std::function<DriverDedupFlows::Account()> dedupInputs{};
        std::function<bool()> dedupFlowsOn{};
        // The engine's status window: its sync strip after each output read.
        std::function<void()> displaySyncStatus{};
        double dedupPauseScale = 1.0;
        // The account the attributes of the set's Time Machine folders are uploaded to after a
        // backup, and their saver (the engine's own when none); without an account they are not
        // saved.
        std::function<ClientQVXattrBackupManager::Account()> attributeAccount{};
        std::function<std::shared_ptr<ClientQVXattrBackupManager>()> attributeManager{};
        // What the runs ask of the engine around the account.
        DriverRuns::Environment environment{};
        // How long the checksum and link flow's last wait may see nothing run and files uncounted.
        std::chrono::seconds linkStallLimit{600};
        // The Wi-Fi device small-file path's folders; those left empty are the run's own (set when
        // the backup starts): its staging folder, the destination on the device and its parent,
        // the batch records in "ScheduleBackupFolderPath", the destination drive's listing folder.
        std::function<DriverWifiSmallFiles::Places()> wifiPlaces{};
        // The shell's steps of the job's end (its session, report and counts).
        DriverJobServices::Session session{};
        // The low-battery stop: the account's entry of the battery settings, and the cancel of the
        // job with its reason.
        std::function<QVariantMap()> batteryStatus{};
        std::function<void(const QString &reason)> cancelBackup{};
        // The time of day the cut-off check compares with; the real one when none.
        std::function<QTime()> clock{};
        // The shell's side of each run's defaults: the bandwidth controls shown, the throttle file
        // written, and the 3-s re-evaluation of throttle and cut-off, which stops this job through
        // the call it is given.
        struct RunDefaults {
            std::function<void(const DriverRunDefaults::Bandwidth &bandwidth)> showBandwidth;
            std::function<void()> writeThrottleFile;
            std::function<void(const std::function<void()> &stopAtCutoff)> updateBandwidthThrottleInfo;
        };
        RunDefaults runDefaults{};
    };

    explicit DriverJob(Parts parts);
    ~DriverJob();
    DriverJob(const DriverJob &) = delete;
    DriverJob &operator=(const DriverJob &) = delete;

    DriverRuns &runs() { return *mRuns; }
    DriverVornEngines &engines() { return *mEngines; }
    DriverSizeCalculation &sizes() { return mSizes; }
    const DriverListFiles &lists() const { return *mFiles; }
    // The job still runs or one of its children has not ended yet.
    bool busy() const;
    // A scheduled backup reached its cut-off time: its engines stop and the job ends.
    void stopBackupDueToCutoff() { mDefaults->stopBackupDueToCutoff(); }
    // The job is replaced: its bandwidth watch stops.
    void stopWatch() { mDefaults->stopWatch(); }
    bool watching() const { return mDefaults->watching(); }
    // The Wi-Fi device small-file path, made on first use once the run's staging folder is known;
    // each file that reaches the device counts in the run's progress.
    DriverWifiSmallFiles &wifiSmallFiles();
    // Every cancel of a backup or restore: queued and running unzips stop and nothing more goes to
    // the device. Nothing to do when the job never made its Wi-Fi path.
    void stopUnarchivingForWifdUredod();

    // How often the small-file phase looks whether its last transfer has ended.
    static constexpr std::chrono::seconds kFinishCheckInterval{3};

private:
    // The parts' tunnel start, or the job's own for an rsync account.
    bool launchStunnel();
    AccountType accountType() const;
    // The size run of an rsync account's engine list, to its end.
    void sizeRun(const QString &program, const QStringList &arguments);
    void backupXattributes();
    std::unique_ptr<DriverWifiSmallFiles> makeWifiPath();
    void startFinishCheck();
    void nextFinishCheck();
    void endWifiPhase();
    // The destination drive's listing folder of the job's account (the state's lock held).
    QString listingFolderLocked() const;
    // The listing records of a local backup's run, made on first use; none for other jobs.
    std::shared_ptr<DriverListingRecords> listing();
    void flushListing();
    // A progress item for the web console's progress channels of the job's profile.
    void queueConsoleItem(const QVariantMap &item);

    Parts m;
    const DriverEngineFilePaths mPaths{m.paths, m.engineFilesFolder};
    const QDateTime mStarted = QDateTime::currentDateTime();
    DriverSizeCalculation mSizes;
    // Before the engines, which ask it at each start of an rsync account's engine.
    std::unique_ptr<DriverQuotaFit> mQuotaFit;
    std::unique_ptr<DriverVornEngines> mEngines;
    std::unique_ptr<DriverJobServices> mServices;
    std::unique_ptr<DriverJobEnds> mEnds;
    std::unique_ptr<DriverListFiles> mFiles;
    std::unique_ptr<DriverOutputParser> mParser;
    std::unique_ptr<DriverAccountCancel> mAccountCancel;
    std::unique_ptr<DriverErrorClassifier> mClassifier;
    std::unique_ptr<DriverRuns> mRuns;
    std::unique_ptr<DriverRunDefaults> mDefaults;
    std::unique_ptr<DriverDedupFlows> mDedup;
    std::unique_ptr<DriverWifiLineRouter> mRouter;
    std::atomic<bool> mFinishCheckOn{false};
    // Delayed finish checks hold it weakly: one due after the job went does nothing.
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
    std::mutex mListingLock;
    std::shared_ptr<DriverListingRecords> mListing;
    std::recursive_mutex mWifiLock;
    // Last: its worker and transfers report into the parts above and end before they go.
    std::unique_ptr<DriverWifiSmallFiles> mWifi;
};
