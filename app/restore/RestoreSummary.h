#pragma once

#include <QString>
#include <QVariantMap>

// The summary text shown after a restore, from the run's "statsData".
class RestoreSummary {
public:
    RestoreSummary() = delete;
    static QString text(const QVariantMap &stats);
    // The summary of the older progress family, from its success data ("StartTime",
    // "incSuccessFileCount", "succesFileCount", "restoreSize", "failureFileCount"); the end time is now.
    static QString olderText(const QVariantMap &data, qint64 totalFileCount);

private:
    struct Counts {
        QString startTime;
        QString endTime;
        QString afterEndTime; // the newer summary leaves an empty line after the end time
        qint64 considered = 0;
        qint64 present = 0;
        qint64 restored = 0;
        quint64 size = 0;
    };
    static QString countLines(const Counts &counts);
};
