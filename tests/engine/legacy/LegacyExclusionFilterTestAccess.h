#pragma once

#include "engine/legacy/LegacyExclusionFilter.h"

#include <QStringList>

#include <mutex>

class LegacyExclusionFilterTestAccess {
public:
    static quint64 excludedFilesCount(const LegacyExclusionFilter &filter)
    {
        std::lock_guard lock(filter.mLock);
        return filter.mExcludedFilesCount;
    }
    // The entries the last batch left out (a batch dropped whole by a root rule is one entry).
    static QStringList excludedFiles(const LegacyExclusionFilter &filter)
    {
        std::lock_guard lock(filter.mLock);
        return filter.mSkippedFiles;
    }
};
