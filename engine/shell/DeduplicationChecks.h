#pragma once

#include <QVariantMap>

// "DeduplicationState": the account's deduplication setting changed.
class DeduplicationChecks {
public:
    virtual ~DeduplicationChecks() = default;
    virtual void deduplicationCheckMethodWithDetails(const QVariantMap &details) = 0;
};
