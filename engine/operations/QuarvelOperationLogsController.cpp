// The operation logs: set-up, the detail log with its error log, retained entries, the summary and
// the completion sequence.
#include "engine/operations/QuarvelOperationLogsController.h"

#include "engine/foundation/ClientOnlineLogController.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelCoordinatorServices.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "common/platform/UserFileIdentity.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "engine/operations/QuarvelScheduleLogsController.h"
#include "engine/operations/DaemonOperationServices.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>
#include <QFileInfo>

namespace {
constexpr qsizetype kBufferLimit = 51200;
constexpr qsizetype kRetainedBatch = 10;
// The details log is rewritten whole to drop retried files; one past this is left as it is.
constexpr qint64 kMaxDetailsLog = 256 * 1024 * 1024;
// Room for a log's end and its summary, kept back while the run fills the disk. A disk with less
// free keeps back what it has, down to the least a log's end and summary take.
constexpr qint64 kLogReserve = 256 * 1024;
constexpr qint64 kLeastLogReserve = 16 * 1024;
const QString kLine =
    QStringLiteral("-----------------------------------------------------------------------");

QString cdpDayName()
{
    // " %m-%d-%Y": the name of a continuous-protection day log starts with a blank.
    return QDateTime::currentDateTime().toString(QStringLiteral(" MM-dd-yyyy"));
}

QString withLeadingSlash(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

} // namespace

QuarvelOperationLogsController::QuarvelOperationLogsController()
    : mOpDataModel(std::make_shared<QuarvelOperationDataModel>()),
      mLogsDataModel(std::make_shared<QuarvelLogsDataModel>()),
      mSchLogsController(QuarvelScheduleLogsController::create()),
      mSessionLogKeeper(std::make_unique<ClientOnlineLogController>())
{
}

QuarvelOperationLogsController::~QuarvelOperationLogsController()
{
    stopPreparingThread();
    releaseLogReserve();
}

std::shared_ptr<QuarvelScheduleLogsController> QuarvelOperationLogsController::schLogsController() const
{
    std::lock_guard lock(mSchLock);
    return mSchLogsController;
}

void QuarvelOperationLogsController::setSchLogsController(
    std::shared_ptr<QuarvelScheduleLogsController> controller)
{
    std::lock_guard lock(mSchLock);
    mSchLogsController = std::move(controller);
}

void QuarvelOperationLogsController::writeTraceWithString(const QString &text,
                                                          bool shouldWriteImmediately) const
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("[%1] %2 ").arg(mOpDataModel->operationNameForTrace(), text), shouldWriteImmediately);
}

void QuarvelOperationLogsController::writeOperationTraceWithString(const QString &text,
                                                                   bool shouldWriteImmediately) const
{
    if (mOpDataModel->operationType() != QuarvelOperationDataModel::OnlineBackup)
        return;
    ZPBackupProgressLogger::progressLogger()->logOperationTrace(
        QStringLiteral("[%1] %2 ").arg(mLogsDataModel->isIntOrSchForBackupStr(), text),
        shouldWriteImmediately);
}

// ---------------------------------------------------------------------------------------------
// Set-up and start

ProfileOwner QuarvelOperationLogsController::fileOwner() const
{
    const QString profile = mLogsDataModel->profile();
    return mFileOwner.profile() == profile ? mFileOwner : ProfileOwner(profile);
}

void QuarvelOperationLogsController::initializeLogsInfoWithUserData(
    const std::shared_ptr<QuarvelUserData> &user, const QString &profile, const LogsDetails &details)
{
    if (details.opModelData)
        mOpDataModel = details.opModelData;
    mDataSet.clear();
    mHasDataSet = !details.restoreSetDictionary.isEmpty();
    if (mHasDataSet)
        mDataSet = details.restoreSetDictionary.keys();

    mUserObject = user ? user : std::make_shared<QuarvelUserData>();
    mLogsDataModel->setProfile(profile);
    mPaths.setQuarvelUserName(mUserObject->userName());
    if (details.profileContext && details.profileContext->profile == profile) {
        mPaths.setKnownProfile(details.profileContext->known());
        mFileOwner = details.profileContext->fileOwner();
    } else {
        mPaths.setProfileName(profile);
        mFileOwner = ProfileOwner(profile);
    }
    mPaths.setDestinationDrive(mOpDataModel->localBackupDrivePath());

    mLogsDataModel->setStartTime(ZPUtility::getSessionLogTime().toUpper());
    mLogsDataModel->setStatus(QStringLiteral("Inprogress"));
    setOperationDetails();

    const qint32 type = mOpDataModel->operationType();
    if (type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::OnlineRestore)
        initializeDesktopBackupReport();
}

void QuarvelOperationLogsController::setOperationDetails()
{
    setLocation();
    setOptype();
    setOperationCode();
    setDetailTypeAndDataSetArray();
    setStartType();
    writeTraceWithString(
        QStringLiteral("Initial setting for logs with Operation detail name is : %1 and type is: %2")
            .arg(mLogsDataModel->operationDetailName(), mLogsDataModel->operationTypeName()),
        false);
}

void QuarvelOperationLogsController::setLocation()
{
    QString location = QStringLiteral("");
    switch (mOpDataModel->operationType()) {
    case QuarvelOperationDataModel::OnlineRestore:
    case QuarvelOperationDataModel::LocalRestore:
        location = mOpDataModel->restoreDestinationPath();
        mLocationType = QStringLiteral("restore location");
        break;
    case QuarvelOperationDataModel::LocalBackup: {
        const QString folder = ZPLoggerSupport::stringWithFormat(
            ZPLocalizedString(QStringLiteral("LDBLocalFolder")),
            {mOpDataModel->localBackupDrivePath(), mUserObject->userName()});
        const bool plainAccount =
            UserDS::userDsObject()->typeOfUser(mUserObject->userName()) == AccountType::Plain;
        location =
            folder + QLatin1Char('/') + (plainAccount ? mUserObject->mpcName() : mUserObject->serverRoot());
        mLocationType = QStringLiteral("device");
        break;
    }
    case QuarvelOperationDataModel::OnlineBackup:
        location = mUserObject->mpcName();
        mLocationType = QStringLiteral("account");
        break;
    default:
        mLocationType = QStringLiteral("");
        break;
    }
    mLogsDataModel->setOpLocation(location.isNull() ? QStringLiteral("") : location);
}

void QuarvelOperationLogsController::setOptype()
{
    const qint32 type = mOpDataModel->operationType();
    if (type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::LocalBackup) {
        mLogsDataModel->setOperationTypeName(QStringLiteral("Backup"));
        mDoneWord = QStringLiteral("backed up");
    } else if (type == QuarvelOperationDataModel::OnlineRestore ||
               type == QuarvelOperationDataModel::LocalRestore) {
        mLogsDataModel->setOperationTypeName(QStringLiteral("Restore"));
        mDoneWord = QStringLiteral("Restored");
    } else {
        mLogsDataModel->setOperationTypeName(QStringLiteral(""));
        mDoneWord = QStringLiteral("");
    }
}

void QuarvelOperationLogsController::setDetailTypeAndDataSetArray()
{
    // The sets are the profile's files: read only as its user's own.
    const auto setFile = [this](int number) { return mPaths.readPropertyList(number); };
    const qint32 detailed = mOpDataModel->operationDetailedType();
    const qint32 type = mOpDataModel->operationType();
    QString name;
    QStringList set;
    bool hasSet = true;
    if (detailed == 0) {
        name = QStringLiteral("Backup");
        set = setFile(20).toStringList();
    } else if (detailed == 8 || detailed == 9) {
        name = QStringLiteral("Local backup");
        set = setFile(21).toStringList();
    } else if (detailed == 1) {
        name = QStringLiteral("Network and External drive backup");
        set = setFile(120).toStringList();
    } else if (type == QuarvelOperationDataModel::OnlineRestore) {
        name = QStringLiteral("Restore");
        if (detailed == 3 && (mOpDataModel->serverType() != 0 || mOpDataModel->trashRestoreType() == 1))
            set = setFile(2).toMap().keys();
        else if (detailed == 5)
            set = setFile(3).toMap().keys();
        else if ((detailed == 6 || detailed == 7) && mOpDataModel->versionModel().versionRestoreType() == 1)
            set = {mOpDataModel->versionModel().fileName()};
        else if (mHasDataSet)
            set = mDataSet;
        else
            set = setFile(111).toMap().keys();
    } else if (type == QuarvelOperationDataModel::LocalRestore) {
        name = QStringLiteral("Local restore");
        if (mHasDataSet) {
            set = mDataSet;
        } else {
            const QString drive = QFileInfo(mOpDataModel->localBackupDrivePath()).fileName();
            set =
                mPaths.readPropertyList(112).toMap().value(drive).toMap().keys();
        }
    } else {
        name = QStringLiteral("Backup");
        hasSet = false;
    }
    mLogsDataModel->setOperationDetailName(name);
    QStringList paths;
    if (hasSet) {
        for (const QString &path : std::as_const(set))
            paths << withLeadingSlash(path);
    }
    mLogsDataModel->setDataSetcontent(paths.isEmpty() ? QStringLiteral("  ") : paths.join(QLatin1Char('\n')));
}

void QuarvelOperationLogsController::setStartType()
{
    const QString name = mLogsDataModel->operationDetailName();
    const qint32 type = mOpDataModel->operationType();
    QString text = name;
    if (type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::LocalBackup) {
        switch (mOpDataModel->operationStartType()) {
        case 0:
            text = QStringLiteral("Interactive %1").arg(name.toLower());
            break;
        case 1:
            text = QStringLiteral("Scheduled %1").arg(name.toLower());
            break;
        case 2:
        case 3:
            text = QStringLiteral("Continuous data protection");
            break;
        default:
            break;
        }
    }
    mLogsDataModel->setIsIntOrSchForBackupStr(mLogsDataModel->isIntOrSchForBackupStr() + text);
}

void QuarvelOperationLogsController::updateTaskStartStatusInLogFiles()
{
    createDetailsFileForLogs();
    const bool cdp = mOpDataModel->operationStartType() == 2;
    if (!cdp)
        createDashboardLogs();
    const qint32 type = mOpDataModel->operationType();
    if (type == QuarvelOperationDataModel::OnlineBackup)
        appendSessionLog(
            QStringLiteral("Backup set content:\n%1\n%2").arg(mLogsDataModel->dataSetcontent(), kLine));
    else if (type == QuarvelOperationDataModel::OnlineRestore)
        appendSessionLog(
            QStringLiteral("Restore set content:\n%1\n%2").arg(mLogsDataModel->dataSetcontent(), kLine));
    showProgressInViewLogs();
    if (!cdp)
        startUpdatingRemoteWithPreparingFileList();
}

void QuarvelOperationLogsController::appendSessionLog(const QString &line)
{
    if (mSessionLogKeeper)
        mSessionLogKeeper->AppendOperationMessage(line);
}

QString QuarvelOperationLogsController::detailsFolder() const
{
    return mPaths.pathForApplicationFile(EngineCatalogueFile::SessionLogsNewFolderPath) + QLatin1Char('/') +
           mLogsDataModel->operationTypeName();
}

void QuarvelOperationLogsController::setVersionAndOtherStr()
{
    const QString infoPath = MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist"));
    const QVariantMap info = infoPath.isNull() ? QVariantMap() : PropertyList::readDictionary(infoPath);
    mVersion = QStringLiteral("%1 version: %2")
                   .arg(ZPUtilityBase::applicationName(),
                        info.value(QStringLiteral("CFBundleVersion")).toString());
    mReleaseDate =
        QStringLiteral("Release date: %1").arg(info.value(QStringLiteral("ReleaseDate")).toString());
    mComputerName = QStringLiteral("Computer name: %1").arg(ZPUtility::currentMachineName());
}

void QuarvelOperationLogsController::createDetailsFileForLogs()
{
    setVersionAndOtherStr();
    mLogsDataModel->setPathForDetailsLogFile(QString());
    const QString folder = detailsFolder();
    QuarvelOperationFileAccess::makeFolder(folder, fileOwner());
    mInsertMode = false;
    QString path;
    if (mOpDataModel->operationStartType() == 2) {
        mWriteOffset = 0;
        path = QStringLiteral("%1/%2-00-00-00").arg(folder, cdpDayName());
        // A later run of the day goes in front of the earlier ones.
        if (QFileInfo(path).size() > 0)
            mInsertMode = true;
    } else {
        path = folder + QLatin1Char('/') + ZPUtility::getLogTime();
    }
    mLogsDataModel->setPathForDetailsLogFile(path);

    QString header = QStringLiteral("%1 (%2)").arg(mVersion, mReleaseDate);
    header += QStringLiteral("\nUsername: %1").arg(mUserObject->userName());
    header += QStringLiteral("\n\nOperation type: ") + mLogsDataModel->isIntOrSchForBackupStr();
    header += QStringLiteral("\n%1").arg(mComputerName);
    if (mOpDataModel->operationType() == QuarvelOperationDataModel::LocalRestore)
        header += QStringLiteral("\nRestore from: %1").arg(mOpDataModel->localBackupDrivePath());
    header += QStringLiteral("\n%1 location: '%2' \n \n")
                  .arg(mLogsDataModel->operationDetailName(), mLogsDataModel->opLocation());
    header += QStringLiteral("%1 set content:\n").arg(mLogsDataModel->operationDetailName()) +
              mLogsDataModel->dataSetcontent();
    header += QStringLiteral("\n\nStart time: %1").arg(mLogsDataModel->startTime());
    header += QLatin1Char('\n');
    writeDataAtTheOffSet(path, header);
    mLogShortReason.clear();
    mUnrecordedBytes = 0;
    mClosingLog = false;
    if (!mInsertMode) {
        const QFileInfo log(path);
        mReservePath = log.path() + QStringLiteral("/.") + log.fileName() + QStringLiteral(".reserve");
        bool kept = false;
        for (qint64 bytes = kLogReserve; !kept && bytes >= kLeastLogReserve; bytes /= 2)
            kept = QuarvelOperationFileAccess::reserveSpace(mReservePath, bytes, fileOwner());
        if (!kept) {
            writeTraceWithString(QStringLiteral("No room could be kept back for the end of session log %1").arg(path),
                                 true);
            QuarvelOperationFileAccess::releaseSpace(mReservePath, fileOwner());
            mReservePath.clear();
        }
    }
}

void QuarvelOperationLogsController::releaseLogReserve()
{
    if (mReservePath.isEmpty())
        return;
    QuarvelOperationFileAccess::releaseSpace(std::exchange(mReservePath, QString()), fileOwner());
}

// ---------------------------------------------------------------------------------------------
// Progress lines, error lines and retained entries

void QuarvelOperationLogsController::updateProgressInLogsFileWithMsg(
    const QString &line, const QuarvelOperationErrorDataModel *error, bool flush)
{
    const QString description = error ? error->errorDescription() : QString();
    const ErrorInput kind = error ? ErrorInput::Record : ErrorInput::None;
    std::lock_guard lock(mLogLock);
    writeProgress(line, kind, description, flush);
}

void QuarvelOperationLogsController::writeProgress(const QString &line, ErrorInput kind,
                                                   const QString &errorText, bool flush)
{
    if (!line.isNull()) {
        if (!line.isEmpty())
            appendSessionLog(line);
        mDetailBuffer += line + QLatin1Char('\n');
        if (mDetailBuffer.size() >= kBufferLimit || flush) {
            writeDataAtTheOffSet(mLogsDataModel->pathForDetailsLogFile(), mDetailBuffer);
            mDetailBuffer.clear();
        }
        qsizetype pending = 0;
        {
            std::lock_guard lock(mRetainLock);
            pending = mUpdateRetainEntries.size();
        }
        if ((flush && pending > 0) || (pending >= kRetainedBatch && mDetailBuffer.isEmpty()))
            removeSuccesfileEntries();
        writeOperationTraceWithString(line, false);
    }

    if (kind == ErrorInput::None && !flush)
        return;
    if (flush && kind == ErrorInput::None && mErrorBuffer.isEmpty())
        return;
    mErrorBuffer += flush ? QStringLiteral("\n") : errorText + QLatin1Char('\n');
    const bool onlyNewline = mErrorBuffer == QLatin1String("\n");
    if ((!onlyNewline && mErrorBuffer.size() >= kBufferLimit) || line.isNull() || flush) {
        // Without a details log there is no error log beside it (not a relative "_info" file).
        const QString detailsLog = mLogsDataModel->pathForDetailsLogFile();
        if (!detailsLog.isEmpty())
            writeDataAtTheOffSet(detailsLog + QStringLiteral("_info"), mErrorBuffer);
        mErrorBuffer.clear();
    }
}

void QuarvelOperationLogsController::removeSuccessFileEntries(const QStringList &paths)
{
    std::lock_guard logLock(mLogLock);
    if (mSessionLogKeeper)
        mSessionLogKeeper->removeSuccessFileEntries(paths);
    std::lock_guard lock(mRetainLock);
    mUpdateRetainEntries += paths;
}

void QuarvelOperationLogsController::removeSuccesfileEntries()
{
    QStringList paths;
    {
        std::lock_guard lock(mRetainLock);
        paths = std::exchange(mUpdateRetainEntries, {});
    }
    const QString path = mLogsDataModel->pathForDetailsLogFile();
    if (paths.isEmpty())
        return;
    // Read with the user's rights below the profile's home, as it is written: a regular file only,
    // within a bound, never waiting on whatever the user put in its place.
    const Result<QByteArray> read = QuarvelOperationFileAccess::readFile(path, fileOwner(), kMaxDetailsLog);
    if (!read) {
        writeTraceWithString(
            QStringLiteral("Session details %1 are not rewritten: %2").arg(path, read.error()), false);
        return;
    }
    const QByteArray &content = read.value();

    QByteArray kept;
    quint64 removedBeforeOffset = 0;
    qsizetype from = 0;
    while (from < content.size()) {
        qsizetype end = content.indexOf('\n', from);
        end = end < 0 ? content.size() : end + 1;
        const QByteArray line = content.mid(from, end - from);
        const QString text = QString::fromUtf8(line);
        bool drop = false;
        for (const QString &p : std::as_const(paths))
            drop = drop || text.contains(QStringLiteral("File: ") + p);
        if (!drop)
            kept += line;
        else if (quint64(from) < mWriteOffset)
            removedBeforeOffset += quint64(line.size());
        from = end;
    }
    if (kept.size() == content.size())
        return;
    QuarvelOperationFileAccess::replaceFile(path, kept, fileOwner());
    // The insertion point of a continuous-protection day log moves with the text before it.
    mWriteOffset -= std::min(mWriteOffset, removedBeforeOffset);
}

void QuarvelOperationLogsController::writeDataAtTheOffSet(const QString &path, const QString &text)
{
    if (path.isEmpty() || text.isEmpty())
        return;
    const QByteArray bytes = text.toUtf8();
    const ProfileOwner profile = fileOwner();
    if (!QFileInfo::exists(path)) {
        QuarvelOperationFileAccess::replaceFile(path, bytes, profile);
        return;
    }
    if (path == mLogsDataModel->pathForDetailsLogFile() && mInsertMode) {
        QuarvelOperationFileAccess::insertBytes(path, bytes, &mWriteOffset, profile);
        return;
    }
    const bool detailsLog = path == mLogsDataModel->pathForDetailsLogFile();
    if (detailsLog && !mLogShortReason.isEmpty() && !mClosingLog) {
        // The disk is full: the file lines wait for nothing, the log's end has its room kept back.
        mUnrecordedBytes += bytes.size();
        return;
    }
    QByteArray written = bytes;
    if (detailsLog && mClosingLog && !mLogShortReason.isEmpty() && mUnrecordedBytes >= 0) {
        written.prepend(QStringLiteral("\nThe session log could not record %1 byte(s) of lines here: %2\n")
                            .arg(mUnrecordedBytes)
                            .arg(mLogShortReason)
                            .toUtf8());
        mUnrecordedBytes = -1;
    }
    const Result<bool> appended = QuarvelOperationFileAccess::appendBytes(path, written, profile);
    if (appended)
        return;
    const QString &error = appended.error();
    writeTraceWithString(QStringLiteral("Session log %1 could not take %2 byte(s): %3").arg(path).arg(written.size()).arg(error),
                         true);
    if (detailsLog && mLogShortReason.isEmpty()) {
        mLogShortReason = error.isEmpty() ? QStringLiteral("the log could not be written") : error;
        mUnrecordedBytes = bytes.size();
    }
}

// ---------------------------------------------------------------------------------------------
// Completion

void QuarvelOperationLogsController::sendHeldCompletionMessage()
{
    if (const std::optional<QVariantMap> held = std::exchange(mHeldCompletion, std::nullopt))
        updateClientWithCompleteStatus(*held);
}

void QuarvelOperationLogsController::updateCompleteStatusInInLogFiles(int completionStatus,
                                                                      const QVariantMap &statusData)
{
    const qint32 startType = mOpDataModel->operationStartType();
    const qint32 type = mOpDataModel->operationType();
    if (startType != 2)
        completeUpdatingRemoteProgressChannel();
    mLogsDataModel->setEndTime(
        QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")).toUpper());

    const QVariantMap operationData = statusData.value(QStringLiteral("operationData")).toMap();
    if (!operationData.isEmpty()) {
        const QVariant stats = operationData.value(QStringLiteral("statsData"));
        if (stats.canConvert<QuarvelCoreOperationStatsModel>())
            mOperationStatsModel = stats.value<QuarvelCoreOperationStatsModel>();
        const QVariant error = operationData.value(QStringLiteral("errorData"));
        if (error.canConvert<QuarvelOperationErrorDataModel>()) {
            QuarvelOperationErrorDataModel record = error.value<QuarvelOperationErrorDataModel>();
            if (record.errorCode() == 1007) {
                record.setErrorDescription(
                    QStringLiteral("This computer has been replaced by another computer."));
                writeTraceWithString(QStringLiteral("Invalid device id content msg has been modified"), true);
            }
            mErrorDataModel = record;
        } else {
            mErrorDataModel.reset();
        }
    }

    // The run's writers are done: the room kept back takes the log's end and the summary.
    releaseLogReserve();
    mClosingLog = true;
    setOperationStatusAfterFinish(completionStatus);
    setFileCountInfoStrForAllLogs();
    createSummaryFileForLogs();
    createViewLogsXmlFile();
    if (mHoldsCompletionMessage)
        mHeldCompletion = statusData;
    else
        updateClientWithCompleteStatus(statusData);
    if (shouldUpdateAccountDashboardLogs())
        updateDashboardLogsWithProgress(0, mLogsDataModel->statusCode());
    if (type == QuarvelOperationDataModel::OnlineRestore || type == QuarvelOperationDataModel::LocalRestore)
        sendLastActivityStatusAdminNotification();
    else if (startType != 2)
        updateLastStatusInAdminConsoleLogs();
    if (type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::OnlineRestore)
        updateTaskCompleteStatusInDesktopBackupReport();
    showProgressInViewLogs();

    const QString status = mLogsDataModel->status();
    const qint32 cancellation = mOpDataModel->operationCancellationType();
    if (type == QuarvelOperationDataModel::OnlineBackup && status == QLatin1String("Success") &&
        (startType == 0 || startType == 1)) {
        updateOnlineBackupSuccessTimeForFailedDaysDesktopNotification();
    } else if (type == QuarvelOperationDataModel::OnlineBackup && startType == 1 &&
               status == QLatin1String("Failure") && cancellation != 8) {
        QString message = mLogsDataModel->errorStr();
        message.replace(QStringLiteral(".\n"), QStringLiteral(". "));
        message.remove(QLatin1Char('\n'));
        QDateTime scheduleTime;
        if (const auto coordinator = QuarvelCoordinatorServices::shared())
            if (const auto daemon = coordinator->daemonController())
                scheduleTime = daemon->getCurrentConsideredScheduleTime();
        updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(2, message, scheduleTime);
    }

    const bool restartsSchedule =
        cancellation == 3 || cancellation == 4 || cancellation == 5 || cancellation == 9;
    // An interactive run ends with the same desktop notification as a scheduled one, without the
    // e-mail report; a stop the user asked for needs no notice.
    const bool stoppedByUser = status == QLatin1String("Cancelled") && (cancellation == 0 || cancellation == 6);
    const bool notifies = startType == 1 ? mLogsDataModel->LogsUpdateType() != 1 && !restartsSchedule
                                         : startType == 0 && !stoppedByUser;
    if (notifies) {
        if (mOperationStatsModel.didFailureCountMismatchOccur())
            setDataAndShowSchLogs(
                QStringLiteral("Some files / folders could not be backed up due to an unexpected error."),
                false, startType == 1);
        else
            setDataAndShowSchLogs(QString(), true, startType == 1);
    }
    updateTaskCompleteStatusInDetailsLogsFile();
}

QString QuarvelOperationLogsController::cutOffPhrase() const
{
    const QString format =
        ZPUtility::isThinClient()
            ? QStringLiteral("due to cut off time (%1) set by you.\nSome files selected for "
                             "backup may not have been backed up.")
            : QStringLiteral("due to cut off time (%1) set by you. Click here to edit the "
                             "cut-off time.\nSome files selected for backup may not have been "
                             "backed up.");
    return format.arg(getCutOfTime());
}

void QuarvelOperationLogsController::createSummaryFileForLogs()
{
    const QuarvelLogsDataModel &logs = *mLogsDataModel;
    QString text = QStringLiteral("Start time: %1\n").arg(logs.startTime());
    text += QStringLiteral("End time: %1\n").arg(logs.endTime());
    text += logs.fileCountInfoStr();
    if (mOpDataModel->operationCancellationType() == 1)
        text += QStringLiteral("\n\n%1 operation cancelled %2\n\n")
                    .arg(logs.operationDetailName(), cutOffPhrase());
    else
        text += QStringLiteral("\n\n%1\n\n").arg(logs.finalStatusStr());
    if (!logs.errorStr().isEmpty())
        text += QStringLiteral("%1\n").arg(logs.errorStr());
    else if (logs.statusCode() == 1)
        // A failure always says why, also when no error record named it.
        text += QStringLiteral("%1\n").arg(failureReason());
    if (!mLogShortReason.isEmpty())
        text += QStringLiteral("The session log could not record every line: %1\n").arg(mLogShortReason);
    text += QStringLiteral("\n%1\n").arg(logs.opExtraData());
    const QString path = logs.pathForDetailsLogFile();
    if (!path.isEmpty())
        QuarvelOperationFileAccess::replaceFile(path + QStringLiteral(".summary"), text.toUtf8(),
                                                fileOwner());
    writeOperationTraceWithString(text, true);
}

void QuarvelOperationLogsController::updateTaskCompleteStatusInDetailsLogsFile()
{
    const QuarvelLogsDataModel &logs = *mLogsDataModel;
    QString footer = QStringLiteral("\nEnd time: %1").arg(logs.endTime());
    footer += QStringLiteral("\n\n%1\n\n").arg(logs.finalStatusStr());
    if (mOperationStatsModel.didFailureCountMismatchOccur())
        footer += QStringLiteral("\n%1\n\n").arg(logs.opExtraData());
    if (!logs.errorStr().isEmpty() &&
        !logs.errorStr().contains(QLatin1String("unexpected error"), Qt::CaseInsensitive))
        footer += QStringLiteral("\n\n%1\n").arg(logs.errorStr());
    if (mOpDataModel->operationType() == QuarvelOperationDataModel::OnlineBackup)
        footer += QStringLiteral("Bandwidth throttle value: %1").arg(getBandwidthThrottleVale());
    if (logs.isPowerOffAfterScheduleJobCompletion())
        footer += QStringLiteral("\nYou have selected full power shutdown option, now Mac is shutting down.");
    if (mOpDataModel->operationStartType() == 2)
        footer += QStringLiteral("\n%1").arg(logs.fileCountInfoStr());
    if (mOpDataModel->operationStartType() == 1 && !logs.scheduleEmailLogString().isEmpty())
        footer += QStringLiteral("\n\n%1").arg(logs.scheduleEmailLogString());
    footer += QStringLiteral("\n --------------------------------------------------\n");
    mDetailBuffer += footer;
    std::lock_guard lock(mLogLock);
    writeProgress(QStringLiteral(""), ErrorInput::None, QString(), true);
    writeProgress(QString(), ErrorInput::Newline, QString(), true);
}
