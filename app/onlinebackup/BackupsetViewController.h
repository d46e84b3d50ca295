#pragma once

#include "app/onlinebackup/BackupsetRows.h"
#include "app/views/BackupsetViewControllerInterface.h"
#include "app/views/QVAlertPresenter.h"

#include <QPointer>
#include <QWidget>

class BackupViewController;
class OnlineBackupHost;
class QDialog;
class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QMimeData;
class QTableWidget;
class QTimer;

// A set pane of the Online Backup tab: what the online set holds (one row per path with its size
// and, for deduplicating accounts, its file count), or, as the network-drive pane, the paths on
// network and external drives. Rows come from the size files the trees and the engine keep; the
// pane prunes them, refreshes every 5 seconds, and takes paths out of the set through the tree.
class BackupsetViewController : public QWidget, public BackupsetViewControllerInterface {
    Q_OBJECT

public:
    enum class Kind { Online, NetworkDrive };
    enum Column { FileName = 0, Size = 1, Third = 2 };

    BackupsetViewController(OnlineBackupHost &host, Kind kind, QWidget *parent = nullptr);
    ~BackupsetViewController() override;

    Kind kind() const { return mKind; }
    void setBackupViewController(BackupViewController *view) { mBackupView = view; }
    // The home folder of the rows shown while nobody is signed in; empty: this process's home.
    void setHomeFolder(const QString &home) { mHome = home; }

    // ---- Refresh and totals
    // `fromTimer` may skip the rebuild when nothing can have changed.
    void UpdateBackupSetSize(bool fromTimer);
    void readBackupSetFromFile(const QString &) override { UpdateBackupSetSize(false); }
    void checkForFileCountAndSize() override;
    // The network-drive rows (network-drive pane).
    void updateNetworkDriveSize();
    void updateFileCount(const QVariantMap &counts) override;
    void startBackupSetTimer();
    void stopTimer();
    QTimer *mTimer() const { return mRefresh; }
    void stopScanning() override;
    void startScanning(const QString &) override {}
    void reloadBackupsetView() override;
    void reloadMappedDriveBackupsetView() override;
    void setControlsStatus(bool enabled) override;
    void setTableMenu();

    // A click on a column title of either list: the rows are rebuilt (none selected) and sorted
    // by that column, folders first; a selected row stays selected. The order holds for the rows
    // of later refreshes.
    void sortDescriptorsDidChange(QTableWidget *list, int column, Qt::SortOrder order);

    const QList<BackupsetRow> &backupSet() const { return mBackupSetArray; }
    void setBackupSetArray(const QList<BackupsetRow> &rows);
    const QList<BackupsetRow> &networkDriveArrayData() const { return mNetworkDriveArray; }
    void setNetworkDriveArrayData(const QList<BackupsetRow> &rows);
    // Path -> folder flag, for every row.
    QVariantMap getBackupSetContents(const QList<int> &rows = {}) const;
    bool showFDAControls() const override { return mShowFDAControls; }
    void setShowFDAControls(bool show) override { mShowFDAControls = show; }

    // ---- Removal
    // The context menu's "remove selected" entry.
    void deleteSeletedItems();
    // Asks for confirmation of these rows (the Delete key); the panel opens window-modal.
    void deleteIndexes(const QList<int> &rows);
    // The panel's remove button.
    void deleteChosenItems();
    // The panel's cancel button.
    void doNotDeleteSelectedItems();
    void deleteAllItems();
    void doNotAllowBackupsetModification() override;
    void handleTimeMachinePathRemoval();
    void SendBackupSetChangeMessageToDaemon();
    // The change message alone; false when the engine did not receive it.
    bool sendBackupSetChanged();
    void updateDataPersistance();
    // {"type": "DeleteOperation"} for these paths (deduplicating accounts).
    void performDeleteFromEnumeratedBackupsetWithFiles(const QStringList &paths);
    void forStartEnumerationForFiles();
    void SelectiveArchieveCleanup();
    QString pendingPaths() const { return mFilesPathsToBeDeleted; }

    // ---- Widgets
    // The pane's own list (the network-drive table for the network-drive pane).
    QTableWidget *table() const { return mKind == Kind::NetworkDrive ? mMappedTable : mTable; }
    QTableWidget *mBackupsetTableView() const { return mTable; }
    QTableWidget *mMappedDriveBackupsetTableView() const { return mMappedTable; }
    QLabel *mDefaultLabel() const { return mEmptyLabel; }
    QDialog *mFileListingPanel() const { return mPanel; }
    QPlainTextEdit *theTextView() const { return mPanelText; }
    QMenu *tableViewMenu() const { return mMenu; }
    QAction *removeSelectedFromBackupSet() const { return mRemoveSelected; }
    QAction *removeAllFromBackupSet() const { return mRemoveAll; }

    // Files dropped on the online list join the set (saved at once, the engine told as for a
    // removal). Refused while the administrator locks the set or the list is disabled.
    bool addDroppedPaths(const QStringList &paths);

signals:
    // The exclusions view was asked for.
    void viewExcludeRequested();

protected:
    // The list's keys (Delete asks to remove the selected rows), clicks (outside the rows clear the
    // selection) and file drops.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool acceptsDrop(const QMimeData *data) const;
    bool isDedup() const;
    bool isDedupFinished() const;
    bool refusesChange() const;
    void fillTable(QTableWidget *table, const QList<BackupsetRow> &rows);
    void applySort(QList<BackupsetRow> &rows) const;
    QList<int> selectedRows() const;
    void validateMenu();
    int alert(const QString &message, const QString &first, const QString &second = {});
    // A question of two buttons; Escape and closing the window give `harmless`.
    int ask(const QString &message, const QString &first, const QString &second, QVAlertButton harmless);
    void setTotals(const QString &text, bool visible);
    void closePanel();

    OnlineBackupHost &mHost;
    Kind mKind;
    QPointer<BackupViewController> mBackupView;
    QString mHome;
    QList<BackupsetRow> mBackupSetArray;
    // The account whose set the rows show; empty while they show none.
    QString mShownAccount;
    QList<BackupsetRow> mNetworkDriveArray;
    QString mFilesPathsToBeDeleted;
    bool mShowFDAControls = false;
    // The column the user sorted by; -1 while the rows keep their own order.
    int mSortColumn = -1;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
    QTableWidget *mTable = nullptr;
    QTableWidget *mMappedTable = nullptr;
    QLabel *mEmptyLabel;
    QDialog *mPanel;
    QPlainTextEdit *mPanelText;
    QPushButton *mDeleteSelectedFiles;
    QMenu *mMenu;
    QAction *mRemoveSelected, *mRemoveAll, *mCleanupAction, *mExcludeAction;
    QTimer *mRefresh;
};
