#include "engine/operations/QuarvelEnumerateBackupManager.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelEngineInputFilesCreator.h"
#include "engine/operations/QuarvelFactoryHook.h"
#include "common/platform/StandardPath.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
QuarvelFactoryHook<QuarvelEnumerateBackupManager::FilesCreatorFactory> &filesCreatorFactory()
{
    static QuarvelFactoryHook<QuarvelEnumerateBackupManager::FilesCreatorFactory> hook;
    return hook;
}

QString attribute(const QString &value)
{
    return value.toHtmlEscaped();
}

QString unescaped(QString text)
{
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// The attributes of the "dbpathinfo" item on one line.
QMap<QString, QString> dbPathItem(const QString &line)
{
    QMap<QString, QString> item;
    if (!line.contains(QLatin1String("<dbpathinfo")))
        return item;
    static const QRegularExpression pair(QStringLiteral("(\\w+)\\s*=\\s*\"([^\"]*)\""));
    for (auto it = pair.globalMatch(line); it.hasNext();) {
        const auto match = it.next();
        item.insert(match.captured(1), unescaped(match.captured(2)));
    }
    return item;
}
} // namespace

void QuarvelEnumerateBackupManager::setFilesCreatorFactory(FilesCreatorFactory factory)
{
    filesCreatorFactory().set(std::move(factory));
}

QuarvelEnumerateBackupManager::QuarvelEnumerateBackupManager() = default;

QuarvelEnumerateBackupManager::~QuarvelEnumerateBackupManager()
{
    // First, while every part is still there: a decision of the pool may be acting on this manager.
    enginesController()->clearDelegateReferenceOnComplteOperation();
    if (const auto transfer = transferManager())
        transfer->setMainManager(nullptr);
}

std::shared_ptr<QuarvelWifiWebDavTransferManager> QuarvelEnumerateBackupManager::transferManager() const
{
    std::lock_guard lock(mTransferLock);
    return mWebdavTransferManager;
}

QuarvelEngineOperationManagerProtocol *QuarvelEnumerateBackupManager::webdavTransferManager() const
{
    return transferManager().get();
}

QString QuarvelEnumerateBackupManager::wifdUredodTempDestination() const
{
    const auto transfer = transferManager();
    return transfer ? transfer->tempDestination() : QString();
}

// ---------------------------------------------------------------------------------------------
// Start

void QuarvelEnumerateBackupManager::startOperationExecutionWithDetails(const CoreOperationRequest &details)
{
    writeTraceWithString(QStringLiteral("Start with backup execution"));
    setOperationDataWithDetails(details);
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidStart();
    if (!initializeBackupOperation())
        return;
    if (!shouldContinueOperation()) {
        writeTraceWithString(
            QStringLiteral("Engine operation complete called as exiting the enumerate backup"));
        enginesControllerDidCompleteAllEnginesProcessing();
        return;
    }
    startEngineFilesCreationWithDeatil(details);
}

bool QuarvelEnumerateBackupManager::initializeBackupOperation()
{
    initializeBackupDetails();
    if (operationData()->operationType() == QuarvelOperationDataModel::LocalBackup)
        initializeLocalBackup();
    setBackupArguments();
    if (!shouldContinueEngineProcessing()) {
        updateControllerWithOperationCompletion();
        return false;
    }
    prepareEnginePool()->setEngineArguments(opEngineArguments());
    return true;
}

void QuarvelEnumerateBackupManager::initializeLocalBackup()
{
    // The profile's own one-line file: read with its user's checks, never a file a link names.
    const ProfileFiles::Content drive = ProfileFiles::read(
        filePathManager().pathForApplicationFile(EngineCatalogueFile::DestinationDrivePath), profile());
    if (drive.ok())
        operationData()->setLocalBackupDrivePath(QString::fromUtf8(drive.bytes));
    filePathManager().setDestinationDrive(operationData()->localBackupDrivePath());
    const qint32 server = operationData()->serverType();
    if (server == 1 || server == 2)
        initializeLocalBackupForDedupUser();
    else
        operationData()->setDestinationForEngine(QDir::cleanPath(
            filePathManager().pathForApplicationFile(EngineCatalogueFile::LocalFolderForDestinationDrive) +
            QLatin1Char('/') + userObject()->mpcName()));
    if (operationData()->operationDetailedType() == 9)
        initializeWifiLocalBackup();
}

QString QuarvelEnumerateBackupManager::dbPathsText(const QString &previous, const QString &serverRoot,
                                                   const QString &deviceID, const QString &user,
                                                   const QString &computerName)
{
    QString text = QStringLiteral("<dbpaths> \n");
    for (const QString &line : previous.split(QLatin1Char('\n'))) {
        const QMap<QString, QString> item = dbPathItem(line);
        if (!item.contains(QStringLiteral("serverroot")) ||
            item.value(QStringLiteral("serverroot")) == serverRoot)
            continue;
        text = QStringLiteral(
                   "%1 \n <dbpathinfo serverroot=\"%2\" deviceid=\"%3\" dbpath=\"%4\" nickname=\"%5\"  />\n ")
                   .arg(text, attribute(item.value(QStringLiteral("serverroot"))),
                        attribute(item.value(QStringLiteral("deviceid"))),
                        attribute(item.value(QStringLiteral("dbpath"))),
                        attribute(item.value(QStringLiteral("nickname"))));
    }
    // The device identifier without its first and last four characters; a shorter one leaves nothing.
    const QString device = deviceID.size() > 8 ? deviceID.mid(4, deviceID.size() - 8) : QString();
    const QString dbPath =
        StandardPath::standardize(QStringLiteral("/LDBNEW/%1/%2.zpenc").arg(serverRoot, user));
    text =
        QStringLiteral("%1 \n  <dbpathinfo  serverroot=\"%2\" deviceid=\"%3\" dbpath=\"%4\" nickname=\"%5\"  "
                       "/>\n </dbpaths> ")
            .arg(text, attribute(serverRoot), attribute(device), attribute(dbPath), attribute(computerName));
    return text.replace(QStringLiteral("_Dedup.zpenc"), QStringLiteral(".zpenc"));
}

void QuarvelEnumerateBackupManager::initializeLocalBackupForDedupUser()
{
    writeTraceWithString(QStringLiteral("start create dbpaths.xml"));
    const QString path = ZPLoggerSupport::stringWithFormat(
        filePathManager().pathForApplicationFile(EngineCatalogueFile::DBPathXMLFilePath),
        {operationData()->localBackupDrivePath()});
    // The drive is the user's: its file is read and written with the profile user's rights.
    const ProfileOwner owner = fileOwner();
    const Result<QByteArray> old = QuarvelOperationFileAccess::readFile(path, owner, 1024 * 1024);
    const QString previous = old ? QString::fromUtf8(old.value()) : QString();
    const QuarvelUserData &account = *userObject();
    const QString text = dbPathsText(previous, account.serverRoot(), account.deviceID(), account.userName(),
                                     account.mpcName());
    writeTraceWithString(QStringLiteral("======databasePathInfo 2 %1").arg(text));
    if (!QuarvelOperationFileAccess::makeFolder(QFileInfo(path).absolutePath(), owner, 0755) ||
        !QuarvelOperationFileAccess::replaceFile(path, text.toUtf8(), owner, 0644))
        writeTraceWithString(QStringLiteral("dbpaths.xml could not be written at %1").arg(path));
    operationData()->setDestinationForEngine(QDir::cleanPath(
        filePathManager().pathForApplicationFile(EngineCatalogueFile::LocalFolderForDestinationDrive) +
        QLatin1Char('/') + account.serverRoot()));
}

void QuarvelEnumerateBackupManager::initializeWifiLocalBackup()
{
    auto transfer = QuarvelWifiWebDavTransferManager::create();
    if (!transfer) {
        writeTraceWithString(
            QStringLiteral("No Wi-Fi transfer is available: small files go through the engine"));
        return;
    }
    transfer->setMainManager(this);
    transfer->initialize();
    std::lock_guard lock(mTransferLock);
    mWebdavTransferManager = std::move(transfer);
}

void QuarvelEnumerateBackupManager::startEngineFilesCreationWithDeatil(const CoreOperationRequest &details)
{
    const auto data = operationData();
    const bool localOrNetwork =
        data->operationType() == QuarvelOperationDataModel::LocalBackup || data->operationDetailedType() == 1;
    ListRequest request;
    request.delegate = this;
    request.userName = userObject()->userName();
    request.profile = profile();
    request.operationFolder = pathForOperationFolder();
    request.operationData = data;
    if (!localOrNetwork && details.other.contains(QStringLiteral("vornCDPBackupSet"))) {
        request.set = details.other.value(QStringLiteral("vornCDPBackupSet")).toStringList();
        writeTraceWithString(QStringLiteral(" start engine files creation for Vorn CDP backup"));
    } else {
        request.set = data->operationSet();
        writeTraceWithString(localOrNetwork
                                 ? QStringLiteral(" start engine files creation")
                                 : QStringLiteral(" start engine files creation for Vorn CDP backup"));
    }
    const FilesCreatorFactory factory = filesCreatorFactory().get();
    std::shared_ptr<QuarvelEngineInputFilesCreator> creator = factory ? factory(request) : nullptr;
    if (!creator) {
        QuarvelOperationErrorDataModel record;
        record.setErrorDescription(QStringLiteral("The backup set could not be listed for this backup."));
        record.setFailureType(QuarvelOperationErrorDataModel::Critical);
        setErrorDataModel(record);
        data->setOperationCurrentState(QuarvelOperationDataModel::Failed);
        writeTraceWithString(QStringLiteral("No list creator for enumerated backups"), true);
        enginesControllerDidCompleteAllEnginesProcessing();
        return;
    }
    setEngineInputFilesCreator(creator);
    creator->initializeExcludeController();
    creator->startProcessFileCreation();
}

// ---------------------------------------------------------------------------------------------
// Lists

void QuarvelEnumerateBackupManager::didCreateFileWithIndex(qint64 index,
                                                           const QVariantMap &cumulativeStatistics,
                                                           const QString &fileName)
{
    const qint32 state = operationData()->operationCurrentState();
    if (state == QuarvelOperationDataModel::Cancelled || state == QuarvelOperationDataModel::Failed)
        return;
    startEngineForNewList(index, cumulativeStatistics, fileName);
}

void QuarvelEnumerateBackupManager::didSkipItem(const QString &path, const QString &reason)
{
    if (QuarvelCoreOperationManagerProtocols *controller = controllerDelegate())
        controller->operationDidSkipItem(path, reason);
}

void QuarvelEnumerateBackupManager::didCompleteFileListCreationWithDetails(const QVariantMap &details)
{
    Q_UNUSED(details);
    if (!acceptListsComplete())
        return;
    QuarvelCoreOperationEnginesController *pool = enginesController();
    if (pool->totalEnginefileIndex() < 0 && pool->totalEnginefileLessThan3mbIndex() < 0) {
        completeOperation();
        return;
    }
    if (mShouldStartLessThan3MBBackup) {
        createTempFileForOfflineLogin();
        pool->startEngineForInputFileIndex(pool->totalEnginefileLessThan3mbIndex());
        return;
    }
    // The last engine run may have ended before the lists were complete: it then waited for this.
    if (pool->didAllEnginesCompletedProcessingAndWaiting())
        enginesControllerDidCompleteAllEnginesProcessing();
}

// ---------------------------------------------------------------------------------------------
// Stop, ejection and the end

void QuarvelEnumerateBackupManager::stopTransfer()
{
    if (const auto transfer = transferManager())
        transfer->stopTransferOperation();
}

void QuarvelEnumerateBackupManager::cancelOperation()
{
    operationData()->setOperationCurrentState(QuarvelOperationDataModel::Cancelled);
    stopOperation();
    stopTransfer();
    updateDBThumbnailCompletionWithStatus(false);
}

void QuarvelEnumerateBackupManager::localBackupDestinationEjectedDuringBackup()
{
    // The reason is in place before the stop, whose end may be reported at once.
    QuarvelOperationErrorDataModel record = errorDataModel();
    record.setErrorDescription(
        QStringLiteral("Backup failed since the selected disk for local backup was ejected. "
                       "Kindly load the disk again to continue backups."));
    setErrorDataModel(record);
    operationData()->setOperationCurrentState(QuarvelOperationDataModel::Failed);
    stopOperation();
    stopTransfer();
}

void QuarvelEnumerateBackupManager::enginesControllerDidCompleteAllEnginesProcessing()
{
    const QuarvelCoreOperationEnginesController *pool = enginesController();
    writeTraceWithString(
        QStringLiteral("Engines Controller Completed All Engines Processing | Number of input file %1 | "
                       "Number of output file from engine %2")
            .arg(totalFilesConsidered())
            .arg(pool->totalFilesOutputFromEngine()));
    operationData()->setEnginesProcessingState(2);
    const auto transfer = transferManager();
    if (!pool->isLessThan3MBEngineFilesStartedProcessing() || !transfer || transfer->didCompleteTransfer() ||
        transfer->shouldStopTransfer()) {
        completeOperation();
        return;
    }
    writeTraceWithString(
        QStringLiteral(" all engines completed processing but wifi webdav tranfer still in progress."));
}

void QuarvelEnumerateBackupManager::webDavTransferCompleted()
{
    if (operationData()->enginesProcessingState() == 2)
        completeOperation();
}

QString QuarvelEnumerateBackupManager::transferUserFolder()
{
    return filePathManager().pathForApplicationFile(EngineCatalogueFile::UserFolder);
}

QString QuarvelEnumerateBackupManager::transferDestination() const
{
    return operationData()->destinationForEngine();
}

QString QuarvelEnumerateBackupManager::transferUserName() const
{
    return userObject()->userName();
}

void QuarvelEnumerateBackupManager::completeOperation()
{
    // The end of the engines, of the Wi-Fi transfer and of the lists can each lead here.
    if (mDidComplete.exchange(true))
        return;
    const auto data = operationData();
    const qint32 state = data->operationCurrentState();
    if (state != QuarvelOperationDataModel::Cancelled && state != QuarvelOperationDataModel::Failed)
        data->setOperationCurrentState(QuarvelOperationDataModel::Completing);
    updateDBThumbnailCompletionWithStatus(data->operationCurrentState() ==
                                          QuarvelOperationDataModel::Completing);
    if (!ZPUtility::shouldRetainCoreOperationFiles() && !pathForOperationFolder().isEmpty())
        (void)QuarvelOperationFolder::removeTree(pathForOperationFolder());
    if (const auto transfer = transferManager(); transfer && !transfer->tempDestination().isEmpty())
        ZPUtility::removeFolder(QFileInfo(transfer->tempDestination()).absolutePath());
    if (skipCount() != 0) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("SKIP_CASE: SkipCount in completeOperation: %1").arg(skipCount()), false);
        adjustConsideredFilesCount();
    }
    updateFileStatsWithMissingFilesCount();
    writeErrorLogsForPermissionDeniedFolders();
    updateControllerWithOperationCompletion();
}
