#pragma once

#include <QString>

// What the search and dedup trash views need of the restore view to hand a restore over: its
// running state and destination, the mode of the restore about to start, and the start itself.
// The application adapts the restore view (RemoteViewRestoreTarget); tests record the calls.
class ResultsRestoreTarget {
public:
    virtual ~ResultsRestoreTarget() = default;

    virtual bool isRestoreRunning() const = 0;
    // The folder restored items go to (made by the search view when missing).
    virtual QString restoreDestination() const = 0;
    virtual void setRestoreDestination(const QString &path) = 0;
    // The local device the restore view restores from (a restore of a local search's results).
    virtual QString localRestoreSourceVolume() const = 0;
    // The restore's source: a local device or the account.
    virtual void setLocalDiskRestore(bool localDisk) = 0;
    // Which view chose the items of the restore about to start.
    enum class Origin { Search, LocalSearch, TrashTree };
    virtual void markRestoreOrigin(Origin origin) = 0;
    // Types 5 (the dedup trash's set), 6 (one clicked result) and 7 (checked results).
    virtual void startRestoreOperationWithType(int type) = 0;
    // The version chosen in a version panel of the search or trash view (restore type 1).
    virtual void startVersionRestore(class VersionViewController &panel) = 0;
    // The progress panel's stop of a restore the view started.
    virtual void stopRestore() = 0;
    // The restore view's source and device pop-ups, held while the dedup trash lists its tree.
    virtual void setSourcePopupsEnabled(bool source, bool device) = 0;
    // An item the search view deleted leaves the restore tree ("/a/b.txt", without a device folder).
    virtual void removeDeletedItem(const QString &path) { (void)path; }
};
