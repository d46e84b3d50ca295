#include "trash/TrashViewController.h"

#include "account/User.h"
#include "account/ZPUtility.h"
#include "platform/ZPLocalizedString.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TrashViewController::TrashViewController(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    checkAllButton = new QCheckBox(this);
    checkAllButton->setTristate(true);
    top->addWidget(checkAllButton);
    top->addWidget(new QLabel(QStringLiteral("Trash"), this), 1);
    mOpLabel = new QLabel(this);
    mPrevious = new QPushButton(QStringLiteral("<"), this);
    mNext = new QPushButton(QStringLiteral(">"), this);
    top->addWidget(mOpLabel);
    top->addWidget(mPrevious);
    top->addWidget(mNext);
    layout->addLayout(top);
    mTable = new QTableWidget(0, 4, this);
    mTable->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Date Modified")});
    mTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    mTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    mTable->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    mTable->verticalHeader()->hide();
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(mTable, 1);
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
    mRestoreDestinationLabel = new QLabel(this);
    bottom->addWidget(destination);
    bottom->addWidget(mRestoreDestinationLabel);
    connect(destination, &QPushButton::clicked, this, [this] { openPanel(); });
    bottom->addWidget(mOutputLabel, 1);
    bottom->addWidget(noItemSelectedLbl);
    bottom->addWidget(mPutbackFileBtn);
    bottom->addWidget(mDeleteForeverBtn);
    bottom->addWidget(mRestoreButton);
    layout->addLayout(bottom);
    connect(mPrevious, &QPushButton::clicked, this, [this] { NavigateContent(0); });
    connect(mNext, &QPushButton::clicked, this, [this] { NavigateContent(1); });
    // A click in the mixed state checks every item.
    connect(checkAllButton, &QCheckBox::clicked, this,
            [this] { checkUncheckAllNodes(checkAllState() != Qt::Checked); });
    connect(mPutbackFileBtn, &QPushButton::clicked, this, [this] { putBack(); });
    connect(mDeleteForeverBtn, &QPushButton::clicked, this, [this] { deleteForever(); });
    connect(mRestoreButton, &QPushButton::clicked, this, [this] { DownloadButton(); });
    connect(mTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == 0 && item->row() < mResults.items().size())
            setChecked(mResults.items().at(item->row()).fullPath, item->checkState() == Qt::Checked);
    });
}

TrashViewController::~TrashViewController()
{
    // The operations call back into this view: they go first.
    mPutBack.reset();
    mDelete.reset();
    mSearch.reset();
}

QString TrashViewController::operationText() const
{
    return mOpLabel->text();
}

QString TrashViewController::resultText() const
{
    return mOutputLabel->text();
}

QString TrashViewController::noItemSelectedText() const
{
    return noItemSelectedLbl->text();
}

bool TrashViewController::placeholderShown() const
{
    return !itemsPlaceHolder->isHidden();
}

bool TrashViewController::previousEnabled() const
{
    return mPrevious->isEnabled() && !mPrevious->isHidden();
}

bool TrashViewController::nextEnabled() const
{
    return mNext->isEnabled() && !mNext->isHidden();
}

void TrashViewController::initializers()
{
    mResults = SearchResults();
    mShownEntries.clear();
    mLastRefId.clear();
    mCheckedItems.clear();
    mEmptyTrashResult.clear();
    mPutBackSessionFilePath.clear();
    mDeleteSessionFilePath.clear();
    makeControllers();
    itemsPlaceHolder->setText(QStringLiteral("Items not found"));
    reloadTable();
}

void TrashViewController::initializersAfterDisconnect()
{
    mResults.clear();
    mShownEntries.clear();
    mCheckedItems.clear();
    reloadTable();
    makeControllers();
}

void TrashViewController::makeControllers()
{
    mPutBack.reset();
    mDelete.reset();
    mSearch.reset();
    const QString engine = ZPLocalizedString(QStringLiteral("ExecuterPathVorn"));
    mSearch = std::make_unique<VornSearchController>();
    mSearch->setDelegate(this);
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
    mResults.clear();
    mShownEntries.clear();
    reloadTable();
    startAnimation();
    mOpLabel->setText(QStringLiteral("Searching in Trash..."));
    mOutputLabel->clear();
    mSearch->setPathRoot(root);
    mSearch->setSearchKey(key);
    setSegments(false, true);
    mSearch->deleteTempSearchFolder();
    mResults.setCurrRefId(QStringLiteral("0"));
    mResults.setLastFileType(QString());
    mLastRefId = QStringLiteral("0");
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
    receive(records);
}

void TrashViewController::receive(const QVariantList &records)
{
    mShownEntries += mResults.addEntries(records, kind());
}

void TrashViewController::searchDidFinishSuccessfully(VornSearchController &)
{
    itemsPlaceHolder->hide();
    if (!mResults.items().isEmpty()) {
        showPageCount();
        // A page of fewer than 1,000 entries (shown and skipped) is the last one.
        mSearch->setMSearchShouldContinue(mResults.pageIsFull());
        if (!mResults.pageIsFull())
            setSegments(std::nullopt, false);
        mSearch->dumpSearchInfoFile(mShownEntries, mLastRefId.toInt());
    } else {
        const int page = mSearch->mCurrentPageIndex();
        if (page > 0) {
            mSearch->setMCurrentPageIndex(page - 1);
            fetchFromFileOrServer(page - 1);
            setSegments(std::nullopt, false);
        } else {
            setSegments(false, false);
            displayMessage(QStringLiteral("Items not found"));
            itemsPlaceHolder->show();
        }
        mSearch->setMSearchShouldContinue(false);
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
    mResults.clear();
    mShownEntries.clear();
    reloadTable();
    stopAnimation();
}

void TrashViewController::NavigateContent(int tag)
{
    if (!mSearch || mSearch->isRunning())
        return;
    const int current = mSearch->mCurrentPageIndex();
    const int highest = mSearch->mMaxPageIndex();
    if (!mSearch->mSearchShouldContinue() && tag == 1 && current == highest) {
        setSegments(std::nullopt, false);
        return;
    }
    if (tag != 1 && current < 1) {
        setSegments(false, std::nullopt);
        showPageCount();
        return;
    }
    startAnimation();
    mOpLabel->setText(QStringLiteral("Searching in Trash..."));
    mOutputLabel->clear();
    mCheckedItems.clear();
    if (tag == 1) {
        setSegments(true, std::nullopt);
        mSearch->setMCurrentPageIndex(current + 1);
        if (current >= highest)
            mSearch->setMMaxPageIndex(current + 1);
        fetchFromFileOrServer(current + 1);
        return;
    }
    setSegments(std::nullopt, true);
    mSearch->setMCurrentPageIndex(current - 1);
    fetchFromFileOrServer(current - 1);
}

void TrashViewController::fetchFromFileOrServer(int page)
{
    if (QFileInfo::exists(mSearch->getAbsFileNameFromIndex(page))) {
        const QVariantMap stored = mSearch->loadArchivedFile(page);
        const QString refId = mResults.currRefId();
        const QString type = mResults.lastFileType();
        mResults.clear();
        mShownEntries.clear();
        if (!stored.isEmpty())
            mShownEntries = mResults.addEntries(stored.first().toList(), kind());
        // Reading a page back does not move where the next new page starts.
        mResults.setCurrRefId(refId);
        mResults.setLastFileType(type);
        showPageCount();
        stopAnimation();
        reloadTable();
        return;
    }
    mLastRefId = mResults.currRefId();
    mResults.clear();
    mShownEntries.clear();
    reloadTable();
    if (!mResults.lastFileType().isEmpty())
        mSearch->setMLastFileType(mResults.lastFileType());
    mSearch->searchRow(mResults.currRefId().toInt());
}

void TrashViewController::showPageCount()
{
    if (mResults.items().isEmpty() || !mSearch)
        return;
    mOutputLabel->setText(SearchResults::pageCountText(mSearch->mCurrentPageIndex(), mResults.items().size()));
}

void TrashViewController::listCurrentPageAgain()
{
    // The current page is listed again from where it started; later pages are listed anew.
    const int page = mSearch->mCurrentPageIndex();
    const QVariantMap stored = mSearch->loadArchivedFile(page);
    if (!stored.isEmpty())
        mLastRefId = stored.firstKey();
    mSearch->deletePageFromIndex(page);
    mSearch->setMMaxPageIndex(page);
    mResults.clear();
    mShownEntries.clear();
    mCheckedItems.clear();
    reloadTable();
    startAnimation();
    mOpLabel->setText(QStringLiteral("Searching in Trash..."));
    mResults.setCurrRefId(mLastRefId);
    mSearch->searchRow(mLastRefId.toInt());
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
    const QList<FileSystemNode> &items = mResults.items();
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
    if (mCheckedItems.isEmpty() || mResults.items().isEmpty())
        return Qt::Unchecked;
    return mCheckedItems.size() >= mResults.items().size() ? Qt::Checked : Qt::PartiallyChecked;
}

void TrashViewController::checkUncheckAllNodes(bool checked)
{
    mCheckedItems.clear();
    if (checked)
        for (const FileSystemNode &item : mResults.items())
            mCheckedItems.insert(item.fullPath);
    reloadTable();
}

QStringList TrashViewController::checkedPaths() const
{
    // List order, as the user sees them.
    QStringList paths;
    for (const FileSystemNode &item : mResults.items())
        if (mCheckedItems.contains(item.fullPath))
            paths.append(item.fullPath);
    return paths;
}

void TrashViewController::reloadTable()
{
    const QSignalBlocker blocker(mTable);
    const QList<FileSystemNode> &items = mResults.items();
    mTable->setRowCount(int(items.size()));
    for (int row = 0; row < items.size(); ++row) {
        const FileSystemNode &item = items.at(row);
        auto *check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        check->setCheckState(mCheckedItems.contains(item.fullPath) ? Qt::Checked : Qt::Unchecked);
        mTable->setItem(row, 0, check);
        const QStringList cells{item.fullPath, item.fileSize, item.modificationDate.toString()};
        for (int column = 0; column < cells.size(); ++column)
            mTable->setItem(row, column + 1, new QTableWidgetItem(cells.at(column)));
    }
    itemsPlaceHolder->resize(mTable->viewport()->size());
    updateCheckAll();
}

void TrashViewController::setSegments(std::optional<bool> previous, std::optional<bool> next)
{
    if (previous)
        mPreviousSegment = *previous;
    if (next)
        mNextSegment = *next;
    mPrevious->setEnabled(!mBusy && mPreviousSegment);
    mNext->setEnabled(!mBusy && mNextSegment);
}

void TrashViewController::setButtonsEnabled(bool enabled)
{
    mPutbackFileBtn->setEnabled(enabled);
    mDeleteForeverBtn->setEnabled(enabled);
}

void TrashViewController::startAnimation()
{
    mBusy = true;
    setSegments(std::nullopt, std::nullopt);
    setButtonsEnabled(false);
}

void TrashViewController::stopAnimation()
{
    mBusy = false;
    setSegments(std::nullopt, std::nullopt);
    setButtonsEnabled(true);
    mOpLabel->clear();
}

void TrashViewController::displayMessage(const QString &text)
{
    mOutputLabel->setText(text);
}

void TrashViewController::alert(const QString &text)
{
    if (mAlert)
        mAlert(text);
    else
        QMessageBox::information(this, ZPLocalizedString(QStringLiteral("ApplicationFullName")), text);
}
