#include "app/search/SearchViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreDestination.h"
#include "app/search/ComputerLine.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

SearchViewController::SearchViewController(QWidget *parent) : QWidget(parent)
{
    // A share link's page goes where the view's other pages go.
    mShare.setOpener([this](const QString &url) { openWebPage(QUrl(url)); });
    auto *layout = new QVBoxLayout(this);
    mSearchField = new QLineEdit(this);
    mSearchField->setObjectName(QStringLiteral("searchViewField"));
    mSearchField->setPlaceholderText(QStringLiteral("Search your account"));
    mSearchField->setClearButtonEnabled(true);
    connect(mSearchField, &QLineEdit::returnPressed, this, [this] {
        const QString text = mSearchField->text().trimmed();
        if (!text.isEmpty() && mSearchFieldHandler)
            mSearchFieldHandler(text);
    });
    layout->addWidget(mSearchField);
    auto *top = new QHBoxLayout;
    auto *back = new QPushButton(QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("Back to Restore"));
    connect(back, &QPushButton::clicked, this, [this] { DisplayRemoteView(); });
    top->addWidget(back);
    mMachineName = new QLabel(this);
    mMachineName->setObjectName(QStringLiteral("mMachineName"));
    top->addWidget(mMachineName);
    mLocationLabel = new QLabel(this);
    mOpLabel = new QLabel(this);
    mPageControl = new SearchPageControl([this](int tag) { NavigateContent(tag); }, this);
    top->addWidget(mLocationLabel, 1);
    top->addWidget(mOpLabel);
    top->addWidget(mPageControl);
    layout->addLayout(top);
    mTable = new QTableWidget(0, 4, this);
    // The version count stands third, after the size.
    mTable->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"),
                                       QStringLiteral("Version"), QStringLiteral("Date Modified")});
    mTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    mTable->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    mTable->verticalHeader()->hide();
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setContextMenuPolicy(Qt::CustomContextMenu);
    mTable->horizontalHeader()->setSortIndicatorShown(true);
    mTable->horizontalHeader()->setSectionsClickable(true);
    connect(mTable->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { sortResults(column, order); });
    connect(mTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!mFillingTable && item->column() == 0)
            toggleCheckBoxState(item->row());
    });
    connect(mTable, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = mTable->indexAt(at);
        if (QMenu *menu = contextMenuFor(index.isValid() ? index.row() : -1))
            menu->popup(mTable->viewport()->mapToGlobal(at));
    });
    connect(mTable, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row < 0)
            mTable->clearSelection();
    });
    mCheckAll = new QCheckBox(QStringLiteral("Select all"), this);
    mCheckAll->setTristate(true);
    connect(mCheckAll, &QCheckBox::clicked, this, [this] { checkUncheckAllTreeNodes(); });
    layout->addWidget(mCheckAll);
    ResultsProgressPane::Hooks paneHooks;
    paneHooks.hideControls = [this](bool hidden) { hideRestoreControls(hidden); };
    paneHooks.stop = [this] { stopProcess(); };
    mProgressPane = new ResultsProgressPane(std::move(paneHooks), this);
    layout->addWidget(mProgressPane);
    mSplit = new QSplitter(Qt::Horizontal, this);
    mSplit->addWidget(mTable);
    mVersionView = new VersionViewController(*this, mSplit);
    mVersionFetch = std::make_unique<VersionPanelFetch>(mVersionView);
    mSplit->addWidget(mVersionView);
    mVersionView->hide();
    layout->addWidget(mSplit, 1);
    itemsPlaceHolder = new QLabel(QStringLiteral("Items not found"), mTable);
    itemsPlaceHolder->setAlignment(Qt::AlignCenter);
    itemsPlaceHolder->hide();
    mOutputLabel = new QLabel(this);
    layout->addWidget(mOutputLabel);
    auto *bottom = new QHBoxLayout;
    mSearchShareButton = new QPushButton(QStringLiteral("Share"), this);
    mSearchShareButton->setObjectName(QStringLiteral("mSearchShareButton"));
    mSearchDeleteButton = new QPushButton(QStringLiteral("Delete"), this);
    mSearchDeleteButton->setObjectName(QStringLiteral("mSearchDeleteButton"));
    mHelpButton = new QPushButton(QStringLiteral("?"), this);
    mHelpButton->setObjectName(QStringLiteral("searchHelpButton"));
    mHelpButton->setToolTip(QStringLiteral("Help"));
    connect(mHelpButton, &QPushButton::clicked, this, [this] { onlineHelp(); });
    bottom->addWidget(mHelpButton);
    bottom->addWidget(mSearchShareButton);
    bottom->addWidget(mSearchDeleteButton);
    connect(mSearchShareButton, &QPushButton::clicked, this, [this] { shareButton(); });
    connect(mSearchDeleteButton, &QPushButton::clicked, this, [this] { deleteButton(); });
    auto *destination = new QPushButton(QStringLiteral("Restore to:"), this);
    mDestinationButton = destination;
    mRestoreDestinationLabel = new QLabel(this);
    // A long folder shows as much as the row has room for (the whole of it in the tooltip); it never
    // widens the window.
    mRestoreDestinationLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    mRestoreButton = new QPushButton(QStringLiteral("Restore Now"), this);
    mRestoreButton->setObjectName(QStringLiteral("mRestoreButton"));
    mRestoreButton->setToolTip(QStringLiteral("Restore files"));
    bottom->addWidget(destination);
    bottom->addWidget(mRestoreDestinationLabel, 1);
    bottom->addWidget(mRestoreButton);
    layout->addLayout(bottom);
    connect(destination, &QPushButton::clicked, this, [this] { openPanel(); });
    connect(mRestoreButton, &QPushButton::clicked, this, [this] { DownloadButton(); });
}

void SearchViewController::cancelRunningSearch()
{
    if (!searchIsRunning())
        return;
    if (mVornSearch)
        mVornSearch->cancelSearch();
    else
        mRsyncSearch->cancelSearch();
}

void SearchViewController::cancelSearchForEjectedDestination()
{
    if (!mVornSearch || !mVornSearch->isRunning())
        return;
    mVornSearch->cancelSearch();
    stopAnimation();
    stopProcess();
}

void SearchViewController::DisplayRemoteView()
{
    if (searchIsRunning()) {
        cancelRunningSearch();
        stopAnimation();
    }
    if (!mProgressPane->isProgressShown()) {
        mCheckedItems.clear();
        mPager.clear();
        reloadTable();
    }
    if (mBack)
        mBack();
}

SearchViewController::~SearchViewController()
{
    // The operations call back into this view: they go first.
    mDelete.reset();
    mVersionFetch.reset();
    mVornSearch.reset();
    mRsyncSearch.reset();
}

void SearchViewController::initializers()
{
    mPager.results() = SearchResults();
    mPager.shownEntries().clear();
    mPager.lastRefId().clear();
    mIsLocalSearch = false;
    mIsLocalContextualMenuSearch = false;
    mIsDBConnectionFailed = false;
    makeSearchController();
    mMachineName->setText(ComputerLine::text());
    itemsPlaceHolder->setText(QStringLiteral("Items not found"));
}

void SearchViewController::initializersAfterDisconnect()
{
    mPager.clear();
    reloadTable();
    makeSearchController();
}

void SearchViewController::showLocalLocation(const QString &destination)
{
    if (!mIsLocalSearch)
        return;
    mLocationLabel->setText(QStringLiteral("[Location: %1]").arg(destination));
    mLocationLabel->adjustSize();
}

void SearchViewController::makeSearchController()
{
    mPager.setSearch(nullptr);
    mVornSearch.reset();
    mRsyncSearch.reset();
    mIsVorn = User::sharedUser()->isVornUser();
    if (mIsVorn) {
        mVornSearch = std::make_unique<VornSearchController>();
        mVornSearch->setDelegate(this);
        mPager.setSearch(mVornSearch.get());
        mVornSearch->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    } else {
        mRsyncSearch = std::make_unique<RSyncAccountSearchController>();
        mRsyncSearch->setDelegate(this);
        mRsyncSearch->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPath")));
    }
    mPageControl->setVisible(mIsVorn);
    mTable->setColumnHidden(3, !mIsVorn || mIsLocalSearch);
}

SearchResults::Kind SearchViewController::kind() const
{
    SearchResults::Kind k;
    k.local = mIsLocalSearch;
    k.rsync = !mIsVorn;
    k.showHidden = ZPUtility::ShowHiddenFilesKey();
    k.rootPath = mRsyncSearch ? mRsyncSearch->rootPath() : QString();
    k.dedup = ZPUtilityBase::isDedupServer();
    k.nickName = mRestoreNickName;
    return k;
}

bool SearchViewController::searchIsRunning() const
{
    return (mVornSearch && mVornSearch->isRunning()) || (mRsyncSearch && mRsyncSearch->isRunning());
}

void SearchViewController::searchforPath(const QString &key, const QString &root)
{
    if (mIsLocalSearch) {
        const QString drive = QVSupportFileManager::idFileManager()->restoreDestinationDrive();
        if (drive.isEmpty() || !QFileInfo::exists(drive)) {
            displayMessage(QStringLiteral("Unable to proceed as destination volume ejected."));
            return;
        }
    }
    if (key.isEmpty())
        return;
    if (!mVornSearch && !mRsyncSearch)
        makeSearchController();
    cancelRunningSearch();
    startAnimation();
    mOpLabel->setText(QStringLiteral("Searching..."));
    mPager.clear();
    reloadTable();
    mOutputLabel->clear();
    // The destination the engine restores into, as the account's file holds it.
    QFile destinationFile(RestoreDestination(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                                 ApplicationFile::UserFolder))
                              .filePath());
    if (destinationFile.open(QIODevice::ReadOnly)) {
        const QString destination = QString::fromUtf8(destinationFile.readAll()).trimmed();
        if (!destination.isEmpty())
            setRestoreDestination(destination);
    }
    if (mRsyncSearch) {
        mLocationLabel->clear();
        mRsyncSearch->setPathRoot(root);
        mRsyncSearch->setSearchKey(key);
        mRsyncSearch->startSearch();
        return;
    }
    mVornSearch->setPathRoot(root);
    mPager.startFirstPage();
    if (mIsLocalSearch) {
        mVornSearch->setLocalSearchKey(key);
        mVornSearch->setContextualMenuSearchFlag(mIsLocalContextualMenuSearch);
        mVornSearch->startLocalSearch();
        mLocationLabel->setText(QStringLiteral("[Location: %1]")
                                    .arg(QVSupportFileManager::idFileManager()->restoreDestinationDrive()));
        return;
    }
    mVornSearch->setSearchKey(key);
    mVornSearch->startPaginationSearch();
    mLocationLabel->setText(QStringLiteral("[Location: Online Account]"));
}

// ---------------------------------------------------------------------------------------------
// Call-backs

void SearchViewController::searchDidStart(VornSearchController &)
{
    itemsPlaceHolder->hide();
    // A local device's results cannot be shared through the service.
    mSearchShareButton->setVisible(!mIsLocalSearch);
    mPageControl->setVisible(!mIsLocalSearch);
}

void SearchViewController::searchDidStart(RSyncAccountSearchController &)
{
    itemsPlaceHolder->hide();
    mSearchShareButton->hide();
    mPageControl->hide();
}

void SearchViewController::searchDidReceiveData(const QVariantList &records, VornSearchController &)
{
    receive(records);
}

void SearchViewController::searchDidReceiveData(const QVariantList &records, RSyncAccountSearchController &)
{
    receive(records);
}

void SearchViewController::receive(const QVariantList &records)
{
    mPager.receive(records);
    if (!mPager.results().items().isEmpty())
        mOutputLabel->setText(SearchResults::foundText(mPager.results().items().size()));
}

void SearchViewController::searchDidFinishSuccessfully(VornSearchController &)
{
    finished();
}

void SearchViewController::searchDidFinishSuccessfully(RSyncAccountSearchController &)
{
    finished();
}

void SearchViewController::finished()
{
    removeArgumentsFile();
    itemsPlaceHolder->hide();
    const qint64 count = mPager.results().items().size();
    if (mIsLocalSearch) {
        if (count > 0) {
            mOutputLabel->setText(SearchResults::foundText(count));
        } else {
            itemsPlaceHolder->show();
            displayMessage(QStringLiteral("Items not found"));
        }
        mPager.results().sortByParentFolder();
    } else if (mIsVorn) {
        if (mPager.pageFinished())
            itemsPlaceHolder->show();
    } else if (count > 0) {
        mOutputLabel->setText(SearchResults::foundText(count));
    } else {
        itemsPlaceHolder->show();
        displayMessage(QStringLiteral("Items not found"));
    }
    reloadTable();
    stopAnimation();
    if (mIsLocalSearch && mVornSearch)
        mVornSearch->closeFileSearchDBQuery();
}

void SearchViewController::searchDidFailWithError(const QString &error, VornSearchController &)
{
    failed();
    mFailureActions.run(error);
}

void SearchViewController::searchDidFailWithError(const QString &error, RSyncAccountSearchController &)
{
    if (!mPager.results().items().isEmpty())
        mOutputLabel->setText(SearchResults::foundText(mPager.results().items().size()));
    failed();
    mFailureActions.run(error);
}

void SearchViewController::failed()
{
    removeArgumentsFile();
    reloadTable();
    stopAnimation();
}

void SearchViewController::searchDidCancel(VornSearchController &)
{
    removeArgumentsFile();
    mPager.clear();
    reloadTable();
    stopAnimation();
}

void SearchViewController::searchDidCancel(RSyncAccountSearchController &)
{
    mPager.clear();
    reloadTable();
    stopAnimation();
}

void SearchViewController::removeArgumentsFile()
{
    QString path = StandardPath::standardize(ZPLocalizedString(QStringLiteral("SearchArgumentsPath")));
    path.replace(QLatin1String("%@"), User::sharedUser()->UserName());
    // The operations keep their command files in that folder and remove their own; a plain file
    // of that name is a leftover.
    if (QFileInfo(path).isFile())
        QFile::remove(path);
}

// ---------------------------------------------------------------------------------------------
// Display

void SearchViewController::startAnimation()
{
    // No marks are set while the results change under them.
    mCheckAll->hide();
    mPageControl->setBusy(true);
}

void SearchViewController::setOperationText(const QString &text)
{
    mOpLabel->setText(text);
}

void SearchViewController::stopAnimation()
{
    // A local device's results are checked one by one.
    mCheckAll->setVisible(!mIsLocalSearch);
    mPageControl->setBusy(false);
    mOpLabel->clear();
}

void SearchViewController::displayMessage(const QString &text)
{
    mOutputLabel->setText(text);
}
