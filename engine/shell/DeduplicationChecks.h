#pragma once

#include <QString>
#include <QVariantMap>

// "DeduplicationState": the account's deduplication setting changed.
class DeduplicationChecks {
public:
    virtual ~DeduplicationChecks() = default;
    virtual void deduplicationCheckMethodWithDetails(const QVariantMap &details) = 0;
    // Enumerates the account's online set again after its processor-usage settings changed.
    virtual void reStartEnumerationForUser(const QString &user) = 0;
};
