#pragma once

#include <QString>
#include <QVariantMap>

// The summary text shown after a restore, from the run's "statsData".
class RestoreSummary {
public:
    RestoreSummary() = delete;
    static QString text(const QVariantMap &stats);
};
