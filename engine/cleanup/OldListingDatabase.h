#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QVDatabaseWrapper;

// The account's older, unencrypted listing ("<LDBFolder>/<account>.zp", table FILE_TABLE) as the
// cleanups use it: rows below a backup-set folder that the last backup did not see, their grace
// stamps (SYNC_DATE "NA" or the date a file was first found missing), and the deletions recorded in
// a journal that is then merged. Stored paths are the listing's Windows-style form: "\\" in front,
// backslashes for separators, doubled apostrophes, the computer folder first when the account keeps
// one, and "!%" for a backslash inside a name of storage-service accounts. Every value is bound.
class OldListingDatabase {
public:
    struct Row {
        QString stored;
        QString syncDate;
    };

    OldListingDatabase(QString folder, QString account);
    // The account's listing in its listing folder ("LDBFolder").
    explicit OldListingDatabase(const QString &account);
    ~OldListingDatabase();
    OldListingDatabase(const OldListingDatabase &) = delete;
    OldListingDatabase &operator=(const OldListingDatabase &) = delete;

    QString path() const;
    bool exists() const;
    // Opens the main database (never makes it) and begins a transaction.
    bool open();
    void commit();
    void close();

    // Rows below `storedFolder` (exactly that file when `isFolder` is false) whose backup stamp is not
    // `stamp`, in path order. The root's form (two backslashes) ends in its separator already.
    QList<Row> rowsBelow(const QString &storedFolder, bool isFolder, const QString &stamp);
    // Rows whose stored path contains `text` anywhere, in path order.
    QList<Row> rowsContaining(const QString &text);
    qint64 count();
    bool setSyncDate(const QString &stored, const QString &value);

    // Records the deletion of each stored path in a new journal, then merges every finished journal
    // of the folder into the main database. Answers how many deletions were recorded.
    qint64 recordDeletions(const QStringList &storedPaths);
    // Merges the finished journals of the folder into the main database.
    void mergeJournals();

    // Whether the account's stored names carry "!%" for a backslash (its storage-service marker).
    // The forms themselves are the listing's (ListingPaths).
    static bool vornMarkerOf(const QString &account);

private:
    QString mFolder;
    QString mAccount;
    std::unique_ptr<QVDatabaseWrapper> mDatabase;
};
