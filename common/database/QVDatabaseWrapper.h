#pragma once

#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QBResultSet.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

// The plain SQLite list of what an account holds on the storage service: one main database per
// account ("<name>.zp", table FILE_TABLE keyed by the stored path), filled straight after a full
// listing, or change by change through progress databases ("<time>.zpt.progress", table
// FILE_TABLE_TEMP), which become "<time>.zpt" when their session ends and are merged into the main
// table later: inserts, then deletes, then updates, then renames. A finished progress file is
// deleted only once its merge has committed, so a merge that fails is tried again next time.
//
// Every value reaches SQL through a bound parameter; prefix matches use LIKE with "\" escapes and
// case-sensitive LIKE, so "%" and "_" in a path are plain characters and case counts. Stored
// paths are backslash-separated; a folder rename moves the folder and what lies below it, nothing
// that merely begins with the same characters.
//
// Each object keeps one current connection of its own; objects are not shared between threads.
// (QVDatabaseWrapperCleanupLists.cpp: the archive-cleanup lists made from the main table.)
class QVDatabaseWrapper {
public:
    static inline const QString kMainTable = QStringLiteral("FILE_TABLE");
    static inline const QString kProgressTable = QStringLiteral("FILE_TABLE_TEMP");
    static inline const QString kCreateMainTable = QStringLiteral(
        "CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, "
        "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, BKSET_LMD char(50), SYNC_DATE "
        "char(50))");
    static inline const QString kCreateProgressTable = QStringLiteral(
        "CREATE TABLE FILE_TABLE_TEMP(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, "
        "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, OPERATION_TYPE char(32),BKSET_LMD "
        "char(50), SYNC_DATE char(50))");
    // Cleanup lists: rows per page, entries per list write, pause between pages.
    static constexpr int kPageSize = 15000;
    static constexpr int kChunkSize = 5000;
    static constexpr int kPagePauseMs = 1000;

    QVDatabaseWrapper();
    ~QVDatabaseWrapper();
    QVDatabaseWrapper(const QVDatabaseWrapper &) = delete;
    QVDatabaseWrapper &operator=(const QVDatabaseWrapper &) = delete;

    // ---- Setting up and closing ----
    // Listing mode makes the main database "<folder>/<name>.zp" with FILE_TABLE; progress mode a new
    // progress database in the folder with FILE_TABLE_TEMP. With an error out-parameter a failed
    // CREATE (the table exists already) gives false and its message; without one only a database
    // that cannot be opened at all gives false.
    bool initializeDatabaseAtPath(const QString &folder, const QString &name, bool listingCGI,
                                  QString *error);
    // The same; on success `atFilePath` (may be null) gets the progress database's path.
    bool initializeDatabaseAtPathFor1000(const QString &folder, const QString &name, bool listingCGI,
                                         QString *error, QString *atFilePath);
    // Opens "<folder>/<name>", or the current progress database when no name is given.
    void openDatabaseAtPath(const QString &folder, const QString &name, QString *error);
    // Ends a progress session: the ".progress" ending goes, leaving the finished ".zpt" file.
    void unInitializeDatabase(QString *error);
    void closeDatabase(QString *error = nullptr);
    bool isGoodConnection();
    QBDatabase *dataBaseHandle() const { return mDatabase.get(); }
    QString tempFilePath() const { return mTempFilePath; }

    // ---- Records ----
    // A record is the table's columns in order: 8 values for FILE_TABLE, 9 for FILE_TABLE_TEMP (the
    // operation seventh). `shouldEncrypt` scrambles the first value.
    bool insertRecord(const QVariantList &record, bool shouldEncrypt, bool listingCGI, QString *error);
    // The caller gives the operation value ("RENAME", with the new path as second value; "UPDATE").
    bool renameRecord(const QVariantList &record, bool shouldEncrypt, bool listingCGI, QString *error);
    bool updateRecord(const QVariantList &record, bool shouldEncrypt, bool listingCGI, QString *error);
    // Progress mode only; in listing mode the record is refused.
    bool deleteRecord(const QString &path, bool shouldEncrypt, bool listingCGI, QString *error);
    // Only FILE_TABLE (8 values) and FILE_TABLE_TEMP (9 values); anything else is refused untouched.
    bool insertValues(const QVariantList &values, const QString &table, QString *error);

    // ---- Merging ----
    // Merges every finished ".zpt" file below the folder (oldest first) into "<folder><name>.zp" and
    // deletes each once its merge committed. True when at least one was merged.
    bool cleanupDatabaseAtPath(const QString &folder, const QString &name, QString *error);
    // Merges one progress file; true when the merge committed.
    bool mergeDatabase(const QString &progressFile, const QString &folder, const QString &name,
                       QString *error);
    // Merges the current connection, which must be a progress database.
    bool updateMasterDatabase(const QString &folder, const QString &name, QString *error);
    bool updateMasterDatabaseWorker(const QString &folder, const QString &name, QString *error);
    bool vacuum(const QString &subFolder, const QString &folder, const QString &name, QString *error);

    // ---- Sums and searches ----
    // Bytes over the whole main table "<folder><name>.zp"; 0 when it cannot be read.
    double usedQuotaForUser(const QString &user, const QString &folder, const QString &name,
                            const QString &rootPath, bool shouldEncrypt, QString *error);
    // Bytes and entries below a folder given in the stored form.
    double getFolderSize(const QString &databaseFolder, const QString &folderPath, qint64 *filesCount,
                         const QString &name, bool shouldEncrypt, QString *error);
    // A search over the current connection's main table; "*" is the only wildcard.
    bool findFirst(const QString &unused, const QString &searchPattern, QString *itemPath,
                   QString *lastModifiedDate, QString *size, bool *isFolder, bool shouldEncrypt,
                   QString *error);
    bool findNext(const QString &unused, const QString &searchPattern, QString *itemPath,
                  QString *lastModifiedDate, QString *size, bool *isFolder, bool shouldEncrypt,
                  QString *error);
    bool beginTransaction();
    bool commitTransaction();
    // The caller's own SQL on the current connection, every value bound to a "?" of it (none is
    // ever written into the text); nothing, false or 0 without a connection.
    template <typename... Args> std::unique_ptr<QBResultSet> performQuery(const QString &sql, Args &&...args)
    {
        return mDatabase ? mDatabase->executeQuery(sql, std::forward<Args>(args)...) : nullptr;
    }
    template <typename... Args> bool performUpdate(const QString &sql, Args &&...args)
    {
        return mDatabase && mDatabase->executeUpdate(sql, std::forward<Args>(args)...);
    }
    template <typename... Args> int intForQuery(const QString &sql, Args &&...args)
    {
        return mDatabase ? ::intForQuery(*mDatabase, sql, std::forward<Args>(args)...) : 0;
    }
    double doubleForQuery(const QString &sql);
    QString lastErrorMessage() const;

    // The reversible scramble of stored paths: apostrophes, slashes and backslashes stay, every
    // other code unit moves by a fixed offset (surrogates stay, so text stays valid).
    static QString encryptPath(const QString &path);
    static QString decryptPath(const QString &path);
    // Text made a literal part of a LIKE pattern with "\" as the escape character.
    static QString escapeLike(const QString &text);

    // ---- Archive-cleanup lists (QVDatabaseWrapperCleanupLists.cpp) ----
    QString mpcName() const { return mMpcName; }
    void setMpcName(const QString &value) { mMpcName = value; }
    QString cleanupFilePath() const { return oldDbCleanupFilePath; }
    QString consideredFilePath() const { return oldDbConsideredFilePath; }
    QString thumbnailFilePath() const { return thumbNailFilePath; }

    // Writes the three lists for every stored item below the prefix of the main table
    // "<folder>/<user>.zp", page by page.
    void SelectAllFilesUserWithPathLike(const QString &databaseFolder, const QString &user,
                                        const QString &pathLike);
    // One page from the offset; the rows read.
    int fetchFilesFromOldDb(QBDatabase &db, const QString &pathLike, bool isUserZAR, qint64 offset);
    // The path when the item is missing here (its thumbnail names recorded), else "".
    QString getFileToDelete(const QString &path);
    void getThumbnailFilesIfSupported(const QString &path);
    void writeToDeletedCleanupFile(const QSet<QString> &paths);
    bool writeToCleanupFile(const QStringList &paths);
    std::optional<QStringList> SelectAllFilesForRsync(const QString &databaseFolder, const QString &user,
                                                      const QString &pathLike);
    std::optional<QStringList> SelectAllFilesUser(const QString &databaseFolder, const QString &user);
    std::optional<QStringList> SelectAllFilesUserForMPC(const QString &databaseFolder, const QString &user,
                                                        const QString &mpcPrefix);
    static QString ldbMacPathForString(const QString &storedPath, bool isUserZAR);
    // A local path in the listing's stored form: "\" first, "\" for "/", and a quote doubled as
    // the stored paths have it (the form to match, not SQL quoting: queries bind it). A null
    // path gives "".
    static QString ldbWindowsPathWithString(const QString &path, bool forBackup);
    // Whether the signed-in account is of the Vorn kind (its details file exists).
    static bool isVornKindAccount();

private:
    void dropConnection();
    bool initialize(const QString &folder, const QString &name, bool listingCGI, QString *error);
    bool stepSearch(QString *itemPath, QString *lastModifiedDate, QString *size, bool *isFolder,
                    QString *error);
    std::unique_ptr<QBDatabase> openListDatabase(const QString &databaseFolder, const QString &user) const;
    std::optional<QStringList> localPaths(const QString &databaseFolder, const QString &user,
                                          const std::optional<QString> &prefix, bool doubleQuotes) const;
    void setListPaths(const QString &user);

    std::unique_ptr<QBDatabase> mDatabase;
    std::unique_ptr<QBResultSet> mSearchResultSet;
    QString mTempFilePath;
    QString mMpcName;
    QString oldDbCleanupFilePath;
    QString oldDbConsideredFilePath;
    QString thumbNailFilePath;
};
