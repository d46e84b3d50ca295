#include "common/account/DedupStatusFile.h"
#include "engine/database/DataBaseController.h"
#include "engine/enumeration/DedupChecksumHandOver.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/enumeration/EnumerationMainController.h"
#include "engine/enumeration/OnlineScheduleItems.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/platform/KeyedArchive.h"
#include "common/platform/OperationQueue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/StandardPath.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"

#include <QDateTime>
#include <QFile>
#include <QThread>

namespace {

constexpr long kClientTag = 100;
constexpr qint64 kScheduleWindowFirstMinute = 1;
constexpr qint64 kScheduleWindowLastMinute = 15;

} // namespace

void DedupFileEnumeration::sendToClient(const QString &type, const QVariant &data) const
{
    if (!mMainController)
        return;
    mMainController->sendTCPToClientSpecifiedProfileWithData(
        QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}}, kClientTag,
        profileName(), userName());
}

void DedupFileEnumeration::sendScanningStatus(bool shouldStop) const
{
    if (mMainController)
        mMainController->sendScanningStatus(backupType(), profileName(), userName(), shouldStop, false);
}

bool DedupFileEnumeration::checkDedupStatusFromPlist() const
{
    if (!mMainController)
        return true;
    const QString path = mMainController->dedupStatusFilePath();
    if (path.isEmpty() || !QFile::exists(path))
        return true;
    return DedupStatusFile::flowsOn(ProfileFiles::readPropertyList(path, profileName()));
}

void DedupFileEnumeration::updateUI(qint64 fileCount, qint64 fileSize)
{
    if (stopRequested() || flags().cdpEnumerationRunning || !mMainController)
        return;
    QVariantMap data{{QStringLiteral("fileCount"), fileCount},
                     {QStringLiteral("fileSize"), formattedSize(fileSize)},
                     {QStringLiteral("backuptype"), backupType()},
                     {QStringLiteral("UserName"), userName()}};
    const QString profile = profileName();
    if (!profile.isEmpty())
        data.insert(QStringLiteral("profile"), profile);
    sendToClient(QStringLiteral("UpdateFileCount"), data);
}

void DedupFileEnumeration::sendEnumFileDetailsForFile(const QString &path)
{
    if (stopRequested() || !mMainController)
        return;
    qint64 count = mFileCountUpdationForDedup;
    if (!isDedupAccount()) {
        QMutexLocker lock(&mLockforSelectedFile);
        count = mSelectedFilePaths.size() + mFileCountUpdation;
    }
    const QString profile = profileName();
    const QString user = userName();
    const QVariantList data{QVariantMap{{QStringLiteral("profile"), profile},
                                        {QStringLiteral("UserName"), user},
                                        {QStringLiteral("fileName"), path}},
                            QVariantMap{{QStringLiteral("fileCount"), count},
                                        {QStringLiteral("fileSize"), formattedSize(mTotalBytesFound)},
                                        {QStringLiteral("backuptype"), backupType()},
                                        {QStringLiteral("profile"), profile},
                                        {QStringLiteral("UserName"), user}}};
    sendToClient(QStringLiteral("enumDisplayFile"), data);
}

void DedupFileEnumeration::sendCurrentFileCountAndSizeToClient()
{
    const bool dedup = isDedupAccount();
    const qint64 count = dedup ? mFileCountUpdationForDedup.load() : mFileCountUpdation.load();
    const qint64 size = dedup ? mTotalBytesFound.load() : mFileSizeUpdation.load();
    if (count < 0)
        return;
    updateUI(count, size);
}

bool DedupFileEnumeration::isScheduleJobForTimeInterval() const
{
    QString error;
    const auto items = onlineScheduleItems(profileName(), userName(), &error);
    if (!items) {
        ZPBackupProgressLogger::progressLogger()->logDedupTrace(error, false);
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (const QVariantMap &item : *items) {
        if (item.value(QStringLiteral("status")).toInt() == 1)
            return true;
        const QDateTime when = item.value(QStringLiteral("scheduleTime")).toDateTime();
        if (!when.isValid())
            continue;
        const qint64 minutes = qAbs(now.secsTo(when) / 60);
        if (minutes >= kScheduleWindowFirstMinute && minutes <= kScheduleWindowLastMinute)
            return true;
    }
    return false;
}

void DedupFileEnumeration::startBackupWhenEnumerationCompleted(bool isCDP)
{
    if (!mMainController || !mMainController->respondsToInitiateBackupTimer() || !isDedupAccount() ||
        isScheduleJobForTimeInterval())
        return;
    QVariantMap running;
    if (onlineBackupRunning(&running)) {
        const int detailed = running.value(QStringLiteral("operationDetailedType")).toInt();
        if (detailed != 1 && detailed != 8 && detailed != 9)
            return;
    }
    EnumerationMainController *controller = mMainController;
    const QString profile = profileName();
    const QString user = userName();
    const double delay = timings().backupTimerDelay;
    mBackupTimerQueue->sync([controller, profile, user, isCDP, delay] {
        if (controller->validateBackupTimer(profile))
            return;
        if (delay > 0)
            QThread::usleep(static_cast<unsigned long>(delay * 1e6));
        controller->initiateBackupTimer({{QStringLiteral("profileName"), profile},
                                         {QStringLiteral("userName"), user},
                                         {QStringLiteral("isCDP"), isCDP}});
    });
}

void DedupFileEnumeration::startEnumerationForSelectedFoldersOrFiles(const QStringList &paths)
{
    beginSelectedWalk();
    {
        QMutexLocker lock(&mQueueMutex);
        if (!mDbInsertQueue)
            mDbInsertQueue = std::make_shared<OperationQueue>(1, QStringLiteral("dbInsertQueue"));
    }
    const QStringList items(QSet<QString>(paths.cbegin(), paths.cend()).values());
    if (const auto database = UserDS::userDsObject()->dbControllerForUser(userName(), profileName())) {
        const QVariantMap counts =
            database->getFileCountAndFileSizeForProfile(profileName(), QStringLiteral("Online"));
        mFileCountUpdation = qint64(counts.value(QStringLiteral("fileCount")).toULongLong());
        mFileSizeUpdation = qint64(counts.value(QStringLiteral("fileSize")).toULongLong());
    }
    if (items.isEmpty()) {
        endWalk();
        return;
    }
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(
        ZPLoggerSupport::stringWithFormat(
            QStringLiteral(
                "Enumeration Started for files/folders Exclusively for loggineduser: %@ in profile:  %@"),
            {userName(), profileName()}),
        false);
    if (!mFileListFetcher)
        mFileListFetcher = std::make_unique<FolderEnumerator>();
    mFileListFetcher->walkAsUserOfProfile(profileName());
    mFileListFetcher->setDelegate(this);
    mFileListFetcher->shouldEnumerateFolder(true);
    if (isDedupAccount()) {
        // The last walk's end removed its checksum folder: this walk's batches need it again.
        createEnumerationTempFilePaths();
        // The pass runs beside the walk and takes its rows once the walk has ended.
        startChecksumPass(false, false);
    }
    mFileListFetcher->getFolderSizeForDedup(items);
    endStoppedWalk();
}

// ---- Checksum pass ----

bool DedupFileEnumeration::cdpCheckSumCalculation(bool calForCDP)
{
    return startChecksumPass(calForCDP, true);
}

bool DedupFileEnumeration::startChecksumPass(bool calForCDP, bool forBackup)
{
    // Type 1 accounts get their checksums from the walk's own runs.
    if (stopRequested() || accountType() == AccountType::DedupDBFetch)
        return false;
    // A pass that a cancelled backup left behind ends before another starts.
    if (mChecksumPassCancelled)
        mChecksumPassQueue->waitUntilAllOperationsAreFinished();
    bool start = false;
    bool running = false;
    updateFlags([&](WalkFlags &f) {
        running = f.checksumPassRunning;
        if (running || f.checksumCreationStatus == 1)
            return;
        f.checksumPassRunning = true;
        f.calForCDP = calForCDP;
        f.backupInitiatedChecksum = forBackup;
        start = true;
    });
    if (!start)
        return running;
    mChecksumPassCancelled = false;
    mChecksumPassProgress = 0;
    updateServerRoot();
    mChecksumPassQueue->addOperation([this] { runChecksumPass(); });
    return true;
}

void DedupFileEnumeration::runChecksumPass()
{
    DedupChecksumHandOver::shared()->startCheckSumCalculation(*this);
    const bool completed = !stopRequested() && !mChecksumPassCancelled && flags().checksumCreationStatus == 2;
    updateFlags([](WalkFlags &f) {
        f.checksumPassRunning = false;
        f.backupInitiatedChecksum = false;
        f.calForCDP = false;
    });
    QVariantMap running;
    if (completed && !isEnumerationProgress() &&
        (!onlineBackupRunning(&running) ||
         running.value(QStringLiteral("operationDetailedType")).toInt() == 1))
        performCDPOperationOnBackupOrEnumerationCompletion();
}

void DedupFileEnumeration::endChecksumPass()
{
    if (!mChecksumPassQueue || !flags().checksumPassRunning)
        return;
    mChecksumPassCancelled = true;
    mChecksumPassQueue->waitUntilAllOperationsAreFinished();
}
