#pragma once

#include "engine/driver/DriverRestoreSearchEvents.h"
#include "engine/driver/DriverRestoreSearchPort.h"
#include "engine/shell/SearchController.h"

#include <functional>
#include <memory>

// The engine's restore-set search as the driver's restore search: the driver steers it folder by
// folder, and its call-backs go to the run's search events.
class DriverRestoreSearch : public DriverRestoreSearchPort, private SearchControllerDelegateProtocol {
public:
    using Events = std::function<DriverRestoreSearchEvents *()>;
    DriverRestoreSearch(std::unique_ptr<SearchController> search, Events events);
    ~DriverRestoreSearch() override;

    void setPathRoot(const QString &root) override { mSearch->setPathRoot(root); }
    void setParentFolderPath(const QString &folder) override { mSearch->setParentFolderPath(folder); }
    void setSnapshotVersion(const QString &version) override { mSearch->setSnapshotVersion(version); }
    void setSearchKey(const QString &key) override { mSearch->setSearchKey(key); }
    QString rootPath() const override { return mSearch->rootPath(); }
    QString parentFolder() const override { return mSearch->parentFolder(); }
    QString snapshotVersion() const override { return mSearch->snapshotVersion(); }
    bool foundNothing() const override { return mSearch->fileList().isEmpty(); }
    QString accountName() const override { return mSearch->user().UserName(); }
    void startSearch() override { mSearch->startSearch(); }
    void cancelSearch() override { mSearch->cancelSearch(); }

private:
    void searchDidStart(SearchController &) override;
    void searchDidReceiveData(const QVariantList &files, SearchController &) override;
    void searchDidFinishSuccessfully(SearchController &) override;
    void searchDidFailWithError(const QString &error, SearchController &) override;
    void searchDidCancel(SearchController &) override;

    std::unique_ptr<SearchController> mSearch;
    Events mEvents;
};
