#pragma once

#include "app/onlinebackup/TreeViewController.h"
#include "app/onlinebackup/TreeViewControllerProtocol.h"
#include "app/restore/RestoreListing.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

// The restore tree: a lazy Qt model over the selection model. A folder shows one "Loading..."
// row until its listing answers; it is listed once, when first opened, and again only when asked.
// Check marks start from the restore set and are stored on every click.
class RestoreTreeModel : public QAbstractItemModel, public TreeViewControllerProtocol {
    Q_OBJECT

public:
    static inline const QString kLoading = QStringLiteral("Loading...");

    RestoreTreeModel(std::unique_ptr<RestoreListing> listing, QObject *parent = nullptr);
    ~RestoreTreeModel() override;

    TreeViewController &treeViewController() { return mController; }
    RestoreListing &listing() { return *mListing; }

    // What each listing asks for (source, device, snapshot); the folder is filled in.
    void setRequestTemplate(const RestoreListing::Request &request) { mTemplate = request; }
    const RestoreListing::Request &requestTemplate() const { return mTemplate; }
    // The restore-set panel's paths, read when a listing is turned into rows.
    void setRestoreSetProvider(std::function<QStringList()> provider) { mRestoreSet = std::move(provider); }
    void setShowHidden(bool show) { mShowHidden = show; }
    // Called after every click and after vanished paths left the set.
    void setSaveHandler(std::function<void()> save) { mSave = std::move(save); }
    // A listing failed with an engine or service text ("" for a local-database failure).
    void setFailureHandler(std::function<void(const QString &)> failure) { mFailure = std::move(failure); }
    // Names become editable; a committed name goes to the handler (none: not editable).
    void setRenameHandler(std::function<void(TreeViewNode *, const QString &)> rename) { mRename = std::move(rename); }

    // A folder the guard refuses is neither listed nor opened (an item whose rename is running).
    void setExpandGuard(std::function<bool(const TreeViewNode *)> refuses)
    {
        mRefusesExpand = std::move(refuses);
    }
    bool refusesExpand(const TreeViewNode *node) const
    {
        return node && mRefusesExpand && mRefusesExpand(node);
    }

    // The "Version" column shows for online sources of storage-service accounts.
    void setShowsVersion(bool shows);
    // What the "Name" column's header shows in place of its identifier (the restore source).
    void setNameHeader(const QString &text, const QIcon &icon);
    QStringList columnIdentifiers() const;
    int columnFor(const QString &identifier) const { return int(columnIdentifiers().indexOf(identifier)); }

    // Clears the tree and lists the root again; the set of checked paths becomes `checked`.
    void refresh(const QStringList &checked);
    // An empty tree, nothing listed (a source that cannot be read).
    void clear();
    // Lists a folder again, keeping the marks of checked items below it.
    void refreshFolder(TreeViewNode *folder);
    // A user's refresh of a folder: the rows go back to name order and a listed folder is listed
    // again; false when it was never listed (opening it lists it).
    bool refreshFolderByName(TreeViewNode *folder);
    // A row deleted from the account leaves the tree and the restore set.
    void removePath(const QString &path);
    bool isListed(const TreeViewNode *node) const { return mListed.contains(node); }
    int runningListings() const { return mRunning; }
    // The checked paths (topmost) plus those below folders not listed yet.
    QStringList checkedPaths() const;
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
    void sort(int column, Qt::SortOrder order) override;

    // TreeViewControllerProtocol
    void saveDataToDisk() override;
    void saveEmptyDataToDisk() override { saveDataToDisk(); }
    void reloadData() override;
    bool savesOnEveryClick() const override { return true; }

signals:
    void listingStarted();
    void listingFinished(const QString &folder, bool ok);

private:
    TreeViewNode *loadingRow(TreeViewNode *folder) const;
    void startListing(TreeViewNode *folder);
    void applyListing(const QString &folder, quint64 generation, const RestoreListing::Result &result);

    TreeViewController mController;
    std::unique_ptr<RestoreListing> mListing;
    RestoreListing::Request mTemplate;
    std::function<QStringList()> mRestoreSet;
    std::function<void()> mSave;
    std::function<void(const QString &)> mFailure;
    std::function<void(TreeViewNode *, const QString &)> mRename;
    std::function<bool(const TreeViewNode *)> mRefusesExpand;
    QSet<const TreeViewNode *> mListed;
    QSet<const TreeViewNode *> mListing_;
    mutable QHash<const TreeViewNode *, TreeViewNodePtr> mLoadingRows;
    quint64 mGeneration = 0;
    int mRunning = 0;
    bool mShowHidden = false;
    bool mShowsVersion = true;
    int mSortColumn = -1;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
    QString mNameHeader;
    QIcon mNameHeaderIcon;
};
