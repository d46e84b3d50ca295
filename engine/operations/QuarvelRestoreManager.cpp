#include "engine/operations/QuarvelRestoreManager.h"

#include "engine/operations/QuarvelTimeMachineEntries.h"
#include "engine/operations/QVXattrBackupManager.h"

#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelEngineInputFilesCreator.h"
#include "engine/operations/QuarvelFactoryHook.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/operations/QuarvelOperationManagerFactory.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/operations/QuarvelRestoreEngineArguments.h"
#include "engine/operations/QuarvelRsyncTransport.h"
#include "engine/operations/QuarvelSSLTunnel.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/UserFileIdentity.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/account/ZPUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QuarvelFactoryHook<QuarvelRestoreManager::FilesCreatorFactory> &filesCreatorFactory()
{
    static QuarvelFactoryHook<QuarvelRestoreManager::FilesCreatorFactory> hook;
    return hook;
}

bool isStoppedState(qint32 state)
{
    return state == QuarvelOperationDataModel::Cancelled || state == QuarvelOperationDataModel::Failed;
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

void QuarvelRestoreManager::setFilesCreatorFactory(FilesCreatorFactory factory)
{
    filesCreatorFactory().set(std::move(factory));
}

void installRestoreManager()
{
    QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::Restore,
                                               [] { return std::make_shared<QuarvelRestoreManager>(); });
}

QuarvelRestoreManager::QuarvelRestoreManager() = default;

QuarvelRestoreManager::~QuarvelRestoreManager()
{
    // Nothing may report into the manager once its own parts are gone.
    mClosing = true;
    // Before any part goes: a decision of the pool may be acting on this manager.
    enginesController()->clearDelegateReferenceOnComplteOperation();
    if (QuarvelEngineInputFilesCreator *creator = engineInputFilesCreator())
        creator->stopProcessFileCreation();
    setEngineInputFilesCreator(nullptr);
    waitForQueuedCompletionWork();
}

void QuarvelRestoreManager::waitForQueuedCompletionWork()
{
    mCompletionQueue.sync([] {});
}

QMap<QString, QString> QuarvelRestoreManager::disableSSLArguments() const
{
    std::lock_guard lock(mTablesLock);
    return mDisableSSLArguments;
}

// ---------------------------------------------------------------------------------------------
// Start

void QuarvelRestoreManager::startOperationExecutionWithDetails(const CoreOperationRequest &details)
{
    writeTraceWithString(QStringLiteral("Start with restore execution"));
    setOperationDataWithDetails(details);
    makeSearchFolder();
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidStart();
    if (!initializeRestoreOperation())
        return;
    if (!shouldContinueOperation()) {
        writeTraceWithString(QStringLiteral("Engine operation complete called as exiting the restore"), true);
        operationData()->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
        enginesControllerDidCompleteAllEnginesProcessing();
        return;
    }
    noteRestoreLocationEntries();
    startEngineFilesCreationWithDeatil(details);
}

void QuarvelRestoreManager::makeSearchFolder()
{
    // Each restore searches into a folder of its own: two searches never read each other's output,
    // and the end of one never removes another's.
    const QString parent =
        QFileInfo(withoutTrailingSlash(pathForOperationFolder())).path() + QStringLiteral("/RestoreSearch");
    const QString folder =
        parent + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('/');
    if (const Result<bool> made = QuarvelOperationFolder::recreateRunFolder(folder); !made) {
        writeTraceWithString(
            QStringLiteral("Restore search folder %1 not made: %2").arg(folder, made.error()), true);
        return;
    }
    mSearchFolder = folder;
}

bool QuarvelRestoreManager::initializeRestoreOperation()
{
    const auto data = operationData();
    if (data->operationType() == QuarvelOperationDataModel::LocalRestore)
        initializeLocalRestore();
    setArgumentsWhenSSlIsDisabled();
    if (data->serverType() == 3)
        checkForSSL();
    setRestoreArguments();
    if (!shouldContinueEngineProcessing()) {
        updateControllerWithOperationCompletion();
        return false;
    }
    QuarvelCoreOperationEnginesController *pool = prepareEnginePool();
    pool->setEngineArguments(opEngineArguments());
    pool->setEngineArgumentsForRsyncAccountWithDisabledSSl(disableSSLArguments());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Argument tables

void QuarvelRestoreManager::setRestoreArguments()
{
    QuarvelRestoreEngineArguments::Inputs inputs;
    inputs.user = userObject().get();
    inputs.data = operationData().get();
    inputs.operationFolder = pathForOperationFolder();
    inputs.throttleFile = bandwidthThrottleEngineFilePath();
    const auto proxy = proxyObject();
    inputs.proxyArgument = proxy ? proxy->proxyArgument() : QStringLiteral("--proxy=");
    inputs.secrets = engineSecretFiles();
    setOpEngineArguments(QuarvelRestoreEngineArguments::restoreTable(inputs));
}

void QuarvelRestoreManager::setArgumentsWhenSSlIsDisabled()
{
    userObject()->setIsSSL(false);
    setRestoreArguments();
    const QMap<QString, QString> table =
        QuarvelRestoreEngineArguments::withPlainRsyncPort(opEngineArguments());
    std::lock_guard lock(mTablesLock);
    mDisableSSLArguments = table;
}

QString QuarvelRestoreManager::getUserAtServerArgument()
{
    return QuarvelRestoreEngineArguments::userAtServer(*userObject());
}

// ---------------------------------------------------------------------------------------------
// Lists

void QuarvelRestoreManager::startEngineFilesCreationWithDeatil(const CoreOperationRequest &details)
{
    const auto data = operationData();
    data->setEngineFileCreationState(QuarvelOperationDataModel::ListCreationRequested);
    const CoreOperationRequest::OperationData &operation = details.data();
    const QuarvelUserData &account = *userObject();
    ListRequest request;
    request.delegate = this;
    request.userName = data->serverType() == 3 ? account.loggedUserName() : account.userName();
    request.profile = profile();
    request.operationFolder = pathForOperationFolder();
    request.searchFolder = mSearchFolder;
    request.restoreSet = operation.other.value(QStringLiteral("restoreSetDictionary"));
    request.restoreSetSizes = operation.other.value(QStringLiteral("restoreSetSize"));
    if (data->operationDetailedType() == 6 || data->operationDetailedType() == 7)
        request.version = data->versionModel().version();
    if (operation.snapShotEndDate)
        request.snapShotEndDate = *operation.snapShotEndDate;
    request.cluPath = ZPLocalizedString(data->serverType() == 0 ? QStringLiteral("ExecuterPathVorn")
                                                                : QStringLiteral("ExecuterPathDedupVorn"));
    request.operationData = data;

    const FilesCreatorFactory factory = filesCreatorFactory().get();
    std::shared_ptr<QuarvelEngineInputFilesCreator> creator = factory ? factory(request) : nullptr;
    if (!creator) {
        failListCreation(QStringLiteral("The restore set could not be listed for this restore."));
        return;
    }
    setEngineInputFilesCreator(creator);
    creator->startProcessFileCreation();
}

void QuarvelRestoreManager::failListCreation(const QString &reason)
{
    QuarvelOperationErrorDataModel record;
    record.setErrorDescription(reason);
    record.setFailureType(QuarvelOperationErrorDataModel::Critical);
    didCompleteFileListCreationWithDetails({{QStringLiteral("errorData"), QVariant::fromValue(record)}});
}

void QuarvelRestoreManager::didStartEngineFileCreation()
{
    operationData()->setEngineFileCreationState(QuarvelOperationDataModel::ListCreationRunning);
}

void QuarvelRestoreManager::didCreateFileWithIndex(qint64 index, const QVariantMap &cumulativeStatistics,
                                                   const QString &fileName)
{
    if (isStoppedState(operationData()->operationCurrentState()))
        return;
    startEngineForNewList(index, cumulativeStatistics, fileName);
}

void QuarvelRestoreManager::didEncounterFileErrorFileListCreationWithDetails(const QVariantMap &details)
{
    const QVariant error = details.value(QStringLiteral("errorData"));
    if (error.canConvert<QuarvelOperationErrorDataModel>()) {
        const auto record = error.value<QuarvelOperationErrorDataModel>();
        if (record.FailureType() == QuarvelOperationErrorDataModel::Failure) {
            writeTraceWithString(
                QStringLiteral("[Restore] operation encountered error during creation of file list %1")
                    .arg(record.errorDescription()),
                true);
            if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
                controller->operationDidReceiveErrorFileData(record);
            return;
        }
    }
    didCompleteFileListCreationWithDetails(details);
}

void QuarvelRestoreManager::didCompleteFileListCreationWithDetails(const QVariantMap &details)
{
    if (mClosing)
        return;
    mCompletionQueue.async([this, details] { listsComplete(details); });
}

void QuarvelRestoreManager::listsComplete(const QVariantMap &details)
{
    if (mClosing)
        return;
    const auto data = operationData();
    if (data)
        data->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    const qint32 state = data ? data->operationCurrentState() : QuarvelOperationDataModel::Failed;
    if (!data || isStoppedState(state) || state == QuarvelOperationDataModel::Completing) {
        if (mWaitingForSearchToComplete) {
            writeTraceWithString(
                QStringLiteral(
                    "Found operations cancelled in didCompleteFileListCreation waitingForSearchToComplete"),
                true);
            finishAfterLists();
        }
        return;
    }
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidCompleteEngineFileGeneration();
    QuarvelCoreOperationEnginesController *pool = enginesController();
    writeTraceWithString(QStringLiteral("Current file Index: %1|Total file Index: %2")
                             .arg(pool->currentEnginefileIndex())
                             .arg(pool->totalEnginefileIndex()),
                         true);

    const QVariant error = details.value(QStringLiteral("errorData"));
    if (error.isValid()) {
        const auto record = error.value<QuarvelOperationErrorDataModel>();
        data->setOperationCurrentState(QuarvelOperationDataModel::Failed);
        QuarvelOperationErrorDataModel failure = errorDataModel();
        failure.setErrorDescription(record.errorDescription());
        setErrorDataModel(failure);
        writeTraceWithString(
            QStringLiteral("[Restore] operation terminated as error found during creation of file list %1")
                .arg(record.errorDescription()),
            true);
        if (data->enginesProcessingState() == 1 && !pool->didAllEnginesCompletedProcessingAndWaiting()) {
            writeTraceWithString(QStringLiteral("Terminate all engine operations if search failed"), true);
            terminateAllOperation();
            return;
        }
        completeOperation();
        if (data->serverType() == 3)
            cleanExecutables();
        return;
    }
    if (pool->didAllEnginesCompletedProcessingAndWaiting()) {
        writeTraceWithString(
            QStringLiteral("Found engines processing complete in didCompleteFileListCreation"), true);
        finishAfterLists();
    } else if (mWaitingForSearchToComplete) {
        writeTraceWithString(
            QStringLiteral("Found operations in didCompleteFileListCreation waitingForSearchToComplete"),
            true);
        finishAfterLists();
    }
}

void QuarvelRestoreManager::finishAfterLists()
{
    operationData()->setEnginesProcessingState(2);
    completeOperation();
}

// ---------------------------------------------------------------------------------------------
// Engines

void QuarvelRestoreManager::enginesControllerDidCompleteAllEnginesProcessing()
{
    if (mClosing)
        return;
    mCompletionQueue.async([this] { enginesComplete(); });
}

void QuarvelRestoreManager::enginesControllerCouldNotWriteRunFile(const QString &reason)
{
    if (mClosing)
        return;
    mCompletionQueue.async([this, reason] {
        if (!mClosing)
            failForUnwritableRunFile(reason);
    });
}

void QuarvelRestoreManager::enginesComplete()
{
    if (mClosing)
        return;
    const auto data = operationData();
    if (data->enginesProcessingState() == 2) {
        writeTraceWithString(
            QStringLiteral("Should Not Happen Ever--- Engines controller did complete all engines processing "
                           "ecountered even when enginesProcessingState = EEngineProcessingCompleted. Not "
                           "processing further"),
            true);
        return;
    }
    writeTraceWithString(QStringLiteral("Engines Controller Completed All Engines Processing"), true);
    data->setEnginesProcessingState(2);
    cleanExecutables();
    const qint32 lists = data->engineFileCreationState();
    if (lists != QuarvelOperationDataModel::ListsComplete &&
        lists != QuarvelOperationDataModel::ListCreationRequested) {
        mWaitingForSearchToComplete = true;
        writeTraceWithString(
            QStringLiteral("completeOperation called but eenginefilecreation not completed , "
                           "EEngineFileCreationInprogress"),
            true);
        return;
    }
    writeTraceWithString(
        QStringLiteral("Calling completeOperation from enginesControllerDidCompleteAllEnginesProcessing"),
        true);
    completeOperation();
}

bool QuarvelRestoreManager::shouldStartEngineWithEngineNumber(qint64 engineNumber)
{
    Q_UNUSED(engineNumber);
    return operationData()->operationCurrentState() == QuarvelOperationDataModel::Running;
}

// ---------------------------------------------------------------------------------------------
// Requests

void QuarvelRestoreManager::cancelOperation()
{
    operationData()->setOperationCurrentState(QuarvelOperationDataModel::Cancelled);
    stopOperation();
}

void QuarvelRestoreManager::localBackupDestinationEjectedDuringRestore()
{
    // The reason is in place before the stop, whose end may be reported at once.
    QuarvelOperationErrorDataModel record = errorDataModel();
    record.setErrorDescription(QStringLiteral("Restore failed since the selected disk for local restore was "
                                              "ejected. Kindly load the disk again to continue restore."));
    setErrorDataModel(record);
    operationData()->setOperationCurrentState(QuarvelOperationDataModel::Failed);
    stopOperation();
}

// ---------------------------------------------------------------------------------------------
// The end

void QuarvelRestoreManager::completeOperation()
{
    if (mDidComplete.exchange(true))
        return;
    const auto data = operationData();
    if (!isStoppedState(data->operationCurrentState()))
        data->setOperationCurrentState(QuarvelOperationDataModel::Completing);
    if (!isStoppedState(data->operationCurrentState()))
        restoreTimeMachineAttributes();
    giveRestoredEntriesToUser();
    if (!ZPUtility::shouldRetainCoreOperationFiles()) {
        if (!pathForOperationFolder().isEmpty())
            (void)QuarvelOperationFolder::removeTree(pathForOperationFolder());
        if (!mSearchFolder.isEmpty())
            (void)QuarvelOperationFolder::removeTree(mSearchFolder);
    }
    updateControllerWithOperationCompletion();
}

void QuarvelRestoreManager::noteRestoreLocationEntries()
{
    mRestoreLocation =
        withoutTrailingSlash(QuarvelRestoreEngineArguments::restoreLocation(*userObject(), *operationData()));
    // Looked at with the user's rights: a link on the way shows only what the user could see.
    UserFileIdentity::runForProfileIfKnown(profile(), [this] {
        const QFileInfo location(mRestoreLocation);
        mRestoreLocationExisted = location.isDir() && !location.isSymLink();
        if (mRestoreLocationExisted)
            mEntriesBeforeRestore =
                QDir(mRestoreLocation)
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        return true;
    });
}

void QuarvelRestoreManager::restoreTimeMachineAttributes()
{
    // Time Machine folders of the set came back with their attribute side files: the attributes
    // go back on their entries, only below the restore folder the user was checked to write.
    const QString checked = withoutTrailingSlash(operationData()->restoreDestinationPath());
    if (mRestoreLocation.isEmpty() || checked.isEmpty())
        return;
    UserFileIdentity::runForProfileIfKnown(profile(), [this, &checked] {
        resetTimeMachineAttributesBelow(checked);
        return true;
    });
}

void QuarvelRestoreManager::resetTimeMachineAttributesBelow(const QString &checked)
{
    for (const QString &database : QuarvelTimeMachineEntries::databasesOfSet(operationData()->operationSet())) {
        for (const QString &candidate : {QDir::cleanPath(mRestoreLocation + QLatin1Char('/') + database),
                                         QDir::cleanPath(mRestoreLocation + QLatin1Char('/') +
                                                         QFileInfo(database).fileName())}) {
            const QFileInfo restored(candidate);
            if (restored.isDir() && !restored.isSymLink()) {
                QVXattrBackupManager::SharedQVXattrBackupManager().resetXattributesForTimeMachine(candidate,
                                                                                                  checked);
                break;
            }
        }
    }
}

void QuarvelRestoreManager::giveRestoredEntriesToUser()
{
    // The engine runs as root: what it restored becomes the user's, and only that. Only places at
    // or below the restore folder the user was checked to be able to write are touched.
    // Everything here is done with the user's own file-system identity: the restore location is
    // reached by name again, and a folder on the way swapped for a link must lead only where the
    // user could go alone. Root's files met there cannot be given away (no chown right remains).
    const ProfileOwner known = fileOwner();
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(known);
    const std::optional<ChildUser> &user = known.user();
    const QString checked = withoutTrailingSlash(operationData()->restoreDestinationPath());
    if (!owner || !user || mRestoreLocation.isEmpty() || checked.isEmpty() ||
        (mRestoreLocation != checked && !mRestoreLocation.startsWith(checked + QLatin1Char('/'))))
        return;
    const UserFileIdentity identity(*user);
    if (!identity.active()) {
        writeTraceWithString(QStringLiteral("Restored items of %1 not given: the user's identity could not be taken")
                                 .arg(mRestoreLocation),
                             true);
        return;
    }
    if (!mRestoreLocationExisted) {
        if (QFileInfo(mRestoreLocation).isDir() &&
            !QuarvelOperationFileAccess::giveTreeToOwner(mRestoreLocation, *owner))
            writeTraceWithString(
                QStringLiteral("Restored folder %1 could not be given to its user").arg(mRestoreLocation),
                true);
        return;
    }
    const int folder = ::open(QFile::encodeName(mRestoreLocation).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    const QStringList now =
        QDir(mRestoreLocation)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : now) {
        if (mEntriesBeforeRestore.contains(name))
            continue;
        const QByteArray native = QFile::encodeName(name);
        struct stat st {};
        if (::fstatat(folder, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
            continue;
        if (!QuarvelOperationFileAccess::giveEntryToOwner(folder, native, *owner))
            writeTraceWithString(QStringLiteral("Restored item %1 could not be given to its user")
                                     .arg(mRestoreLocation + QLatin1Char('/') + name),
                                 true);
    }
    ::close(folder);
}

// ---------------------------------------------------------------------------------------------
// SSL for rsync-type accounts

void QuarvelRestoreManager::checkForSSL()
{
    const auto proxy = proxyObject();
    QuarvelRsyncTransport::checkForSSL(
        *userObject(), proxy ? proxy->ProxySetting().value_or(QVariantMap()) : QVariantMap(),
        [this](const QString &text) { writeTraceWithString(text, true); }, QuarvelSSLTunnel::Kind::Restore);
}

void QuarvelRestoreManager::cleanExecutables()
{
    QuarvelRsyncTransport::cleanExecutables(*userObject(), QuarvelSSLTunnel::Kind::Restore);
}

void QuarvelRestoreManager::disableSSLAndKillSSLExe()
{
    QuarvelRsyncTransport::disableSSLAndKillSSLExe(
        [this](const QString &text) { writeTraceWithString(text, true); }, QuarvelSSLTunnel::Kind::Restore);
}
