// The search view's delete of checked results.
#include "search/SearchViewController.h"

#include "account/QVSupportFileManager.h"
#include "account/User.h"
#include "logging/ZPBackupProgressLogger.h"
#include "platform/MainBundle.h"
#include "platform/PropertyList.h"
#include "platform/ZPLocalizedString.h"
#include "search/DeleteQuestion.h"
#include "search/SearchLocalDelete.h"
#include "utility/ZPUtilityBase.h"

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
    if (!mIsVorn || !mVornSearch)
        return;
    QStringList paths = mCheckedItems.values();
    paths.sort();
    if (paths.isEmpty()) {
        displayMessage(QStringLiteral("Select file(s) to delete"));
        return;
    }
    if (!askDeleteSelectedItems(this, mConfirm))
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
    if (!mIsVorn || !mVornSearch)
        return;
    if (!askDeleteSelectedItems(this, mConfirm))
        return;
    startOnlineDelete({items.at(row).fullPath});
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
    if (!askDeleteSelectedItems(this, mConfirm))
        return false;
    VornDeleteController &del = deleteController();
    del.setMFileGroupsForDelete(set.fileGroups);
    del.setMFolderSetFordelete(set.folders);
    del.setMIsLocalDelete(true);
    del.setDestinationPath(QStringLiteral("%1/%2Local/%3")
                               .arg(QVSupportFileManager::idFileManager()->restoreDestinationDrive(),
                                    ZPLocalizedString(QStringLiteral("ApplicationName")),
                                    User::sharedUser()->UserName()));
    mLocalDeleted = chosen;
    startDelete(set.paths, title);
    return true;
}

void SearchViewController::startOnlineDelete(const QStringList &paths)
{
    // Account paths are whole: a local delete's device folder left on the shared controller
    // would place them below it and delete nothing.
    VornDeleteController &del = deleteController();
    del.setMIsLocalDelete(false);
    del.setDestinationPath(QString());
    startDelete(paths);
}

void SearchViewController::startDelete(const QStringList &paths, const QString &title)
{
    const QString folder =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(42) + QStringLiteral("/Delete");
    // The session folder may be missing on a fresh account; a delete without its log would be lost.
    QDir().mkpath(folder);
    mDeleteSessionFilePath = QStringLiteral("%1/%2").arg(folder, ZPUtilityBase::getLogTime());
    deleteController().setDelegate(this);
    sessionLog(QStringLiteral("%1 Version: %2")
                   .arg(ZPLocalizedString(QStringLiteral("ApplicationName")),
                        PropertyList::readDictionary(
                            MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")))
                            .value(QStringLiteral("CFBundleVersion"))
                            .toString()));
    sessionLog(title, false);
    sessionLog(QStringLiteral("Username: %1").arg(User::sharedUser()->UserName()), false);
    mDeleteStartTime = ZPUtilityBase::getSessionLogTime();
    sessionLog(QStringLiteral("Start Time: %1").arg(mDeleteStartTime), false);
    sessionLog(QStringLiteral("\nDelete Content:\n%1\n").arg(paths.join(QLatin1Char('\n'))));
    mTotalFileCount = paths.size();
    startAnimation();
    mOpLabel->setText(QStringLiteral("Deleting..."));
    if (!mDelete->mIsLocalDeleteFlag())
        mLocalDeleted.clear();
    if (mDelete->mIsLocalDeleteFlag())
        mDelete->startLocalDelete();
    else
        mDelete->startDelete(paths);
}

void SearchViewController::deleteDidStart(VornDeleteController &)
{
    mDeleteResult.clear();
}

void SearchViewController::deleteDidReceiveData(const QString &item)
{
    mDeleteResult.append(item);
    QString shown = item.mid(1);
    // On a dedup server the first element is the device's folder.
    if (ZPUtilityBase::isDedupServer())
        shown = shown.section(QLatin1Char('/'), 1);
    sessionLog(
        QStringLiteral("Deleted [%1] File: %2").arg(ZPUtilityBase::getSessionLogTime().toUpper(), shown),
        false);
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
    mSearchDeleteButton->setEnabled(true);
    sessionLog(QStringLiteral("\nEnd Time: %1\n").arg(ZPUtilityBase::getSessionLogTime()));
    sessionLog(QStringLiteral("Deleted successfully"));
    sessionLog(QString(50, QLatin1Char('-')) + QLatin1Char('\n'));
    const qint64 deleted = mDeleteResult.size();
    mDeleteResult.clear();
    stopAnimation();
    if (mBackgroundRequest)
        mBackgroundRequest(QStringLiteral("bckp"));
    handDeleteSession(QStringLiteral("Success"), true);
    if (!mLocalDeleted.isEmpty()) {
        // A local device's rows leave the results; the device is not searched again.
        const QSet<QString> gone = std::exchange(mLocalDeleted, {});
        mPager.results().removeItems(gone);
        mOutputLabel->setText(deletedText(gone.size()));
        reloadTable();
        return;
    }
    if (deleted == 0) {
        reloadTable();
        return;
    }
    mOutputLabel->setText(deletedText(deleted));
    mPager.listPageAgain(QStringLiteral("Searching"));
}

void SearchViewController::deleteDidFailWithError(const QString &message, VornDeleteController &)
{
    mSearchDeleteButton->setEnabled(true);
    stopAnimation();
    if (!message.isEmpty()) {
        sessionLog(message.contains(QLatin1String("unauthorized user"))
                       ? QStringLiteral("Unable to perform delete operation.\nReason: Unexpected error")
                       : QStringLiteral("\nDelete operation failed with error: %1").arg(message));
        sessionLog(QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    }
    // A failure without a reason is handed over too: the run must leave its trace.
    handDeleteSession(QStringLiteral("Failure"), true);
    mOutputLabel->setText(message);
}

void SearchViewController::deleteDidCancel(VornDeleteController &)
{
    mSearchDeleteButton->setEnabled(true);
    mLocalDeleted.clear();
    sessionLog(QStringLiteral("End Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    handDeleteSession(QString(), false);
}

void SearchViewController::handDeleteSession(const QString &status, bool upload)
{
    const QString operation =
        mDelete && mDelete->mIsLocalDeleteFlag() ? QStringLiteral("Local Delete") : QStringLiteral("Delete");
    if (upload)
        mSession.upload(operation);
    mSession.record(operation, mTotalFileCount, 0, mDeleteSessionFilePath, mDeleteStartTime);
    if (!status.isEmpty())
        mSession.report(QStringLiteral("Delete"), status);
}
