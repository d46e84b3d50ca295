#pragma once

#include "common/vorn/VornOperation.h"
#include "common/vorn/VornSearchController.h"

#include <QDateTime>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

class QTemporaryDir;

class VornDeleteController;

// The view that asked for a delete.
class VornDeleteDelegate {
public:
    // The Online Backup tab's view deletes by archive cleanup: in chunks, one run each.
    enum class Owner { Other, BackupView };

    virtual ~VornDeleteDelegate() = default;
    virtual Owner deleteOwner() const { return Owner::Other; }
    // The dedup device the view shows.
    virtual QString restoreDeviceId() const { return QString(); }

    // A run has started (an archive cleanup: once per chunk).
    virtual void deleteDidStart(VornDeleteController &operation) = 0;
    // One item is gone (also one the account did not hold).
    virtual void deleteDidReceiveData(const QString &item) = 0;
    // The item could not be deleted (or not even listed).
    virtual void deleteDidReceiveErrors(const QString &item) = 0;
    virtual void deleteDidFinishSuccessfully(VornDeleteController &operation) = 0;
    virtual void deleteDidFailWithError(const QString &message, VornDeleteController &operation) = 0;
    virtual void deleteDidCancel(VornDeleteController &operation) = 0;
    // A local device's delete: a chosen folder is gone (before it is reported as an item).
    virtual void addMListOfFolderDeleteResult(const QString &folder) { (void)folder; }
    // The run could not reach the server and is being tried again.
    virtual void deleteDidRetry() {}
    // Archive cleanup: the items of this chunk file are deleted.
    virtual void deleteFilesFromCleanupTablesForFilePath(const QString &chunkPath) { (void)chunkPath; }
    // The engine renamed a computer's folder while deleting.
    virtual bool answersDeleteFilesForRenamedmpc() const { return false; }
    virtual void deleteFilesForRenamedmpc(const QString &folder) { (void)folder; }
};

// Deletes items from the account's storage (to its trash), or from the trash for good, with one
// engine run; for the Online Backup tab's archive cleanup the items go in chunk files of 4,999
// (the last up to 5,000), written on a worker while earlier chunks run, one run per chunk in
// order, each watched by a timer.
//
// A delete on a local device first looks every chosen folder and file up in the device's listing
// database (one search per folder, one per file), and deletes each lookup's encoded names with one
// portable engine run; the runs go one at a time, in the order the lookups end.
class VornDeleteController : public VornOperation, public VornSearchDelegate {
public:
    static constexpr int kChunkItems = 4999;
    static constexpr int kLastChunkItems = 5000;
    // The engine's argument type of a delete.
    static constexpr int DeleteItemsType = 21;

    explicit VornDeleteController(QObject *parent = nullptr);
    ~VornDeleteController() override;

    void setDelegate(VornDeleteDelegate *delegate) { mDelegateObj = delegate; }
    void setDestinationPath(const QString &path) { mDestinationPath = path; }
    QString DestinationPath() const { return mDestinationPath; }
    void setmDeleteFromTrash(bool fromTrash) { mDeleteFromTrash = fromTrash; }
    void setIsArchiveCleanup(bool value) { mIsArchiveCleanup = value; }
    bool isArchiveCleanup() const { return mIsArchiveCleanup; }
    bool isCanceled() const override { return mDeletionCancel; }
    // How long a run may go without an end before the watchdog looks at it ("DeleteWatchdogSeconds",
    // 1,500 s).
    void setWatchdogInterval(std::chrono::milliseconds interval) { mWatchdogInterval = interval; }
    QTimer &deleteIntervalTimer() { return mDeleteIntervalTimer; }

    void startDelete(const QStringList &items);
    void deleteStartForArchiveCleanup(const QStringList &items);
    void cancelDelete();
    // Stops the running child without counting as a cancel.
    void setCancel();

    // Local-device delete: the view sets the chosen folders and files (relative to the device
    // folder, `setDestinationPath`) and the flag, then starts.
    void setMIsLocalDelete(bool value) { mIsLocalDelete = value; }
    bool mIsLocalDeleteFlag() const { return mIsLocalDelete; }
    void setMFolderSetFordelete(const QStringList &folders) { mFolderSetFordelete = folders; }
    // Files looked up in groups of one folder's files (one lookup and one run each).
    void setMFileGroupsForDelete(const QList<QStringList> &groups) { mFileSetForDelete = groups; }
    QString mFolderForRelativeDelete() const { return mRelativeFolder; }
    void startLocalDelete();

    // The lookups' answers.
    QString restoreDeviceId() const override { return mRestoreDeviceId; }
    bool keepsSearchDatabase() const override { return true; }
    void searchDidStart(VornSearchController &) override {}
    void searchDidReceiveData(const QVariantList &records, VornSearchController &operation) override;
    void searchDidFinishSuccessfully(VornSearchController &operation) override;
    void searchDidFailWithError(const QString &error, VornSearchController &operation) override;
    void searchDidCancel(VornSearchController &) override {}

    // The chunk file of number n of the current archive cleanup.
    QString chunkFilePath(long n) const;
    // The archive cleanup's chunk folder of the signed-in account.
    static QString chunkFolderPath();
    // The folder the runs spill their output into.
    static QString outputFolderPath();

private:
    void lookUpNext(VornSearchController &operation);
    void handOver(const QStringList &items);
    void callVorn();
    void VornfireDeleteEngineForFiles(const QStringList &items, const QString &deviceFolder);
    void localRunEnded();
    void reportLocalFolders();
    // A chosen folder is gone: handed to the view's list of deleted folders (a null folder is not).
    void addFolderToDelete(const QString &folder);
    void fireDeleteProcessForEngine(const QString &path);
    void fireNextChunk();
    void chunkWritten();
    void terminateDeleteOperation();
    void engineRunFinished(const QString &outText, const QString &errorText) override;
    void engineRunRelaunched() override;
    void readOutPut(QVCommandExcecuter &runner) override;
    void readSpilledOutput();
    void parseDeleteOperation(const QStringList &lines);
    void succeeded(bool fromErrorRoad);
    void failed(const QString &message);
    void endRun(bool successful);
    // A run that could not start fails the delete with the usual text.
    void failUnstartedRun(const QString &error);
    void removeChunkFolder();
    void stopWriter();
    bool moreChunks() const;

    VornDeleteDelegate *mDelegateObj = nullptr;
    QStringList mDeleteItems;
    QString mDestinationPath;
    bool mDeleteFromTrash = false;
    bool mIsArchiveCleanup = false;
    bool isDeletionSuccesful = true;
    bool mDeletionCancel = false;
    QString mTempArchiveFilePath;
    QString mDeleteListPath;
    long currentFileIndexForDelete = 0;
    // Written by the chunk writer, read here: how many chunk files exist, and whether all do.
    std::atomic<long> mChunksWritten{0};
    std::atomic<bool> isFileListCreationComplete{false};
    std::atomic<bool> mStopWriter{false};
    std::thread mWriter;
    bool isCLURunning = false;
    bool mWaitingForChunk = false;
    QDateTime timeTaken;
    QString mCurrentRunPath;
    QTimer mDeleteIntervalTimer;
    bool isOperationTerminated = false;
    std::chrono::milliseconds mWatchdogInterval{1500 * 1000};

    bool mIsLocalDelete = false;
    QStringList mFolderSetFordelete;
    QList<QStringList> mFileSetForDelete;
    QString mRestoreDeviceId;
    QString mRelativeFolder;
    QStringList mFoundItems;
    // The folder of the local run's list file, of this run alone; it goes when the run ends.
    std::unique_ptr<QTemporaryDir> mLocalListFolder;
    // Item sets waiting for the running engine: {device folder, encoded items}.
    QList<std::pair<QString, QStringList>> mDeleteSetWithMPC;
    unsigned mDeleteEngineCount = 0;
    unsigned mDeleteMaxEngineCount = 0;
    long mFolderCountForDelete = 0;
    long mFileCountForDelete = 0;
    std::unique_ptr<VornSearchController> fetchFilesForLocalFolder;
    std::unique_ptr<VornSearchController> fetchFilesForLocalFiles;
};
