#pragma once

#include "common/platform/CoreOperationRequest.h"
#include "engine/foundation/ProfileContext.h"
#include "engine/operations/CoordinatedOperationController.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

class QuarvelCoreOperationManager;
class QuarvelOperationDataModel;
class QuarvelOperationLogsController;
class QuarvelUserData;

// The base of the backup and restore controllers. The coordinator creates one per running
// operation and hands it the operation details; the controller turns them into the operation
// records, reads the account from the sign-in files, owns the manager that runs the operation and
// the operation's logs, sends every progress message to the applications, forwards pause, resume,
// cancel and bandwidth changes to the manager, and offers the completion steps its subclasses
// call.
//
// Controllers live in shared pointers: the manager thread and the completion keep their
// controller alive until they are done with it.
class QuarvelCoreOperationMainController
    : public CoordinatedOperationController,
      public QuarvelCoreOperationManagerProtocols,
      public std::enable_shared_from_this<QuarvelCoreOperationMainController> {
public:
    QuarvelCoreOperationMainController();
    ~QuarvelCoreOperationMainController() override;
    QuarvelCoreOperationMainController(const QuarvelCoreOperationMainController &) = delete;
    QuarvelCoreOperationMainController &operator=(const QuarvelCoreOperationMainController &) = delete;
    // Where a local backup of `account` keeps its files on `drive`.
    static QString localBackupFolderOnDrive(const QString &drive, const QuarvelUserData &account);

    // ---- The coordinator's and the engine shell's calls ----
    void beginOperationWithDetails(const CoreOperationRequest &request) override;
    void cancelOperationWithDetails(const CoreOperationRequest &request) override;
    void interruptForEngineStop() override;
    void pauseResumeOperationWithPauseState(bool pauseState, const CoreOperationRequest &request) override;
    void bandwidthThrottleChanged() override;
    void resendLastProgress() override;
    void volumeUnmountNotificationForVolumeName(const QString &volume) override;

    std::shared_ptr<QuarvelOperationDataModel> opModelData() const override { return mOpModelData; }
    QuarvelOperationLogsController *logsManager() const { return mLogsManager.get(); }
    QString profileName() const override { return mProfileName; }
    // The profile as the request found it, made once when the operation begins.
    const ProfileContext &profileContext() const { return mContext; }
    QString operationId() const override { return mOperationId; }
    std::shared_ptr<QuarvelUserData> userObject() const override { return mUserObject; }
    qint32 OperationType() const { return mOperationType; }
    qint32 OperationDetailedType() const override { return mOperationDetailedType; }
    // The error text of the logs' error record.
    QString operationErrorDescription() const override;
    bool notifySpecialFailureState() const { return mNotifySpecialFailureState; }
    std::shared_ptr<QuarvelCoreOperationManager> operationManager() const;

    // ---- Manager reports shared by backups and restores ----
    void operationDidStart() override;
    // A file-progress message at most every 0.25 s; every file goes to the logs.
    void operationDidReceiveSuccessFileData(const QVariantMap &progressData) override;
    void operationDidReceiveSuccessFile(const QuarvelFileProgressReport &file) override;
    void operationDidReceiveErrorFileData(const QuarvelOperationErrorDataModel &record) override;
    // A line in the user's log, and the applications show the run as retrying until the next file.
    void operationIsWaitingForEngine(std::chrono::seconds quiet) override;
    // A line in the user's log: the interruption a retry waited out is over.
    void operationDidResumeAfterRetry() override;
    // The retry frame again, at most once a second, with the elapsed time of now.
    void operationIsWaitingToRetry() override;
    void operationDidSkipItem(const QString &path, const QString &reason) override;
    void operationDidSkipUnnamedItems(qint64 count, const QString &reason) override;

protected:
    // The set-up of an operation from its details.
    void initializeOperationWithDetails(const CoreOperationRequest &request);
    void sendStartTCPToClientForOperation();
    void sendTCPMessageWithData(const QVariantMap &message, int type);
    void pushPauseResumeState();
    void writeTraceWithString(const QString &text, bool shouldWriteImmediately) const;
    void startWritingForAllLogFiles();
    // A message dictionary holding "progressData", or an error record.
    void updateLogsinfoWithMsg(const QVariantMap &message, const QuarvelOperationErrorDataModel *error);
    // A finished file's line in the session and details logs (files found in sync have none).
    void writeFileProgressLine(const QuarvelFileProgressReport &file);
    void taskCompleteStatusUpadateInAllLogFiles(qint32 status, const QVariantMap &completion);
    void updateQuotaDetails(double bytesAdded);
    void processOperationCompletion();
    // Gives the restored computer folder of an rsync-type account's restore to the profile's user.
    void changePermissionForRestoreLocationRecursively();
    bool isAutomaticPowerOffOnScheduleJobCompletionSetingEnbaled() const;
    // What the scheduler is told when a scheduled operation ends: whether the account asked for the
    // power-off, and the profile and the session log of the job, so that the power-off or sleep
    // is asked as that profile's user and a refusal lands in her log.
    QVariantMap scheduleCompletionDetails(bool powerOff) const;
    QString getLocalBackupDrivePath() const;
    void checkForPermissionDeniedFiles();

    // A retry, with what interrupted the run, in the user's log and to the applications
    // (progress type 3, its reason under "retryReason").
    void noteRetry(const QString &reason);
    // Progress type 3: "retryCount" (the run's retries so far), "retryReason" (the last one) and
    // "progressData" (its figures now, the elapsed time going on while nothing moves).
    void sendRetryFrame();
    // A copy of the progress envelope with the progress type set.
    QVariantMap envelopeWithProgressType(int progressType) const;
    // The completion dictionary: the envelope with progress type 6 and, with the status data, its
    // entries and "completionStatus".
    QVariantMap completionDictionary(qint32 status, const QVariantMap &statusData) const;
    void setOperationManager(std::shared_ptr<QuarvelCoreOperationManager> manager);
    // Configures the manager and runs its startOperationExecutionWithDetails() on a new thread;
    // without a manager the operation ends at once as failed.
    void startManager(const CoreOperationRequest &request, const QString &missingManagerReason);
    // Ends the run at once as failed, the reason in its completion; the start has been sent.
    void failAtOnce(const QString &reason);
    // Fails the run when the account's sign-in details cannot run it; true when it did.
    bool failWhenSignInUnusable();
    // Keeps the controller alive while the returned holder lives and then lets it go on a thread of
    // its own, so a completion never frees its controller under its own feet or inside the
    // manager's or engine pool's threads.
    [[nodiscard]] std::shared_ptr<void> holdUntilCompletionEnds();

private:
    void setUserDataWithUserName();
    void setOperationDataObjectWithDict(const CoreOperationRequest &request);
    void setOperationDataForVersionWithDetails(const CoreOperationRequest::OperationData &operation);
    QString acceptedRestoreLocation(const QString &requested);
    void initializeOpProgressDict();
    void writePauseState(bool paused);
    // Hands the run back to the coordinator, once, and then sends the held completion message: a
    // request sent on hearing it finds the slot free.
    void releaseSlot();

    QString mProfileName;
    ProfileContext mContext;
    // Names this run in every frame it sends: the applications of a profile all hear every run
    // of the account and keep to the ones they started or follow.
    const QString mOperationId;
    // The token the starting application put in its request, echoed so it knows its own run.
    QString mRequestId;
    std::shared_ptr<QuarvelUserData> mUserObject;
    mutable std::mutex mManagerLock;
    std::shared_ptr<QuarvelCoreOperationManager> mOperationManager;
    std::shared_ptr<void> mTraceHold; // the trace files are kept while the run lasts
    std::unique_ptr<QuarvelOperationLogsController> mLogsManager;
    qint32 mOperationType = 0;
    qint32 mOperationDetailedType = 0;
    QVariantMap mOpProgressDict;
    std::shared_ptr<QuarvelOperationDataModel> mOpModelData;
    // Reports of one manager come one at a time; the lock keeps the time and text consistent
    // with the pause and resend requests of other threads.
    mutable std::mutex mProgressLock;
    // When the last progress message went, as an instant (0: none yet); read for every file, so no
    // local time and its time-zone lookup.
    qint64 mProgressMsgMs = 0;
    // When the last retry frame went (0: none yet), and the reason of the last retry.
    qint64 mRetryFrameMs = 0;
    QString mRetryReason;
    QString mSkipErrorStr = QStringLiteral("");
    std::atomic<bool> mNotifySpecialFailureState{true};
    std::atomic<bool> mSlotReleased{false};
    // Why the account's sign-in details cannot run the operation; empty when they can.
    QString mSignInProblem;
};
