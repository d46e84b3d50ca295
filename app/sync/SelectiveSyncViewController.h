#pragma once

#include "app/sync/SelectiveSyncEntries.h"
#include "app/sync/SyncTreeViewController.h"

#include <QDialog>
#include <QVariantMap>

#include <functional>

class DistributedNotificationCenter;
class QLabel;
class QMenu;
class QPushButton;
class QTreeView;
class QVAlertPresenter;

// What the chooser needs of the application.
struct SelectiveSyncWindowHost {
    QString selectiveSyncFile;                  // the account's selective-sync file
    std::function<QVariantMap()> syncDetails;   // the sync account's details, read per listing
    std::function<QString()> syncFolder;        // the account's local sync folder
    std::function<void(const QString &)> openFolder;  // the desktop's opener
    std::function<void(const QString &path)> viewOnWeb; // the web page of a drive folder
};

// The selective-sync chooser: the cloud drive's folders with three-state check boxes. "Save"
// writes the selective-sync file and announces it (the monitor passes it on to the sync helper);
// cancelling or closing brings the ticks back to the file. Non-modal; made once per sync tab.
class SelectiveSyncViewController : public QDialog {
    Q_OBJECT

public:
    SelectiveSyncViewController(SelectiveSyncWindowHost host, QVAlertPresenter &alerts, DistributedNotificationCenter *center,
                        QWidget *parent = nullptr);
    ~SelectiveSyncViewController() override;

    // Reads the file (made empty when missing) and lists the top folder.
    void initializers();
    // The sync tab's button: re-checks the tree when the helper asked for it, brings the window
    // to the front and reloads a tree whose listing failed.
    void present();
    bool shouldRefreshSWindow() const { return mShouldRefresh; }
    void setRefreshSWindow(bool refresh) { mShouldRefresh = refresh; }
    void checkForRefresh();

    void okBtnAction();
    void cancelBtnAction();
    // The menu of a right click on `clicked` (invalid: no row).
    QMenu *contextMenuFor(const QModelIndex &clicked);

    SyncTreeViewController &model() { return mModel; }
    SelectiveSyncEntries &entries() { return mEntries; }
    QTreeView *outlineView() const { return mOutline; }
    QPushButton *saveButton() const { return mSave; }
    QLabel *emptyLabel() const { return mEmpty; }

    static QString removalQuestion();
    // The token form of a drive folder's web page.
    static QString browseForm(const QString &userName, const QString &password, const QString &path);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void saveChanges();
    void resetAndClose();
    void listingFailed(const QString &error);
    void listingEnded(bool top);
    QString localFolderOf(const TreeViewNode &node) const;

    SelectiveSyncWindowHost mHost;
    QVAlertPresenter &mAlerts;
    DistributedNotificationCenter *mCenter;
    SelectiveSyncEntries mEntries;
    SyncTreeViewController mModel;
    bool mShouldRefresh = false;
    bool mClosingForSave = false;
    QTreeView *mOutline = nullptr;
    QPushButton *mSave = nullptr;
    QPushButton *mCancel = nullptr;
    QLabel *mEmpty = nullptr;
    QMenu *mMenu = nullptr;
};
