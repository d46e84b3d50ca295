#pragma once

#include "app/restore/RemoteViewController.h"
#include "app/restore/RestoreTreeModel.h"
#include "app/search/ResultsRestoreTarget.h"

#include <QComboBox>

// The restore view as the restore target of the search and dedup trash views.
class RemoteViewRestoreTarget : public ResultsRestoreTarget {
public:
    explicit RemoteViewRestoreTarget(RemoteViewController &view) : mView(view) {}

    bool isRestoreRunning() const override { return mView.isRestoreRunning(); }
    QString restoreDestination() const override { return mView.restoreDestination(); }
    void setRestoreDestination(const QString &path) override { mView.setRestoreDestination(path); }
    QString localRestoreSourceVolume() const override { return mView.getLocalRestoreSourceVolume(); }
    void setLocalDiskRestore(bool localDisk) override { mView.setMIsLocalDiskRestore(localDisk); }
    void markRestoreOrigin(Origin origin) override
    {
        const bool trashTree = origin == Origin::TrashTree;
        mView.setIsSearchRestore(!trashTree);
        mView.setIsTrashSearchRestore(false);
        mView.setIsTrashTreeViewRestoreRunning(trashTree);
        mView.setIsLocalSearch(origin == Origin::LocalSearch);
    }
    void startRestoreOperationWithType(int type) override { mView.startRestoreOperationWithType(type); }
    void startVersionRestore(VersionViewController &panel) override { mView.restoreVersionFromPanel(panel); }
    void stopRestore() override { mView.stopProcess(); }
    void setSourcePopupsEnabled(bool source, bool device) override
    {
        mView.destinationPopup()->setEnabled(source);
        mView.nickNamePopup()->setEnabled(device);
    }
    void removeDeletedItem(const QString &path) override { mView.treeModel()->removePath(path); }

private:
    RemoteViewController &mView;
};
