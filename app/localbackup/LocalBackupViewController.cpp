// The local tab's layout, its destinations, its set table and the requests of Backup Now.
#include "app/localbackup/LocalBackupViewController.h"
#include "app/views/RemoteViewControllerInterface.h"

#include "app/views/EventCatcherView.h"

#include "common/account/MultipleComputerState.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/LocalTreeViewController.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/VolumeWatch.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/ui/ZPUtilityWindows.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/ProgressIndicatorCell.h"
#include "app/views/QVCustomPainting.h"
#include "app/views/EngineRefusal.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/platform/ConsoleUser.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

constexpr int kCoreOperationTag = 100;

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

bool accessible(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

// The set table: file drops go to the tab, Delete and Forward Delete remove the selected rows.
class DraggableTableView : public QTableWidget {
public:
    std::function<bool(const QStringList &)> onDrop;
    std::function<bool()> acceptsDrags;
    std::function<void(const QList<int> &)> onDelete;

    using QTableWidget::QTableWidget;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { accept(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { accept(event); }
    void dropEvent(QDropEvent *event) override
    {
        QStringList paths;
        for (const QUrl &url : event->mimeData()->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        if (!paths.isEmpty() && onDrop && onDrop(paths))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && onDelete) {
            QList<int> rows;
            for (const QModelIndex &index : selectionModel()->selectedRows())
                rows << index.row();
            std::sort(rows.begin(), rows.end());
            onDelete(rows);
            return;
        }
        QTableWidget::keyPressEvent(event);
    }

private:
    void accept(QDropEvent *event)
    {
        if (event->mimeData()->hasUrls() && acceptsDrags && acceptsDrags())
            event->acceptProposedAction();
        else
            event->ignore();
    }
};

} // namespace

LocalBackupViewController::LocalBackupViewController(OnlineBackupHost &host, LocalBackupViewOptions options,
                                                     QWidget *parent)
    : QWidget(parent), mHost(host), mOptions(std::move(options)),
      mTree(std::make_unique<FileSystemController>(BackupSetFiles::Owner::LocalSheet))
{
    setObjectName(QStringLiteral("LocalBackupViewController"));
    if (!mOptions.writable)
        mOptions.writable = accessible;
    if (!mOptions.isUSB)
        mOptions.isUSB = [](const QString &path) { return ZPUtilityBase::isConnectedViaUSB(path); };
    if (!mOptions.isFAT)
        mOptions.isFAT = [](const QString &path) { return ZPUtilityBase::isFATFileSystem(path); };
    if (!mOptions.destinations.writable)
        mOptions.destinations.writable = mOptions.writable;
    mDestinations = std::make_unique<LocalBackupDestinations>(mOptions.destinations);
    connect(mDestinations.get(), &LocalBackupDestinations::DestinationDriveSelected, this,
            [this](const QVariantMap &info) {
                if (info.contains(QStringLiteral("WifiVolumeMounted")))
                    mIsWifiDevice = info.value(QStringLiteral("WifiVolumeMounted")).toBool();
                mHost.destinationDriveDidChange(info);
                emit destinationDriveSelected(info);
            });
    mTree->setUserNameProvider([this] { return mHost.accountName(); });
    mTree->setSessionSignalSender(
        [this](const QString &name, const QVariantMap &info) { mHost.postSessionSignal(name, info); });
    mUsedSpace = std::make_unique<LocalDriveUsedSpace>(LocalDriveUsedSpace::Options{
        file(QVAccountFiles::Catalogue::LocalDriveUsedSpace), mOptions.reIndexInProgress,
        [this](const QString &line) { trace(line); }});
    mUsedSpaceTimer = new QTimer(this);
    mUsedSpaceTimer->setSingleShot(true);
    connect(mUsedSpaceTimer, &QTimer::timeout, this, [this] { updateLocalBackupUsedSapce(); });
    mTimer = new QTimer(this);
    mTimer->setInterval(6000);
    connect(mTimer, &QTimer::timeout, this, [this] { UpdateLocalBackupSetSize(true); });
    buildLayout();
    // Load: the idle layout with the help images hidden and the buttons titled and coloured.
    hideFourthBoxCompletely();
    hideAndShowVisualHelp(true);
    changeFontColor();
    setBackupSetButton();

    auto *watch = new VolumeWatch(this);
    connect(watch, &VolumeWatch::volumeMounted, this,
            [this](const QString &path) { updateVolumes(true, path); });
    connect(watch, &VolumeWatch::volumeUnmounted, this,
            [this](const QString &path) { updateVolumes(false, path); });
    watch->start();

    if (!mOptions.discovery.group.isNull()) {
        WifiDeviceDiscovery::Options discovery = mOptions.discovery;
        discovery.trace = [this](const QString &line) { trace(line); };
        discovery.shownPaths = [this] {
            QStringList paths;
            for (const QVariant &entry : mDestinations->volumesDetails())
                paths << entry.toMap().value(QStringLiteral("path")).toString();
            return paths;
        };
        mDiscovery = new WifiDeviceDiscovery(discovery, this);
        connect(mDiscovery, &WifiDeviceDiscovery::devicesFound, this,
                [this](const QList<QVariantMap> &entries) {
                    mDestinations->addDiscoveredDevices(entries);
                    if (mLocationWindow->isVisible())
                        mLocationWindow->updateDestinations(mDestinations->volumesDetails(),
                                                            mDestinations->mLocalVolume());
                });
        connect(mDiscovery, &WifiDeviceDiscovery::searchEnded, mLocationWindow,
                [this] { mLocationWindow->setSearching(false); });
    }
    connect(mLocationWindow, &LocalBackupLocationWindow::refreshRequested, this,
            [this] { routerConnectedWifiDevices(); });
}

LocalBackupViewController::~LocalBackupViewController() = default;

void LocalBackupViewController::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    const auto box = [this](const char *name) {
        auto *widget = new QWidget(this);
        widget->setObjectName(QLatin1String(name));
        return widget;
    };
    const auto helpImage = [this](QWidget *parent, const char *text) {
        auto *label = new QLabel(parent);
        label->setObjectName(QStringLiteral("visualHelp"));
        label->setPixmap(QVCustomPainting::helpCallout(localized(text), label->font()));
        label->setAccessibleName(localized(text));
        mVisualHelp << label;
        return label;
    };

    // The header: the application's name, help, the error report and the settings.
    mBox1 = box("mBoxOne");
    auto *header = new QHBoxLayout(mBox1);
    header->setContentsMargins(0, 0, 0, 0);
    mAppName = new QLabel(applicationName(), mBox1);
    mAppName->setObjectName(QStringLiteral("mApplicationNameTextField"));
    header->addWidget(mAppName);
    header->addStretch(1);
    mHelpButton = new QPushButton(QStringLiteral("?"), mBox1);
    mHelpButton->setObjectName(QStringLiteral("OnlineHelp"));
    mHelpButton->setToolTip(localized("Help"));
    mSendReport = new QPushButton(localized("Send Report"), mBox1);
    mSendReport->setObjectName(QStringLiteral("localSendReportButton"));
    mSettingsButton = new QPushButton(localized("Settings"), mBox1);
    mSettingsButton->setObjectName(QStringLiteral("localBackupSettingsButton"));
    header->addWidget(mHelpButton);
    header->addWidget(mSendReport);
    header->addWidget(mSettingsButton);
    layout->addWidget(mBox1);

    // The backup set with its table and total.
    mBox2 = box("mBoxTwo");
    auto *setBox = new QVBoxLayout(mBox2);
    setBox->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(localized("Local Backup Set"), mBox2));
    top->addStretch(1);
    mExcludeButton = new QPushButton(localized("Exclusions"), mBox2);
    mExcludeButton->setObjectName(QStringLiteral("ViewExclude"));
    top->addWidget(mExcludeButton);
    mLockImage = new QLabel(mBox2);
    mLockImage->setObjectName(QStringLiteral("localLockImage"));
    // The bundle's lock image "lock_new", drawn as its glyph.
    mLockImage->setText(QStringLiteral("\U0001F512"));
    mLockImage->setProperty("imageName", QStringLiteral("lock_new"));
    mLockImage->hide();
    top->addWidget(mLockImage);
    mChange = new QPushButton(localized("Change..."), mBox2);
    mChange->setObjectName(QStringLiteral("localChangeBackupSetButton"));
    mChange->setToolTip(localized("Add / edit files for your backup"));
    top->addWidget(mChange);
    setBox->addLayout(top);
    auto *table = new DraggableTableView(0, 2, mBox2);
    table->setObjectName(QStringLiteral("mLocalBackupSetTableView"));
    table->setHorizontalHeaderLabels({localized("Filename"), localized("size")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionsClickable(true);
    table->horizontalHeader()->setSortIndicatorShown(true);
    table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        QHeaderView *header = mTable->horizontalHeader();
        const bool flip = header->sortIndicatorSection() == column && header->sortIndicatorOrder() == Qt::AscendingOrder;
        sortTable(column, flip ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAcceptDrops(true);
    table->viewport()->setAcceptDrops(true);
    table->setDragDropMode(QAbstractItemView::DropOnly);
    table->verticalHeader()->hide();
    table->onDrop = [this](const QStringList &paths) { return acceptDrop(paths); };
    table->acceptsDrags = [this] { return mChange->isEnabled(); };
    table->onDelete = [this](const QList<int> &rows) { deleteIndexes(rows); };
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint &position) {
        const QModelIndex clicked = table->indexAt(position);
        const QModelIndexList selected = table->selectionModel()->selectedRows();
        if (clicked.isValid() && selected.size() == 1 && selected.first().row() != clicked.row())
            table->selectRow(clicked.row());
        QMenu menu(table);
        QAction *removeSelected = menu.addAction(localized("Remove selected"));
        QAction *removeAll = menu.addAction(localized("Remove all"));
        removeSelected->setEnabled(clicked.isValid() && !mIsChangeButtonLocked);
        removeAll->setEnabled(clicked.isValid() && !mIsChangeButtonLocked);
        QAction *chosen = menu.exec(table->viewport()->mapToGlobal(position));
        if (chosen == removeSelected) {
            if (mBackupRunningFlag) {
                doNotAllowBackupsetModification();
                return;
            }
            QList<int> rows;
            for (const QModelIndex &index : table->selectionModel()->selectedRows())
                rows << index.row();
            deleteIndexes(rows);
            updateLocalDataPersistance();
        } else if (chosen == removeAll) {
            removeAllItems();
        }
    });
    mTable = table;
    setBox->addWidget(mTable, 1);
    setBox->addWidget(helpImage(mBox2, "Drag files and folders here or use Change... to choose them"));
    mEmptyLabel = new QLabel(localized("Drag and drop files and folders here to add them to your local backup set."), mBox2);
    mEmptyLabel->setAlignment(Qt::AlignCenter);
    setBox->addWidget(mEmptyLabel);
    mTotalLabel = new QLabel(mBox2);
    mTotalLabel->hide();
    setBox->addWidget(mTotalLabel);
    layout->addWidget(mBox2, 1);

    // The destination and the actions.
    mBox3 = box("mBoxThree");
    auto *actionsBox = new QVBoxLayout(mBox3);
    actionsBox->setContentsMargins(0, 0, 0, 0);
    auto *destination = new QHBoxLayout;
    destination->addWidget(new QLabel(localized("Backup location:"), mBox3));
    mVolumesPopup = new QComboBox(mBox3);
    mVolumesPopup->setObjectName(QStringLiteral("mVolumes"));
    mVolumesPopup->setMinimumWidth(200);
    destination->addWidget(mVolumesPopup, 1);
    mLocationButton = new QPushButton(localized("Choose..."), mBox3);
    mLocationButton->setObjectName(QStringLiteral("localBackupVolumes"));
    destination->addWidget(mLocationButton);
    // Where the backups go, shown as a link: underlined, cut in the middle when too long.
    mBackupPath = new QLabel(mBox3);
    mBackupPath->setObjectName(QStringLiteral("mBackupPathBtn"));
    {
        QFont font = mBackupPath->font();
        font.setPointSize(13);
        font.setUnderline(true);
        mBackupPath->setFont(font);
        QPalette colours = mBackupPath->palette();
        colours.setColor(QPalette::WindowText, colours.color(QPalette::Highlight));
        mBackupPath->setPalette(colours);
        mBackupPath->setMinimumWidth(80);
        mBackupPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    destination->addWidget(mBackupPath, 1);
    mBackupPath->installEventFilter(this);
    mLocationWindow = new LocalBackupLocationWindow(this);
    destination->addWidget(helpImage(mBox3, "Choose the drive to back up to"));
    mSpaceUsed = new QLabel(mBox3);
    // A single click on the figure asks for it again.
    EventCatcherView::cover(mSpaceUsed)->viewWasClicked = [this](QMouseEvent *event) {
        if (event->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonPress)
            updateLocalBackupUsedSapce();
    };
    mSpaceUsed->setObjectName(QStringLiteral("mSpaceUsed"));
    mSpaceUsed->setToolTip(localized("Click to refresh the space used on the backup location"));
    destination->addWidget(mSpaceUsed);
    mSpaceSpinner = new QProgressBar(mBox3);
    mSpaceSpinner->setObjectName(QStringLiteral("localBackupSpaceProgressIndicator"));
    mSpaceSpinner->setRange(0, 0);
    mSpaceSpinner->setMaximumWidth(60);
    mSpaceSpinner->hide();
    destination->addWidget(mSpaceSpinner);
    actionsBox->addLayout(destination);

    auto *actions = new QHBoxLayout;
    mSchedule = new QPushButton(localized("Schedule"), mBox3);
    mSchedule->setObjectName(QStringLiteral("scheduleBtn"));
    mRestore = new QPushButton(localized("Restore"), mBox3);
    mRestore->setObjectName(QStringLiteral("mRestoreNowButton"));
    actions->addWidget(mSchedule);
    actions->addWidget(helpImage(mBox3, "Schedule your local backups"));
    actions->addWidget(mRestore);
    actions->addStretch(1);
    mStartView = new QWidget(mBox3);
    mStartView->setObjectName(QStringLiteral("startBackupView"));
    auto *start = new QHBoxLayout(mStartView);
    start->setContentsMargins(0, 0, 0, 0);
    mBackupNow = new QPushButton(localized("Backup Now"), mStartView);
    mBackupNow->setObjectName(QStringLiteral("mBackupNowButton"));
    // The round progress of a run folded away, with the button that brings the full progress back.
    mCircular = new QProgressBar(mStartView);
    mCircular->setObjectName(QStringLiteral("customProgressBtn"));
    mCircular->setRange(0, 100);
    mCircular->setMaximumWidth(60);
    mCircular->setFormat(QStringLiteral("%p %"));
    mCircular->hide();
    mCircularButton = new QPushButton(localized("Backup is in progress"), mStartView);
    mCircularButton->setObjectName(QStringLiteral("backupIsinProgressBtn"));
    mCircularButton->hide();
    connect(mCircularButton, &QPushButton::clicked, this, [this] { customProgressBtnAction(); });
    start->addWidget(mCircular);
    start->addWidget(mCircularButton);
    start->addWidget(helpImage(mStartView, "Start a backup at once"));
    start->addWidget(mBackupNow);
    actions->addWidget(mStartView);
    actionsBox->addLayout(actions);
    layout->addWidget(mBox3);

    // The progress box: its slot holds the placeholder while idle, the progress view while running.
    mBox4 = box("mBoxFour");
    auto *progressBox = new QVBoxLayout(mBox4);
    progressBox->setContentsMargins(0, 0, 0, 0);
    mProgressSlot = new QStackedWidget(mBox4);
    mProgressSlot->setObjectName(QStringLiteral("LocalbackupViewPath"));
    mDummyView = new QWidget(mProgressSlot);
    mDummyView->setObjectName(QStringLiteral("dummyView"));
    mProgressSlot->addWidget(mDummyView);
    mProgressSlot->addWidget(buildProgressView());
    progressBox->addWidget(mProgressSlot);
    layout->addWidget(mBox4);
    mBox4->hide();
    hideAndShowVisualHelp(true);

    buildPanels();
}

QWidget *LocalBackupViewController::buildProgressView()
{
    mProgressBox = new QWidget(this);
    mProgressBox->setObjectName(QStringLiteral("localProgressView"));
    auto *box = new QVBoxLayout(mProgressBox);
    mStatus = new QLabel(mProgressBox);
    box->addWidget(mStatus);
    auto *bars = new QHBoxLayout;
    mBar = new ProgressIndicatorCell(mProgressBox);
    mBar->setTextVisible(false);
    mSpinner = new QProgressBar(mProgressBox);
    mSpinner->setRange(0, 0);
    mSpinner->setTextVisible(false);
    mPercentage = new QLabel(mProgressBox);
    bars->addWidget(mBar, 1);
    bars->addWidget(mSpinner, 1);
    bars->addWidget(mPercentage);
    box->addLayout(bars);
    mFilePath = new QLabel(mProgressBox);
    box->addWidget(mFilePath);
    auto *times = new QHBoxLayout;
    mElapsed = new QLabel(mProgressBox);
    mEstimated = new QLabel(mProgressBox);
    mSpeed = new QLabel(mProgressBox);
    times->addWidget(mElapsed);
    times->addWidget(mEstimated);
    times->addStretch(1);
    times->addWidget(mSpeed);
    box->addLayout(times);
    auto *controls = new QHBoxLayout;
    controls->addStretch(1);
    mPause = new QPushButton(localized("Pause"), mProgressBox);
    mPause->setObjectName(QStringLiteral("mPauseButton"));
    mPause->setToolTip(localized("Pause"));
    mStop = new QPushButton(localized("Stop"), mProgressBox);
    mStop->setObjectName(QStringLiteral("mStopButton"));
    controls->addWidget(mPause);
    controls->addWidget(mStop);
    box->addLayout(controls);
    mProgressBox->hide();
    return mProgressBox;
}

void LocalBackupViewController::buildPanels()
{
    mSummaryPanel = new QDialog(this);
    mSummaryPanel->setObjectName(QStringLiteral("mBackupCancelPanel"));
    // Named by the run it sums up: the product's full name speaks of online backups.
    mSummaryPanel->setWindowTitle(localized("Local Backup"));
    auto *summary = new QVBoxLayout(mSummaryPanel);
    mSummaryText = new QTextEdit(mSummaryPanel);
    backupSummaryTextViewSettings();
    summary->addWidget(mSummaryText);
    auto *summaryButtons = new QHBoxLayout;
    auto *viewLog = new QPushButton(localized("View Log"), mSummaryPanel);
    viewLog->setFont(QFont(QStringLiteral("Helvetica"), 12));
    viewLog->setStyleSheet(QStringLiteral("QPushButton { color: black; border: 1px solid rgb(0, 113, 188);"
                                          " border-radius: 3px; padding: 4px 12px; }"));
    auto *close = new QPushButton(localized("Close"), mSummaryPanel);
    close->setFont(QFont(QStringLiteral("HelveticaNeue"), 14));
    close->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgb(0, 113, 188);"
                                        " border: 1px solid rgb(0, 113, 188); border-radius: 3px; padding: 4px 12px; }"));
    summaryButtons->addStretch(1);
    summaryButtons->addWidget(viewLog);
    summaryButtons->addWidget(close);
    summary->addLayout(summaryButtons);
    connect(viewLog, &QPushButton::clicked, this, [this] { viewLogClicked(); });
    connect(close, &QPushButton::clicked, mSummaryPanel, &QDialog::hide);
    mSummaryPanel->resize(460, 280);

    mRemovalPanel = new QDialog(this);
    mRemovalPanel->setObjectName(QStringLiteral("mFileListingPanel"));
    mRemovalPanel->setWindowTitle(applicationName());
    auto *removal = new QVBoxLayout(mRemovalPanel);
    removal->addWidget(new QLabel(localized("The following item(s) will be removed from the backup set:"), mRemovalPanel));
    mRemovalText = new QPlainTextEdit(mRemovalPanel);
    mRemovalText->setReadOnly(true);
    removal->addWidget(mRemovalText);
    auto *removalButtons = new QHBoxLayout;
    auto *cancel = new QPushButton(localized("Cancel"), mRemovalPanel);
    auto *remove = new QPushButton(localized("Delete"), mRemovalPanel);
    remove->setDefault(true);
    removalButtons->addStretch(1);
    removalButtons->addWidget(cancel);
    removalButtons->addWidget(remove);
    removal->addLayout(removalButtons);
    connect(remove, &QPushButton::clicked, mRemovalPanel, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, mRemovalPanel, &QDialog::reject);

    connect(mBackupNow, &QPushButton::clicked, this, [this] { backupNow(); });
    connect(mPause, &QPushButton::clicked, this, [this] { pauseLocalBackup(); });
    connect(mStop, &QPushButton::clicked, this, &LocalBackupViewController::stopClicked);
    connect(mChange, &QPushButton::clicked, this, [this] { changeBackupSet(); });
    connect(mLocationButton, &QPushButton::clicked, this, [this] { localBackupVolumes(); });
    connect(mUsedSpace.get(), &LocalDriveUsedSpace::finished, this, [this](const QString &text) {
        mSpaceSpinner->hide();
        if (!text.isNull())
            mSpaceUsed->setText(text);
    });
    connect(mVolumesPopup, &QComboBox::activated, this,
            [this](int index) { chooseDestination(mVolumesPopup->itemText(index)); });
    // The local tab's schedule is the local job's.
    connect(mSchedule, &QPushButton::clicked, this, [this] { scheduleNow(); });
    connect(mRestore, &QPushButton::clicked, this, [this] { restoreNow(); });
    connect(mSettingsButton, &QPushButton::clicked, this, [this] { localBackupSetting(); });
    connect(mSendReport, &QPushButton::clicked, this, [this] { sendErrorReport(); });
    connect(mHelpButton, &QPushButton::clicked, this, [this] { OnlineHelp(); });
    connect(mExcludeButton, &QPushButton::clicked, this, [this] { ViewExclude(); });
    mLocationWindow->installEventFilter(this);
}

int LocalBackupViewController::alert(const QString &message, const QString &first, const QString &second,
                                     const QString &title)
{
    AlertPaneWindowController panel(mHost.alertPresenter(), ZPLocalizedString(first),
                                    second.isEmpty() ? QString() : ZPLocalizedString(second));
    return panel.displayMessage(message, title.isEmpty() ? applicationName() : title, true);
}

int LocalBackupViewController::ask(const QString &message, const QString &first, const QString &second,
                                   QVAlertButton harmless)
{
    return AlertPaneWindowController(mHost.alertPresenter(), ZPLocalizedString(first), ZPLocalizedString(second))
        .harmless(harmless)
        .displayMessage(message, applicationName(), true);
}

QString LocalBackupViewController::applicationName() const
{
    return ZPLocalizedString(QStringLiteral("ApplicationFullName"));
}

QString LocalBackupViewController::file(int number) const
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(number);
}

void LocalBackupViewController::trace(const QString &text) const
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}

// ---- Destinations

void LocalBackupViewController::addVolumesToPopupButton()
{
    mFillingPopup = true;
    const QString current = mDestinations->mLocalVolume();
    mDestinations->addVolumesToPopupButton();
    QString chosen = current;
    if (chosen.isEmpty())
        chosen = LocalBackupDestinations::fetchVolumeName(MultipleComputerState::readOwn(), mHost.accountName());
    if (chosen.isEmpty())
        chosen = QFileInfo(QVAccountFiles::readText(file(QVAccountFiles::DestinationDrivePath)).value_or(QString()).trimmed())
                     .fileName();
    mDestinations->addLastSelectedDestinationVolumeIfEjected(chosen);
    mVolumesPopup->clear();
    mVolumesPopup->addItems(mDestinations->menuTitles());
    mVolumesPopup->setCurrentIndex(mVolumesPopup->findText(mDestinations->mLocalVolume()));
    mFillingPopup = false;
}

void LocalBackupViewController::updateVolumes(bool mounted, const QString &path)
{
    RemoteViewControllerInterface *restore = mOptions.restore ? mOptions.restore() : nullptr;
    const bool destinationGone = !mounted && QFileInfo(path).fileName() == mLocalVolume();
    mDestinations->updateVolumes(mounted, path);
    if (destinationGone) {
        if (restore && restore->isRestoreRunning() && mOptions.diskEjectedDuringRestore)
            mOptions.diskEjectedDuringRestore();
        // A re-index reads the device's listing on that volume.
        if (mHost.isVornUser()) {
            if (restore)
                restore->stopReIndexing();
            if (mOptions.cancelSearch)
                mOptions.cancelSearch();
        }
        if (mBackupRunningFlag) {
            // The destination went during a backup: the engine reports the ejection.
            mDiskEjected = true;
            stopLocalBackup();
        }
    }
    addVolumesToPopupButton();
    // The restore view offers the same volumes as local restore sources; a running restore keeps
    // the source and tree it works from.
    if (restore && !restore->isRestoreRunning())
        restore->selectLocalRestoreDestination();
}

void LocalBackupViewController::setLocalBackupUI(const QString &driveName)
{
    if (driveName.isEmpty())
        return;
    mDestinations->setMLocalVolume(driveName);
    addVolumesToPopupButton();
    updateLocalBackupUsedSapce();
}

void LocalBackupViewController::chooseDestination(const QString &name)
{
    if (mFillingPopup || name.isEmpty())
        return;
    QVariantMap entry;
    for (const QVariant &detail : mDestinations->volumesDetails())
        if (detail.toMap().value(QStringLiteral("path")).toString() == name)
            entry = detail.toMap();
    mDestinations->clickedDestMenu(name, entry);
    LocalBackupDestinations::storeLocalBackupPath(MultipleComputerState::ownPath(), mHost.accountName(),
                                                  mDestinations->mLocalVolume());
    const int index = mVolumesPopup->findText(mDestinations->mLocalVolume());
    if (index >= 0)
        mVolumesPopup->setCurrentIndex(index);
}

void LocalBackupViewController::updateLocalBackupUsedSapce()
{
    mSpaceSpinner->show();
    const QString destination =
        QVAccountFiles::readText(file(QVAccountFiles::DestinationDrivePath)).value_or(QString()).trimmed();
    mUsedSpace->start(destination, mOptions.writable);
}

void LocalBackupViewController::localBackupVolumes()
{
    mLocationWindow->setSearching(false);
    // Storage-service accounts may back up to a Wi-Fi storage device on the local network.
    if (mHost.isVornUser())
        routerConnectedWifiDevices();
    mLocationWindow->showDestinations(mDestinations->volumesDetails(), mDestinations->mLocalVolume());
    const bool accepted = mLocationWindow->exec() == QDialog::Accepted;
    // Either button ends the search.
    if (mDiscovery)
        mDiscovery->closeconnection();
    if (accepted)
        selectVolume();
}

void LocalBackupViewController::routerConnectedWifiDevices()
{
    if (!mDiscovery) {
        trace(QStringLiteral("No search for Wi-Fi storage devices is configured"));
        return;
    }
    mDiscovery->routerConnectedWifiDevices();
    mLocationWindow->setSearching(mDiscovery->isSearching());
}

void LocalBackupViewController::selectVolume()
{
    const QVariantMap entry = mLocationWindow->selectedEntry();
    if (entry.isEmpty())
        return;
    const QString name = entry.value(QStringLiteral("path")).toString();
    const QString written =
        mDestinations->selectVolume({entry, name, mHost.accountName(), MultipleComputerState::ownPath(),
                                     file(QVAccountFiles::DeviceInfoPath), User::sharedUser()->mMPCName(),
                                     [this](const QString &line) { trace(line); }});
    if (!written.isEmpty())
        trace(QStringLiteral("dbpaths.xml written: ") + written);
    const int index = mVolumesPopup->findText(mDestinations->mLocalVolume());
    if (index >= 0)
        mVolumesPopup->setCurrentIndex(index);
    mVolumesPopup->setToolTip(mDestinations->mLocalVolume());
    // The restore view lists the devices of the dbpaths.xml just written.
    if (RemoteViewControllerInterface *restore = mOptions.restore ? mOptions.restore() : nullptr)
        restore->selectLocalRestoreDestination();
}

void LocalBackupViewController::selectDestinationVolume(const QString &name)
{
    if (name.isEmpty())
        return;
    mDestinations->setMLocalVolume(name);
    addVolumesToPopupButton();
    mVolumesPopup->setToolTip(name);
}

void LocalBackupViewController::addLastSelectedDestinationVolumeIfEjected(const QString &name)
{
    mDestinations->addLastSelectedDestinationVolumeIfEjected(name);
    addVolumesToPopupButton();
}

void LocalBackupViewController::removeLastSeletedVolumeFromMenu()
{
    mDestinations->removeLastSeletedVolumeFromMenu();
    addVolumesToPopupButton();
}

void LocalBackupViewController::setBackupPathTitle(const QString &title)
{
    mBackupPath->setProperty("fullTitle", title);
    mBackupPath->setToolTip(title);
    const QString shown = mBackupPath->fontMetrics().elidedText(title, Qt::ElideMiddle, std::max(mBackupPath->width(), 240));
    if (mBackupPath->text() != shown)
        mBackupPath->setText(shown);
}

void LocalBackupViewController::didSignIn()
{
    if (!mBackupRunningFlag)
        hideFourthBoxCompletely();
    addVolumesToPopupButton();
    checkFoLocalBackupsetLock();
    UpdateLocalBackupSetSize(false);
    startBackupSetTimer();
}

void LocalBackupViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (mVolumesPopup->count() == 0)
        addVolumesToPopupButton();
    viewWillAppear();
}

// ---- Backup Now and the requests

void LocalBackupViewController::backupNow()
{
    mCircular->setValue(0);
    const QString account = mHost.accountName();
    const QString stored =
        LocalBackupDestinations::fetchVolumeName(MultipleComputerState::readOwn(), account);
    // Without a stored name the pop-up's choice stands, so a computer without its folder entry
    // can still back up to what it shows.
    if (!stored.isEmpty())
        mDestinations->setMLocalVolume(stored);
    const QString drive = mDestinations->mLocalVolume();
    mInteractiveOperation = true;
    mDiskEjected = false;

    if (mOptions.onlineBackupRunning && mOptions.onlineBackupRunning()) {
        if (ask(localized("Backup is in progress. Would you like to schedule Local Backup?"), QStringLiteral("Yes"),
                  QStringLiteral("No"), QVAlertButton::Alternate) == 1)
            scheduleLocalBackupNow();
        return;
    }
    if (mOptions.reIndexInProgress && mOptions.reIndexInProgress()) {
        alert(localized("Unable to proceed as database re-indexing is underway."));
        return;
    }
    mVolumesPopup->setEnabled(true);
    mIsWifiDevice = false;
    const QString logs = file(42);
    if (!logs.isEmpty() && QFileInfo(logs).isDir())
        QDir(logs).mkpath(QStringLiteral("Backup"));

    const QStringList set = BackupSetFiles::readArray(file(QVAccountFiles::LocalBackupsetPath));
    if (set.isEmpty()) {
        if (!mIsChangeButtonLocked)
            alert(localized("Please select file(s)/folder(s) for local backup."));
        return;
    }
    const QString destination = SystemLocations::volumePath(drive);
    if (drive.isEmpty() || !QFileInfo(destination).isDir()) {
        alert(drive.isEmpty() ? localized("Please select destination drive.")
                              : localized("Selected destination volume has been ejected. Please choose another "
                                          "destination volume."));
        return;
    }
    if (!QFileInfo::exists(file(QVAccountFiles::DestinationDrivePath))) {
        const QString selected = SystemLocations::volumePath(mVolumesPopup->currentText());
        if (!mOptions.writable(selected))
            alert(localized("You do not have sufficient access rights for this volume. Please select another volume "
                            "for local backup."),
                  QStringLiteral("OK"), {}, localized("Permission denied!"));
        else
            alert(localized("Please select destination volume."));
        return;
    }
    if (!mOptions.writable(destination)) {
        alert(localized("Selected destination volume doesn't have proper permission. Please choose another "
                        "destination volume."));
        return;
    }
    mCurrentDestinationDrive = drive;
    if (mOptions.isUSB(destination)) {
        const QString note =
            mOptions.isFAT(destination)
                ? localized("\n\nNote: This is a FAT32 format drive, so it can backup files only up to 4 GB in size.")
                : QString();
        const QString question =
            localized("You have selected '%@' volume for local backup. Would you like to proceed?%@");
        const QString text = QString(question).replace(question.indexOf(QStringLiteral("%@")), 2, drive).replace(
            QStringLiteral("%@"), note);
        if (ask(text, QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) != 1)
            return;
    }
    if (drive == SelectionPaths::bootVolumeName() &&
        (set.contains(QStringLiteral("/")) || set.contains(destination))) {
        alert(localized("You cannot select '%@' volume as your portable backup location.Reason: The selected volume "
                        "is part of your backup set.")
                  .replace(QStringLiteral("%@"), drive));
        return;
    }
    mIsPaused = false;
    initOperationStart(QString());
    showBackupProgress();
    mTotalFileCount = 0;
    UnsentRequestAlert::send({localized("The backup could not be started"),
                              localized("Press Backup Now to try again once it runs."),
                              [this] { return sendOperationToDaemonWithDetails(0); },
                              [this] { resetView(); }},
                             mHost.alertPresenter());
}

CoreOperationRequest LocalBackupViewController::localBackupRequest(int action) const
{
    CoreOperationRequest request;
    request.operationType = CoreOperationRequest::OperationType::LocalBackup;
    request.operationDetailedType = CoreOperationRequest::DetailedType::LocalBackupOp;
    request.actionType = CoreOperationRequest::Action(action);
    request.dataToFill().localBackupDestination = SystemLocations::volumePath(mLocalVolume());
    return request;
}

bool LocalBackupViewController::sendOperationToDaemonWithDetails(int action)
{
    if (mHost.sendDataToDaemonForCoreOperationWithDetails(localBackupRequest(action)))
        return true;
    trace(QStringLiteral("Local backup request %1 was not sent").arg(action));
    return false;
}

void LocalBackupViewController::pauseLocalBackup()
{
    // The button keeps its state when the engine did not get the request.
    if (mPause->text().contains(QStringLiteral("Pause"))) {
        if (UnsentRequestAlert::send({localized("The backup could not be paused"),
                                      localized("Press Pause to try again once it runs."),
                                      [this] { return sendOperationToDaemonWithDetails(1); },
                                      {}},
                                     mHost.alertPresenter())) {
            mIsPaused = true;
            pauseToResume();
        }
    } else if (UnsentRequestAlert::send({localized("The backup could not be resumed"),
                                         localized("Press Resume to try again once it runs."),
                                         [this] { return sendOperationToDaemonWithDetails(2); },
                                         {}},
                                        mHost.alertPresenter())) {
        mIsPaused = false;
        resumeToPause();
    }
}

void LocalBackupViewController::pauseToResume()
{
    mPause->setText(localized("Resume"));
    mPause->setToolTip(localized("Resume"));
}

void LocalBackupViewController::resumeToPause()
{
    mPause->setText(localized("Pause"));
    mPause->setToolTip(localized("Pause"));
}

void LocalBackupViewController::stopClicked()
{
    trace(QStringLiteral("Stop local backup process %1").arg(mHost.accountName()));
    // Shown as stopping only once the engine has the request; else the run goes on as shown.
    if (UnsentRequestAlert::send({localized("The backup could not be stopped"),
                                  localized("Press Stop to try again once it runs."),
                                  [this] { return sendOperationToDaemonWithDetails(3); },
                                  {}},
                                 mHost.alertPresenter()))
        showStopping();
}

void LocalBackupViewController::stopProcess()
{
    // The scheduler stops the run on its own and says so itself.
    trace(QStringLiteral("Stop local backup process %1").arg(mHost.accountName()));
    sendOperationToDaemonWithDetails(3);
    showStopping();
}

void LocalBackupViewController::showStopping()
{
    resumeToPause();
    mIsPaused = false;
    mStop->setEnabled(false);
    mStatus->setText(localized("Stopping local backup operation..."));
}

void LocalBackupViewController::requestRefused(const EngineRefusal &refusal)
{
    // A refused start, or a pause, resume or stop of a run that has ended: the view is idle.
    if (refusal.action == 0 || !refusal.operationRuns) {
        resetViewPostBackup();
        resetView();
    } else if (refusal.action == 3) {
        // Still running: the stop can be asked again.
        mStop->setEnabled(true);
        mStatus->setText(localized("Local backup is in progress..."));
    } else {
        // A refused pause leaves the run going, a refused resume leaves it paused.
        mIsPaused = refusal.action == 2;
        if (mIsPaused)
            pauseToResume();
        else
            resumeToPause();
    }
    if (refusal.action == 0 || refusal.operationRuns)
        refusal.show(mHost.alertPresenter());
}

void LocalBackupViewController::operationQueued()
{
    // The panel of the start stays; its run's first frame replaces the text.
    if (!isProgressBoxHidden() && !mBackupRunningFlag)
        mStatus->setText(queuedBackupText());
}

void LocalBackupViewController::operationWithdrawn()
{
    // The backup the view waited behind is not this view's: the view is idle.
    resetViewPostBackup();
    resetView();
}

void LocalBackupViewController::stopLocalBackup()
{
    trace(QStringLiteral("StopLocalBackup local backup process %1").arg(mHost.accountName()));
    trace(QStringLiteral("Stop local backup process Call Stack: %1").arg(QStringLiteral("stopLocalBackup")));
    resumeToPause();
    mIsPaused = false;
    mStatus->setText(localized("Stopping local backup operation..."));
    sendOperationToDaemonWithDetails(3);
    hideLocalProgress();
    hideCircularProgress();
}

bool LocalBackupViewController::sendScheduleStopForUser(const QString &account)
{
    trace(QStringLiteral("Sending Schedule Stop For OOperationType = ELocalBackup For User %1").arg(account));
    if (!QFileInfo::exists(file(QVAccountFiles::LoginDetailsFilePath))) {
        trace(QStringLiteral("Schedule stop for %1 not sent: no sign-in details").arg(account));
        return true;
    }
    CoreOperationRequest request = localBackupRequest(3);
    request.profileName = ConsoleUser::sessionUserName();
    request.userName = account;
    request.operationStartType = CoreOperationRequest::StartType::Interactive;
    request.serverType = ZPUtilityBase::isDedupUser() ? CoreOperationRequest::ServerType::Dedup
                                                      : CoreOperationRequest::ServerType::Storage;
    return mHost.sendData({{QStringLiteral("type"), QStringLiteral("clientCoreOperation")},
                           {QStringLiteral("data"), request.toMap()}},
                          kCoreOperationTag);
}

void LocalBackupViewController::setControlsStatus(bool enabled)
{
    mBackupNow->setEnabled(enabled && !mBackupRunningFlag);
    mVolumesPopup->setEnabled(enabled && !mBackupRunningFlag);
    mLocationButton->setEnabled(enabled && !mBackupRunningFlag);
    mChange->setEnabled(enabled && !mIsChangeButtonLocked);
}

// ---- The set table

void LocalBackupViewController::startBackupSetTimer()
{
    mTimer->stop();
    mTimer->start();
}

void LocalBackupViewController::UpdateLocalBackupSetSize(bool fromTimer)
{
    const LocalBackupSetEntries entries({file(QVAccountFiles::LocalBackupsetPath),
                                         file(QVAccountFiles::LocalBackupsetSizePath), file(128)});
    const std::optional<LocalBackupSetEntries::Listing> listing = entries.refresh(fromTimer);
    if (!listing) {
        handleFDAControls();
        return;
    }
    showEntries(*listing);
}

void LocalBackupViewController::showEntries(const LocalBackupSetEntries::Listing &listing)
{
    mShowFDAControls = listing.showFDAControls;
    mEntries = listing.entries;
    reloadRows();
    addRemoveDefaultMessage();
    const QString total = LocalBackupSetEntries::totalText(listing.total);
    mTotalLabel->setText(total);
    mTotalLabel->setVisible(!total.isEmpty());
    if (mIsChangeButtonLocked) {
        // The lock keeps its own tip and no title.
        mChange->setText(QString());
    } else {
        ZPUtilityWindows::ButtonTitle title;
        title.title = mEntries.isEmpty() ? localized("Add to Backup Set") : localized("Change Backup set");
        // White titles belong on a coloured button; this plain one keeps its palette's text colour.
        title.fontName = QStringLiteral("Helvetica");
        title.size = 13;
        title.length = 20;
        ZPUtilityWindows::setButton(mChange, title);
    }
    handleFDAControls();
}

void LocalBackupViewController::sortTable(int column, Qt::SortOrder order)
{
    const QList<QTableWidgetItem *> selected = mTable->selectedItems();
    const QString chosen = selected.isEmpty() ? QString() : mTable->item(selected.first()->row(), 0)->text();
    if (chosen.isNull())
        UpdateLocalBackupSetSize(false);
    LocalBackupSetEntries::sort(mEntries, column, order);
    reloadRows();
    mTable->horizontalHeader()->setSortIndicator(column, order);
    if (chosen.isNull())
        return;
    // The selected entry stays selected at its new row.
    for (int row = 0; row < mEntries.size(); ++row)
        if (mEntries.at(row).fullPath == chosen)
            mTable->selectRow(row);
}

void LocalBackupViewController::reloadRows()
{
    mTable->clearSelection();
    mTable->setRowCount(int(mEntries.size()));
    for (int row = 0; row < mEntries.size(); ++row) {
        const LocalBackupSetEntries::Entry &entry = mEntries.at(row);
        auto *name = new QTableWidgetItem(entry.fullPath);
        name->setToolTip(entry.modificationDate);
        if (!entry.canBackup)
            name->setForeground(QColor(239, 86, 88));
        mTable->setItem(row, 0, name);
        mTable->setItem(row, 1, new QTableWidgetItem(entry.canBackup ? entry.sizeText : QString()));
    }
}

void LocalBackupViewController::handleFDAControls()
{
    // Linux has no Full Disk Access: an unreadable entry is shown in red and traced.
    if (mShowFDAControls)
        trace(QStringLiteral("Some entries of the local backup set could not be read"));
}

void LocalBackupViewController::doNotAllowBackupsetModification()
{
    alert(localized("Local backup is in progress. To modify backupset, please stop current backup operation or wait "
                    "until it is completed."));
}

void LocalBackupViewController::updateLocalDataPersistance()
{
    mHost.updateDetailsServer(QStringLiteral("LocalBackupSet"));
}

void LocalBackupViewController::SendBackupSetChangeMessageToDaemon()
{
    mHost.sendBackupSetChanged(QStringLiteral("Local"));
}

void LocalBackupViewController::loadTreeFromSet()
{
    mTree->refreshLocalView();
    mTree->remoteLoadDataFromDisk();
}

void LocalBackupViewController::deleteIndexes(const QList<int> &rows)
{
    if (mIsChangeButtonLocked)
        return;
    if (mBackupRunningFlag) {
        doNotAllowBackupsetModification();
        return;
    }
    mFilesPathsToBeDeleted.clear();
    if (!rows.isEmpty())
        SendBackupSetChangeMessageToDaemon();
    QStringList paths;
    for (int row : rows)
        if (row >= 0 && row < mEntries.size())
            paths << mEntries.at(row).fullPath;
    mFilesPathsToBeDeleted = paths.join(QLatin1Char('\n'));
    mRemovalText->setPlainText(mFilesPathsToBeDeleted);
    if (!mFilesPathsToBeDeleted.isEmpty()) {
        const bool confirmed = mRemovalAnswer ? mRemovalAnswer() : mRemovalPanel->exec() == QDialog::Accepted;
        if (confirmed)
            deleteChosenItems();
        else
            doNotDeleteSelectedItems();
    }
    updateLocalDataPersistance();
}

void LocalBackupViewController::deleteChosenItems()
{
    const QStringList chosen = mFilesPathsToBeDeleted.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString temporary = file(23);
    if (QFileInfo::exists(temporary)) {
        const QString set = file(QVAccountFiles::LocalBackupsetPath);
        QFile::remove(set);
        QFile::rename(temporary, set);
    }
    loadTreeFromSet();
    if (mEntries.size() == chosen.size()) {
        mTimer->stop();
        mTree->saveEmptyDataToDisk();
        startBackupSetTimer();
    } else {
        QStringList treePaths;
        for (const QString &path : chosen)
            treePaths << SelectionPaths::treePath(path);
        mTree->mController().removeNodesWithPathArray(treePaths);
        mTree->saveDataToDisk();
    }
    if (!chosen.isEmpty())
        SendBackupSetChangeMessageToDaemon();
    handleTimeMachinePathRemoval(chosen);
    mTable->clearSelection();
    mFilesPathsToBeDeleted.clear();
    mRemovalText->clear();
    mRemovalPanel->hide();
    UpdateLocalBackupSetSize(false);
}

void LocalBackupViewController::doNotDeleteSelectedItems()
{
    mFilesPathsToBeDeleted.clear();
    mRemovalText->clear();
    mRemovalPanel->hide();
}

void LocalBackupViewController::removeAllItems()
{
    if (mBackupRunningFlag) {
        doNotAllowBackupsetModification();
        return;
    }
    if (ask(localized("Are you sure you want to remove all item(s) from backup set ?"), QStringLiteral("Yes"),
              QStringLiteral("No"), QVAlertButton::Alternate) == 1) {
        loadTreeFromSet();
        mTree->saveEmptyDataToDisk();
        handleTimeMachinePathRemoval({});
        SendBackupSetChangeMessageToDaemon();
        UpdateLocalBackupSetSize(false);
    }
    updateLocalDataPersistance();
}

void LocalBackupViewController::handleTimeMachinePathRemoval(const QStringList &pending)
{
    // The tree keeps the Time Machine file and tells the monitor of each change.
    if (pending.isEmpty()) {
        mTree->handleTimeMachine();
        return;
    }
    for (const QString &path : mTree->timeMachineList().paths())
        if (pending.contains(path))
            mTree->handleTimeMachinePath(path);
}

bool LocalBackupViewController::acceptDrop(const QStringList &paths)
{
    if (!mChange->isEnabled() || paths.isEmpty())
        return false;
    if (mBackupRunningFlag) {
        doNotAllowBackupsetModification();
        return false;
    }
    loadTreeFromSet();
    for (const QString &path : paths)
        mTree->addPathForBackup(path);
    mTree->saveDataToDisk();
    SendBackupSetChangeMessageToDaemon();
    updateLocalDataPersistance();
    UpdateLocalBackupSetSize(false);
    return true;
}

void LocalBackupViewController::changeBackupSet()
{
    if (mBackupRunningFlag) {
        doNotAllowBackupsetModification();
        return;
    }
    if (!mSetWindow) {
        mSetWindow = new LocalTreeViewController(mHost, this);
        mSetWindow->setSetChangedHandler([this] { readBackupSetFromFile({}); });
    }
    mSetWindow->changeBackupSet();
}

void LocalBackupViewController::checkFoLocalBackupsetLock()
{
    const QVariantMap locks = PropertyList::readDictionary(file(119));
    if (locks.value(QStringLiteral("LocalBackupSet")).toBool()) {
        mChange->setToolTip(
            localized("This option has been locked by Administrator. Contact your Administrator to unlock it."));
        mIsChangeButtonLocked = true;
        mLockImage->show();
        mChange->setEnabled(false);
        mChange->setText(QString());
        return;
    }
    mIsChangeButtonLocked = false;
    mChange->setEnabled(true);
    mLockImage->hide();
    mChange->setText(localized("Change..."));
    mChange->setToolTip(localized("Add / edit files for your backup"));
}
