#pragma once

#include "engine/operations/QuarvelOperationFileExcludeController.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// The older path's filter of one job's batches of paths: the account's rules (reloaded for every
// batch, so a change made during the job applies to the next batch), the job's count of excluded
// entries and the entries the last batch left out. Safe to call from the walking thread while the
// job's thread reads the counts.
class LegacyExclusionFilter {
public:
    struct Settings {
        QString account;
        QString profile;
        bool restore = false;
        // The interactive trace; the progress logger's when unset.
        std::function<void(const QString &line, bool flush)> trace;
    };

    explicit LegacyExclusionFilter(Settings settings);

    // The paths to keep, in the order given; the rest are recorded as left out.
    QStringList filter(const QStringList &paths);

    // Something was left out in this job.
    bool isExcludedFromBackupSet() const;

private:
    friend class LegacyExclusionFilterTestAccess;
    void traceRules(const QStringList &keys);

    Settings mSettings;
    QuarvelOperationFileExcludeController mRules;
    mutable std::mutex mLock;
    QStringList mSkippedFiles;
    quint64 mExcludedFilesCount = 0;
    bool mExcluded = false;
    int mLoggingCount = 0;
};
