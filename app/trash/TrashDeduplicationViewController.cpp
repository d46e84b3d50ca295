#include "app/trash/TrashDeduplicationViewController.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "app/onlinebackup/TreeViewNode.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreSetFiles.h"
#include "app/restore/RestoreTreeModel.h"
#include "app/restore/VornRestoreListing.h"
#include "app/search/ComputerLine.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

RestoreSetFiles trashSetFiles()
{
    const User *user = User::sharedUser();
    return RestoreSetFiles(RestoreSetFiles::Kind::DedupTrash,
                           {user->UserName(), user->LoggedUserName(), user->isVornUser()});
}

} // namespace

TrashDeduplicationViewController::TrashDeduplicationViewController(std::unique_ptr<RestoreListing> listing,
                                                   QWidget *parent)
    : QWidget(parent)
{
    if (!listing)
        listing = std::make_unique<VornRestoreListing>();
    mModel = new RestoreTreeModel(std::move(listing), this);
    mModel->setRestoreSetProvider([this] { return restoreSetKeys(); });
    mModel->setSaveHandler([this] { saveDataToDisk(); });
    mModel->setFailureHandler([this](const QString &error) { listingFailed(error); });
    connect(mModel, &RestoreTreeModel::listingFinished, this, [this](const QString &, bool ok) {
        updatePlaceholder();
        // Each listing's end gives the restore view's pop-ups back; the device one on dedup
        // servers, and elsewhere only after a failure the engine gave no text for.
        if (mRestoreTarget)
            mRestoreTarget->setSourcePopupsEnabled(
                true, ZPUtilityBase::isDedupServer() || (!ok && !mListingFailedWithText));
    });

    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    auto *back = new QPushButton(QStringLiteral("<"), this);
    back->setObjectName(QStringLiteral("trashBackButton"));
    back->setToolTip(localized("Back to Restore"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (mBack)
            mBack();
    });
    auto *title = new QLabel(localized("Trash"), this);
    mMachineNameLbl = new QLabel(this);
    refreshButton = new QPushButton(localized("Refresh"), this);
    refreshButton->setObjectName(QStringLiteral("trashRefreshButton"));
    mPutBackFilesBtn = new QPushButton(localized("Put Back"), this);
    emptyTrashBtn = new QPushButton(localized("Empty Trash"), this);
    header->addWidget(back);
    header->addWidget(title);
    header->addWidget(mMachineNameLbl, 1);
    header->addWidget(refreshButton);
    header->addWidget(mPutBackFilesBtn);
    header->addWidget(emptyTrashBtn);
    trashRefreshGuide = new QLabel(localized("Click Refresh to see the latest items of your trash"), this);
    trashRefreshGuide->setObjectName(QStringLiteral("trashRefreshGuide"));
    trashRefreshGuide->setAttribute(Qt::WA_TransparentForMouseEvents);
    trashRefreshGuide->setStyleSheet(
        QStringLiteral("background: #fff8c4; border: 1px solid #c8b560; padding: 4px;"));
    trashRefreshGuide->hide();
    mRefreshGuideTimer = new QTimer(this);
    mRefreshGuideTimer->setSingleShot(true);
    mRefreshGuideTimer->setInterval(10000);
    connect(mRefreshGuideTimer, &QTimer::timeout, this, &TrashDeduplicationViewController::hideRefreshGuide);
    layout->addLayout(header);
    ResultsProgressPane::Hooks paneHooks;
    paneHooks.hideControls = [this](bool hidden) {
        for (QWidget *control : {static_cast<QWidget *>(mRestoreNowBtn), static_cast<QWidget *>(mDestinationButton),
                                 static_cast<QWidget *>(mRestoreDestinationLabel), static_cast<QWidget *>(mOpLabel)})
            control->setHidden(hidden);
    };
    paneHooks.stop = [this] { stopProcess(); };
    mProgressPane = new ResultsProgressPane(std::move(paneHooks), this);
    layout->addWidget(mProgressPane);

    mSplit = new QSplitter(Qt::Vertical, this);
    mOutline = new QTreeView(mSplit);
    mOutline->setModel(mModel);
    mOutline->setSortingEnabled(true);
    mOutline->setContextMenuPolicy(Qt::CustomContextMenu);
    mOutline->header()->setSectionResizeMode(mModel->columnFor(QStringLiteral("Name")), QHeaderView::Stretch);
    mSplit->addWidget(mOutline);
    mVersionView = new VersionViewController(*this, mSplit);
    mVersionFetch = std::make_unique<VersionPanelFetch>(mVersionView);
    mVersionView->setIsDedupTrash(true);
    mSplit->addWidget(mVersionView);
    mVersionView->hide();
    layout->addWidget(mSplit, 1);
    itemsPlaceHolder = new QLabel(localized("Items not found"), mOutline);
    itemsPlaceHolder->setAlignment(Qt::AlignCenter);
    itemsPlaceHolder->hide();

    auto *bottom = new QHBoxLayout;
    mOpLabel = new QLabel(this);
    auto *destination = new QPushButton(localized("Restore to:"), this);
    mDestinationButton = destination;
    mRestoreDestinationLabel = new QLabel(this);
    // A long folder shows as much as the row has room for (the whole of it in the tooltip); it never
    // widens the window.
    mRestoreDestinationLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    mRestoreNowBtn = new QPushButton(localized("Restore Now"), this);
    bottom->addWidget(mOpLabel);
    bottom->addWidget(destination);
    bottom->addWidget(mRestoreDestinationLabel, 1);
    bottom->addWidget(mRestoreNowBtn);
    layout->addLayout(bottom);

    connect(refreshButton, &QPushButton::clicked, this, [this] { refresh(); });
    connect(mPutBackFilesBtn, &QPushButton::clicked, this, [this] { performPutBackOperation(); });
    connect(emptyTrashBtn, &QPushButton::clicked, this, [this] { performEmptyTrash(); });
    connect(mRestoreNowBtn, &QPushButton::clicked, this, [this] { startTrashRestore(); });
    connect(destination, &QPushButton::clicked, this, [this] { openPanel(); });
    connect(mOutline, &QTreeView::customContextMenuRequested, this, [this](const QPoint &p) { showContextMenu(p); });
}

TrashDeduplicationViewController::~TrashDeduplicationViewController()
{
    // The operations call back into this view: they go first.
    mDelete.reset();
    mPutBack.reset();
    mVersionFetch.reset();
}

void TrashDeduplicationViewController::prepare(VornOperation &operation) const
{
    if (mPrepare) {
        mPrepare(operation);
        return;
    }
    operation.setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    operation.setProxyObjectWithSettingsFile(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting));
}

void TrashDeduplicationViewController::initializers()
{
    mDelete = std::make_unique<VornDeleteController>();
    mDelete->setDelegate(this);
    mDelete->setmDeleteFromTrash(true);
    prepare(*mDelete);
    mPutBackLog = TrashSessionLog();
    mDeleteLog = TrashSessionLog();
    mTrashLoadedOnce = false;
    mEmptyTrashInProgress = false;
    mMachineNameLbl->setText(ComputerLine::text());
    itemsPlaceHolder->setText(localized("Items not found"));
}

void TrashDeduplicationViewController::initializersAfterDisconnect()
{
    if (mDelete)
        prepare(*mDelete);
}

void TrashDeduplicationViewController::resetView()
{
    // The tree is listed anew when the view is next shown.
    mTrashLoadedOnce = false;
}

void TrashDeduplicationViewController::displayTrashDedupView()
{
    // Before the set-up of a sign-in there is no account to list.
    if (!mDelete)
        return;
    if (!mTrashLoadedOnce)
        refresh();
    if (mRestoreTarget)
        setRestoreDestination(mRestoreTarget->restoreDestination());
}

void TrashDeduplicationViewController::displayRefreshGuide(bool show)
{
    if (!show) {
        hideRefreshGuide();
        return;
    }
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("------Show trashRefreshGuide-----"), true);
    trashRefreshGuide->adjustSize();
    const QPoint below = refreshButton->mapTo(this, QPoint(0, refreshButton->height()));
    trashRefreshGuide->move(below);
    trashRefreshGuide->show();
    trashRefreshGuide->raise();
    mRefreshGuideTimer->start();
}

void TrashDeduplicationViewController::hideRefreshGuide()
{
    const bool shown = !trashRefreshGuide->isHidden();
    mRefreshGuideTimer->stop();
    trashRefreshGuide->hide();
    if (shown)
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("------Hide trashRefreshGuide after 10 Sec-----"), true);
}

void TrashDeduplicationViewController::setMRestoreDeviceId(const QString &id)
{
    if (id != mRestoreDeviceId)
        mTrashLoadedOnce = false;
    mRestoreDeviceId = id;
}

void TrashDeduplicationViewController::refresh()
{
    RestoreListing::Request request;
    request.trash = true;
    request.dedup = ZPUtilityBase::isDedupServer();
    request.deviceId = mRestoreDeviceId;
    mModel->setRequestTemplate(request);
    mModel->setShowHidden(ZPUtility::ShowHiddenFilesKey());
    // The restore view's source and device stay as they are while the whole trash lists.
    if (mRestoreTarget)
        mRestoreTarget->setSourcePopupsEnabled(false, false);
    mModel->treeViewController().setSortKey(0);
    itemsPlaceHolder->hide();
    // Shown once listed; a device change or a new sign-in lists it again.
    mTrashLoadedOnce = true;
    mModel->refresh(restoreSetKeys());
}

void TrashDeduplicationViewController::refreshTrashPath(TreeViewNode *folder)
{
    if (!folder || folder->isAFile)
        return;
    if (!mModel->refreshFolderByName(folder))
        mOutline->expand(mModel->indexForNode(folder));
}

void TrashDeduplicationViewController::updatePlaceholder()
{
    TreeViewNode *root = mModel->treeViewController().mRootItem();
    const bool empty = mModel->runningListings() == 0 && root && mModel->isListed(root) && root->loadedChildren().isEmpty();
    itemsPlaceHolder->resize(mOutline->viewport()->size());
    itemsPlaceHolder->setVisible(empty);
}

void TrashDeduplicationViewController::listingFailed(const QString &error)
{
    mListingFailedWithText = !error.isEmpty();
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        error.isEmpty() ? QStringLiteral("file Listing Fail With Error Query")
                        : QStringLiteral("file Listing Fail With Error %1").arg(error),
        true);
    itemsPlaceHolder->setText(localized("Items not found"));
    itemsPlaceHolder->resize(mOutline->viewport()->size());
    itemsPlaceHolder->show();
    const QString lower = error.toLower();
    if (lower.contains(QLatin1String("encryption verification failed")) ||
        lower.contains(QLatin1String("private encryption key should have minimum 4 characters"))) {
        if (mFailureActions.encryptionMismatch)
            mFailureActions.encryptionMismatch();
    }
}

// ---------------------------------------------------------------------------------------------
// The restore set

QStringList TrashDeduplicationViewController::restoreSetKeys() const
{
    return PropertyList::readDictionary(RestoreSetFiles::pathsFile(RestoreSetFiles::Kind::DedupTrash)).keys();
}

QStringList TrashDeduplicationViewController::restoreFiles() const
{
    return mModel->checkedPaths();
}

void TrashDeduplicationViewController::saveDataToDisk()
{
    TreeViewController &tree = mModel->treeViewController();
    // With nothing ticked both files go.
    trashSetFiles().save(mModel->checkedPaths(), [&tree](const QString &path) { return tree.nodeForPath(path); });
}

void TrashDeduplicationViewController::saveEmptyDataToDisk()
{
    trashSetFiles().clear();
}

// ---------------------------------------------------------------------------------------------
// Display helpers

void TrashDeduplicationViewController::alert(const QString &text, const QString &title)
{
    mAlert.show(this, text, title);
}

void TrashDeduplicationViewController::setOperationName(const QString &text)
{
    mOpLabel->setText(text);
    mOpLabel->setVisible(!text.isEmpty());
}

void TrashDeduplicationViewController::setRestoreDestination(const QString &path)
{
    mRestoreDestinationLabel->setText(path);
    mRestoreDestinationLabel->setToolTip(path);
}

QString TrashDeduplicationViewController::restoreDestination() const
{
    return mRestoreDestinationLabel->text();
}

void TrashDeduplicationViewController::openPanel()
{
    if (const std::optional<QString> folder = ResultsRestoreDestination::choose(
            this, restoreDestination(), mChooseFolder,
            [this](const QString &text) { alert(text, localized("Permission denied!")); })) {
        setRestoreDestination(*folder);
        if (mRestoreTarget)
            mRestoreTarget->setRestoreDestination(*folder);
    }
}

bool TrashDeduplicationViewController::offersVersions(const TreeViewNode *node, bool vornUser)
{
    return node && node->isAFile && vornUser && node->fileVersion.toInt() >= 2;
}

void TrashDeduplicationViewController::showContextMenu(const QPoint &point)
{
    TreeViewNode *node = mModel->nodeForIndex(mOutline->indexAt(point));
    if (!node || !mModel->treeViewController().nodeForPath(node->fullPath()))
        return;
    QMenu menu(mOutline);
    if (offersVersions(node, User::sharedUser()->isVornUser()))
        connect(menu.addAction(localized("View Previous Versions")), &QAction::triggered, this,
                [this, node] { showVersionHistory(node); });
    QAction *refreshFolder = menu.addAction(localized("Refresh"));
    refreshFolder->setEnabled(!node->isAFile);
    connect(refreshFolder, &QAction::triggered, this, [this, node] { refreshTrashPath(node); });
    menu.exec(mOutline->viewport()->mapToGlobal(point));
}
