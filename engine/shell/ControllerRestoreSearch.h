#pragma once

#include "engine/legacy/LegacyRestoreSearch.h"
#include "engine/shell/SearchController.h"

#include <memory>

// The restore-set search of the older job path through the engine's search of the account. A
// storage-service account's folder is searched with the key "/" and its entries come back with
// their whole paths. An rsync account's folder is listed from the sister server with no key (a
// key would also be a filter of the names, and "/" drops the files at the folder's top) and its
// entries come back relative to the folder: they are handed on below the folder as given (a
// nightly version's folder with its version folder), as the storage search hands them.
class ControllerRestoreSearch : public LegacyRestoreSearch, private SearchControllerDelegateProtocol {
public:
    ControllerRestoreSearch(std::unique_ptr<SearchController> search, QString deviceId, bool dedupTrash);
    ~ControllerRestoreSearch() override;

    void start(const QString &folder, Callbacks callbacks) override;
    void cancel() override;

private:
    void searchDidStart(SearchController &) override {}
    void searchDidReceiveData(const QVariantList &files, SearchController &search) override;
    void searchDidFinishSuccessfully(SearchController &) override;
    void searchDidFailWithError(const QString &error, SearchController &) override;
    void searchDidCancel(SearchController &) override {}
    // A dedup account's files are searched on the computer they come from.
    QString deviceId() const override { return mDeviceId; }
    bool ownerIsDedupTrashRestore() const override { return mDedupTrash; }

    std::unique_ptr<SearchController> mSearch;
    const bool mRsyncListing;
    QString mDeviceId;
    bool mDedupTrash = false;
    Callbacks mCallbacks;
    // The folder searched, without a trailing "/" ("" for the account's top).
    QString mFolder;
};
