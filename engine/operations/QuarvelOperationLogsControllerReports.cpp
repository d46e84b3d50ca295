// What carries an operation's result beyond its own logs: the session log of online runs with its
// upload record, the messages to the applications, the failed-days bookkeeping and the schedule
// follow-up, including the logs of scheduled jobs that did not run.
#include "engine/operations/InterruptedStatusLine.h"
#include "engine/operations/QuarvelOperationLogsController.h"

#include "engine/foundation/BackupFailureRecord.h"
#include "engine/foundation/ClientOnlineLogController.h"
#include "engine/foundation/UserDS.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "engine/operations/QuarvelScheduleLogsController.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr long kMessageTag = 100;
const QString kLine =
    QStringLiteral("-----------------------------------------------------------------------");

QDateTime parsedTime(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}
} // namespace

QString QuarvelOperationLogsController::uploadFolder() const
{
    return QStringLiteral("%1/SessionUpload/%2/")
        .arg(mPaths.pathForApplicationFile(EngineCatalogueFile::RootUserFolder), mUserObject->mpcName());
}

void QuarvelOperationLogsController::initializeDesktopBackupReport()
{
    if (!mSessionLogKeeper)
        return;
    ClientOnlineLogController &keeper = *mSessionLogKeeper;
    const QuarvelUserData &account = *mUserObject;
    keeper.setProfileName(mLogsDataModel->profile());
    keeper.SetSessionPath(QStringLiteral("%1/SessionUpload/Int")
                              .arg(mPaths.pathForApplicationFile(EngineCatalogueFile::RootUserFolder)));
    keeper.setOperationStartTime(mLogsDataModel->startTime());
    keeper.setOperationStatus(mLogsDataModel->status());
    keeper.SetUserName(account.userName());
    keeper.SetPassword(account.encodedPwd());
    keeper.SetPrivateKeyPath(account.encodedPrivKey());
    keeper.SetServerIP(account.vornServerIP());
    keeper.setNewServerIP(account.serverIP());
    keeper.SetPort(account.port());
    const AccountType kind = UserDS::userDsObject()->typeOfUser(account.userName());
    keeper.SetExecuterPath(ZPLocalizedString(kind == AccountType::DedupDBFetch || kind == AccountType::Dedup
                                                 ? QStringLiteral("ExecuterPathDedupVorn")
                                                 : QStringLiteral("ExecuterPathVorn")));
    if (mOpDataModel->operationStartType() == 2) {
        keeper.setIsCDP(true);
        keeper.setSingleSessionFilePerDay(true);
    }
    keeper.SetVornUser(mOpDataModel->serverType() != 3);
    keeper.SetDefaultKeyFlag(account.isDefaultKeyAccount());
    keeper.setMpcName(account.mpcName());
}

void QuarvelOperationLogsController::updateTaskCompleteStatusInDesktopBackupReport()
{
    writeTraceWithString(QStringLiteral("Update task complete status in desktop Backup Report"), false);
    const QuarvelLogsDataModel &logs = *mLogsDataModel;
    const QuarvelCoreOperationStatsModel &stats = mOperationStatsModel;
    const bool onlineBackup = mOpDataModel->operationType() == QuarvelOperationDataModel::OnlineBackup;
    const auto squeezed = [](QString text) {
        return text.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    };
    if (!logs.opExtraData().isEmpty())
        appendSessionLog(squeezed(logs.opExtraData()));
    if (!logs.errorStr().isEmpty())
        appendSessionLog(squeezed(logs.errorStr()));
    if (onlineBackup)
        appendSessionLog(QStringLiteral("Bandwidth throttle value: %1").arg(getBandwidthThrottleVale()));
    appendSessionLog(kLine);
    if (mSessionLogKeeper)
        mSessionLogKeeper->setOperationStatus(logs.status());

    QDomDocument document;
    QDomElement record = createRecordsNodeWithDataForXmlFile(document);
    QDomElement time = document.createElement(QStringLiteral("datetime"));
    time.appendChild(document.createTextNode(ZPUtility::getSessionLogTime()));
    record.appendChild(time);
    QDomElement start = document.createElement(QStringLiteral("optype"));
    start.appendChild(document.createTextNode(logs.isIntOrSchForBackupStr()));
    record.appendChild(start);
    document.appendChild(record);
    const QString computer = mUserObject->mpcName();
    const QString folder = uploadFolder();
    if (mSessionLogKeeper)
        mSessionLogKeeper->AppendMessageSessionUpload(
            QString::fromUtf8(document.toByteArray(4)) + QLatin1Char('\n'), folder,
            QStringLiteral("/backup_restore_logs_do_not_delete/%1").arg(computer));

    const bool rsync = mOpDataModel->serverType() == 3;
    const QString backupTime =
        parsedTime(logs.endTime())
            .toString(rsync ? QStringLiteral("MM-dd-yyyy hh:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QuarvelOperationFileAccess::makeFolder(folder, fileOwner());
    QuarvelOperationFileAccess::replaceFile(folder + QStringLiteral("BackupTime.txt"), backupTime.toUtf8(),
                                            fileOwner());

    const QString size = ZPUtility::formatedFileSizeAsString(stats.totalBackedUpFileSizeForEngine());
    if (onlineBackup && mOpDataModel->operationStartType() != 2 && !rsync && mSessionLogKeeper) {
        const QString status = logs.status();
        const QString letter = status == QLatin1String("Success")   ? QStringLiteral("S")
                               : status == QLatin1String("Failure") ? QStringLiteral("F")
                                                                    : QStringLiteral("C");
        mSessionLogKeeper->sendDashboardInfoforUser(
            {.user = mUserObject->userName(),
             .password = mUserObject->password(),
             .deviceType = 2,
             .backupStatus = letter,
             .backupType = logs.operationDetailName(),
             .backupQuota = size,
             .backupDate = backupTime,
             .deviceName = computer,
             .fileCount = qint64(stats.fileCountConsideredForEngine()),
             .successCount = qint64(stats.fileCountSuccessForEngine()),
             .failureCount = qint64(stats.fileCountFailureForEngine()),
             .existingCount = qint64(stats.fileCountSyncForEngine())});
    }

    QVariantMap counts{{QStringLiteral("opType"), logs.operationDetailName()}};
    if (stats.fileCountConsideredForEngine() > 0) {
        counts.insert(QStringLiteral("FileCount"),
                      QString::number(qint64(stats.fileCountConsideredForEngine())));
        counts.insert(QStringLiteral("totalSize"), size);
    }
    if (stats.fileCountSuccessForEngine() > 0)
        counts.insert(QStringLiteral("SuccessCount"), QString::number(stats.fileCountSuccessForEngine()));
    if (stats.fileCountSyncForEngine() > 0)
        counts.insert(QStringLiteral("AlreadyPresent"), QString::number(stats.fileCountSyncForEngine()));
    if (stats.fileCountFailureForEngine() > 0)
        counts.insert(QStringLiteral("FailureCount"), QString::number(stats.fileCountFailureForEngine()));
    PropertyList::write(folder + QStringLiteral("FileCountInfo.plist"), counts);
}

void QuarvelOperationLogsController::showProgressInViewLogs()
{
    const qint32 skipped = mLogsDataModel->LogsUpdateType();
    if (skipped == 1 || skipped == 5)
        return;
    const QuarvelLogsDataModel &logs = *mLogsDataModel;
    QVariantMap data{
        {QStringLiteral("OperationCode"), QString::number(logs.opCode())},
        {QStringLiteral("opType"), logs.operationDetailName()},
        {QStringLiteral("Status"), logs.status()},
        {QStringLiteral("TotalFileCount"),
         QString::number(qint64(mOperationStatsModel.fileCountConsideredForEngine()))},
        {QStringLiteral("SyncFileCount"), QStringLiteral("0")},
        {QStringLiteral("logfile"), QFileInfo(logXmlFilePath()).completeBaseName()},
        {QStringLiteral("StartTime"), logs.startTime()},
        {QStringLiteral("logFilePath"), logs.pathForDetailsLogFile()},
    };
    if (!logs.startTime().isEmpty())
        data.insert(QStringLiteral("duration"),
                    ZPUtility::getSessionDurationWithStartDate(logs.startTime(), logs.endTime()));
    if (mUserObject && !mUserObject->userName().isEmpty())
        data.insert(QStringLiteral("username"), mUserObject->userName());
    sendTCPMessageWithData(
        {{QStringLiteral("type"), QStringLiteral("InProgressLog")}, {QStringLiteral("data"), data}}, 10,
        logs.profile());
}

void QuarvelOperationLogsController::updateClientWithCompleteStatus(const QVariantMap &statusData)
{
    const qint32 startType = mOpDataModel->operationStartType();
    writeTraceWithString(QStringLiteral("Sending client message of operation completion with "
                                        "isCallFormSkipLogs = %1 operationStartType %2")
                             .arg(int(mCalledFromSkip))
                             .arg(startType),
                         false);
    if (mCalledFromSkip)
        return;

    const QuarvelCoreOperationStatsModel &stats = mOperationStatsModel;
    const QVariantMap given = statusData.value(QStringLiteral("operationData")).toMap();
    QVariantMap statistics;
    if (given.contains(QStringLiteral("statsData"))) {
        statistics.insert(QStringLiteral("fileCountConsideredForEngine"),
                          QString::number(stats.fileCountConsideredForEngine()));
        statistics.insert(QStringLiteral("fileCountSuccessForEngine"),
                          QString::number(stats.fileCountSuccessForEngine()));
        statistics.insert(QStringLiteral("startTime"), mLogsDataModel->startTime());
        statistics.insert(QStringLiteral("endTime"), mLogsDataModel->endTime());
        statistics.insert(QStringLiteral("totalBackedUpFileSizeForEngine"),
                          QString::number(stats.totalBackedUpFileSizeForEngine()));
        if (stats.fileCountFailureForEngine() != 0)
            statistics.insert(QStringLiteral("fileCountFailureForEngine"),
                              QString::number(stats.fileCountFailureForEngine()));
        if (stats.fileCountSyncForEngine() != 0)
            statistics.insert(QStringLiteral("fileCountSyncForEngine"),
                              QString::number(stats.fileCountSyncForEngine()));
        statistics.insert(QStringLiteral("DidFailureCountMismatchOccur"),
                          stats.didFailureCountMismatchOccur());
    }

    const qint32 cancellation = mOpDataModel->operationCancellationType();
    const qint32 type = mOpDataModel->operationType();
    const bool backup =
        type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::LocalBackup;
    if ((cancellation == 0 || cancellation == 6) && backup &&
        mLogsDataModel->status() == QLatin1String("Cancelled"))
        statistics.insert(
            QStringLiteral("errorString"),
            QStringLiteral("Unable to continue the operation. \nReason: Backup operation cancelled by the "
                           "user."));
    if (cancellation == 8)
        statistics.insert(
            QStringLiteral("errorString"),
            QStringLiteral("Unable to continue the operation. \nReason: Device deleted from account."));
    if (!mLogsDataModel->errorStr().isEmpty())
        statistics.insert(QStringLiteral("errorString"), mLogsDataModel->errorStr());
    // The run ended because the engine stopped, whatever error came before.
    if (mOpDataModel->endedByEngineStop() &&
        mLogsDataModel->finalStatusStr() ==
            interruptedStatusLine(mLogsDataModel->operationDetailName()))
        statistics.insert(QStringLiteral("errorString"),
                          QStringLiteral("Unable to continue the operation. \nReason: %1")
                              .arg(mLogsDataModel->finalStatusStr()));
    // A failure always says why, also when no error record named it.
    if (mLogsDataModel->statusCode() == 1 && !statistics.contains(QStringLiteral("errorString")))
        statistics.insert(QStringLiteral("errorString"), failureReason());
    // Folders that could not be read are told beside any other reason: their files were counted nowhere.
    const qint64 unreadFolders =
        mOpDataModel->operationExtraData().value(QStringLiteral("EDPermissionDeniedBackupsetFolders")).toLongLong();
    if (unreadFolders > 0 && backup) {
        const QString told = statistics.value(QStringLiteral("errorString")).toString();
        if (!told.contains(QLatin1String("folder(s) could not be read")))
            statistics.insert(QStringLiteral("errorString"),
                              (told.isEmpty() ? QString() : told + QLatin1Char('\n')) + failureReason());
    }

    QVariantMap operationData = given;
    operationData.remove(QStringLiteral("errorData"));
    operationData.insert(QStringLiteral("statsData"), statistics);
    // "completionStatus" stays the manager's (0 success, 1 failure, 2 cancelled); files left
    // behind reach the applications through the failure count and the error text beside it. A
    // run the engine's own stop ended is a failure, as its log and the next start word it.
    if (mOpDataModel->endedByEngineStop() && operationData.contains(QStringLiteral("completionStatus")))
        operationData.insert(QStringLiteral("completionStatus"), 1);
    // A run whose log records a failure (files its transfer engine never brought back, files and
    // folders a backup could not read) is never told to the applications as a success: they
    // would say it completed while its summary says it failed.
    if (mLogsDataModel->statusCode() == 1 &&
        operationData.value(QStringLiteral("completionStatus")).toInt() == 0 &&
        operationData.contains(QStringLiteral("completionStatus")))
        operationData.insert(QStringLiteral("completionStatus"), 1);
    const bool restartsSchedule =
        cancellation == 3 || cancellation == 4 || cancellation == 5 || cancellation == 9;
    const bool showSummary = !mOpDataModel->isOpStartedFromRemote() && startType == 0 && !restartsSchedule;
    operationData.insert(QStringLiteral("shouldShowDisplaySummary"),
                         showSummary ? QStringLiteral("1") : QStringLiteral("0"));
    QVariantMap message = statusData;
    message.insert(QStringLiteral("operationData"), operationData);
    sendTCPMessageWithData(message, 37, QString());
}

QString QuarvelOperationLogsController::failureReason() const
{
    const QuarvelCoreOperationStatsModel &stats = mOperationStatsModel;
    const QString kind = mLogsDataModel->operationTypeName().toLower();
    // Folders the user cannot read hide how many files they hold: they are named as folders.
    const qint64 unreadFolders =
        mOpDataModel->operationExtraData().value(QStringLiteral("EDPermissionDeniedBackupsetFolders")).toLongLong();
    const QString folders =
        QStringLiteral("%1 folder(s) could not be read, so their files were not %2").arg(unreadFolders).arg(mDoneWord.toLower());
    if (stats.fileCountFailureForEngine() > 0 && unreadFolders > 0)
        return QStringLiteral("Reason: %1 file(s) could not be %2, and %3; the session log names each with its "
                              "error.")
            .arg(stats.fileCountFailureForEngine())
            .arg(mDoneWord.toLower(), folders);
    if (stats.fileCountFailureForEngine() > 0)
        return QStringLiteral("Reason: %1 file(s) could not be %2; the session log names each with its error.")
            .arg(stats.fileCountFailureForEngine())
            .arg(mDoneWord.toLower());
    if (unreadFolders > 0)
        return QStringLiteral("Reason: %1; the session log names each.").arg(folders);
    if (stats.fileCountConsideredForEngine() == 0)
        return QStringLiteral("Unable to continue the operation. \nReason: There are no files to %1; the items "
                              "selected for it were not found.")
            .arg(kind);
    if (stats.didFailureCountMismatchOccur())
        return QStringLiteral(
            "Reason: Some files / folders could not be %1 due to an unexpected error.").arg(mDoneWord.toLower());
    return QStringLiteral("Reason: %1").arg(mLogsDataModel->finalStatusStr());
}

void QuarvelOperationLogsController::sendTCPMessageWithData(const QVariantMap &message, int type,
                                                            const QString &profile)
{
    const qint32 startType = mOpDataModel->operationStartType();
    if (startType == 2)
        return;
    UserDS *registry = UserDS::userDsObject();
    if (startType == 1 || type == 1 || type == 10)
        registry->sendDataTagToProfile(message, kMessageTag, profile);
    if (type == 37)
        registry->sendDataTagToProfileForUser(message, kMessageTag, QString(), mUserObject->userName());
}

void QuarvelOperationLogsController::updateOnlineBackupSuccessTimeForFailedDaysDesktopNotification()
{
    // The profile's own record, which its application made at sign-in.
    const QString key = QStringLiteral("BackupFailCountFilePath");
    if (!ProfileAccountFiles::exists(key, mPaths.profile(), mUserObject->userName()))
        return;
    QVariantMap record = ProfileAccountFiles::dictionary(key, mPaths.profile(), mUserObject->userName());
    record.insert(QStringLiteral("BackupSuccessTime"), QDateTime::currentDateTime());
    ProfileAccountFiles::writeDictionary(key, mPaths.profile(), mUserObject->userName(), record);
}

void QuarvelOperationLogsController::
    updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(int status,
                                                                                const QString &failureMessage,
                                                                                const QDateTime &scheduleTime)
{
    const QString key = QStringLiteral("BackupFailCountFilePath");
    if (!ProfileAccountFiles::exists(key, mPaths.profile(), mUserObject->userName()))
        return;
    const QVariantMap stored = ProfileAccountFiles::dictionary(key, mPaths.profile(), mUserObject->userName());
    // The record's rules are the failure record's own, a run without a scheduled time included.
    const QDateTime now = QDateTime::currentDateTime();
    const QString text = status != 0 ? failureMessage : BackupFailureRecord::kSuccessText;
    const std::optional<QVariantMap> record =
        BackupFailureRecord::updated(stored, scheduleTime, mUserObject->userName(), text, now);
    if (record)
        ProfileAccountFiles::writeDictionary(key, mPaths.profile(), mUserObject->userName(), *record);
}

void QuarvelOperationLogsController::setDataAndShowSchLogs(const QString &message, bool withDetails,
                                                           bool shouldDisplayEmailNotification)
{
    const auto schedule = schLogsController();
    if (!schedule)
        return;
    schedule->setUserObject(mUserObject);
    schedule->setOperationStatsModel(mOperationStatsModel);
    schedule->setOpDataModel(mOpDataModel);
    schedule->setErrorDataModel(mErrorDataModel);
    schedule->setLogsDataModel(mLogsDataModel);
    schedule->createFilesAndDataForSchedulerNotificationWithCurrentOperationData();
    schedule->showScheduleLogs(message, withDetails, shouldDisplayEmailNotification);
}

// ---------------------------------------------------------------------------------------------
// Scheduled jobs that did not run

void QuarvelOperationLogsController::displayScheduleLogs(const ScheduleItem &item, const QString &error,
                                                         bool shouldAddViewLogs)
{
    if (!error.isEmpty())
        writeTraceWithString(error, true);
    initializeSchLogsInfoWithUserData(item);
    showLogsWitMsg(error, shouldAddViewLogs);
}

void QuarvelOperationLogsController::setScheduleAccount(const ScheduleItem &item)
{
    QString user = item.userName;
    const qsizetype separator = user.indexOf(QStringLiteral(": "));
    if (separator >= 0)
        user = user.left(separator);
    if (!item.quarvelUserName.isEmpty() && item.quarvelUserName != user)
        user = item.quarvelUserName;
    mLogsDataModel->setProfile(item.profile);
    setUserDataWithUserName(user, item.profile);
    mPaths.setQuarvelUserName(mUserObject->userName());
    mPaths.setProfileName(item.profile);
}

void QuarvelOperationLogsController::initializeSchLogsInfoWithUserData(const ScheduleItem &item)
{
    setScheduleAccount(item);
    setMpcName();
    setServerRootAndDeviceID();
    LogsDetails details;
    details.opModelData = setOperationForSch(item.scheduleType, item.backupType);
    initializeLogsInfoWithUserData(mUserObject, item.profile, details);
}

void QuarvelOperationLogsController::setUserDataWithUserName(const QString &user, const QString &profile)
{
    auto account = std::make_shared<QuarvelUserData>();
    if (QuarvelSignInDetails::fill(*account, user, profile, QuarvelSignInDetails::Form::Schedule))
        mUserObject = account;
    else if (!mUserObject)
        mUserObject = std::make_shared<QuarvelUserData>();
    if (mUserObject->userName().isEmpty())
        mUserObject->setUserName(user);
}

void QuarvelOperationLogsController::setMpcName()
{
    mUserObject->setMpcName(QuarvelSignInDetails::computerNameForUser(mUserObject->userName(), mLogsDataModel->profile()));
}

void QuarvelOperationLogsController::setServerRootAndDeviceID()
{
    if (QuarvelSignInDetails::fillDevice(*mUserObject, mUserObject->userName()))
        writeTraceWithString(QStringLiteral("server_root is: %1 | device_id is: %2 ")
                                 .arg(mUserObject->serverRoot(), mUserObject->deviceID()),
                             false);
}

std::shared_ptr<QuarvelOperationDataModel>
QuarvelOperationLogsController::setOperationForSch(qint32 scheduleType, qint32 backupType) const
{
    auto data = std::make_shared<QuarvelOperationDataModel>();
    data->setOperationStartType(1);
    qint32 type = 0;
    qint32 detailed = 0;
    if (scheduleType == 1) {
        type = QuarvelOperationDataModel::OnlineRestore;
        detailed = 2;
    } else if (backupType == 1) {
        type = QuarvelOperationDataModel::LocalBackup;
        detailed = 8;
        const QString home = SystemLocations::homeDirectoryForProfile(mLogsDataModel->profile());
        // A file of the profile's: read only as its user's own, reached without a link.
        const ProfileFiles::Content drive = ProfileFiles::read(
            StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
                ZPLocalizedString(QStringLiteral("DestinationDrivePath")), {home, mUserObject->userName()})),
            mLogsDataModel->profile());
        if (drive.ok())
            data->setLocalBackupDrivePath(QString::fromUtf8(drive.bytes));
    } else if (backupType == 2) {
        detailed = 1;
    }
    data->setOperationType(type);
    data->setOperationDetailedType(detailed);
    data->setOperationNameForTrace(QuarvelOperationDataModel::nameOfOperationType(type));
    return data;
}

void QuarvelOperationLogsController::showLogsWitMsg(const QString &error, bool shouldAddViewLogs)
{
    mCalledFromSkip = true;
    if (shouldAddViewLogs) {
        updateTaskStartStatusInLogFiles();
        QVariantMap status;
        if (!error.isEmpty()) {
            QuarvelOperationErrorDataModel record;
            record.setErrorDescription(error);
            status.insert(QStringLiteral("operationData"),
                          QVariantMap{{QStringLiteral("errorData"), QVariant::fromValue(record)}});
        }
        updateCompleteStatusInInLogFiles(2, status);
    } else {
        setDataAndShowSchLogs(error, false, false);
    }
    mCalledFromSkip = false;
}
