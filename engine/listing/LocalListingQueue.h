#pragma once

#include "engine/foundation/LocalQBDBQueueWrapper.h"

#include <QString>

#include <memory>

class QBDatabaseQueue;

// The registry's queued access to one destination's listing database: the file (and its folder)
// is made owner-only on first use, without following a link, and every batch and query runs on
// the file's database queue with the row rules of LocalListingTables. The destination drive is
// the profile's user's to write: the folder, the file and SQLite's side files are made, opened
// and removed with that user's file-system identity.
class LocalListingQueue : public LocalQBDBQueueWrapper {
public:
    // Null when the file cannot be made or opened. With no profile (or one the machine has no
    // account for) the engine's own rights.
    static std::shared_ptr<LocalListingQueue> make(const QString &dbPath, bool isDedupUser, const QString &profile);
    ~LocalListingQueue() override;

    void updateLocalDatabase(const QVariantList &items, int operationType) override;
    std::optional<QVariantList> selectQueryLocalDatabase(const QVariantMap &request) override;

    void localDBInsertOperation(const QVariantList &records);
    void localDBDeleteOperation(const QVariantList &paths);
    QString path() const { return mPath; }
    bool isDedupUser() const { return mIsDedupUser; }

private:
    LocalListingQueue(QString path, bool dedup, std::shared_ptr<QBDatabaseQueue> queue);

    QString mPath;
    bool mIsDedupUser = false;
    std::shared_ptr<QBDatabaseQueue> mQueue;
};
