#include "engine/operations/QuarvelCoreOperationMainController.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/DaemonOperationServices.h"
#include "engine/operations/QuarvelCoordinatorServices.h"
#include "engine/operations/QuarvelCoreOperationManager.h"
#include "engine/operations/QuarvelFileProgressReport.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {
constexpr long kMessageTag = 100;
constexpr qint64 kProgressIntervalMs = 250;
// A little under the engines' notice interval, so that no notice is skipped for a late tick.
constexpr qint64 kRetryFrameIntervalMs = 900;
constexpr double kBytesPerMegabyte = 1048576.0;

QString configured(const QString &key, const QVariantList &arguments)
{
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(key), arguments));
}

double quotaNumber(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QString)
        return decryptedString(value.toString()).toDouble();
    return value.toDouble();
}

std::shared_ptr<DaemonOperationServices> daemon()
{
    const auto coordinator = QuarvelCoordinatorServices::shared();
    return coordinator ? coordinator->daemonController() : nullptr;
}
} // namespace

QuarvelCoreOperationMainController::QuarvelCoreOperationMainController()
    : mOperationId(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      mUserObject(std::make_shared<QuarvelUserData>()),
      mLogsManager(std::make_unique<QuarvelOperationLogsController>()),
      mOpModelData(std::make_shared<QuarvelOperationDataModel>())
{
}

QuarvelCoreOperationMainController::~QuarvelCoreOperationMainController()
{
    // The manager thread may outlive the controller: it must not report to it any more.
    if (const auto manager = operationManager())
        manager->setControllerDelegate(nullptr);
}

std::shared_ptr<QuarvelCoreOperationManager> QuarvelCoreOperationMainController::operationManager() const
{
    std::lock_guard lock(mManagerLock);
    return mOperationManager;
}

void QuarvelCoreOperationMainController::setOperationManager(
    std::shared_ptr<QuarvelCoreOperationManager> manager)
{
    std::lock_guard lock(mManagerLock);
    mOperationManager = std::move(manager);
}

void QuarvelCoreOperationMainController::beginOperationWithDetails(const CoreOperationRequest &request)
{
    Q_UNUSED(request);
}

void QuarvelCoreOperationMainController::writeTraceWithString(const QString &text,
                                                              bool shouldWriteImmediately) const
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("[%1] %2 ").arg(mOpModelData->operationNameForTrace(), text), shouldWriteImmediately);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void QuarvelCoreOperationMainController::initializeOperationWithDetails(const CoreOperationRequest &request)
{
    mProfileName = request.profileName;
    mOperationDetailedType = request.detailedType();
    mOperationType = int(request.operationType);
    mRequestId = request.requestId.value_or(QString());
    mContext = ProfileContext::make(request.userName, mProfileName);

    const QVariantMap settings = QuarvelSignInDetails::userSettings(mContext);
    const QVariant notify = settings.value(QStringLiteral("NotifySpecialFailureState"));
    mNotifySpecialFailureState = !(notify.isValid() && !notify.toBool());

    setUserDataWithUserName();
    setOperationDataObjectWithDict(request);
    initializeOpProgressDict();

    QuarvelOperationLogsController::LogsDetails logs;
    logs.opModelData = mOpModelData;
    logs.restoreSetDictionary = request.data().other.value(QStringLiteral("restoreSetDictionary")).toMap();
    logs.profileContext = mContext;
    mLogsManager->initializeLogsInfoWithUserData(mUserObject, mProfileName, logs);
    mLogsManager->setNotifySpecialFailureState(mNotifySpecialFailureState);
    // The completion message is the run's last word: it goes once the slot is free.
    mLogsManager->setHoldsCompletionMessage(true);
}

void QuarvelCoreOperationMainController::setUserDataWithUserName()
{
    const QString &user = mContext.user;
    QuarvelUserData &account = *mUserObject;
    mSignInProblem = QuarvelSignInDetails::fillForOperation(account, mContext);
    if (!mSignInProblem.isEmpty()) {
        // The envelope and the logs still name the account the request named.
        account.setUserName(user);
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Sign-in details of %1 on profile %2 cannot run an operation: %3")
                .arg(user, mProfileName, mSignInProblem),
            true);
    }
    account.setMpcName(QuarvelSignInDetails::computerNameForUser(account.userName(), mContext));
    QuarvelSignInDetails::fillDevice(account, account.userName());
}

QString QuarvelCoreOperationMainController::acceptedRestoreLocation(const QString &requested)
{
    // Restores write as root: only into a place the requesting profile's user may write to, and
    // missing folders are made for that user.
    const QString path = StandardPath::standardize(requested);
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(mContext.fileOwner());
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || !owner ||
        !QuarvelOperationFileAccess::userMayWrite(path, *owner)) {
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Restore location %1 refused: the user of profile %2 may not write there")
                .arg(requested, mProfileName),
            true);
        return {};
    }
    if (!QFileInfo(path).isDir() && !QuarvelOperationFileAccess::makeFolderForOwner(path, *owner)) {
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Restore location %1 could not be created").arg(path), true);
        return {};
    }
    return path;
}

QString QuarvelCoreOperationMainController::localBackupFolderOnDrive(const QString &drive, const QuarvelUserData &account)
{
    // The folder the local backup wrote on the drive, named as the backup names it: a restore reads
    // back from the same place.
    engine::EngineSupportFileManager files;
    files.setQuarvelUserName(account.userName());
    files.setDestinationDrive(drive);
    const bool dedup = UserDS::userDsObject()->isDedupServerForUserName(account.userName());
    // The computer's folder is one below the account's: joined, never run on into its name.
    return QDir::cleanPath(files.pathForApplicationFile(EngineCatalogueFile::LocalFolderForDestinationDrive) +
                           QLatin1Char('/') + (dedup ? account.serverRoot() : account.mpcName()));
}

void QuarvelCoreOperationMainController::setOperationDataObjectWithDict(const CoreOperationRequest &request)
{
    using Detailed = CoreOperationRequest::DetailedType;
    QuarvelOperationDataModel &data = *mOpModelData;
    QuarvelUserData &account = *mUserObject;
    data.setOperationType(int(request.operationType));
    data.setOperationDetailedType(request.detailedType());
    data.setServerType(request.server());
    data.setOperationStartType(request.startType());
    data.setOperationNameForTrace(QuarvelOperationDataModel::nameOfOperationType(data.operationType()));
    data.setOperationCurrentState(QuarvelOperationDataModel::Running);
    data.setOperationErrorCode(0);
    const CoreOperationRequest::OperationData &operation = request.data();
    data.setIsOpStartedFromRemote(operation.isRemoteAction.value_or(false));

    const auto detailedIs = [&](std::initializer_list<Detailed> types) {
        return std::find(types.begin(), types.end(), Detailed(data.operationDetailedType())) != types.end();
    };
    const auto localDrive = [&] {
        return operation.localBackupDestination ? *operation.localBackupDestination
                                                : getLocalBackupDrivePath();
    };
    switch (request.operationType) {
    case CoreOperationRequest::OperationType::OnlineBackup:
        data.setDestinationForEngine(account.mpcName());
        break;
    case CoreOperationRequest::OperationType::LocalBackup: {
        const QString drive = localDrive();
        data.setLocalBackupDrivePath(drive);
        data.setLocalBackupDriveFileSystem(ZPUtility::isFATFileSystem(drive) ? 0 : 1);
        if (ZPUtility::isWifiDiskForUser(account.userName()) != 0) {
            data.setOperationDetailedType(int(Detailed::LocalBackupWifiOp));
            data.setLocalBackupDriveType(ZPUtility::isQuarvelWifiDiskForProfile(mProfileName) ? 0 : 1);
        } else {
            data.setLocalBackupDriveType(2);
        }
        data.setDestinationForEngine(account.mpcName());
        break;
    }
    case CoreOperationRequest::OperationType::OnlineRestore:
        data.setRestoreDestinationPath(
            acceptedRestoreLocation(operation.restoreLocation.value_or(QString())));
        if (detailedIs({Detailed::OnlineRestoreSnapShotOp}))
            data.setSnapShotEndDate(operation.snapShotEndDate.value_or(QString()));
        if (detailedIs({Detailed::ERestoreVersionOp, Detailed::ERestoreVersionTrashOp}))
            setOperationDataForVersionWithDetails(operation);
        data.setDestinationForEngine(QStringLiteral("/"));
        if (operation.deviceID)
            account.setDeviceID(*operation.deviceID);
        if (operation.nickName)
            account.setMpcName(*operation.nickName);
        if (detailedIs({Detailed::OnlineRestoreTrashOp}))
            data.setTrashRestoreType(operation.newDBVorn ? 1 : 0);
        break;
    case CoreOperationRequest::OperationType::LocalRestore:
        if (operation.deviceID) {
            account.setDeviceID(*operation.deviceID);
            account.setServerRoot(*operation.deviceID);
        }
        if (operation.nickName)
            account.setMpcName(*operation.nickName);
        data.setLocalBackupDrivePath(localDrive());
        data.setRestoreDestinationPath(
            acceptedRestoreLocation(operation.restoreLocation.value_or(QString())));
        if (detailedIs({Detailed::ERestoreVersionOp, Detailed::ERestoreVersionTrashOp}))
            setOperationDataForVersionWithDetails(operation);
        data.setDestinationForEngine(localBackupFolderOnDrive(data.localBackupDrivePath(), account));
        break;
    default:
        break;
    }
}

void QuarvelCoreOperationMainController::setOperationDataForVersionWithDetails(
    const CoreOperationRequest::OperationData &operation)
{
    QuarvelVersionRestoreModel &version = mOpModelData->versionModel();
    version.setVersionRestoreType(operation.versionRestoreType.value_or(0));
    version.setVersion(operation.versionForRestore.value_or(0));
    if (version.versionRestoreType() != 1)
        return;
    const auto text = [&](const char *key) { return operation.other.value(QLatin1String(key)).toString(); };
    version.setFileName(text("versionRestoreFileName"));
    version.setLMD(text("OVersionRestoreFileModificationDate"));
    version.setSize(text("OVersionRestoreFileSize"));
    version.setMSizeinBytes(
        operation.other.value(QStringLiteral("OVersionRestoreFileSizeInBytes")).toDouble());
}

void QuarvelCoreOperationMainController::initializeOpProgressDict()
{
    QVariantMap operationData;
    if ((mOperationDetailedType == 6 || mOperationDetailedType == 7) &&
        mOpModelData->versionModel().versionRestoreType() == 1)
        operationData.insert(QStringLiteral("versionRestoreType"), 1);
    mOpProgressDict = {
        {QStringLiteral("type"), QStringLiteral("operationProgress")},
        {QStringLiteral("operationType"), mOperationType},
        {QStringLiteral("operationDetailedType"), mOperationDetailedType},
        {QStringLiteral("operationStartType"), mOpModelData->operationStartType()},
        {QStringLiteral("userName"), mUserObject->userName()},
        {QStringLiteral("profileName"), mProfileName},
        {QStringLiteral("progressType"), 0},
        {QStringLiteral("operationData"), operationData},
        {QStringLiteral("operationId"), mOperationId},
    };
    if (!mRequestId.isEmpty())
        mOpProgressDict.insert(QStringLiteral("requestId"), mRequestId);
}

QVariantMap QuarvelCoreOperationMainController::envelopeWithProgressType(int progressType) const
{
    QVariantMap message = mOpProgressDict;
    message.insert(QStringLiteral("progressType"), progressType);
    return message;
}

QVariantMap QuarvelCoreOperationMainController::completionDictionary(qint32 status,
                                                                     const QVariantMap &statusData) const
{
    QVariantMap completion = envelopeWithProgressType(6);
    QVariantMap operationData = mOpProgressDict.value(QStringLiteral("operationData")).toMap();
    for (auto it = statusData.cbegin(); it != statusData.cend(); ++it)
        operationData.insert(it.key(), it.value());
    operationData.insert(QStringLiteral("completionStatus"), status == 3 ? 2 : status == 2 ? 1 : 0);
    completion.insert(QStringLiteral("operationData"), operationData);
    return completion;
}

// ---------------------------------------------------------------------------------------------
// Messages

void QuarvelCoreOperationMainController::sendTCPMessageWithData(const QVariantMap &message, int type)
{
    Q_UNUSED(type);
    const qint32 startType = mOpModelData->operationStartType();
    if (startType == 2)
        return;
    UserDS *registry = UserDS::userDsObject();
    registry->sendDataTagToProfileForUser(message, kMessageTag, QString(), mUserObject->userName());
    if (startType == 1)
        registry->sendDataTagToProfile(message, kMessageTag, QString());
}

void QuarvelCoreOperationMainController::sendStartTCPToClientForOperation()
{
    sendTCPMessageWithData(envelopeWithProgressType(0), 0);
}

void QuarvelCoreOperationMainController::pushPauseResumeState()
{
    const bool paused = mOpModelData->operationCurrentState() == QuarvelOperationDataModel::Paused;
    sendTCPMessageWithData(envelopeWithProgressType(paused ? 4 : 5), 0);
}

QString QuarvelCoreOperationMainController::operationErrorDescription() const
{
    const auto error = mLogsManager ? mLogsManager->errorDataModel() : std::nullopt;
    return error ? error->errorDescription() : QString();
}

void QuarvelCoreOperationMainController::resendLastProgress()
{
    const auto manager = operationManager();
    const QVariantMap progress = manager ? manager->getLastProgressDictionary() : QVariantMap();
    QVariantMap message = mOpProgressDict;
    QVariantMap operationData;
    if (progress.contains(QStringLiteral("filename"))) {
        operationData.insert(QStringLiteral("progressData"), progress);
        message.insert(QStringLiteral("progressType"), 1);
    } else {
        message.insert(QStringLiteral("progressType"), 0);
    }
    if (mOpModelData->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete)
        operationData.insert(QStringLiteral("enumCompleted"), true);
    if (mOpModelData->operationCurrentState() == QuarvelOperationDataModel::Paused)
        operationData.insert(QStringLiteral("pauseState"), true);
    message.insert(QStringLiteral("operationData"), operationData);
    sendTCPMessageWithData(message, 0);
}

// ---------------------------------------------------------------------------------------------
// Pause, resume, cancel, throttle and volumes

void QuarvelCoreOperationMainController::pauseResumeOperationWithPauseState(
    bool pauseState, const CoreOperationRequest &request)
{
    Q_UNUSED(request);
    const auto manager = operationManager();
    if (manager) {
        if (pauseState)
            manager->pauseOperation();
        else
            manager->resumeOperation();
        if (mUserObject->serverType() == 3)
            manager->SetLatestBandwidthThrottleValueForRsync();
    }
    if (mOpModelData->operationStartType() == 1)
        writePauseState(pauseState);
    pushPauseResumeState();
}

void QuarvelCoreOperationMainController::writePauseState(bool paused)
{
    const QString folder = configured(QStringLiteral("RootUserFolder"), {mUserObject->userName()});
    // Read by the monitor and the engine shell; written by root only.
    QuarvelOperationFileAccess::makeFolder(folder, mProfileName, 0755,
                                           QuarvelOperationFileAccess::FolderOwner::Engine);
    SafeFile::replace(folder + QStringLiteral("/pause.txt"),
                      paused ? QByteArrayLiteral("1") : QByteArrayLiteral("0"), 0644);
}

void QuarvelCoreOperationMainController::cancelOperationWithDetails(const CoreOperationRequest &request)
{
    const qint32 state = mOpModelData->operationCurrentState();
    if (state != QuarvelOperationDataModel::Running && state != QuarvelOperationDataModel::Paused)
        return;
    if (const std::optional<int> cancelType = request.data().cancelType)
        mOpModelData->setOperationCancellationType(*cancelType);
    writeTraceWithString(QStringLiteral("Operation Cancelled"), true);
    if (const auto manager = operationManager())
        manager->cancelOperation();
}

void QuarvelCoreOperationMainController::interruptForEngineStop()
{
    // Marked before the cancel, which the manager's end may follow on another thread at once.
    mOpModelData->setEndedByEngineStop(true);
    cancelOperationWithDetails({});
}

void QuarvelCoreOperationMainController::bandwidthThrottleChanged()
{
    if (const auto manager = operationManager())
        manager->resetBandwidthThrottle();
}

void QuarvelCoreOperationMainController::volumeUnmountNotificationForVolumeName(const QString &volume)
{
    const auto manager = operationManager();
    const qint32 type = mOpModelData->operationType();
    if (type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::LocalBackup) {
        for (const QString &path : mOpModelData->operationSet()) {
            if (path.startsWith(volume)) {
                writeTraceWithString(
                    QStringLiteral("Volume UnMounted observed during interactive backup: %1").arg(volume),
                    true);
                if (manager)
                    manager->updateOperationExtraDataWithKey(
                        QStringLiteral("EDEjectedDriveDuringEnumeration"));
                break;
            }
        }
    }
    if (!manager || mOpModelData->localBackupDrivePath() != volume)
        return;
    if (type == QuarvelOperationDataModel::LocalBackup &&
        manager->handlesLocalBackupDestinationEjectedDuringBackup())
        manager->localBackupDestinationEjectedDuringBackup();
    else if (type == QuarvelOperationDataModel::LocalRestore &&
             manager->handlesLocalBackupDestinationEjectedDuringRestore())
        manager->localBackupDestinationEjectedDuringRestore();
}

// ---------------------------------------------------------------------------------------------
// The manager and its reports

void QuarvelCoreOperationMainController::startManager(const CoreOperationRequest &request,
                                                      const QString &missingManagerReason)
{
    const auto manager = operationManager();
    if (!manager) {
        failAtOnce(missingManagerReason);
        return;
    }
    manager->setControllerDelegate(this);
    manager->setUserObject(mUserObject);
    manager->setProfile(mProfileName);
    manager->setProfileContext(mContext);
    manager->setOperationData(mOpModelData);
    manager->setNotifySpecialFailureState(mNotifySpecialFailureState);
    {
        std::lock_guard lock(mManagerLock);
        mTraceHold = ZPBackupProgressLogger::progressLogger()->holdTraceFiles();
    }
    std::thread([self = weak_from_this().lock(), manager, request] {
        manager->startOperationExecutionWithDetails(request);
    }).detach();
}

void QuarvelCoreOperationMainController::failAtOnce(const QString &reason)
{
    writeTraceWithString(reason, true);
    QuarvelOperationErrorDataModel record;
    record.setErrorDescription(reason);
    record.setFailureType(QuarvelOperationErrorDataModel::Critical);
    mOpModelData->setOperationCurrentState(QuarvelOperationDataModel::Failed);
    operationDidCompleteWithStatus(
        2, {{QStringLiteral("statsData"), QVariant::fromValue(QuarvelCoreOperationStatsModel())},
            {QStringLiteral("errorData"), QVariant::fromValue(record)}});
}

bool QuarvelCoreOperationMainController::failWhenSignInUnusable()
{
    if (mSignInProblem.isEmpty())
        return false;
    failAtOnce(mSignInProblem);
    return true;
}

std::shared_ptr<void> QuarvelCoreOperationMainController::holdUntilCompletionEnds()
{
    std::shared_ptr<QuarvelCoreOperationMainController> self = weak_from_this().lock();
    if (!self)
        return nullptr;
    return std::shared_ptr<void>(nullptr, [self](void *) mutable {
        // Whatever way the completion left (a step that threw included), the slot is free after it.
        try {
            self->releaseSlot();
        } catch (...) {
            ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
                QStringLiteral("Handing a completed operation back failed"), true);
        }
        std::thread([held = std::move(self)]() mutable { held.reset(); }).detach();
    });
}

void QuarvelCoreOperationMainController::operationDidStart()
{
    {
        std::lock_guard lock(mProgressLock);
        mProgressMsgMs = QDateTime::currentMSecsSinceEpoch();
    }
    startWritingForAllLogFiles();
}

void QuarvelCoreOperationMainController::operationDidReceiveSuccessFileData(const QVariantMap &progressData)
{
    operationDidReceiveSuccessFile(QuarvelFileProgressReport(progressData));
}

void QuarvelCoreOperationMainController::operationDidReceiveSuccessFile(const QuarvelFileProgressReport &file)
{
    const bool enumCompleted =
        mOpModelData->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete;
    const bool paused = mOpModelData->operationCurrentState() == QuarvelOperationDataModel::Paused;

    bool due = false;
    {
        std::lock_guard lock(mProgressLock);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        due = mProgressMsgMs != 0 && now - mProgressMsgMs > kProgressIntervalMs;
        if (due)
            mProgressMsgMs = now;
    }
    if (due) {
        QVariantMap progress = envelopeWithProgressType(1);
        QVariantMap operationData = mOpProgressDict.value(QStringLiteral("operationData")).toMap();
        operationData.insert(QStringLiteral("progressData"), file.details());
        if (enumCompleted)
            operationData.insert(QStringLiteral("enumCompleted"), true);
        if (paused)
            operationData.insert(QStringLiteral("pauseState"), true);
        progress.insert(QStringLiteral("operationData"), operationData);
        sendTCPMessageWithData(progress, 0);
    }
    writeFileProgressLine(file);
    if (mOpModelData->operationStartType() != 2)
        mLogsManager->sendRemoteOperationProgressWithData(file, enumCompleted);
}

void QuarvelCoreOperationMainController::operationDidReceiveErrorFileData(
    const QuarvelOperationErrorDataModel &record)
{
    updateLogsinfoWithMsg({}, &record);
}

void QuarvelCoreOperationMainController::operationIsWaitingForEngine(std::chrono::seconds quiet)
{
    const qint64 minutes = std::max<qint64>(1, quiet.count() / 60);
    mLogsManager->updateProgressInLogsFileWithMsg(
        QStringLiteral(" [%1] No data from the server for %2 minute(s); still waiting")
            .arg(ZPUtility::getSessionLogTime().toUpper())
            .arg(minutes),
        nullptr, true);
    sendTCPMessageWithData(envelopeWithProgressType(3), 0);
}

void QuarvelCoreOperationMainController::noteRetry(const QString &reason)
{
    // One line of the log, however many lines the engine wrote.
    QString why = reason.simplified();
    if (!why.isEmpty() && !why.startsWith(QLatin1String("Reason:")))
        why.prepend(QStringLiteral("Reason: "));
    mLogsManager->updateProgressInLogsFileWithMsg(
        QStringLiteral(" [%1] The transfer was interrupted and is tried again. %2")
            .arg(ZPUtility::getSessionLogTime().toUpper(), why)
            .trimmed()
            .prepend(QLatin1Char(' ')),
        nullptr, true);
    {
        std::lock_guard lock(mProgressLock);
        mRetryReason = why;
    }
    sendRetryFrame();
}

void QuarvelCoreOperationMainController::operationIsWaitingToRetry()
{
    {
        // Several engines may wait at once: one frame a second says it for all of them.
        std::lock_guard lock(mProgressLock);
        if (QDateTime::currentMSecsSinceEpoch() - mRetryFrameMs < kRetryFrameIntervalMs)
            return;
    }
    sendRetryFrame();
}

void QuarvelCoreOperationMainController::sendRetryFrame()
{
    const auto manager = operationManager();
    QVariantMap message = envelopeWithProgressType(3);
    QVariantMap operationData = message.value(QStringLiteral("operationData")).toMap();
    {
        std::lock_guard lock(mProgressLock);
        mRetryFrameMs = QDateTime::currentMSecsSinceEpoch();
        if (!mRetryReason.isEmpty())
            operationData.insert(QStringLiteral("retryReason"), mRetryReason);
    }
    if (manager) {
        operationData.insert(QStringLiteral("retryCount"), manager->retryCount());
        operationData.insert(QStringLiteral("progressData"), manager->progressWhileRetrying());
    }
    if (mOpModelData->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete)
        operationData.insert(QStringLiteral("enumCompleted"), true);
    message.insert(QStringLiteral("operationData"), operationData);
    sendTCPMessageWithData(message, 0);
}

void QuarvelCoreOperationMainController::operationDidResumeAfterRetry()
{
    mLogsManager->updateProgressInLogsFileWithMsg(
        QStringLiteral(" [%1] The server answers again; the transfer goes on")
            .arg(ZPUtility::getSessionLogTime().toUpper()),
        nullptr, true);
}

void QuarvelCoreOperationMainController::operationDidSkipItem(const QString &path, const QString &reason)
{
    mLogsManager->updateProgressInLogsFileWithMsg(QStringLiteral(" [%1] [Skipped] %2 Reason: %3")
                                                      .arg(ZPUtility::getSessionLogTime().toUpper(), path, reason),
                                                  nullptr, false);
    mLogsManager->countSkippedItems(1);
}

void QuarvelCoreOperationMainController::operationDidSkipUnnamedItems(qint64 count, const QString &reason)
{
    mLogsManager->updateProgressInLogsFileWithMsg(QStringLiteral(" [%1] [Skipped] %2 more Reason: %3")
                                                      .arg(ZPUtility::getSessionLogTime().toUpper())
                                                      .arg(count)
                                                      .arg(reason),
                                                  nullptr, false);
    mLogsManager->countSkippedItems(count);
}

void QuarvelCoreOperationMainController::startWritingForAllLogFiles()
{
    mLogsManager->updateTaskStartStatusInLogFiles();
}

void QuarvelCoreOperationMainController::writeFileProgressLine(const QuarvelFileProgressReport &file)
{
    const bool done = file.transferStatus() == QLatin1String("Done");
    const QString mode = file.transferMode();
    if (!done || mode == QLatin1String("[Sync File]"))
        return;
    const QString time = ZPUtility::getSessionLogTime().toUpper();
    QString line;
    if (file.softLink() == QLatin1String("1")) {
        line = QStringLiteral(" %1 [%2] File: %3 File size: %4 ")
                   .arg(QStringLiteral("[Full Backup]"), time, file.filename(), file.fileSize());
    } else {
        QString name = file.filename();
        if (mOpModelData->operationType() == QuarvelOperationDataModel::OnlineRestore &&
            !name.startsWith(QLatin1Char('/')))
            name.prepend(QLatin1Char('/'));
        line = QStringLiteral(" %1 [%2] File: %3 File size: %4").arg(mode, time, name, file.fileSize());
    }
    mLogsManager->updateProgressInLogsFileWithMsg(line, nullptr, false);
}

void QuarvelCoreOperationMainController::updateLogsinfoWithMsg(const QVariantMap &message,
                                                               const QuarvelOperationErrorDataModel *error)
{
    if (message.contains(QStringLiteral("progressData"))) {
        const QuarvelFileProgressReport file(message.value(QStringLiteral("progressData")).toMap());
        writeFileProgressLine(file);
        if (mOpModelData->operationStartType() != 2)
            mLogsManager->sendRemoteOperationProgressWithData(
                file, message.value(QStringLiteral("enumCompleted")).toBool());
        return;
    }
    if (!error)
        return;
    const bool held =
        error->FailureType() == QuarvelOperationErrorDataModel::Skip ||
        (!mNotifySpecialFailureState && (error->errorCode() == 3001 || error->errorCode() == 3002));
    if (held) {
        std::lock_guard lock(mProgressLock);
        mSkipErrorStr += QLatin1Char('\n') + error->errorDescription();
        return;
    }
    mLogsManager->updateProgressInLogsFileWithMsg(error->errorDescription(), nullptr, false);
}

// ---------------------------------------------------------------------------------------------
// Completion steps

void QuarvelCoreOperationMainController::taskCompleteStatusUpadateInAllLogFiles(qint32 status,
                                                                                const QVariantMap &completion)
{
    const QVariant errorData =
        completion.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("errorData"));
    const QuarvelOperationErrorDataModel error = errorData.canConvert<QuarvelOperationErrorDataModel>()
                                                     ? errorData.value<QuarvelOperationErrorDataModel>()
                                                     : QuarvelOperationErrorDataModel();
    const QString user = mUserObject->userName();
    if (status == 2 &&
        error.errorDescription().contains(QLatin1String("Reason: Failed to get the device information.")))
        if (const auto services = daemon())
            services->stopAllOperationOnMachineAdoptforUser(user, mUserObject->deviceID());
    const qint64 code = error.errorCode();
    if (code == 1001 || code == 1005 || code == 1006)
        ZPUtility::updateTrustInfoForUser(user, 0);
    const QString description = error.errorDescription();

    QString held;
    {
        std::lock_guard lock(mProgressLock);
        held = std::exchange(mSkipErrorStr, QStringLiteral(""));
    }
    if (!held.isEmpty())
        mLogsManager->updateProgressInLogsFileWithMsg(
            held.replace(QStringLiteral("Error Info"), QStringLiteral("Info")), nullptr, false);
    const bool backup = mOperationType == QuarvelOperationDataModel::OnlineBackup ||
                        mOperationType == QuarvelOperationDataModel::LocalBackup;
    if (backup && mOpModelData->operationStartType() != 2)
        checkForPermissionDeniedFiles();
    mLogsManager->updateCompleteStatusInInLogFiles(status, completion);
    if (status == 2 && description.contains(QLatin1String("Reason: Device deleted from account.")))
        if (const auto services = daemon())
            services->stopAllOperationOnMachineDetailsForUserWithMupltipleProfile(user);
}

void QuarvelCoreOperationMainController::checkForPermissionDeniedFiles()
{
    const QString home = SystemLocations::homeDirectoryForProfile(mProfileName);
    QString key = QStringLiteral("PermissionDeniedFolderFilePath");
    if (mOperationType != QuarvelOperationDataModel::OnlineBackup)
        key = QStringLiteral("PermissionDeniedLocalFolderFilePath");
    else if (mOperationDetailedType == 1)
        key = QStringLiteral("PermissionDeniedNetworkDriveFolderFilePath");
    const QVariantList folders =
        ProfileFiles::readPropertyList(configured(key, {home, mUserObject->userName()}), mProfileName)
            .toList();
    if (!folders.isEmpty())
        if (const auto manager = operationManager())
            // How many: the summary names them beside the files that failed.
            manager->updateOperationExtraDataWithKey(QStringLiteral("EDPermissionDeniedBackupsetFolders"),
                                                     qint64(folders.size()));
}

void QuarvelCoreOperationMainController::updateQuotaDetails(double bytesAdded)
{
    // The profile's own copy of the quota, read through the checked reader, written with its user's rights.
    const QString key = QStringLiteral("UserDetailsPath");
    const QString account = mUserObject->userName();
    const QVariant stored = ProfileAccountFiles::exists(key, mProfileName, account)
                                ? QVariant(ProfileAccountFiles::dictionary(key, mProfileName, account))
                                : QVariant();
    QVariantMap record;
    double total = 0;
    double used = 0;
    if (stored.metaType().id() == QMetaType::QVariantMap) {
        record = stored.toMap();
        total = record.contains(QStringLiteral("TOTALQUOTASIZE"))
                    ? quotaNumber(record.value(QStringLiteral("TOTALQUOTASIZE")))
                    : 5120;
        used = quotaNumber(record.value(QStringLiteral("USEDQUOTASIZE")));
        if (!(used > 0))
            used = 0;
    }
    used += bytesAdded / kBytesPerMegabyte;
    record.insert(QStringLiteral("USEDQUOTASIZE"), encryptedString(QString::asprintf("%lf", used)));
    record.insert(QStringLiteral("TOTALQUOTASIZE"), encryptedString(QString::asprintf("%lf", total)));
    ProfileAccountFiles::writeDictionary(key, mProfileName, account, record);
}

void QuarvelCoreOperationMainController::changePermissionForRestoreLocationRecursively()
{
    const QString destination = mOpModelData->restoreDestinationPath();
    if (destination.isEmpty())
        return;
    const QString name = mUserObject->mpcName().isEmpty() ? mUserObject->userName() : mUserObject->mpcName();
    const QString folder = StandardPath::standardize(destination + QLatin1Char('/') + name);
    const QString home = SystemLocations::homeDirectoryForProfile(mProfileName);
    for (const char *kept : {"Desktop", "Documents", "Pictures", "Music", "Library"})
        if (folder == home + QLatin1Char('/') + QLatin1String(kept))
            return;
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(mProfileName);
    if (!owner || !folder.startsWith(destination))
        return;
    // The restored files become the user's, with no write permission for anybody else.
    if (!QuarvelOperationFileAccess::giveTreeToOwner(folder, *owner))
        writeTraceWithString(QStringLiteral("Restored folder %1 could not be given to its user").arg(folder),
                             false);
}

bool QuarvelCoreOperationMainController::isAutomaticPowerOffOnScheduleJobCompletionSetingEnbaled() const
{
    return QuarvelSignInDetails::userSettings(mUserObject->userName(), mProfileName)
        .value(QStringLiteral("PowerAfterScheduledJob "))
        .toBool();
}

QVariantMap QuarvelCoreOperationMainController::scheduleCompletionDetails(bool powerOff) const
{
    const auto logs = logsManager() ? logsManager()->logsDataModel() : nullptr;
    return {{QStringLiteral("shouldShutDown"), powerOff},
            {QStringLiteral("profileName"), mProfileName},
            {QStringLiteral("sessionLogPath"), logs ? logs->pathForDetailsLogFile() : QString()}};
}

QString QuarvelCoreOperationMainController::getLocalBackupDrivePath() const
{
    // A file of the profile's: read only as its user's own, reached without a link.
    const ProfileFiles::Content drive = ProfileFiles::read(
        configured(QStringLiteral("DestinationDrivePath"),
                   {SystemLocations::homeDirectoryForProfile(mProfileName), mUserObject->userName()}),
        mProfileName);
    return drive.ok() ? QString::fromUtf8(drive.bytes) : QString();
}

void QuarvelCoreOperationMainController::processOperationCompletion()
{
    releaseSlot();
}

void QuarvelCoreOperationMainController::releaseSlot()
{
    if (mSlotReleased.exchange(true))
        return;
    {
        std::lock_guard lock(mManagerLock);
        mTraceHold.reset();
    }
    if (const auto coordinator = QuarvelCoordinatorServices::shared())
        coordinator->operationCompletedWithOperationType(mOperationType, mUserObject->userName(),
                                                         mProfileName);
    else
        writeTraceWithString(QStringLiteral("Operation completed without a coordinator to hand it back to"),
                             false);
    mLogsManager->sendHeldCompletionMessage();
}
