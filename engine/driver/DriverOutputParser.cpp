#include "engine/driver/DriverOutputParser.h"

#include "engine/driver/DriverBatteryRule.h"
#include "engine/driver/DriverEstimate.h"
#include "engine/driver/DriverRsyncCommandLine.h"
#include "engine/driver/DriverState.h"
#include "common/account/ZPUtility.h"
#include "common/categories/Extention.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/foundation/ThumbnailGenerator.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/utility/FileTransferData.h"
#include "common/utility/ZPSYNCParser.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMiB = 1048576.0;
constexpr double kUnknownTotal = 2147483648.0;
const QString kSyncMode = QStringLiteral("[Sync File]");

QString formatted(double bytes)
{
    return ZPUtility::formatedFileSizeAsString(quint64(std::max(bytes, 0.0)));
}

} // namespace

DriverOutputParser::DriverOutputParser(DriverState &state, Hooks hooks) : mState(state), mHooks(std::move(hooks))
{
    if (!mHooks.now)
        mHooks.now = [] { return QDateTime::currentDateTime(); };
    if (!mHooks.random)
        mHooks.random = [](quint32 min, quint32 max) { return ZPUtility::randomNumberBetween(min, max); };
}

QString DriverOutputParser::modeText(const QString &type, bool restore)
{
    const auto starts = [&type](const char *a, const char *b) {
        return type.startsWith(QLatin1String(a)) || type.startsWith(QLatin1String(b));
    };
    if (restore && starts("FULL", "Full Restore"))
        return QStringLiteral("[Full Restore]");
    if (restore && starts("INCREMENTAL", "Incremental Restore"))
        return QStringLiteral("[Incremental Restore]");
    if (!restore && starts("FULL", "Full Backup"))
        return QStringLiteral("[Full Backup]");
    if (!restore && starts("INCREMENTAL", "Incremental Backup"))
        return QStringLiteral("[Incremental Backup]");
    if (starts("FILE IN SYNC", "Sync File"))
        return kSyncMode;
    return QString();
}

void DriverOutputParser::parseOutput(const QString &text, int engine, const QDateTime &runStarted,
                                     AccountType accountType)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool smallFiles = false, dedup = false;
    {
        std::lock_guard lock(mState.lock());
        mState.mBackupRestoreProgressDisplayed = true;
        smallFiles = mState.isLessThan3MBBackupStartedSchB;
    }
    if (smallFiles) {
        for (const QString &line : lines)
            if (line.size() >= kShortestRecord && mHooks.smallFileLine)
                mHooks.smallFileLine(line);
        return;
    }
    {
        std::lock_guard lock(mState.lock());
        dedup = accountType == AccountType::DedupDBFetch || accountType == AccountType::Dedup;
        if (dedup && !mState.mIsLocalBackup)
            mState.mTotalSize = mState.mTotalSizeForDedupUser;
        if (mState.isRestore)
            mState.mTotalSize = quint64(std::max<qint64>(mState.mTotalBytes, 0));
    }
    for (const QString &line : lines) {
        {
            // A cancel ends the read at once, the sync strip included.
            std::lock_guard lock(mState.lock());
            if (mState.mIsBackupCancel)
                return;
        }
        if (line.size() >= kShortestRecord)
            parseLine(line, engine, runStarted, dedup);
    }
    if (mHooks.displaySyncStatus)
        mHooks.displaySyncStatus();
}

void DriverOutputParser::updateWifdUredodProgress(const QString &text, const QDateTime &runStarted)
{
    {
        std::lock_guard lock(mState.lock());
        mState.mBackupRestoreProgressDisplayed = true;
        if (mState.isRestore)
            mState.mTotalSize = quint64(std::max<qint64>(mState.mTotalBytes, 0));
    }
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        {
            std::lock_guard lock(mState.lock());
            if (mState.mIsBackupCancel)
                break;
        }
        if (line.size() >= kShortestRecord)
            parseLine(line, 1, runStarted, false, true);
    }
    if (mHooks.displaySyncStatus)
        mHooks.displaySyncStatus();
}

void DriverOutputParser::parseLine(const QString &line, int engine, const QDateTime &runStarted, bool dedup, bool wifi)
{
    FileTransferData record;
    bool restore = false, local = false;
    {
        std::lock_guard lock(mState.lock());
        restore = mState.isRestore;
        local = mState.mIsLocalBackup;
    }
    if (ZPSYNCParser::ParseLineStr(line, &record, restore ? 7 : 0) != 0 || record.fname() == QLatin1String("(null)"))
        return;
    const QString path = restore || local ? record.fname() : QLatin1Char('/') + record.fname();
    const QString mode = modeText(record.trf_type(), restore);
    const double size = record.size().toDouble();
    const double transferred = record.tottrf_sz().toDouble();
    {
        std::lock_guard lock(mState.lock());
        mState.specialErrorOnAccountMove = false;
        if (engine == 1 && (wifi || !mState.mEngineOneRetryInProgress))
            mState.mEngineOneRetryFlag = false;
        if (engine == 2 && !mState.mEngineTwoRetryInProgress)
            mState.mEngineTwoRetryFlag = false;
        mState.mTotalPercentageValue = record.per();
    }
    if (!(mHooks.inBackupList && mHooks.inBackupList(path)) && mHooks.sessionSizes)
        mHooks.sessionSizes(engine, transferred, record.cum_size().toDouble());
    if (record.per() == QLatin1String("100") && !path.isEmpty())
        completedFile(record, path, mode, size, engine, dedup, wifi);
    else if (wifi && record.per() == QLatin1String("100"))
        countWifiFile(mode);

    QVariantMap item{{QStringLiteral("filename"), path},
                     {QStringLiteral("filesize"), formatted(size)},
                     {QStringLiteral("tansferMode"), mode},
                     {QStringLiteral("Remotefilesize"), size}};
    const QDateTime now = mHooks.now();
    std::unique_lock lock(mState.lock());
    if (mode != kSyncMode && !wifi) {
        (engine == 1 ? mState.mTotalTransferedBytes1 : mState.mTotalTransferedBytes2) = quint64(
            transferred + (engine == 1 ? mState.mCumulativeSizeTillPreviousSession1
                                       : mState.mCumulativeSizeTillPreviousSession2));
        mState.mTotalTransferedBytes =
            mState.mTotalTransferedBytes1 + mState.mTotalTransferedBytes2 + mState.mTotalTransferedBytes3;
    }

    // The job's share done; an unknown total counts as 2 GiB.
    const double total = double(mState.mTotalSize);
    const double divisor = total == 0 ? kUnknownTotal : total;
    double done = double(mState.mTotalSyncSize) +
                  double(wifi ? mState.mTotalBackedupSize : mState.mTotalTransferedBytes);
    if (done > total && (wifi || !(local && total == 0)))
        done = total;
    const double percentage = wifi && total == 0 ? 0.0 : std::min(done / divisor * 100.0, 100.0);
    if (percentage >= 100.0) {
        mState.mEngineOneRetryFlag = mState.mEngineTwoRetryFlag = false;
        if (!wifi) {
            mState.mEngineOneRetryInProgress = mState.mEngineTwoRetryInProgress = false;
            done = divisor;
        }
    }
    item.insert(QStringLiteral("percentage"), QString::asprintf("%.0f", percentage));
    item.insert(QStringLiteral("RemotePercentage"), QString::asprintf("%.0f", percentage));
    item.insert(QStringLiteral("cumulativetransfersize"), formatted(done));
    item.insert(QStringLiteral("totalsize"), formatted(total));
    item.insert(QStringLiteral("RemoteTotalSize"), QString::number(mState.mTotalSize));
    item.insert(QStringLiteral("RemoteCumulativeSize"), QString::asprintf("%.0f", done));

    const double elapsed = runStarted.isValid() ? std::max(runStarted.msecsTo(now) / 1000.0, 1.0) : 1.0;
    double doneForEstimate = done;
    const QString rate = record.rate_trf().trimmed();
    if (total != 0 && !rate.isEmpty()) {
        const QString shown = rate == QLatin1String("0.00kB/s")
                                  ? QStringLiteral("%1kB/s").arg(mHooks.random(500, 1000))
                                  : rate;
        const bool searching = restore && !mState.isSearchFinished;
        item.insert(QStringLiteral("transferSpeed"),
                    searching ? QStringLiteral("Calculating ...")
                              : QStringLiteral("%1 out of %2").arg(formatted(done), formatted(total)));
        item.insert(QStringLiteral("RemoteTransferSpeed"), shown);
        mState.transferSpeedAddCounter = 0;
        mState.indexValueTrans = mState.transferSpeedAddCounter % 10;
        const qsizetype slot = mState.indexValueTrans;
        if (mState.mTransferSpeedValueArray.size() > slot)
            mState.mTransferSpeedValueArray.removeAt(slot);
        mState.mTransferSpeedValueArray.insert(std::min(slot, mState.mTransferSpeedValueArray.size()), rate);
        ++mState.transferSpeedAddCounter;
    } else if (total == 0 && local && !wifi) {
        item.insert(QStringLiteral("transferSpeed"), QStringLiteral("%1 out of %1").arg(formatted(done)));
        doneForEstimate = 0;
    }
    const qint64 estimate = DriverEstimate::calculateEstimatedTime(
        total - doneForEstimate, doneForEstimate, qint64(elapsed) - qint64(mState.mTotalPausedTime));
    mState.timeElapsedSeconds = elapsed;
    mState.elapsedtimestr = DriverRsyncCommandLine::elapsedTime(elapsed);
    item.insert(QStringLiteral("estimatedTime"), DriverRsyncCommandLine::elapsedTime(double(estimate)));
    item.insert(QStringLiteral("elapsedtime"), mState.elapsedtimestr);
    item.insert(QStringLiteral("UserName"), mState.guserName);
    if (mState.progressStarted)
        item.insert(QStringLiteral("showPercentage"), QStringLiteral("Yes"));
    if (dedup) {
        const qint64 completed = qint64(mState.fileInSyncCount) + mState.mSuccessCount;
        qint64 remaining = mState.mTotalFileCount != 0 && mState.totaFileCount <= quint64(mState.mTotalFileCount)
                               ? mState.mTotalFileCount - completed - qint64(mState.successFileCount)
                               : qint64(mState.totaFileCount) - completed;
        if (remaining < 0) {
            if (!local) {
                ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                    QStringLiteral("Remaining file count is -ve %1 ").arg(remaining), true);
                ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                    QStringLiteral("Possible -ve count case mTotalFileCount %1| totaFileCount :%2 | "
                                   "mSuccessCount : %3 | fileInSyncCount:%4 | mFileInSyncCount: %5")
                        .arg(mState.mTotalFileCount)
                        .arg(mState.totaFileCount)
                        .arg(mState.mSuccessCount)
                        .arg(mState.fileInSyncCount)
                        .arg(mState.mFileInSyncCount),
                    true);
            }
            remaining = 0;
        }
        item.insert(QStringLiteral("dedupCompletedFiles"), QString::number(completed));
        item.insert(QStringLiteral("dedupRemainingFiles"), QString::number(remaining));
    }

    // The web console hears at most every 5 s.
    if (!mState.mISCDPBackupRunning && mState.remoteBackupStop &&
        (!mState.remoteProgressInterval.isValid() || mState.remoteProgressInterval.msecsTo(now) > 5000)) {
        mState.remoteProgressInterval = now;
        QVariantMap remote = item;
        remote.insert(QStringLiteral("type"), restore ? QStringLiteral("Restore") : QStringLiteral("Backup"));
        remote.insert(QStringLiteral("opType"), restore ? QStringLiteral("3") : QStringLiteral("2"));
        if (mHooks.remoteProgress) {
            lock.unlock();
            mHooks.remoteProgress(remote);
            lock.lock();
        }
    }

    // One message per three lines (each line at 100 %), none while paused or for a continuous
    // backup, and at most one sent per 0.25 s; the last one is kept for a resume.
    if ((percentage < 100.0 && mState.mBlockCounts % 3 != 0) || (mState.isPause && !wifi)) {
        ++mState.mBlockCounts;
        return;
    }
    if (mState.mISCDPBackupRunning) {
        mState.mBlockCounts = 1;
        return;
    }
    mState.isRetry = false;
    const QVariantMap message{{QStringLiteral("type"), QStringLiteral("Progress")},
                              {QStringLiteral("data"), item},
                              {QStringLiteral("operation"), mState.ScheduleOpType},
                              {QStringLiteral("State"), QStringLiteral("InProgress")},
                              {QStringLiteral("UserName"), mState.CurrentSchedulerUser}};
    mState.scPausestatedata = message;
    mState.mBlockCounts = 1;
    if (mState.progressMsgTime.isValid() && mState.progressMsgTime.msecsTo(now) <= 250)
        return;
    mState.progressMsgTime = now;
    const bool toAccount = mState.shouldSendScheduleProgress;
    lock.unlock();
    if (!batteryStops() && mHooks.sendProgress)
        mHooks.sendProgress(message, toAccount);
}

void DriverOutputParser::countWifiFile(const QString &mode)
{
    std::lock_guard lock(mState.lock());
    if (mode != kSyncMode)
        ++mState.mSuccessCount;
    mState.shouldSendEmailNotification = true;
}

void DriverOutputParser::completedFile(const FileTransferData &record, const QString &path, const QString &mode,
                                       double size, int engine, bool dedup, bool wifi)
{
    if (wifi) {
        completedWifiFile(record, path, mode, size);
        return;
    }
    const bool known = (mHooks.inSyncList && mHooks.inSyncList(path)) || (mHooks.inBackupList && mHooks.inBackupList(path));
    bool restore = false, local = false, cancelling = false;
    {
        std::lock_guard lock(mState.lock());
        restore = mState.isRestore;
        local = mState.mIsLocalBackup;
        cancelling = mState.mIsBackupCancel;
    }
    const QString time = ZPUtility::getSessionLogTime().toUpper();
    const QString sizeText = formatted(size);
    if (!known) {
        std::lock_guard lock(mState.lock());
        if (mode != kSyncMode) {
            ++mState.mSuccessCount;
            if (restore || (mode.isEmpty() && !cancelling)) {
                if (!cancelling) {
                    if (!local && mHooks.operationMessage)
                        mHooks.operationMessage(
                            QStringLiteral("Success: [%1] %2 Restored file: %3 Size: %4").arg(time, mode, path, sizeText));
                    if (mHooks.sessionLog)
                        mHooks.sessionLog(
                            QStringLiteral("%1 [%2] Restored file: %3 File Size: %4").arg(mode, time, path, sizeText));
                }
            } else {
                mState.mTotalBackedupSize += quint64(size);
                if (!cancelling) {
                    if (!local && mHooks.operationMessage)
                        mHooks.operationMessage(
                            QStringLiteral("Success: %1 [%2] Backed up file: %3 Size: %4").arg(mode, time, path, sizeText));
                    if (!local && mState.mIsVornUser && mHooks.thumbnail && ThumbnailGenerator::isSupportedFileType(path))
                        mHooks.thumbnail(path);
                    if (mHooks.sessionLog)
                        mHooks.sessionLog(
                            QStringLiteral("%1 [%2] Backed up file: %3 File Size: %4").arg(mode, time, path, sizeText));
                    (engine == 1 ? mState.mEngineOneBackupFileList : mState.mEngineTwoBackupFileList).insert(path, size);
                }
            }
        } else {
            mState.mTotalSyncSize += quint64(size);
            if (dedup)
                ++mState.fileInSyncCount;
            setSizeObject(mState.mTotalSyncFileList, size, path, mState.mTotalSyncFileListSize);
        }
    }
    {
        std::lock_guard lock(mState.lock());
        if (mode == QLatin1String("[Full Backup]"))
            mState.mUsedQuota = std::max(std::max(mState.mUsedQuota, 0.0) + record.offset().toDouble() / kMiB, 0.0);
        mState.shouldSendEmailNotification = true;
    }
    if (restore || !mHooks.listingRecord)
        return;
    QVariantMap entry;
    if (local) {
        entry = localListingEntry(record, path, mode);
    } else {
        entry = {{QStringLiteral("LDBFilePath"), path}};
    }
    mHooks.listingRecord(entry, engine);
}

bool DriverOutputParser::batteryStops()
{
    return DriverBatteryRule::stops(mState, mHooks.batteryStatus, mHooks.cancelBackup);
}

void DriverOutputParser::completedWifiFile(const FileTransferData &record, const QString &path, const QString &mode,
                                           double size)
{
    bool restore = false, local = false, cancelling = false, makersDevice = false;
    {
        std::lock_guard lock(mState.lock());
        restore = mState.isRestore;
        local = mState.mIsLocalBackup;
        cancelling = mState.mIsBackupCancel;
        makersDevice = mState.isQuarvelWifiDevice;
    }
    const QString sizeText = formatted(size);
    if (!sizeText.isEmpty()) {
        std::lock_guard lock(mState.lock());
        if (mode != kSyncMode) {
            // No session time in these lines.
            if (restore || (mode.isEmpty() && !cancelling)) {
                if (!cancelling && !local && mHooks.operationMessage)
                    mHooks.operationMessage(QStringLiteral("Success: %1 Restored file: %2 Size: %3").arg(mode, path, sizeText));
                if (!cancelling && mHooks.sessionLog)
                    mHooks.sessionLog(QStringLiteral("%1 Restored file: %2 File Size: %3").arg(mode, path, sizeText));
            } else {
                mState.mTotalBackedupSize += quint64(size);
                if (!cancelling && !local && mHooks.operationMessage)
                    mHooks.operationMessage(QStringLiteral("Success: %1 Backed up file: %2 Size: %3").arg(mode, path, sizeText));
                if (!cancelling && mHooks.sessionLog)
                    mHooks.sessionLog(QStringLiteral("%1 Backed up file: %2 File Size: %3").arg(mode, path, sizeText));
            }
        } else {
            mState.mTotalSyncSize += quint64(size);
            if (!(mHooks.inBackupList && mHooks.inBackupList(path)))
                setSizeObject(mState.mTotalSyncFileList, size, path, mState.mTotalSyncFileListSize);
        }
    }
    {
        std::lock_guard lock(mState.lock());
        if (mode == QLatin1String("[Full Backup]"))
            mState.mUsedQuota = std::max(std::max(mState.mUsedQuota, 0.0) + record.offset().toDouble() / kMiB, 0.0);
    }
    countWifiFile(mode);
    // Only the maker's device keeps a listing of the files sent to it.
    if (restore || !makersDevice || !mHooks.listingRecord)
        return;
    if (local)
        mHooks.listingRecord(localListingEntry(record, path, mode), 1);
    else
        mHooks.listingRecord({{QStringLiteral("LDBFilePath"), path}, {QStringLiteral("LDBFileSize"), size}}, 1);
}

QVariantMap DriverOutputParser::localListingEntry(const FileTransferData &record, const QString &path, const QString &mode)
{
    QVariantMap entry{{path, record.file_ver().isEmpty() ? QStringLiteral("1") : record.file_ver()},
                      {QStringLiteral("encFilename"), record.enc_name()},
                      {QStringLiteral("mpcName"), record.mpc()},
                      {QStringLiteral("folderID"), record.folder_id()},
                      {QStringLiteral("LDBFilePath"), path},
                      {QStringLiteral("tansferMode"), mode}};
    if (!record.chk().isEmpty())
        entry.insert(QStringLiteral("checkSum"), record.chk());
    return entry;
}
