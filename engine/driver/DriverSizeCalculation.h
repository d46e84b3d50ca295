#pragma once

#include "engine/operations/QuarvelOperationFileExcludeController.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class DriverState;

// The backup set's sizes of a driver job, entry by entry, and the account's exclusion rules the
// list writer and the sizes use (the user's default, user and hidden rules of the settings file).
// A size still being worked out is `DriverState::kSizeCalculation` and never counts in the total.
class DriverSizeCalculation {
public:
    struct Hooks {
        // Used and free bytes of a mounted volume (or "/"); false when it is none.
        std::function<bool(const QString &path, quint64 *used)> volumeUsage;
        // Pause between items of a folder walk (10 ms), so that the walk stays in the background.
        std::function<void()> walkPause;
        // The engine's daemon trace.
        std::function<void(const QString &line)> trace;
    };

    DriverSizeCalculation(DriverState &state, Hooks hooks = {});
    // Waits for the folder walks still running (each stops once no job runs).
    ~DriverSizeCalculation();
    DriverSizeCalculation(const DriverSizeCalculation &) = delete;
    DriverSizeCalculation &operator=(const DriverSizeCalculation &) = delete;

    void setTrace(std::function<void(const QString &line)> trace) { mHooks.trace = std::move(trace); }
    // Loads the rules of the account's entry for the profile; missing settings exclude nothing.
    void loadRules(const QString &account, const QString &profile);
    bool shouldExcludeDefaultFile(const QString &path) const { return mRules.shouldExcludeDefaultFile(path); }
    bool shouldExcludeUserFile(const QString &path) const { return mRules.shouldExcludeUserFile(path); }
    bool shouldExcludeHiddenFile(const QString &path) const { return mRules.shouldExcludeHiddenFile(path); }
    QStringList ruleKeys() const { return mRules.ruleKeys(); }
    bool hasAnyRule() const { return mRules.hasAnyRule(); }
    bool shouldExclude(const QString &path) const { return shouldExcludeUserFile(path) || shouldExcludeHiddenFile(path); }

    // Excluded set entries get 0 at once; the answer is what is left for the size calculator.
    QStringList calculateSizeInBackground();
    void didCalculateSize(quint64 size, const QString &folder);
    // The size calculator gave up on a folder: it is walked on a thread of its own while the job
    // runs, its size stored for it and the totals added up again. The walk is counted off in
    // `mCountOfFolderSizeCalculation` whether it ran or not.
    void sizeCalculationDidFailForFolder(const QString &folder);
    void waitForFolderWalks();
    // The size of a file, a folder (walked while the job runs; a stop keeps the partial sum), a
    // mounted volume (used space) or "/" (used space less the account's selected exclusions).
    quint64 calculateSizeOfFile(const QString &path) const;
    quint64 totalSizeOfDefaultExclusion() const;
    quint64 totalSizeOfUserExclusion() const;
    // Adds the set's known sizes up into the job's totals (only while a job runs).
    void calculateTotalBackupSize();
    // How long the background calculator is to wait: the folder walks still running.
    qint64 suspendTime() const;

private:
    quint64 exclusionSum(const QString &key) const;
    quint64 folderSize(const QString &path, bool whileRunning) const;

    DriverState &mState;
    Hooks mHooks;
    // The older job path's rules: only what the account's settings name, hidden files kept
    // unless its switch is on.
    QuarvelOperationFileExcludeController mRules{
        QuarvelOperationFileExcludeController::Flavour::LegacyManager};
    std::mutex mWalksLock;
    std::vector<std::thread> mWalks;
};
