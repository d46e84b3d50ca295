#pragma once

#include "app/restore/RestoreSetFiles.h"
#include "common/vorn/VornInfoControllers.h"

#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <memory>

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
    // The properties of one entry: a local source that is gone says so itself (true); the busy
    // indicator and its operation label while the query runs; a dedup account's device.
    virtual bool localSourceGone() = 0;
    virtual void setRestoresetQueryBusy(bool busy, const QString &operation) = 0;
    virtual QString restoresetDeviceId() const = 0;
    virtual QString restoresetNickName() const = 0;
    // A line in the owner's status line that goes again after a while.
    virtual void setRestoresetStatus(const QString &text) = 0;
};

// The list beside the restore tree of what the restore set holds, read from the set's paths
// file; entries leave it through the owner's tree, never by writing the file here.
class RestoresetViewController : public QWidget, public VornGetInfoDelegate {
    Q_OBJECT

public:
    explicit RestoresetViewController(RestoresetOwner &owner, QWidget *parent = nullptr);
    ~RestoresetViewController() override;

    void updateRestoreSet();
    QStringList restoreFiles() const { return mEntries.keys(); }
    const QVariantMap &restoreMapTable() const { return mEntries; }
    QListWidget *tableView() const { return mTable; }
    QLabel *defaultLabel() const { return mDefault; }

    // Asks, then removes the rows from the tree (every row: the tree's removal of all).
    void deleteIndexes(const QList<int> &rows);
    void deleteAllItems();
    void removeContentsFromRestoreSetWithDetails(const QStringList &paths);
    // The context menu's properties of one row: size, file count and dates, from the account or
    // the device's listing, shown in an alert.
    void getInfo(int row);
    bool isQueryingInfo() const { return mInfo != nullptr; }
    // The context menu shows the properties item except for a dedup trash view and for a local
    // restore set whose chosen destination is a Wi-Fi drive.
    bool showsPropertiesItem() const;

    // VornGetInfoDelegate
    void didFetchProperties(const QVariantMap &properties, const QString &path) override;
    void unableToFetchPropertiesforFile(const QString &path, const QString &error) override;
    void FolderSizeCalculationDidFinishSuccessfully(QObject &operation, const QVariantMap &output) override;
    void FolderSizeCalculationDidFailWithError(const QString &message, QObject &operation) override;

private:
    // Ends the query: the owner idle again, the controller freed once its own call has returned.
    void endInfoQuery();
    void showInfo(const QString &text);

    RestoresetOwner &mOwner;
    std::unique_ptr<VornGetInfoController> mInfo;
    QVariantMap mEntries;
    QListWidget *mTable;
    QLabel *mDefault;
};
