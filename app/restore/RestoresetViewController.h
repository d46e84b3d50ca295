#pragma once

#include "restore/RestoreSetFiles.h"

#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QListWidget;
class QVAlertPresenter;
class TreeViewController;

// What the restore-set panel needs of the view that owns it.
class RestoresetOwner {
public:
    virtual ~RestoresetOwner() = default;
    virtual TreeViewController &restoreTree() = 0;
    virtual RestoreSetFiles::Kind restoreSetKind() const = 0;
    virtual QString localRestoreSourceVolume() const = 0;
    virtual QVAlertPresenter &restoreAlerts() = 0;
    virtual void saveDataToDisk() = 0;
    virtual void setRestoresetShown(bool shown) = 0;
};

// The list beside the restore tree of what the restore set holds, read from the set's paths
// file; entries leave it through the owner's tree, never by writing the file here.
class RestoresetViewController : public QWidget {
    Q_OBJECT

public:
    explicit RestoresetViewController(RestoresetOwner &owner, QWidget *parent = nullptr);

    void updateRestoreSet();
    QStringList restoreFiles() const { return mEntries.keys(); }
    const QVariantMap &restoreMapTable() const { return mEntries; }
    QListWidget *tableView() const { return mTable; }
    QLabel *defaultLabel() const { return mDefault; }

    // Asks, then removes the rows from the tree (every row: the tree's removal of all).
    void deleteIndexes(const QList<int> &rows);
    void deleteAllItems();
    void removeContentsFromRestoreSetWithDetails(const QStringList &paths);

private:
    RestoresetOwner &mOwner;
    QVariantMap mEntries;
    QListWidget *mTable;
    QLabel *mDefault;
};
