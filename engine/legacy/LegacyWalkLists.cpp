#include "engine/legacy/LegacyWalkLists.h"

#include "engine/legacy/LegacyBatchLists.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"
#include "common/account/ZPUtility.h"

#include <QFileInfo>

LegacyWalkLists::LegacyWalkLists(Settings settings, Hooks hooks)
    : mSettings(std::move(settings)), mHooks(std::move(hooks))
{
    if (mSettings.listSize <= 0)
        mSettings.listSize = LegacyBatchLists::kOnlineBatchSize;
}

QString LegacyWalkLists::engineRunningLine(int engine)
{
    return engine == 1 ? QStringLiteral("-------normally  engine 1 is running  -- ")
                       : QStringLiteral("-------normally   engine 2 is running  -- ");
}

void LegacyWalkLists::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
}

QStringList LegacyWalkLists::filtered(const QStringList &paths) const
{
    return mHooks.filter ? mHooks.filter(paths) : paths;
}

QString LegacyWalkLists::listPath(int number, bool small) const
{
    return LegacyBatchLists::listPath(small ? mSettings.smallStem : mSettings.stem, number);
}

void LegacyWalkLists::skipForFat32(const QString &path, quint64 size)
{
    if (mHooks.sessionLine)
        mHooks.sessionLine(QStringLiteral("[Skipped] File: %1, File size: %2 Description: The destination drive "
                                          "format is of FAT32, so it can backup files only up to 4 GB in size.")
                               .arg(path, ZPUtility::formatedFileSizeAsString(size)));
}

void LegacyWalkLists::didFoundFile(const QString &path, quint64 size)
{
    if (mSettings.localBackup && mSettings.fat32 && size > kFat32Limit) {
        skipForFat32(path, size);
        return;
    }
    QStringList batch;
    QStringList smallBatch;
    {
        std::lock_guard lock(mLock);
        if (mSettings.wifiDevice && size < kSmallFileLimit) {
            mSmallFound = true;
            mSelectedSmall.append(path);
        } else {
            mSelected.append(path);
        }
        mSizes.insert(path, size);
        mTotalBytes += qint64(size);
        if (mSelected.size() >= 2 * mSettings.listSize)
            batch = std::exchange(mSelected, {});
        if (mSelectedSmall.size() >= mSettings.listSize)
            smallBatch = std::exchange(mSelectedSmall, {});
    }
    // Filtering and writing run outside the lock: the walker keeps adding meanwhile.
    if (!batch.isEmpty()) {
        const QStringList kept = filtered(batch);
        if (!kept.isEmpty())
            writeLists(kept, false);
    }
    if (!smallBatch.isEmpty()) {
        const QStringList kept = filtered(smallBatch);
        if (!kept.isEmpty())
            writeLists(kept, true);
    }
}

LegacyWalkLists::WalkEnd LegacyWalkLists::didEndCalculation()
{
    WalkEnd end;
    if (isStopped())
        return end;
    QStringList rest;
    bool smallWanted = false;
    QStringList smallRest;
    {
        std::lock_guard lock(mLock);
        mEnumerationDone = true;
        rest = std::exchange(mSelected, {});
        smallWanted = !mSelectedSmall.isEmpty() || mSmallFound;
        smallRest = std::exchange(mSelectedSmall, {});
    }
    if (!rest.isEmpty()) {
        if (isCancelled()) {
            trace(QStringLiteral("Exit backup formally from did end calculation 1 (mSelectedFilePaths has count)"));
            end.exitFormally = true;
        } else {
            const QStringList kept = filtered(rest);
            if (!kept.isEmpty())
                writeLists(kept, false);
        }
    }
    bool smallPhaseEmpty = true;
    if (smallWanted) {
        if (isCancelled()) {
            trace(QStringLiteral("Exit backup formally from did end calculation 2 "
                                 "(mSelectedFilePathsLessThan_3MB_ForWifiDevice has count)"));
            end.exitFormally = true;
        } else {
            const QStringList kept = filtered(smallRest);
            if (!kept.isEmpty()) {
                writeLists(kept, true);
                smallPhaseEmpty = false;
            } else if (mSmallFound && smallListsWritten() > 0 && !engineStarted(1)) {
                // An earlier batch wrote list 0: engine one still runs it.
                startEngine(1, listPath(0, true), true);
                smallPhaseEmpty = false;
            }
        }
    }
    {
        std::lock_guard lock(mLock);
        end.smallPhaseStarted = mSmallPhase;
        end.totalBytes = quint64(std::max<qint64>(mTotalBytes, 0));
        if (!mStarted[0] && !mStarted[1] && smallPhaseEmpty && !end.exitFormally) {
            trace(QStringLiteral("Exit backup formally from did end calculation 3 (islessThan3mbBackupsetEmpty)"));
            end.exitFormally = true;
        }
    }
    end.reportGenerated = !isCancelled();
    return end;
}

void LegacyWalkLists::writeLists(const QStringList &paths, bool small)
{
    if (mSettings.restore) {
        // Alternating, written whenever a list is full.
        std::array<QStringList, 2> lists;
        int next = 0;
        const auto flush = [&](int index) {
            int number = 0;
            {
                std::lock_guard lock(mLock);
                number = small ? mSmallListCount++ : mListCount++;
            }
            writeList(std::exchange(lists[index], {}), number, index + 1, small);
        };
        for (const QString &path : paths) {
            lists[next].append(path);
            if (lists[next].size() >= mSettings.listSize)
                flush(next);
            next = 1 - next;
        }
        for (int i = 0; i < 2; ++i)
            if (!lists[i].isEmpty()) {
                trace(engineRunningLine(i + 1));
                flush(i);
            }
        return;
    }
    // Backup: each path to the list with fewer bytes so far (A when equal).
    std::array<QStringList, 2> lists;
    std::array<quint64, 2> bytes{0, 0};
    {
        std::lock_guard lock(mLock);
        for (const QString &path : paths) {
            const int index = bytes[1] < bytes[0] ? 1 : 0;
            lists[index].append(path);
            bytes[index] += mSizes.take(path);
            // A path met again in a later batch is not counted twice.
            if (mSettings.onlineBackup && !mCounted.contains(path)) {
                mCounted.insert(path);
                ++mFilesConsidered;
            }
        }
    }
    // Each side is one list, however long the byte balance made it (up to the whole batch).
    for (int i = 0; i < 2; ++i) {
        if (lists[i].isEmpty())
            continue;
        trace(engineRunningLine(i + 1));
        int number = 0;
        {
            std::lock_guard lock(mLock);
            number = small ? mSmallListCount++ : mListCount++;
        }
        writeList(lists[i], number, i + 1, small);
    }
}

void LegacyWalkLists::writeList(const QStringList &lines, int number, int engine, bool small)
{
    QString content = lines.join(QLatin1Char('\n'));
    if (mSettings.restore && !mSettings.mirrorPaths && !content.startsWith(QLatin1String(kRestoreMarker))) {
        const QString header = mSettings.localRestore
                                   ? QStringLiteral("/")
                                   : QFileInfo(mSettings.relativeRestoreFolder).path();
        content = header + QStringLiteral("/\n") + content;
    }
    const QString path = listPath(number, small);
    if (!LegacyBatchLists::writeFile(path, content, mSettings.profile))
        trace(QStringLiteral("The list %1 could not be written").arg(path));
    else if (mHooks.listWritten)
        mHooks.listWritten(number, small);
    if (isCancelled())
        return;
    if (engine == 2 && (!mSettings.useEngineTwo || engineStarted(2)))
        return;
    if (engine == 1 && engineStarted(1))
        return;
    if (engine != 1 && engine != 2)
        return;
    // Small-file lists wait for the walk's end.
    if (small && !enumerationDone())
        return;
    int counter = 0;
    {
        std::lock_guard lock(mLock);
        counter = small ? ++mOnTheFlySmall : ++mOnTheFly;
    }
    startEngine(engine, listPath(counter, small), small);
}

void LegacyWalkLists::startEngine(int engine, const QString &list, bool small)
{
    {
        std::lock_guard lock(mLock);
        if (mStarted[engine - 1])
            return;
        mStarted[engine - 1] = true;
        if (small)
            mSmallPhase = true;
    }
    if (mHooks.startEngine)
        mHooks.startEngine(engine, list);
}

void LegacyWalkLists::writeRecords(QList<QVariantMap> records)
{
    const auto halted = [this] { return isStopped() || isCancelled(); };
    if (halted() || records.isEmpty())
        return;
    bool continued = false;
    if (records.first().value(QStringLiteral("FILE_PATH")).toString() == QLatin1String(kRestoreMarker)) {
        records.removeFirst();
        continued = true;
    }
    const bool dedup = mSettings.accountType == 1 || mSettings.accountType == 2;
    std::array<QStringList, 2> lists;
    std::array<quint64, 2> bytes{0, 0};
    int next = 0;
    const auto nextNumber = [this] {
        std::lock_guard lock(mLock);
        return mListCount++;
    };
    for (const QVariantMap &record : records) {
        if (halted())
            return;
        const QString path = record.value(QStringLiteral("FILE_PATH")).toString();
        const quint64 size = record.value(QStringLiteral("FILE_SIZE")).toULongLong();
        QString line = path;
        if (dedup) {
            if (record.contains(QStringLiteral("BACKUP_STATUS")) &&
                record.value(QStringLiteral("BACKUP_STATUS")).toInt() == 0) {
                {
                    std::lock_guard lock(mLock);
                    ++mIncSuccessCount;
                    ++mFilesConsidered;
                }
                if (mHooks.syncedFile)
                    mHooks.syncedFile({{QStringLiteral("FILE_PATH"), path},
                                       {QStringLiteral("FILE_SIZE"), size},
                                       {QStringLiteral("transferMode"), QStringLiteral("[Sync File]")}});
                continue;
            }
            const QString checksum = record.value(QStringLiteral("CHECKSUM_VALUE")).toString();
            if (!checksum.isEmpty())
                line = QuarvelOperationProcessesFilesCreator::dedupLine(
                    path, checksum, record.value(QStringLiteral("CHECKSUM_FILELMD")).toString(), size,
                    record.value(QStringLiteral("CHECKSUM_FILESEEKID")).toString(),
                    record.value(QStringLiteral("CHECKSUM_FOLDERSEEKID")).toString(),
                    record.value(QStringLiteral("CHECKSUM_FULLPATHSEEKID")).toString());
        }
        if (mSettings.restore) {
            if (!mSettings.mirrorPaths) {
                if (continued) {
                    for (QStringList &list : lists)
                        if (list.isEmpty())
                            list.append(QLatin1String(kRestoreMarker));
                } else if (!mSettings.localRestore && !mSettings.relativeRestoreFolder.isEmpty()) {
                    const qsizetype at = line.indexOf(mSettings.relativeRestoreFolder);
                    if (at >= 0)
                        line.remove(at, mSettings.relativeRestoreFolder.size());
                    line = QFileInfo(mSettings.relativeRestoreFolder).fileName() + QLatin1Char('/') + line;
                }
            }
            lists[next].append(line);
            if (lists[next].size() >= kRestoreRecordListSize)
                writeList(std::exchange(lists[next], {}), nextNumber(), next + 1, false);
            next = 1 - next;
            continue;
        }
        if (mSettings.onlineBackup) {
            std::lock_guard lock(mLock);
            if (!mCounted.contains(path)) {
                mCounted.insert(path);
                ++mFilesConsidered;
            }
        }
        if (mSettings.localBackup && mSettings.fat32 && size > kFat32Limit) {
            skipForFat32(path, size);
            continue;
        }
        const int index = bytes[1] < bytes[0] ? 1 : 0;
        lists[index].append(line);
        bytes[index] += size;
    }
    if (mSettings.localBackup) {
        std::lock_guard lock(mLock);
        mTotalBytes += qint64(bytes[0] + bytes[1]);
    }
    if (halted())
        return;
    for (int i = 0; i < 2; ++i)
        if (!lists[i].isEmpty())
            writeList(lists[i], nextNumber(), i + 1, false);
    // A job whose every record was already backed up has nothing to list and has not failed.
    if (listsWritten() == 0 && incSuccessCount() == 0 && enumerationDone() && mHooks.fail)
        mHooks.fail(QString::fromLatin1(kNoListMessage));
}

int LegacyWalkLists::listsWritten() const
{
    std::lock_guard lock(mLock);
    return mListCount;
}

int LegacyWalkLists::smallListsWritten() const
{
    std::lock_guard lock(mLock);
    return mSmallListCount;
}

quint64 LegacyWalkLists::filesConsidered() const
{
    std::lock_guard lock(mLock);
    return mFilesConsidered;
}

qint64 LegacyWalkLists::totalBytes() const
{
    std::lock_guard lock(mLock);
    return mTotalBytes;
}

int LegacyWalkLists::incSuccessCount() const
{
    std::lock_guard lock(mLock);
    return mIncSuccessCount;
}

bool LegacyWalkLists::engineStarted(int engine) const
{
    std::lock_guard lock(mLock);
    return engine >= 1 && engine <= 2 && mStarted[engine - 1];
}

bool LegacyWalkLists::enumerationDone() const
{
    std::lock_guard lock(mLock);
    return mEnumerationDone;
}
