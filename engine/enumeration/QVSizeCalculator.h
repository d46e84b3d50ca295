#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QuarvelOperationFileExcludeController;

// Receives what a size pass finds; every call comes from the pass's thread.
class QVSizeCalculatorDelegate {
public:
    virtual ~QVSizeCalculatorDelegate() = default;
    virtual void sizeCalculationDidStart(bool isLocal) { Q_UNUSED(isLocal); }
    // size in bytes; count 1 for a file, 0 for a folder; canBackup false when the item cannot be read.
    virtual void didCalculateSize(qint64 size, qint64 count, const QString &item, bool isLocal, bool canBackup) = 0;
    virtual void didFinishSizeCalculation(bool isLocal) = 0;
    virtual void Cancel() {}
};

// Measures the items of a backup set one by one, last to first, on a thread of its own, with the
// rights of the profile whose set it is: an excluded item counts 0, a missing one reports nothing,
// a file its size, a folder the bytes of the regular files below it (links are never followed;
// the exclusion rules apply to the set item only). A stop or a change of the set ends a pass
// before its next item; a background calculator also ends when its flag file is missing or empty.
class QVSizeCalculator {
public:
    struct Timings {
        // The folder walk rests this long after every 501 entries so a large set does not load the machine.
        std::chrono::milliseconds restEvery501{1000};
    };

    explicit QVSizeCalculator(QVSizeCalculatorDelegate *delegate);
    ~QVSizeCalculator();

    void setIsBackground(bool value) { mIsBackground = value; }
    void setMIsLocalBackup(bool value) { mIsLocalBackup = value; }
    void setMIsFat32(bool value) { mIsFat32 = value; }
    void setShouldOnlineBackupsetChanged(bool value);
    void setShouldLocalBackupsetChanged(bool value);
    bool shouldOnlineBackupsetChanged() const { return mOnlineSetChanged; }
    bool shouldLocalBackupsetChanged() const { return mLocalSetChanged; }
    // The background calculator's flag file, read before each item.
    void setFlagFilePath(const QString &path);
    // Loads the exclusion rules of the pair; the pass measures with that profile's rights.
    void initializeExcludeControllerWithUserName(const QString &user, const QString &profile);

    // Starts a pass over the items and returns at once; nothing happens while a pass runs.
    void calculateSizeForFilePaths(const QStringList &paths);
    bool isCalculatingSize() const;
    bool isBackupSetSizeCalculationGoingOn() const { return mState == 1; }
    void setShouldStopSizeCalculation(bool stop);
    // Measuring starts no process: there is none to end.
    int processIdentifier() const { return -1; }
    // Waits for a running pass (tests, teardown).
    void waitForPass();

    struct Result {
        qint64 size = -1; // -1: no result
        qint64 count = -1;
        bool fileStatus = true;
    };
    // One item, on the caller's thread with the caller's rights.
    Result sizeOfFolder(const QString &path);

private:
    friend class QVSizeCalculatorTestAccess;
    // The rests of every size walk.
    static std::mutex sTimingsLock;
    static Timings sTimings;
    static Timings timings();
    void runPass(QStringList paths);
    bool passShouldEnd();
    bool pendingChange() const { return mStop || mOnlineSetChanged || mLocalSetChanged; }
    // Rests the walk, waking early when the pass must end.
    void rest(std::chrono::milliseconds duration);
    void wakeRest();
    void calculateSize(const QString &path);

    QVSizeCalculatorDelegate *mDelegate;
    std::atomic<int> mState{0}; // 0 idle, 1 running, 2 stopping
    std::atomic<bool> mIsBackground{false};
    std::atomic<bool> mIsLocalBackup{false};
    std::atomic<bool> mIsFat32{false};
    std::atomic<bool> mOnlineSetChanged{false};
    std::atomic<bool> mLocalSetChanged{false};
    std::atomic<bool> mStop{false};
    mutable std::mutex mLock; // guards the fields below
    QStringList mFilePaths;
    QString mFlagFilePath;
    QString mProfile;
    std::unique_ptr<QuarvelOperationFileExcludeController> mExcludeController;
    std::thread mThread;
    std::mutex mRestLock;
    std::condition_variable mRestWake;
};
