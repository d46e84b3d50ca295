#pragma once

#include "common/network/ProxyController.h"
#include "common/platform/CoreOperationRequest.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "engine/foundation/ListingJobDetails.h"
#include "engine/foundation/ProfileContext.h"
#include "engine/operations/QuarvelCoreOperationProgressManager.h"
#include "engine/runner/QuarvelCoreOperationStatsModel.h"
#include "engine/runner/QuarvelEngineControllerOperationManagerProtocol.h"
#include "engine/runner/QuarvelEngineOperationManagerProtocol.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ClientQVXattrBackupManager;
class ClientUser;
class QuarvelCoreOperationEnginesController;
class QuarvelCoreOperationManagerProtocols;
class QuarvelDBManager;
class QuarvelEngineInputFilesCreator;
class QuarvelEngineSecretFiles;
class QuarvelFileProgressReport;
class QuarvelOperationDataModel;
class QuarvelUserData;
class ThumbnailOperationManager;

// The base of the managers that run one backup or restore. It holds what every operation needs:
// the operation folder with the control files through which engine runs are cancelled and
// throttled, the number of engines, the operation set, the engine pool, the progress and
// statistics, and it answers stop, pause, resume and bandwidth changes. It is the engine pool's
// delegate and the receiver of its engines' file results, which it books and reports to its
// controller.
//
// The controller creates the manager, gives it the account details, profile, operation data and
// itself as delegate, and runs the subclass's startOperationExecutionWithDetails() on a thread of
// its own. The base builds the backup argument table, books every file the engines report (one
// lock serialises those reports), keeps the listing database and the thumbnail queue informed,
// reconciles the counts at the end and reports the final status (sources
// QuarvelCoreOperationManagerResults.cpp and QuarvelCoreOperationManagerCompletion.cpp).
class QuarvelCoreOperationManager : public QuarvelEngineControllerOperationManagerProtocol,
                                    public QuarvelEngineOperationManagerProtocol,
                                    public ListingJobDetails {
public:
    QuarvelCoreOperationManager();
    ~QuarvelCoreOperationManager() override;
    QuarvelCoreOperationManager(const QuarvelCoreOperationManager &) = delete;
    QuarvelCoreOperationManager &operator=(const QuarvelCoreOperationManager &) = delete;

    // ---- Set by the controller ----
    QuarvelCoreOperationManagerProtocols *controllerDelegate() const;
    // The controller clears it before it goes.
    void setControllerDelegate(QuarvelCoreOperationManagerProtocols *controller);
    std::shared_ptr<QuarvelUserData> userObject() const override { return mUserObject; }
    void setUserObject(std::shared_ptr<QuarvelUserData> user) { mUserObject = std::move(user); }
    QString profile() const override;
    void setProfile(const QString &profile);
    // The profile as the controller's request found it; a run started without one makes its own.
    ProfileContext profileContext() const;
    void setProfileContext(const ProfileContext &context);
    // The profile for the run's file steps: its context's account and home when it has one.
    ProfileOwner fileOwner() const;
    std::shared_ptr<QuarvelOperationDataModel> operationData() const override { return mOperationData; }
    void setOperationData(std::shared_ptr<QuarvelOperationDataModel> data)
    {
        mOperationData = std::move(data);
    }
    bool notifySpecialFailureState() const override { return mNotifySpecialFailureState; }
    void setNotifySpecialFailureState(bool notify) { mNotifySpecialFailureState = notify; }

    // ---- Hooks of the subclasses ----
    // The manager thread's entry; every subclass replaces it.
    virtual void startOperationExecutionWithDetails(const CoreOperationRequest &request);
    // A failed dedup upload: retry it with another pending file of the same content.
    virtual void updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(const QVariantMap &) {}
    // A backed-up file of a type-1 account for the server account database.
    virtual void addBackupDetailsToAccountDBUpdater(const QVariantMap &) {}
    virtual void didSendToCollectLinkFailedDetails(const QuarvelFailedLinkEntries &) {}

    // ---- The run ----
    // The set-up of one run: profile, operation folder and control files, engine count,
    // operation set, throttle and progress.
    void setOperationDataWithDetails(const CoreOperationRequest &request);
    // The listing-database, thumbnail and server-mirror set-up of a backup.
    virtual void initializeBackupDetails();
    void initializeDBManager();
    void initilaizeThumbnailManager();
    void initializeDBUpdater();
    // The account record of the operation, for the thumbnail queue.
    ClientUser fetchUserDetails() const;
    // The proxy of the settings file ("ProxySetting"), for the engine arguments.
    void createProxyObject();
    std::optional<ProxyController> proxyObject() const;
    // Builds the engine argument table of a backup into opEngineArguments().
    virtual void setBackupArguments();
    // The start check: fails the operation itself (state 3 and a reason) and answers false when the
    // set is empty, or the destination is missing or not writable.
    bool shouldContinueOperation();
    // Local backups and restores take the profile's sign-in check files now (`AccountKeyChecks`).
    virtual void createTempFileForOfflineLogin();
    void createTempCheckSumsFile();
    // Whether the check files taken last agreed with the key and account of the last sign-in.
    bool validateCheckSumsFiles() override;
    // After a backup: the Time Machine databases' attribute lists, saved and uploaded.
    void initiateTimeMachineBackup();
    // How the attribute saver of Time Machine databases is made; none by default.
    static void
    setAttributeBackupManagerFactory(std::function<std::shared_ptr<ClientQVXattrBackupManager>()> factory);
    // Final count adjustments and failure entries of files the lists found missing or unreadable;
    // the count reconciliation (checkForFailureCountMismatch) runs inside the missing-files step.
    virtual void adjustConsideredFilesCount();
    virtual void updateFileStatsWithMissingFilesCount();
    virtual void writeErrorLogsForPermissionDeniedFolders();
    void writeFilesFailedToBackupToTrace();
    // Tells the listing-database and thumbnail work that the run ended.
    virtual void updateDBThumbnailCompletionWithStatus(bool completed);
    // Reports the final status to the controller, once: 2 with the error when failed (state 3),
    // 3 when cancelled (state 2), 0 otherwise.
    void updateControllerWithOperationCompletion();

    // ---- Requests from the controller ----
    virtual void cancelOperation();
    void pauseOperation();
    void resumeOperation();
    void stopOperation();
    // A file the run's engines need could not be written: the run fails with the reason and stops.
    void failForUnwritableRunFile(const QString &reason);
    // Only a restore's engines read a file the pool writes at their start; its manager ends the
    // run. Any other run only traces it.
    void enginesControllerCouldNotWriteRunFile(const QString &reason) override;
    void terminateAllOperation();
    void resetBandwidthThrottle();
    void SetLatestBandwidthThrottleValueForRsync();
    // A local destination went away; only the managers of local runs do something.
    virtual void localBackupDestinationEjectedDuringBackup() {}
    virtual void localBackupDestinationEjectedDuringRestore() {}
    virtual bool handlesLocalBackupDestinationEjectedDuringBackup() const { return false; }
    virtual bool handlesLocalBackupDestinationEjectedDuringRestore() const { return false; }
    // The last progress data; empty when there is none.
    QVariantMap getLastProgressDictionary() const;
    // The progress data as it stands now, while no file moves (the engines wait to retry): the
    // elapsed time and the estimate of this moment, no speed; the elapsed time alone before any file.
    QVariantMap progressWhileRetrying();
    // The retries the run's engines have made so far.
    qint64 retryCount() const { return mRetryCount; }
    // Sets the key to 1 in the operation's extra data.
    void updateOperationExtraDataWithKey(const QString &key, const QVariant &value = 1);

    // ---- Engine pool ----
    void enginesControllerDidCompleteAllEnginesProcessing() override;
    bool shouldCompleteEngineProcessing() override;
    bool shouldContinueEngineProcessing() override;
    bool canStopBackupAsEngineExceededRetryLimit() const override { return true; }
    void stopBackupAsEngineExceededRetryLimit() override;
    bool shouldSlowDownProgress() const override { return false; }
    QuarvelCoreOperationEnginesController *enginesController() const override
    {
        return mEnginesController.get();
    }
    const QuarvelEngineListCounters *engineListCounters() const override;

    // ---- Engine results ----
    void engineDidReceiveErrorForFileData(const QuarvelOperationErrorDataModel &record,
                                          const QuarvelEngineDetails &details) override;
    void engineDidCompleteProcessingwithEngineDetails(const QuarvelEngineDetails &details) override;
    void engineDidRecieveProgressForFileData(const QuarvelProgressMessage &progress,
                                             const QuarvelEngineDetails &details) override;
    void reAdjustConsideredFilesCount(const QuarvelCountCorrection &correction) override;
    void engineIsWaiting(std::chrono::seconds quiet, const QuarvelEngineDetails &details) override;
    void engineDidResumeAfterRetry(const QuarvelEngineDetails &details) override;
    void engineIsWaitingToRetry(const QuarvelEngineDetails &details) override;
    void engineDidStopWithEngineDetails(const QuarvelEngineDetails &details) override;
    void shouldSendToCollectLinkFailedDetails(const QuarvelFailedLinkEntries &entries) override;

    // ---- Per-file accounting (building blocks of the reports above) ----
    // The three counts of a finished file, with the manager's lock held.
    void updateSuccessForFileSize(quint64 bytes);
    void updateLinkSuccessForFileSize(quint64 bytes);
    void updateSyncForFileSize(quint64 bytes);
    void updateRetryFailureError(const QuarvelOperationErrorDataModel &record);
    void updateSkipErrorForFileData(const QuarvelOperationErrorDataModel &record);
    void updateFailureError(const QuarvelOperationErrorDataModel &record);
    // The lower-cased extension is one of the image types thumbnails are made of.
    bool isSupportedFileType(const QString &path) const;
    void addBackedupFileToDBManager(const QuarvelFileProgressReport &progress);
    void addToDBManager(const QString &file);
    void addBackedupFailedFileToDBManager(const QVariantMap &details);
    void addFileToCreateThumbnail(const QString &path);

    // ---- State ----
    QString pathForOperationFolder() const { return mPathForOperationFolder; }
    QString bandwidthThrottleEngineFilePath() const { return mBandwidthThrottleEngineFilePath; }
    QString cancelFilePath() const { return mPathForOperationFolder + QStringLiteral("intCancel"); }
    qint64 numberOfEngines() const { return mNumberOfEngines; }
    void setNumberOfEngines(qint64 count) { mNumberOfEngines = count; }
    QMap<QString, QString> opEngineArguments() const;
    void setOpEngineArguments(const QMap<QString, QString> &arguments);
    QuarvelEngineInputFilesCreator *engineInputFilesCreator() const { return mEngineInputFilesCreator.get(); }
    void setEngineInputFilesCreator(std::shared_ptr<QuarvelEngineInputFilesCreator> creator);
    QuarvelCoreOperationStatsModel progressStatsModel() const;
    QuarvelOperationErrorDataModel errorDataModel() const;
    void setErrorDataModel(const QuarvelOperationErrorDataModel &record);
    quint64 totalFilesConsidered() const { return mTotalFilesConsidered; }
    quint64 totalFileSizeConsidered() const { return mTotalFileSizeConsidered; }
    void setTotalFilesConsidered(quint64 count, quint64 bytes);
    quint64 skipCount() const { return mSkipCount; }
    double cumulativeBytesTransferred() const;
    std::shared_ptr<QuarvelDBManager> dbManager() const { return mDBManager; }
    std::shared_ptr<ThumbnailOperationManager> thumbnailManager() const { return mThumbnailManager; }
    // The folder whose files hand the account's secrets to the transfer engine; made on first use
    // inside "EngineOperationSecretFolderPath" for the profile's user, and removed with the manager.
    QuarvelEngineSecretFiles *engineSecretFiles();
    // The longest wait for the listing database to write its queue after an online backup (5 s).
    void setListingSettlePause(std::chrono::milliseconds pause) { mListingSettlePause = pause; }
    engine::EngineSupportFileManager &filePathManager() { return mFilePathManager; }
    void writeTraceWithString(const QString &text, bool shouldWriteImmediately = false) const;

protected:
    // Changes the statistics under the manager's lock.
    void updateStats(const std::function<void(QuarvelCoreOperationStatsModel &)> &change);
    // Changes the statistics and the progress record together under the manager's lock.
    void updateStatsAndProgress(const std::function<void(QuarvelCoreOperationStatsModel &,
                                                         QuarvelCoreOperationProgressManager &)> &change)
    {
        std::lock_guard lock(mLock);
        change(mProgressStatsModel, mProgressManager);
    }
    // The final steps of the subclass once every engine run has ended.
    virtual void completeOperation() {}
    // The engine pool set up for this operation's runs over the "File" lists; the caller gives it
    // the engine arguments.
    QuarvelCoreOperationEnginesController *prepareEnginePool();
    // The list creator's running totals become what the engines consider; a manager that counts
    // the files otherwise keeps its count and takes the bytes alone.
    void considerListTotals(const QVariantMap &cumulativeStatistics, bool keepFileCount = false);
    // A list is ready: counted by its kind ("File" or a small-file list) and given to an engine.
    void startEngineForNewList(qint64 index, const QVariantMap &cumulativeStatistics,
                               const QString &fileName);
    // The list creator is done: marks the lists complete and tells the controller, unless the
    // operation has stopped or is completing already (then false).
    bool acceptListsComplete();
    std::mutex &managerLock() const { return mLock; }

private:
    friend class QuarvelCoreOperationManagerTestAccess;
    void createOperationSupportPaths();
    void createDirectoryForTempFiles(const QString &folder);
    void setUserSelectedNumberOfEngines();
    bool shouldConsiderForLocalWifiWebdavTransferBackup() const;
    void fetchAndUpdateOperationSet();
    void writeCancelStatusInPlist(bool stopped);
    void inititalizeBandwidthThrottle();
    void setBandwidthThrottle();
    void writeBandwidthThrottleValue(const QString &value);
    // A control file the transfer engines read that could not be written while the run was set up:
    // the first one's reason fails the run before any engine starts.
    void noteUnwritableRunFile(const QString &path, const QString &error);
    void initializeProgressDetails();
    void updateCriticalError(const QuarvelOperationErrorDataModel &record);
    // Folds the pending skips into the considered counts once the lists are complete; the lock
    // is held.
    void adjustConsideredFilesCountLocked();
    // Books a finished file; the lock is held. True when a thumbnail is due.
    bool countFinishedFile(const QuarvelCoreOperationProgressModel &file,
                           const QuarvelEngineDetails &details);
    void deliverErrorToController(const QuarvelOperationErrorDataModel &record);
    bool failOperation(const QString &reason);

    mutable std::mutex mDelegateLock;
    QuarvelCoreOperationManagerProtocols *mControllerDelegate = nullptr;
    std::shared_ptr<QuarvelUserData> mUserObject;
    mutable std::mutex mProfileLock;
    QString mProfile;
    std::optional<ProfileContext> mContext;
    std::shared_ptr<QuarvelOperationDataModel> mOperationData;
    std::atomic<bool> mNotifySpecialFailureState{false};
    std::atomic<bool> mKeyChecksHold{false};
    engine::EngineSupportFileManager mFilePathManager;

    std::atomic<qint64> mNumberOfEngines{4};
    QString mPathForOperationFolder;
    QString mBandwidthThrottleEngineFilePath;
    QString mRunFileFailure;
    mutable std::mutex mTableLock;
    QMap<QString, QString> mOpEngineArguments;
    QVariantMap mThrottleDictionary;
    std::shared_ptr<QuarvelEngineInputFilesCreator> mEngineInputFilesCreator;

    // The manager's lock serialises the engines' reports, the statistics and the progress.
    mutable std::mutex mLock;
    QuarvelCoreOperationProgressManager mProgressManager;
    QuarvelCoreOperationStatsModel mProgressStatsModel;
    QuarvelOperationErrorDataModel mErrorDataModel;
    std::atomic<quint64> mTotalFilesConsidered{0};
    std::atomic<quint64> mTotalFileSizeConsidered{0};
    std::atomic<quint64> mSkipCount{0};
    std::atomic<qint64> mRetryCount{0};
    double mCumulativeBytesTransferred = 0;
    qint64 mBlockCount = 0;
    qint64 mVerificationFailedCount = 0;
    std::atomic<bool> mDidReportCompletion{false};

    std::optional<ProxyController> mProxyObject;
    std::shared_ptr<QuarvelDBManager> mDBManager;
    std::shared_ptr<ThumbnailOperationManager> mThumbnailManager;
    std::shared_ptr<ClientQVXattrBackupManager> mAttributeBackupManager;
    std::unique_ptr<QuarvelEngineSecretFiles> mEngineSecretFiles;
    QSet<QString> mImageExtensions;
    std::chrono::milliseconds mListingSettlePause{5000};

    // Last, so that it goes first: no engine reports into the members above once they are gone.
    std::unique_ptr<QuarvelCoreOperationEnginesController> mEnginesController;
};
