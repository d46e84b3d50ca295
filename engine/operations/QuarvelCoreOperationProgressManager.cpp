#include "engine/operations/QuarvelCoreOperationProgressManager.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/UserDS.h"

#include <QRandomGenerator>

#include <cmath>

namespace {
constexpr double kTwelveHours = 43201;
const QString kZeroSpeed = QStringLiteral("0.00kB/s");

QString hms(qint64 seconds)
{
    return ZPUtility::timeDisplayFormatHour(int(seconds / 3600), int((seconds % 3600) / 60),
                                            int(seconds % 60));
}

QString displaySize(double bytes)
{
    return ZPUtility::formatedFileSizeAsString(quint64(bytes > 0 ? std::llround(bytes) : 0));
}

void putIfSet(QVariantMap &map, const QString &key, const QString &value)
{
    if (!value.isEmpty())
        map.insert(key, value);
}
} // namespace

void QuarvelCoreOperationProgressManager::showProgressDetailsForBackedUpData(const BackedUpData &data)
{
    mProgressModel = data.progressModelData;
    mStatsModel = data.statsModelData;

    const double reported = mProgressModel.totalBytesTransferred();
    if (reported > 0 && reported > mTotalBytesTransferredDict.value(data.engineNumber, 0))
        mTotalBytesTransferredDict.insert(data.engineNumber, reported);

    calculatePercentageCompeltion();

    // The engine reports no speed for files it did not send; the display shows a plausible one.
    if (mTotalSize != 0 && mProgressModel.transferSpeed() == kZeroSpeed)
        mProgressModel.setTransferSpeed(
            QStringLiteral("%1kB/s").arg(QRandomGenerator::global()->bounded(500, 1001)));

    calculatedEstimatedAndElapsedTimeForBackup();
    calculateCompletedRemainingFileCounts();
}

void QuarvelCoreOperationProgressManager::calculatePercentageCompeltion()
{
    double counted = mStatsModel.totalSyncFileSizeForEngine() + mCumulativePreviousSessionTransferredSize;
    for (double bytes : std::as_const(mTotalBytesTransferredDict))
        counted += bytes;
    // Bytes of files already done or in sync are a floor.
    const double floor = double(mStatsModel.totalBackedUpSizeConsideredForEngine()) +
                         double(mStatsModel.totalSyncFileSizeForEngine());
    if (floor > counted)
        counted = floor;

    mCumulativePercentage = 0;
    mTotalSize = mStatsModel.totalBackedUpFileSizeForEngine();
    if (counted > double(mTotalSize))
        counted = double(mTotalSize);
    mCumulativeTransferredSize = counted;
    if (mTotalSize != 0)
        mCumulativePercentage = counted / double(mTotalSize) * 100.0;
    if (mCumulativePercentage > 100)
        mCumulativePercentage = 100;
    // "%.0f" must not show 100 before the last byte.
    if (mCumulativePercentage > 99 && mCumulativePercentage < 100)
        mCumulativePercentage = 99;
    if (mCumulativePercentage >= 100)
        mCumulativeTransferredSize = double(mTotalSize);
}

qint64 QuarvelCoreOperationProgressManager::calculateEstimatedTime(double elapsed, double remaining,
                                                                   double done)
{
    const double estimate = std::trunc(std::trunc(elapsed) * remaining / done);
    qint64 seconds = std::isfinite(estimate) ? qint64(estimate) : 0;
    if (seconds <= 0)
        seconds = 5;
    if (double(seconds) >= kTwelveHours)
        seconds = qint64(QRandomGenerator::global()->generate() % 14400) + 28800;
    return seconds;
}

void QuarvelCoreOperationProgressManager::calculatedEstimatedAndElapsedTimeForBackup()
{
    double elapsed = mOperationStartTime.isValid()
                         ? double(QDateTime::currentMSecsSinceEpoch() - mOperationStartMs) / 1000.0
                         : 1.0;
    if (elapsed < 1.0)
        elapsed = 1.0;
    const double remaining = double(mTotalSize) - mCumulativeTransferredSize;
    mEstimatedSeconds = calculateEstimatedTime(elapsed, remaining, mCumulativeTransferredSize);
    mTimeElapsedSeconds = elapsed;
    mElapsedSeconds = qint64(elapsed);
}

void QuarvelCoreOperationProgressManager::calculateCompletedRemainingFileCounts()
{
    const quint64 done = mStatsModel.fileCountSuccessForEngine() + mStatsModel.fileCountSyncForEngine();
    const quint64 fetched = mStatsModel.fileCountSyncFetchedFromDB();
    const quint64 considered = mStatsModel.fileCountConsideredForEngine();
    const AccountType type = UserDS::userDsObject()->typeOfUser(mUserName);
    const bool dedup = type == AccountType::DedupDBFetch || type == AccountType::Dedup;
    mCompletedFiles = dedup ? done + fetched : done;

    qint64 remaining = 0;
    if (considered != 0) {
        remaining = qint64(considered) - qint64(done) - qint64(fetched);
        if (remaining < 0)
            remaining = considered > done ? qint64(considered - done) : 0;
    }
    mRemainingFiles = remaining;
}

QString QuarvelCoreOperationProgressManager::elapsedtime() const
{
    return mElapsedSeconds ? hms(*mElapsedSeconds) : QStringLiteral("");
}

QString QuarvelCoreOperationProgressManager::estimatedTimeString() const
{
    return mEstimatedSeconds ? hms(*mEstimatedSeconds) : QString();
}

QString QuarvelCoreOperationProgressManager::completedFileCount() const
{
    return mCompletedFiles ? QString::number(*mCompletedFiles) : QStringLiteral("");
}

QString QuarvelCoreOperationProgressManager::remainingFileCount() const
{
    return mCompletedFiles ? QString::number(mRemainingFiles) : QStringLiteral("");
}

QString QuarvelCoreOperationProgressManager::fileSizeText() const
{
    // The parser gives every file its size; a size of nothing and no size text is "not set".
    if (mProgressModel.filesize() > 0 || !mProgressModel.fileSizeString().isEmpty())
        return displaySize(mProgressModel.filesize());
    return {};
}

QVariantMap QuarvelCoreOperationProgressManager::progressDetailsForOperation() const
{
    const QuarvelCoreOperationProgressModel &file = mProgressModel;
    if (file.filename().isEmpty())
        return {};
    const QString cumulative = displaySize(mCumulativeTransferredSize);
    const QString percentage = QString::asprintf("%.0f", mCumulativePercentage);
    QVariantMap data{
        {QStringLiteral("totalsize"), mTotalSize},
        {QStringLiteral("cumulativetransfersize"), cumulative},
        {QStringLiteral("percentage"), percentage},
        {QStringLiteral("RemoteCumulativeSize"), QString::asprintf("%.0f", mCumulativeTransferredSize)},
        {QStringLiteral("RemotePercentage"), percentage},
        {QStringLiteral("RemoteTotalSize"), QString::number(mTotalSize)},
        {QStringLiteral("transferSpeed"),
         QStringLiteral("%1 %2 %3")
             .arg(cumulative, QStringLiteral("out of"), displaySize(double(mTotalSize)))},
        {QStringLiteral("speed"), file.transferSpeed()},
        {QStringLiteral("RemoteTransferSpeed"), file.transferSpeed()},
        {QStringLiteral("elapsedtime"), elapsedtime()},
        {QStringLiteral("dedupCompletedFiles"), completedFileCount()},
        {QStringLiteral("dedupRemainingFiles"), remainingFileCount()},
        {QStringLiteral("filename"), file.filename()},
    };
    putIfSet(data, QStringLiteral("estimatedTime"), estimatedTimeString());
    putIfSet(data, QStringLiteral("encFilename"), file.encFilename());
    putIfSet(data, QStringLiteral("mpcName"), file.mpcName());
    putIfSet(data, QStringLiteral("folderID"), file.folderID());
    putIfSet(data, QStringLiteral("checkSum"), file.checkSum());
    putIfSet(data, QStringLiteral("Remotefilesize"), file.fileSizeString());
    putIfSet(data, QStringLiteral("VersionNumber"), file.fileVersionNumber());
    putIfSet(data, QStringLiteral("currentFilePercent"), file.percentageStr());
    putIfSet(data, QStringLiteral("fileTransferedStatus"), file.fileTransferedStatus());
    if (const QString size = fileSizeText(); !size.isEmpty()) {
        data.insert(QStringLiteral("filesize"), size);
        data.insert(QStringLiteral("fileSizeInBytes"), file.filesize());
    }
    putIfSet(data, QStringLiteral("tansferMode"), file.tansferMode());
    if (mStatsModel.fileCountConsideredForEngine() != 0)
        data.insert(QStringLiteral("totalFileCount"), mStatsModel.fileCountConsideredForEngine());
    putIfSet(data, QStringLiteral("version"), file.version());
    putIfSet(data, QStringLiteral("complete_seekid"), file.complete_seekid());
    putIfSet(data, QStringLiteral("soft_link"), file.soft_link());
    putIfSet(data, QStringLiteral("checksum_changed"), file.checksum_changed());
    putIfSet(data, QStringLiteral("initial_checksum"), file.initial_checksum());
    return data;
}

QVariantMap QuarvelCoreOperationProgressManager::progressDetailsWhileWaiting()
{
    calculatedEstimatedAndElapsedTimeForBackup();
    QVariantMap data = progressDetailsForOperation();
    if (data.isEmpty())
        return {{QStringLiteral("elapsedtime"), elapsedtime()}};
    // Nothing sent yet gives no estimate to speak of.
    if (mCumulativeTransferredSize <= 0)
        data.remove(QStringLiteral("estimatedTime"));
    data.insert(QStringLiteral("speed"), kZeroSpeed);
    data.insert(QStringLiteral("RemoteTransferSpeed"), kZeroSpeed);
    return data;
}

void QuarvelCoreOperationProgressManager::setProgressDetailsForfileName(const QString &path, quint64 size)
{
    mProgressModel.setTotalQuotaSize(0);
    mProgressModel.setTransferedFilePath(path);
    mProgressModel.setTansferMode(QStringLiteral("[Sync File]"));
    mProgressModel.setFilesize(double(size));
    mProgressModel.setTransferSpeed(kZeroSpeed);
    mProgressModel.setFileTransferedStatus(QStringLiteral("Done"));
    mProgressModel.setFilename(path);
    mProgressModel.setFileSizeString(ZPUtility::formatedFileSizeAsString(size));
    mProgressModel.setFileVersionNumber(QStringLiteral("-1"));
    mProgressModel.setPercentageStr(QStringLiteral("100%"));
    mProgressModel.setTotalBytesTransferred(0);
}

void QuarvelCoreOperationProgressManager::removeBytesTransferredDetailsforEngine(const QString &engineNumber)
{
    mTotalBytesTransferredDict.remove(engineNumber);
}
