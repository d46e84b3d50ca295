// Put back, delete forever and the restore button of the trash view.
#include "trash/TrashViewController.h"

#include "account/QVSupportFileManager.h"
#include "account/User.h"
#include "logging/ZPBackupProgressLogger.h"
#include "platform/MainBundle.h"
#include "platform/PropertyList.h"
#include "platform/ZPLocalizedString.h"
#include "search/DeleteQuestion.h"
#include "restore/RestoreDestination.h"
#include "utility/ZPUtilityBase.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString countText(qint64 count, const char *what)
{
    return QStringLiteral("%1 %2 %3")
        .arg(count)
        .arg(count < 2 ? QStringLiteral("item") : QStringLiteral("items"))
        .arg(QLatin1String(what));
}

// The part of an engine error after its last ":", or the whole error.
QString shownError(const QString &error)
{
    const QString tail = error.section(QLatin1Char(':'), -1).trimmed();
    return tail.isEmpty() ? error : tail;
}

QString failureReason(const QString &operation, const QString &error)
{
    return error.contains(QLatin1String("unauthorized user"))
               ? QStringLiteral("Unable to perform %1 operation.\nReason: Unexpected error").arg(operation)
               : QStringLiteral("Unable to perform %1 operation.\nReason: %2").arg(operation, error);
}

const QString kSeparator = QString(50, QLatin1Char('-')) + QLatin1Char('\n');

} // namespace

QString TrashViewController::newSessionFile(const QString &folderName) const
{
    const QString folder =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(42) + QLatin1Char('/') + folderName;
    // A fresh account may lack the folder; the operation's log would otherwise be lost.
    QDir().mkpath(folder);
    return QStringLiteral("%1/%2").arg(folder, ZPUtilityBase::getLogTime());
}

void TrashViewController::writeSessionLog(const QString &file, const QString &text, bool flush)
{
    if (!file.isEmpty())
        ZPBackupProgressLogger::progressLogger()->writeSessionLog(text, file, flush);
}

void TrashViewController::writeSessionHeader(const QString &file, const QString &operation,
                                             const QString &contentTitle, const QStringList &paths)
{
    writeSessionLog(file, QStringLiteral("%1 Version: %2")
                              .arg(ZPLocalizedString(QStringLiteral("ApplicationName")),
                                   PropertyList::readDictionary(
                                       MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")))
                                       .value(QStringLiteral("CFBundleVersion"))
                                       .toString()));
    writeSessionLog(file, operation, false);
    writeSessionLog(file, QStringLiteral("Username: %1").arg(User::sharedUser()->UserName()), false);
    writeSessionLog(file, QStringLiteral("Start Time: %1").arg(ZPUtilityBase::getSessionLogTime()), false);
    writeSessionLog(file, QStringLiteral("\n%1:\n%2\n").arg(contentTitle, paths.join(QLatin1Char('\n'))));
}

void TrashViewController::postLogNotification(const QString &operation, const QString &object, const QString &status)
{
    if (!mLogNotifier)
        return;
    const QString now = ZPUtilityBase::getSessionLogTime();
    QVariantMap info{{QStringLiteral("opType"), operation},
                     {QStringLiteral("Status"), status},
                     {QStringLiteral("TotalFileCount"), QString::number(mTotalFileCount)},
                     {QStringLiteral("SyncFileCount"), QStringLiteral("0")},
                     {QStringLiteral("logfile"), QString()},
                     {QStringLiteral("StartTime"), mOperationStartTime.isEmpty() ? now : mOperationStartTime},
                     {QStringLiteral("duration"), ZPUtilityBase::getSessionDurationWithStartDate(mOperationStartTime, now)}};
    const QString user = User::sharedUser()->UserName();
    if (!user.isEmpty())
        info.insert(QStringLiteral("username"), user);
    mLogNotifier(ZPLocalizedString(QStringLiteral("logNotification")), object, info);
}

void TrashViewController::sendLogReport(const QString &operation, const QString &status)
{
    if (mLogReporter)
        mLogReporter(QVariantMap{{QStringLiteral("operationType"), operation},
                                 {QStringLiteral("operationStatus"), status}});
}

// ---------------------------------------------------------------------------------------------
// Put back

void TrashViewController::putBack()
{
    const QStringList paths = checkedPaths();
    if (paths.isEmpty()) {
        noItemSelectedLbl->setText(QStringLiteral("No items selected"));
        return;
    }
    noItemSelectedLbl->clear();
    displayMessage(QString());
    mPutBackSessionFilePath = newSessionFile(QStringLiteral("PutBack"));
    writeSessionHeader(mPutBackSessionFilePath, QStringLiteral("PutBack Operation"), QStringLiteral("Moved Content"),
                       paths);
    mTotalFileCount = paths.size();
    mOperationStartTime = ZPUtilityBase::getSessionLogTime();
    startAnimation();
    mOpLabel->setText(QStringLiteral("Moving..."));
    postLogNotification(QStringLiteral("PutBack"), QStringLiteral("PutbackOperationDidFail"), QStringLiteral("Inprogress"));
    mPutBack->setFilesArray(paths);
    mPutBack->moveFilesToOriginalLocation();
}

void TrashViewController::MoveToOriginalFinishSuccessfully(VornMoveToOriginalController &, const QVariantMap &output)
{
    QStringList moved;
    for (auto it = output.cbegin(); it != output.cend(); ++it)
        if (it.key().startsWith(QLatin1String("moved")))
            moved.append(it.value().toString());
    for (const QString &path : moved)
        writeSessionLog(mPutBackSessionFilePath, QStringLiteral("Moved file %1").arg(path.mid(1)), false);
    writeSessionLog(mPutBackSessionFilePath, QStringLiteral("End time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    writeSessionLog(mPutBackSessionFilePath, QStringLiteral("Moved successfully"));
    writeSessionLog(mPutBackSessionFilePath, kSeparator);
    stopAnimation();
    if (!moved.isEmpty())
        mPager.listPageAgain(QStringLiteral("Searching in Trash..."));
    reloadTable();
    displayMessage(countText(moved.size(), "moved successfully"));
    postLogNotification(QStringLiteral("PutBack"), QStringLiteral("PutbackOperationDidFail"), QStringLiteral("Success"));
    sendLogReport(QStringLiteral("PutBack"), QStringLiteral("Success"));
}

void TrashViewController::MoveToOriginalDidFailWithError(const QString &message, VornMoveToOriginalController &)
{
    const QString time = ZPUtilityBase::getSessionLogTime();
    if (message.isEmpty())
        writeSessionLog(mPutBackSessionFilePath, QStringLiteral("End time: %1").arg(time));
    else
        writeSessionLog(mPutBackSessionFilePath,
                        QStringLiteral("%1\nEnd Time:%2\n").arg(failureReason(QStringLiteral("putback"), message), time));
    if (!message.toLower().contains(QLatin1String("encryption verification failed")))
        displayMessage(shownError(message));
    stopAnimation();
    postLogNotification(QStringLiteral("PutBack"), QStringLiteral("PutbackOperationDidFail"), QStringLiteral("Failed"));
    // The report carries the real outcome.
    sendLogReport(QStringLiteral("PutBack"), QStringLiteral("Failure"));
}

// ---------------------------------------------------------------------------------------------
// Delete forever

void TrashViewController::deleteForever()
{
    const QStringList paths = checkedPaths();
    if (paths.isEmpty()) {
        noItemSelectedLbl->setText(QStringLiteral("No items selected"));
        return;
    }
    noItemSelectedLbl->clear();
    if (!askDeleteSelectedItems(this, mConfirm))
        return;
    mDeleteSessionFilePath = newSessionFile(QStringLiteral("Delete"));
    writeSessionHeader(mDeleteSessionFilePath, QStringLiteral("Delete Operation"), QStringLiteral("Delete Content"),
                       paths);
    mTotalFileCount = paths.size();
    displayMessage(QString());
    startAnimation();
    mOpLabel->setText(QStringLiteral("Deleting..."));
    mDelete->startDelete(paths);
}

void TrashViewController::deleteDidStart(VornDeleteController &)
{
    mEmptyTrashResult.clear();
}

void TrashViewController::deleteDidReceiveData(const QString &item)
{
    mEmptyTrashResult.append(item);
    writeSessionLog(mDeleteSessionFilePath,
                    QStringLiteral("Deleted [%1] File: %2").arg(ZPUtilityBase::getSessionLogTime().toUpper(), item.mid(1)),
                    false);
}

void TrashViewController::deleteDidReceiveErrors(const QString &item)
{
    if (!item.isEmpty())
        writeSessionLog(mDeleteSessionFilePath, item);
}

void TrashViewController::deleteDidFinishSuccessfully(VornDeleteController &)
{
    const qint64 deleted = mEmptyTrashResult.size();
    stopAnimation();
    if (deleted > 0) {
        writeSessionLog(mDeleteSessionFilePath, QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
        mPager.listPageAgain(QStringLiteral("Searching in Trash..."));
        displayMessage(countText(deleted, "deleted"));
    }
    mEmptyTrashResult.clear();
    writeSessionLog(mDeleteSessionFilePath, QStringLiteral("Deleted successfully"));
    writeSessionLog(mDeleteSessionFilePath, kSeparator);
    sendLogReport(QStringLiteral("Delete"), QStringLiteral("Success"));
}

void TrashViewController::deleteDidFailWithError(const QString &message, VornDeleteController &)
{
    displayMessage(shownError(message));
    stopAnimation();
    const QString time = ZPUtilityBase::getSessionLogTime();
    if (message.isEmpty())
        writeSessionLog(mDeleteSessionFilePath, QStringLiteral("\nEnd Time: %1").arg(time));
    else
        writeSessionLog(mDeleteSessionFilePath,
                        QStringLiteral("%1\nEnd Time:%2\n").arg(failureReason(QStringLiteral("delete"), message), time));
    sendLogReport(QStringLiteral("Delete"), QStringLiteral("Failure"));
}

void TrashViewController::deleteDidCancel(VornDeleteController &)
{
    stopAnimation();
    writeSessionLog(mDeleteSessionFilePath, QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
}

// ---------------------------------------------------------------------------------------------
// Restore

void TrashViewController::DownloadButton()
{
    if (mRestoreRunning && mRestoreRunning()) {
        alert(QStringLiteral("Unable to proceed as another instance of the restore operation is underway."));
        return;
    }
    QVariantList records;
    QVariantMap sizes;
    for (const FileSystemNode &item : mPager.results().items()) {
        if (!mCheckedItems.contains(item.fullPath))
            continue;
        sizes.insert(item.fullPath, item.isAFile);
        records.append(QVariantMap{{QStringLiteral("FileName"), item.fullPath},
                                   {QStringLiteral("FileType"), item.isAFile ? QStringLiteral("File")
                                                                              : QStringLiteral("Folder")},
                                   {QStringLiteral("fileSize"), QString::number(item.mSize)}});
    }
    if (records.isEmpty()) {
        alert(QStringLiteral("Please select a file that you wish to restore."));
        return;
    }
    if (!mStartRestore) {
        // No restore view to hand over to: say so rather than pretend.
        alert(QStringLiteral("Restore is not available."));
        return;
    }
    const QVSupportFileManager *files = QVSupportFileManager::idFileManager();
    PropertyList::write(files->pathForApplicationFile(87), records);
    PropertyList::write(files->pathForApplicationFile(114), sizes);
    mTotalFileCount = records.size();
    if (mStartRestore(4)) {
        mRestoreButton->setEnabled(false);
        mRestoreButton->setToolTip(QStringLiteral("Restore in progress"));
    }
}

void TrashViewController::setRestoreDestination(const QString &path)
{
    mRestoreDestinationLabel->setText(path);
    mRestoreDestinationLabel->setToolTip(path);
}

QString TrashViewController::restoreDestination() const
{
    return mRestoreDestinationLabel->text();
}

void TrashViewController::openPanel()
{
    const QString shown = restoreDestination();
    const std::optional<QString> chosen =
        mChooseFolder ? mChooseFolder(shown)
                      : [&]() -> std::optional<QString> {
                            const QString folder =
                                QFileDialog::getExistingDirectory(this, QStringLiteral("Where to Restore?"), shown);
                            return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
                        }();
    const RestoreDestination file(QVSupportFileManager::idFileManager()->pathForApplicationFile(57));
    if (!chosen) {
        // A cancelled choice keeps what is shown, in the file too.
        if (!shown.isEmpty())
            file.choose(shown);
        return;
    }
    QString message;
    if (!file.choose(*chosen, &message)) {
        alert(message);
        return;
    }
    setRestoreDestination(*chosen);
}

void TrashViewController::restoreDidEnd()
{
    mRestoreButton->setEnabled(true);
    mRestoreButton->setToolTip(QStringLiteral("Restore files"));
}

bool TrashViewController::restoreButtonEnabled() const
{
    return mRestoreButton->isEnabled();
}

QString TrashViewController::restoreButtonToolTip() const
{
    return mRestoreButton->toolTip();
}
