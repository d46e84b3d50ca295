#include "engine/operations/QuarvelCoreOperationManager.h"

#include "common/account/ClientUser.h"
#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/account/ZPUtility.h"
#include "engine/foundation/LocalQuarvelDBManager.h"
#include "engine/foundation/QVServerDatabaseUpdater.h"
#include "engine/foundation/ThumbnailOperationManager.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelBackupEngineArguments.h"
#include "engine/operations/QuarvelBandwidthThrottleSettings.h"
#include "engine/operations/QuarvelCoordinatorServices.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelEngineInputFilesCreator.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreatorProtocol.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/FileModes.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelUserData.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {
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

ProfileContext QuarvelCoreOperationManager::profileContext() const
{
    std::lock_guard lock(mProfileLock);
    return mContext.value_or(ProfileContext{});
}

void QuarvelCoreOperationManager::setProfileContext(const ProfileContext &context)
{
    std::lock_guard lock(mProfileLock);
    mContext = context;
}

ProfileOwner QuarvelCoreOperationManager::fileOwner() const
{
    std::lock_guard lock(mProfileLock);
    return mContext && mContext->profile == mProfile ? mContext->fileOwner() : ProfileOwner(mProfile);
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

const QuarvelEngineListCounters *QuarvelCoreOperationManager::engineListCounters() const
{
    return mEnginesController.get();
}

QuarvelCoreOperationEnginesController *QuarvelCoreOperationManager::prepareEnginePool()
{
    QuarvelCoreOperationEnginesController *pool = enginesController();
    pool->setOperationData(operationData());
    pool->setDelegate(this);
    pool->setNumberOfEngines(numberOfEngines());
    pool->initialize();
    pool->setPathForOperationFolder(pathForOperationFolder());
    pool->setEngineInputFileName(QStringLiteral("File"));
    return pool;
}

void QuarvelCoreOperationManager::considerListTotals(const QVariantMap &cumulativeStatistics,
                                                     bool keepFileCount)
{
    const quint64 files = cumulativeStatistics.value(QStringLiteral("totalFilesConsidered")).toULongLong();
    const quint64 bytes = cumulativeStatistics.value(QStringLiteral("totalFileSizeConsidered")).toULongLong();
    setTotalFilesConsidered(keepFileCount ? totalFilesConsidered() : files, bytes);
    updateStats([&](QuarvelCoreOperationStatsModel &stats) {
        stats.setFileCountConsideredForEngine(files);
        stats.setTotalBackedUpFileSizeForEngine(bytes);
    });
}

void QuarvelCoreOperationManager::startEngineForNewList(qint64 index, const QVariantMap &cumulativeStatistics,
                                                        const QString &fileName)
{
    considerListTotals(cumulativeStatistics);
    QuarvelCoreOperationEnginesController *pool = enginesController();
    if (const QVariant listed =
            cumulativeStatistics.value(QuarvelOperationProcessesFilesCreatorProtocol::kListedFileSize);
        listed.isValid())
        pool->setListedBytes(index, listed.toULongLong());
    if (fileName == QLatin1String("File"))
        pool->setTotalEnginefileIndex(pool->totalEnginefileIndex() + 1);
    else
        pool->setTotalEnginefileLessThan3mbIndex(pool->totalEnginefileLessThan3mbIndex() + 1);
    createTempFileForOfflineLogin();
    pool->startEngineForInputFileIndex(index);
}

bool QuarvelCoreOperationManager::acceptListsComplete()
{
    const auto data = operationData();
    if (!data)
        return false;
    const qint32 state = data->operationCurrentState();
    if (state == QuarvelOperationDataModel::Cancelled || state == QuarvelOperationDataModel::Failed ||
        state == QuarvelOperationDataModel::Completing)
        return false;
    data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidCompleteEngineFileGeneration();
    writeTraceWithString(QStringLiteral("TOTAL FILES FETCHED FOR OPERATION %1").arg(totalFilesConsidered()));
    return true;
}

void QuarvelCoreOperationManager::updateStats(
    const std::function<void(QuarvelCoreOperationStatsModel &)> &change)
{
    std::lock_guard lock(mLock);
    change(mProgressStatsModel);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void QuarvelCoreOperationManager::startOperationExecutionWithDetails(const CoreOperationRequest &request)
{
    Q_UNUSED(request);
}

void QuarvelCoreOperationManager::setOperationDataWithDetails(const CoreOperationRequest &request)
{
    setProfile(request.profileName);
    {
        // The controller hands the context its request made; a run started on its own makes it.
        std::lock_guard lock(mProfileLock);
        if (!mContext || mContext->profile != request.profileName || mContext->user != request.userName)
            mContext = ProfileContext::make(request.userName, request.profileName);
    }
    mFilePathManager.setQuarvelUserName(mUserObject->userName());
    mFilePathManager.setKnownProfile(profileContext().known());
    mFilePathManager.setDestinationDrive(mOperationData->localBackupDrivePath());
    createProxyObject();
    createOperationSupportPaths();
    setUserSelectedNumberOfEngines();
    fetchAndUpdateOperationSet();
    writeCancelStatusInPlist(false);
    inititalizeBandwidthThrottle();
    initializeProgressDetails();
    mImageExtensions = {QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"),
                        QStringLiteral("dib"),  QStringLiteral("rle"),  QStringLiteral("gif"),
                        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("jpe"),
                        QStringLiteral("jfif"), QStringLiteral("png"),  QStringLiteral("jp2"),
                        QStringLiteral("psd"),  QStringLiteral("tga")};
}

void QuarvelCoreOperationManager::createProxyObject()
{
    mProxyObject = ProxyController::initWithProxyDetailsFilePath(
        mFilePathManager.pathForApplicationFile(EngineCatalogueFile::ProxySetting));
}

std::optional<ProxyController> QuarvelCoreOperationManager::proxyObject() const
{
    return mProxyObject;
}

void QuarvelCoreOperationManager::createOperationSupportPaths()
{
    const QString account = mUserObject->userName();
    const bool backup = isBackupType(mOperationData->operationType());
    const std::optional<ChildUser> user = profileContext().owner;
    const std::optional<QuarvelOperationFileAccess::Owner> owner =
        user ? std::optional(QuarvelOperationFileAccess::Owner{user->uid, user->gid}) : std::nullopt;
    if (!backup)
        createDirectoryForTempFiles(
            QuarvelOperationFolder::runFolderForOwner(owner, account, QStringLiteral("RestoreSearch")));
    mPathForOperationFolder = QuarvelOperationFolder::runFolderForOwner(
        owner, account, backup ? QStringLiteral("Backup") : QStringLiteral("Restore"));
    if (mPathForOperationFolder.isEmpty()) {
        writeTraceWithString(
            QStringLiteral("No operation folder for the profile %1: the user account is unknown")
                .arg(profile()),
            true);
        return;
    }
    createDirectoryForTempFiles(mPathForOperationFolder);
    // The transfer engine's own temporary files ("--temp="): the user's folder, which root only
    // ever removes, never reads or writes.
    if (const Result<bool> made =
            QuarvelOperationFolder::make(mPathForOperationFolder + QStringLiteral("Temp"), owner);
        !made)
        writeTraceWithString(QStringLiteral("Temporary folder of the run not made: %1").arg(made.error()),
                             true);
    writeTraceWithString(
        QStringLiteral("Create operation support folder at path :%1").arg(mPathForOperationFolder));
    mBandwidthThrottleEngineFilePath = mPathForOperationFolder + QStringLiteral("ZPThrottle");
}

void QuarvelCoreOperationManager::createDirectoryForTempFiles(const QString &folder)
{
    // The lists, control files and engine output of a run: root's, in a machine-wide place no
    // user can rename or write, so nobody can plant a link where root writes them.
    if (folder.isEmpty())
        return;
    if (const Result<bool> made = QuarvelOperationFolder::recreateRunFolder(folder); !made)
        writeTraceWithString(QStringLiteral("Operation folder %1 not made: %2").arg(folder, made.error()),
                             true);
}

void QuarvelCoreOperationManager::setUserSelectedNumberOfEngines()
{
    const qint32 type = mOperationData->operationType();
    if (type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::OnlineRestore) {
        ProfileContext context = profileContext();
        context.user = mUserObject->userName();
        const QVariantMap settings = QuarvelSignInDetails::userSettings(context);
        qint64 engines = 2;
        if (settings.value(QStringLiteral("UploadMultipleFileChunksKey")).toBool()) {
            engines = 4;
            // An online restore shares the account's connections with its running online backup.
            if (type == QuarvelOperationDataModel::OnlineRestore &&
                QuarvelCoordinatorServices::shared()->isOperationRunning(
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
    mOperationData->setOperationSet(mFilePathManager.readPropertyList(code).toStringList());
}

void QuarvelCoreOperationManager::writeCancelStatusInPlist(bool stopped)
{
    if (mPathForOperationFolder.isEmpty())
        return;
    const Result<bool> written = QuarvelOperationFileAccess::writeRunFile(
        cancelFilePath(), stopped ? QByteArrayLiteral("3") : QByteArrayLiteral("1"), fileOwner());
    if (!written && !stopped)
        noteUnwritableRunFile(cancelFilePath(), written.error());
}

void QuarvelCoreOperationManager::noteUnwritableRunFile(const QString &path, const QString &error)
{
    const QString reason = QuarvelOperationFileAccess::unwritableRunFileReason(
        QStringLiteral("The control file %1 of the transfer"), path, error);
    writeTraceWithString(reason, true);
    std::lock_guard lock(mLock);
    if (mRunFileFailure.isEmpty())
        mRunFileFailure = reason;
}

void QuarvelCoreOperationManager::inititalizeBandwidthThrottle()
{
    setBandwidthThrottle();
}

void QuarvelCoreOperationManager::setBandwidthThrottle()
{
    const QuarvelBandwidthThrottleSettings::Current current =
        QuarvelBandwidthThrottleSettings::current(mUserObject->userName(), profileContext());
    {
        std::lock_guard lock(mTableLock);
        mThrottleDictionary = {{QStringLiteral("throttleValue"), current.value},
                               {QStringLiteral("throttleKey"), current.key}};
    }
    writeBandwidthThrottleValue(current.value);
}

void QuarvelCoreOperationManager::writeBandwidthThrottleValue(const QString &value)
{
    if (mBandwidthThrottleEngineFilePath.isEmpty())
        return;
    const Result<bool> written = QuarvelOperationFileAccess::writeRunFile(mBandwidthThrottleEngineFilePath,
                                                                          value.toUtf8(), fileOwner());
    if (!written)
        noteUnwritableRunFile(mBandwidthThrottleEngineFilePath, written.error());
}

void QuarvelCoreOperationManager::initializeProgressDetails()
{
    std::lock_guard lock(mLock);
    mBlockCount = 0;
    mProgressManager.setTimeElapsedSeconds(0.0);
    mProgressManager.setOperationStartTime(QDateTime::currentDateTime());
    mProgressManager.setUserNameForDedup(mUserObject->userName());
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

void QuarvelCoreOperationManager::failForUnwritableRunFile(const QString &reason)
{
    // The reason is in place before the stop, whose end may be reported at once.
    failOperation(reason);
    stopOperation();
}

void QuarvelCoreOperationManager::enginesControllerCouldNotWriteRunFile(const QString &reason)
{
    writeTraceWithString(reason, true);
}

bool QuarvelCoreOperationManager::shouldContinueOperation()
{
    QString runFileFailure;
    {
        std::lock_guard lock(mLock);
        runFileFailure = mRunFileFailure;
    }
    if (!runFileFailure.isEmpty())
        return failOperation(runFileFailure);
    // The transfer engine runs with the profile's user's rights alone: without that user there is
    // nobody to run it as.
    if (!QuarvelOperationFileAccess::ownerOfProfile(fileOwner()))
        return failOperation(
            QStringLiteral("The profile %1 has no user account on this computer; the operation cannot run")
                .arg(profile()));
    if (mPathForOperationFolder.isEmpty() || !FileModes::isRealFolder(mPathForOperationFolder))
        return failOperation(QStringLiteral("The operation folder could not be made"));
    const qint32 type = mOperationData->operationType();
    if (isBackupType(type) && mOperationData->operationSet().isEmpty())
        return failOperation(QStringLiteral(
            "There are no items found in the backup set. Please check the contents of the backup set."));
    if (type == QuarvelOperationDataModel::LocalBackup) {
        const QString drive = mOperationData->localBackupDrivePath();
        if (drive.isEmpty() || !ZPUtility::isVolume(drive) || !ZPUtility::isWritableFileAtPath(drive) ||
            !QFileInfo::exists(mFilePathManager.pathForApplicationFile(
                EngineCatalogueFile::DestinationDrivePermissionCheck)))
            return failOperation(QStringLiteral("Destination volume has been ejected or lack proper "
                                                "permissions. Please choose another volume."));
    }
    if (type == QuarvelOperationDataModel::OnlineRestore || type == QuarvelOperationDataModel::LocalRestore) {
        const QString destination = mOperationData->restoreDestinationPath();
        const auto owner = QuarvelOperationFileAccess::ownerOfProfile(fileOwner());
        if (destination.isEmpty() || !owner || !QFileInfo(destination).isDir() ||
            !QuarvelOperationFileAccess::userMayWrite(destination, *owner))
            return failOperation(
                QStringLiteral("The destination folder selected does not have write permission"));
    }
    return true;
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
    // Runs started from now on; a paused operation's "-1" gives a negative limit.
    QMap<QString, QString> table = mEnginesController->engineArguments();
    table.insert(QuarvelEngineArgumentKeys::keyForArgument(QStringLiteral("--bwlimit=%.0f")),
                 QuarvelBackupEngineArguments::bandwidthLimitArgument(mBandwidthThrottleEngineFilePath));
    mEnginesController->setEngineArguments(table);
}

QuarvelEngineSecretFiles *QuarvelCoreOperationManager::engineSecretFiles()
{
    if (!mEngineSecretFiles)
        mEngineSecretFiles = std::make_unique<QuarvelEngineSecretFiles>(
            StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineOperationSecretFolderPath"))),
            QuarvelOperationFileAccess::fileOwnerOfProfile(fileOwner()));
    return mEngineSecretFiles.get();
}

void QuarvelCoreOperationManager::setBackupArguments()
{
    QuarvelBackupEngineArguments::Inputs inputs;
    inputs.user = mUserObject.get();
    inputs.data = mOperationData.get();
    inputs.operationFolder = mPathForOperationFolder;
    inputs.throttleFile = mBandwidthThrottleEngineFilePath;
    inputs.proxyArgument = mProxyObject ? mProxyObject->proxyArgument() : QStringLiteral("--proxy=");
    inputs.typeOfUser = [](const QString &user) { return UserDS::userDsObject()->typeOfUser(user); };
    inputs.secrets = engineSecretFiles();
    setOpEngineArguments(QuarvelBackupEngineArguments::backupTable(inputs));
}

// ---------------------------------------------------------------------------------------------
// Listing database, thumbnails and the server mirror

void QuarvelCoreOperationManager::initializeBackupDetails()
{
    initializeDBManager();
    if (mOperationData->operationType() == QuarvelOperationDataModel::OnlineBackup &&
        mUserObject->isVornUser() && mOperationData->operationStartType() != 2)
        initilaizeThumbnailManager();
    if (UserDS::userDsObject()->typeOfUser(mUserObject->userName()) == AccountType::DedupDBFetch)
        initializeDBUpdater();
}

void QuarvelCoreOperationManager::initializeDBManager()
{
    const bool local = mOperationData->operationType() == QuarvelOperationDataModel::LocalBackup;
    mDBManager = UserDS::userDsObject()->dbManagerForUser(mUserObject->userName(), local);
    if (!mDBManager)
        return;
    mDBManager->setCoreOperationUserObject(this);
    if (!local) {
        mDBManager->setMDBOperationDone(false);
        mDBManager->setIsCDP(mOperationData->operationStartType() == 2);
    } else if (const auto localManager = std::dynamic_pointer_cast<LocalQuarvelDBManager>(mDBManager)) {
        localManager->setMIsLocalBackupRunning(true);
        localManager->setMIsWifiDevice(false);
    }
}

void QuarvelCoreOperationManager::initilaizeThumbnailManager()
{
    mThumbnailManager = UserDS::userDsObject()->thumbnailCtrlForUser(fetchUserDetails());
    if (mThumbnailManager) {
        mThumbnailManager->setProfile(profile());
        mThumbnailManager->setMDestinationPath(mUserObject->mpcName());
    }
}

void QuarvelCoreOperationManager::initializeDBUpdater()
{
    if (const auto updater =
            UserDS::userDsObject()->serverAccountDatabaseUpdaterForUser(mUserObject->userName(), profile()))
        updater->startServerDBWatcher();
}

ClientUser QuarvelCoreOperationManager::fetchUserDetails() const
{
    const AccountDetails account = mUserObject->account();
    ClientUser copy(account);
    // An operation reaches the storage server by its resolved address; without one it keeps the
    // name rather than no address at all.
    if (!account.serverIP.isEmpty())
        copy.setVornServerIP(account.serverIP);
    return copy;
}

QVariantMap QuarvelCoreOperationManager::getLastProgressDictionary() const
{
    std::lock_guard lock(mLock);
    return mProgressManager.progressDetailsForOperation();
}

QVariantMap QuarvelCoreOperationManager::progressWhileRetrying()
{
    std::lock_guard lock(mLock);
    return mProgressManager.progressDetailsWhileWaiting();
}

void QuarvelCoreOperationManager::updateOperationExtraDataWithKey(const QString &key, const QVariant &value)
{
    std::lock_guard lock(mLock);
    QVariantMap extra = mOperationData->operationExtraData();
    extra.insert(key, value);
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

// ---------------------------------------------------------------------------------------------
// Engine results
