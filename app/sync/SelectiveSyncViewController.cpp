#include "app/sync/SelectiveSyncViewController.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/QVAccountFiles.h"
#include "app/views/QVAlertPresenter.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QString configured(const char *key)
{
    return ZPLocalizedString(QString::fromLatin1(key));
}

} // namespace

SelectiveSyncViewController::SelectiveSyncViewController(SelectiveSyncWindowHost host, QVAlertPresenter &alerts,
                                         DistributedNotificationCenter *center, QWidget *parent)
    : QDialog(parent),
      mHost(std::move(host)),
      mAlerts(alerts),
      mCenter(center),
      mEntries(mHost.selectiveSyncFile),
      mModel(mEntries, mHost.syncDetails)
{
    setWindowTitle(QStringLiteral("Selective Sync"));
    setModal(false);
    resize(640, 460);

    auto *header = new QLabel(QStringLiteral("Choose the folders of your Cloud Drive to keep on this computer."), this);
    header->setWordWrap(true);
    mOutline = new QTreeView(this);
    mOutline->setModel(&mModel);
    mOutline->setUniformRowHeights(true);
    mOutline->setContextMenuPolicy(Qt::CustomContextMenu);
    mOutline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mOutline->header()->setStretchLastSection(false);
    mOutline->header()->setSectionResizeMode(SyncTreeViewController::Name, QHeaderView::Stretch);
    mEmpty = new QLabel(QStringLiteral("Your Cloud Drive has no folders."), this);
    mEmpty->setAlignment(Qt::AlignCenter);
    mEmpty->hide();

    mCancel = new QPushButton(QStringLiteral("Cancel"), this);
    mSave = new QPushButton(QStringLiteral("Save"), this);
    mSave->setDefault(true);
    mSave->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mCancel);
    buttons->addWidget(mSave);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(mOutline, 1);
    layout->addWidget(mEmpty);
    layout->addLayout(buttons);

    connect(mSave, &QPushButton::clicked, this, &SelectiveSyncViewController::okBtnAction);
    connect(mCancel, &QPushButton::clicked, this, &SelectiveSyncViewController::cancelBtnAction);
    connect(&mModel, &SyncTreeViewController::ticked, this, [this] { mSave->setEnabled(true); });
    connect(&mModel, &SyncTreeViewController::listingFailedWith, this, &SelectiveSyncViewController::listingFailed);
    connect(&mModel, &SyncTreeViewController::listingEnded, this, &SelectiveSyncViewController::listingEnded);
    connect(mOutline, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (QMenu *menu = contextMenuFor(mOutline->indexAt(at)))
            menu->popup(mOutline->viewport()->mapToGlobal(at));
    });
    if (mCenter)
        mCenter->addObserver(configured("updateSelectiveSyncUI"),
                             [this](const QString &, const QVariantMap &) { mShouldRefresh = true; });
}

SelectiveSyncViewController::~SelectiveSyncViewController()
{
    mModel.cancelListings();
}

QString SelectiveSyncViewController::removalQuestion()
{
    return QStringLiteral("Unchecked folder(s) will be removed from this computer’s Cloud Drive folder. They will "
                          "still be available on the web and other linked devices. Do you wish to continue?");
}

QString SelectiveSyncViewController::browseForm(const QString &userName, const QString &password, const QString &path)
{
    const auto escaped = [](const QString &value) { return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value); };
    return QStringLiteral("uid=%1&pwd=%2&op_type=browseFolder&folderPaths=%3&from=sync")
        .arg(escaped(userName), escaped(password), escaped(path));
}

void SelectiveSyncViewController::initializers()
{
    mEntries.reload();
    mModel.start();
}

void SelectiveSyncViewController::present()
{
    if (mShouldRefresh) {
        mShouldRefresh = false;
        mModel.checkForChangesInTree();
    }
    show();
    raise();
    activateWindow();
    checkForRefresh();
}

void SelectiveSyncViewController::checkForRefresh()
{
    if (mModel.listingFailed())
        mModel.refresh();
}

void SelectiveSyncViewController::okBtnAction()
{
    if (mEntries.shouldPromptSaveAlert()) {
        QVAlertRequest question;
        question.message = removalQuestion();
        question.title = configured("ApplicationFullName");
        question.defaultButton = QStringLiteral("Yes");
        question.alternateButton = QStringLiteral("No");
        question.harmless = QVAlertButton::Alternate;
        if (mAlerts.present(question) == 1) {
            saveChanges();
            mSave->setEnabled(false);
        }
        hide();
        return;
    }
    if (mEntries.didStatusChanged()) {
        saveChanges();
        mSave->setEnabled(false);
        return;
    }
    hide();
}

void SelectiveSyncViewController::saveChanges()
{
    hide();
    if (!mEntries.save([this] {
            if (mCenter)
                mCenter->post(configured("selectiveSyncPlistDidChange"));
        })) {
        QVAccountFiles::trace(QStringLiteral("Unable to write the selective-sync file %1").arg(mHost.selectiveSyncFile));
        QVAlertRequest alert;
        alert.message = QStringLiteral("Unable to save the selective sync settings.");
        alert.title = configured("ApplicationFullName");
        alert.defaultButton = QStringLiteral("OK");
        mAlerts.present(alert);
    }
}

void SelectiveSyncViewController::cancelBtnAction()
{
    resetAndClose();
}

void SelectiveSyncViewController::resetAndClose()
{
    mSave->setEnabled(false);
    hide();
    mModel.resetChanges();
}

void SelectiveSyncViewController::closeEvent(QCloseEvent *event)
{
    mSave->setEnabled(false);
    mModel.resetChanges();
    QDialog::closeEvent(event);
}

void SelectiveSyncViewController::listingEnded(bool top)
{
    if (!top)
        return;
    TreeViewNode *root = mModel.treeViewController().mRootItem();
    mEmpty->setVisible(root && root->loadedChildren().isEmpty() && !mModel.listingFailed());
}

void SelectiveSyncViewController::listingFailed(const QString &error)
{
    // One notice per failure, whatever the text holds.
    QVAccountFiles::trace(QStringLiteral("Failed to fetch the details becoz of %1").arg(error));
    if (isVisible()) {
        hide();
        mModel.resetChanges();
    }
    QVAlertRequest alert;
    alert.message = QStringLiteral("Unable to retrieve the contents. Try again.");
    alert.title = configured("ApplicationFullName");
    alert.defaultButton = QStringLiteral("OK");
    mAlerts.present(alert);
}

QString SelectiveSyncViewController::localFolderOf(const TreeViewNode &node) const
{
    const QString folder = mHost.syncFolder ? mHost.syncFolder() : QString();
    if (folder.isEmpty())
        return {};
    // The drive's path stays below the sync folder: "..", links and the like are not followed up.
    const QString joined = QDir::cleanPath(folder + QLatin1Char('/') + node.fullPath());
    const QString base = QDir::cleanPath(folder);
    return joined.startsWith(base + QLatin1Char('/')) ? joined : QString();
}

QMenu *SelectiveSyncViewController::contextMenuFor(const QModelIndex &clicked)
{
    delete mMenu;
    mMenu = new QMenu(this);
    TreeViewNode *node = clicked.isValid() && !mModel.isLoadingRow(clicked) ? mModel.nodeForIndex(clicked) : nullptr;
    QAction *web = mMenu->addAction(QStringLiteral("View on web"));
    QAction *open = mMenu->addAction(QStringLiteral("Open folder"));
    mMenu->addSeparator();
    QAction *refresh = mMenu->addAction(QStringLiteral("Refresh"));
    web->setEnabled(node != nullptr);
    const QString local = node ? localFolderOf(*node) : QString();
    open->setEnabled(!local.isEmpty() && QFileInfo(local).isDir());
    refresh->setEnabled(true);
    const QString path = node ? node->fullPath() : QString();
    connect(web, &QAction::triggered, this, [this, path] {
        if (mHost.viewOnWeb)
            mHost.viewOnWeb(path);
    });
    connect(open, &QAction::triggered, this, [this, local] {
        if (mHost.openFolder)
            mHost.openFolder(local);
    });
    connect(refresh, &QAction::triggered, this, [this, path] {
        TreeViewNode *folder = path.isEmpty() ? nullptr : mModel.treeViewController().nodeForPath(path);
        if (!folder) {
            mModel.cancelListings();
            mModel.start();
            return;
        }
        const QModelIndex index = mModel.indexForNode(folder);
        if (!folder->isExpanded) {
            mOutline->expand(index);
            mModel.fetchMore(index);
            return;
        }
        mOutline->expand(index);
        mModel.refreshFolder(folder);
    });
    return mMenu;
}
