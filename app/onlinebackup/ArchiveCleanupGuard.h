#pragma once

#include <QtGlobal>

// The share guard of an archive cleanup: a cleanup may delete at most `threshold` per cent of the
// files considered. A list that is larger than what was considered, or a count of considered files
// of 0, cannot be checked and is refused, as is one above the threshold.
class ArchiveCleanupGuard {
public:
    enum class Verdict { NothingToDelete, Abort, Proceed };

    explicit ArchiveCleanupGuard(qint64 threshold) : mThreshold(threshold) {}

    // Share in whole per cent, rounded down; 0 when nothing was considered.
    static qint64 share(qint64 considered, qint64 listed);
    Verdict check(qint64 considered, qint64 listed) const;

    static QString abortText();
    // The abort alert with its counts.
    static QString abortMessage(qint64 considered, qint64 listed);

private:
    qint64 mThreshold;
};
