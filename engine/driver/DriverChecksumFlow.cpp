#include "engine/driver/DriverChecksumFlow.h"

#include "engine/driver/DriverState.h"

DriverChecksumFlow::DriverChecksumFlow(DriverState &state, Hooks hooks) : mState(state), mHooks(std::move(hooks))
{
}

void DriverChecksumFlow::trace(const QString &line) const
{
    if (mHooks.dedupTrace)
        mHooks.dedupTrace(line);
}

void DriverChecksumFlow::processChecksumData()
{
    bool local = false;
    {
        std::lock_guard lock(mState.lock());
        trace(QStringLiteral("SchBackup:Processing Checksum Data for user: %1 \n").arg(mState.gQuarvelUserName));
        mState.mIsBackupRunning = true;
        local = mState.mIsLocalBackup;
        if (!local)
            mState.isBackupSetModified = false;
    }
    if (!local && mHooks.removeTimerData)
        mHooks.removeTimerData();
    if (!mHooks.syncCheck()) {
        trace(QStringLiteral("return from processChecksumData sch backup"));
        return;
    }
    {
        std::lock_guard lock(mState.lock());
        mState.totalSyncBytes = 0;
        mState.totaFileCount = 0;
        mState.mTotalFileCount = 0;
        mState.mFileInSyncCount = 0;
        mState.fileInSyncCount = 0;
        mState.mTotalSize = 0;
        mState.mTotalSizeForDedupUser = 0;
        mState.successFileCount = 0;
        mState.nonSyncFileCount = 0;
        mState.totalNonSyncBytes = 0;
    }
    if (mHooks.waitForChecksums && !mHooks.waitForChecksums())
        return;

    qint64 fileCount = 0;
    bool counted = false;
    if (!mHooks.enumerationInProgress() && mHooks.checksumStatus() == 2) {
        const QVariantMap totals = mHooks.fileTotals();
        const QVariantMap synced = mHooks.syncTotals();
        std::lock_guard lock(mState.lock());
        if (totals.contains(QStringLiteral("fileCount"))) {
            fileCount = totals.value(QStringLiteral("fileCount")).toLongLong();
            counted = true;
        }
        if (totals.contains(QStringLiteral("fileSize"))) {
            mState.mTotalSize = totals.value(QStringLiteral("fileSize")).toULongLong();
            mState.mTotalSizeForDedupUser = mState.mTotalSize;
        }
        mState.successFileCount = synced.value(QStringLiteral("fileCount")).toULongLong();
        mState.totalSyncBytes = synced.value(QStringLiteral("fileSize")).toULongLong();
    }
    if (counted) {
        const QVariantMap nonSync = mHooks.nonSyncTotals();
        std::lock_guard lock(mState.lock());
        mState.nonSyncFileCount = nonSync.value(QStringLiteral("fileCount")).toULongLong();
        mState.totalNonSyncBytes = nonSync.value(QStringLiteral("fileSize")).toULongLong();
        trace(QStringLiteral("Total Non-Sync File count and Size: %1 %2 \n")
                  .arg(mState.nonSyncFileCount)
                  .arg(mState.totalNonSyncBytes));
    }

    // Counts that were never read say nothing of the set: the run goes on instead of ending as
    // if every file were in sync.
    bool allInSync = false;
    {
        std::lock_guard lock(mState.lock());
        allInSync = counted && quint64(fileCount) == mState.successFileCount;
    }
    if (allInSync && !mHooks.enumerationInProgress()) {
        {
            std::lock_guard lock(mState.lock());
            mState.fileInSyncCount = qint32(fileCount);
            mState.mFileInSyncCount = qint32(fileCount);
            mState.mTotalFileCount = qint32(fileCount);
            mState.successFileCount = 0;
            mState.mSuccessCount = 0;
        }
        if (mHooks.addEjectedVolumes)
            mHooks.addEjectedVolumes();
        mHooks.cleanUpSection();
        return;
    }
    {
        std::lock_guard lock(mState.lock());
        mState.mTotalFileCount = qint32(fileCount);
    }
    switch (mHooks.accountType()) {
    case 1: {
        std::lock_guard lock(mState.lock());
        mState.mTotalFileCount -= qint32(mState.successFileCount);
    }
        mHooks.updateConsidered();
        mHooks.deleteChecksumRecords();
        mHooks.addUniqueChecksums();
        mHooks.fetchChecksumsAndUpload();
        break;
    case 2:
        mHooks.fetchForNonDedupUser();
        break;
    default:
        break;
    }
}

void DriverChecksumFlow::addUniqueChecksumsIntoChecksumTable(DriverState &state, const QString &userName,
                                                             const QString &profile, const TableHooks &hooks)
{
    {
        std::lock_guard lock(state.lock());
        state.isChecksumInsertCompleted = false;
    }
    const bool inserted = hooks.insertUniqueChecksums();
    {
        std::lock_guard lock(state.lock());
        state.isChecksumInsertCompleted = true;
    }
    const auto &sink = inserted ? hooks.dedupTrace : hooks.daemonTrace;
    if (sink)
        sink((inserted ? QStringLiteral("SchBackup: Insert unique checksum into DB success for user: %1 in profile: %2")
                       : QStringLiteral("SchBackup:Insert unique checksum into DB failed for user: %1 in profile: %2"))
                 .arg(userName, profile));
    if (hooks.cancelled() && hooks.stopForCancel)
        hooks.stopForCancel();
}
