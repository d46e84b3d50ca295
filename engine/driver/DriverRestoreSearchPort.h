#pragma once

#include <QString>

// The older restore-set search as the driver steers it: one folder of the account at a time, its
// results coming back through the driver's search events. The shell adapts its search
// controller to this.
class DriverRestoreSearchPort {
public:
    virtual ~DriverRestoreSearchPort() = default;
    virtual void setPathRoot(const QString &root) = 0;
    virtual void setParentFolderPath(const QString &folder) = 0;
    virtual void setSnapshotVersion(const QString &version) = 0;
    virtual void setSearchKey(const QString &key) = 0;
    virtual QString rootPath() const = 0;
    virtual QString parentFolder() const = 0;
    virtual QString snapshotVersion() const = 0;
    // The search has found nothing so far.
    virtual bool foundNothing() const = 0;
    // The account searched, empty when none.
    virtual QString accountName() const = 0;
    virtual void startSearch() = 0;
    virtual void cancelSearch() = 0;
};
