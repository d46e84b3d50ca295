// The manager's accounting of what its engine runs report: every finished file, every file error
// and the end of each run.

#include "engine/operations/QuarvelCoreOperationManager.h"

#include "engine/foundation/LocalQuarvelDBManager.h"
#include "engine/foundation/ThumbnailOperationManager.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelFileProgressReport.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QFileInfo>

#include <cmath>

namespace {

// Partial progress lines are thinned to one in this many; finished files always pass.
constexpr qint64 kProgressEvery = 3;
constexpr qint64 kUpdateRetained = 1012;

quint64 bytesOf(double size)
{
    return size > 0 ? quint64(std::llround(size)) : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Counting a file

void QuarvelCoreOperationManager::updateSuccessForFileSize(quint64 bytes)
{
    mProgressStatsModel.setFileCountSuccessForEngine(mProgressStatsModel.fileCountSuccessForEngine() + 1);
    mProgressStatsModel.setTotalBackedUpSizeConsideredForEngine(
        mProgressStatsModel.totalBackedUpSizeConsideredForEngine() + bytes);
}

void QuarvelCoreOperationManager::updateLinkSuccessForFileSize(quint64 bytes)
{
    mProgressStatsModel.setFileCountSuccessForEngine(mProgressStatsModel.fileCountSuccessForEngine() + 1);
    mProgressStatsModel.setTotalLinkedUpSizeConsideredForEngine(
        mProgressStatsModel.totalLinkedUpSizeConsideredForEngine() + bytes);
}

void QuarvelCoreOperationManager::updateSyncForFileSize(quint64 bytes)
{
    mProgressStatsModel.setFileCountSyncForEngine(mProgressStatsModel.fileCountSyncForEngine() + 1);
    mProgressStatsModel.setTotalSyncFileSizeForEngine(mProgressStatsModel.totalSyncFileSizeForEngine() +
                                                      bytes);
}

bool QuarvelCoreOperationManager::countFinishedFile(const QuarvelCoreOperationProgressModel &file,
                                                    const QuarvelEngineDetails &details)
{
    if (!details.syncFile)
        return false;
    const quint64 size = bytesOf(file.filesize());
    if (*details.syncFile) {
        updateSyncForFileSize(size);
        return false;
    }
    // A file reported as a link counts as a success too.
    updateSuccessForFileSize(size);
    QuarvelCoreOperationStatsModel &stats = mProgressStatsModel;
    stats.setTotalQuotaSize(stats.totalQuotaSize() + file.totalQuotaSize());
    return mOperationData->operationType() == QuarvelOperationDataModel::OnlineBackup &&
           mOperationData->serverType() != 3;
}

// ---------------------------------------------------------------------------------------------
// Reports of the engine runs

void QuarvelCoreOperationManager::engineDidRecieveProgressForFileData(const QuarvelProgressMessage &progress,
                                                                      const QuarvelEngineDetails &details)
{
    if (!progress.progressData)
        return;
    // The parser refills its record with the next line: the manager keeps a copy.
    const QuarvelCoreOperationProgressModel file = progress.progressData->copy();
    std::lock_guard lock(mLock);
    const bool thumbnailDue = countFinishedFile(file, details);
    if (file.percentageStr() != QLatin1String("100") && mBlockCount % kProgressEvery != 0) {
        ++mBlockCount;
        return;
    }
    mProgressManager.showProgressDetailsForBackedUpData(
        {file, mProgressStatsModel, QString::number(details.engineNumber)});
    const QuarvelFileProgressReport current(mProgressManager);
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate();
        controller && !current.isEmpty())
        controller->operationDidReceiveSuccessFile(current);
    mBlockCount = 0;
    if (!current.isEmpty() && current.isPercentDone())
        addBackedupFileToDBManager(current);
    const QString name = current.filename();
    if (thumbnailDue && isSupportedFileType(name))
        addFileToCreateThumbnail(name);
    ++mBlockCount;
}

void QuarvelCoreOperationManager::engineDidReceiveErrorForFileData(
    const QuarvelOperationErrorDataModel &record, const QuarvelEngineDetails &)
{
    switch (record.FailureType()) {
    case QuarvelOperationErrorDataModel::Critical:
        updateCriticalError(record);
        break;
    case QuarvelOperationErrorDataModel::Retry:
        updateRetryFailureError(record);
        break;
    case QuarvelOperationErrorDataModel::Skip:
        updateSkipErrorForFileData(record);
        break;
    case QuarvelOperationErrorDataModel::Failure:
        updateFailureError(record);
        break;
    default:
        break;
    }
    if (UserDS::userDsObject()->typeOfUser(mUserObject->userName()) != AccountType::DedupDBFetch)
        return;
    const QString checksum = record.errorChecksum();
    const QString seekId = record.errorCompleteSeekID();
    if (checksum.isEmpty() || seekId.isEmpty() || checksum == QLatin1String("NA") ||
        seekId == QLatin1String("NA"))
        return;
    // The database-driven manager retries such a file with another copy of the same content.
    writeTraceWithString(
        QStringLiteral("ERRORQUEUE-FLOW: Starting error queue logic from operation manager"));
    addBackedupFailedFileToDBManager({{QStringLiteral("filename"), record.errorFileName()},
                                      {QStringLiteral("checkSum"), checksum},
                                      {QStringLiteral("complete_seekid"), seekId}});
}

void QuarvelCoreOperationManager::engineIsWaiting(std::chrono::seconds quiet,
                                                  const QuarvelEngineDetails &details)
{
    writeTraceWithString(QStringLiteral("Engine %1 is waiting: nothing for %2 seconds")
                             .arg(details.engineNumber)
                             .arg(quiet.count()));
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationIsWaitingForEngine(quiet);
}

void QuarvelCoreOperationManager::engineDidCompleteProcessingwithEngineDetails(
    const QuarvelEngineDetails &details)
{
    {
        std::lock_guard lock(mLock);
        adjustConsideredFilesCountLocked();
        const quint64 success = mProgressStatsModel.fileCountSuccessForEngine();
        if (mVerificationFailedCount > 0 && quint64(mVerificationFailedCount) <= success) {
            writeTraceWithString(ZPLoggerSupport::stringWithFormat(
                QStringLiteral(
                    "Readjusting success count with %ld as error update retained found succuss count:%llu"),
                {mVerificationFailedCount, success}));
            mProgressStatsModel.setFileCountSuccessForEngine(success - quint64(mVerificationFailedCount));
            mVerificationFailedCount = 0;
        }
        if (!details.engineUpdateRetainFailureList.isEmpty() && details.backedupSize) {
            const quint64 retained = quint64(std::max<qint64>(*details.backedupSize, 0));
            const quint64 transferred = mProgressStatsModel.totalBackedUpSizeConsideredForEngine();
            mProgressStatsModel.setTotalBackedUpSizeConsideredForEngine(
                transferred > retained ? transferred - retained : 0);
        }
        mCumulativeBytesTransferred += double(details.engineDetails.totalBackedUpFileSizeForEngine());
        mProgressManager.setCumulativePreviousSessionTransferredSize(mCumulativeBytesTransferred);
        mProgressManager.removeBytesTransferredDetailsforEngine(QString::number(details.engineNumber));
    }
    if (!details.engineUpdateRetainFailureList.isEmpty()) {
        // These files were logged as done; their server copy stayed the older one.
        if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
            controller->removeSuccessFileEntries(details.engineUpdateRetainFailureList);
    }
    if (details.engineDetails.permissionDeniedErrorForFiles() != 0)
        updateOperationExtraDataWithKey(QStringLiteral("EDPermissionDeniedBackupsetFiles"));
}

void QuarvelCoreOperationManager::engineDidStopWithEngineDetails(const QuarvelEngineDetails &details)
{
    // The files a stopped engine reported sent were sent: a failed run's summary gives their size.
    std::lock_guard lock(mLock);
    mCumulativeBytesTransferred += double(details.engineDetails.totalBackedUpFileSizeForEngine());
    mProgressManager.removeBytesTransferredDetailsforEngine(QString::number(details.engineNumber));
}

void QuarvelCoreOperationManager::reAdjustConsideredFilesCount(const QuarvelCountCorrection &correction)
{
    const auto countsLine = [this] {
        const QuarvelCoreOperationStatsModel stats = progressStatsModel();
        return QStringLiteral("failure count %1, considered count %2, total files considered %3")
            .arg(stats.fileCountFailureForEngine())
            .arg(stats.fileCountConsideredForEngine())
            .arg(totalFilesConsidered());
    };
    writeTraceWithString(QStringLiteral("Readjusting considered files by %1 and failed files by %2 | %3")
                             .arg(correction.consideredFileCount)
                             .arg(correction.failureFileCount)
                             .arg(countsLine()));
    {
        std::lock_guard lock(mLock);
        if (correction.consideredFileCount > 0) {
            const quint64 added = quint64(correction.consideredFileCount);
            mTotalFilesConsidered += added;
            mProgressStatsModel.setFileCountConsideredForEngine(
                mProgressStatsModel.fileCountConsideredForEngine() + added);
        }
        const quint64 failure = mProgressStatsModel.fileCountFailureForEngine();
        if (correction.failureFileCount > 0 && failure >= quint64(correction.failureFileCount))
            mProgressStatsModel.setFileCountFailureForEngine(failure - quint64(correction.failureFileCount));
    }
    writeTraceWithString(QStringLiteral("Readjusted counts | %1").arg(countsLine()));
}

void QuarvelCoreOperationManager::shouldSendToCollectLinkFailedDetails(
    const QuarvelFailedLinkEntries &entries)
{
    didSendToCollectLinkFailedDetails(entries);
}

// ---------------------------------------------------------------------------------------------
// Error classes

void QuarvelCoreOperationManager::updateCriticalError(const QuarvelOperationErrorDataModel &record)
{
    {
        std::lock_guard lock(mLock);
        // A paused run fails as well: a critical error must never end in a reported success.
        const qint32 state = mOperationData->operationCurrentState();
        if (state != QuarvelOperationDataModel::Running && state != QuarvelOperationDataModel::Paused)
            return;
        mOperationData->setOperationCurrentState(QuarvelOperationDataModel::Failed);
        mOperationData->setOperationErrorCode(qint32(record.errorCode()));
        mErrorDataModel = record;
    }
    writeTraceWithString(
        QStringLiteral("terminated as encountered critical error: %1").arg(record.errorDescription()), true);
    terminateAllOperation();
}

void QuarvelCoreOperationManager::updateRetryFailureError(const QuarvelOperationErrorDataModel &record)
{
    writeTraceWithString(QStringLiteral("failed due to retry error: %1 ").arg(record.errorDescription()));
    // An engine passes on the first retry error of each run it retries: one a retry.
    ++mRetryCount;
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidStartRetry(record.errorDescription());
}

void QuarvelCoreOperationManager::engineDidResumeAfterRetry(const QuarvelEngineDetails &details)
{
    writeTraceWithString(QStringLiteral("Engine %1 has the server's answers again after its retry")
                             .arg(details.engineNumber));
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidResumeAfterRetry();
}

void QuarvelCoreOperationManager::engineIsWaitingToRetry(const QuarvelEngineDetails &)
{
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationIsWaitingToRetry();
}

void QuarvelCoreOperationManager::updateSkipErrorForFileData(const QuarvelOperationErrorDataModel &record)
{
    {
        std::lock_guard lock(mLock);
        ++mSkipCount;
        adjustConsideredFilesCountLocked();
    }
    deliverErrorToController(record);
}

void QuarvelCoreOperationManager::updateFailureError(const QuarvelOperationErrorDataModel &record)
{
    if (record.errorFileName().isEmpty() &&
        record.errorDescription().contains(
            QStringLiteral("qvorn:(Directory) A file name with the same directory name already exists"),
            Qt::CaseInsensitive)) {
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral(
                "updateFailureError not increase the failure count in (directory) A file name with the "
                "same directory"),
            false);
        return;
    }
    {
        std::lock_guard lock(mLock);
        QuarvelCoreOperationStatsModel &stats = mProgressStatsModel;
        stats.setFileCountFailureForEngine(stats.fileCountFailureForEngine() + 1);
        if (record.errorCode() == kUpdateRetained)
            ++mVerificationFailedCount;
        // Files and paths that vanished before the engine reached them.
        if (record.errorCode() == 3001 || record.errorCode() == 3002)
            stats.setFileCountSpecialErrorForEngine(stats.fileCountSpecialErrorForEngine() + 1);
    }
    deliverErrorToController(record);
}

void QuarvelCoreOperationManager::deliverErrorToController(const QuarvelOperationErrorDataModel &record)
{
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidReceiveErrorFileData(record);
}

void QuarvelCoreOperationManager::stopBackupAsEngineExceededRetryLimit()
{
    {
        std::lock_guard lock(mLock);
        if (mOperationData->operationCurrentState() != QuarvelOperationDataModel::Running)
            return;
        mOperationData->setOperationCurrentState(QuarvelOperationDataModel::Failed);
        mErrorDataModel.setErrorDescription(ZPLocalizedString(
            QStringLiteral("Connection Failed. Unable to connect to the server. Try later")));
        mErrorDataModel.setFailureType(QuarvelOperationErrorDataModel::Retry);
    }
    writeTraceWithString(QStringLiteral("terminated as engine exceeded retry limit"), true);
    terminateAllOperation();
}

// ---------------------------------------------------------------------------------------------
// Skips

void QuarvelCoreOperationManager::adjustConsideredFilesCount()
{
    std::lock_guard lock(mLock);
    adjustConsideredFilesCountLocked();
}

void QuarvelCoreOperationManager::adjustConsideredFilesCountLocked()
{
    // Skips that arrive while lists are still written wait until the lists are complete.
    const quint64 skips = mSkipCount;
    if (skips == 0 || mOperationData->engineFileCreationState() != QuarvelOperationDataModel::ListsComplete)
        return;
    const quint64 total = mTotalFilesConsidered;
    mTotalFilesConsidered = total > skips ? total - skips : 0;
    const quint64 considered = mProgressStatsModel.fileCountConsideredForEngine();
    mProgressStatsModel.setFileCountConsideredForEngine(considered > skips ? considered - skips : 0);
    mSkipCount = 0;
}

double QuarvelCoreOperationManager::cumulativeBytesTransferred() const
{
    std::lock_guard lock(mLock);
    return mCumulativeBytesTransferred;
}

// ---------------------------------------------------------------------------------------------
// Listing database and thumbnails

bool QuarvelCoreOperationManager::isSupportedFileType(const QString &path) const
{
    return mImageExtensions.contains(QFileInfo(path).suffix().toLower());
}

void QuarvelCoreOperationManager::addBackedupFileToDBManager(const QuarvelFileProgressReport &progress)
{
    const qint32 type = mOperationData->operationType();
    const bool networkDrive = mOperationData->operationDetailedType() == 1;
    if (type == QuarvelOperationDataModel::OnlineBackup && !networkDrive) {
        if (mDBManager)
            mDBManager->addBackedUpFile(progress.filename());
        if (UserDS::userDsObject()->typeOfUser(mUserObject->userName()) == AccountType::DedupDBFetch)
            addBackupDetailsToAccountDBUpdater(progress.details());
    } else if (type == QuarvelOperationDataModel::LocalBackup) {
        if (const auto local = std::dynamic_pointer_cast<LocalQuarvelDBManager>(mDBManager))
            local->addBackedUpFile(progress.details());
    }
}

void QuarvelCoreOperationManager::addToDBManager(const QString &file)
{
    if (mDBManager && mOperationData->operationDetailedType() != 1)
        mDBManager->addBackedUpFile(file);
}

void QuarvelCoreOperationManager::addBackedupFailedFileToDBManager(const QVariantMap &details)
{
    if (mOperationData->operationType() == QuarvelOperationDataModel::OnlineBackup &&
        mOperationData->operationDetailedType() != 1)
        updateAndFetchSecondMatchingFileDetailsFromMainDBWithChecksum(details);
}

void QuarvelCoreOperationManager::addFileToCreateThumbnail(const QString &path)
{
    if (mThumbnailManager && mOperationData->operationStartType() != 2)
        mThumbnailManager->addToCraeteThumbnail(path);
}
