#pragma once

#include <QString>
#include <QVariantMap>

// The summary text shown after an online backup, from the run's "statsData".
class BackupSummary {
public:
    BackupSummary() = delete;
    // `dedupEnumerationUnfinished`: a dedup server whose status file reports an unfinished
    // enumeration; `dedupServer`: the account is on a dedup server.
    static QString text(const QVariantMap &stats, bool dedupServer, bool dedupEnumerationUnfinished);
};
