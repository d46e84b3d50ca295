#pragma once

#include "engine/legacy/LegacyRestoreSearch.h"
#include "engine/shell/SearchController.h"

#include "engine/foundation/EngineSupportFileManager.h"

#include <memory>

// The restore-set search of the older job path through the engine's search of the account. A
// storage-service account's folder is searched with the key "/" and its entries come back with
// their whole paths. An rsync account's folder is listed from the sister server with no key (a
// key would also be a filter of the names, and "/" drops the files at the folder's top) and its
// entries come back relative to the folder: they are handed on below the folder as given (a
// nightly version's folder with its version folder), as the storage search hands them.
//
// A restore from a local drive lists each folder from the account's listing database on the drive
// (the local search, read with the profile user's rights), whose entries carry whole paths. A dedup
// account's copies lie below its store folder on the drive while its listing names them from the
// computer folder on: the folder is searched without the store folder and its entries come back
// below it.
class ControllerRestoreSearch : public LegacyRestoreSearch, private SearchControllerDelegateProtocol {
public:
    ControllerRestoreSearch(std::unique_ptr<SearchController> search, QString deviceId, bool dedupTrash);
    // The local search of `drive`; `storeFolder` ("/<root>" or empty) the dedup account's store
    // folder on it, `deviceId` the device whose listing a dedup account's search reads.
    struct Local {
        QString drive;
        QString storeFolder;
        QString deviceId;
    };
    ControllerRestoreSearch(std::unique_ptr<SearchController> search, Local local);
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

    std::unique_ptr<engine::EngineSupportFileManager> mCatalogue;
    std::unique_ptr<SearchController> mSearch;
    const bool mRsyncListing;
    const bool mLocal = false;
    QString mStoreFolder;
    QString mDeviceId;
    bool mDedupTrash = false;
    Callbacks mCallbacks;
    // The folder searched, without a trailing "/" ("" for the account's top).
    QString mFolder;
};
