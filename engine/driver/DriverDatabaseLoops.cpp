#include "engine/driver/DriverDatabaseLoops.h"

#include "engine/driver/DriverState.h"

#include <utility>

DriverDatabaseLoops::DriverDatabaseLoops(DriverState &state, Hooks hooks) : mState(state), mHooks(std::move(hooks))
{
}

void DriverDatabaseLoops::trace(const QString &line) const
{
    if (mHooks.scheduleTrace)
        mHooks.scheduleTrace(line);
}

bool DriverDatabaseLoops::stopRequested()
{
    std::unique_lock lock(mState.lock());
    if (!mState.mIsBackupCancel && !mState.mAccountUnderMaintananceErrFlag && !mState.mVornQuotaExceeded &&
        !mState.cleanUpSectionCalledAsRetryCountExceeded)
        return false;
    trace(QStringLiteral("mIsBackupCancel = %1 |mAccountUnderMaintananceErrFlag = %2 |mVornQuotaExceeded = %3|  "
                         "cleanUpSectionCalledAsRetryCountExceeded = %4")
              .arg(int(mState.mIsBackupCancel))
              .arg(int(mState.mAccountUnderMaintananceErrFlag))
              .arg(int(mState.mVornQuotaExceeded))
              .arg(int(mState.cleanUpSectionCalledAsRetryCountExceeded)));
    lock.unlock();
    if (!mHooks.enginesRunning()) {
        {
            std::lock_guard guard(mState.lock());
            mState.mEngineOneRetryInProgress = mState.mEngineTwoRetryInProgress = false;
        }
        mHooks.stopSequence();
    }
    if (mHooks.updateStatusClean)
        mHooks.updateStatusClean();
    return true;
}

void DriverDatabaseLoops::handOver(QVariantList &pending, bool all)
{
    if (pending.isEmpty())
        return;
    const qsizetype count = all ? pending.size() : std::min(kSlice, pending.size());
    const QVariantList slice = pending.mid(0, count);
    pending.remove(0, count);
    mHooks.writeForUpload(slice);
}

void DriverDatabaseLoops::totalsStep(bool pendingOnly)
{
    trace(QStringLiteral("Enumeration completed processing while fetching and creating file list : DB count !=0"));
    const QVariantMap nonSync = pendingOnly ? mHooks.nonSyncTotals() : QVariantMap();
    const QVariantMap totals = mHooks.fileTotals();
    if (totals.isEmpty())
        return;
    {
        std::lock_guard lock(mState.lock());
        if (totals.contains(QStringLiteral("fileCount")))
            mState.mTotalFileCount = totals.value(QStringLiteral("fileCount")).toInt();
        const QVariantMap &sizes = nonSync.isEmpty() ? totals : nonSync;
        if (sizes.contains(QStringLiteral("fileSize")))
            mState.mTotalSizeForDedupUser = sizes.value(QStringLiteral("fileSize")).toULongLong();
    }
    sendSizeCalculated();
}

void DriverDatabaseLoops::productionTotals()
{
    const QVariantMap totals = mHooks.fileTotals();
    if (totals.isEmpty())
        return;
    {
        std::lock_guard lock(mState.lock());
        if (totals.contains(QStringLiteral("fileCount")))
            mState.mTotalFileCount = totals.value(QStringLiteral("fileCount")).toInt();
        if (totals.contains(QStringLiteral("fileSize")))
            mState.mTotalSize = totals.value(QStringLiteral("fileSize")).toULongLong();
    }
    sendSizeCalculated();
}

void DriverDatabaseLoops::sendSizeCalculated()
{
    QString operation, user;
    {
        std::lock_guard lock(mState.lock());
        operation = mState.ScheduleOpType;
        user = mState.CurrentSchedulerUser;
    }
    if (mHooks.sendProgress)
        mHooks.sendProgress({{QStringLiteral("type"), QStringLiteral("Progress")},
                             {QStringLiteral("data"), QString()},
                             {QStringLiteral("operation"), operation},
                             {QStringLiteral("State"), QStringLiteral("SizeCalculated")},
                             {QStringLiteral("UserName"), user}});
}

void DriverDatabaseLoops::reset()
{
    std::lock_guard lock(mState.lock());
    mState.fileExists = true;
    mState.mIsBackupRunning = true;
    mState.mBackupsetFileCount = 0;
    mState.mTotalBytes = 0;
    mState.mSuccessCount = 0;
    mState.mFailureCount = 0;
    mState.skippedFileCount = 0;
    mState.rowOffset = 0;
    mState.mTotalFileCount = 0;
    mState.mFileInSyncCount = 0;
    mState.mEngineOneFinishedTask = true;
    mState.mEngineTwoFinishedTask = true;
}

void DriverDatabaseLoops::waitWhilePaused(bool traced)
{
    bool first = true;
    for (;;) {
        {
            std::lock_guard lock(mState.lock());
            if (!mState.isPause || mState.mIsBackupCancel)
                return;
        }
        if (traced && std::exchange(first, false))
            trace(QStringLiteral("fetchRecordsFromDBAndUpload : Pause while fetching data from db"));
        mHooks.wait(std::chrono::seconds(2));
    }
}

void DriverDatabaseLoops::gather(QVariantList &pending, const QVariantMap &page)
{
    for (auto it = page.cbegin(); it != page.cend(); ++it) {
        QVariantMap record = it.value().toMap();
        if (!record.contains(QStringLiteral("FILE_PATH")))
            record.insert(QStringLiteral("FILE_PATH"), it.key());
        pending << record;
    }
    for (;;) {
        {
            std::lock_guard lock(mState.lock());
            if (pending.size() < kHandOverAt || mState.mIsLocalBackup || mState.mIsBackupCancel ||
                mState.mVornQuotaExceeded)
                return;
        }
        handOver(pending, false);
    }
}

void DriverDatabaseLoops::fetchRecordsForNonDedupUser()
{
    reset();
    bool pendingOnly = false;
    {
        std::lock_guard lock(mState.lock());
        pendingOnly = mState.nonSyncFileCount != 0;
    }
    QVariantList pending;
    bool completionSeen = false;
    bool completionConfirmed = false;
    for (;;) {
        if (stopRequested())
            return;
        waitWhilePaused(false);
        quint64 offset = 0;
        {
            std::lock_guard lock(mState.lock());
            offset = mState.rowOffset;
        }
        QVariantMap page = mHooks.fetchPage(offset, pendingOnly);
        const quint64 rowId = page.take(QStringLiteral("ROW_ID")).toULongLong();
        const quint64 pageSize = page.take(QStringLiteral("TOTAL_FILE_SIZE")).toULongLong();
        if (page.isEmpty()) {
            handOver(pending, pending.size() < kHandOverAt);
            if (!mHooks.enumerationInProgress() && mHooks.checksumStatus() == 2) {
                if (completionConfirmed)
                    break;
                completionConfirmed = true;
            }
            mHooks.wait(std::chrono::seconds(1));
            continue;
        }
        {
            std::lock_guard lock(mState.lock());
            mState.rowOffset = rowId;
        }
        if (!completionSeen && !mHooks.enumerationInProgress()) {
            trace(QStringLiteral("Enumeration completed observed while fetching and creating file list : DB count !=0"));
            totalsStep(pendingOnly);
            completionSeen = true;
        } else if (!completionSeen) {
            std::lock_guard lock(mState.lock());
            mState.mTotalSizeForDedupUser += pageSize;
            mState.mTotalFileCount += qint32(page.size());
        }
        gather(pending, page);
        mHooks.wait(std::chrono::seconds(2));
    }
    handOver(pending, true);
    bool nothingHandedOver = false;
    {
        std::lock_guard lock(mState.lock());
        mState.mFilesEnumerationDone = true;
        mState.shouldDecreaseCount = true;
        nothingHandedOver = mState.fileExists;
    }
    if (mHooks.addEjectedVolumes)
        mHooks.addEjectedVolumes();
    trace(QStringLiteral("------Fetching files and creating file list completed : mFilesEnumerationDone set-----------"));
    if (nothingHandedOver)
        mHooks.cleanUpSection();
}

bool DriverDatabaseLoops::fetchRecordsForProductionUser()
{
    trace(QStringLiteral("fetchRecordsFromDBAndUpload : Normal user, Reset DB"));
    if (!mHooks.restartWalk())
        return false;
    mHooks.wait(std::chrono::seconds(5));
    reset();
    QVariantList pending;
    bool completionSeen = false;
    bool completionHandled = false;
    for (;;) {
        if (stopRequested()) {
            if (mHooks.stopWalk)
                mHooks.stopWalk();
            return true;
        }
        waitWhilePaused(true);
        quint64 offset = 0;
        {
            std::lock_guard lock(mState.lock());
            offset = mState.rowOffset;
        }
        QVariantMap page = mHooks.fetchEnumeratedPage(offset);
        const quint64 rowId = page.take(QStringLiteral("ROW_ID")).toULongLong();
        const quint64 pageSize = page.take(QStringLiteral("TOTAL_FILE_SIZE")).toULongLong();
        if (page.isEmpty()) {
            handOver(pending, pending.size() < kHandOverAt);
            if (!mHooks.enumerationInProgress()) {
                if (completionSeen) {
                    trace(QStringLiteral("Enumeration completed observed while fetching and creating file list"));
                    if (!completionHandled) {
                        trace(QStringLiteral(
                            "Enumeration completed processing while fetching and creating file list DB count !=0"));
                        productionTotals();
                    }
                    if (mHooks.takeWalkResults)
                        mHooks.takeWalkResults();
                    completionHandled = true;
                    mHooks.wait(std::chrono::seconds(1));
                    break;
                }
                completionSeen = true;
            }
            mHooks.wait(std::chrono::seconds(1));
            continue;
        }
        {
            std::lock_guard lock(mState.lock());
            mState.rowOffset = rowId;
        }
        if (!completionHandled && !mHooks.enumerationInProgress()) {
            productionTotals();
            completionHandled = true;
        } else if (!completionHandled) {
            std::lock_guard lock(mState.lock());
            mState.mTotalSize += pageSize;
            mState.mTotalFileCount += qint32(page.size());
        }
        gather(pending, page);
        mHooks.wait(std::chrono::seconds(2));
    }
    handOver(pending, true);
    bool nothingHandedOver = false;
    {
        std::lock_guard lock(mState.lock());
        mState.mFilesEnumerationDone = true;
        mState.shouldDecreaseCount = true;
        nothingHandedOver = mState.totaFileCount == 0;
    }
    trace(QStringLiteral("------Fetching files and creating file list completed : mFilesEnumerationDone set-----------"));
    if (nothingHandedOver)
        mHooks.cleanUpSection();
    return true;
}

void DriverDatabaseLoops::fetchRecordsFromDBAndUpload()
{
    reset();
    {
        std::lock_guard lock(mState.lock());
        mState.mTotalSize = 0;
    }
    if (mHooks.stopOneShotRuns)
        mHooks.stopOneShotRuns();
    auto stopped = [this] {
        std::lock_guard lock(mState.lock());
        return mState.mIsBackupCancel || mState.mAccountUnderMaintananceErrFlag;
    };
    // Hand-overs of this loop are made under the state's lock: no other writer interleaves.
    auto handOverSlice = [this](QVariantList &gathered, qsizetype count) {
        std::lock_guard lock(mState.lock());
        const QVariantList slice = gathered.mid(0, count);
        gathered.remove(0, std::min(count, gathered.size()));
        if (!slice.isEmpty())
            mHooks.writeForUpload(slice);
    };
    QVariantList gathered;
    bool walkSeenFinished = false;
    while (!stopped()) {
        waitWhilePaused(false);
        quint64 offset = 0;
        {
            std::lock_guard lock(mState.lock());
            offset = mState.rowOffset;
        }
        QVariantMap page = mHooks.fetchFilesPage(offset);
        const QVariant rowId = page.take(QStringLiteral("ROW_ID"));
        const quint64 pageSize = page.take(QStringLiteral("TOTAL_FILE_SIZE")).toULongLong();
        if (page.isEmpty()) {
            handOverSlice(gathered, kCombinedHandOver);
            const int status = mHooks.checksumStatus();
            if (!mHooks.enumerationInProgress() && (status == 2 || status == 0)) {
                while (!gathered.isEmpty())
                    handOverSlice(gathered, kCombinedHandOver);
                bool nothingHandedOver = false;
                {
                    std::lock_guard lock(mState.lock());
                    mState.mFilesEnumerationDone = true;
                    nothingHandedOver = mState.fileExists;
                }
                if (nothingHandedOver)
                    mHooks.cleanUpSection();
                return;
            }
            // The walk still fills the database: the next page is asked for a moment later.
            mHooks.wait(std::chrono::seconds(1));
            continue;
        }
        {
            std::lock_guard lock(mState.lock());
            mState.rowOffset = rowId.toULongLong();
        }
        if (!walkSeenFinished && !mHooks.enumerationInProgress()) {
            walkSeenFinished = true;
            const QVariantMap totals = mHooks.fileTotals();
            {
                std::lock_guard lock(mState.lock());
                if (totals.contains(QStringLiteral("fileCount")))
                    mState.mTotalFileCount = totals.value(QStringLiteral("fileCount")).toInt();
                if (totals.contains(QStringLiteral("fileSize"))) {
                    const quint64 size = totals.value(QStringLiteral("fileSize")).toULongLong();
                    mState.mTotalSize = size > mState.totalSyncBytes ? size - mState.totalSyncBytes : 0;
                }
            }
            sendSizeCalculated();
        } else if (!walkSeenFinished) {
            std::lock_guard lock(mState.lock());
            mState.mTotalSize += pageSize;
            mState.mTotalFileCount += qint32(page.size());
        }
        if (const std::optional<QVariantList> uploads = mHooks.metadataCheck(page))
            gathered += *uploads;
        for (;;) {
            {
                std::lock_guard lock(mState.lock());
                if (gathered.size() < kCombinedHandOver || mState.mIsLocalBackup)
                    break;
            }
            handOverSlice(gathered, kCombinedHandOver);
        }
    }
    if (mHooks.enginesRunning())
        return;
    mHooks.stopSequence();
    if (mHooks.cdpOff)
        mHooks.cdpOff();
}
