#include "app/restore/RemoteViewController.h"

#include "app/restore/CustomOutlineHeaderView.h"

#include "app/foundation/ServiceWebPage.h"
#include "app/restore/RenameCellDelegate.h"
#include "app/restore/RestoreDeleteFlow.h"
#include "app/restore/RestoreDestination.h"
#include "app/restore/RestoreDevices.h"
#include "app/restore/RestoreHost.h"
#include "app/restore/RestoreRenameFlow.h"
#include "app/restore/TrustedDeviceGate.h"
#include "app/restore/TwoStepVerificationWindow.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVAccountStateFiles.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/QVCustomPainting.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/foundation/DBPathsFile.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StringFormat.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/rsync/RSyncRequests.h"
#include "common/utility/ZPUtilityBase.h"

#include <algorithm>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int kCoreOperationTag = 100;
constexpr int kVersionColumnWidth = 65;
// Folder versions offered below "More ..." (the 4th most recent and older).
constexpr int kOlderFolderVersions = 7;

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

} // namespace

RemoteViewController::RemoteViewController(RestoreHost &host, ProgressViewController *progress,
                                           QWidget *parent)
    : QWidget(parent), mHost(host), mProgress(progress),
      mModel(new RestoreTreeModel(host.makeListing(), this))
{
    setObjectName(QStringLiteral("RemoteViewController"));
    auto *layout = new QVBoxLayout(this);

    // The two source choices of a storage-service account; the pop-up below names the source.
    mRemoteViewHedder = new QWidget(this);
    mRemoteViewHedder->setObjectName(QStringLiteral("mRemoteViewHedder"));
    auto *radios = new QHBoxLayout(mRemoteViewHedder);
    radios->setContentsMargins(0, 0, 0, 0);
    mRadioOnline = new QRadioButton(localized("Restore files from my Quarvel account"), this);
    mRadioOnline->setObjectName(QStringLiteral("radioBtn"));
    mRadioLocal = new QRadioButton(localized("Restore files from Local, Wi-Fi or Drovik device"), this);
    mRadioLocal->setObjectName(QStringLiteral("secondRadioBtn"));
    mRadioOnline->setChecked(true);
    radios->addWidget(mRadioOnline);
    radios->addWidget(mRadioLocal);
    radios->addStretch();
    layout->addWidget(mRemoteViewHedder);

    auto *sources = new QHBoxLayout;
    mDestination = new QComboBox(this);
    mDestination->setObjectName(QStringLiteral("mDestination"));
    // As wide as its longest source, and never squeezed below it by the row's other controls: a
    // drive's name is read whole ("Local Device: [USB Drive]").
    mDestination->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    mDestination->setSizePolicy(QSizePolicy::Minimum, mDestination->sizePolicy().verticalPolicy());
    mDestination->addItem(localized("Online Account"));
    mSelectedMenuTitle = mDestination->itemText(0);
    mLocalRestoreDestination = new QComboBox(this);
    mLocalRestoreDestination->setObjectName(QStringLiteral("selectLocalRestoreDevicePopup"));
    mLocalRestoreDestination->hide();
    mShareButton = new QPushButton(localized("Share"), this);
    mShareButton->setObjectName(QStringLiteral("mShareButton"));
    mSelectDeviceLbl = new QLabel(localized("Select Device:"), this);
    mNickName = new QComboBox(this);
    mNickName->setObjectName(QStringLiteral("mNickName"));
    mRefreshButton = new QPushButton(localized("Refresh"), this);
    mDeleteFileFromServerButton = new QPushButton(localized("Delete"), this);
    mDeleteFileFromServerButton->setObjectName(QStringLiteral("mDeleteFileFromServerButton"));
    mStatusLine = new QLabel(this);
    mStatusLine->setObjectName(QStringLiteral("statusLine"));
    mOpLabel = new QLabel(this);
    mOpLabel->setObjectName(QStringLiteral("mOpLabel"));
    // A long status (the empty tree's hint) must not widen the window: the status line takes the
    // width the row leaves and wraps within it. The operation's name ("Deleting...") is short and
    // keeps the width it needs.
    mStatusLine->setWordWrap(true);
    mStatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    mContinuousProgress = new QProgressBar(this);
    mContinuousProgress->setObjectName(QStringLiteral("mContinuousProgress"));
    mContinuousProgress->setRange(0, 0); // indeterminate
    mContinuousProgress->setTextVisible(false);
    mContinuousProgress->setMaximumWidth(60);
    mContinuousProgress->hide();
    mHelpButton = new QPushButton(QStringLiteral("?"), this);
    mHelpButton->setObjectName(QStringLiteral("mHelpButton"));
    mHelpButton->setToolTip(localized("Help"));
    mViewTrashButton = new QPushButton(localized("View Trash"), this);
    mViewTrashButton->setObjectName(QStringLiteral("mViewTrashButton"));
    mSnapshotButton = new QPushButton(localized("View Snapshots"), this);
    mBackButton = new QPushButton(localized("Snapshots"), this);
    mChangeDateBtn = new QPushButton(localized("Change Date"), this);
    mSnapshotLabel = new QLabel(this);
    mBackButton->hide();
    mChangeDateBtn->hide();
    mSnapshotLabel->hide();
    mRestoreLabel = new QLabel(localized("Restore from:"), this);
    mRestoreLabel->setObjectName(QStringLiteral("restoreLabel"));
    sources->addWidget(mRestoreLabel);
    sources->addWidget(mDestination);
    sources->addWidget(mLocalRestoreDestination);
    sources->addWidget(mSelectDeviceLbl);
    sources->addWidget(mNickName);
    sources->addWidget(mBackButton);
    sources->addWidget(mSnapshotLabel);
    sources->addWidget(mChangeDateBtn);
    sources->addWidget(mSnapshotButton);
    // The status line takes the room left between the source and the buttons: with a spacer
    // beside it, it kept none and its messages ("No items selected") never showed.
    sources->addWidget(mStatusLine, 1);
    sources->addWidget(mContinuousProgress);
    sources->addWidget(mOpLabel);
    sources->addWidget(mShareButton);
    sources->addWidget(mDeleteFileFromServerButton);
    sources->addWidget(mViewTrashButton);
    sources->addWidget(mRefreshButton);
    sources->addWidget(mHelpButton);
    layout->addLayout(sources);

    mSplit = new QSplitter(this);
    // Neither the tree nor a side panel can be dragged out of sight.
    mSplit->setChildrenCollapsible(false);
    mOutline = new QTreeView(mSplit);
    mOutline->setMinimumWidth(10);
    mOutline->setObjectName(QStringLiteral("mOutlineView"));
    mOutline->setHeader(new CustomOutlineHeaderView(mOutline));
    mOutline->setModel(mModel);
    mOutline->setUniformRowHeights(true);
    mOutline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mOutline->setContextMenuPolicy(Qt::CustomContextMenu);
    mOutline->setSortingEnabled(true);
    mOutline->sortByColumn(mModel->columnFor(QStringLiteral("Name")), Qt::AscendingOrder);
    mOutline->setTreePosition(1);
    mPanel = new RestoresetViewController(*this, mSplit);
    mSplit->addWidget(mOutline);
    mSplit->addWidget(mPanel);
    mVersionView = new VersionViewController(*this, mSplit);
    mSplit->addWidget(mVersionView);
    mVersionView->hide();
    mSplit->setStretchFactor(0, 3);
    mSplit->setStretchFactor(1, 1);
    layout->addWidget(mSplit, 1);

    mControls = new QWidget(this);
    auto *controls = new QHBoxLayout(mControls);
    controls->setContentsMargins(0, 0, 0, 0);
    mDestinationField = new QLineEdit(mControls);
    mDestinationField->setObjectName(QStringLiteral("restoreDestination"));
    mDestinationField->setReadOnly(true);
    mDestinationButton = new QPushButton(localized("Change..."), mControls);
    mRestoreButton = new QPushButton(localized("Restore Now"), mControls);
    mRestoreButton->setObjectName(QStringLiteral("mRestoreButton"));
    mRestoreButton->setProperty("tag", 0);
    mRestoreButton->installEventFilter(this);
    mRestoreDestinationLabel = new QLabel(localized("Restore to:"), mControls);
    mRestoreDestinationLabel->setObjectName(QStringLiteral("mRestoreDestinationLabel"));
    controls->addWidget(mRestoreDestinationLabel);
    controls->addWidget(mDestinationField, 1);
    controls->addWidget(mDestinationButton);
    controls->addWidget(mRestoreButton);
    mScheduleButton = new QPushButton(localized("Schedule"), mControls);
    mScheduleButton->setObjectName(QStringLiteral("mRestoreScheduleButton"));
    controls->addWidget(mScheduleButton);
    layout->addWidget(mControls);
    if (mProgress) {
        mProgress->setParent(this);
        mProgress->setDelegate(this);
        layout->addWidget(mProgress);
        mProgress->hide();
    }

    mSummaryPanel = new QDialog(this);
    mSummaryPanel->setObjectName(QStringLiteral("mRestoreSummaryPanel"));
    mSummaryPanel->setWindowTitle(localized("Restore Summary"));
    auto *summary = new QVBoxLayout(mSummaryPanel);
    mSummaryText = new QTextEdit(mSummaryPanel);
    mSummaryText->setReadOnly(true);
    summary->addWidget(mSummaryText);
    auto *summaryButtons = new QHBoxLayout;
    auto *viewLog = new QPushButton(localized("View Log"), mSummaryPanel);
    auto *locate = new QPushButton(localized("Locate"), mSummaryPanel);
    auto *close = new QPushButton(localized("Close"), mSummaryPanel);
    summaryButtons->addWidget(viewLog);
    summaryButtons->addStretch();
    summaryButtons->addWidget(locate);
    summaryButtons->addWidget(close);
    summary->addLayout(summaryButtons);
    connect(viewLog, &QPushButton::clicked, this, &RemoteViewController::ViewLogClicked);
    connect(locate, &QPushButton::clicked, this, &RemoteViewController::LocateClicked);
    connect(close, &QPushButton::clicked, this, &RemoteViewController::CloseClicked);

    RestoreDeleteFlow::Hooks hooks;
    hooks.alert = [this](const QString &message, const QString &first, const QString &second,
                         QVAlertButton harmless) {
        if (second.isEmpty())
            return alert(message, first);
        return AlertPaneWindowController(mHost.alertPresenter(), localized(first.toUtf8().constData()),
                                         localized(second.toUtf8().constData()))
            .harmless(harmless)
            .harmlessByDefault()
            .displayMessage(message, ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
    };
    hooks.status = [this](const QString &text) { mStatusLine->setText(text); };
    hooks.removeFromTree = [this](const QString &path) { mModel->removePath(path); };
    hooks.setDeleteEnabled = [this](bool enabled) {
        mDeleteFileFromServerButton->setEnabled(enabled && !inBackupLocationMode());
    };
    hooks.busy = [this](const QString &operation) {
        if (operation.isEmpty()) {
            stopAnimation();
            return;
        }
        startAnimation();
        setOperationName(operation);
    };
    hooks.succeeded = [this] { mShouldDisplayDedupTrashRfreshGuide = true; };
    mDeleteFlow = new RestoreDeleteFlow(mHost, std::move(hooks), this);
    RestoreRenameFlow::Hooks renameHooks;
    renameHooks.status = [this](const QString &text) { mStatusLine->setText(text); };
    renameHooks.renamed = [this](const QString &oldPath, const QString &newPath) {
        renamedInTree(oldPath, newPath);
    };
    renameHooks.reload = [this] { refresh({}); };
    renameHooks.busy = [this](bool busy) {
        if (!busy) {
            stopAnimation();
            return;
        }
        startAnimation();
        setOperationName(localized("Renaming..."));
    };
    mRenameFlow = new RestoreRenameFlow(mHost, std::move(renameHooks), this);
    mModel->setRenameHandler([this](TreeViewNode *node, const QString &name) { commitRename(node, name); });
    mOutline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mOutline->setItemDelegateForColumn(mModel->columnFor(QStringLiteral("Name")),
                                       new RenameCellDelegate(mOutline));
    connect(mShareButton, &QPushButton::clicked, this, &RemoteViewController::shareFile);
    connect(mHelpButton, &QPushButton::clicked, this, &RemoteViewController::onlineHelp);
    connect(mDeleteFileFromServerButton, &QPushButton::clicked, this,
            &RemoteViewController::deleteFileFromServer);
    connect(mSnapshotButton, &QPushButton::clicked, this, &RemoteViewController::snapShotForDedupAction);
    connect(mChangeDateBtn, &QPushButton::clicked, this, &RemoteViewController::snapShotForDedupAction);
    connect(mBackButton, &QPushButton::clicked, this, [this] { backButtonAction(true); });
    mModel->setRestoreSetProvider([this] { return mPanel->restoreFiles(); });
    mModel->setSaveHandler([this] { saveDataToDisk(); });
    mModel->setFailureHandler([this](const QString &error) { listingFailed(error); });
    // Under its old name a folder being renamed lists what may be gone a moment later.
    mModel->setExpandGuard([this](const TreeViewNode *node) {
        return mRenameFlow && mRenameFlow->isRenaming(node->fullPath());
    });
    connect(mOutline, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (mModel->refusesExpand(mModel->nodeForIndex(index)))
            mOutline->collapse(index);
    });
    connect(mModel, &RestoreTreeModel::listingStarted, this, [this] {
        mDestination->setEnabled(false);
        mNickName->setEnabled(false);
    });
    connect(mModel, &RestoreTreeModel::listingFinished, this, [this](const QString &, bool ok) {
        if (ok && mModel->requestTemplate().signInListing)
            signInListingFinished();
        if (mModel->runningListings() > 0)
            return;
        mDestination->setEnabled(true);
        mNickName->setEnabled(true);
        mRefreshButton->setEnabled(!inBackupLocationMode());
        // An empty tree says why it is empty and what to do, instead of nothing.
        if (mModel->rowCount(QModelIndex()) == 0 && mStatusLine->text().isEmpty())
            mStatusLine->setText(
                localized("No backed-up files are listed. Press Refresh to list them again."));
        else if (mModel->rowCount(QModelIndex()) > 0 &&
                 mStatusLine->text() ==
                     localized("No backed-up files are listed. Press Refresh to list them again."))
            mStatusLine->clear();
        // The reloaded tree may have covered the guide's notes: they come back on top.
        QTimer::singleShot(500, this, &RemoteViewController::showHiddenVisualHelp);
    });
    connect(mRestoreButton, &QPushButton::clicked, this, [this] {
        if (mIgnoreNextClick) {
            mIgnoreNextClick = false;
            return;
        }
        RstoreFileFromServer(mRestoreButtonTag);
    });
    connect(mScheduleButton, &QPushButton::clicked, this, &RemoteViewController::restoreSchedule);
    connect(mDestinationButton, &QPushButton::clicked, this, &RemoteViewController::chooseDestination);
    connect(mRefreshButton, &QPushButton::clicked, this, [this] { refresh(QStringLiteral("button")); });
    connect(mViewTrashButton, &QPushButton::clicked, this, &RemoteViewController::viewTrashButton);
    connect(mDestination, &QComboBox::activated, this,
            [this](int index) { changeRestoreSet(index > 0 ? 1 : 0); });
    // The radios show the pop-up's source, whichever path set it (a refused local source included).
    connect(mDestination, &QComboBox::currentIndexChanged, this,
            [this](int index) { (index > 0 ? mRadioLocal : mRadioOnline)->setChecked(true); });
    connect(mRadioOnline, &QRadioButton::clicked, this, [this] { changeRestoreSet(0); });
    connect(mRadioLocal, &QRadioButton::clicked, this, [this] { changeRestoreSet(1); });
    connect(mLocalRestoreDestination, &QComboBox::activated, this,
            &RemoteViewController::clickedLocalRestoreDestMenu);
    connect(mNickName, &QComboBox::activated, this, &RemoteViewController::machineIdChanged);
    connect(mOutline, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        const QModelIndex index = mOutline->indexAt(position);
        QMenu *menu = contextMenu(index.isValid() ? mModel->nodeForIndex(index) : nullptr, mOutline);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mOutline->viewport()->mapToGlobal(position));
    });
    buildGuides();
    restoreInitialise();
}

RemoteViewController::~RemoteViewController()
{
    // The second window has no parent: it goes with the view, which must not go with it.
    if (mRemoteViewWindow) {
        if (parentWidget() == mRemoteViewWindow)
            setParent(nullptr);
        delete mRemoteViewWindow;
    }
}

void RemoteViewController::trace(const QString &text) const
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}

int RemoteViewController::alert(const QString &message, const QString &first, const QString &second,
                                const QString &title)
{
    AlertPaneWindowController panel(mHost.alertPresenter(), localized(first.toUtf8().constData()),
                                    second.isEmpty() ? QString() : localized(second.toUtf8().constData()));
    return panel.displayMessage(
        message, title.isEmpty() ? ZPLocalizedString(QStringLiteral("ApplicationFullName")) : title, true);
}

int RemoteViewController::ask(const QString &message, const QString &first, const QString &second,
                              QVAlertButton harmless)
{
    return AlertPaneWindowController(mHost.alertPresenter(), localized(first.toUtf8().constData()),
                                     localized(second.toUtf8().constData()))
        .harmless(harmless)
        .displayMessage(message, ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
}

void RemoteViewController::restoreSchedule()
{
    if (mPanel->restoreFiles().isEmpty()) {
        alert(localized("There are no files / folders selected for restore."));
        return;
    }
    // A user who already has a restore schedule is taken to it without the question.
    const QList<QuarvelScheduleItem> mine = mHost.quarvelSchedulerDetailsForCurrentUser();
    const bool hasRestoreSchedule = std::any_of(
        mine.begin(), mine.end(), [](const QuarvelScheduleItem &item) { return item.scheduleType() != 0; });
    if (!hasRestoreSchedule &&
        ask(localized("Would you like to schedule the restore for future date and time?"),
            QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) != 1)
        return;
    mHost.displayRestoreScheduler();
}

QVAlertPresenter &RemoteViewController::restoreAlerts()
{
    return mHost.alertPresenter();
}

bool RemoteViewController::eventFilter(QObject *watched, QEvent *event)
{
    // A double click delivers a second click: it starts no second restore.
    if (watched == mRestoreButton && event->type() == QEvent::MouseButtonDblClick)
        mIgnoreNextClick = true;
    // Closing the backup-location window by its frame leaves the mode without starting a backup:
    // the view must not stay behind in a closed window.
    if (watched == mRemoteViewWindow && event->type() == QEvent::Close && !mLeavingBackupLocation &&
        mRestoreButtonTag == 1)
        leaveBackupLocationMode();
    return QWidget::eventFilter(watched, event);
}

void RemoteViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const QString account = mHost.accountName();
    if (!account.isEmpty() && account != mListedAccount)
        initializers();
    else if (!account.isEmpty())
        setRestoreDestinationUI(RestoreDestination::Use::Show);
    if (mHost.takeRefreshGuideRequest())
        displayRefreshGuide(true);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void RemoteViewController::initializers()
{
    mListedAccount = mHost.accountName();
    mIsLocalDiskRestore = false;
    mSelectedMenuTitle.clear();
    // A new session's trash has not seen this session's deletes yet.
    if (!ZPUtilityBase::isDedupServer())
        mShouldDisplayDedupTrashRfreshGuide = false;
    resetOnlieRestoreUI();
    addDestinationsToPopupButton();
    restoreInitialise();
    setRestoreDestinationUI(RestoreDestination::Use::Show);
    refresh({});
}

void RemoteViewController::restoreInitialise()
{
    const bool dedup = ZPUtilityBase::isDedupServer();
    const bool sourceChoice = offersLocalSource();
    mRadioOnline->setVisible(sourceChoice);
    mRadioLocal->setVisible(sourceChoice);
    setTableColumnHeader();
    mNickName->setVisible(dedup && !mIsSnapShotForDedup);
    mSelectDeviceLbl->setVisible(dedup && !mIsSnapShotForDedup);
    mSnapshotButton->setVisible(dedup && !mIsLocalDiskRestore && !mIsSnapShotForDedup);
    if (!mHost.isVornUser()) {
        // A sister-service account has no trash here: its trash button switches snapshots.
        if (!mSnapshotsController) {
            mSnapshotsController = mHost.makeSnapshotSwitch();
            mSnapshotsController->setCalls({[this](bool enabled) {
                                                showSnapshotsState(enabled);
                                                refresh({});
                                                stopAnimation();
                                            },
                                            [this](const QString &error) {
                                                trace(
                                                    QStringLiteral("Snapshots switch failed: %1").arg(error));
                                                stopAnimation();
                                            }});
        }
        const QString account = mHost.accountName();
        // The sister service's settings, where they hold the state, are stored as the account's.
        if (const auto defaults = ZPUtility::GetUserDefaultsForRsyncUser(account)) {
            const QVariantMap own = defaults->value(account).toMap();
            const QString key = QStringLiteral("ShowSnapshotsKey ");
            if (own.contains(key) || defaults->contains(key))
                ZPUtility::SetSnapShotStatusTo((own.contains(key) ? own : *defaults).value(key).toBool(),
                                               account);
        }
        showSnapshotsState(ZPUtility::FetchSnapshotStatusForUser(account));
    } else if (mViewTrashButton->isCheckable()) {
        mViewTrashButton->setCheckable(false);
        mViewTrashButton->setText(localized("View Trash"));
        mViewTrashButton->setToolTip({});
    }
    if (mProgress)
        mProgress->progressStatuViewHideShow();
    changeFontColor();
    mRestoreFilesList.clear();
    setMenuForRemoteView();
    mPanel->updateRestoreSet();
    // One list: the panel hands out a new copy on every call.
    const QStringList chosen = mPanel->restoreFiles();
    mModel->treeViewController().setMBackupSet(QSet<QString>(chosen.cbegin(), chosen.cend()));
}

void RemoteViewController::changeFontColor()
{
    // White titles need a dark face under them: the push buttons' swatch.
    for (QPushButton *button : {mBackButton, mChangeDateBtn, mSnapshotButton})
        button->setStyleSheet(QVCustomPainting::primaryButtonStyle());
}

void RemoteViewController::setMenuForRemoteView()
{
    const bool vorn = mHost.isVornUser();
    const bool showsVersion = vorn && !mIsLocalDiskRestore;
    mModel->setShowsVersion(showsVersion);
    const int version = mModel->columnFor(QStringLiteral("Version"));
    if (version >= 0) {
        mOutline->header()->setMinimumSectionSize(20);
        mOutline->header()->resizeSection(version, kVersionColumnWidth);
    }
    mOutline->header()->resizeSection(0, 24);
    mOutline->header()->resizeSection(1, 260);
}

void RemoteViewController::snapShotForDedupAction()
{
    if (isAdoptToComputerPromptNeeded()) {
        checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
        return;
    }
    QDialog calendar(this);
    calendar.setWindowTitle(localized("View Snapshots"));
    auto *layout = new QVBoxLayout(&calendar);
    auto *picker = new QDateTimeEdit(QDateTime::currentDateTime(), &calendar);
    picker->setCalendarPopup(true);
    picker->setMaximumDateTime(QDateTime::currentDateTime());
    picker->setDisplayFormat(QStringLiteral("MM-dd-yyyy hh:mm:ss AP"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &calendar);
    layout->addWidget(new QLabel(localized("Show the files backed up on or before:"), &calendar));
    layout->addWidget(picker);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &calendar, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &calendar, &QDialog::reject);
    if (calendar.exec() == QDialog::Accepted)
        calendarOkButtonAction(picker->dateTime());
}

void RemoteViewController::calendarOkButtonAction(const QDateTime &moment)
{
    mIsSnapShotForDedup = true;
    RestoreSetFiles(RestoreSetFiles::Kind::Snapshot, {}).clear();
    const QDateTime second = moment.toLocalTime();
    mEndDate = second.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    mSnapshotLabel->setText(
        localized("List of files backed up on or before %@")
            .replace(QStringLiteral("%@"), second.toString(QStringLiteral("MM-dd-yyyy hh:mm:ss AP"))));
    for (QWidget *shown : {static_cast<QWidget *>(mBackButton), static_cast<QWidget *>(mChangeDateBtn),
                           static_cast<QWidget *>(mSnapshotLabel)})
        shown->show();
    for (QWidget *hidden :
         {static_cast<QWidget *>(mNickName), static_cast<QWidget *>(mSelectDeviceLbl),
          static_cast<QWidget *>(mRefreshButton), static_cast<QWidget *>(mDeleteFileFromServerButton),
          static_cast<QWidget *>(mSnapshotButton), static_cast<QWidget *>(mDestination),
          static_cast<QWidget *>(mShareButton), static_cast<QWidget *>(mViewTrashButton)})
        hidden->hide();
    mRadioOnline->setEnabled(false);
    mRadioLocal->setEnabled(false);
    refresh({});
    mPanel->updateRestoreSet();
}

void RemoteViewController::backButtonAction(bool reload)
{
    RestoreSetFiles(RestoreSetFiles::Kind::Snapshot, {}).clear();
    mIsSnapShotForDedup = false;
    mBackButton->hide();
    mChangeDateBtn->hide();
    mSnapshotLabel->hide();
    const bool dedup = ZPUtilityBase::isDedupServer();
    mNickName->setVisible(dedup);
    mSelectDeviceLbl->setVisible(dedup);
    mSnapshotButton->setVisible(dedup && !mIsLocalDiskRestore);
    mDestination->show();
    mViewTrashButton->show();
    layoutHeaderButtons();
    mRadioOnline->setEnabled(true);
    mRadioLocal->setEnabled(true);
    mEndDate.clear();
    if (reload)
        refresh({});
    mPanel->updateRestoreSet();
    stopAnimation();
}

RestoreSetFiles::Kind RemoteViewController::restoreSetKind() const
{
    return RestoreSetFiles::kindFor(mIsLocalDiskRestore,
                                    mIsSnapShotForDedup && ZPUtilityBase::isDedupServer());
}

void RemoteViewController::setRestoresetShown(bool shown)
{
    Q_UNUSED(shown);
    // The panel stays beside the tree and shows its own default message when empty.
}

void RemoteViewController::setRestoreDestination(const QString &path)
{
    mDestinationField->setText(path);
    mDestinationField->setToolTip(path);
}

void RemoteViewController::setRestoreDestinationUI(RestoreDestination::Use use)
{
    mRestoreButton->setEnabled(!mIsRestoreRunning && !mHost.isDisconnected());
    // Read again each time: the web console may have moved it, or the folder may be gone. It is
    // made only for a restore that starts, not at a sign-in or a look at the tab.
    setRestoreDestination(RestoreDestination(mHost.userFolder()).resolve(use));
}

QString RemoteViewController::restoreDestination() const
{
    return mDestinationField->text();
}

void RemoteViewController::chooseDestination()
{
    const QString folder = mHost.chooseFolder(this, restoreDestination());
    if (folder.isEmpty())
        return;
    QString message;
    if (!RestoreDestination(mHost.userFolder()).choose(folder, &message)) {
        alert(localized(message.toUtf8().constData()), QStringLiteral("OK"), {},
              localized("Permission denied!"));
        return;
    }
    setRestoreDestination(folder);
}

void RemoteViewController::setControlsStatus(bool enabled)
{
    mOutline->setEnabled(enabled);
    mDestination->setEnabled(enabled);
    mNickName->setEnabled(enabled);
    mRefreshButton->setEnabled(enabled && !inBackupLocationMode());
    mRestoreButton->setEnabled(enabled && !mIsRestoreRunning && !mHost.isDisconnected());
}

// ---------------------------------------------------------------------------------------------
// Listing

bool RemoteViewController::localVolumeGone()
{
    if (!mIsLocalDiskRestore)
        return false;
    if (QFileInfo(SystemLocations::volumePath(getLocalRestoreSourceVolume())).isDir())
        return false;
    alert(localized("Unable to proceed as destination volume ejected."));
    return true;
}

void RemoteViewController::updateListingTemplate()
{
    RestoreListing::Request request;
    request.source =
        mIsLocalDiskRestore ? RestoreListing::Source::LocalDevice : RestoreListing::Source::Online;
    request.dedup = ZPUtilityBase::isDedupServer();
    request.deviceId = mRestoreDeviceId;
    request.snapshot = request.dedup && mIsSnapShotForDedup;
    request.endDate = mEndDate;
    mModel->setRequestTemplate(request);
    mModel->setShowHidden(ZPUtility::ShowHiddenFilesKey());
}

void RemoteViewController::refresh(const QString &sender)
{
    trace(QStringLiteral("Refresh file list sender : %1").arg(sender));
    if (localVolumeGone() || reIndexRefused()) {
        mRefreshButton->setEnabled(!inBackupLocationMode());
        return;
    }
    if (!sender.isEmpty())
        hideRefreshGuide();
    if (sender == QLatin1String("button"))
        mDeviceCheckListed = false;
    mRefreshButton->setEnabled(false);
    updateListingTemplate();
    RestoreListing::Request request = mModel->requestTemplate();
    request.signInListing = sender == QLatin1String("authList") || sender == QLatin1String("loginTime");
    mModel->setRequestTemplate(request);
    mPanel->updateRestoreSet();
    mModel->refresh(mPanel->restoreFiles());
    mOutline->expand(QModelIndex());
}

void RemoteViewController::signInListingFinished()
{
    // Only the sign-in's own listing goes through the engine: the tree is listed again as any
    // other refresh lists it.
    RestoreListing::Request request = mModel->requestTemplate();
    request.signInListing = false;
    mModel->setRequestTemplate(request);
    setNickNameMenu(false);
    // After the model's answer, not inside it: the refresh replaces the tree that answered.
    QMetaObject::invokeMethod(
        this,
        [this] {
            refresh(QString());
            trace(QStringLiteral("File Listing finished successfully with login"));
        },
        Qt::QueuedConnection);
}

void RemoteViewController::RefreshRemoteView(TreeViewNode *folder)
{
    if (!folder || folder->isAFile || localVolumeGone() || reIndexRefused())
        return;
    mModel->refreshFolderByName(folder);
    mOutline->expand(mModel->indexForNode(folder));
}

void RemoteViewController::listingFailed(const QString &error)
{
    trace(QStringLiteral("file Listing Fail With Error"));
    if (error.isEmpty())
        return;
    const QString lower = error.toLower();
    if (lower.contains(QLatin1String("encryption verification failed")) ||
        lower.contains(QLatin1String("private encryption key should have minimum 4 characters"))) {
        ++mKeyAttempts;
        mHost.ShowAlertForEncryptionVerification();
        const QString message = mKeyAttempts >= 11 ? localized("Too many attempts. Please try later")
                                                   : localized("Enter a valid encryption key");
        mHost.setEncryptionKeyEntryMessage(message);
        mStatusLine->setText(message);
        if (mKeyAttempts == 11) {
            // The count starts again ten minutes after the eleventh wrong key.
            QTimer::singleShot(600 * 1000, this, [this] { mKeyAttempts = 0; });
        }
        return;
    }
    if (!error.contains(QLatin1String("device is deleted/removed.")))
        mKeyAttempts = 0;
    if (error.contains(QLatin1String("failed to get the device information")) ||
        error.contains(QLatin1String("Invalid device id")))
        checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
}

QMenu *RemoteViewController::contextMenu(TreeViewNode *node, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const bool row = node && mModel->treeViewController().nodeForPath(node->fullPath());
    QAction *refreshFolder = menu->addAction(localized("Refresh"));
    refreshFolder->setEnabled(row && !node->isAFile && !mIsRestoreRunning);
    connect(refreshFolder, &QAction::triggered, this, [this, node] { RefreshRemoteView(node); });
    // Files cannot be dragged out to the file manager here: the menu restores to a chosen folder.
    QAction *versions = menu->addAction(localized("View Previous Versions"));
    versions->setVisible(row && mHost.isVornUser() && node->isAFile && node->fileVersion.toInt() >= 2);
    connect(versions, &QAction::triggered, this, [this, node] { showVersionHistory(node); });
    if (row && !node->isAFile && !mIsLocalDiskRestore && !mIsSnapShotForDedup) {
        QMenu *folderVersions = menu->addMenu(localized("Restore Versions"));
        for (int tag = 0; tag < 3; ++tag) {
            QAction *item = folderVersions->addAction(folderVersionLabel(tag));
            item->setEnabled(!mIsRestoreRunning);
            connect(item, &QAction::triggered, this, [this, node, tag] { restoreFolderVersion(tag, node); });
        }
        QMenu *more = folderVersions->addMenu(localized("More ..."));
        for (int tag = 3; tag < kOlderFolderVersions + 3; ++tag) {
            QAction *item = more->addAction(folderVersionLabel(tag));
            item->setEnabled(!mIsRestoreRunning);
            connect(item, &QAction::triggered, this, [this, node, tag] {
                const QString question =
                    localized("You have chosen '%@' version to restore. \n\n Would you like to continue?")
                        .replace(QStringLiteral("%@"), folderVersionLabel(tag));
                if (ask(question, QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) == 1)
                    restoreFolderVersion(tag, node);
            });
        }
    }
    QAction *restoreTo = menu->addAction(localized("Restore to..."));
    restoreTo->setEnabled(row && !mIsRestoreRunning && mRestoreButton->isEnabled());
    connect(restoreTo, &QAction::triggered, this, [this, node] { restoreSelectedTo(node); });
    // An "Unlimited" plan's top-level items keep their names (other than on dedup accounts).
    const bool topLevelOfUnlimited = !ZPUtilityBase::isDedupServer() && row &&
                                     User::sharedUser()->mAccountPlanType() == QLatin1String("Unlimited") &&
                                     node->fullPath().split(QLatin1Char('/'), Qt::SkipEmptyParts).size() == 1;
    if (mHost.isVornUser() && !mIsLocalDiskRestore && !mIsSnapShotForDedup && !topLevelOfUnlimited) {
        QAction *rename = menu->addAction(localized("Rename"));
        rename->setEnabled(row && !mIsRestoreRunning && !mRenameFlow->isRenaming(node->fullPath()));
        connect(rename, &QAction::triggered, this, [this, node] { RenameFile(node); });
    }
    if (User::sharedUser()->isDefaultKey() && !mIsLocalDiskRestore) {
        QAction *share = menu->addAction(localized("Share"));
        share->setEnabled(row);
        connect(share, &QAction::triggered, this, [this, node] { shareFileFromMenu(node); });
    }
    QAction *search = menu->addAction(localized("Search"));
    search->setEnabled(row && !node->isAFile);
    connect(search, &QAction::triggered, this, [this, node] { searchFile(node); });
    if (mHost.isVornUser() && !mIsLocalDiskRestore && row && !node->isAFile) {
        QAction *trash = menu->addAction(localized("View Trash"));
        connect(trash, &QAction::triggered, this, [this, node] { viewTrash(node); });
    }
    QAction *size = menu->addAction(localized("Folder Size"));
    size->setEnabled(row && !node->isAFile);
    connect(size, &QAction::triggered, this, [this, node] { getFolderSize(node); });
    // Offered only while the engine has marked the database for recreation.
    if (mHost.isVornUser() && !mIsLocalDiskRestore &&
        PropertyList::readDictionary(
            QVAccountFiles::catalogue(QVAccountFiles::ArchiveCleanupRecreateDBDetails))
            .value(QStringLiteral("ShouldRecreateDB"))
            .toBool()) {
        QAction *cleanup = menu->addAction(localized("Recreate Archive Cleanup Database"));
        connect(cleanup, &QAction::triggered, this, &RemoteViewController::RecreateArchiveCleanupDB);
    }
    if (mIsLocalDiskRestore) {
        QAction *reIndex = menu->addAction(localized("Re-index"));
        reIndex->setEnabled(!mIsRestoreRunning && !mReIndexing && !mDeleteFlow->isRunning());
        connect(reIndex, &QAction::triggered, this, &RemoteViewController::reIndexLocalDisk);
    }
    QAction *remove = menu->addAction(localized("Delete"));
    remove->setEnabled(row && !mIsRestoreRunning && !mDeleteFlow->isRunning() && !mIsLocalDiskRestore);
    connect(remove, &QAction::triggered, this, [this, node] { delteFile(node); });
    return menu;
}

void RemoteViewController::deleteFileFromServer()
{
    if (localVolumeGone() || reIndexRefused())
        return;
    saveDataToDisk();
    if (mIsLocalDiskRestore) {
        const QString sizes = RestoreSetFiles::sizeFile(restoreSetKind());
        const QVariantList records =
            QFileInfo::exists(sizes) ? PropertyList::read(sizes).toList() : QVariantList();
        const QString drive = SystemLocations::volumePath(getLocalRestoreSourceVolume());
        mDeleteFlow->deleteLocalSet(
            LocalDeleteSet::fromRecords(records,
                                        ZPUtilityBase::isDedupServer() ? mRestoreDeviceId : QString()),
            drive, QVAccountStateFiles::currentBackupPath(drive, mHost.accountName()));
        return;
    }
    mDeleteFlow->deleteRestoreSet(mPanel->restoreFiles(), mHost.isVornUser());
}

void RemoteViewController::delteFile(TreeViewNode *node)
{
    if (!node || !mModel->treeViewController().nodeForPath(node->fullPath()))
        return;
    mDeleteFlow->deleteItem(node->fullPath());
}

void RemoteViewController::restoreSelectedTo(TreeViewNode *node)
{
    if (!node)
        return;
    QStringList paths;
    for (const QModelIndex &index : mOutline->selectionModel()->selectedRows(1))
        if (TreeViewNode *selected = mModel->nodeForIndex(index))
            paths.append(selected->fullPath());
    if (!paths.contains(node->fullPath()))
        paths = {node->fullPath()};
    const QString folder = mHost.chooseFolder(this, restoreDestination());
    if (folder.isEmpty())
        return;
    // The items go where they were dropped only when the user may write there.
    if (!ZPUtilityBase::isWritableFileAtPath(folder)) {
        alert(localized("The destination folder selected does not have write permission"),
              QStringLiteral("OK"), {}, localized("Permission denied!"));
        return;
    }
    restoreFileFrom(paths, folder);
}

// ---------------------------------------------------------------------------------------------
// Restore set

void RemoteViewController::saveDataToDisk()
{
    const User *user = User::sharedUser();
    const RestoreSetFiles files(restoreSetKind(),
                                {user->UserName(), user->LoggedUserName(), mHost.isVornUser()},
                                getLocalRestoreSourceVolume());
    TreeViewController &tree = mModel->treeViewController();
    files.save(mModel->checkedPaths(), [&tree](const QString &path) { return tree.nodeForPath(path); });
    mPanel->updateRestoreSet();
}

// ---------------------------------------------------------------------------------------------
// Folder size and the archive-cleanup database

void RemoteViewController::getFolderSize(TreeViewNode *node)
{
    if (localVolumeGone() || !node || node->isAFile || reIndexRefused())
        return;
    startAnimation();
    mStatusLine->clear();
    setOperationName(localized("Calculating Folder Size... "));
    RestoreHost::FolderSizeRequest request;
    request.path = node->fullPath().startsWith(QLatin1Char('/')) ? node->fullPath()
                                                                 : QLatin1Char('/') + node->fullPath();
    request.deviceId = mRestoreDeviceId;
    request.snapshot = ZPUtilityBase::isDedupServer() && mIsSnapShotForDedup;
    request.endDate = mEndDate;
    request.localDevice = mIsLocalDiskRestore;
    if (!mHost.startFolderSize(request, *this)) {
        stopAnimation();
        mStatusLine->setText(localized("Unable to fetch folder size. Try later."));
    }
}

QString RemoteViewController::folderSizeMessage(const QVariantMap &output, int *code, bool sizeInKilobytes)
{
    *code = 0;
    // A run that reported no size at all measured nothing: it is not an empty folder.
    if (!output.contains(QStringLiteral("fileSize")))
        return localized("Unable to retrieve the file size at this moment. Try again later. ");
    const double size = output.value(QStringLiteral("fileSize")).toString().toDouble();
    if (size == -2)
        return localized("Your account is under maintenance. Try later.");
    if (size == -3 || size == -4 || size == -5) {
        *code = int(size);
        return {};
    }
    if (size == -1)
        return localized("Unable to retrieve the file size at this moment. Try again later. ");
    if (output.contains(QStringLiteral("FileCount"))) {
        return StringFormat::format(
            localized("Folder Size: %@\nFile Count: %@"),
            {ZPUtilityBase::formatedFileSizeAsString(quint64(size)),
             QLocale(QLocale::English).toString(output.value(QStringLiteral("FileCount")).toLongLong())});
    }
    // Only the sister service's size script answers in kilobytes; the storage service's engine
    // answers in bytes, with or without a count.
    return localized("Folder Size: %@")
        .replace(QStringLiteral("%@"),
                 ZPUtilityBase::formatedFileSizeAsString(quint64(sizeInKilobytes ? size * 1000 : size)));
}

void RemoteViewController::FolderSizeCalculationDidFinishSuccessfully(QObject &operation,
                                                                      const QVariantMap &output)
{
    stopAnimation();
    mStatusLine->clear();
    int code = 0;
    const QString message =
        folderSizeMessage(output, &code, dynamic_cast<RsyncFolderSizeController *>(&operation) != nullptr);
    if (code == -4)
        checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
    else if (code == -5)
        mHost.ShowAlertForEncryptionVerification();
    else if (code == -3)
        mHost.signOutForAccountCancel();
    if (!message.isEmpty())
        alert(message);
}

void RemoteViewController::FolderSizeCalculationDidFailWithError(const QString &message, QObject &)
{
    trace(QStringLiteral("Folder Siz eCalculation Did Fail With Error =%1\n").arg(message));
    stopAnimation();
    mStatusLine->setText(localized("Unable to fetch folder size. Try later."));
    QTimer::singleShot(5000, this, [this] { mStatusLine->clear(); });
}

void RemoteViewController::startAnimation()
{
    // The progress sub-view shows its own progress while a restore runs.
    mContinuousProgress->setVisible(!(mProgress && mProgress->isVisibleTo(this)));
    if (mIsLocalDiskRestore)
        mHost.setBackupOrRestoreActive(true);
}

void RemoteViewController::stopAnimation()
{
    mContinuousProgress->hide();
    mOpLabel->clear();
    if (mIsLocalDiskRestore)
        mHost.setBackupOrRestoreActive(false);
}

void RemoteViewController::setOperationName(const QString &text)
{
    mOpLabel->setText(text);
}

void RemoteViewController::setRestoresetQueryBusy(bool busy, const QString &operation)
{
    if (!busy) {
        stopAnimation();
        return;
    }
    startAnimation();
    mStatusLine->clear();
    setOperationName(operation);
}

void RemoteViewController::setRestoresetStatus(const QString &text)
{
    mStatusLine->setText(text);
    QTimer::singleShot(5000, this, [this, text] {
        if (mStatusLine->text() == text)
            mStatusLine->clear();
    });
}

void RemoteViewController::viewTrashButton()
{
    if (!mHost.isVornUser()) {
        // The click toggled the checkable button; the switch's answer sets it.
        const bool shown = ZPUtility::FetchSnapshotStatusForUser(mHost.accountName());
        showSnapshotsState(shown);
        if (shown)
            disableSnapshots();
        else
            enableSnapshots();
        return;
    }
    hideRefreshGuide();
    mStatusLine->clear();
    if (!mHost.displayTrashView())
        trace(QStringLiteral("No trash view to open"));
}

void RemoteViewController::viewTrash(TreeViewNode *node)
{
    // A sister-service account keeps its deleted items in its snapshots.
    if (!mHost.isVornUser()) {
        enableSnapshots();
        return;
    }
    hideRefreshGuide();
    if (!node || node->isAFile)
        return;
    QString folder = node->fullPath();
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    mStatusLine->clear();
    if (!mHost.displayTrashViewWithRoot(QStringLiteral("/%1/").arg(folder)))
        trace(QStringLiteral("No trash view to open"));
}

void RemoteViewController::RecreateArchiveCleanupDB()
{
    PropertyList::write(QVAccountFiles::catalogue(QVAccountFiles::ArchiveCleanupRecreateDBDetails),
                        QVariantMap{{QStringLiteral("ShouldRecreateDB"), false}});
    QVariantMap data{{QStringLiteral("ProfileName"), ConsoleUser::sessionUserName()},
                     {QStringLiteral("UserName"), mHost.accountName()},
                     {QStringLiteral("isDedup"), ZPUtilityBase::isDedupServer()}};
    if (!ZPUtilityBase::isDedupServer())
        data.insert(QStringLiteral("MPCName"), ZPUtility::mpcName());
    UnsentRequestAlert::send({localized("The archive cleanup database could not be made again"),
                              localized("Choose the menu item again once it runs."),
                              [this, &data] {
                                  return mHost.sendData(
                                      {{QStringLiteral("type"), QStringLiteral("RecreateArchiveCleanupDB")},
                                       {QStringLiteral("data"), data}},
                                      0);
                              },
                              {}},
                             mHost.alertPresenter());
}

// ---------------------------------------------------------------------------------------------
// Versions

QString RemoteViewController::folderVersionLabel(int tag)
{
    switch (tag) {
    case 0:
        return localized("Most Recent");
    case 1:
        return localized("2nd Most Recent");
    case 2:
        return localized("3rd Most Recent");
    default:
        return localized("%ldth Most Recent").replace(QStringLiteral("%ld"), QString::number(tag + 1));
    }
}

void RemoteViewController::showVersionView()
{
    mPanel->hide();
    mVersionView->show();
}

void RemoteViewController::removeVersionView()
{
    mVersionView->hide();
    mPanel->show();
    mRestoreButton->show();
    mDestinationButton->show();
}

void RemoteViewController::showVersionHistory(TreeViewNode *node)
{
    if (!node || !mModel->treeViewController().nodeForPath(node->fullPath()))
        return;
    if (reIndexRefused())
        return;
    if (mIsLocalDiskRestore) {
        if (localVolumeGone())
            return;
        // The file's stored identity comes first from the device's listing database.
        mVersionView->removeAllVersionsArray();
        mVersionView->setIsLocalDiskOperation(true);
        mLocalVersionLookup = node->fullPath();
        mVersionView->setFileLabel(
            localized("Versions of file: %@").replace(QStringLiteral("%@"), node->fullPath()));
        if (!mHost.startLocalFileLookup(node->fullPath(), *this))
            versionListingFailed(QStringLiteral("The listing database could not be asked"));
        return;
    }
    const QString path = node->fullPath().startsWith(QLatin1Char('/')) ? node->fullPath()
                                                                       : QLatin1Char('/') + node->fullPath();
    mVersionView->removeAllVersionsArray();
    mVersionView->setIsLocalDiskOperation(false);
    mVersionView->setVersionFilepath(path);
    mVersionView->setFileLabel(localized("Versions of file: %@").replace(QStringLiteral("%@"), path));
    removeVersionView();
    showVersionView();
    mVersionView->setHiddenVersionHistoryProgress(false);
    // The panel is set up first: a run that cannot start answers at once with its failure.
    if (!mHost.startVersionHistory(path, mRestoreDeviceId, *this))
        versionListingFailed(QStringLiteral("The version listing could not start"));
}

void RemoteViewController::searchDidReceiveData(const QVariantList &records, VornSearchController &)
{
    if (records.isEmpty() || mLocalVersionLookup.isEmpty())
        return;
    const QVariantMap record = records.first().toMap();
    const QString name = record.value(QStringLiteral("FileName")).toString();
    if (name.endsWith(QLatin1Char('/')))
        return; // a folder has no file versions
    mLocalVersionLookup.clear();
    RestoreHost::LocalVersionRequest request;
    request.path = QStringLiteral("/%1/%2").arg(record.value(QStringLiteral("folderID")).toString(),
                                                record.value(QStringLiteral("encFilename")).toString());
    request.mpcName = record.value(QStringLiteral("mpcName")).toString();
    const QString drive = SystemLocations::volumePath(getLocalRestoreSourceVolume());
    request.destination = QVAccountStateFiles::currentBackupPath(drive, mHost.accountName()) +
                          QLatin1Char('/') + request.mpcName;
    request.deviceId = mRestoreDeviceId;
    mVersionView->removeAllVersionsArray();
    mVersionView->setVersionFilepath(request.path);
    removeVersionView();
    showVersionView();
    mVersionView->setHiddenVersionHistoryProgress(false);
    if (!mHost.startLocalVersionHistory(request, *this))
        versionListingFailed(QStringLiteral("The version listing could not start"));
}

void RemoteViewController::searchDidFailWithError(const QString &error, VornSearchController &)
{
    trace(QStringLiteral("Local version look-up failed: %1").arg(error));
    mLocalVersionLookup.clear();
    if (error.contains(QLatin1String("account has been cancelled")))
        mHost.signOutForAccountCancel();
    if (error.contains(QLatin1String("failed to get the device information")) ||
        error.contains(QLatin1String("Invalid device id")))
        checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
    if (error.contains(QLatin1String("device is deleted/removed.")))
        mHost.performLogoutOnComputerDelete();
    if (error.contains(QLatin1String("encryption verification failed")))
        mHost.ShowAlertForEncryptionVerification();
}

void RemoteViewController::VornVersionHistoryDidFinishSuccessfully(VornVersionHistoryController &operation,
                                                                   const QVariantList &versions)
{
    if (operation.mFilePathValue() != mVersionView->versionFilePath()) {
        trace(QStringLiteral("Versions of a file no longer shown are dropped"));
        return;
    }
    mVersionView->setVersionsArray(versions);
    mVersionView->setHiddenVersionHistoryProgress(true);
}

void RemoteViewController::VornVersionHistoryDidFailWithError(const QString &error,
                                                              VornVersionHistoryController &)
{
    versionListingFailed(error);
}

void RemoteViewController::versionListingFailed(const QString &error)
{
    trace(QStringLiteral("Version history failed: %1").arg(error));
    mVersionView->setFileLabel(localized("Unable to fetch versions. Try again."));
    mVersionView->removeAllVersionsArray();
    mVersionView->setHiddenVersionHistoryProgress(true);
    QTimer::singleShot(5000, this, [this] { mStatusLine->clear(); });
}

void RemoteViewController::restoreVersionFromPanel(VersionViewController &panel)
{
    mVersionRestorePanel = &panel;
    startRestoreOperationWithType(&panel == mVersionView ? 2 : 1);
}

void RemoteViewController::restoreFolderVersion(int tag, TreeViewNode *node)
{
    isSearchRestore = isTrashSearchRestore = isTrashTreeViewRestoreRunning = false;
    mIsInteractive = true;
    if (localVolumeGone())
        return;
    const auto underway = [this] {
        alert(localized("Unable to proceed as another instance of the restore operation is underway."),
              QStringLiteral("OK"), {}, localized("Restore in progress"));
    };
    if (mIsRestoreRunning) {
        underway();
        return;
    }
    if (tag < 3) {
        const QString question =
            localized("You have chosen '%@' version to restore. \n\n Would you like to continue?")
                .replace(QStringLiteral("%@"), folderVersionLabel(tag));
        if (ask(question, QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) != 1)
            return;
    }
    mIsFolderVersionRestore = true;
    if (!node || !mModel->treeViewController().nodeForPath(node->fullPath()))
        return;
    if (mIsRestoreRunning) {
        underway();
        return;
    }
    setRestoreDestinationUI(RestoreDestination::Use::Restore);
    if (mProgress) {
        mProgress->setHiddenPauseButton(true);
        mProgress->setPercentage(0);
    }
    // The engine restores what the set files name: here the chosen folder alone. The tree's
    // ticks stay and are written again at the next change.
    mRestoreFilesList = {node->fullPath()};
    const User *user = User::sharedUser();
    const RestoreSetFiles files(restoreSetKind(),
                                {user->UserName(), user->LoggedUserName(), mHost.isVornUser()},
                                getLocalRestoreSourceVolume());
    TreeViewController &tree = mModel->treeViewController();
    files.save(mRestoreFilesList, [&tree](const QString &path) { return tree.nodeForPath(path); });
    prepareRestoreSessionLog(true);
    mSelectedTag = tag;
    startRestoreOperationWithType(0);
}

void RemoteViewController::onlineHelp()
{
    mHost.openWebPage(ServiceWebPage::restoreHelp());
}

bool RemoteViewController::isTwoStepVerificationVisible() const
{
    return mGate && mGate->window() && mGate->window()->isVisible();
}
