// Restoring search results and their versions: the restore set is written here and the restore
// view runs it.
#include "app/search/SearchViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreDestination.h"
#include "app/search/SearchRestoreSet.h"
#include "app/signin/QVAccountStateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

} // namespace

bool SearchViewController::localVolumeGone()
{
    if (!mIsLocalSearch)
        return false;
    const bool present = mLocalVolumePresent
                             ? mLocalVolumePresent()
                             : [] {
                                   const QString drive = QVSupportFileManager::idFileManager()->restoreDestinationDrive();
                                   return !drive.isEmpty() && QFileInfo(drive).isDir();
                               }();
    if (present)
        return false;
    alert(localized("Unable to proceed as destination volume ejected."));
    return true;
}

// The refusals every restore start shares; true when the start stops here.
bool SearchViewController::refuseRestoreStart()
{
    if (localVolumeGone())
        return true;
    if (!mRestoreTarget) {
        // No restore view to hand over to: say so rather than pretend.
        alert(localized("Restore is not available."));
        return true;
    }
    if (mRestoreTarget->isRestoreRunning()) {
        alert(localized("Unable to proceed as another instance of the restore operation is underway."),
              localized("Restore in progress"));
        return true;
    }
    return false;
}

bool SearchViewController::versionRowChosen() const
{
    return isVersionViewShown() && mVersionView->isVersionTableRowSelected();
}

void SearchViewController::DownloadButton()
{
    if (refuseRestoreStart())
        return;
    mProgressPane->take();
    const QString destination = mRestoreTarget->restoreDestination();
    if (!destination.isEmpty())
        QDir().mkpath(destination);
    if (versionRowChosen()) {
        // Shown first: a restore that ends at once takes the pane away again.
        mProgressPane->showProgressView();
        mVersionView->setIsLocalDiskOperation(mIsLocalSearch);
        mVersionView->performVersionRestore();
        return;
    }
    const SearchRestoreSet set = SearchRestoreSet::checkedItems(mPager.results().items(), mCheckedItems, mIsLocalSearch);
    // The mode is set before the empty check, as the restore view would see it.
    if (mIsLocalSearch || mIsVorn)
        mRestoreTarget->setLocalDiskRestore(mIsLocalSearch);
    if (set.isEmpty()) {
        alert(localized("Please select a file that you wish to restore."));
        return;
    }
    mRestoreButton->setEnabled(false);
    mRestoreButton->setToolTip(localized("Restore in progress"));
    if (!handOver(set, 7))
        enableRestoreButton();
}

void SearchViewController::DownloadFileMenu(int row)
{
    if (refuseRestoreStart())
        return;
    const QList<FileSystemNode> &items = mPager.results().items();
    if (row < 0 || row >= items.size())
        return;
    mProgressPane->take();
    if (versionRowChosen()) {
        // Shown first: a restore that ends at once takes the pane away again.
        mProgressPane->showProgressView();
        mVersionView->setIsLocalDiskOperation(mIsLocalSearch);
        mVersionView->performVersionRestore();
        return;
    }
    if (mIsLocalSearch || mIsVorn)
        mRestoreTarget->setLocalDiskRestore(mIsLocalSearch);
    handOver(SearchRestoreSet::oneItem(items.at(row), mIsLocalSearch), 6);
}

bool SearchViewController::handOver(const SearchRestoreSet &set, int type)
{
    mRestoreTarget->markRestoreOrigin(mIsLocalSearch ? ResultsRestoreTarget::Origin::LocalSearch
                                                     : ResultsRestoreTarget::Origin::Search);
    if (!set.write(mIsLocalSearch, mRestoreTarget->localRestoreSourceVolume())) {
        alert(localized("Unable to save the restore set."));
        return false;
    }
    mTotalFileCount = set.records().size();
    // Shown first: a restore that ends at once takes the pane away again.
    mProgressPane->showProgressView();
    mRestoreTarget->startRestoreOperationWithType(type);
    return true;
}

void SearchViewController::setRestoreDestination(const QString &path)
{
    mRestoreDestinationLabel->setText(path);
    mRestoreDestinationLabel->setToolTip(path);
}

QString SearchViewController::restoreDestination() const
{
    return mRestoreDestinationLabel->text();
}

void SearchViewController::openPanel()
{
    if (const std::optional<QString> folder = ResultsRestoreDestination::choose(
            this, restoreDestination(), mChooseFolder,
            [this](const QString &text) { alert(text, localized("Permission denied!")); })) {
        setRestoreDestination(*folder);
        if (mRestoreTarget)
            mRestoreTarget->setRestoreDestination(*folder);
    }
}

void SearchViewController::enableRestoreButton()
{
    mRestoreButton->setEnabled(true);
    mRestoreButton->setToolTip(localized("Restore files"));
}

void SearchViewController::restoreDidFinish()
{
    enableRestoreButton();
    mProgressPane->removeProgressView();
}

void SearchViewController::hideRestoreControls(bool hidden)
{
    // While the panel is shown the restore controls and the status lines make way; back again,
    // the page count is shown anew.
    for (QWidget *control : {static_cast<QWidget *>(mRestoreButton), static_cast<QWidget *>(mDestinationButton),
                             static_cast<QWidget *>(mRestoreDestinationLabel), static_cast<QWidget *>(mOpLabel),
                             static_cast<QWidget *>(mOutputLabel)})
        control->setHidden(hidden);
    if (hidden) {
        mOutputLabel->clear();
        mPageControl->hide();
    } else if (mIsVorn) {
        mPageControl->setVisible(!mIsLocalSearch);
        showPageCount();
    }
}

void SearchViewController::stopProcess()
{
    // The pane stays until the restore view reports the end.
    enableRestoreButton();
    if (mRestoreTarget && mRestoreTarget->isRestoreRunning())
        mRestoreTarget->stopRestore();
}

// ---------------------------------------------------------------------------------------------
// Versions

void SearchViewController::ShowVersionHistory(int row)
{
    const QList<FileSystemNode> &items = mPager.results().items();
    if (row < 0 || row >= items.size())
        return;
    const FileSystemNode &item = items.at(row);
    VornVersionHistoryController &history = mVersionFetch->begin(mPrepareVersions);
    QString path;
    QString shown;
    if (mIsLocalSearch) {
        path = QStringLiteral("/%1/%2").arg(item.folderID, item.encFileName);
        shown = item.fullPath;
        history.setMpcName(item.mpcName);
        history.setDestination(
            QVAccountStateFiles::currentBackupPath(
                SystemLocations::volumePath(QVSupportFileManager::idFileManager()->restoreDestinationDrive()),
                User::sharedUser()->UserName()) +
            QLatin1Char('/') + item.mpcName);
        history.setMIsLocalDiskOperation(true);
    } else {
        path = item.fullPath.startsWith(QLatin1Char('/')) ? item.fullPath : QLatin1Char('/') + item.fullPath;
        shown = path;
        history.setMIsLocalDiskOperation(false);
        history.setDeviceId(mRestoreDeviceId);
    }
    mVersionFetch->start(path, shown);
}

void SearchViewController::restoreVersionFromPanel(VersionViewController &panel)
{
    if (mRestoreTarget)
        mRestoreTarget->startVersionRestore(panel);
}
