#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How the rsync-kind account's job of the older path cuts its paths into the numbered batches of
// its two engines, and fits a backup batch to the remaining quota.
namespace LegacyRsyncBatches {

constexpr int kBatchSize = 950;
// Found files are handed over in chunks once more than this many are pending.
constexpr int kChunkSize = 1900;

struct Batch {
    int engine = 1;
    QStringList lines;
    // Restores: the server folder of the batch (its first line in the batch file).
    QString parentFolder;
};

// Backup paths in turn to engine two and engine one (the first to engine two), a batch whenever a
// list holds 950; the leftovers of engine one, then of engine two.
QList<Batch> backupBatches(const QStringList &paths, int batchSize = kBatchSize);

// Server paths of a restore as file names grouped by their server folder (the snapshot part in
// front when there is one): both lists are written whenever the folder changes, so no batch mixes
// folders.
QList<Batch> restoreBatches(const QStringList &serverPaths, int batchSize = kBatchSize);

struct Trimmed {
    QStringList kept;
    double remainingMiB = 0;
};
// The dry run's full and incremental entries fitted to the remaining quota: every incremental
// entry, then each full entry whose whole MiB still fit (later smaller ones may fit where larger
// ones did not); entries whose size is unknown are dropped.
Trimmed trimToQuota(const QStringList &fullEntries, const QStringList &incrementalEntries, double remainingMiB,
                    const std::function<std::optional<quint64>(const QString &path)> &sizeOf);

} // namespace LegacyRsyncBatches
