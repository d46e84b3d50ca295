#pragma once

#include "app/onlinebackup/TreeViewController.h"
#include "app/onlinebackup/TreeViewControllerProtocol.h"
#include "common/vorn/VornListingController.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>
#include <QVariantMap>

#include <functional>

class SelectiveSyncEntries;
class SyncRESTListingController;

// The selective-sync chooser's folder tree: a lazy Qt model over the selection model, filled from
// the cloud drive's folder listing. A folder is listed when first opened and shows one
// "Loading..." row meanwhile; the top folder's listing is one at a time, sub-folders list in
// parallel. Ticks go through the selection model's propagation and into the entries.
class SyncTreeViewController : public QAbstractItemModel,
                               public TreeViewControllerProtocol,
                               public VornListingDelegate {
    Q_OBJECT

public:
    static inline const QString kLoading = QStringLiteral("Loading...");
    enum Column { Name, Size, DateModified, Version, ColumnCount };

    // `syncDetails` gives the sync account's details for each listing.
    SyncTreeViewController(SelectiveSyncEntries &entries, std::function<QVariantMap()> syncDetails,
                           QObject *parent = nullptr);
    ~SyncTreeViewController() override;

    TreeViewController &treeViewController() { return mController; }
    // A new root "/" and the top folder listed.
    void start();
    // Full reload: entries re-read from the file, listings cancelled, the tree rebuilt.
    void refresh();
    // Lists one folder again (its nodes below are forgotten).
    void refreshFolder(TreeViewNode *folder);
    // Lists the top folder again unless its listing is running; the reply replaces the top rows.
    void checkForChangesInTree();
    void cancelListings();

    // A click on a check box: the tree's propagation, then the entries.
    void toggle(TreeViewNode *node);
    // Brings entries and nodes back to the file's states; true when anything changed.
    bool resetChanges();
    void setRootNodeState();

    // Folders answered at once from a fixed table instead of the web listing (the screenshot
    // program's); the records are the web listing's ("FileName", "FileType", ...).
    using FixedListing = std::function<QVariantList(const QString &folder)>;
    void setFixedListing(FixedListing listing) { mFixedListing = std::move(listing); }

    bool topListingRunning() const { return mTop != nullptr; }
    int runningListings() const { return int(mLive.size()); }
    bool listingFailed() const { return mListingFailed; }
    bool isLoadingRow(const QModelIndex &index) const;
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

    // TreeViewControllerProtocol
    void reloadData() override;

    // VornListingDelegate
    void fileListingDidStart(VornListingController &operation) override;
    void fileListingDidFinishSuccessfully(VornListingController &operation) override;
    void fileListingDidFailWithError(const QString &message, VornListingController &operation) override;
    void fileListingDidFailWithError(VornListingController &operation) override;

    // Names as a reader orders them: case ignored, numbers by value.
    static bool nameLess(const TreeViewNode &a, const TreeViewNode &b);

signals:
    void ticked();
    // A listing failed with the service's or the connection's text.
    void listingFailedWith(const QString &error);
    // A listing ended (the top folder's: `top`); the window shows or hides its empty label.
    void listingEnded(bool top);

private:
    // A folder's listed records become its rows.
    void takeListing(TreeViewNode *parent, const QVariantList &records);
    void list(TreeViewNode *folder, bool top);
    void replaceChildren(TreeViewNode *folder, const QList<TreeViewNodePtr> &children, bool loading);
    void listingEnd(VornListingController &operation);
    void emitChanged(const QModelIndex &parent);
    TreeViewNode *loadingRow(TreeViewNode *folder) const;
    TreeViewNode *folderOfListing(VornListingController &operation) const;

    SelectiveSyncEntries &mEntries;
    std::function<QVariantMap()> mSyncDetails;
    FixedListing mFixedListing;
    TreeViewController mController;
    QSet<TreeViewNode *> mLoading;
    mutable QHash<const TreeViewNode *, TreeViewNodePtr> mLoadingRows;
    QSet<VornListingController *> mLive;
    VornListingController *mTop = nullptr;
    bool mListingFailed = false;
};
