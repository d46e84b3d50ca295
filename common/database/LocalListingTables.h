#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <optional>

class QBDatabase;

// The tables of a destination's listing database ("<account>.zpenc") and the rules every writer
// and reader of them follows: zpfolder holds one row per folder, its stored name the absolute path
// with a trailing "/" in single quotes ('/a/b/', the root '/'); zpfile one row per file name and
// folder ('c.txt'), carrying the version number in FILE_OR_FOLDER. The journal merge, the direct
// apply and the queued wrapper share these functions, so the row rules live once.
//
// Names compare byte for byte: exact lookups use "=", folder-tree matches a LIKE prefix with "\"
// escapes and case-sensitive LIKE, so "_" and "%" in a name are plain characters.
class LocalListingTables {
public:
    LocalListingTables() = delete;

    // A listing record: 12 values (path, date, size, method, password field, folder flag, two
    // "NA" dates, version, folder id, computer, encrypted name), 13 for dedup accounts with the
    // checksum second.
    static constexpr int kRecordSize = 12;
    static constexpr int kDedupRecordSize = 13;
    static inline const QString kIgnoredDate = QStringLiteral("0000/00/00 00:00:00");

    // SQLite codes that end a merge or an apply early: busy, locked, cannot open.
    static bool isLockCode(int code) { return code == 5 || code == 6 || code == 14; }

    // Creates the database file owner-only without following a link (a new file goes to the
    // owner of its folder when root makes it). False, with the reason, for a link or non-file.
    static bool prepareFile(const QString &path, QString *error = nullptr);
    // Whether the folder lies on a FAT or exFAT file system, where the write-ahead log is left off.
    static bool isFATFolder(const QString &folder);
    // Opens an existing listing for reading only, keyed; never creates one.
    static bool openReadOnly(QBDatabase &db);
    // Settings every connection to a listing needs (case-sensitive LIKE).
    static void configure(QBDatabase &db);
    static bool hasTables(QBDatabase &db);
    // Whether the file table has the dedup layout (CHECKSUM) rather than the plain one
    // (HASH_VALUE): rows are written in the layout the file was made with.
    static bool hasChecksumLayout(QBDatabase &db);
    // Both tables, their indexes and the root row, each step only after the one before succeeded.
    static bool createTables(QBDatabase &db, bool dedup);

    static QString folderName(const QString &folder);
    static QString fileName(const QString &name);
    static QString unquoted(const QString &stored);
    static QString escapeLike(const QString &text);
    static QString parentOf(const QString &path);

    // ---- Row rules (one statement each; the caller checks lastErrorCode for lock codes) ----
    // Inserts the missing folder rows from the parent of `path` up, nearest first, stopping at the
    // first one that exists. False when a lock code ended it.
    static bool insertAncestors(QBDatabase &db, const QString &path, bool stopAtExisting = true);
    // The folder's DIRID, or nothing when it has no row.
    static std::optional<qint64> dirIdOfFolder(QBDatabase &db, const QString &folder);

    struct FileRow {
        qint64 dirId = 0;
        QString path;
        QString date;
        qint64 size = 0;
        qint64 version = 0;
        QString checksum; // stored only by a new row
        QString folderId;
        QString mpc;
        QString encName;
    };
    // Inserts the row; a row already there for the name is updated instead (version 1 keeps the
    // stored version). With `updateOnly` no row is added. False when the statement failed.
    static bool writeFileRow(QBDatabase &db, const FileRow &row, bool dedup, bool updateOnly = false);
    // The file row, or for a path ending in "/" the folder and all below it.
    static bool deletePath(QBDatabase &db, const QString &path);

    // Fills a row from a listing record; nothing when a value is missing.
    static std::optional<FileRow> rowFromRecord(const QVariantList &record, bool dedup);

    // ---- Reads ----
    // Restore details of several files of one folder (relative to the root; "" is the root).
    static QVariantList detailsOfFiles(QBDatabase &db, const QString &folder, const QStringList &names);
    // Restore details of every file in the folder (absolute, no trailing "/") and below it.
    static QVariantList detailsInsideFolder(QBDatabase &db, const QString &folder);
    // The same, only files whose version is greater than `version`, in the order they were stored.
    static QVariantList detailsNewerThan(QBDatabase &db, const QString &root, qint64 version);
    // Files whose name contains the key in folders below the root, and every file of a folder
    // below the root whose path there contains the key.
    // With `wildcards` a "%" of the key (a user's "*") matches any text; "_" stays a plain character.
    static QVariantList searchKeyInside(QBDatabase &db, const QString &key, const QString &root,
                                        bool wildcards = false);
    // The key as a LIKE pattern piece, escaped but for the wildcards asked for.
    static QString keyPattern(const QString &key, bool wildcards);
};
