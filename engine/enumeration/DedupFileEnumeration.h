#pragma once

#include "common/account/AccountType.h"
#include "engine/enumeration/ChecksumSubject.h"
#include "engine/enumeration/FolderEnumerator.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class DataBaseController;
class EnumerationMainController;
class OperationQueue;
class QuarvelOperationFileExcludeController;
class SerialQueue;

// The pauses of an enumeration, in seconds; tests shorten them.
struct DedupFileEnumerationTimings {
    double orderFileRetry = 5.0;      // between tests for a missing dedup order file
    double emptyBackupSetRetry = 2.0; // before a backup set that gave no path is read again
    double insertPause = 0.001;       // before each database insert
    double backupTimerDelay = 5.0;    // before a backup timer is asked for
    double cdpChecksumPoll = 1.0;     // while a continuous-protection checksum pass runs
    double cdpTimerDelay = 5.0;       // before the first drain of change records
    double cdpTimerInterval = 5.0;    // between drains of change records
    double cdpMergePoll = 2.0;        // while a merge waits for a backup or another merge
    double excludeRefreshPause = 1.0; // between pages of an exclusion refresh
};

// The enumeration of one profile's backup set of one kind ("Online" or "Local"): walks the set
// with the folder walker, applies the exclusion rules and writes one row per file into the
// backup-state database of the account and profile, telling the windowed application how many
// files it found. Owners run startEnumeration() on a thread of their own; the state getters and
// stopEnumeration() may be called from any thread.
class DedupFileEnumeration : public folderEnumeratorDelegateProtocol, public ChecksumSubject {
public:
    DedupFileEnumeration();
    ~DedupFileEnumeration() override;
    DedupFileEnumeration(const DedupFileEnumeration &) = delete;
    DedupFileEnumeration &operator=(const DedupFileEnumeration &) = delete;

    static DedupFileEnumerationTimings timings();

    // ---- Identity, set by the owner before the first start ----
    QString backupType() const override;
    void setBackupType(const QString &value);
    EnumerationMainController *mainController() const { return mMainController; }
    void setMainController(EnumerationMainController *controller) { mMainController = controller; }
    QString userName() const override;
    void setUserName(const QString &value);
    QString profileName() const override;
    void setProfileName(const QString &value);
    QString port() const;
    void setPort(const QString &value);
    QString encodedPassword() const;
    void setEncodedPassword(const QString &value);
    QString encodedPrivateKey() const;
    void setEncodedPrivateKey(const QString &value);
    QString userAtServer() const;
    void setUserAtServer(const QString &value);

    // ---- Walks ----
    // The full walk and its completion; blocks until both are done.
    void startEnumeration();
    void stopEnumeration();
    // Walks items just added to the backup set into the same database.
    void startEnumerationForSelectedFoldersOrFiles(const QStringList &paths);

    // ---- Checksum pass over rows without a checksum (accounts whose walks record none) ----
    // A backup found such rows: starts the pass on the enumeration's own thread, only over rows
    // still to be backed up when calForCDP. True when a pass runs that the backup should wait for.
    bool cdpCheckSumCalculation(bool calForCDP);
    bool isChecksumPassRunning() const { return flags().checksumPassRunning; }
    bool isBackupInitiatedChecksum() const { return flags().backupInitiatedChecksum; }
    bool isCalForCDP() const override { return flags().calForCDP; }
    // The backup that waited for the pass was cancelled or failed: the pass ends, and this returns
    // once it has, so the next backup finds the status it left (a pass still ending would keep
    // status 1, start no new pass, and its end would leave the next backup waiting for ever).
    void cancelChecksumPass() { endChecksumPass(); }
    bool isChecksumPassCancelled() const override { return mChecksumPassCancelled; }
    qint64 checksumPassProgress() const { return mChecksumPassProgress; }
    void addChecksumPassProgress(qint64 rows) override { mChecksumPassProgress += rows; }
    bool dedupFlowsOn() const override { return checkDedupStatusFromPlist(); }
    void stopForDisabledDedupFlows() override;

    // ---- State ----
    bool isEnumerationProgress() const override { return isWalking(mWalkPhase); }
    virtual bool isSyncCheckDone() const { return flags().syncCheckDone; }
    virtual bool isCdpChecksumIsInProgress() const { return flags().cdpChecksumRunning; }
    int checksumCreationStatus() const override { return flags().checksumCreationStatus; }
    bool didSkipSyncCheck() const override { return flags().skipSyncCheck; }
    // A backup of the profile's set has ended: folds in the change records collected meanwhile.
    virtual void performCDPOperationOnBackupOrEnumerationCompletion();

    void setChecksumCreationStatus(int status) override
    {
        updateFlags([status](WalkFlags &f) { f.checksumCreationStatus = status; });
        announceToListing();
    }
    void setChecksumFailure(const QString &reason) override
    {
        QMutexLocker lock(&mFieldsMutex);
        mChecksumFailure = reason;
    }
    void setChecksumPassFailure(const QString &reason) override
    {
        QMutexLocker lock(&mFieldsMutex);
        mChecksumPassFailure = reason;
    }
    // The walk's failure, else the last checksum pass's.
    QString checksumFailure() const
    {
        QMutexLocker lock(&mFieldsMutex);
        return mChecksumFailure.isEmpty() ? mChecksumPassFailure : mChecksumFailure;
    }
    void setCdpChecksumStatus(bool value)
    {
        updateFlags([value](WalkFlags &f) { f.cdpChecksumRunning = value; });
    }
    bool isStopped() const override { return stopRequested(); }
    void countInputFile() override;
    WalkFigures walkFigures() const override;
    void keepNewLineNamesOfChanges(const QStringList &names) override;
    qint64 fileCountUpdationForDedup() const { return mFileCountUpdationForDedup; }
    qint64 mTotalBytes() const { return mTotalBytesFound; }
    qint64 fileCountUpdation() const { return mFileCountUpdation; }
    qint64 fileSizeUpdation() const { return mFileSizeUpdation; }
    bool didExclude() const { return flags().didExclude; }
    // The symbolic links the last walk left out, for the backup's log: the first
    // kNamedSkippedLinks by name, and how many there were in all.
    static constexpr qsizetype kNamedSkippedLinks = 1000;
    QStringList skippedLinks() const;
    qint64 skippedLinkCount() const;
    QSet<QString> ejectedVolumesSet() const;
    bool isValidBackupSet() const { return flags().validBackupSet; }
    bool isMergeCDPIntoMainTableIsInProgress() const { return flags().mergeCdpIntoMainTable; }
    bool isCDPEnumerationRunning() const { return flags().cdpEnumerationRunning; }
    // Tells a listing that waits for rows of this walk's database that the walk's state changed.
    void announceToListing() const;
    // A file's modification time as the walk records it ("MM-dd-yyyy HH:mm:ss", local time).
    static QString modificationText(qint64 secondsSince1970);
    void setIsCDPEnumerationRunning(bool value)
    {
        updateFlags([value](WalkFlags &f) { f.cdpEnumerationRunning = value; });
    }
    bool isCDPInitatedEnumeration() const override { return flags().cdpInitiated; }
    bool isCacheDBFlow() const { return flags().cacheDbFlow; }
    quint64 enumerationFileCount() const { return mEnumerationFileCount; }
    quint64 enumerationCurrentFileCount() const { return mEnumerationCurrentFileCount; }
    qint64 checksumConsideredFileCount() const { return mChecksumConsideredFileCount; }
    qint64 checksumSkippedFileCount() const { return mChecksumSkippedFileCount; }
    QStringList backupSetForEnumeration() const;
    QStringList backupSetForArchiveCleanup() const;
    // Folders queued for a re-walk by continuous protection.
    void addFolderMoveChange(const QString &folder);
    FolderEnumerator *fileListFetcher() const { return mFileListFetcher.get(); }

    // ---- Exclusion rules ----
    void initializeExcludeDictionary();
    bool isPathExcluded(const QString &path) const override;
    QStringList getBackupSetAfterFiltration(const QStringList &paths);

    // ---- Walker callbacks ----
    void resetFileSizeCount() override;
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override;
    bool shouldExcludeEntryOfPassedFolder(const QString &path, bool isFolder, const struct stat *st) override;
    void didFoundFile(const QString &path) override;
    bool wantsFileStat() const override { return true; }
    void didFoundFileWithStat(const QString &path, const struct stat &st) override;
    void didFoundEmptyFolder(const QString &path) override;
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override;
    void didCalculateSizeofFolder(const QVariantMap &sizes) override;
    void writeSizeInPlist(const QString &path) override;
    void didEndCalculation() override;

    // ---- Database and messages ----
    void InsertFilesInDataBase();
    void updateUI(qint64 fileCount, qint64 fileSize);
    void sendEnumFileDetailsForFile(const QString &path);
    void sendCurrentFileCountAndSizeToClient();
    void startBackupWhenEnumerationCompleted(bool isCDP);
    bool isScheduleJobForTimeInterval() const;
    // True when enumeration is allowed by the engine's dedup status file.
    bool checkDedupStatusFromPlist() const;

    // ---- Side files ----
    void clearData();
    void deletePlistData();
    void setBackupSetForCleanup();
    void updateMissingPermissionFoldersInPlist();
    // Items of the backup set went missing or came back: remote management re-reads the sizes.
    void updateFileFolderMissingInFile(const QString &path, int updateEvent);
    void addNewLineFileInPlist(const QString &path);
    void removeNewlineFileInPlist(const QString &path);
    void removeNewlineFileInPlistForAllBackupTypes(const QString &path);
    // The new-line names file of the profile and account.
    QString newLineFilesListPath() const;
    // path -> {"IsFile", "fileSize", "fileCount", "fileStatus"}, read by the windowed application
    // and the list creators.
    QString backupsetSizeFilePath() const;
    // path -> file count as text.
    QString backupsetCountFilePath() const;
    QString permissionDeniedFilePath() const;
    QVariantMap backupSetSizeDetails() const;

    // ---- Volumes ----
    // The workspace reports a mounted or unmounted volume (its mount point).
    void volumeMounted(const QString &volumePath);
    void volumeUnmounted(const QString &volumePath);
    // The items of the set on the volume are walked again; runs on the caller's thread.
    void fetchAndSendForrEnumertionForDisk(const QString &volumePath);
    QStringList folderMoveChanges() const;

    // ---- Pending change records ----
    // Items left the backup set: the watcher gets the new set and records of removed paths go.
    void resetFileFatcher(const QStringList &backupSet, const QStringList &deletedPaths);
    QVariantList cdpChanges() const;
    // The batch in merge; none when no merge has taken one.
    std::optional<QVariantList> tempCDPChanges() const;
    void setTempCDPChanges(const std::optional<QVariantList> &changes);
    qint64 isResetFileWatcher() const { return mIsResetFileWatcher; }
    SerialQueue &cdpEventsQueue() const { return *mCdpEventsQueue; }

    // ---- Continuous protection: change records into the backup-state database ----
    // One record of the change watcher. A "FolderMove" queues its folder for a walk; other records
    // wait for the next drain, and are dropped while the enumeration is stopped.
    void updateCDP(const QVariantMap &record);
    // Starts the drain on a thread of its own (5 s, then every 5 s) unless one runs; it ends when
    // the enumeration stops.
    void startCDPTimer();
    // One drain: while an online backup, a walk or checksum creation is busy the records go to the
    // journal, otherwise into the database (through the checksum merge for type 1 accounts).
    void CDP();
    // Recomputes the stored exclusion state of the rows under each folder.
    void updateExcludeFiledForNewFolderNames(const QStringList &folders);
    // The merge of one batch of a type 1 account: {"DEDUP_CDP_DATA_KEY": merge entries,
    // "DEDUP_CDP_IS_FROM_TEMP": true for entries replayed from the journal}; waits while an online
    // backup or another merge runs.
    void startCheckSumForCDPChanges(const QVariantMap &request);
    // Queues the merge of journal rows of one update type.
    void startCheckSumForCDPChangesPostBackUpComplete(int updateType, const QVariantList &details);
    // Asks the engine shell for a continuous backup of the changes merged in.
    void startCDPBackupForDedup();
    // (old folder, new folder) pairs in the order they were renamed.
    using RenameSequence = QList<QPair<QString, QString>>;
    // The path under the folders' new names; unchanged when no folder holds it.
    static QString getNewFolderNameWithOldName(const QString &path, const RenameSequence &renameSequence);
    bool shouldStartChecksumCalculationAfterCDP() const { return mShouldStartChecksumAfterCDP; }
    QStringList cdpFolderMoveDuringBackup() const;

    // ---- Results of the checksum pass ----
    Result<qint64> parseCheckSumOutput(const QString &output) override;
    qint64 fileCount() const { return mFileCount; }
    int mdtCalculationRetryCount() const { return mMDTCalculationRetryCount; }
    void setMdtCalculationRetryCount(int count) { mMDTCalculationRetryCount = count; }
    bool isLocalBackup() const { return flags().localBackup; }
    void setIsLocalBackup(bool value)
    {
        updateFlags([value](WalkFlags &f) { f.localBackup = value; });
    }

    // ---- Direct records ----
    bool insertFilesDB(const QStringList &paths, const QString &profile, const QString &user);
    // Drops the last element; each path becomes "path:mtime$size".
    static QStringList getFileListForChecksumCalculationPostAppendingDateSize(const QStringList &paths);

    // ---- Checksum folder and device helpers ----
    QString checksumFolderPath() const;
    void createEnumerationTempFilePaths();
    void removeEnumerationTempFilePaths() override;
    Result<bool> createCheckSumTempFilePaths() override;
    void removeCheckSumTempFilePaths() override;
    QString continuousChecksumFolderPath() const override;
    Result<bool> writeFile(const QVariantMap &details) override;
    void cleanup();
    void updateServerRoot();
    QString serverRoot() const override;
    QString deviceId() const;
    quint64 findChecksumFileNumer() override;
    QString enumerationTempPath() const override;
    QString checkSumVornTempPath() const override;

    // ---- Dates ("MM-dd-yyyy HH:mm:ss", local time) ----
    static QString ConvertToString(const QDateTime &date);
    static QString convertDateFormatToUnix(const QString &text);
    static QString convertDateFormatToGMT(const QString &text);

    // 1 dedup by setting, 2 dedup by sign-in data, 0 plain, 3 older kind.
    AccountType accountType() const override;
    bool isDedupAccount() const;

private:
    friend class DedupFileEnumerationTestAccess;
    // The waits of every enumeration, read through timings().
    static std::mutex sTimingsLock;
    static DedupFileEnumerationTimings sTimings;
    struct Record;

    // Where the walk stands. A stop asked for while a walk runs leaves it Stopping until the walk
    // returns; a new full walk starts from any phase.
    enum class WalkPhase : quint8 { Idle, Walking, Stopping, Stopped };
    static bool isWalking(WalkPhase phase)
    {
        return phase == WalkPhase::Walking || phase == WalkPhase::Stopping;
    }
    bool stopRequested() const
    {
        const WalkPhase phase = mWalkPhase;
        return phase == WalkPhase::Stopping || phase == WalkPhase::Stopped;
    }
    // Each returns the phase before it.
    WalkPhase changeWalkPhase(WalkPhase (*next)(WalkPhase));
    // A full walk starts afresh; a walk of selected items keeps a stop asked for before it.
    void beginWalk() { mWalkPhase = WalkPhase::Walking; }
    void beginSelectedWalk();
    void endWalk();
    // Ends the walk only when a stop was asked for.
    void endStoppedWalk();
    // True when a stop had been asked for already.
    bool requestStop();

    // What walks decided or found; read from any thread, each change made under one lock.
    struct WalkFlags {
        bool syncCheckDone = true;
        bool skipSyncCheck = false;
        bool validBackupSet = false;
        bool didExclude = false;
        bool cacheDbFlow = false;
        bool localBackup = false;
        // The exclusion rules as the last walk took them.
        bool rootStarExcluded = false;
        bool nothingExcluded = false;
        // Continuous protection: a re-walk of moved folders and the checksum pass it waits for.
        bool cdpInitiated = false;
        bool cdpEnumerationRunning = false;
        bool cdpChecksumRunning = false;
        bool mergeCdpIntoMainTable = false;
        // 0 none yet, 1 running, 2 done.
        int checksumCreationStatus = 0;
        // The checksum pass: queued or running, asked for by a backup, only rows to be backed up.
        bool checksumPassRunning = false;
        bool backupInitiatedChecksum = false;
        bool calForCDP = false;
    };
    WalkFlags flags() const
    {
        std::lock_guard lock(mFlagsMutex);
        return mFlags;
    }
    template <typename Edit> void updateFlags(Edit edit)
    {
        std::lock_guard lock(mFlagsMutex);
        edit(mFlags);
    }
    QStringList readBackupSetItems();
    void logExcluded(const QString &paths) const;
    QStringList readDedupOrderFile(const QString &path) const;
    QString profileFile(const QString &key) const;
    QString profileHome() const;
    void loadWalkPauses();
    bool onlineBackupRunning(QVariantMap *details = nullptr) const;
    void sendToClient(const QString &type, const QVariant &data) const;
    void sendScanningStatus(bool shouldStop) const;
    void appendNewLineNames(const QStringList &paths);
    // What the walk read of a file it hands on; nothing of it is read again for the insert.
    struct FoundFile {
        qint64 size = 0;
        qint64 modified = 0; // seconds since 1970
    };
    void insertPlainBatch(const QHash<QString, FoundFile> &files);
    void foundFile(const QString &path, const FoundFile &file, bool linkOrSocket);
    void insertDedupBatch(const QStringList &paths, const QVariantMap &attributes);
    void waitForInsertsToDrain();
    void dropInsertQueue();
    std::shared_ptr<OperationQueue> insertQueue();
    void logTrace(const QString &line) const;
    QString formattedSize(qint64 bytes) const;
    void appendNewLineNamesLocked(const QStringList &paths);
    // Drops the names holding the path from the named lists of the new-line file.
    void removeNewlineNames(const QString &path, const QStringList &keys);
    bool writeSideFile(const QString &path, const QVariant &value) const;
    void pushSizeDetails(const QVariantMap &details, bool shouldUpdateDB);
    bool startChecksumPass(bool calForCDP, bool forBackup);
    void runChecksumPass();
    // Ends a queued or running checksum pass and waits for it.
    void endChecksumPass();
    static bool recordHoldsPath(const QVariant &record, const QString &path);
    // True while the changes must wait in the journal.
    bool isCDPJournalMode() const;
    // Ends the drain's thread; waits for it unless asked from that thread or told not to.
    void stopCDPTimer(bool wait);
    bool cdpTimerPause(double seconds);
    bool isBackupSetTopItem(const QString &path) const;
    struct JournalReplay;
    void replayJournalType(int updateType, JournalReplay &replay);

    mutable QMutex mFieldsMutex; // guards the strings and containers read from other threads
    QString mBackupType = QStringLiteral("Online");
    EnumerationMainController *mMainController = nullptr;
    QString mUserName;
    QString mProfileName;
    QString mPort;
    QString mEncodedPassword;
    QString mEncodedPrivateKey;
    QString mUserAtServer;

    std::unique_ptr<QuarvelOperationFileExcludeController> mExcluder;
    std::unique_ptr<FolderEnumerator> mFileListFetcher;
    // The database the walk fills, for its notices to a listing; never made by them.
    mutable std::mutex mListingDatabaseLock;
    std::weak_ptr<DataBaseController> mListingDatabase; // guarded by mListingDatabaseLock
    QMutex mQueueMutex; // guards the swap of mDbInsertQueue; a stop may drop it from another thread
    std::shared_ptr<OperationQueue> mDbInsertQueue;
    std::unique_ptr<OperationQueue> mOpQueueCLUEnumeration;
    std::unique_ptr<OperationQueue> mOpQueueCDPDedup;
    std::unique_ptr<SerialQueue> mBackupTimerQueue;

    QMutex mLockforSelectedFile;
    QHash<QString, FoundFile> mSelectedFilePaths;
    QVariantMap mFileAttributes;
    QStringList mArrDedupEnumNewFiles;
    QMutex mLockNewLineFile;
    QStringList mArrNewLineFilesDedup;
    // Empty folders of a dedup account's walk, filed as folder rows when the walk ends.
    QStringList mArrEmptyFoldersDedup;
    QStringList mListOfFileNamesWithNewLine;
    QMutex mEnumFileCountLock;

    QStringList mBackupSetForEnumeration;
    QStringList mBackupSetForArchiveCleanup;
    QStringList mFolderMoveChanges;
    QVariantList mCDPChanges;
    QStringList mCdpFolderMoveDuringBackup;
    QSet<QString> mEjectedVolumesSet;
    QVariantMap mBackupSetSizeDetails;
    int mBackupSetDetailsUpdationCount = 0; // under mFieldsMutex
    std::optional<QVariantList> mTempCDPChanges;
    QString mEnumerationTempPath;
    QString mCheckSumVornTempPath;
    QString mServerRoot;
    QString mDeviceId;
    QString mExecutorPath;
    QString mChecksumFailure;
    QString mChecksumPassFailure;

    std::atomic<WalkPhase> mWalkPhase{WalkPhase::Idle};
    mutable std::mutex mFlagsMutex;
    WalkFlags mFlags;
    mutable std::mutex mSkippedLinksMutex;
    QStringList mSkippedLinks;
    qint64 mSkippedLinkCount = 0;
    void noteSkippedLink(const QString &path);
    std::atomic<qint64> mTotalBytesFound{0};
    std::atomic<qint64> mFileCountUpdation{0};
    std::atomic<qint64> mFileSizeUpdation{0};
    std::atomic<qint64> mFileCountUpdationForDedup{0};
    std::atomic<qint64> mChecksumConsideredFileCount{0};
    std::atomic<qint64> mChecksumSkippedFileCount{0};
    std::atomic<qint64> mFileCountForCurrentFolder{0};
    std::atomic<qint64> mSizeForCurrentFolder{0};
    std::atomic<qint64> mIsResetFileWatcher{0};
    std::atomic<qint64> mFileCount{0};
    std::atomic<int> mMDTCalculationRetryCount{0};
    std::atomic<quint64> mEnumerationFileCount{0};
    std::atomic<quint64> mEnumerationCurrentFileCount{0};
    quint64 mEnumerationCheckSumFileCount = 0; // under mEnumFileCountLock

    std::atomic<bool> mChecksumPassCancelled{false};
    std::atomic<qint64> mChecksumPassProgress{0};
    std::unique_ptr<OperationQueue> mChecksumPassQueue;

    std::unique_ptr<SerialQueue> mCdpEventsQueue;
    std::atomic<bool> mShouldStartChecksumAfterCDP{false};
    std::atomic<bool> mStopExcludeUpdate{false};
    // The drain's thread; a stop wakes it.
    std::mutex mCdpTimerLock;
    std::condition_variable mCdpTimerWake;
    bool mCdpTimerStop = false;
    std::thread mCdpTimerThread;
    // Last, so it is the first to go: its pending mount work still finds every other member.
    std::unique_ptr<SerialQueue> mVolumeQueue;
};
