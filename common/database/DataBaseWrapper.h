#pragma once

#include "common/platform/ChildProcessSpawner.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class LocalQVDatabaseWrapper;

// The merge driver of a drive's listing journals, and a small facade over one journal writer.
// A pass merges every finished journal ("*.zpt") of one account's listing folder into its listing,
// one at a time, and tells the account's windowed application to refresh its restore view. Only
// one pass runs in the process at a time: a call while another runs returns false at once.
class DataBaseWrapper {
public:
    struct Hooks {
        // Whether the account's listings are of the dedup form; none: not.
        std::function<bool(const QString &user)> isDedupServer;
        // A pass saw at least one finished journal of the folder.
        std::function<void(const QString &folder, const QString &user)> restoreViewChanged;
        // Dedup trace lines; none: the progress logger's dedup trace.
        std::function<void(const QString &line)> trace;
    };

    explicit DataBaseWrapper(Hooks hooks = {});
    ~DataBaseWrapper();
    DataBaseWrapper(const DataBaseWrapper &) = delete;
    DataBaseWrapper &operator=(const DataBaseWrapper &) = delete;

    // `folder` ends with "/". True when a journal of the current form went to the merge; `seen`
    // tells whether the pass found any finished journal. With `fileUser` the whole pass (the
    // folder's listing, the journal copies and removals, the listing's open and side files) runs
    // with that user's file-system identity: the root engine's merge of a profile's drive.
    bool updateMasterDataBase(const QString &folder, const QString &user, bool *seen = nullptr,
                              const std::optional<ChildUser> &fileUser = std::nullopt);

    // ---- The journal writer ----
    bool initializewithDatabase(const QString &folder, const QString &user);
    void beginTransaction();
    void commitTransaction();
    // The writer's record forms: 12 values for an insertion, 13 (the operation seventh) for an
    // update or a rename; any other count is refused before the writer sees it.
    bool insert(const QVariantList &record);
    bool update(const QVariantList &record);
    bool rename(const QVariantList &record);
    bool deleteRecord(const QString &path);
    void unInitializeDatabase();

    // The listing's path forms are ListingPaths' (one conversion for every listing).

private:
    bool mergePass(const QString &folder, const QString &user, bool *seen, const std::optional<ChildUser> &fileUser);
    void trace(const QString &line) const;

    Hooks mHooks;
    std::unique_ptr<LocalQVDatabaseWrapper> mWriter;
    std::mutex mLock;
};
