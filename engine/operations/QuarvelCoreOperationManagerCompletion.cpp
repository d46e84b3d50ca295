// The end of an operation: the listing database and thumbnails are closed, the counts reconciled
// with what the lists found missing, unreadable or unnamable, the Time Machine attribute lists
// saved, and the final status reported to the controller. Also the local sign-in checksums.

#include "engine/operations/QuarvelCoreOperationManager.h"

#include "engine/database/DataBaseController.h"
#include "engine/foundation/AccountKeyChecks.h"
#include "engine/foundation/ClientQVXattrBackupManager.h"
#include "engine/foundation/ThumbnailOperationManager.h"
#include "engine/foundation/UserDS.h"
#include "engine/foundation/LocalQuarvelDBManager.h"
#include "engine/operations/QuarvelCompletionReconciliation.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelEngineInputFilesCreator.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/operations/QuarvelTimeMachineEntries.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"

#include <QMutex>

namespace {

const QString kOnlineSet = QStringLiteral("Online");

struct AttributeSaverFactory {
    QMutex lock;
    std::function<std::shared_ptr<ClientQVXattrBackupManager>()> make;
};

AttributeSaverFactory &attributeSaverFactory()
{
    static AttributeSaverFactory *factory = new AttributeSaverFactory; // lives for the whole process
    return *factory;
}

bool isBackup(qint32 type)
{
    return type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::LocalBackup;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Listing database and thumbnails

void QuarvelCoreOperationManager::updateDBThumbnailCompletionWithStatus(bool completed)
{
    const qint32 type = mOperationData->operationType();
    if (type == QuarvelOperationDataModel::LocalBackup) {
        const auto local = std::dynamic_pointer_cast<LocalQuarvelDBManager>(mDBManager);
        if (!local)
            return;
        if (!completed)
            local->stopDBOperation();
        local->setMIsLocalBackupRunning(false);
        local->backupOperationFinished();
        return;
    }
    if (type != QuarvelOperationDataModel::OnlineBackup)
        return;
    if (mDBManager) {
        if (completed)
            mDBManager->setIsOperationFinished(true);
        if (mOperationData->serverType() != 3) {
            mDBManager->updateDBinBackground();
            mDBManager->updateDataIntoMainDB();
        }
        // The listing database writes what it queued before the run reports its end.
        if (mOperationData->operationCurrentState() != QuarvelOperationDataModel::Cancelled &&
            mListingSettlePause.count() > 0 && !mDBManager->waitForQueuedWrites(mListingSettlePause))
            writeTraceWithString(QStringLiteral("The listing database did not write its queue in %1 ms")
                                     .arg(mListingSettlePause.count()),
                                 true);
    }
    if (completed && mOperationData->operationStartType() != 2 && mThumbnailManager)
        mThumbnailManager->creatAndUploadResidualThumbnail();
}

// ---------------------------------------------------------------------------------------------
// Reconciliation

namespace {

QuarvelCompletionReconciliation::Operation
reconciliationOf(const QuarvelOperationDataModel &data, const QuarvelUserData &user, const QString &profile,
                 const QuarvelOperationErrorDataModel &error, bool notifySpecialFailureState)
{
    QuarvelCompletionReconciliation::Operation operation;
    operation.operationType = data.operationType();
    operation.detailedType = data.operationDetailedType();
    operation.startType = data.operationStartType();
    operation.serverType = data.serverType();
    operation.runState = data.operationCurrentState();
    operation.failureClass = error.FailureType();
    operation.notifySpecialFailureState = notifySpecialFailureState;
    operation.user = user.userName();
    operation.profile = profile;
    return operation;
}

} // namespace

void QuarvelCoreOperationManager::updateFileStatsWithMissingFilesCount()
{
    QuarvelCompletionReconciliation::Missing missing;
    if (mEngineInputFilesCreator) {
        missing.files = mEngineInputFilesCreator->missingFileBackupsetContent();
        missing.syncDetails = mEngineInputFilesCreator->missingSyncFileBackupsetContentDetails();
        missing.folders = mEngineInputFilesCreator->missingFolderBackupsetContent();
    }
    QList<QuarvelOperationErrorDataModel> entries;
    {
        std::lock_guard lock(mLock);
        QuarvelCompletionReconciliation::updateFileStatsWithMissingFilesCount(
            mProgressStatsModel,
            reconciliationOf(*mOperationData, *mUserObject, profile(), mErrorDataModel,
                             mNotifySpecialFailureState),
            missing, [this](const QString &text) { writeTraceWithString(text, true); },
            [&entries](const QuarvelOperationErrorDataModel &entry) { entries.append(entry); });
    }
    for (const QuarvelOperationErrorDataModel &entry : std::as_const(entries))
        deliverErrorToController(entry);
}

void QuarvelCoreOperationManager::writeErrorLogsForPermissionDeniedFolders()
{
    const QuarvelCompletionReconciliation::Operation operation = reconciliationOf(
        *mOperationData, *mUserObject, profile(), errorDataModel(), mNotifySpecialFailureState);
    QuarvelCompletionReconciliation::writeErrorLogsForPermissionDeniedFolders(
        operation, [this](const QuarvelOperationErrorDataModel &entry) { deliverErrorToController(entry); });
}

// ---------------------------------------------------------------------------------------------
// The report

void QuarvelCoreOperationManager::updateControllerWithOperationCompletion()
{
    if (mDidReportCompletion.exchange(true))
        return;
    // However the run ended (a cancel before its set-up was done too), its folder goes with it.
    if (!ZPUtility::shouldRetainCoreOperationFiles() && !pathForOperationFolder().isEmpty())
        (void)QuarvelOperationFolder::removeTree(pathForOperationFolder());
    QVariantMap status;
    qint32 code = 0;
    {
        std::lock_guard lock(mLock);
        // While the run goes the size is that of everything listed (the percentage's base); its end
        // tells the bytes of the files it sent.
        QuarvelCoreOperationStatsModel stats = mProgressStatsModel;
        stats.setTotalBackedUpFileSizeForEngine(quint64(mCumulativeBytesTransferred));
        status.insert(QStringLiteral("statsData"), QVariant::fromValue(stats));
        const qint32 state = mOperationData->operationCurrentState();
        if (state == QuarvelOperationDataModel::Failed) {
            code = 2;
            status.insert(QStringLiteral("errorData"), QVariant::fromValue(mErrorDataModel));
        } else if (state == QuarvelOperationDataModel::Cancelled) {
            code = 3;
        }
    }
    const qint32 type = mOperationData->operationType();
    const bool cancelled = code == 3;
    if (isBackup(type) && !cancelled)
        initiateTimeMachineBackup();
    if (type == QuarvelOperationDataModel::LocalBackup) {
        if (const auto local = std::dynamic_pointer_cast<LocalQuarvelDBManager>(mDBManager))
            local->addFilesToDB();
    }
    if (mOperationData->operationDetailedType() == 0) {
        const QString user = mUserObject->userName();
        const AccountType accountType = UserDS::userDsObject()->typeOfUser(user);
        const bool countChecksums =
            (accountType == AccountType::DedupDBFetch ||
             (accountType == AccountType::Dedup && mOperationData->operationStartType() != 2)) &&
            mOperationData->serverType() == 1 && !cancelled;
        if (countChecksums) {
            if (const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile())) {
                const int pending =
                    accountType == AccountType::DedupDBFetch
                        ? database->getEmptyChecksumTotalFileCountForDedupUserForProfile(profile(),
                                                                                         kOnlineSet)
                        : database->getEmptyChecksumTotalFileCountForProfile(profile(), kOnlineSet);
                writeTraceWithString(ZPLoggerSupport::stringWithFormat(
                    QStringLiteral("get EmptyChecksum total file count for profile after backup %d"),
                    {pending}));
            }
        }
        if (ZPUtility::shouldRetainCoreOperationFiles())
            writeFilesFailedToBackupToTrace();
    }
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidCompleteWithStatus(code, status);
}

void QuarvelCoreOperationManager::writeFilesFailedToBackupToTrace()
{
    const QString user = mUserObject->userName();
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile());
    if (!database)
        return;
    const qint64 total = database->getFileCountAndFileSizeForProfile(profile(), kOnlineSet)
                             .value(QStringLiteral("fileCount"))
                             .toLongLong();
    const qint64 inSync = database->getSyncCountAndFileSizeForProfile(profile(), kOnlineSet)
                              .value(QStringLiteral("fileCount"))
                              .toLongLong();
    writeTraceWithString(ZPLoggerSupport::stringWithFormat(
        QStringLiteral(
            "Total files in DB : %lld\n Files backedup count : %lld\n Files failed to backup : %@\n "),
        {total, inSync, database->fetchFilesfailedToBackupForProfile(profile())}));
    if (UserDS::userDsObject()->typeOfUser(user) != AccountType::DedupDBFetch &&
        mOperationData->serverType() == 1 && mOperationData->operationStartType() != 2)
        writeTraceWithString(ZPLoggerSupport::stringWithFormat(
            QStringLiteral("\nConsidered failed Files %@\n"),
            {database->fetchFilesfailedForConsideredFileForProfile(profile())}));
}

// ---------------------------------------------------------------------------------------------
// Time Machine entries and local sign-in checksums

void QuarvelCoreOperationManager::setAttributeBackupManagerFactory(
    std::function<std::shared_ptr<ClientQVXattrBackupManager>()> factory)
{
    QMutexLocker locker(&attributeSaverFactory().lock);
    attributeSaverFactory().make = std::move(factory);
}

void QuarvelCoreOperationManager::initiateTimeMachineBackup()
{
    if (!mAttributeBackupManager) {
        std::function<std::shared_ptr<ClientQVXattrBackupManager>()> make;
        {
            QMutexLocker locker(&attributeSaverFactory().lock);
            make = attributeSaverFactory().make;
        }
        if (make)
            mAttributeBackupManager = make();
    }
    QuarvelTimeMachineEntries::Inputs inputs;
    inputs.user = mUserObject.get();
    inputs.data = mOperationData.get();
    inputs.accountType = UserDS::userDsObject()->typeOfUser(mUserObject->userName());
    inputs.attributeManager = mAttributeBackupManager;
    inputs.trace = [this](const QString &text) { writeTraceWithString(text, true); };
    inputs.profile = profile();
    QuarvelTimeMachineEntries::initiateTimeMachineBackup(inputs);
}

void QuarvelCoreOperationManager::createTempFileForOfflineLogin()
{
    const qint32 type = mOperationData->operationType();
    if (type == QuarvelOperationDataModel::LocalBackup || type == QuarvelOperationDataModel::LocalRestore)
        createTempCheckSumsFile();
}

void QuarvelCoreOperationManager::createTempCheckSumsFile()
{
    mKeyChecksHold = AccountKeyChecks::hold(profile(), mUserObject->userName());
}

bool QuarvelCoreOperationManager::validateCheckSumsFiles()
{
    return mKeyChecksHold;
}
