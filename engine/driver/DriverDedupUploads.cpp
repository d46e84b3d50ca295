#include "engine/driver/DriverDedupUploads.h"

#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"
#include "common/platform/OperationQueue.h"

namespace {
QString text(const QVariantMap &record, const char *key)
{
    return record.value(QString::fromLatin1(key)).toString();
}
} // namespace

DriverDedupUploads::DriverDedupUploads(DriverState &state, const DriverListFiles &files, int accountType, Hooks hooks)
    : mState(state), mFiles(files), mAccountType(accountType), mHooks(std::move(hooks)),
      mLinkQueue(std::make_unique<OperationQueue>(kLinkQueueWidth))
{
}

DriverDedupUploads::~DriverDedupUploads()
{
    mLinkQueue->cancelAllOperations();
    mLinkQueue->waitUntilAllOperationsAreFinished();
}

OperationQueue &DriverDedupUploads::linkQueue()
{
    return *mLinkQueue;
}

void DriverDedupUploads::writeForUpload(const QVariantList &records)
{
    const bool dedup = mAccountType == 1 || mAccountType == 2;
    QStringList lists[2];
    qsizetype listed = 0;
    for (const QVariant &entry : records) {
        if (mHooks.cancelled())
            return;
        const QVariantMap record = entry.toMap();
        const QString path = text(record, "FILE_PATH");
        const quint64 size = record.value(QStringLiteral("FILE_SIZE")).toULongLong();
        if (dedup && record.contains(QStringLiteral("BACKUP_STATUS"))
            && record.value(QStringLiteral("BACKUP_STATUS")).toInt() == 0) {
            {
                std::lock_guard guard(mState.lock());
                ++mState.totaFileCount;
                ++mState.fileInSyncCount;
                mState.mTotalSyncSize += size;
            }
            if (mHooks.syncedFile)
                mHooks.syncedFile({{QStringLiteral("FILE_PATH"), path},
                                   {QStringLiteral("FILE_SIZE"), size},
                                   {QStringLiteral("transferMode"), QStringLiteral("[Sync File]")}});
            continue;
        }
        const QString line = mAccountType != 0 ? engineLine(record) : path;
        std::lock_guard guard(mState.lock());
        if (dedup) {
            mState.fileExists = false;
            mState.mTotalBytes += qint64(size);
        }
        lists[listed++ % 2] << line;
        ++mState.totaFileCount;
    }
    for (int engine = 1; engine <= 2; ++engine) {
        QStringList &list = lists[engine - 1];
        if (list.isEmpty())
            continue;
        QString file;
        bool start = false;
        {
            std::lock_guard guard(mState.lock());
            file = mFiles.listPath(mState.mBackupsetFileCount++);
            qint64 &started = engine == 1 ? mState.isEngine1Started : mState.isEngine2Started;
            start = !started;
            started = 1;
        }
        mFiles.write(file, list.join(QLatin1Char('\n')));
        if (start)
            mHooks.startEngine(engine, file);
    }
}

QString DriverDedupUploads::engineLine(const QVariantMap &record)
{
    const QString path = text(record, "FILE_PATH");
    const QString checksum = text(record, "CHECKSUM_VALUE");
    if (checksum.isEmpty())
        return path;
    return QuarvelOperationProcessesFilesCreator::dedupLine(
        path, checksum, text(record, "CHECKSUM_FILELMD"), record.value(QStringLiteral("FILE_SIZE")).toULongLong(),
        text(record, "CHECKSUM_FILESEEKID"), text(record, "CHECKSUM_FOLDERSEEKID"), text(record, "CHECKSUM_FULLPATHSEEKID"));
}

qint64 DriverDedupUploads::rawRemainingFiles(const DriverState &state)
{
    std::lock_guard guard(state.lock());
    const qint64 completed = qint64(state.fileInSyncCount) + state.mSuccessCount;
    qint64 count = state.mTotalFileCount;
    if (count == 0 || count < qint64(state.totaFileCount))
        count = qint64(state.totaFileCount);
    return count - completed;
}

qint64 DriverDedupUploads::remainingFiles(qint64 rawRemaining)
{
    return std::max<qint64>(0, rawRemaining);
}
