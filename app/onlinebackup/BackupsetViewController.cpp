#include "app/onlinebackup/BackupsetViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/platform/ConsoleUser.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kRefreshMs = 5000;

QString localized(const QString &text)
{
    return ZPLocalizedString(text);
}

QString filePath(int number)
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(number);
}

QTableWidget *makeTable(QWidget *parent, const QString &name)
{
    auto *table = new QTableWidget(0, 3, parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels({localized(QStringLiteral("Filename")), localized(QStringLiteral("size")),
                                      localized(QStringLiteral("Files"))});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setIconSize(QSize(16, 16));
    // A click on a column title sorts by it; no column is sorted until then.
    table->horizontalHeader()->setSectionsClickable(true);
    table->horizontalHeader()->setSortIndicatorShown(true);
    table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    return table;
}

QString totalsText(qint64 count, QString size)
{
    if (size == QLatin1String("0 bytes"))
        size = QStringLiteral("0.00 bytes");
    return localized(count == 1 ? QStringLiteral("Total: %lld File / %@") : QStringLiteral("Total: %lld Files / %@"))
        .replace(QStringLiteral("%lld"), QString::number(count))
        .replace(QStringLiteral("%@"), size);
}

QString totalSizeText(double total)
{
    return localized(QStringLiteral("Total Size: %@"))
        .replace(QStringLiteral("%@"), ZPUtilityBase::formatedFileSizeForOutlineView(total));
}

QStringList pathsOf(const QList<BackupsetRow> &rows, const QList<int> &indexes)
{
    QStringList paths;
    for (int index : indexes) {
        if (index >= 0 && index < rows.size())
            paths.append(rows.at(index).fullPath);
    }
    return paths;
}
} // namespace

BackupsetViewController::BackupsetViewController(OnlineBackupHost &host, Kind kind, QWidget *parent)
    : QWidget(parent), mHost(host), mKind(kind)
{
    setObjectName(kind == Kind::Online ? QStringLiteral("BackupsetView") : QStringLiteral("NetworkDriveBackupSetView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mTable = makeTable(this, QStringLiteral("mBackupsetTableView"));
    layout->addWidget(mTable, 1);
    if (kind == Kind::NetworkDrive) {
        // The second list over the online files is kept for the archive cleanup, not shown.
        mTable->hide();
        mMappedTable = makeTable(this, QStringLiteral("mMappedDriveBackupsetTableView"));
        layout->addWidget(mMappedTable, 1);
        // The network-drive half starts and schedules its own backups.
        auto *buttons = new QHBoxLayout;
        auto *backupNow = new QPushButton(localized(QStringLiteral("Backup Now")), this);
        backupNow->setObjectName(QStringLiteral("startMappedDriveBackupNow"));
        auto *schedule = new QPushButton(localized(QStringLiteral("Schedule")), this);
        schedule->setObjectName(QStringLiteral("scheduleMappedDriveBackup"));
        auto *change = new QPushButton(localized(QStringLiteral("Change...")), this);
        change->setObjectName(QStringLiteral("changeBackupSetMappedDrive"));
        change->setToolTip(localized(QStringLiteral("Add / edit files for your backup")));
        buttons->addWidget(change);
        buttons->addStretch(1);
        buttons->addWidget(schedule);
        buttons->addWidget(backupNow);
        layout->addLayout(buttons);
        connect(backupNow, &QPushButton::clicked, this, [this] {
            if (mBackupView)
                mBackupView->backupMappedDriveNow();
        });
        connect(change, &QPushButton::clicked, this, [this] {
            if (mBackupView)
                mBackupView->changeBackupSetMappedDrive();
        });
        connect(schedule, &QPushButton::clicked, this, [this] {
            if (mBackupView)
                mBackupView->scheduleMappedDriveOnlineBackup();
        });
    }
    mEmptyLabel = new QLabel(localized(QStringLiteral("Backup set is empty")), this);
    mEmptyLabel->setObjectName(QStringLiteral("mDefaultLabel"));
    mEmptyLabel->setAlignment(Qt::AlignCenter);
    mEmptyLabel->hide();
    layout->addWidget(mEmptyLabel);

    mMenu = new QMenu(this);
    mRemoveSelected = mMenu->addAction(localized(QStringLiteral("Remove selected item(s) from backup set")));
    mRemoveAll = mMenu->addAction(localized(QStringLiteral("Remove all item(s) from backup set")));
    mCleanupAction = mMenu->addAction(localized(QStringLiteral("Archive Cleanup")));
    mExcludeAction = mMenu->addAction(localized(QStringLiteral("View Exclusions")));
    connect(mRemoveSelected, &QAction::triggered, this, &BackupsetViewController::deleteSeletedItems);
    connect(mRemoveAll, &QAction::triggered, this, &BackupsetViewController::deleteAllItems);
    connect(mCleanupAction, &QAction::triggered, this, &BackupsetViewController::SelectiveArchieveCleanup);
    connect(mExcludeAction, &QAction::triggered, this, &BackupsetViewController::viewExcludeRequested);
    setTableMenu();
    connect(table(), &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        validateMenu();
        mMenu->popup(table()->viewport()->mapToGlobal(position));
    });

    mPanel = new QDialog(this);
    mPanel->setObjectName(QStringLiteral("mFileListingPanel"));
    mPanel->setWindowTitle(ZPLocalizedString(QStringLiteral("ApplicationFullName")));
    mPanel->setWindowModality(Qt::WindowModal);
    mPanel->resize(485, 232);
    auto *panelLayout = new QVBoxLayout(mPanel);
    panelLayout->addWidget(new QLabel(localized(QStringLiteral("The following item(s) will be removed from backup set:")),
                                      mPanel));
    mPanelText = new QPlainTextEdit(mPanel);
    mPanelText->setReadOnly(true);
    mPanelText->setLineWrapMode(QPlainTextEdit::NoWrap);
    panelLayout->addWidget(mPanelText);
    auto *panelButtons = new QHBoxLayout;
    auto *cancel = new QPushButton(localized(QStringLiteral("Cancel")), mPanel);
    mDeleteSelectedFiles = new QPushButton(localized(QStringLiteral("Remove")), mPanel);
    mDeleteSelectedFiles->setDefault(true);
    panelButtons->addStretch();
    panelButtons->addWidget(cancel);
    panelButtons->addWidget(mDeleteSelectedFiles);
    panelLayout->addLayout(panelButtons);
    connect(cancel, &QPushButton::clicked, this, &BackupsetViewController::doNotDeleteSelectedItems);
    connect(mDeleteSelectedFiles, &QPushButton::clicked, this, &BackupsetViewController::deleteChosenItems);
    // Closing the panel any other way cancels.
    connect(mPanel, &QDialog::rejected, this, [this] {
        if (!mFilesPathsToBeDeleted.isEmpty())
            doNotDeleteSelectedItems();
    });

    for (QTableWidget *list : {mTable, mMappedTable}) {
        if (!list)
            continue;
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        connect(list->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
                [this, list](int column, Qt::SortOrder order) { sortDescriptorsDidChange(list, column, order); });
    }
    // The pane's own list takes files dropped on it; the selection tree decides their set.
    table()->setAcceptDrops(true);
    table()->viewport()->setAcceptDrops(true);

    mRefresh = new QTimer(this);
    mRefresh->setInterval(kRefreshMs);
    connect(mRefresh, &QTimer::timeout, this, [this] { UpdateBackupSetSize(true); });
    startBackupSetTimer();
}

BackupsetViewController::~BackupsetViewController() = default;

bool BackupsetViewController::eventFilter(QObject *watched, QEvent *event)
{
    QTableWidget *list = table();
    if (!list)
        return QWidget::eventFilter(watched, event);
    if (watched == list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            deleteIndexes(selectedRows());
            return true;
        }
    }
    if (watched != list->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (!list->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).isValid())
            list->clearSelection();
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (acceptsDrop(drag->mimeData()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        QStringList paths;
        if (acceptsDrop(drop->mimeData()))
            for (const QUrl &url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    paths << QDir::cleanPath(url.toLocalFile());
        if (addDroppedPaths(paths))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool BackupsetViewController::acceptsDrop(const QMimeData *data) const
{
    if (!data || !data->hasUrls() || !table()->isEnabled())
        return false;
    if (mBackupView && mBackupView->isChangeButtonLocked())
        return false;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

bool BackupsetViewController::addDroppedPaths(const QStringList &paths)
{
    FileSystemController *tree = mBackupView ? mBackupView->mFileSysController() : nullptr;
    if (paths.isEmpty() || !tree || !table()->isEnabled() ||
        (mBackupView && mBackupView->isChangeButtonLocked()))
        return false;
    if (refusesChange()) {
        doNotAllowBackupsetModification();
        return false;
    }
    for (const QString &path : paths)
        tree->addPathForBackup(path);
    // The set file is what the list shows and the engine reads: a drop that stayed in the
    // selection alone would vanish at the next refresh.
    tree->mController().saveWithReload(true);
    if (isDedup()) {
        mBackupView->setEnumNow(true);
        mBackupView->startEnumerationForFiles();
    } else {
        SendBackupSetChangeMessageToDaemon();
    }
    UpdateBackupSetSize(false);
    updateDataPersistance();
    return true;
}

bool BackupsetViewController::isDedup() const
{
    return ZPUtilityBase::isDedupServer();
}

bool BackupsetViewController::isDedupFinished() const
{
    return isDedup() && ZPUtility::checkDedupStatusFromPlist();
}

void BackupsetViewController::startBackupSetTimer()
{
    stopTimer();
    mRefresh->start();
}

void BackupsetViewController::stopTimer()
{
    mRefresh->stop();
}

void BackupsetViewController::setTotals(const QString &text, bool visible)
{
    if (!mBackupView)
        return;
    QLabel *label = mBackupView->totalBackupSize();
    label->setText(text);
    label->setVisible(visible);
}

// ---- Refresh

void BackupsetViewController::UpdateBackupSetSize(bool fromTimer)
{
    const bool network = mKind == Kind::NetworkDrive;
    const QString account = QVSupportFileManager::idFileManager()->quarvelUserName();
    if (account.isEmpty()) {
        // Nobody's set is known yet: the pane shows the folders a new set starts from, as the
        // selection tree names them (the mail folder only where it exists), none of them sized.
        const QString home = mHome.isEmpty() ? QDir::homePath() : mHome;
        QList<BackupsetRow> rows;
        const QString mail = SelectionPaths::homeNodePath(home) + QStringLiteral("/Library/Mail");
        for (const QString &path : SelectionPaths::defaultSetFolders(home)) {
            if (path == mail && !QFileInfo::exists(home + QStringLiteral("/Library/Mail")))
                continue;
            BackupsetRow row;
            row.fullPath = path;
            row.sizeText = QStringLiteral("--");
            rows << row;
        }
        setBackupSetArray(rows);
        mShownAccount.clear();
        mEmptyLabel->hide();
        if (!network && mBackupView)
            mBackupView->showFDAControls(mShowFDAControls);
        return;
    }
    const bool finished = isDedupFinished();
    if (finished) {
        checkForFileCountAndSize();
        if (network)
            return;
    }
    const QString sizePath = filePath(80);
    const QFileInfo sizeInfo(sizePath);
    const double age = sizeInfo.exists()
                           ? double(QDateTime::currentDateTime().msecsTo(sizeInfo.lastModified())) / 1000.0
                           : 0.0;
    if (network && fromTimer && age < -5.0)
        return;
    const QStringList set = BackupSetFiles::readArray(filePath(20));
    // The timer may skip only while the rows shown are this account's set.
    if (!network && fromTimer && age < -5.0 && mShownAccount == account &&
        std::all_of(set.cbegin(), set.cend(), [](const QString &path) { return QFileInfo::exists(path); })) {
        if (!isDedup() && mBackupView)
            mBackupView->showFDAControls(mShowFDAControls);
        return;
    }
    if (!network && !isDedup()) {
        mShowFDAControls = false;
        if (mBackupView)
            mBackupView->showFDAControls(false);
    }
    if (set.isEmpty()) {
        PropertyList::write(sizePath, QVariantMap());
        mBackupSetArray.clear();
        fillTable(mTable, mBackupSetArray);
        if (!network)
            mEmptyLabel->show();
        if (!finished && mBackupView)
            mBackupView->totalBackupSize()->hide();
    } else {
        if (!network)
            mEmptyLabel->hide();
        const QVariantMap sizes = BackupsetRows::prune(sizePath, set);
        const QVariantMap dedupSizes = PropertyList::readDictionary(filePath(82));
        const QVariantMap status = PropertyList::readDictionary(filePath(127));
        BackupsetRows::Result result =
            BackupsetRows::sizeRows(sizes, dedupSizes, network ? nullptr : &status,
                                    network ? BackupsetRows::MissingMarks::Generic
                                            : BackupsetRows::MissingMarks::FromDedupEntry);
        if (result.unreadable)
            mShowFDAControls = true;
        if (!finished) {
            if (result.total != 0)
                setTotals(totalSizeText(result.total), true);
            else if (network)
                mBackupView ? mBackupView->totalBackupSize()->hide() : void();
            else
                setTotals(QString(), false);
            BackupsetRows::sortFoldersFirst(result.rows);
            setBackupSetArray(result.rows);
        }
    }
    mShownAccount = account;
    if (!network && !isDedup() && mBackupView)
        mBackupView->showFDAControls(mShowFDAControls);
}

void BackupsetViewController::checkForFileCountAndSize()
{
    const bool network = mKind == Kind::NetworkDrive;
    if (network)
        updateNetworkDriveSize();
    const QStringList set = BackupSetFiles::readArray(filePath(20));
    const QVariantMap raw = PropertyList::readDictionary(filePath(82));
    const QVariantMap order = PropertyList::readDictionary(filePath(83));
    const qsizetype count = raw.size();
    const QVariantMap dedupSizes = BackupsetRows::prune(filePath(82), set);
    if (!network) {
        mEmptyLabel->setHidden(!set.isEmpty());
        mShowFDAControls = false;
    }
    // Rows follow the order file; an entry pruned above still has its place there.
    // The order file may still name a pruned path: it then reads as not sized yet.
    BackupsetRows::Result result = BackupsetRows::dedupRows(dedupSizes, order, count, network);
    if (!network && result.unreadable)
        mShowFDAControls = true;
    if (mBackupView) {
        if (result.scanPending) {
            if (!mBackupView->isBackupsetEnumerationInProgress())
                mBackupView->setIsBackupsetEnumerationInProgress(true);
            if (!network)
                mBackupView->showFDAControls(false);
        } else {
            if (mBackupView->isBackupsetEnumerationInProgress())
                mBackupView->setIsBackupsetEnumerationInProgress(false);
            if (!network)
                mBackupView->showFDAControls(mBackupView->isBackupsetEnumerationInProgress() ? false
                                                                                              : mShowFDAControls);
        }
    }
    setBackupSetArray(result.rows);
}

void BackupsetViewController::updateNetworkDriveSize()
{
    const QStringList set = BackupSetFiles::readArray(filePath(21));
    mShowFDAControls = false;
    const QVariantMap sizes = BackupsetRows::prune(filePath(81), set);
    mEmptyLabel->setHidden(!set.isEmpty());
    const QVariantMap status = PropertyList::readDictionary(filePath(127));
    BackupsetRows::Result result =
        BackupsetRows::sizeRows(sizes, {}, &status, BackupsetRows::MissingMarks::Generic);
    for (BackupsetRow &row : result.rows) {
        if (row.sizeText == QLatin1String("File/Folder is missing"))
            row.thirdText.clear();
    }
    if (result.unreadable)
        mShowFDAControls = true;
    if (mBackupView) {
        mBackupView->totalBackupSizeMappedDrive()->setText(totalSizeText(result.total));
        mBackupView->totalBackupSizeMappedDrive()->show();
    }
    setNetworkDriveArrayData(result.rows);
    if (mBackupView)
        mBackupView->showFDAControls(mShowFDAControls);
}

void BackupsetViewController::updateFileCount(const QVariantMap &counts)
{
    if (!isDedupFinished())
        return;
    const qint64 count = counts.value(QStringLiteral("fileCount")).toLongLong();
    const QString size = counts.value(QStringLiteral("fileSize")).toString();
    if (mKind == Kind::NetworkDrive) {
        setTotals(totalsText(count, size), true);
        return;
    }
    // May come from any thread: the label is changed on the pane's.
    QMetaObject::invokeMethod(this, [this, count, size] { setTotals(totalsText(count, size), true); },
                              Qt::AutoConnection);
}

void BackupsetViewController::stopScanning()
{
    if (isDedupFinished() && mBackupView)
        mBackupView->stopScanIndicator();
}

void BackupsetViewController::reloadBackupsetView()
{
    fillTable(mTable, mBackupSetArray);
    if (mMappedTable)
        fillTable(mMappedTable, mNetworkDriveArray);
}

void BackupsetViewController::reloadMappedDriveBackupsetView()
{
    if (mMappedTable)
        fillTable(mMappedTable, mNetworkDriveArray);
}

void BackupsetViewController::setControlsStatus(bool enabled)
{
    table()->setEnabled(enabled);
}

void BackupsetViewController::setTableMenu()
{
    mRemoveSelected->setVisible(true);
    mRemoveAll->setVisible(true);
    mCleanupAction->setVisible(false);
    mExcludeAction->setVisible(mKind == Kind::Online);
}

void BackupsetViewController::validateMenu()
{
    const bool any = !selectedRows().isEmpty();
    const bool locked = mBackupView && mBackupView->isChangeButtonLocked();
    mRemoveSelected->setEnabled(any && !locked);
    mRemoveAll->setEnabled(any && !locked);
    mExcludeAction->setEnabled(!(isDedupFinished() && mBackupView && mBackupView->mBackupRunning()));
}

void BackupsetViewController::setBackupSetArray(const QList<BackupsetRow> &rows)
{
    mBackupSetArray = rows;
    applySort(mBackupSetArray);
    fillTable(mTable, mBackupSetArray);
}

void BackupsetViewController::setNetworkDriveArrayData(const QList<BackupsetRow> &rows)
{
    mNetworkDriveArray = rows;
    applySort(mNetworkDriveArray);
    if (mMappedTable)
        fillTable(mMappedTable, mNetworkDriveArray);
}

void BackupsetViewController::applySort(QList<BackupsetRow> &rows) const
{
    if (mSortColumn < 0)
        return;
    BackupsetRows::sortRows(rows, mSortColumn == Size ? BackupsetRows::SortKey::Size : BackupsetRows::SortKey::Name,
                            mSortOrder == Qt::AscendingOrder);
}

void BackupsetViewController::sortDescriptorsDidChange(QTableWidget *list, int column, Qt::SortOrder order)
{
    mSortColumn = column;
    mSortOrder = order;
    const bool mapped = list && list == mMappedTable;
    QStringList selected;
    for (const QModelIndex &index : list->selectionModel()->selectedRows())
        if (QTableWidgetItem *item = list->item(index.row(), FileName))
            selected.append(item->text());
    if (selected.isEmpty())
        UpdateBackupSetSize(false);
    if (mapped)
        setNetworkDriveArrayData(mNetworkDriveArray);
    else
        setBackupSetArray(mBackupSetArray);
    if (selected.isEmpty())
        return;
    list->clearSelection();
    const QList<BackupsetRow> &rows = mapped ? mNetworkDriveArray : mBackupSetArray;
    for (int row = 0; row < rows.size(); ++row)
        if (selected.contains(rows.at(row).fullPath))
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void BackupsetViewController::fillTable(QTableWidget *table, const QList<BackupsetRow> &rows)
{
    const bool third = isDedupFinished();
    table->setColumnHidden(Third, !isDedup());
    table->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const BackupsetRow &row = rows.at(i);
        auto *name = new QTableWidgetItem(row.fullPath);
        // The path's own icon; a name that is no path gets the generic one.
        static const QFileIconProvider icons;
        name->setIcon(icons.icon(QFileInfo(row.fullPath.contains(QLatin1Char('/'))
                                               ? row.fullPath
                                               : QStringLiteral("/tempQuarvelPathforRemoteManage/") + row.fullPath)));
        // Items the engine could not read are drawn red (239, 86, 88).
        if (!row.canBackup)
            name->setForeground(QColor(239, 86, 88));
        table->setItem(i, FileName, name);
        table->setItem(i, Size, new QTableWidgetItem(row.canBackup ? row.sizeText : QString()));
        table->setItem(i, Third, new QTableWidgetItem(third && row.canBackup ? row.thirdText : QString()));
    }
}

QVariantMap BackupsetViewController::getBackupSetContents(const QList<int> &rows) const
{
    QVariantMap contents;
    for (int i = 0; i < mBackupSetArray.size(); ++i) {
        if (rows.isEmpty() || rows.contains(i))
            contents.insert(mBackupSetArray.at(i).fullPath, mBackupSetArray.at(i).isFolder);
    }
    return contents;
}

QList<int> BackupsetViewController::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : table()->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---- Removal

int BackupsetViewController::alert(const QString &message, const QString &first, const QString &second)
{
    AlertPaneWindowController panel(mHost.alertPresenter(), localized(first),
                                    second.isEmpty() ? QString() : localized(second));
    return panel.displayMessage(message, ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
}

int BackupsetViewController::ask(const QString &message, const QString &first, const QString &second,
                                 QVAlertButton harmless)
{
    return AlertPaneWindowController(mHost.alertPresenter(), localized(first), localized(second))
        .harmless(harmless)
        .displayMessage(message, ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
}

bool BackupsetViewController::refusesChange() const
{
    if (!mBackupView)
        return false;
    if (mKind == Kind::NetworkDrive)
        return isDedup() && mBackupView->isNetworkDriveBackupRunning();
    return !isDedup() && mBackupView->mBackupRunning();
}

void BackupsetViewController::doNotAllowBackupsetModification()
{
    alert(localized(mKind == Kind::NetworkDrive
                        ? QStringLiteral("Network and External drive backup is in progress. To modify backupset, please "
                                         "stop current backup operation or wait until it is completed.\n")
                        : QStringLiteral("Online backup is in progress. To modify backupset, please stop current backup "
                                         "operation or wait until it is completed.")),
          QStringLiteral("OK"));
}

void BackupsetViewController::deleteSeletedItems()
{
    if (refusesChange()) {
        doNotAllowBackupsetModification();
        return;
    }
    deleteIndexes(selectedRows());
    updateDataPersistance();
}

void BackupsetViewController::deleteIndexes(const QList<int> &rows)
{
    if (mBackupView && mBackupView->isChangeButtonLocked())
        return;
    if (refusesChange()) {
        doNotAllowBackupsetModification();
        return;
    }
    // Told before the question as well; only the confirmed removal says when it could not be told.
    if (mKind == Kind::Online && !isDedup() && !rows.isEmpty() && !sendBackupSetChanged())
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("Backup set change before the question was not sent"), true);
    const QList<BackupsetRow> &source = mKind == Kind::NetworkDrive ? mNetworkDriveArray : mBackupSetArray;
    mFilesPathsToBeDeleted = pathsOf(source, rows).join(QLatin1Char('\n'));
    mPanelText->setPlainText(mFilesPathsToBeDeleted);
    if (mFilesPathsToBeDeleted.isEmpty()) {
        updateDataPersistance();
        return;
    }
    mPanel->open();
}

void BackupsetViewController::doNotDeleteSelectedItems()
{
    mFilesPathsToBeDeleted.clear();
    mPanelText->clear();
    closePanel();
}

void BackupsetViewController::closePanel()
{
    if (mPanel->isVisible())
        mPanel->hide();
    updateDataPersistance();
}

void BackupsetViewController::deleteChosenItems()
{
    const QStringList paths = mFilesPathsToBeDeleted.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    FileSystemController *tree = mBackupView ? mBackupView->mFileSysController() : nullptr;
    if (mKind == Kind::NetworkDrive) {
        if (tree && !paths.isEmpty()) {
            tree->mController().removeNodesWithPathArray(paths);
            tree->mController().saveWithReload(true);
        }
        if (!paths.isEmpty() && mNetworkDriveArray.size() == paths.size()) {
            setNetworkDriveArrayData({});
            if (tree)
                tree->saveDataToDisk();
            if (mBackupView && mBackupView->dedupContainerView())
                mBackupView->dedupContainerView()->setMainUI();
        }
        table()->clearSelection();
        mFilesPathsToBeDeleted.clear();
        mPanelText->clear();
        closePanel();
        return;
    }
    if (mBackupView)
        mBackupView->setEnumNow(false);
    if (isDedupFinished() && mBackupView) {
        if (!mBackupView->isCDPOfDedup() && mBackupView->isAnyBackupRinning()) {
            mPanel->hide();
            const int answer = ask(localized(QStringLiteral("Backupset content is changed during ongoing backup "
                                                              "operation. Do you like to restart backup with existing "
                                                              "change?")),
                                     QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate);
            if (answer != 1) {
                mFilesPathsToBeDeleted.clear();
                mPanelText->clear();
                updateDataPersistance();
                return;
            }
        }
        mBackupView->setEnumNow(true);
    }
    if (tree && !paths.isEmpty()) {
        tree->mController().removeNodesWithPathArray(paths);
        tree->mController().saveWithReload(true);
    }
    if (isDedup()) {
        if (mBackupView) {
            mBackupView->setEnumNow(true);
            mBackupView->startEnumerationForFiles();
        }
    } else if (!paths.isEmpty()) {
        SendBackupSetChangeMessageToDaemon();
    }
    handleTimeMachinePathRemoval();
    UpdateBackupSetSize(false);
    table()->clearSelection();
    mFilesPathsToBeDeleted.clear();
    mPanelText->clear();
    closePanel();
}

void BackupsetViewController::deleteAllItems()
{
    if (refusesChange()) {
        doNotAllowBackupsetModification();
        return;
    }
    if (mKind == Kind::Online && mBackupView)
        mBackupView->setEnumNow(false);
    const int answer =
        ask(localized(QStringLiteral("Are you sure you want to remove all item(s) from backup set ?")),
              QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate);
    if (answer == 1) {
        stopTimer();
        QList<int> all;
        const auto &source = mKind == Kind::NetworkDrive ? mNetworkDriveArray : mBackupSetArray;
        for (int i = 0; i < source.size(); ++i)
            all.append(i);
        mFilesPathsToBeDeleted = pathsOf(source, all).join(QLatin1Char('\n'));
        deleteChosenItems();
        startBackupSetTimer();
        handleTimeMachinePathRemoval();
    }
    reloadBackupsetView();
    updateDataPersistance();
}

void BackupsetViewController::handleTimeMachinePathRemoval()
{
    FileSystemController *tree = mBackupView ? mBackupView->mFileSysController() : nullptr;
    if (!tree)
        return;
    if (mFilesPathsToBeDeleted.isEmpty()) {
        tree->handleTimeMachine();
        return;
    }
    const QStringList pending = mFilesPathsToBeDeleted.split(QLatin1Char('\n'));
    for (const QString &path : tree->timeMachineList().paths()) {
        if (pending.contains(path))
            tree->handleTimeMachinePath(path);
    }
}

bool BackupsetViewController::sendBackupSetChanged()
{
    return mHost.sendData({{QStringLiteral("type"), QStringLiteral("BackupSetChanged")},
                           {QStringLiteral("data"),
                            QVariantMap{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                                        {QStringLiteral("UserName"), mHost.accountName()},
                                        {QStringLiteral("ChangeType"), QStringLiteral("Online")}}}},
                          0);
}

void BackupsetViewController::SendBackupSetChangeMessageToDaemon()
{
    UnsentRequestAlert::send(UnsentRequestAlert::savedChange([this] { return sendBackupSetChanged(); }),
                             mHost.alertPresenter());
}

void BackupsetViewController::updateDataPersistance()
{
    mHost.updateDetailsServer(QStringLiteral("OnlineBackupSet"));
}

void BackupsetViewController::performDeleteFromEnumeratedBackupsetWithFiles(const QStringList &paths)
{
    if (!isDedupFinished())
        return;
    if (mBackupView && mBackupView->enumNow() && mBackupView->mBackupRunning()) {
        mBackupView->startEnumerationForFiles();
        return;
    }
    startScanning(QStringLiteral("Deleting..."));
    UnsentRequestAlert::send(
        {ZPLocalizedString(QStringLiteral("The items could not be removed from the backup set")),
         ZPLocalizedString(QStringLiteral("Remove them again once it runs.")),
         [this, &paths] {
             return mHost.sendData(
                 {{QStringLiteral("type"), QStringLiteral("DeleteOperation")},
                  {QStringLiteral("data"),
                   QVariantMap{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                               {QStringLiteral("UserName"), mHost.accountName()},
                               {QStringLiteral("BackupsetType"), QStringLiteral("Online")},
                               {QStringLiteral("Delete"), paths}}}},
                 0);
         },
         [this] { stopScanning(); }},
        mHost.alertPresenter());
}

void BackupsetViewController::forStartEnumerationForFiles()
{
    QStringList paths;
    for (const BackupsetRow &row : mBackupSetArray)
        paths.append(row.fullPath);
    performDeleteFromEnumeratedBackupsetWithFiles(paths);
}

void BackupsetViewController::SelectiveArchieveCleanup()
{
    if (mBackupView)
        mBackupView->SelArchieveCleanup(getBackupSetContents(selectedRows()));
}
