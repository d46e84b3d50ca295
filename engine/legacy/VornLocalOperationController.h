#pragma once

#include "engine/legacy/LegacyEjectedVolumes.h"
#include "engine/legacy/LegacyExclusionFilter.h"
#include "engine/legacy/LegacyJobController.h"
#include "engine/legacy/LegacyJobListing.h"
#include "engine/legacy/LegacyJobProgressMessages.h"
#include "engine/legacy/VornOperationManager.h"
#include "engine/legacy/LegacyWifiSmallFiles.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class ClientOnlineLogController;
class QObject;
class QTimer;

// The backup job of the older per-job path to a local drive or a Wi-Fi storage device
// ("IntLocalBackup"): it walks the local backup set on a thread of its own (exclusions, the FAT32
// limit, missing volumes), hands each file found to its transfer manager's lists, whose engines
// start on the first lists while the walk goes on, onto
// "<drive>/<ApplicationName>Local/<account>/<computer>", sends the account's windowed applications
// "Start", "SizeCalculated", "InProgress" (at most every 0.25 s, to the job's profile only) and one
// of "Success", "FailWithError" or "Cancel" with the result, writes the job's session log, and tells
// the shell it ended only once the walk and every engine run have ended (checked once a second).
// To a Wi-Fi storage device, files under 3 MiB go last: the engines stage them in the job's
// staging folder and each is put on the device by WebDAV, or in zip batches onto a device that is
// not the maker's own; a file the device refuses is a failed file.
class VornLocalOperationController : public LegacyJobController, private VornBackupRestoreHandlerProtocol {
public:
    struct Plan {
        // Without a reason the job runs.
        QString failure;
        // The account, engine and support folder; the job fills in the local parts.
        VornOperationManager::Settings manager{};
        QStringList backupSet{};
        QString applicationName{};
        // The folder of the job's session log ("<SessionLogsNewFolderPath>/Backup").
        QString sessionLogFolder{};
        // The walk sleeps between entries as configured; tests turn that off.
        bool pacedWalk = true;
        // The interval of the end-of-job check.
        std::chrono::milliseconds releaseInterval{1000};
        // A Wi-Fi device takes small files by WebDAV when it is the maker's own, by zip batches
        // copied onto its mounted folder otherwise.
        bool quarvelWifiDevice = true;
        // The device's listing folder, whose journals an unzipped batch commits.
        QString listingFolder{};
        // The session-log keeper's folder ("<RootUserFolder>/SessionUpload/Int", root's): the
        // job's operation messages go there; none keeps none. A local job uploads nothing.
        QString keeperFolder{};
        // A drive's listing, which gets every file copied; none records nothing (a Wi-Fi
        // device's files are listed by its own path).
        std::shared_ptr<LegacyJobListing> listing{};
        // What a successful end does before its marker and records: the attributes of the Time
        // Machine folders in the set go onto the drive, below the job's destination folder.
        std::function<void(const QString &destination)> afterBackup{};
    };
    using Planner = std::function<Plan(const LegacyJobStart &start)>;

    VornLocalOperationController(LegacyJobStart start, std::shared_ptr<LegacyJobDelegate> delegate, Planner planner);
    ~VornLocalOperationController() override;

    // Makes local-drive backups with the planner and leaves every other job type to `others`.
    static LegacyJobFactory factory(Planner planner, LegacyJobFactory others);
    // "<drive>/<application>Local/<account>/<computer>" (standardised); a drive given by name is
    // one under the volumes root.
    static QString driveRoot(const QString &drive);
    static QString destinationFolder(const QString &drive, const QString &applicationName, const QString &account,
                                     const QString &computer);

    void start() override;
    void stopProcess() override;
    void pauseProcess() override;
    void resumeProcess() override;
    void setStoppedByTimer(bool stopped) override { mStoppedByTimer = stopped; }
    void setDiskEjected(bool ejected) override { mDiskEjected = ejected; }
    // A volume that holds part of the backup set went away: the end reports the drive as
    // disconnected.
    void volumeUnmountNotificationForVolumeName(const QString &volume) override;

    bool mBackupPaused() const override { return mPaused; }
    QVariantMap getPauseStateInfo() const override { return mPauseStateData; }
    bool isRetry() const override { return mRetry; }

    QString sessionLogPath() const { return mSessionLog; }
    // The Wi-Fi small files' staging folder ("<support>/TempWifdUredodLocation/<destination's
    // last folder>").
    QString stagingFolder() const { return mStaging; }
    QString destination() const { return mDestination; }

private:
    friend class VornLocalOperationControllerTestAccess;
    struct Walk;

    void operationDidStart() override;
    void operationDidReceiveData(const QVariantMap &record) override;
    void operationDidFinishSuccessfully() override;
    void operationDidFailWithError(const QString &message) override;
    void operationDidCancel() override;
    void operationDidFailWithOverQuota() override;
    void operationDidReceiveErrors(const QList<LegacyErrorClassifier::FileError> &errors) override;
    void operationStartedRetrying(int engine) override;
    void bandwidthThrottleValueDidChange(const QString &value, const QString &key) override;
    void setEnginesStopped(bool started) override;
    // An engine error that named no file, described, goes to the session log.
    void sessionLogLine(const QString &line) override { sessionLine(line); }

    // `small`: a Wi-Fi device's small files, filtered.
    void walkEnded(QStringList small, quint64 smallBytes, bool stopped);
    // The normal files are done: the small ones go through the staging folder to the device.
    bool startSmallPhase();
    void smallPhaseEnded(const std::function<void()> &end);
    // A small file is on the device: it is recorded in the listing, told and logged only now.
    void smallFileOnDevice(const QVariantMap &details);
    // The progress message of a file record, at most one per pacing interval.
    void sendInProgress(const QVariantMap &record);
    LegacyTransferProgress::Counters counters() const;
    void send(const QString &state, const QVariant &data = QString(), bool profileOnly = false);
    void sessionLine(const QString &line);
    // A line for the session log and the keeper's messages.
    void sessionAndKeeperLine(const QString &line);
    void keeperMessage(const QString &text);
    QVariantMap result(const QString &errorText) const;
    void end(const QString &state, QVariantMap data, const QStringList &summary);
    // The session's record, end notices and status push, once, at the end.
    void closeSession(const QString &state, const QVariantMap &data);
    void releaseWhenIdle();
    // The journal list file "wifiZpt" in the device's listing folder at a success.
    void listJournalsInProgress();

    LegacyJobStart mStart;
    std::weak_ptr<LegacyJobDelegate> mDelegate;
    Planner mPlanner;
    Plan mPlan;
    std::unique_ptr<QObject> mContext; // the job's thread, for call-backs from the walk
    std::unique_ptr<ClientOnlineLogController> mKeeper;
    std::unique_ptr<VornOperationManager> mManager;
    // The normal files' manager while the small-file phase runs.
    std::unique_ptr<VornOperationManager> mNormalManager;
    std::unique_ptr<LegacyWifiSmallFiles> mWifi;
    QStringList mSmallFiles;
    quint64 mSmallBytes = 0;
    QString mStaging;
    bool mSmallPhase = false;
    bool mWifiDone = false;
    std::unique_ptr<LegacyExclusionFilter> mFilter;
    std::shared_ptr<LegacyEjectedVolumes> mVolumes;
    std::shared_ptr<Walk> mWalk;
    std::thread mWalkThread;
    std::unique_ptr<QTimer> mReleaseTimer;
    LegacyJobProgressMessages::InProgressPacing mPacing;
    QVariantMap mPauseStateData;
    QString mDestination;
    QString mSessionLog;
    QString mStartTime;
    QString mRecordStart; // "MM-dd-yyyy HH:mm:ss"
    int mEnginesRunning = 0;
    bool mEnumerationDone = false;
    bool mShowPercentage = false;
    bool mPaused = false;
    bool mRetry = false;
    bool mStopped = false; // the final message was sent
    bool mStoppedByTimer = false;
    // The destination went away while the job ran: its end says so and counts as a failure.
    bool mDiskEjected = false;
    bool mCancelRequested = false;
    bool mReleased = false;
};
