#pragma once

#include "app/onlinebackup/FileSystemController.h"

#include <QDialog>
#include <QPushButton>
#include <QTreeView>

#include <functional>
#include <memory>
#include <optional>

class OnlineBackupHost;

// The local backup set's window: a selection tree over the local set file (22), Save and Cancel.
// Opening takes a copy of the set (23) that Cancel and the close button put back; Save tells the
// engine when the local sizes (86) changed.
class LocalTreeViewController : public QDialog {
    Q_OBJECT

public:
    LocalTreeViewController(OnlineBackupHost &host, QWidget *parent = nullptr);

    FileSystemController *fileSystemController() const { return mTree.get(); }
    QPushButton *saveButton() const { return mSave; }
    QPushButton *cancelButton() const { return mCancel; }
    QTreeView *outlineView() const { return mOutline; }
    // The local-device view re-reads its list.
    void setSetChangedHandler(std::function<void()> handler) { mSetChanged = std::move(handler); }

    // What the local-device view does around the window: a fresh tree with the stored set, Save
    // enabled, the copy taken, the window shown (window-modal; the call returns at once).
    void changeBackupSet();
    void saveChanges();
    void cancelChanges();
    // With a sender (the user's click) the old set comes back; without, only the window closes.
    void closebuttonPressed(bool fromUser);
    // Save enabled again; the tab's note that changes were saved goes away.
    void dismissSaveChanges();
    void BackupSetSavedAtPath(const QString &path);

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape: as the close button, so the ticks of the window go with it.
    void reject() override;

private:
    // Puts the set of the opening back; false when there was none.
    bool restoreCopy();
    void setChanged();

    OnlineBackupHost &mHost;
    std::unique_ptr<FileSystemController> mTree;
    QTreeView *mOutline;
    QPushButton *mSave, *mCancel;
    std::function<void()> mSetChanged;
    std::optional<QStringList> mCopy;
};
