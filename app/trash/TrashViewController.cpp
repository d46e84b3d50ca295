#include "app/trash/TrashViewController.h"

#include "app/search/ComputerLine.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/platform/ZPLocalizedString.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

TrashViewController::TrashViewController(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    checkAllButton = new QCheckBox(this);
    checkAllButton->setTristate(true);
    auto *back = new QPushButton(QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("trashBackuBtn"));
    back->setToolTip(QStringLiteral("Back to Restore"));
    connect(back, &QPushButton::clicked, this, [this] { DisplayRemoteView(); });
    top->addWidget(back);
    top->addWidget(checkAllButton);
    top->addWidget(new QLabel(QStringLiteral("Trash"), this));
    mMachineNameLbl = new QLabel(this);
    top->addWidget(mMachineNameLbl, 1);
    mOpLabel = new QLabel(this);
    mPageControl = new SearchPageControl([this](int tag) { NavigateContent(tag); }, this);
    top->addWidget(mOpLabel);
    top->addWidget(mPageControl);
    layout->addLayout(top);
    ResultsProgressPane::Hooks paneHooks;
    paneHooks.hideControls = [this](bool hidden) { hideRestoreControls(hidden); };
    paneHooks.stop = [this] { stopProcess(); };
    mProgressPane = new ResultsProgressPane(std::move(paneHooks), this);
    layout->addWidget(mProgressPane);
    mTable = new QTableWidget(0, 5, this);
    // The version count tells which items have older versions to list from the menu.
    mTable->setHorizontalHeaderLabels({QString(), QStringLiteral("Name"), QStringLiteral("Size"),
                                       QStringLiteral("Version"), QStringLiteral("Date Modified")});
    mTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    mTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    mTable->horizontalHeader()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    mTable->verticalHeader()->hide();
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setContextMenuPolicy(Qt::CustomContextMenu);
    mSplit = new QSplitter(Qt::Horizontal, this);
    mSplit->addWidget(mTable);
    mVersionView = new VersionViewController(*this, mSplit);
    mVersionView->setIsVornTrash(true);
    mVersionFetch = std::make_unique<VersionPanelFetch>(mVersionView);
    mSplit->addWidget(mVersionView);
    mVersionView->hide();
    layout->addWidget(mSplit, 1);
    connect(mTable, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = mTable->indexAt(at);
        if (QMenu *menu = contextMenuFor(index.isValid() ? index.row() : -1))
            menu->popup(mTable->viewport()->mapToGlobal(at));
    });
    itemsPlaceHolder = new QLabel(QStringLiteral("Items not found"), mTable);
    itemsPlaceHolder->setAlignment(Qt::AlignCenter);
    itemsPlaceHolder->hide();
    auto *bottom = new QHBoxLayout;
    mOutputLabel = new QLabel(this);
    noItemSelectedLbl = new QLabel(this);
    mPutbackFileBtn = new QPushButton(QStringLiteral("Put Back"), this);
    mDeleteForeverBtn = new QPushButton(QStringLiteral("Delete Forever"), this);
    mRestoreButton = new QPushButton(QStringLiteral("Restore Now"), this);
    auto *destination = new QPushButton(QStringLiteral("Restore to:"), this);
    mDestinationButton = destination;
    mRestoreDestinationLabel = new QLabel(this);
    // A long folder shows as much as the row has room for (the whole of it in the tooltip); it never
    // widens the window.
    mRestoreDestinationLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The result line has a row of its own: beside the destination it read as part of the path.
    auto *results = new QHBoxLayout;
    results->addWidget(mOutputLabel, 1);
    results->addWidget(noItemSelectedLbl);
    layout->addLayout(results);
    bottom->addWidget(destination);
    bottom->addWidget(mRestoreDestinationLabel, 1);
    connect(destination, &QPushButton::clicked, this, [this] { openPanel(); });
    bottom->addWidget(mPutbackFileBtn);
    bottom->addWidget(mDeleteForeverBtn);
    bottom->addWidget(mRestoreButton);
    layout->addLayout(bottom);
    // A click in the mixed state checks every item.
    connect(checkAllButton, &QCheckBox::clicked, this,
            [this] { checkUncheckAllNodes(checkAllState() != Qt::Checked); });
    connect(mPutbackFileBtn, &QPushButton::clicked, this, [this] { putBack(); });
    connect(mDeleteForeverBtn, &QPushButton::clicked, this, [this] { deleteForever(); });
    connect(mRestoreButton, &QPushButton::clicked, this, [this] { DownloadButton(); });
    connect(mTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == 0 && item->row() < mPager.results().items().size())
            setChecked(mPager.results().items().at(item->row()).fullPath, item->checkState() == Qt::Checked);
    });
}

void TrashViewController::DisplayRemoteView()
{
    if (mSearch && mSearch->isRunning()) {
        mSearch->cancelSearch();
        stopAnimation();
    }
    if (!mProgressPane->isProgressShown()) {
        mCheckedItems.clear();
        mPager.clear();
        reloadTable();
    }
    displayMessage(QString());
    if (mBack)
        mBack();
}

TrashViewController::~TrashViewController()
{
    // The operations call back into this view: they go first.
    mVersionFetch.reset();
    mPutBack.reset();
    mDelete.reset();
    mSearch.reset();
}

void TrashViewController::initializers()
{
    mPager.results() = SearchResults();
    mPager.shownEntries().clear();
    mPager.lastRefId().clear();
    mCheckedItems.clear();
    mEmptyTrashResult.clear();
    mPutBackLog = TrashSessionLog();
    mDeleteLog = TrashSessionLog();
    makeControllers();
    mMachineNameLbl->setText(ComputerLine::text());
    itemsPlaceHolder->setText(QStringLiteral("Items not found"));
    reloadTable();
}

void TrashViewController::initializersAfterDisconnect()
{
    mPager.clear();
    mCheckedItems.clear();
    reloadTable();
    makeControllers();
}

void TrashViewController::makeControllers()
{
    mPager.setSearch(nullptr);
    mPutBack.reset();
    mDelete.reset();
    mSearch.reset();
    const QString engine = ZPLocalizedString(QStringLiteral("ExecuterPathVorn"));
    mSearch = std::make_unique<VornSearchController>();
    mSearch->setDelegate(this);
    mPager.setSearch(mSearch.get());
    mSearch->setMSearchInTrash(true);
    mSearch->setExecutorPath(engine);
    mDelete = std::make_unique<VornDeleteController>();
    mDelete->setDelegate(this);
    mDelete->setmDeleteFromTrash(true);
    mDelete->setExecutorPath(engine);
    mPutBack = std::make_unique<VornMoveToOriginalController>();
    mPutBack->setDelegate(this);
    mPutBack->setExecutorPath(engine);
}

SearchResults::Kind TrashViewController::kind() const
{
    SearchResults::Kind k;
    k.showHidden = ZPUtility::ShowHiddenFilesKey();
    return k;
}

// ---------------------------------------------------------------------------------------------
// Listing and paging

void TrashViewController::searchforPath(const QString &key, const QString &root)
{
    if (key.isEmpty())
        return;
    if (!mSearch)
        makeControllers();
    if (mSearch->isRunning())
        mSearch->cancelSearch();
    mCheckedItems.clear();
    mPager.clear();
    reloadTable();
    startAnimation();
    mOpLabel->setText(QStringLiteral("Searching in Trash..."));
    mOutputLabel->clear();
    mSearch->setPathRoot(root);
    mSearch->setSearchKey(key);
    mPager.startFirstPage();
    mSearch->startPaginationSearch();
}

void TrashViewController::searchDidStart(VornSearchController &)
{
    itemsPlaceHolder->hide();
}

void TrashViewController::searchDidReceiveData(const QVariantList &records, VornSearchController &operation)
{
    // Entries of a cancelled listing are late: they belong to no page.
    if (!operation.isRunning())
        return;
    mPager.receive(records);
}

void TrashViewController::searchDidFinishSuccessfully(VornSearchController &)
{
    itemsPlaceHolder->hide();
    if (mPager.pageFinished()) {
        itemsPlaceHolder->show();
        // The placeholder over the table says it; the result line does not say it again.
        if (mOutputLabel->text() == itemsPlaceHolder->text())
            mOutputLabel->clear();
    }
    reloadTable();
    stopAnimation();
}

void TrashViewController::searchDidFailWithError(const QString &error, VornSearchController &)
{
    reloadTable();
    stopAnimation();
    if (!error.isEmpty())
        displayMessage(error);
    // After the busy state: an action may sign out and drop the view.
    mFailureActions.run(error);
}

void TrashViewController::searchDidCancel(VornSearchController &)
{
    mPager.clear();
    reloadTable();
    stopAnimation();
}

// ---------------------------------------------------------------------------------------------
// Check marks and display

void TrashViewController::setChecked(const QString &path, bool checked)
{
    if (checked)
        mCheckedItems.insert(path);
    else
        mCheckedItems.remove(path);
    const QSignalBlocker blocker(mTable);
    const QList<FileSystemNode> &items = mPager.results().items();
    for (int row = 0; row < items.size() && row < mTable->rowCount(); ++row)
        if (items.at(row).fullPath == path && mTable->item(row, 0))
            mTable->item(row, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    updateCheckAll();
}

void TrashViewController::updateCheckAll()
{
    checkAllButton->setCheckState(Qt::CheckState(checkAllState()));
}

int TrashViewController::checkAllState() const
{
    if (mCheckedItems.isEmpty() || mPager.results().items().isEmpty())
        return Qt::Unchecked;
    return mCheckedItems.size() >= mPager.results().items().size() ? Qt::Checked : Qt::PartiallyChecked;
}

void TrashViewController::checkUncheckAllNodes(bool checked)
{
    mCheckedItems.clear();
    if (checked)
        for (const FileSystemNode &item : mPager.results().items())
            mCheckedItems.insert(item.fullPath);
    reloadTable();
}

QStringList TrashViewController::checkedPaths() const
{
    // List order, as the user sees them.
    QStringList paths;
    for (const FileSystemNode &item : mPager.results().items())
        if (mCheckedItems.contains(item.fullPath))
            paths.append(item.fullPath);
    return paths;
}

void TrashViewController::reloadTable()
{
    const QSignalBlocker blocker(mTable);
    const QList<FileSystemNode> &items = mPager.results().items();
    mTable->setRowCount(int(items.size()));
    for (int row = 0; row < items.size(); ++row) {
        const FileSystemNode &item = items.at(row);
        auto *check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        check->setCheckState(mCheckedItems.contains(item.fullPath) ? Qt::Checked : Qt::Unchecked);
        mTable->setItem(row, 0, check);
        const QStringList cells{item.fullPath, item.fileSize, item.fileVersion,
                                item.modificationDate.toString()};
        for (int column = 0; column < cells.size(); ++column)
            mTable->setItem(row, column + 1, new QTableWidgetItem(cells.at(column)));
    }
    itemsPlaceHolder->resize(mTable->viewport()->size());
    updateCheckAll();
}

void TrashViewController::setButtonsEnabled(bool enabled)
{
    mPutbackFileBtn->setEnabled(enabled);
    mDeleteForeverBtn->setEnabled(enabled);
}

void TrashViewController::startAnimation()
{
    mPageControl->setBusy(true);
    setButtonsEnabled(false);
}

void TrashViewController::setOperationText(const QString &text)
{
    mOpLabel->setText(text);
}

void TrashViewController::stopAnimation()
{
    mPageControl->setBusy(false);
    setButtonsEnabled(true);
    mOpLabel->clear();
}

void TrashViewController::displayMessage(const QString &text)
{
    // The engine's words for a refused request say nothing to the user.
    const QString shown = text.contains(ZPLocalizedString(QStringLiteral("unauthorized user")))
                              ? ZPLocalizedString(QStringLiteral("Unexpected error"))
                              : text;
    if (shown.contains(ZPLocalizedString(QStringLiteral("No items selected")))) {
        noItemSelectedLbl->setText(shown);
        return;
    }
    mOutputLabel->setText(shown);
}

void TrashViewController::alert(const QString &text, const QString &title)
{
    mAlert.show(this, text, title);
}
