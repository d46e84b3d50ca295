#include "engine/legacy/LegacyTransferProgress.h"

#include "engine/legacy/LegacyConsoleItems.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelCoreOperationProgressManager.h"
#include "common/utility/FileTransferData.h"
#include "common/utility/ZPSYNCParser.h"
#include "common/utility/ZPUtilityBase.h"

#include <QThread>

#include <algorithm>

namespace {

// The total named when the job's size is not known yet.
constexpr quint64 kUnknownTotal = 1053741824ULL;

QString timeText(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    return ZPUtilityBase::timeDisplayFormatHour(int(seconds / 3600), int((seconds % 3600) / 60), int(seconds % 60));
}

} // namespace

LegacyTransferProgress::LegacyTransferProgress(Settings settings)
    : mSettings(std::move(settings))
{
    mCounters.startTime = now();
    mRemoteProgressInterval = mCounters.startTime;
}

QString LegacyTransferProgress::sizeText(quint64 bytes) const
{
    return mSettings.rsync ? ZPUtilityBase::quotaUsedFormatedSizeAsString(bytes)
                           : ZPUtilityBase::formatedFileSizeAsString(bytes);
}

QDateTime LegacyTransferProgress::now() const
{
    return mSettings.now ? mSettings.now() : QDateTime::currentDateTimeUtc();
}

void LegacyTransferProgress::setPaused(bool paused)
{
    std::lock_guard lock(mLock);
    mPaused = paused;
}

void LegacyTransferProgress::setCancelled(bool cancelled)
{
    std::lock_guard lock(mLock);
    mCancelled = cancelled;
}

void LegacyTransferProgress::setRemoteBackupStop(bool stop)
{
    std::lock_guard lock(mLock);
    mRemoteBackupStop = stop;
}

void LegacyTransferProgress::setElapsedRunStart(const QDateTime &start)
{
    std::lock_guard lock(mLock);
    mElapsedRunStart = start;
}

void LegacyTransferProgress::engineRunStarted(int engine)
{
    const int slot = engine == 1 ? 0 : 1;
    std::lock_guard lock(mLock);
    mCounters.cumulativeSizeTillPreviousSession[slot] += mCounters.sessionBytes[slot];
    mCounters.sessionBytes[slot] = 0;
    mCounters.sessionSkippedBytes[slot] = 0;
}

LegacyTransferProgress::Counters LegacyTransferProgress::counters() const
{
    std::lock_guard lock(mLock);
    return mCounters;
}

void LegacyTransferProgress::updateCounters(const std::function<void(Counters &)> &change)
{
    std::lock_guard lock(mLock);
    change(mCounters);
}

bool LegacyTransferProgress::containsFileInSyncList(const QString &path) const
{
    return mCounters.totalSyncFileList.contains(path);
}

bool LegacyTransferProgress::containsFileInBackupList(const QString &path) const
{
    return mCounters.engineFileList[0].contains(path) || mCounters.engineFileList[1].contains(path);
}

LegacyTransferProgress::Batch LegacyTransferProgress::updateProgress(const QString &text, int engine)
{
    Batch batch;
    if (text.isEmpty())
        return batch;
    const int slot = engine == 1 ? 0 : 1;
    std::lock_guard lock(mLock);
    Counters &c = mCounters;
    c.totalSize = quint64(std::max<qint64>(0, c.totalBytes));
    QVariantMap progress{{QStringLiteral("totalFileCount"), QString::number(qlonglong(c.filesConsideredforOp))}};

    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.size() < kMinimumLineLength)
            continue;
        FileTransferData record;
        if (ZPSYNCParser::ParseLineStr(line, &record, mSettings.restore ? 7 : 0) != 0) {
            ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
                QStringLiteral("(updateProgress) Parsing failed FOR = %1\n").arg(line), true);
            continue;
        }
        if (!c.retryInProgress[slot])
            c.retryFlag[slot] = false;
        progress.insert(QStringLiteral("fileTransferedStatus"), QStringLiteral("Inprogress"));
        const QString name = record.fname();
        if (name.isEmpty() || name == QLatin1String("(null)"))
            continue;
        const QString path = mSettings.restore || mSettings.localBackup ? name : QLatin1Char('/') + name;
        const float size = record.size().toFloat();
        const QString type = record.trf_type();
        QString label;
        bool transfer = true;
        if (type.startsWith(QLatin1String("FULL")) || type.startsWith(QLatin1String("Full Backup"))) {
            label = mSettings.restore ? QStringLiteral("[Full Restore]") : QStringLiteral("[Full Backup]");
        } else if (type.startsWith(QLatin1String("INCREMENTAL")) || type.startsWith(QLatin1String("Incremental Backup"))) {
            label = mSettings.restore ? QStringLiteral("[Incremental Restore]") : QStringLiteral("[Incremental Backup]");
        } else {
            transfer = false;
            QThread::usleep(100);
            ++c.syncFilesCountTheFly;
            if (!containsFileInSyncList(path) && !containsFileInBackupList(path))
                ++c.incSuccessCount;
            progress.insert(QStringLiteral("fileTransferedStatus"), QStringLiteral("Done"));
            label = QStringLiteral("[Sync File]");
        }
        const bool listed = containsFileInBackupList(path);
        if (!listed) {
            c.sessionBytes[slot] = record.tottrf_sz().toDouble();
            c.sessionSkippedBytes[slot] = record.cum_size().toDouble();
        }
        bool ok = false;
        const double percent = record.per().toDouble(&ok);
        const bool finished = ok && percent == 100.0;
        if (finished) {
            const bool known = containsFileInSyncList(path) || listed;
            if (transfer) {
                if (!known) {
                    ++c.successCount;
                    c.totalBackedupSize = quint64(float(c.totalBackedupSize) + size);
                    c.engineFileList[slot].insert(path, size);
                }
                if (label == QLatin1String("[Incremental Restore]"))
                    c.fileIncSyncedSuccess = path;
                else
                    c.fileSyncedSuccess = path;
            } else if (!known) {
                c.totalSyncSize = quint64(float(c.totalSyncSize) + size);
                c.totalSyncFileList.insert(path, size);
            }
            progress.insert(QStringLiteral("fileTransferedStatus"), QStringLiteral("Done"));
            if (mSettings.localBackup) {
                progress.insert(QStringLiteral("encFilename"), record.enc_name());
                progress.insert(QStringLiteral("mpcName"), record.mpc());
                progress.insert(QStringLiteral("folderID"), record.folder_id());
                if (!record.chk().isEmpty())
                    progress.insert(QStringLiteral("checkSum"), record.chk());
            }
        }
        if (transfer)
            c.transferedBytes[slot] =
                quint64(record.tottrf_sz().toFloat() + c.cumulativeSizeTillPreviousSession[slot]);
        c.totalTransferedBytes = c.transferedBytes[0] + c.transferedBytes[1] + c.transferedBytes[2];
        progress.insert(QStringLiteral("filename"), path);
        progress.insert(QStringLiteral("filesize"), sizeText(quint64(std::max(0.0f, size))));
        progress.insert(QStringLiteral("tansferMode"), label);
        progress.insert(QStringLiteral("Remotefilesize"), record.size());

        // Overall percentage.
        const double done = double(c.totalSyncSize) + double(c.totalTransferedBytes);
        double shown = 0;
        float p = 0;
        quint64 namedTotal = kUnknownTotal;
        if (mSettings.rsync) {
            // The done bytes against the total, or against the stand-in total while none is known.
            namedTotal = c.totalSize > 0 ? c.totalSize : kUnknownTotal;
            shown = done;
            p = std::min(100.0f, float(done / double(namedTotal) * 100.0));
            if (p >= 100.0f) {
                shown = double(namedTotal);
                c.retryFlag[0] = c.retryFlag[1] = false;
            }
        } else {
            if (c.totalSize > 0) {
                shown = std::min(done, double(c.totalSize));
                p = float(shown / double(c.totalSize) * 100.0);
                namedTotal = c.totalSize;
            }
            p = std::min(p, 100.0f);
            if (p > 99.0f && p < 100.0f)
                p = 99.0f;
            if (p >= 100.0f) {
                shown = double(c.totalSize);
                c.retryFlag[0] = c.retryFlag[1] = c.retryInProgress[0] = c.retryInProgress[1] = false;
            }
        }
        const QString shownText = sizeText(quint64(shown));
        progress.insert(QStringLiteral("RemoteCumulativeSize"), QString::number(shown, 'f', 0));
        progress.insert(QStringLiteral("cumulativetransfersize"), shownText);
        progress.insert(QStringLiteral("percentage"), QString::number(double(p), 'f', 0));
        progress.insert(QStringLiteral("RemotePercentage"), QString::number(double(p), 'f', 0));
        progress.insert(QStringLiteral("totalsize"), qlonglong(c.totalSize));
        progress.insert(QStringLiteral("RemoteTotalSize"), QString::number(qulonglong(c.totalSize)));

        if (!record.rate_trf().isEmpty()) {
            QString rate = record.rate_trf();
            if (rate == QLatin1String("0.00kB/s")) {
                const quint32 stand = mSettings.random ? mSettings.random(500, 1000)
                                                       : ZPUtilityBase::randomNumberBetween(500, 1000);
                rate = QStringLiteral("%1kB/s").arg(stand);
            }
            progress.insert(QStringLiteral("speed"), rate);
            progress.insert(QStringLiteral("RemoteTransferSpeed"), rate);
            progress.insert(QStringLiteral("transferSpeed"),
                            mSettings.rsync ? QStringLiteral("%1 out of %2 (%3)").arg(shownText, sizeText(namedTotal), rate)
                                            : QStringLiteral("%1 out of %2").arg(shownText, sizeText(namedTotal)));
        }

        const QDateTime current = now();
        const qint64 sinceStart = std::max<qint64>(1, c.startTime.secsTo(current));
        const qint64 active = qint64(double(sinceStart) - c.totalPausedSeconds);
        const qint64 estimate = QuarvelCoreOperationProgressManager::calculateEstimatedTime(
            double(active), (mSettings.rsync ? double(namedTotal) : double(c.totalSize)) - shown, shown);
        progress.insert(QStringLiteral("estimatedTime"), timeText(estimate));
        const QString version = record.file_ver();
        progress.insert(QStringLiteral("VersionNumber"),
                        !version.isEmpty() ? version
                                           : (mSettings.localBackup ? QStringLiteral("1") : QStringLiteral("-1")));
        qint64 elapsed = sinceStart;
        if (!mCancelled && mElapsedRunStart.isValid())
            elapsed = mElapsedRunStart.secsTo(current);
        progress.insert(QStringLiteral("elapsedtime"), timeText(elapsed));

        // Delivery: the first line naming a file, every third, every finished file.
        if (!finished && c.blockCount % 3 != 0) {
            ++c.blockCount;
            continue;
        }
        c.blockCount = 1;
        if (mRemoteBackupStop &&
            (!mRemoteProgressInterval.isValid() || mRemoteProgressInterval.msecsTo(current) > kConsoleIntervalMs)) {
            mRemoteProgressInterval = current;
            if (p >= mCompareRemotePercentage) {
                mCompareRemotePercentage = p;
                batch.consoleItems << LegacyConsoleItems::updateProgressInPresistance(
                    progress, mSettings.restore ? QStringLiteral("Restore") : QStringLiteral("Backup"),
                    mSettings.user, mSettings.restore ? QStringLiteral("3") : QStringLiteral("1"));
            }
        }
        if (mSettings.dedup) {
            const qint64 completed = qint64(c.successCount) + c.incSuccessCount;
            progress.insert(QStringLiteral("dedupCompletedFiles"), QString::number(completed));
            // Never below 0: more files can complete than were counted at the start.
            const qint64 remaining = c.filesConsideredforBackup != 0
                                         ? qint64(c.filesConsideredforBackup) - completed - qint64(c.syncFileCountForDedup)
                                         : qint64(c.filesConsideredforOp) - completed;
            progress.insert(QStringLiteral("dedupRemainingFiles"), QString::number(std::max<qint64>(0, remaining)));
        }
        progress.insert(QStringLiteral("currentFilePercent"), record.per());
        if (!mPaused || (finished && mSettings.deviceSmallFiles))
            batch.deliveries << progress;
    }
    return batch;
}

std::optional<QVariantMap> LegacyTransferProgress::syncedFileRecord(const QVariantMap &file)
{
    std::lock_guard lock(mLock);
    if (mPaused || mCancelled)
        return std::nullopt;
    Counters &c = mCounters;
    c.totalSize = quint64(std::max<qint64>(0, c.totalBytes));
    const quint64 total = c.totalSize;
    const quint64 done = c.transferedBytes[0] + c.transferedBytes[1] + c.transferedBytes[2] + c.totalSyncSize;
    const quint64 clamped = std::min(done, total);
    const double percent = total == 0 ? 0.0 : std::min(100.0, double(clamped) / double(total) * 100.0);
    const quint64 size = file.value(QStringLiteral("FILE_SIZE")).toULongLong();
    const QDateTime current = now();
    const qint64 elapsed = std::max<qint64>(1, c.startTime.isValid() ? c.startTime.secsTo(current) : 0);
    const qint64 active = qint64(double(elapsed) - c.totalPausedSeconds);
    const quint64 files = c.filesConsideredforBackup != 0 ? c.filesConsideredforBackup : c.filesConsideredforOp;
    const qint64 completed = qint64(c.incSuccessCount) + c.successCount;

    QVariantMap record{
        {QStringLiteral("filename"), file.value(QStringLiteral("FILE_PATH")).toString()},
        {QStringLiteral("filesize"), ZPUtilityBase::formatedFileSizeAsString(size)},
        {QStringLiteral("tansferMode"), file.value(QStringLiteral("transferMode")).toString()},
        {QStringLiteral("Remotefilesize"), QVariant::fromValue(size)},
        {QStringLiteral("totalFileCount"), QString::number(qlonglong(c.filesConsideredforOp))},
        {QStringLiteral("percentage"), QString::number(percent, 'f', 0)},
        {QStringLiteral("RemotePercentage"), QString::number(percent, 'f', 0)},
        {QStringLiteral("cumulativetransfersize"), ZPUtilityBase::formatedFileSizeAsString(done)},
        {QStringLiteral("totalsize"), ZPUtilityBase::formatedFileSizeAsString(total)},
        {QStringLiteral("RemoteTotalSize"), QString::number(qulonglong(total))},
        {QStringLiteral("RemoteCumulativeSize"), QString::number(double(clamped), 'f', 0)},
        {QStringLiteral("estimatedTime"),
         timeText(QuarvelCoreOperationProgressManager::calculateEstimatedTime(double(active), double(total - clamped),
                                                                             double(clamped)))},
        {QStringLiteral("elapsedtime"), timeText(elapsed)},
        {QStringLiteral("dedupCompletedFiles"), QString::number(completed)},
        {QStringLiteral("dedupRemainingFiles"), QString::number(std::max<qint64>(0, qint64(files) - completed))},
        {QStringLiteral("currentFilePercent"), QStringLiteral("100")}};
    if (total != 0) {
        const quint32 speed = mSettings.random ? mSettings.random(500, 1000) : ZPUtilityBase::randomNumberBetween(500, 1000);
        record.insert(QStringLiteral("transferSpeed"), QStringLiteral("%1 out of %2")
                                                           .arg(ZPUtilityBase::formatedFileSizeAsString(done),
                                                                ZPUtilityBase::formatedFileSizeAsString(total)));
        record.insert(QStringLiteral("RemoteTransferSpeed"), QStringLiteral("%1kB/s").arg(speed));
    }
    return record;
}
