// Put back, delete forever and the restore button of the trash view.
#include "app/trash/TrashViewController.h"

#include "app/foundation/AppOnlineLogController.h"
#include "app/search/DeleteQuestion.h"
#include "app/search/ResultsRestoreDestination.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The part of an engine error after its last ":", or the whole error.
QString shownError(const QString &error)
{
    const QString tail = error.section(QLatin1Char(':'), -1).trimmed();
    return tail.isEmpty() ? error : tail;
}

const QString kPutBackObject = QStringLiteral("PutbackOperationDidFail");

// The session-log keeper the shell's upload reads.
app::AppOnlineLogController *keeper()
{
    return app::AppOnlineLogController::SharedOnlineLogController();
}

void logSyncInteractive(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logSyncInteractiveSession(line, false);
}

} // namespace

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
    keeper()->startViewOperation(QStringLiteral("Success"));
    mPutBackLog.start(QStringLiteral("PutBack"), QStringLiteral("PutBack Operation"),
                      TrashSessionLog::kMovedContent, paths);
    mTotalFileCount = paths.size();
    startAnimation();
    mOpLabel->setText(QStringLiteral("Moving..."));
    mPosting.notify(QStringLiteral("PutBack"), kPutBackObject, QStringLiteral("Inprogress"),
                    mPutBackLog.startTime(), mTotalFileCount);
    mPutBack->setFilesArray(paths);
    mPutBack->moveFilesToOriginalLocation();
}

void TrashViewController::MoveToOriginalFinishSuccessfully(VornMoveToOriginalController &,
                                                           const QVariantMap &output)
{
    QStringList moved;
    for (auto it = output.cbegin(); it != output.cend(); ++it)
        if (it.key().startsWith(QLatin1String("moved")))
            moved.append(it.value().toString());
    for (const QString &path : moved) {
        const QString line = QStringLiteral("Moved file %1").arg(path.mid(1));
        mPutBackLog.write(line, false);
        logSyncInteractive(line);
    }
    mPager.results().removeIf([&moved](const FileSystemNode &item) { return moved.contains(item.fullPath); });
    if (!moved.isEmpty()) {
        keeper()->AppendOperationMessage(
            QStringLiteral("%1 \n %2 %3 Moved to original location successfully")
                .arg(moved.join(QLatin1Char('\n')))
                .arg(moved.size())
                .arg(moved.size() < 2 ? QStringLiteral("item") : QStringLiteral("items")));
        mPosting.session.upload(QStringLiteral("Move to Original"));
    }
    mPutBackLog.write(QStringLiteral("End time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    mPutBackLog.write(QStringLiteral("Moved successfully"));
    mPutBackLog.write(TrashSessionLog::kSeparator);
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(QStringLiteral("Moved successfully"),
                                                                   true);
    mPosting.session.record(QStringLiteral("PutBack"), moved.size(), 0, mPutBackLog.filePath(),
                            mPutBackLog.startTime());
    stopAnimation();
    if (!moved.isEmpty())
        mPager.listPageAgain(QStringLiteral("Searching in Trash..."));
    reloadTable();
    displayMessage(TrashSessionLog::countText(moved.size(), "moved successfully"));
    mPosting.notify(QStringLiteral("PutBack"), kPutBackObject, QStringLiteral("Success"),
                    mPutBackLog.startTime(), mTotalFileCount);
    mPosting.report(QStringLiteral("PutBack"), QStringLiteral("Success"));
}

void TrashViewController::MoveToOriginalDidFailWithError(const QString &message,
                                                         VornMoveToOriginalController &)
{
    keeper()->AppendOperationMessage(message);
    keeper()->setOperationStatus(QStringLiteral("Failure"));
    mPutBackLog.writeFailure(TrashSessionLog::kPutBackFailure, message, QStringLiteral("End time: %1"));
    mPosting.session.record(QStringLiteral("PutBack"), 0, 0, mPutBackLog.filePath(), mPutBackLog.startTime());
    if (!message.toLower().contains(QLatin1String("encryption verification failed")))
        displayMessage(shownError(message));
    stopAnimation();
    mPosting.notify(QStringLiteral("PutBack"), kPutBackObject, QStringLiteral("Failed"),
                    mPutBackLog.startTime(), mTotalFileCount);
    // The report carries the real outcome.
    mPosting.report(QStringLiteral("PutBack"), QStringLiteral("Failure"));
    // Last: the key alert may sign out, and the view goes back to the restore view behind it.
    if (message.toLower().contains(QLatin1String("encryption verification failed"))) {
        if (mFailureActions.encryptionMismatch)
            mFailureActions.encryptionMismatch();
        if (mBack)
            mBack();
    }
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
    if (!askDeleteSelectedItems(this, mConfirm, paths, DeleteKind::Forever))
        return;
    mDeleteLog.start(QStringLiteral("Delete"), QStringLiteral("Delete Operation"),
                     TrashSessionLog::kDeleteContent, paths);
    mTotalFileCount = paths.size();
    displayMessage(QString());
    startAnimation();
    mOpLabel->setText(QStringLiteral("Deleting..."));
    mDelete->startDelete(paths);
}

void TrashViewController::deleteDidStart(VornDeleteController &)
{
    mEmptyTrashResult.clear();
    keeper()->startViewOperation(QStringLiteral("Success"));
}

void TrashViewController::deleteDidReceiveData(const QString &item)
{
    mEmptyTrashResult.append(item);
    const QString line = QStringLiteral("Deleted [%1] File: %2")
                             .arg(ZPUtilityBase::getSessionLogTime().toUpper(), item.mid(1));
    mDeleteLog.write(line, false);
    logSyncInteractive(line);
    keeper()->AppendOperationMessage(line);
}

void TrashViewController::deleteDidReceiveErrors(const QString &item)
{
    stopAnimation();
    if (!item.isEmpty())
        mDeleteLog.write(item);
}

void TrashViewController::deleteDidFinishSuccessfully(VornDeleteController &)
{
    const qint64 deleted = mEmptyTrashResult.size();
    stopAnimation();
    if (deleted > 0) {
        const QString count = TrashSessionLog::countText(deleted, "deleted");
        keeper()->AppendOperationMessage(QStringLiteral("Deleted items list:\n %1 \n %2 from trash")
                                             .arg(mEmptyTrashResult.join(QLatin1Char('\n')), count));
        keeper()->setOperationStatus(QStringLiteral("Success"));
        mPosting.session.upload(QStringLiteral("Delete"));
        mDeleteLog.write(QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
        mPosting.session.record(QStringLiteral("Delete"), deleted, 0, mDeleteLog.filePath(),
                                mDeleteLog.startTime());
        mPager.listPageAgain(QStringLiteral("Searching in Trash..."));
        displayMessage(count);
    }
    mEmptyTrashResult.clear();
    mDeleteLog.write(QStringLiteral("Deleted successfully"));
    mDeleteLog.write(TrashSessionLog::kSeparator);
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("Deleted(Trash) successfully"), true);
    mPosting.report(QStringLiteral("Delete"), QStringLiteral("Success"));
}

void TrashViewController::deleteDidFailWithError(const QString &message, VornDeleteController &)
{
    displayMessage(shownError(message));
    stopAnimation();
    keeper()->AppendOperationMessage(message);
    keeper()->setOperationStatus(QStringLiteral("Failure"));
    mPosting.session.upload(QStringLiteral("Delete"));
    mDeleteLog.writeFailure(TrashSessionLog::kDeleteFailure, message, QStringLiteral("\nEnd Time: %1"));
    mPosting.session.record(QStringLiteral("Delete"), mTotalFileCount, 0, mDeleteLog.filePath(), mDeleteLog.startTime());
    mPosting.report(QStringLiteral("Delete"), QStringLiteral("Failure"));
    // Last: both may sign out and drop the view.
    if (message.toLower().contains(QLatin1String("encryption verification failed")) &&
        mFailureActions.encryptionMismatch)
        mFailureActions.encryptionMismatch();
    if (message.contains(QLatin1String("device is deleted/removed.")) && mFailureActions.computerDeleted)
        mFailureActions.computerDeleted();
}

void TrashViewController::deleteDidCancel(VornDeleteController &)
{
    stopAnimation();
    keeper()->setOperationStatus(QStringLiteral("Success"));
    mDeleteLog.write(QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    mPosting.session.record(QStringLiteral("Delete"), mTotalFileCount, 0, mDeleteLog.filePath(),
                            mDeleteLog.startTime());
}

// ---------------------------------------------------------------------------------------------
// Restore

void TrashViewController::DownloadButton()
{
    if (mRestoreRunning && mRestoreRunning()) {
        alert(QStringLiteral("Unable to proceed as another instance of the restore operation is underway."),
              QStringLiteral("Restore in progress"));
        return;
    }
    mProgressPane->take();
    if (!restoreDestination().isEmpty())
        QDir().mkpath(restoreDestination());
    if (isVersionViewShown() && mVersionView->isVersionTableRowSelected()) {
        // Shown first: a restore that ends at once takes the pane away again.
        mProgressPane->showProgressView();
        mVersionView->setIsVornTrash(true);
        mVersionView->setIsLocalDiskOperation(false);
        mVersionView->performVersionRestore();
        return;
    }
    QVariantList records;
    QVariantMap sizes;
    for (const FileSystemNode &item : mPager.results().items()) {
        if (!mCheckedItems.contains(item.fullPath))
            continue;
        sizes.insert(item.fullPath, item.isAFile);
        records.append(QVariantMap{
            {QStringLiteral("FileName"), item.fullPath},
            {QStringLiteral("FileType"), item.isAFile ? QStringLiteral("File") : QStringLiteral("Folder")},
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
    PropertyList::write(files->pathForApplicationFile(ApplicationFile::RestoreSetSizePath), records);
    PropertyList::write(files->pathForApplicationFile(ApplicationFile::RestoresetPath), sizes);
    mTotalFileCount = records.size();
    // Shown first: a restore that ends at once takes the pane away again.
    mRestoreButton->setEnabled(false);
    mRestoreButton->setToolTip(QStringLiteral("Restore in progress"));
    mProgressPane->showProgressView();
    if (!mStartRestore(4))
        restoreDidEnd();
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
    if (const std::optional<QString> folder = ResultsRestoreDestination::choose(
            this, restoreDestination(), mChooseFolder,
            [this](const QString &text) { alert(text, QStringLiteral("Permission denied!")); })) {
        setRestoreDestination(*folder);
        if (mDestinationChosen)
            mDestinationChosen(*folder);
    }
}

void TrashViewController::restoreDidEnd()
{
    mRestoreButton->setEnabled(true);
    mRestoreButton->setToolTip(QStringLiteral("Restore files"));
    mProgressPane->removeProgressView();
}

void TrashViewController::stopProcess()
{
    mRestoreButton->setToolTip(QStringLiteral("Restore files"));
    if (ProgressViewController *panel = mProgressPane->progressViewController())
        panel->setProgressStatus(ZPLocalizedString(QStringLiteral("Stopping restore operation...")));
    if (mStopRestore)
        mStopRestore();
    mRestoreButton->setEnabled(true);
}

void TrashViewController::hideRestoreControls(bool hidden)
{
    for (QWidget *control :
         {static_cast<QWidget *>(mRestoreButton), static_cast<QWidget *>(mDestinationButton),
          static_cast<QWidget *>(mRestoreDestinationLabel), static_cast<QWidget *>(mOpLabel),
          static_cast<QWidget *>(mOutputLabel)})
        control->setHidden(hidden);
    if (hidden) {
        mOutputLabel->clear();
        mPageControl->hide();
    } else {
        mPageControl->show();
        showPageCount();
    }
}

// ---------------------------------------------------------------------------------------------
// Versions

QMenu *TrashViewController::contextMenuFor(int row)
{
    if (!mMenu)
        mMenu = new QMenu(this);
    mMenu->clear();
    QAction *versions = mMenu->addAction(QStringLiteral("Versions"));
    const QList<FileSystemNode> &items = mPager.results().items();
    versions->setEnabled(row >= 0 && row < items.size() && items.at(row).fileVersion.toInt() > 1);
    connect(versions, &QAction::triggered, this, [this, row] { ShowVersionHistory(row); });
    return mMenu;
}

void TrashViewController::ShowVersionHistory(int row)
{
    const QList<FileSystemNode> &items = mPager.results().items();
    if (row < 0 || row >= items.size())
        return;
    const QString full = items.at(row).fullPath;
    const QString path = full.startsWith(QLatin1Char('/')) ? full : QLatin1Char('/') + full;
    VornVersionHistoryController &history = mVersionFetch->begin(mPrepareVersions);
    history.setIsVornTrash(true);
    history.setMIsLocalDiskOperation(false);
    mVersionFetch->start(path, path);
}

void TrashViewController::restoreVersionFromPanel(VersionViewController &panel)
{
    if (!mStartVersionRestore) {
        alert(QStringLiteral("Restore is not available."));
        restoreDidEnd();
        return;
    }
    mRestoreButton->setEnabled(false);
    mRestoreButton->setToolTip(QStringLiteral("Restore in progress"));
    mStartVersionRestore(panel);
}
