#include "operations/QuarvelCoreOperationManager.h"

#include "operations/QuarvelBandwidthThrottleSettings.h"
#include "operations/QuarvelCoreOperationManagerProtocols.h"
#include "operations/QuarvelCoreOperationsCoordinator.h"
#include "operations/QuarvelEngineInputFilesCreator.h"
#include "operations/QuarvelOperationFileAccess.h"
#include "operations/QuarvelOperationMetaTypes.h"
#include "operations/QuarvelSignInDetails.h"
#include "platform/PropertyList.h"
#include "platform/SafeFile.h"
#include "runner/QuarvelCoreOperationEnginesController.h"
#include "runner/QuarvelEngineArgumentKeys.h"
#include "runner/QuarvelOperationDataModel.h"
#include "runner/QuarvelUserData.h"
#include "utility/ZPBackupProgressLogger.h"
#include "utility/ZPUtility.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {
constexpr qint64 kProgressEvery = 3;
constexpr double kRsyncThrottleFactor = 327.65;

bool isBackupType(qint32 type)
{
    return type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::LocalBackup;
}
} // namespace

QuarvelCoreOperationManager::QuarvelCoreOperationManager()
    : mEnginesController(std::make_unique<QuarvelCoreOperationEnginesController>())
{
}

QuarvelCoreOperationManager::~QuarvelCoreOperationManager()
{
    mEnginesController->clearDelegateReferenceOnComplteOperation();
    mEnginesController.reset();
}

QuarvelCoreOperationManagerProtocols *QuarvelCoreOperationManager::controllerDelegate() const
{
    std::lock_guard lock(mDelegateLock);
    return mControllerDelegate;
}

void QuarvelCoreOperationManager::setControllerDelegate(QuarvelCoreOperationManagerProtocols *controller)
{
    std::lock_guard lock(mDelegateLock);
    mControllerDelegate = controller;
}

QString QuarvelCoreOperationManager::profile() const
{
    std::lock_guard lock(mProfileLock);
    return mProfile;
}

void QuarvelCoreOperationManager::setProfile(const QString &profile)
{
    std::lock_guard lock(mProfileLock);
    mProfile = profile;
}

void QuarvelCoreOperationManager::writeTraceWithString(const QString &text, bool shouldWriteImmediately) const
{
    const QString name = mOperationData ? mOperationData->operationNameForTrace() : QString();
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("[%1] %2 ").arg(name, text),
                                                                  shouldWriteImmediately);
}

QMap<QString, QString> QuarvelCoreOperationManager::opEngineArguments() const
{
    std::lock_guard lock(mTableLock);
    return mOpEngineArguments;
}

void QuarvelCoreOperationManager::setOpEngineArguments(const QMap<QString, QString> &arguments)
{
    std::lock_guard lock(mTableLock);
    mOpEngineArguments = arguments;
}

QVariantMap QuarvelCoreOperationManager::throttleDictionary() const
{
    std::lock_guard lock(mTableLock);
    return mThrottleDictionary;
}

void QuarvelCoreOperationManager::setEngineInputFilesCreator(
    std::shared_ptr<QuarvelEngineInputFilesCreator> creator)
{
    mEngineInputFilesCreator = std::move(creator);
}

QuarvelCoreOperationStatsModel QuarvelCoreOperationManager::progressStatsModel() const
{
    std::lock_guard lock(mLock);
    return mProgressStatsModel;
}

QuarvelOperationErrorDataModel QuarvelCoreOperationManager::errorDataModel() const
{
    std::lock_guard lock(mLock);
    return mErrorDataModel;
}

void QuarvelCoreOperationManager::setErrorDataModel(const QuarvelOperationErrorDataModel &record)
{
    std::lock_guard lock(mLock);
    mErrorDataModel = record;
}

void QuarvelCoreOperationManager::setTotalFilesConsidered(quint64 count, quint64 bytes)
{
    mTotalFilesConsidered = count;
    mTotalFileSizeConsidered = bytes;
}

void QuarvelCoreOperationManager::updateStats(
    const std::function<void(QuarvelCoreOperationStatsModel &)> &change)
{
    std::lock_guard lock(mLock);
    change(mProgressStatsModel);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void QuarvelCoreOperationManager::startOperationExecutionWithDetails(const QVariantMap &details)
{
    Q_UNUSED(details);
}

void QuarvelCoreOperationManager::setOperationDataWithDetails(const QVariantMap &details)
{
    setProfile(details.value(QStringLiteral("profileName")).toString());
    mFilePathManager.setQuarvelUserName(mUserObject->userName());
    mFilePathManager.setProfileName(profile());
    mFilePathManager.setDestinationDrive(mOperationData->localBackupDrivePath());
    createOperationSupportPaths();
    setUserSelectedNumberOfEngines();
    fetchAndUpdateOperationSet();
    writeCancelStatusInPlist(false);
    inititalizeBandwidthThrottle();
    initializeProgressDetails();
}

void QuarvelCoreOperationManager::createOperationSupportPaths()
{
    const QString accountFolder = mFilePathManager.pathForApplicationFile(58);
    const bool backup = isBackupType(mOperationData->operationType());
    if (!backup)
        createDirectoryForTempFiles(QStringLiteral("%1/Operation/RestoreSearch/").arg(accountFolder));
    mPathForOperationFolder =
        QStringLiteral("%1/Operation/%2/")
            .arg(accountFolder, backup ? QStringLiteral("Backup") : QStringLiteral("Restore"));
    createDirectoryForTempFiles(mPathForOperationFolder);
    writeTraceWithString(
        QStringLiteral("Create operation support folder at path :%1").arg(mPathForOperationFolder));
    mBandwidthThrottleEngineFilePath = mPathForOperationFolder + QStringLiteral("ZPThrottle");
}

void QuarvelCoreOperationManager::createDirectoryForTempFiles(const QString &folder)
{
    // The lists, control files and engine output of a run: the engine's own, so nobody else can
    // plant a link where root writes them.
    ZPUtility::removeFolder(folder);
    QuarvelOperationFileAccess::makeFolder(QFileInfo(folder.chopped(1)).absolutePath(), profile(), 0700);
    QuarvelOperationFileAccess::makeFolder(folder, profile(), 0700,
                                           QuarvelOperationFileAccess::FolderOwner::Engine);
}

void QuarvelCoreOperationManager::setUserSelectedNumberOfEngines()
{
    const qint32 type = mOperationData->operationType();
    if (type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::OnlineRestore) {
        const QVariantMap settings = QuarvelSignInDetails::userSettings(mUserObject->userName(), profile());
        qint64 engines = 2;
        if (settings.value(QStringLiteral("UploadMultipleFileChunksKey")).toBool()) {
            engines = 4;
            // An online restore shares the account's connections with its running online backup.
            if (type == QuarvelOperationDataModel::OnlineRestore &&
                QuarvelCoreOperationsCoordinator::sharedCoordinator()->isOperationRunning(
                    mUserObject->userName(), QuarvelOperationDataModel::OnlineBackup))
                engines = 2;
        }
        mNumberOfEngines = engines;
        return;
    }
    mNumberOfEngines = shouldConsiderForLocalWifiWebdavTransferBackup() ? 1 : 2;
}

bool QuarvelCoreOperationManager::shouldConsiderForLocalWifiWebdavTransferBackup() const
{
    return mOperationData->operationDetailedType() == 9 && mOperationData->localBackupDriveType() == 0;
}

void QuarvelCoreOperationManager::fetchAndUpdateOperationSet()
{
    int code = -1;
    switch (mOperationData->operationDetailedType()) {
    case 0:
        code = 20;
        break;
    case 1:
        code = 120;
        break;
    case 8:
    case 9:
        code = 21;
        break;
    default:
        return;
    }
    mOperationData->setOperationSet(
        PropertyList::read(mFilePathManager.pathForApplicationFile(code)).toStringList());
}

void QuarvelCoreOperationManager::writeCancelStatusInPlist(bool stopped)
{
    SafeFile::replace(cancelFilePath(), stopped ? QByteArrayLiteral("3") : QByteArrayLiteral("1"));
}

void QuarvelCoreOperationManager::inititalizeBandwidthThrottle()
{
    setBandwidthThrottle();
}

void QuarvelCoreOperationManager::setBandwidthThrottle()
{
    const QString user = mUserObject->userName();
    const QString value = QuarvelBandwidthThrottleSettings::currentValue(user);
    {
        std::lock_guard lock(mTableLock);
        mThrottleDictionary = {
            {QStringLiteral("throttleValue"), value},
            {QStringLiteral("throttleKey"), QuarvelBandwidthThrottleSettings::currentKey(user)}};
    }
    writeBandwidthThrottleValue(value);
}

void QuarvelCoreOperationManager::writeBandwidthThrottleValue(const QString &value)
{
    if (!mBandwidthThrottleEngineFilePath.isEmpty())
        SafeFile::replace(mBandwidthThrottleEngineFilePath, value.toUtf8());
}

void QuarvelCoreOperationManager::initializeProgressDetails()
{
    std::lock_guard lock(mLock);
    mBlockCount = 0;
    mProgressManager.setTimeElapsedSeconds(0.0);
    mProgressManager.setOperationStartTime(QDateTime::currentDateTime());
    mProgressManager.setUserNameForDedup(mUserObject->userName());
}

void QuarvelCoreOperationManager::initializeBackupDetails() {}

void QuarvelCoreOperationManager::setBackupArguments()
{
    writeTraceWithString(QStringLiteral("No engine argument table is built for this backup"));
}

bool QuarvelCoreOperationManager::failOperation(const QString &reason)
{
    {
        std::lock_guard lock(mLock);
        mErrorDataModel.setErrorDescription(reason);
    }
    mOperationData->setOperationCurrentState(QuarvelOperationDataModel::Failed);
    writeTraceWithString(reason, true);
    return false;
}

bool QuarvelCoreOperationManager::shouldContinueOperation()
{
    const qint32 type = mOperationData->operationType();
    if (isBackupType(type) && mOperationData->operationSet().isEmpty())
        return failOperation(QStringLiteral(
            "There are no items found in the backup set. Please check the contents of the backup set."));
    if (type == QuarvelOperationDataModel::LocalBackup) {
        const QString drive = mOperationData->localBackupDrivePath();
        if (drive.isEmpty() || !ZPUtility::isVolume(drive) || !ZPUtility::isWritableFileAtPath(drive) ||
            !QFileInfo::exists(mFilePathManager.pathForApplicationFile(6)))
            return failOperation(QStringLiteral("Destination volume has been ejected or lack proper "
                                                "permissions. Please choose another volume."));
    }
    if (type == QuarvelOperationDataModel::OnlineRestore || type == QuarvelOperationDataModel::LocalRestore) {
        const QString destination = mOperationData->restoreDestinationPath();
        const auto owner = QuarvelOperationFileAccess::ownerOfProfile(profile());
        if (destination.isEmpty() || !owner || !QFileInfo(destination).isDir() ||
            !QuarvelOperationFileAccess::userMayWrite(destination, *owner))
            return failOperation(
                QStringLiteral("The destination folder selected does not have write permission"));
    }
    return true;
}

void QuarvelCoreOperationManager::createTempFileForOfflineLogin() {}
void QuarvelCoreOperationManager::adjustConsideredFilesCount() {}
void QuarvelCoreOperationManager::updateFileStatsWithMissingFilesCount() {}
void QuarvelCoreOperationManager::writeErrorLogsForPermissionDeniedFolders() {}
void QuarvelCoreOperationManager::updateDBThumbnailCompletionWithStatus(bool completed)
{
    Q_UNUSED(completed);
}

void QuarvelCoreOperationManager::updateControllerWithOperationCompletion()
{
    if (mDidReportCompletion.exchange(true))
        return;
    QVariantMap status;
    qint32 code = 0;
    {
        std::lock_guard lock(mLock);
        status.insert(QStringLiteral("statsData"), QVariant::fromValue(mProgressStatsModel));
        const qint32 state = mOperationData->operationCurrentState();
        if (state == QuarvelOperationDataModel::Failed) {
            code = 2;
            status.insert(QStringLiteral("errorData"), QVariant::fromValue(mErrorDataModel));
        } else if (state == QuarvelOperationDataModel::Cancelled) {
            code = 3;
        }
    }
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidCompleteWithStatus(code, status);
}

// ---------------------------------------------------------------------------------------------
// Requests of the controller

void QuarvelCoreOperationManager::cancelOperation()
{
    mOperationData->setOperationCurrentState(QuarvelOperationDataModel::Cancelled);
    stopOperation();
}

void QuarvelCoreOperationManager::pauseOperation()
{
    mOperationData->setOperationCurrentState(QuarvelOperationDataModel::Paused);
    writeBandwidthThrottleValue(QStringLiteral("-1"));
}

void QuarvelCoreOperationManager::resumeOperation()
{
    mOperationData->setOperationCurrentState(QuarvelOperationDataModel::Running);
    resetBandwidthThrottle();
}

void QuarvelCoreOperationManager::resetBandwidthThrottle()
{
    // A paused operation keeps "-1" until it resumes.
    if (mOperationData->operationCurrentState() != QuarvelOperationDataModel::Paused)
        setBandwidthThrottle();
}

void QuarvelCoreOperationManager::stopOperation()
{
    if (mEngineInputFilesCreator)
        mEngineInputFilesCreator->stopProcessFileCreation();
    writeCancelStatusInPlist(true);
    if (mOperationData->enginesProcessingState() != 2)
        mEnginesController->cancelEngineOperations();
}

void QuarvelCoreOperationManager::terminateAllOperation()
{
    if (mEngineInputFilesCreator)
        mEngineInputFilesCreator->stopProcessFileCreation();
    mEnginesController->killEngineOperations();
}

void QuarvelCoreOperationManager::SetLatestBandwidthThrottleValueForRsync()
{
    QFile file(mBandwidthThrottleEngineFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const double value = QString::fromUtf8(file.readAll()).trimmed().toDouble();
    const QString option = QString::asprintf("--bwlimit=%.0f", std::ceil(value * kRsyncThrottleFactor));
    QMap<QString, QString> table = mEnginesController->engineArguments();
    table.insert(QuarvelEngineArgumentKeys::keyForArgument(QStringLiteral("--bwlimit=%.0f")), option);
    mEnginesController->setEngineArguments(table);
}

QVariantMap QuarvelCoreOperationManager::getLastProgressDictionary() const
{
    std::lock_guard lock(mLock);
    return mProgressManager.progressDetailsForOperation();
}

void QuarvelCoreOperationManager::updateOperationExtraDataWithKey(const QString &key)
{
    std::lock_guard lock(mLock);
    QVariantMap extra = mOperationData->operationExtraData();
    extra.insert(key, 1);
    mOperationData->setOperationExtraData(extra);
}

// ---------------------------------------------------------------------------------------------
// Engine pool

void QuarvelCoreOperationManager::enginesControllerDidCompleteAllEnginesProcessing()
{
    mOperationData->setEnginesProcessingState(2);
    completeOperation();
}

bool QuarvelCoreOperationManager::shouldCompleteEngineProcessing()
{
    const qint32 state = mOperationData->operationCurrentState();
    return mOperationData->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete ||
           state == QuarvelOperationDataModel::Cancelled || state == QuarvelOperationDataModel::Failed;
}

bool QuarvelCoreOperationManager::shouldContinueEngineProcessing()
{
    const qint32 state = mOperationData->operationCurrentState();
    return state != QuarvelOperationDataModel::Cancelled && state != QuarvelOperationDataModel::Failed;
}

void QuarvelCoreOperationManager::stopBackupAsEngineExceededRetryLimit()
{
    {
        std::lock_guard lock(mLock);
        if (mOperationData->operationCurrentState() != QuarvelOperationDataModel::Running)
            return;
        mOperationData->setOperationCurrentState(QuarvelOperationDataModel::Failed);
        mErrorDataModel.setErrorDescription(
            QStringLiteral("Connection Failed. Unable to connect to the server. Try later"));
        mErrorDataModel.setFailureType(QuarvelOperationErrorDataModel::Retry);
    }
    writeTraceWithString(QStringLiteral("terminated as engine exceeded retry limit"), true);
    terminateAllOperation();
}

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

// ---------------------------------------------------------------------------------------------
// Engine results

void QuarvelCoreOperationManager::engineDidRecieveProgressForFileData(const QuarvelProgressMessage &progress,
                                                                      const QuarvelEngineDetails &details)
{
    if (!progress.progressData)
        return;
    std::lock_guard lock(mLock);
    const QuarvelCoreOperationProgressModel file = progress.progressData->copy();
    const quint64 size = file.filesize() > 0 ? quint64(std::llround(file.filesize())) : 0;
    if (details.syncFile) {
        if (*details.syncFile) {
            mProgressStatsModel.setFileCountSyncForEngine(mProgressStatsModel.fileCountSyncForEngine() + 1);
            mProgressStatsModel.setTotalSyncFileSizeForEngine(
                mProgressStatsModel.totalSyncFileSizeForEngine() + size);
        } else {
            mProgressStatsModel.setFileCountSuccessForEngine(mProgressStatsModel.fileCountSuccessForEngine() +
                                                             1);
            mProgressStatsModel.setTotalBackedUpSizeConsideredForEngine(
                mProgressStatsModel.totalBackedUpSizeConsideredForEngine() + size);
            mProgressStatsModel.setTotalQuotaSize(mProgressStatsModel.totalQuotaSize() +
                                                  progress.progressData->totalQuotaSize());
        }
    }
    mProgressManager.showProgressDetailsForBackedUpData(
        {file, mProgressStatsModel, QString::number(details.engineNumber)});
    const bool finished = details.syncFile.has_value();
    if (!finished && ++mBlockCount % kProgressEvery != 0)
        return;
    const QVariantMap data = mProgressManager.progressDetailsForOperation();
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate();
        controller && !data.isEmpty())
        controller->operationDidReceiveSuccessFileData(data);
}

void QuarvelCoreOperationManager::engineDidReceiveErrorForFileData(
    const QuarvelOperationErrorDataModel &record, const QuarvelEngineDetails &details)
{
    Q_UNUSED(details);
    QuarvelCoreOperationManagerProtocols *controller = controllerDelegate();
    switch (record.FailureType()) {
    case QuarvelOperationErrorDataModel::Critical:
        updateCriticalError(record);
        return;
    case QuarvelOperationErrorDataModel::Retry:
        if (controller)
            controller->operationDidStartRetry();
        return;
    case QuarvelOperationErrorDataModel::Skip:
        ++mSkipCount;
        break;
    case QuarvelOperationErrorDataModel::Failure: {
        std::lock_guard lock(mLock);
        mProgressStatsModel.setFileCountFailureForEngine(mProgressStatsModel.fileCountFailureForEngine() + 1);
        // Files and paths that vanished before the engine reached them.
        if (record.errorCode() == 3001 || record.errorCode() == 3002)
            mProgressStatsModel.setFileCountSpecialErrorForEngine(
                mProgressStatsModel.fileCountSpecialErrorForEngine() + 1);
        break;
    }
    default:
        break;
    }
    if (controller)
        controller->operationDidReceiveErrorFileData(record);
}

void QuarvelCoreOperationManager::engineDidCompleteProcessingwithEngineDetails(
    const QuarvelEngineDetails &details)
{
    QuarvelCoreOperationManagerProtocols *controller = controllerDelegate();
    {
        std::lock_guard lock(mLock);
        const QuarvelCoreOperationStatsModel &run = details.engineDetails;
        mCumulativeBytesTransferred +=
            double(run.totalBackedUpFileSizeForEngine()) + double(run.totalSyncFileSizeForEngine());
        mProgressManager.setCumulativePreviousSessionTransferredSize(mCumulativeBytesTransferred);
        mProgressManager.removeBytesTransferredDetailsforEngine(QString::number(details.engineNumber));
        const quint64 retained = quint64(details.engineUpdateRetainFailureList.size());
        if (retained > 0) {
            // Files the engine first reported done whose server copy it kept: failures after all.
            const quint64 success = mProgressStatsModel.fileCountSuccessForEngine();
            mProgressStatsModel.setFileCountSuccessForEngine(success > retained ? success - retained : 0);
            mProgressStatsModel.setFileCountFailureForEngine(mProgressStatsModel.fileCountFailureForEngine() +
                                                             retained);
        }
    }
    if (controller && !details.engineUpdateRetainFailureList.isEmpty())
        controller->removeSuccessFileEntries(details.engineUpdateRetainFailureList);
}

void QuarvelCoreOperationManager::reAdjustConsideredFilesCount(const QuarvelCountCorrection &correction)
{
    std::lock_guard lock(mLock);
    const auto less = [](quint64 value, qint64 by) {
        return by > 0 && quint64(by) < value ? value - quint64(by) : (by > 0 ? 0 : value);
    };
    mProgressStatsModel.setFileCountConsideredForEngine(
        less(mProgressStatsModel.fileCountConsideredForEngine(), correction.consideredFileCount));
    mProgressStatsModel.setFileCountFailureForEngine(
        less(mProgressStatsModel.fileCountFailureForEngine(), correction.failureFileCount));
}
