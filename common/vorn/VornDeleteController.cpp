#include "common/vorn/VornDeleteController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/runner/RunOutputFiles.h"
#include "common/utility/DeleteHandlerData.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/VornListFiles.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>

namespace {

constexpr int kDeleteColumns = 4;
enum EngineType { DeleteItems = 21, DeleteFromTrash = 22 };

const QLatin1String kThumbnailSuffixes[] = {QLatin1String("_THINT"), QLatin1String("_THSML"),
                                            QLatin1String("_THTIN"), QLatin1String("_THVID")};

bool isThumbnail(const QString &name)
{
    for (const QLatin1String suffix : kThumbnailSuffixes)
        if (name.endsWith(suffix))
            return true;
    return false;
}

bool containsThumbnailSuffix(const QString &text)
{
    for (const QLatin1String suffix : kThumbnailSuffixes)
        if (text.contains(suffix))
            return true;
    return false;
}

// The text between the first "[" and the last "]"; null when there is none.
QString bracketed(const QString &text)
{
    const qsizetype open = text.indexOf(QLatin1Char('['));
    const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close <= open)
        return QString();
    return text.mid(open + 1, close - open - 1);
}

const QString kUnableToConnect =
    QStringLiteral("Unable to continue the delete operation. Reason : Unable to connect to server.");

bool timedOut(const QString &text)
{
    return text.contains(QLatin1String("io timeout after"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("Connection timed out"), Qt::CaseInsensitive);
}

bool noDevice(const QString &text)
{
    return text.contains(QLatin1String("failed to get the device information")) ||
           text.contains(QLatin1String("Invalid device id"));
}

// The device, key and connection failures both an error text and a run's output can name; null
// when the text names none of them.
QString deviceOrConnectionFailure(const QString &text)
{
    if (noDevice(text))
        return QStringLiteral("failed to get the device information");
    if (text.contains(QLatin1String("device is deleted/removed")))
        return QStringLiteral("Unable to proceed as device is deleted/removed");
    for (const char *phrase : {"encryption verification failed", "password mismatch", "unauthorized user"})
        if (text.contains(QLatin1String(phrase)))
            return QLatin1String(phrase);
    if (timedOut(text))
        return kUnableToConnect;
    return QString();
}

// The failure an error text names, first match deciding; null when it names none of them.
QString errorTextFailure(const QString &text)
{
    if (text.contains(QLatin1String("account is under maintenance")))
        return QStringLiteral("Your account is under maintenance. Try later.");
    const QString upload = QStringLiteral("Unable to perform the delete operation. Reason: Data upload is in "
                                          "progress for this account. Try later");
    if (text.contains(upload))
        return upload;
    if (text.contains(QLatin1String("account has been cancelled")))
        return QStringLiteral("account has been cancelled");
    return deviceOrConnectionFailure(text);
}

// The failure the output of a run without error text names; null when none.
QString outputFailure(const QString &text)
{
    if (text.contains(QLatin1String("account has been cancelled")))
        return QStringLiteral("Your account has been cancelled.");
    return deviceOrConnectionFailure(text);
}

QStringList thumbnailListItems()
{
    QString path = ZPLocalizedString(QStringLiteral("ArchiveCleanupTotalThumbnailList"));
    if (path.contains(QLatin1String("%@")))
        path.replace(QLatin1String("%@"), User::sharedUser()->UserName());
    QFile file(StandardPath::standardize(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList items = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

} // namespace

VornDeleteController::VornDeleteController(QObject *parent) : VornOperation(parent)
{
    // The watchdog's period is a setting; 1,500 s without one.
    bool ok = false;
    const int seconds = ZPLocalizedString(QStringLiteral("DeleteWatchdogSeconds")).toInt(&ok);
    if (ok && seconds > 0)
        mWatchdogInterval = std::chrono::seconds(seconds);
    mDeleteIntervalTimer.setSingleShot(false);
    connect(&mDeleteIntervalTimer, &QTimer::timeout, this, [this] { terminateDeleteOperation(); });
}

VornDeleteController::~VornDeleteController()
{
    stopWriter();
}

QString VornDeleteController::chunkFolderPath()
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::UserFolder) +
           QStringLiteral("/Operation/ArchiveCleanup");
}

QString VornDeleteController::outputFolderPath()
{
    return StandardPath::standardize(ZPLocalizedString(QStringLiteral("DeleteFolderRefFilePath")));
}

QString VornDeleteController::chunkFilePath(long n) const
{
    return QStringLiteral("%1%2.txt").arg(mTempArchiveFilePath).arg(n);
}

void VornDeleteController::stopWriter()
{
    mStopWriter = true;
    if (mWriter.joinable())
        mWriter.join();
    mStopWriter = false;
}

void VornDeleteController::startDelete(const QStringList &items)
{
    trace(QStringLiteral("Start Delete Operation for count %1").arg(items.size()));
    stopWriter();
    isDeletionSuccesful = true;
    mDeletionCancel = false;
    isOperationTerminated = false;
    currentFileIndexForDelete = 0;
    mChunksWritten = 0;
    isCLURunning = false;
    mWaitingForChunk = false;
    isFileListCreationComplete = false;
    mIsLocalDelete = false;
    setRunningState(true);
    // A name the one-per-line list cannot carry would become other names: it fails alone, before
    // any list is written.
    QStringList list;
    for (const QString &item : items) {
        if (VornListFiles::isUnlistable(item)) {
            if (mDelegateObj)
                mDelegateObj->deleteDidReceiveErrors(item);
            continue;
        }
        list.append(item);
    }
    mDeleteItems = list;
    const QStringList thumbnails = thumbnailListItems();
    list += thumbnails;
    trace(QStringLiteral("Thumbnail files count: %1").arg(thumbnails.size()));
    trace(QStringLiteral("Deleted files added: %1").arg(list.size()));
    if (mDelegateObj && mDelegateObj->deleteOwner() == VornDeleteDelegate::Owner::BackupView) {
        deleteStartForArchiveCleanup(list);
        trace(QStringLiteral("startDelete for Archive cleanup"));
        return;
    }
    mIsArchiveCleanup = false;
    QString error;
    const QString folder =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::UserFolder) +
        QStringLiteral("/Operation/Delete");
    mDeleteListPath = VornListFiles::writeUnique(folder, QStringLiteral("DeleteFiles"), list, &error);
    if (mDeleteListPath.isEmpty()) {
        trace(error);
        failed(QStringLiteral("Unable to perform the delete operation."));
        endRun(false);
        return;
    }
    fireDeleteProcessForEngine(mDeleteListPath);
}

void VornDeleteController::deleteStartForArchiveCleanup(const QStringList &items)
{
    mIsArchiveCleanup = true;
    removeChunkFolder();
    QString error;
    const QString operationFolder = QFileInfo(chunkFolderPath()).absolutePath();
    if (VornListFiles::privateFolder(operationFolder, &error).isEmpty() ||
        VornListFiles::privateFolder(chunkFolderPath(), &error).isEmpty())
        trace(QStringLiteral("Error:%1 during creating directory for archive cleanup at path: %2")
                  .arg(error, chunkFolderPath()));
    mTempArchiveFilePath = chunkFolderPath() + QStringLiteral("/file_");
    isFileListCreationComplete = false;
    mChunksWritten = 0;
    QPointer<VornDeleteController> self(this);
    const QString prefix = mTempArchiveFilePath;
    mWriter = std::thread([this, self, items, prefix] {
        trace(QStringLiteral("Start creating file list for deletion"));
        long n = 0;
        qsizetype from = 0;
        const auto write = [&](qsizetype count, bool last) {
            const QString path = QStringLiteral("%1%2.txt").arg(prefix).arg(n);
            QString error;
            if (!VornListFiles::writeNew(path, items.mid(from, count), &error))
                trace(QStringLiteral("Error:%1 during creating delete file list for Archive cleanup at path: %2")
                          .arg(error, path));
            from += count;
            mChunksWritten = n + 1;
            if (last)
                isFileListCreationComplete = true;
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self)
                        self->chunkWritten();
                },
                Qt::QueuedConnection);
        };
        while (items.size() - from > kLastChunkItems) {
            if (mStopWriter)
                return;
            write(kChunkItems, false);
            ++n;
        }
        if (!mStopWriter)
            write(items.size() - from, true);
        trace(QStringLiteral("File list completed: %1").arg(n));
    });
}

void VornDeleteController::chunkWritten()
{
    if (!mIsArchiveCleanup || mDeletionCancel || isOperationTerminated)
        return;
    if (!isCLURunning || mWaitingForChunk) {
        if (!isCLURunning)
            trace(QStringLiteral("Run delete CLU command"));
        mWaitingForChunk = false;
        fireNextChunk();
    }
}

bool VornDeleteController::moreChunks() const
{
    return currentFileIndexForDelete < mChunksWritten || !isFileListCreationComplete;
}

void VornDeleteController::fireNextChunk()
{
    if (currentFileIndexForDelete >= mChunksWritten) {
        if (isFileListCreationComplete) {
            currentFileIndexForDelete = 0;
            return;
        }
        // Not written yet: the writer's next notice starts it.
        mWaitingForChunk = true;
        return;
    }
    const QString path = chunkFilePath(currentFileIndexForDelete);
    timeTaken = QDateTime::currentDateTime();
    if (!QFile::exists(path)) {
        currentFileIndexForDelete = 0;
        return;
    }
    ++currentFileIndexForDelete;
    fireDeleteProcessForEngine(path);
}

void VornDeleteController::fireDeleteProcessForEngine(const QString &path)
{
    isDeletionSuccesful = true;
    const bool dedup = ZPUtilityBase::isDedupServer();
    const QString viewDevice = mDelegateObj ? mDelegateObj->restoreDeviceId() : QString();
    QVariantMap details{{QStringLiteral("filesfrom"), path}};
    int type = DeleteItems;
    if (!mDeleteFromTrash) {
        details.insert(QStringLiteral("poratbleDest"), mDestinationPath);
        if (dedup) {
            QString device = viewDevice;
            if (mDelegateObj && mDelegateObj->deleteOwner() == VornDeleteDelegate::Owner::BackupView) {
                const QString info = QVSupportFileManager::idFileManager()->pathForApplicationFile(
                    ApplicationFile::DeviceInfoPath);
                if (QFile::exists(info))
                    device = PropertyList::readDictionary(info).value(QStringLiteral("device_id")).toString();
            }
            details.insert(QStringLiteral("deviceid"), device);
        }
    } else {
        type = DeleteFromTrash;
        if (dedup)
            details.insert(QStringLiteral("deviceid"), viewDevice);
    }
    QString error;
    if (VornListFiles::privateFolder(outputFolderPath(), &error).isEmpty())
        trace(error);
    mCurrentRunPath = path;
    if (!startEngineRun(type, details, 1, outputFolderPath(), &error)) {
        failUnstartedRun(error);
        return;
    }
    if (mDelegateObj)
        mDelegateObj->deleteDidStart(*this);
    isCLURunning = true;
    mDeleteIntervalTimer.stop();
    mDeleteIntervalTimer.start(mWatchdogInterval);
    isOperationTerminated = false;
    if (mIsArchiveCleanup && isFileListCreationComplete && currentFileIndexForDelete >= mChunksWritten)
        trace(QStringLiteral("No files are pending after this to delete"));
    trace(QStringLiteral("Start delete process for file path %1").arg(path));
}

void VornDeleteController::terminateDeleteOperation()
{
    if (!QFile::exists(mCurrentRunPath) || commandExe().isRunning())
        return;
    isOperationTerminated = true;
    mDeleteIntervalTimer.stop();
    trace(QStringLiteral("Terminating delete because no response has been recieved from server for file path %1")
              .arg(mCurrentRunPath));
    setCancel();
    stopWriter();
    failed(QStringLiteral("Unable to continue the delete operation.Try later"));
    if (mIsArchiveCleanup)
        removeChunkFolder();
    isCLURunning = false;
    mIsArchiveCleanup = false;
    setRunningState(false);
}

void VornDeleteController::setCancel()
{
    stopEngineRun();
}

void VornDeleteController::cancelDelete()
{
    mDeletionCancel = true;
    mDeleteIntervalTimer.stop();
    stopWriter();
    stopEngineRun();
    // The stopped run reports nothing: the cancel is told from here, once.
    QPointer<VornDeleteController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            trace(QStringLiteral("mDeletionCancel so retruning"));
            self->isCLURunning = false;
            self->setRunningState(false);
            if (self->mIsArchiveCleanup)
                self->removeChunkFolder();
            if (self->mDelegateObj)
                self->mDelegateObj->deleteDidCancel(*self);
        },
        Qt::QueuedConnection);
}

void VornDeleteController::readOutPut(QVCommandExcecuter &)
{
    readSpilledOutput();
}

void VornDeleteController::readSpilledOutput()
{
    RunOutputFiles::take(
        outputFolderPath(), [this] { return mDeletionCancel; },
        [this](const QString &text) { parseDeleteOperation(lines(text)); });
}

void VornDeleteController::parseDeleteOperation(const QStringList &lines)
{
    DeleteHandlerData record;
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("deleted")) && !line.contains(QLatin1String("tot_items_deleted")) &&
            parseRecord(line, record, kDeleteColumns)) {
            if (record.operationStatus() == QLatin1String("deleted") && !isThumbnail(record.fileName()) &&
                mDelegateObj)
                mDelegateObj->deleteDidReceiveData(record.fileName());
        } else if (line.startsWith(QLatin1String("IOERROR"))) {
            const QStringList parts = line.split(QStringLiteral("Reason:"));
            const QString item = parts.size() >= 2 ? bracketed(parts.first()) : QString();
            if (!item.isNull() && mDelegateObj) {
                if (parts.at(1) == QLatin1String(" No such file or directory"))
                    mDelegateObj->deleteDidReceiveData(item);
                else
                    mDelegateObj->deleteDidReceiveErrors(item);
            }
        } else if (line.startsWith(QLatin1String("qvorn: push_dir"))) {
            const QString folder = bracketed(line);
            if (!folder.isNull() && mDelegateObj && mDelegateObj->answersDeleteFilesForRenamedmpc())
                mDelegateObj->deleteFilesForRenamedmpc(folder);
        }
        if (line.contains(QLatin1String("error"), Qt::CaseInsensitive))
            trace(QStringLiteral("(VornDeleteController Error in output string) =%1\n").arg(line));
    }
    if (mIsLocalDelete)
        reportLocalFolders();
}

void VornDeleteController::engineRunRelaunched()
{
    if (mDelegateObj && !mDeletionCancel)
        mDelegateObj->deleteDidRetry();
}

void VornDeleteController::engineRunFinished(const QString &outText, const QString &errorText)
{
    trace(QStringLiteral("delete task finished"));
    mDeleteIntervalTimer.stop();
    if (isOperationTerminated || mDeletionCancel)
        return;
    if (!errorText.isEmpty()) {
        isDeletionSuccesful = false;
        trace(QStringLiteral("Delete (VornDeleteController) failed with error = %1\n").arg(errorText));
        // A missing engine also says "No such file or directory": it deleted nothing.
        if (engineNeverRan()) {
            failed(QStringLiteral("Unable to perform the delete operation."));
            endRun(false);
            return;
        }
        const QString failure = errorTextFailure(errorText);
        if (!failure.isNull()) {
            failed(failure);
            endRun(false);
            return;
        }
        readSpilledOutput();
        parseDeleteOperation(lines(outText));
        parseDeleteOperation(lines(errorText));
        if (containsThumbnailSuffix(errorText)) {
            failed(QString());
            endRun(false);
            return;
        }
        if (!errorText.contains(QLatin1String("No such file or directory"))) {
            failed(QStringLiteral("Unable to perform the delete operation."));
            endRun(false);
            return;
        }
        isDeletionSuccesful = true;
        succeeded(true);
        return;
    }
    const QString failure = outputFailure(outText);
    if (!failure.isNull()) {
        isDeletionSuccesful = false;
        failed(failure);
        endRun(false);
        return;
    }
    isDeletionSuccesful = true;
    readSpilledOutput();
    parseDeleteOperation(lines(outText));
    succeeded(false);
}

void VornDeleteController::succeeded(bool fromErrorRoad)
{
    if (mIsLocalDelete) {
        // Only the last expected run ends the delete; a run whose only errors are items already
        // gone ends it at once.
        if (mDelegateObj && (fromErrorRoad || mDeleteMaxEngineCount == 1))
            mDelegateObj->deleteDidFinishSuccessfully(*this);
        endRun(true);
        return;
    }
    const bool cleanup = mDelegateObj && mDelegateObj->deleteOwner() == VornDeleteDelegate::Owner::BackupView &&
                         mIsArchiveCleanup;
    if (cleanup && moreChunks()) {
        const QString done = chunkFilePath(currentFileIndexForDelete - 1);
        trace(QStringLiteral("Delete task successfully for file path %1 time taken is : %2")
                  .arg(done)
                  .arg(double(timeTaken.msecsTo(QDateTime::currentDateTime())) / 60000.0));
        isCLURunning = false;
        fireNextChunk();
        if (mDelegateObj)
            mDelegateObj->deleteFilesFromCleanupTablesForFilePath(done);
        return;
    }
    if (cleanup && mDelegateObj)
        mDelegateObj->deleteFilesFromCleanupTablesForFilePath(chunkFilePath(currentFileIndexForDelete - 1));
    if (mDelegateObj)
        mDelegateObj->deleteDidFinishSuccessfully(*this);
    endRun(true);
}

void VornDeleteController::failed(const QString &message)
{
    if (mDelegateObj)
        mDelegateObj->deleteDidFailWithError(message, *this);
}

void VornDeleteController::failUnstartedRun(const QString &error)
{
    trace(error);
    // Reported from the event loop, as a started run's end would be.
    QPointer<VornDeleteController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->failed(QStringLiteral("Unable to perform the delete operation."));
            self->endRun(false);
        },
        Qt::QueuedConnection);
}

void VornDeleteController::endRun(bool successful)
{
    const bool cleanup = mIsArchiveCleanup;
    mIsArchiveCleanup = false;
    isCLURunning = false;
    if (cleanup && (!successful || !moreChunks())) {
        stopWriter();
        removeChunkFolder();
        trace(QStringLiteral("currentFileIndexForDelete: %1 : exiting operation").arg(currentFileIndexForDelete));
    }
    if (!mDeleteListPath.isEmpty()) {
        QFile::remove(mDeleteListPath);
        mDeleteListPath.clear();
    }
    mLocalListFolder.reset();
    setRunningState(false);
    if (mIsLocalDelete)
        localRunEnded();
}

void VornDeleteController::removeChunkFolder()
{
    QDir folder(chunkFolderPath());
    if (folder.exists())
        folder.removeRecursively();
}
