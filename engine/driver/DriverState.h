#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

class LegacyEngineRunner;
class QProcess;
class QuarvelScheduleItem;

// The state of the engine controller's own two-engine transfer driver: one object for the life of
// the process, owned by the controller and handed to every part of the driver. Each run resets
// what it needs at its start.
//
// The running flag is changed only by an atomic OR or AND with a full barrier, so any thread may
// read it. Every other field is read and written under lock(), which is recursive so that a
// part holding it may call another part that takes it too.
class DriverState {
public:
    using EnginePtr = std::shared_ptr<LegacyEngineRunner>;
    using ScheduleItemPtr = std::shared_ptr<QuarvelScheduleItem>;

    DriverState() = default;
    DriverState(const DriverState &) = delete;
    DriverState &operator=(const DriverState &) = delete;

    // A driver job is running.
    bool isRunning() const { return (mRunning.load(std::memory_order_seq_cst) & 1u) != 0; }
    void setRunning(bool running)
    {
        if (running)
            mRunning.fetch_or(1u, std::memory_order_seq_cst);
        else
            mRunning.fetch_and(~1u, std::memory_order_seq_cst);
    }

    std::recursive_mutex &lock() const { return mLock; }
    // The per-run containers of a job start empty (and the in-sync total at 0); the end of a job
    // lets them go the same way.
    void initializeRequiredDictionaryForBackup()
    {
        std::lock_guard guard(mLock);
        mTotalSyncFileList.clear();
        mTotalSyncFileListSize = 0;
        mEngineOneBackupFileList.clear();
        mEngineTwoBackupFileList.clear();
        mfilesToBeSkippedForEngineOne.clear();
        mfilesToBeSkippedForEngineTwo.clear();
        mUnTransferredBackupFileList.clear();
        mBackupsetTableDict.clear();
    }
    // A restore or backup of the driver runs: the start of another one is refused. An ended
    // restore leaves its mode set until the next backup clears it, so only a running one counts.
    bool isJobsInProgress() const
    {
        std::lock_guard guard(mLock);
        return (isRestore && isRunning()) || mIsBackupRunning;
    }
    // Some volume of the run's set was found gone.
    bool volumesEjected() const
    {
        std::lock_guard guard(mLock);
        return !ejectedVolumeSetForScheduleBackup.isEmpty();
    }
    // A backup, not a restore, of the driver runs: what its engines gathered belongs to a listing.
    bool isBackupRunning() const
    {
        std::lock_guard guard(mLock);
        return mIsBackupRunning && !isRestore;
    }

    // ---- Run kind and run flags ----
    bool mIsBackupRunning = false;
    bool isRestore = false;
    bool mIsLocalBackup = false;
    bool mIsWifiDevice = false;
    bool isQuarvelWifiDevice = false;
    bool mISCDPBackupRunning = false;
    bool mIsBackupCancel = false;
    // A storage-service account (engine `qvornutil`); otherwise an rsync-kind account.
    bool mIsVornUser = false;
    bool mIsUseSSL = false;
    bool mIsCutoffBackup = false;
    bool mEnableCutoffFlag = false;
    QDateTime cutOffTime;
    bool mDestinationNotFound = false;
    bool isBackupSetNil = false;
    bool isFailureMessage = false;
    bool mIsProgressClosedFlag = false;
    bool mAccountUnderMaintananceErrFlag = false;
    bool mIsUnauthorizedUser = false;
    qint64 mISEncFailedCount = 0;
    bool encFailCalledOnce = false;
    bool mVornQuotaExceeded = false;
    // An rsync account's list reached the remaining quota and was cut: the run ends over quota.
    bool bNoBackup2GBLimit = false;
    bool isEncryptionVerificationFailed = false;
    bool isLessThan3MBBackupStartedSchB = false;
    bool shouldStartEngineTwo = false;
    bool isNetworkRechable = true;
    bool isConnectionError = false;
    bool mIsDiskEjectedWhileBackupIsInprogress = false;
    QDateTime remoteProgressInterval;
    bool remoteBackupStop = false;

    // ---- Engines and connection ----
    EnginePtr mEngineOne;
    EnginePtr mEngineTwo;
    qint64 isEngine1Started = 0;
    qint64 isEngine2Started = 0;
    std::shared_ptr<QProcess> sslTask;
    QString guserName;
    QString gPasswordString;
    QString gServerName;
    QString gQuotaServerName;
    QString gQuarvelUserName;
    QString userServerRoot;
    QString mZephaneExecutorPath;
    QString mPrivateKeyFilePath;
    QString mRsyncListingStr;
    QString mEngineOneErrorStr;
    QString mEngineTwoErrorStr;
    QStringList mfilesToBeSkippedForEngineOne;
    QStringList mfilesToBeSkippedForEngineTwo;
    QVariantMap mEngineOneBackupFileList;
    QVariantMap mEngineTwoBackupFileList;
    QVariantMap mUnTransferredBackupFileList;
    QVariantMap mUnTransferredRestoreFileList;

    // ---- Retry state ----
    bool mEngineOneRetryFlag = false;
    bool mEngineTwoRetryFlag = false;
    qint64 mRetryCountEngine1 = 0;
    qint64 mRetryCountEngine2 = 0;
    bool mEngineOneRetryInProgress = false;
    bool mEngineTwoRetryInProgress = false;
    bool cleanUpSectionCalledAsRetryCountExceeded = false;
    bool isRetry = false;

    // ---- Counters, sizes and quota ----
    qint64 mBackupsetFileCount = 0;
    qint64 mBackupsetFileCount_LessThan3MB = 0;
    qint64 mBackupsetCountOnTheFly = -1;
    qint64 mBackupsetCountOnTheFly_LessThan3MB = -1;
    qint32 mTotalFileCount = 0;
    qint32 mSuccessCount = 0;
    qint32 mFailureCount = 0;
    qint32 mVerificationFailedCount = 0;
    qint32 mFileInSyncCount = 0;
    qint32 fileInSyncCount = 0;
    qint32 mSyncFilesCountTheFly = 0;
    quint64 successFileCount = 0;
    qint32 mBlockCounts = 0;
    quint64 mSwapCount = 0;
    quint64 mTotalSize = 0;
    quint64 mTotalBackupSize = 0;
    quint64 mTotalSizeForDedupUser = 0;
    quint64 mTotalBackedupSize = 0;
    quint64 mTotalSyncSize = 0;
    quint64 mTotalTransferedBytes = 0;
    quint64 mTotalTransferedBytes1 = 0;
    quint64 mTotalTransferedBytes2 = 0;
    quint64 mTotalTransferedBytes3 = 0;
    double mCumulativeSizeTillPreviousSession1 = 0;
    double mCumulativeSizeTillPreviousSession2 = 0;
    QVariantMap mTotalSyncFileList;
    // The sizes of the distinct paths in mTotalSyncFileList (a path reported twice counts once).
    double mTotalSyncFileListSize = 0;
    QVariantMap mBackupsetTableDict;
    double mUsedQuota = 0;
    double mTotalAvailableQuota = 0;
    // The account's quota record gave a total: only then are lists fitted to what it leaves.
    bool mQuotaKnown = false;
    double mTotalPausedTime = 0;

    // ---- Sets, lists and paths ----
    QStringList mSelectedFilePaths;
    QStringList mSelectedRestoreFilePaths;
    QStringList mFolderSetForRelativeRestore;
    qint64 mFolderCountForRelativeRestore = 0;
    QString mFolderForRelativeRestoreWrite;
    QString mFolderForRelativeRestoreRead;
    bool isSearchFinished = false;
    bool mFilesEnumerationDone = false;
    bool mFilesEnumerationComplete = false;
    // This computer's folder on the server ("/" or the multiple-computer folder); for a local
    // backup the full destination path.
    QString mDestinationPath;
    bool mIsMultipleMacBackup = false;
    QString mFolderNameForMultiplePCBackup;
    QString mLocalBackupDestinatioPath;
    QString mVolumePathOfCurrentLocalBackup;
    bool isFatFS = false;
    // Staging folder of the Wi-Fi small-file lists.
    QString tempDestinationPath;
    QString mSessionFilePath;
    ScheduleItemPtr gCurrentSchedule;
    QString CurrentSchedulerUser;
    // "SchOnlineBackup", "SchLocalBackup" or "SchRestore".
    QString ScheduleOpType;
    bool shouldSendScheduleProgress = false;
    bool progressStarted = false;
    QString elapsedtimestr;
    QString mConsoleUserName;

    // ---- Pause and once-only guards ----
    bool isPause = false;
    QDateTime mPauseStarted;
    QString mCurrentThrottleValue;
    bool isCleanUpCalledOnce = false;
    bool mCleanupCalledOnce = false;
    bool mResetDBFlagsCalledOnce = false;
    bool mUploadSessionLogCalledOnce = false;
    bool mLogOnce = false;
    bool isEngine1EnumerationChecked = false;
    bool isEngine2EnumerationChecked = false;
    qint64 mSyncCheckRetryCount = 0;
    bool isBackupSetModified = false;
    bool isLinkCreationInProgress = false;

    // ---- Further fields, each used as its part of the driver says ----
    bool isOperationFinisheds = false;
    bool shouldSendEmailNotification = false;
    bool mIsScheduleJobFinished = false;
    QString mLoadSharerParentPathFolder;
    QString presentSnapshotFolderVersion;
    QString presentFolderPath;
    qint64 mTotalBytes = 0;
    QStringList mAllSelectedPaths;
    QString userDeviceId;
    // Exclusion rules: path to bool.
    QVariantMap mUserDict;
    QVariantMap mDefaultDict;
    bool mShouldExcludeHiddenFile = false;
    QDateTime nextScheduleTime;
    qint64 mTempCount = 0;
    QString mErrorLogsFilePath;
    qint32 skippedFileCount = 0;
    bool shouldDecreaseCount = false;
    QString mSchedulerState;
    QStringList mSkippedFiles;
    QStringList mExcludedFiles;
    // The exclusion rules left something of the set out in this run.
    bool mISFileExcluded = false;
    // Volumes of the set the run's walk (its own, or the flows' enumeration) found missing or saw
    // unmounted: the job's summary and report name them.
    QSet<QString> ejectedVolumeSetForScheduleBackup;
    bool isQuotaExceededDisplayOnce = false;
    QDateTime oldScheduleTime;
    bool isScheduleTimePassed = false;
    bool isValidUser = false;
    QString userNameForValidAccount;
    QStringList mPermissionDeniedFoldersArr;
    qint64 mCountOfFolderSizeCalculation = 0;
    QVariantMap mUserPartialFilenameDict;
    QStringList mUserPartialFilenameDictEscaped;
    // The size of an entry still being calculated.
    static constexpr quint64 kSizeCalculation = 9999999999999ull;
    bool isUpdatedLogFileTransferDetails = false;
    bool isUpdatedUserLogoutMsg = false;
    bool isUpdatedquotaDetailsMsg = false;
    bool mIsBusinessUser = false;
    QString mBandwidthFilePath;
    QString mBandwidthFilePath1;
    QString mBandwidthFilePath2;
    double timeElapsedSeconds = 0;
    // Rate texts such as "100.00kB/s".
    QStringList mTransferSpeedValueArray;
    qint64 transferSpeedAddCounter = 0;
    qint64 indexValueTrans = 0;
    bool mBackupRestoreProgressDisplayed = false;
    bool mISScheduleBackup = false;
    bool specialErrorOnAccountMove = false;
    QString mTotalPercentageValue;
    bool mEncoded = false;
    QString scriptPassword;
    QString mCurrentBandWidthKey;
    QVariantMap scPausestatedata;
    QDateTime progressMsgTime;
    bool isScheduleBackup = false;
    bool isBatteryBackupStopped = false;
    QVariantMap batteryDetailsDictionary;
    QString currentCapacity;
    bool isBatteryPresent = false;
    quint64 rowOffset = 0;
    quint64 checkSumFileCount = 0;
    QString checkSumVornTempPath;
    bool isChecksumInsertCompleted = false;
    bool mEngineOneFinishedTask = false;
    bool mEngineTwoFinishedTask = false;
    bool mdtCreationInprogress = false;
    quint64 cluFileCount = 0;
    // The engine's port argument, "--port=%@".
    QString portNumber;
    quint64 totaFileCount = 0;
    QVariantList listOfExistingChecksums;
    QVariantList listOfExistingFiles;
    QVariantList listOfNonExistingFiles;
    QVariantList cluLinkCreationFileSet;
    bool fileExists = false;
    QStringList mFailedBackupFiles;
    QVariantList allLinkCreationFileDetails;
    QVariantList checksumValuesForUpload;
    bool isBackupInProgress = false;
    bool queueHasElementsToProcess = false;
    QStringList skippingRegularFilesError;
    quint64 nonSyncFileCount = 0;
    quint64 totalNonSyncBytes = 0;
    bool shouldStartBackupForLessThan3MBSchB = false;
    bool shouldDisplayDesktopNotificationForEnterpriseAccount = false;
    quint64 totalSyncBytes = 0;
    QString currentDaemonOperationProfile;
    QStringList wifiWebdavFilesError;
    bool isSchBackupCancelDueToBackupSetChanged = false;
    ScheduleItemPtr resetSchBckupItem;

private:
    std::atomic<quint32> mRunning{0};
    mutable std::recursive_mutex mLock;
};
