#pragma once

#include "engine/enumeration/ChecksumSubject.h"

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

// Where an enumeration hands its files for checksum creation and where it asks for the
// continuous-protection steps of dedup accounts. The default only logs that checksum creation is
// not available, records that as the walk's checksum failure, and marks the checksum state
// completed when a walk ends, so that a backup waiting for it ends (and fails for that reason).
class DedupChecksumHandOver {
public:
    virtual ~DedupChecksumHandOver() = default;

    virtual void startCheckSumCalculationForDedupUser(ChecksumSubject &enumeration, const QStringList &paths);
    virtual void handleFileNamesWithNewline(ChecksumSubject &enumeration, const QStringList &paths,
                                            bool fromCDP, bool isInserted);
    virtual void calculateChecksumForRemainingFiles(ChecksumSubject &enumeration);
    virtual void handleEnumerationCompletion(ChecksumSubject &enumeration);
    // The checksum pass over rows without a checksum of other account types (a backup found such
    // rows, or items were added to the set), on the caller's thread.
    virtual void startCheckSumCalculation(ChecksumSubject &enumeration);

    // Continuous protection of type 1 accounts. Checksums of created and changed files into their
    // rows (journal rows are taken even when the row already holds the same data); true when a row
    // now waits for a continuous backup. The default has no engine run and takes nothing.
    virtual bool findCheckSumForDedupUserCDP(ChecksumSubject &enumeration, const QStringList &paths,
                                             bool fromJournal);
    // New seek identifiers of the rows whose name or folder changed (marked by the rename merges);
    // true when a row now waits for a continuous backup.
    virtual bool reIterateRenamedFilesAndUpdateSeekID(ChecksumSubject &enumeration, bool fromJournal);

    // Rows of their own for a dedup account's empty folders: no content checksum ("NA", so they
    // are never linked, sync-checked by content or taken by the checksum pass), size 0, marked as
    // folders, waiting for upload; the transfer engine keeps such a folder with its mode. A path
    // that is no folder any more is left out. Needs no engine, so every hand-over shares it.
    static void recordEmptyFolders(ChecksumSubject &enumeration, const QStringList &paths);
    // The row record of one such folder (modified time in seconds since 1970).
    static QVariantMap emptyFolderRecord(const QString &path, qint64 modified, bool continuous);

    // The hand-over every enumeration uses; tests and the checksum flow replace it.
    static std::shared_ptr<DedupChecksumHandOver> shared();
    static void setShared(std::shared_ptr<DedupChecksumHandOver> handOver);
};
