#pragma once

#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/FolderLoad.h"
#include "app/onlinebackup/TimeMachineList.h"
#include "app/onlinebackup/TreeViewController.h"
#include "app/onlinebackup/TreeViewControllerProtocol.h"
#include "app/views/FileSystemControllerInterface.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

// The data source of a local selection tree: a lazy Qt model over the selection model. Each
// folder is read once, when it is first opened, on a thread pool; the result becomes nodes on
// the UI thread. The root is the volumes root: the boot volume (a node standing for "/") and the
// mounted volumes. It marks excluded entries, shows saved entries that are gone (in dark grey),
// takes drops, and reads and writes the backup-set files.
class QMenu;
class QTreeView;

class FileSystemController : public QAbstractItemModel,
                             public TreeViewControllerProtocol,
                             public FileSystemControllerInterface {
    Q_OBJECT

public:
    enum Column { FileName = 0, Size = 1, DateModified = 2, ColumnCount = 3 };

    explicit FileSystemController(BackupSetFiles::Owner owner, QObject *parent = nullptr);
    ~FileSystemController() override;

    TreeViewController &mController() { return *mModel; }
    BackupSetFiles &files() { return mFiles; }
    void setMUserName(const QString &name);
    // The signed-in account, when a provider is set (it changes with each sign-in).
    QString mUserName() const { return mUserProvider ? mUserProvider() : mUser; }
    void setUserNameProvider(std::function<QString()> provider) { mUserProvider = std::move(provider); }
    void setHomeFolder(const QString &home) { mHome = home; }
    // Replaces the one-second sleep after every 5,000 entries.
    void setEntryPause(std::function<void()> pause) { mPause = std::move(pause); }
    // Asked before a drop changes the set of a running backup; false refuses the drop.
    void setDropCheck(std::function<bool()> check) { mDropCheck = std::move(check); }
    // Tells the engine the exclusions changed ({"type": "ExcludeChanged", ...}).
    void setExcludeChangedSender(std::function<void(const QVariantMap &)> send)
    {
        mSendExclude = std::move(send);
    }
    // Posts a notice for the monitor (a session-bus signal): name, user information.
    void setSessionSignalSender(std::function<void(const QString &, const QVariantMap &)> send)
    {
        mSendSessionSignal = std::move(send);
    }
    int runningLoads() const { return mRunning; }
    TreeViewNode *nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(TreeViewNode *node, int column = 0) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    // Sorts every loaded level by the column (name, size or date), keeping the view's open folders.
    void sort(int column, Qt::SortOrder order) override;

    // TreeViewControllerProtocol
    void saveHistoryDataToDisk() override;
    void saveEmptyDataToDisk() override;
    void saveDataToDisk() override;
    void setmCancelOperation(bool cancel) override;
    void reloadData() override;
    bool isLocalDiskSource() const override { return true; }
    QString homeFolderPath() const override { return mHome; }

    // FileSystemControllerInterface
    void refreshLocalView() override;
    void loadDataFromDisk() override;
    void remoteLoadDataFromDisk() override;
    void saveBackupSetForSizeCalculation(const QStringList &paths, bool isNetworkDrive) override;
    void setSizeCalculationFlagForFiles(const QStringList &paths);
    void initializeTreeView() override;

    // The Time Machine step runs first (online tree only), then the node toggles.
    void toggleCheckBoxState(TreeViewNode *node);
    TimeMachineList &timeMachineList() { return mTimeMachine; }
    // A path removed from a set pane leaves the Time Machine list.
    void handleTimeMachinePath(const QString &path);
    // Empties the Time Machine list.
    void handleTimeMachine();
    // The application's "TimeMachineFileBackup" notice: with the object "add" the info's "add"
    // path joins the selection, otherwise its "Remove" path leaves it.
    void addRemoveTimeMachineFilesToBackupSet(const QString &object, const QVariantMap &info) override;
    // Clicks are kept in the tree until the set is saved.
    bool hasUnsavedChanges() const { return mDirty; }
    void addPathForBackup(const QString &path);
    void clearBackupSet();
    // The default set: Desktop, Mail (online tree only), Music, Documents and Pictures of the
    // home folder, each that exists.
    void addDefaultBackupset();
    // The default set ticked after a pause (5 s; the loads of a fresh tree settle first), then
    // defaultBackupSetChecked(firstLogin).
    void setDefaultBackupSetCheckStateToOne(bool firstLogin);
    void setDefaultBackupSetPause(int milliseconds) { mDefaultSetPauseMs = milliseconds; }
    void refreshNode(TreeViewNode *node);
    bool isItemNotExcluded(TreeViewNode *node) const;
    // Context menu: excludes the node's path, or takes its exclusion back.
    void excludefilePath(TreeViewNode *node);
    void initializeUserExlusion();
    // Whether a root-form path is (below) one of the profile's default exclusions.
    bool isPartOfUserSpecificDefaultExclusion(const QString &path) const;
    // The partial-name exclusions in force, as name patterns.
    void initializePartialExlusion();
    // The exclusions view changed its lists: "add" {"add": root-form paths}, "Remove" {"Remove":
    // path}, or anything else with {"PartialExcludeSet": patterns}.
    void ExlucdeFiles(const QString &object, const QVariantMap &info);
    // Whether a tree path matches a partial-name pattern in force (case-insensitive).
    bool shouldExcludeFile(const QString &treePath) const;
    // The administrator's lock of the exclusions (file 119, "exclude").
    static bool lockExcludeDetail();
    // The outline's context menu for a node (none: no clicked row): "Refresh" and, except for
    // dedup accounts, the exclude entry at index 1; with a row, the size entry last.
    QMenu *contextMenu(TreeViewNode *node, bool backupRunning, QWidget *parent);
    // A volume came or went. For dedup accounts whose online or network-drive set names a path on
    // it, the network-drive paths must be separated again (`networkDriveSetChanged`).
    void volumesChanged(const QString &volumePath);
    // Shows "Calculating..." in the node's size column, then the used space of a volume or the
    // total of the files below a folder, measured on the pool.
    void getFolderSize(TreeViewNode *node);
    // The outline showing this model. The folders the user opens are remembered, and the partly
    // ticked folders inside them open by themselves as they load, so the ticked items show.
    void attachOutline(QTreeView *outline);
    // The columns of an outline of this tree: the name takes the room left, the modification
    // date keeps the width its whole text needs.
    static void layOutColumns(QTreeView *outline);
    QStringList mExpandItem() const { return mExpandItems; }

protected:
    // The outline's clicks: one outside any row deselects all rows.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void folderLoaded(const QString &treePath);
    // The set file could not be written (the failure is in the trace).
    void saveFailed(const QString &path);
    // The set file was written: its owner shows the saved set.
    void backupSetSaved(const QString &path);
    void networkDriveSetChanged();
    void defaultBackupSetChecked(bool firstLogin);
    // An exclusion was written from the tree's context menu.
    void exclusionWritten();

private:
    void fetchchildrenForItem(TreeViewNode *node);
    // A folder's listing as the chooser shows it: hidden names, system names, the hidden paths.
    FolderLoadRequest listingRequest(const QString &treePath, bool isRoot, bool atVolumeTop) const;
    // The restore's default folder, which a restore fills with copies: never shown, never saved.
    QString hiddenRestoreFolder() const;
    // The selection as the set files store it, without what the chooser does not show.
    QSet<QString> setToSave() const;
    void addExcludeEntry(QMenu *menu, TreeViewNode *node, bool backupRunning);
    void applyLoad(const QString &treePath, quint64 generation, const FolderLoadResult &result);
    bool isExcludedPath(const QString &treePath) const;
    QStringList historyKeys() const;
    QVariantMap exclusionSettings() const;
    void writeExclusion(const QString &rootForm, int status, bool isDefault);
    void markExcluded(TreeViewNode *node);
    QStringList homeDirectoryHierarchy() const;
    void continueHomeChain(TreeViewNode *node);
    void placeShortcutsAtTop();
    // A double click opens a closed folder or closes an open one with its children.
    void expandeNode(const QModelIndex &index);
    // A click at a point of the outline that holds no row leaves no row selected.
    void deselectRow(const QPoint &at);
    void setContextMenuPresented(bool presented);
    void outlineViewItemDidExpand(const QModelIndex &index);
    void outlineViewItemDidCollapse(const QModelIndex &index);
    // Opens the partly ticked children of a loaded folder that lie inside a folder the user opened.
    void expansionPass(const QString &treePath);
    void openInOutline(TreeViewNode *node, bool *flag);
    // Where a node is shown: the home folders are rows of the root.
    TreeViewNode *displayParent(TreeViewNode *node) const;

    std::unique_ptr<TreeViewController> mModel;
    BackupSetFiles mFiles;
    BackupSetFiles::Owner mOwner;
    QString mUser;
    std::function<QString()> mUserProvider;
    QString mHome;
    QThreadPool mPool;
    std::shared_ptr<std::atomic_bool> mCancel;
    quint64 mGeneration = 0;
    int mRunning = 0;
    std::function<void()> mPause;
    int mDefaultSetPauseMs = 5000;
    std::function<bool()> mDropCheck;
    std::function<void(const QVariantMap &)> mSendExclude;
    std::function<void(const QString &, const QVariantMap &)> mSendSessionSignal;
    TimeMachineList mTimeMachine;
    QStringList mUserSpecifiedExclusion;
    QStringList mDefaultUserProfileExcludeFilesArray;
    QStringList mPartialExclusion;
    QSet<TreeViewNode *> mLoading;
    bool mDirty = false;
    QPointer<QTreeView> mOutline;
    // Names are drawn white in a dark appearance and black otherwise (a selected row in the
    // palette's highlighted-text colour), as the outline found it when attached.
    bool mDarkAppearance = false;
    bool mIsContextMenuPresented = false;
    QColor mHighlightedText; // the outline's, while a context menu replaces it
    QStringList mExpandItems;
    QStringList mCollapseArray;
    QStringList mCurrentPath;
    bool mIsChildrenExpand = false;
    bool mIsCallFromDelegate = false;
    // The outline's current sort, applied to every folder as it loads.
    int mShownSortKey = 0;
    bool mShownSortAscending = true;
};
