// Put back, empty trash, restore and versions of the dedup trash view.
#include "app/trash/TrashDeduplicationViewController.h"

#include "common/account/User.h"
#include "app/foundation/AppOnlineLogController.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "app/onlinebackup/TreeViewNode.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreSetFiles.h"
#include "app/restore/RestoreTreeModel.h"
#include "common/ui/AlertBox.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

const QString kPutBackObject = QStringLiteral("PutbackOperationDidFail");

// The session-log keeper the shell's upload reads.
app::AppOnlineLogController *keeper()
{
    return app::AppOnlineLogController::SharedOnlineLogController();
}

} // namespace

QString TrashDeduplicationViewController::treePathOfMovedItem(const QString &reported, bool newDatabaseFlow)
{
    QStringList parts = reported.mid(1).split(QLatin1Char('/'));
    if (!newDatabaseFlow && !parts.isEmpty())
        parts.removeFirst(); // the device's folder
    QString joined = QDir::cleanPath(parts.join(QLatin1Char('/')));
    while (joined.startsWith(QLatin1Char('/')))
        joined.remove(0, 1);
    return joined == QLatin1String(".") ? QString() : joined;
}

// ---------------------------------------------------------------------------------------------
// Put back

void TrashDeduplicationViewController::performPutBackOperation()
{
    const QStringList items = restoreFiles();
    if (items.isEmpty()) {
        alert(localized("Please select a file/folder that you wish to putback."));
        return;
    }
    keeper()->startViewOperation(QStringLiteral("Success"));
    mPutBackLog.start(QStringLiteral("PutBack"), QStringLiteral("PutBack Operation"),
                      TrashSessionLog::kMovedContent, items);
    mPutBackCount = items.size();
    mPosting.notify(QStringLiteral("PutBack"), kPutBackObject, QStringLiteral("Inprogress"), mPutBackLog.startTime(),
                    mPutBackCount);
    mPutBack = std::make_unique<VornMoveToOriginalController>();
    mPutBack->setDelegate(this);
    prepare(*mPutBack);
    QStringList paths;
    for (const QString &item : items)
        paths << (item.startsWith(QLatin1Char('/')) ? item : QLatin1Char('/') + item);
    mPutBack->setFilesArray(paths);
    mPutBack->moveFilesToOriginalLocation();
    setOperationName(localized("Moving..."));
}

void TrashDeduplicationViewController::MoveToOriginalFinishSuccessfully(VornMoveToOriginalController &,
                                                                const QVariantMap &output)
{
    setOperationName(QString());
    const bool newFlow = User::sharedUser()->isNewDBVornUser();
    QStringList values;
    for (auto it = output.cbegin(); it != output.cend(); ++it)
        if (it.key().startsWith(QLatin1String("moved")))
            values << it.value().toString();
    TreeViewController &tree = mModel->treeViewController();
    for (const QString &value : values) {
        const QString path = treePathOfMovedItem(value, newFlow);
        mPutBackLog.write(QStringLiteral("Moved file %1").arg(path), false);
        ZPBackupProgressLogger::progressLogger()->logSyncInteractiveSession(QStringLiteral("Moved file %1").arg(path), false);
        // The tree names items as the listing does, with or without the leading "/".
        for (const QString &candidate : {path, QLatin1Char('/') + path}) {
            if (tree.nodeForPath(candidate))
                mModel->removePath(candidate);
            tree.mBackupSet().remove(candidate);
        }
    }
    if (!values.isEmpty()) {
        keeper()->AppendOperationMessage(
            QStringLiteral("%1 \n %2 %3 Moved to original location successfully")
                .arg(values.join(QLatin1Char('\n')))
                .arg(values.size())
                .arg(values.size() < 2 ? QStringLiteral("item") : QStringLiteral("items")));
        mPosting.session.upload(QStringLiteral("Move to Original"));
        saveDataToDisk();
    }
    mPutBackLog.write(QStringLiteral("End time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    mPutBackLog.write(QStringLiteral("Moved successfully"));
    mPutBackLog.write(TrashSessionLog::kSeparator);
    mPosting.session.record(QStringLiteral("PutBack"), values.size(), 0, mPutBackLog.filePath(),
                            mPutBackLog.startTime());
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(QStringLiteral("Moved successfully"), true);
    mPosting.notify(QStringLiteral("PutBack"), kPutBackObject, QStringLiteral("Success"), mPutBackLog.startTime(),
                    values.size());
    mPosting.report(QStringLiteral("PutBack"), QStringLiteral("Success"));
    updatePlaceholder();
}

void TrashDeduplicationViewController::MoveToOriginalDidFailWithError(const QString &message,
                                                              VornMoveToOriginalController &)
{
    keeper()->AppendOperationMessage(message);
    keeper()->setOperationStatus(QStringLiteral("Failure"));
    mPutBackLog.writeFailure(TrashSessionLog::kPutBackFailure, message, QStringLiteral("End time: %1"));
    mPosting.session.record(QStringLiteral("PutBack"), 0, 0, mPutBackLog.filePath(), mPutBackLog.startTime());
    setOperationName(QString());
    mPosting.notify(QStringLiteral("PutBack"), kPutBackObject, QStringLiteral("Failed"), mPutBackLog.startTime(), 0);
    // The report carries the real outcome.
    mPosting.report(QStringLiteral("PutBack"), QStringLiteral("Failure"));
    if (message.toLower().contains(QLatin1String("encryption verification failed"))) {
        if (mFailureActions.encryptionMismatch)
            mFailureActions.encryptionMismatch();
        if (mBack)
            mBack();
    }
}

// ---------------------------------------------------------------------------------------------
// Empty trash

void TrashDeduplicationViewController::performEmptyTrash()
{
    if (mEmptyTrashInProgress || !mDelete)
        return;
    const QString question = localized("Your trash items will be automatically deleted within 30 days.\n Would you "
                                       "like to empty the trash items completely?");
    const auto askHere = [this, &question] {
        AlertBox::Options options;
        options.title = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
        options.message = question;
        options.icon = QMessageBox::Question;
        options.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
        options.escapeButton = 1; // "No" keeps the trash
        options.parent = this;
        return AlertBox::run(options) == 0;
    };
    const bool yes = mAsk ? mAsk(question) : askHere();
    if (!yes)
        return;
    setOperationName(localized("Deleting..."));
    mEmptyTrashInProgress = true;
    mDeleteLog.start(QStringLiteral("Delete"), QStringLiteral("Delete Operation"),
                     TrashSessionLog::kDeleteContent, {QStringLiteral("/")});
    mDelete->startDelete({QStringLiteral("/")});
}

void TrashDeduplicationViewController::deleteDidStart(VornDeleteController &)
{
    keeper()->startViewOperation(QStringLiteral("Success"));
}

void TrashDeduplicationViewController::deleteDidReceiveData(const QString &item)
{
    const QString line = QStringLiteral("Deleted [%1] File: %2")
                             .arg(ZPUtilityBase::getSessionLogTime().toUpper(), item.mid(1));
    ZPBackupProgressLogger::progressLogger()->logSyncInteractiveSession(line, false);
    keeper()->AppendOperationMessage(line);
}

void TrashDeduplicationViewController::deleteDidReceiveErrors(const QString &item)
{
    if (!item.isEmpty())
        mDeleteLog.write(item);
}

void TrashDeduplicationViewController::deleteDidFinishSuccessfully(VornDeleteController &)
{
    setOperationName(QString());
    saveEmptyDataToDisk();
    refresh();
    mEmptyTrashInProgress = false;
    keeper()->AppendOperationMessage(QStringLiteral("Emptied Trash"));
    mPosting.session.upload(QStringLiteral("Delete"));
    mDeleteLog.write(QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    keeper()->setOperationStatus(QStringLiteral("Success"));
    // Emptying the whole trash counts no items: the record shows dashes.
    mPosting.session.record(QStringLiteral("Delete"), 0, 0, mDeleteLog.filePath(), mDeleteLog.startTime(), true);
    mDeleteLog.write(QStringLiteral("Emptied Trash successfully"));
    mDeleteLog.write(TrashSessionLog::kSeparator);
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(QStringLiteral("Deleted(Trash) successfully"), true);
    mPosting.report(QStringLiteral("Delete"), QStringLiteral("Success"));
}

void TrashDeduplicationViewController::deleteDidFailWithError(const QString &message, VornDeleteController &)
{
    setOperationName(QString());
    mEmptyTrashInProgress = false;
    keeper()->AppendOperationMessage(message);
    keeper()->setOperationStatus(QStringLiteral("Failure"));
    mPosting.session.upload(QStringLiteral("Delete"));
    mDeleteLog.writeFailure(TrashSessionLog::kDeleteFailure, message, QStringLiteral("\nEnd Time: %1"));
    mPosting.session.record(QStringLiteral("Delete"), 0, 0, mDeleteLog.filePath(), mDeleteLog.startTime(), true);
    mPosting.report(QStringLiteral("Delete"), QStringLiteral("Failure"));
    // The reactions a delete has: the key alert, or a sign-out for a computer adopted elsewhere or
    // deleted, named in any letter case.
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("encryption verification failed")) && mFailureActions.encryptionMismatch)
        mFailureActions.encryptionMismatch();
    if (lower.contains(QLatin1String("failed to get the device information")) && mFailureActions.computerAdopted)
        mFailureActions.computerAdopted();
    if (lower.contains(QLatin1String("device is deleted/removed.")) && mFailureActions.computerDeleted)
        mFailureActions.computerDeleted();
}

void TrashDeduplicationViewController::deleteDidCancel(VornDeleteController &)
{
    setOperationName(QString());
    mEmptyTrashInProgress = false;
    mDeleteLog.write(QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    keeper()->setOperationStatus(QStringLiteral("Success"));
    mPosting.session.record(QStringLiteral("Delete"), 0, 0, mDeleteLog.filePath(), mDeleteLog.startTime(), true);
}

// ---------------------------------------------------------------------------------------------
// Restore

void TrashDeduplicationViewController::startTrashRestore()
{
    if (!mRestoreTarget) {
        // No restore view to hand over to: say so rather than pretend.
        alert(localized("Restore is not available."));
        return;
    }
    if (mRestoreTarget->isRestoreRunning()) {
        alert(localized("Unable to proceed as another instance of the restore operation is underway."),
              localized("Restore in progress"));
        return;
    }
    const bool versionChosen = isVersionViewShown() && mVersionView->isVersionTableRowSelected();
    const QVariant records = PropertyList::read(RestoreSetFiles::sizeFile(RestoreSetFiles::Kind::DedupTrash));
    if (!versionChosen && records.toList().isEmpty()) {
        alert(localized("Please select a file/folder that you wish to restore."));
        return;
    }
    mRestoreNowBtn->setEnabled(false);
    mRestoreTarget->markRestoreOrigin(ResultsRestoreTarget::Origin::TrashTree);
    if (versionChosen) {
        // Shown first: a restore that ends at once takes the pane away again.
        mProgressPane->showProgressView();
        mVersionView->setIsLocalDiskOperation(false);
        mVersionView->performVersionRestore();
        return;
    }
    mProgressPane->showProgressView();
    mRestoreTarget->setLocalDiskRestore(false);
    mRestoreTarget->startRestoreOperationWithType(5);
}

void TrashDeduplicationViewController::restoreDidEnd()
{
    mRestoreNowBtn->setEnabled(true);
    mProgressPane->removeProgressView();
}

void TrashDeduplicationViewController::stopProcess()
{
    if (ProgressViewController *panel = mProgressPane->progressViewController())
        panel->setProgressStatus(localized("Stopping restore operation..."));
    if (mRestoreTarget && mRestoreTarget->isRestoreRunning())
        mRestoreTarget->stopRestore();
    mRestoreNowBtn->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Versions

void TrashDeduplicationViewController::showVersionHistory(TreeViewNode *node)
{
    if (mReindexing && mReindexing()) {
        alert(localized("Unable to proceed as database re-indexing is underway."));
        return;
    }
    if (!node)
        return;
    const QString path = node->fullPath().startsWith(QLatin1Char('/')) ? node->fullPath()
                                                                       : QLatin1Char('/') + node->fullPath();
    VornVersionHistoryController &history = mVersionFetch->begin();
    history.setIsDedupTrash(true);
    // Outside dedup servers (the newer database flow) the trash's own versions are the standard
    // trash's; the live file's would be the wrong list.
    history.setIsVornTrash(!ZPUtilityBase::isDedupServer());
    mVersionView->setIsVornTrash(!ZPUtilityBase::isDedupServer());
    prepare(history);
    history.setMIsLocalDiskOperation(false);
    history.setDeviceId(mRestoreDeviceId);
    mVersionFetch->start(path, path);
}

void TrashDeduplicationViewController::restoreVersionFromPanel(VersionViewController &panel)
{
    if (mRestoreTarget)
        mRestoreTarget->startVersionRestore(panel);
}
