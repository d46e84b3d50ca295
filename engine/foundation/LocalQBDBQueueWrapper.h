#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The queued listing database at one file path, opened (and its tables made) when made. Batches
// and queries from any thread run one at a time on the file's own queue.
class LocalQBDBQueueWrapper {
public:
    virtual ~LocalQBDBQueueWrapper() = default;

    // Operation 0 inserts listing records, 1 deletes paths (a path ending in "/" takes its whole
    // folder); one transaction per batch. Returns when the batch is committed.
    virtual void updateLocalDatabase(const QVariantList &items, int operationType) = 0;
    // The restore queries: "operationType" 2 (folder versions), 3 (files of a folder), 4 (name
    // search) or 5 (folder tree) with its "data". Nothing for another type or a stopped queue.
    virtual std::optional<QVariantList> selectQueryLocalDatabase(const QVariantMap &request) = 0;
};
