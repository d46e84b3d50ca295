#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The archive cleanup of an rsync-type account: which recorded paths no longer exist on this
// computer. The listing database records them under the computer's name.
class ArchiveCleanupCandidates {
public:
    ArchiveCleanupCandidates() = delete;

    // Every entry whose local item is gone, as "<computerName>/<path>". The computer name is taken
    // off the start of an entry, ignoring case; an entry is gone when nothing is at its path
    // (following links) and either a dangling link is there or the look failed for another reason
    // than a refused permission. Without a computer name nothing is a candidate, as the account's
    // paths could not be named. `cancelled` is asked before each entry; the ones found so far are
    // returned when it answers true.
    static QStringList filesToDelete(const QStringList &entries, const QString &computerName,
                                     const std::function<bool()> &cancelled = {});
};
