#include "engine/driver/DriverSyncedProgress.h"

#include "common/account/ZPUtility.h"
#include "engine/driver/DriverBatteryRule.h"
#include "engine/driver/DriverDedupUploads.h"
#include "engine/driver/DriverEstimate.h"
#include "engine/driver/DriverState.h"

#include <algorithm>

namespace {

QString formatted(double bytes)
{
    return ZPUtility::formatedFileSizeAsString(quint64(std::max(bytes, 0.0)));
}

QString timeText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    return ZPUtility::timeDisplayFormatHour(int(seconds / 3600), int(seconds % 3600 / 60), int(seconds % 60));
}

} // namespace

DriverSyncedProgress::DriverSyncedProgress(DriverState &state, int accountType, Hooks hooks)
    : mState(state), mAccountType(accountType), mHooks(std::move(hooks))
{
    if (!mHooks.now)
        mHooks.now = [] { return QDateTime::currentDateTime(); };
    if (!mHooks.random)
        mHooks.random = [](quint32 min, quint32 max) { return ZPUtility::randomNumberBetween(min, max); };
}

void DriverSyncedProgress::update(const QVariantMap &record)
{
    {
        std::lock_guard lock(mState.lock());
        if (mState.isPause || mState.mIsBackupCancel)
            return;
    }
    const QString path = record.value(QStringLiteral("FILE_PATH")).toString();
    const double size = record.value(QStringLiteral("FILE_SIZE")).toDouble();
    if (mHooks.addBackedUpFile)
        mHooks.addBackedUpFile(path);

    const qint64 rawRemaining = DriverDedupUploads::rawRemainingFiles(mState);
    const QDateTime now = mHooks.now();
    const QDateTime started = mHooks.timerStarted ? mHooks.timerStarted() : QDateTime();
    std::unique_lock lock(mState.lock());
    if (mAccountType == 1 || mAccountType == 2)
        mState.mTotalSize = mState.mTotalSizeForDedupUser;
    const double total = double(mState.mTotalSize);
    const double done = double(mState.mTotalTransferedBytes1) + double(mState.mTotalTransferedBytes2) +
                        double(mState.mTotalTransferedBytes3) + double(mState.mTotalSyncSize);
    const double clamped = std::min(done, total);
    const double percentage = total == 0 ? 0 : std::min(clamped / total * 100.0, 100.0);

    QVariantMap item{{QStringLiteral("filename"), path},
                     {QStringLiteral("filesize"), formatted(size)},
                     {QStringLiteral("tansferMode"), record.value(QStringLiteral("transferMode")).toString()},
                     {QStringLiteral("Remotefilesize"), size},
                     {QStringLiteral("percentage"), QString::asprintf("%.0f", percentage)},
                     {QStringLiteral("RemotePercentage"), QString::asprintf("%.0f", percentage)},
                     {QStringLiteral("cumulativetransfersize"), formatted(done)},
                     {QStringLiteral("totalsize"), formatted(total)},
                     {QStringLiteral("RemoteTotalSize"), QString::number(mState.mTotalSize)},
                     {QStringLiteral("RemoteCumulativeSize"), QString::asprintf("%.0f", clamped)},
                     {QStringLiteral("UserName"), mState.guserName}};
    if (total != 0) {
        item.insert(QStringLiteral("transferSpeed"), QStringLiteral("%1 out of %2").arg(formatted(done), formatted(total)));
        item.insert(QStringLiteral("RemoteTransferSpeed"), QStringLiteral("%1kB/s").arg(mHooks.random(500, 1000)));
    }
    const double elapsed = started.isValid() ? std::max(started.msecsTo(now) / 1000.0, 1.0) : 1.0;
    const qint64 active = qint64(elapsed) - qint64(mState.mTotalPausedTime);
    const QString estimate = timeText(DriverEstimate::calculateEstimatedTime(total - clamped, clamped, active));
    mState.timeElapsedSeconds = elapsed;
    mState.elapsedtimestr = timeText(qint64(elapsed));
    item.insert(QStringLiteral("estimatedTime"), estimate);
    item.insert(QStringLiteral("elapsedtime"), mState.elapsedtimestr);
    if (mState.progressStarted)
        item.insert(QStringLiteral("showPercentage"), QStringLiteral("Yes"));

    const qint64 completed = qint64(mState.fileInSyncCount) + mState.mSuccessCount;
    item.insert(QStringLiteral("dedupCompletedFiles"), QString::number(completed));
    // A count below zero is a counting fault: it is traced and never shown.
    item.insert(QStringLiteral("dedupRemainingFiles"),
                QString::number(DriverDedupUploads::remainingFiles(rawRemaining)));
    if (rawRemaining < 0 && !mState.mIsLocalBackup && mHooks.trace) {
        mHooks.trace(QStringLiteral("In Synch Remaining file count is -ve %1 ").arg(rawRemaining));
        mHooks.trace(QStringLiteral("In Synch Possible -ve count case mTotalFileCount %1| totaFileCount :%2 | "
                                    "mSuccessCount : %3 | fileInSyncCount:%4")
                         .arg(mState.mTotalFileCount)
                         .arg(mState.totaFileCount)
                         .arg(mState.mSuccessCount)
                         .arg(mState.fileInSyncCount));
    }
    lock.unlock();
    if (mHooks.estimatedTimeShown)
        mHooks.estimatedTimeShown(estimate);
    lock.lock();

    if (mState.mISCDPBackupRunning)
        return;
    mState.isRetry = false;
    const QVariantMap message{{QStringLiteral("type"), QStringLiteral("Progress")},
                              {QStringLiteral("data"), item},
                              {QStringLiteral("operation"), mState.ScheduleOpType},
                              {QStringLiteral("State"), QStringLiteral("InProgress")},
                              {QStringLiteral("UserName"), mState.CurrentSchedulerUser}};
    mState.scPausestatedata = message;
    if (mState.progressMsgTime.isValid() && mState.progressMsgTime.msecsTo(now) <= 250)
        return;
    mState.progressMsgTime = now;
    const bool toAccount = mState.shouldSendScheduleProgress;
    lock.unlock();
    if (!DriverBatteryRule::stops(mState, mHooks.batteryStatus, mHooks.cancelBackup) && mHooks.sendProgress)
        mHooks.sendProgress(message, toAccount);
}
