// The search view's delete of checked results.
#include "app/search/SearchViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "app/foundation/AppListingUpdaters.h"
#include "app/foundation/OnlineListingQueries.h"
#include "app/foundation/AppOnlineLogController.h"
#include "app/foundation/ServiceWebPage.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/search/DeleteQuestion.h"
#include "app/search/SearchLocalDelete.h"
#include "app/signin/QVAccountData.h"
#include "app/signin/QVAccountStateFiles.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>

namespace {

QString deletedText(qint64 count)
{
    return QStringLiteral("%1 %2 deleted")
        .arg(count)
        .arg(count < 2 ? QStringLiteral("item") : QStringLiteral("items"));
}

} // namespace

VornDeleteController &SearchViewController::deleteController()
{
    if (!mDelete) {
        mDelete = std::make_unique<VornDeleteController>();
        mDelete->setExecutorPath(mVornSearch ? mVornSearch->executorPath()
                                             : ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    }
    return *mDelete;
}

void SearchViewController::setChecked(const QString &path, bool checked)
{
    if (checked)
        mCheckedItems.insert(path);
    else
        mCheckedItems.remove(path);
}

void SearchViewController::sessionLog(const QString &text, bool flush)
{
    if (!mDeleteSessionFilePath.isEmpty())
        ZPBackupProgressLogger::progressLogger()->writeSessionLog(text, mDeleteSessionFilePath, flush);
}

void SearchViewController::deleteButton()
{
    if (mIsLocalSearch) {
        if (deleteLocalResults(mCheckedItems, QStringLiteral("Local Delete Operation")))
            mCheckedItems.clear();
        return;
    }
    if (mIsVorn ? !mVornSearch : !mRsyncSearch)
        return;
    QStringList paths = mCheckedItems.values();
    paths.sort();
    if (paths.isEmpty()) {
        displayMessage(QStringLiteral("Select file(s) to delete"));
        return;
    }
    if (refuseSnapshotDelete(paths))
        return;
    if (!askDeleteSelectedItems(this, mConfirm, paths))
        return;
    // One delete at a time from the toolbar: the button comes back when the run ends.
    mSearchDeleteButton->setEnabled(false);
    startOnlineDelete(paths);
    mCheckedItems.clear();
}

void SearchViewController::DeleteFileMenu(int row)
{
    const QList<FileSystemNode> &items = mPager.results().items();
    if (row < 0 || row >= items.size() || items.at(row).fullPath == QLatin1String("/"))
        return;
    if (mIsLocalSearch) {
        // The check marks are left as they are.
        deleteLocalResults({items.at(row).fullPath}, QStringLiteral("Delete Operation"));
        return;
    }
    if (mIsVorn ? !mVornSearch : !mRsyncSearch)
        return;
    QString path = items.at(row).fullPath;
    if (refuseSnapshotDelete({path}))
        return;
    if (!askDeleteSelectedItems(this, mConfirm, {path}))
        return;
    if (!mIsVorn) {
        const QString root = mRsyncSearch->rootPath();
        if (!path.startsWith(root))
            path = QDir::cleanPath(root + QLatin1Char('/') + path);
    }
    startOnlineDelete({path});
}

bool SearchViewController::refuseSnapshotDelete(const QStringList &paths)
{
    if (mIsVorn)
        return false;
    for (const QString &path : paths) {
        if (path.contains(QLatin1String("BackUp_nightly."))) {
            alert(ZPLocalizedString(QStringLiteral("The snapshot files selected cannot be deleted.")));
            return true;
        }
    }
    return false;
}

bool SearchViewController::deleteLocalResults(const QSet<QString> &chosen, const QString &title)
{
    if (localVolumeGone())
        return false;
    const SearchLocalDelete set = SearchLocalDelete::fromChecked(mPager.results().items(), chosen);
    if (set.paths.isEmpty()) {
        displayMessage(QStringLiteral("Select file(s) to delete"));
        return false;
    }
    if (!askDeleteSelectedItems(this, mConfirm, set.paths))
        return false;
    VornDeleteController &del = deleteController();
    del.setMFileGroupsForDelete(set.fileGroups);
    del.setMFolderSetFordelete(set.folders);
    del.setMIsLocalDelete(true);
    del.setDestinationPath(QVAccountStateFiles::currentBackupPath(
        QVSupportFileManager::idFileManager()->restoreDestinationDrive(), User::sharedUser()->UserName()));
    mDeleteKind = DeleteKind::Local;
    mLocalFolderSet = set.folders;
    startDelete(set.paths, title);
    return true;
}

void SearchViewController::startOnlineDelete(const QStringList &paths)
{
    if (!mIsVorn) {
        mDeleteKind = DeleteKind::Sister;
        startDelete(paths);
        return;
    }
    // Account paths are whole: a local delete's device folder left on the shared controller
    // would place them below it and delete nothing.
    VornDeleteController &del = deleteController();
    del.setMIsLocalDelete(false);
    del.setDestinationPath(QString());
    mDeleteKind = DeleteKind::Online;
    mLocalFolderSet.clear();
    startDelete(paths);
}

bool SearchViewController::isW2Account() const
{
    return mUserDetails && QVAccountData::isW2Account(mUserDetails());
}

RSyncDeleteController &SearchViewController::rsyncDeleteController()
{
    if (!mRsyncDelete) {
        mRsyncDelete = std::make_unique<RSyncDeleteController>();
        mRsyncDelete->setDelegate(this);
    }
    return *mRsyncDelete;
}

void SearchViewController::startDelete(const QStringList &paths, const QString &title)
{
    const QString folder = QVSupportFileManager::idFileManager()->pathForApplicationFile(
                               ApplicationFile::SessionLogsNewFolderPath) +
                           QStringLiteral("/Delete");
    // The session folder may be missing on a fresh account; a delete without its log would be lost.
    QDir().mkpath(folder);
    mDeleteSessionFilePath = QStringLiteral("%1/%2").arg(folder, ZPUtilityBase::getLogTime());
    sessionLog(QStringLiteral("%1 Version: %2")
                   .arg(ZPUtilityBase::applicationName(),
                        PropertyList::readDictionary(
                            MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")))
                            .value(QStringLiteral("CFBundleVersion"))
                            .toString()));
    sessionLog(title, false);
    sessionLog(QStringLiteral("Username: %1").arg(User::sharedUser()->UserName()), false);
    if (mDeleteKind == DeleteKind::Local)
        sessionLog(QStringLiteral("Delete From: %1")
                       .arg(QVSupportFileManager::idFileManager()->restoreDestinationDrive()),
                   false);
    mDeleteStartTime = ZPUtilityBase::getSessionLogTime();
    sessionLog(QStringLiteral("Start Time: %1").arg(mDeleteStartTime), false);
    sessionLog(QStringLiteral("\nDelete Content:\n%1\n").arg(paths.join(QLatin1Char('\n'))));
    mTotalFileCount = paths.size();
    startAnimation();
    mOpLabel->setText(QStringLiteral("Deleting..."));
    if (mDeleteKind == DeleteKind::Sister) {
        // The delete script names paths without their leading "/".
        QStringList relative;
        for (const QString &path : paths)
            relative.append(path.startsWith(QLatin1Char('/')) ? path.mid(1) : path);
        rsyncDeleteController().startDelete(relative);
        return;
    }
    deleteController().setDelegate(this);
    if (mDeleteKind == DeleteKind::Local)
        mDelete->startLocalDelete();
    else
        mDelete->startDelete(paths);
}

void SearchViewController::deleteStarted()
{
    mDeleteResult.clear();
    mListOfFolderDeleteResult.clear();
    mListingDeletes.clear();
    app::AppOnlineLogController::SharedOnlineLogController()->startViewOperation(QStringLiteral("Success"));
}

void SearchViewController::deleteDidStart(VornDeleteController &)
{
    deleteStarted();
}

void SearchViewController::deleteDidStart(RSyncDeleteController &)
{
    deleteStarted();
}

void SearchViewController::itemDeleted(const QString &shown, const QString &listed, bool log)
{
    if (log) {
        const QString line =
            QStringLiteral("Deleted [%1] File: %2").arg(ZPUtilityBase::getSessionLogTime().toUpper(), shown);
        const bool sister = mDeleteKind == DeleteKind::Sister;
        sessionLog(line, sister);
        ZPBackupProgressLogger::progressLogger()->logSyncInteractiveSession(line, !sister);
        if (!sister)
            app::AppOnlineLogController::SharedOnlineLogController()->AppendOperationMessage(line);
    }
    // A local device's rows and listing follow at the end, from the rows the delete reported.
    if (mDeleteKind == DeleteKind::Local)
        return;
    mListingDeletes.append(listed);
    if (mRestoreTarget)
        mRestoreTarget->removeDeletedItem(shown.startsWith(QLatin1Char('/')) ? shown : QLatin1Char('/') + shown);
}

void SearchViewController::deleteDidReceiveData(const QString &item)
{
    mDeleteResult.append(item);
    QString shown = item.mid(1);
    // On a dedup server the first element is the device's folder.
    if (ZPUtilityBase::isDedupServer())
        shown = shown.section(QLatin1Char('/'), 1);
    // A chosen folder is reported as a folder, not as a deleted file.
    const QString bare = item.mid(1).chopped(item.isEmpty() ? 0 : std::min<qsizetype>(1, item.size() - 1));
    itemDeleted(shown, item, !mLocalFolderSet.contains(bare));
}

void SearchViewController::deleteDidReceiveData(const QVariantList &results)
{
    for (const QVariant &value : results) {
        const QString path = value.toMap().value(QStringLiteral("FilePath")).toString();
        if (path.isEmpty())
            continue;
        const QString shown = path.mid(1);
        mDeleteResult.append(shown);
        itemDeleted(shown, path, true);
    }
}

void SearchViewController::addMListOfFolderDeleteResult(const QString &folder)
{
    if (!folder.isNull())
        mListOfFolderDeleteResult.append(folder);
}

void SearchViewController::deleteDidReceiveErrors(const QString &item)
{
    mSearchDeleteButton->setEnabled(true);
    if (item.isEmpty())
        return;
    sessionLog(item.contains(QLatin1String("unauthorized user"))
                   ? QStringLiteral("Unable to perform delete operation.\nReason: Unexpected error")
                   : item);
}

void SearchViewController::deleteDidFinishSuccessfully(VornDeleteController &)
{
    deleteSucceeded();
}

void SearchViewController::deleteDidFinishSuccessfully(RSyncDeleteController &)
{
    deleteSucceeded();
}

void SearchViewController::deleteSucceeded()
{
    mSearchDeleteButton->setEnabled(true);
    sessionLog(QStringLiteral("\nEnd Time: %1\n").arg(ZPUtilityBase::getSessionLogTime()));
    sessionLog(QStringLiteral("Deleted successfully"));
    sessionLog(QString(50, QLatin1Char('-')) + QLatin1Char('\n'));
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(QStringLiteral("Deleted successfully"), true);
    const qint64 deleted = mDeleteResult.size();
    const QStringList reported = std::exchange(mDeleteResult, {});
    const QStringList folders = std::exchange(mListOfFolderDeleteResult, {});
    stopAnimation();
    // The listing database hears of the deletions before the engine refreshes it.
    OnlineListingQueries::addFilesToDeleteLater(std::exchange(mListingDeletes, {}), QStringLiteral("Search delete"));
    if (mBackgroundRequest)
        mBackgroundRequest(QStringLiteral("bckp"));
    app::AppOnlineLogController *logs = app::AppOnlineLogController::SharedOnlineLogController();
    logs->AppendOperationMessage(ZPLocalizedString(QStringLiteral("Deleted successfully")));
    logs->setOperationStatus(QStringLiteral("Success"));
    handDeleteSession(QStringLiteral("Success"), true);
    if (mDeleteKind == DeleteKind::Local) {
        // A local device is not searched again: the rows the delete reported leave the results.
        removeLocalRows(reported, folders);
        return;
    }
    if (deleted == 0) {
        reloadTable();
        return;
    }
    mOutputLabel->setText(deletedText(deleted));
    mCheckAllState = Qt::Unchecked;
    mCheckAll->setCheckState(Qt::Unchecked);
    if (mDeleteKind == DeleteKind::Sister) {
        mPager.clear();
        reloadTable();
        startAnimation();
        mOpLabel->setText(QStringLiteral("Searching"));
        mRsyncSearch->startSearch();
        return;
    }
    mPager.listPageAgain(QStringLiteral("Searching"));
}

void SearchViewController::removeLocalRows(const QStringList &reported, const QStringList &folders)
{
    // The engine names a device's file by its folder id and stored name, a chosen folder by its path.
    const QSet<QString> files(reported.cbegin(), reported.cend());
    QSet<QString> gone;
    for (const QString &folder : folders)
        gone.insert(QDir::cleanPath(folder));
    for (const QString &path : reported)
        if (path.endsWith(QLatin1Char('/')))
            gone.insert(QDir::cleanPath(path));
    QStringList listing;
    mPager.results().removeIf([&](const FileSystemNode &item) {
        const bool out = item.isAFile
                             ? files.contains(QStringLiteral("/%1/%2").arg(item.folderID, item.encFileName)) ||
                                   files.contains(item.fullPath)
                             : gone.contains(QDir::cleanPath(item.fullPath));
        if (out)
            listing.append(item.isAFile ? item.fullPath : QDir::cleanPath(item.fullPath) + QLatin1Char('/'));
        return out;
    });
    const auto updater = AppLocalListingUpdater::sharedDBManager();
    for (const QString &path : std::as_const(listing))
        updater->addFileToDelete(path);
    if (!reported.isEmpty())
        mOutputLabel->setText(deletedText(mTotalFileCount));
    reloadTable();
}

void SearchViewController::deleteDidFailWithError(const QString &message, VornDeleteController &)
{
    deleteFailed(message);
}

void SearchViewController::deleteDidFailWithError(const QString &message, RSyncDeleteController &)
{
    deleteFailed(message);
}

void SearchViewController::deleteFailed(const QString &message)
{
    mSearchDeleteButton->setEnabled(true);
    stopAnimation();
    // What went before the failure is gone from the account all the same.
    OnlineListingQueries::addFilesToDeleteLater(std::exchange(mListingDeletes, {}), QStringLiteral("Search delete"));
    if (!message.isEmpty()) {
        const QString line = message.contains(QLatin1String("unauthorized user"))
                                 ? QStringLiteral("Unable to perform delete operation.\nReason: Unexpected error")
                                 : QStringLiteral("\nDelete operation failed with error: %1").arg(message);
        sessionLog(line);
        ZPBackupProgressLogger::progressLogger()->logSyncInteractiveSession(line, true);
        app::AppOnlineLogController *logs = app::AppOnlineLogController::SharedOnlineLogController();
        logs->AppendOperationMessage(line);
        logs->setOperationStatus(QStringLiteral("Failure"));
        sessionLog(QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    }
    // A failure without a reason is handed over too: the run must leave its trace.
    handDeleteSession(QStringLiteral("Failure"), true);
    mOutputLabel->setText(message);
}

void SearchViewController::deleteDidCancel(VornDeleteController &)
{
    mSearchDeleteButton->setEnabled(true);
    OnlineListingQueries::addFilesToDeleteLater(std::exchange(mListingDeletes, {}), QStringLiteral("Search delete"));
    sessionLog(QStringLiteral("End Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    handDeleteSession(QString(), false);
}

void SearchViewController::onlineHelp()
{
    openWebPage(ServiceWebPage::searchHelp());
}

void SearchViewController::handDeleteSession(const QString &status, bool upload)
{
    const QString operation =
        mDeleteKind == DeleteKind::Local ? QStringLiteral("Local Delete") : QStringLiteral("Delete");
    if (upload)
        mSession.upload(operation);
    mSession.record(operation, mTotalFileCount, 0, mDeleteSessionFilePath, mDeleteStartTime);
    if (!status.isEmpty())
        mSession.report(QStringLiteral("Delete"), status);
}
