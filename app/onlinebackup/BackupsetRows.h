#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One row of a set pane: the path, its size text, the third column (file count, "Scanning..." or
// a missing mark), whether it is a folder (folders sort first) and whether the engine could read it.
struct BackupsetRow {
    QString fullPath;
    QString sizeText;
    QString thirdText;
    bool isFolder = false;
    bool canBackup = true;
    // The size in bytes behind the size text; negative while unknown or missing.
    double bytes = -1;
};

// Builds the rows of the set panes from the files the selection trees and the engine keep: the set,
// its size file, the dedup size and order files and the engine's new-size file. Nothing is measured
// here.
class BackupsetRows {
public:
    struct Result {
        QList<BackupsetRow> rows;
        double total = 0;
        bool unreadable = false;   // some listed item could not be read by the engine
        bool scanPending = false;  // a dedup entry has no size yet
    };
    // How a missing path is marked.
    enum class MissingMarks { FromDedupEntry, Generic };

    BackupsetRows() = delete;

    // Removes every key that is not a path of the set; writes the file back only when one went.
    // Returns the pruned dictionary.
    static QVariantMap prune(const QString &path, const QStringList &set);
    // Rows from a size file (path -> size string, "--" while unknown). `status` is the engine's
    // new-size file; null skips the readability check.
    static Result sizeRows(const QVariantMap &sizes, const QVariantMap &dedupSizes, const QVariantMap *status,
                           MissingMarks marks);
    // Rows of a deduplicating account in the order file's order, `count` rows.
    static Result dedupRows(const QVariantMap &dedupSizes, const QVariantMap &order, qsizetype count,
                            bool statusOnlyWithSize = false);
    // Folders before files, the order kept inside each group.
    static void sortFoldersFirst(QList<BackupsetRow> &rows);
    // A sort the user chose: folders before files, then by path (case-insensitive) or by size.
    enum class SortKey { Name, Size };
    static void sortRows(QList<BackupsetRow> &rows, SortKey key, bool ascending);
    static QString formatted(const QString &size);
};
