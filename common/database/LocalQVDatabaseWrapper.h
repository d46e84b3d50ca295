#pragma once

#include "common/platform/ChildProcessSpawner.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ListingJournalCopy;
class QBDatabase;
class UserFileIdentity;

// The encrypted listing database of one account on a local or Wi-Fi destination
// ("<folder>/<account>.zpenc", keyed with the fixed database key) and its journals: writers record
// changes as rows of a journal file beside it ("<date>.zpt.progress", ".zpt" once closed), which
// is merged into the main file later in one transaction (the engine's batches that go straight in
// take its queued listing writer). The row rules are LocalListingTables'.
//
// One object holds one connection at a time (the main file or the current journal) and is used
// from one thread at a time. Files are owner-only, made without following a link, in owner-only
// folders. The engine and the windowed application share it: both write journals, the engine merges.
// A listing on a profile's drive is the profile user's: the root engine gives the object that user
// (`fileUser`), and every call then runs with the user's file-system identity on the thread that
// makes it, SQLite's side files included, so a folder on the way swapped for a link leads only
// where the user could go alone.
class LocalQVDatabaseWrapper {
public:
    static inline const QString kJournalTable = QStringLiteral("FILE_TABLE_TEMP");

    // Whether an account's listings take the dedup form. The engine installs its registry's answer;
    // without one (the windowed application) the object's own flag decides.
    using DedupAccountLookup = std::function<bool(const QString &account)>;
    static void setDedupAccountLookup(DedupAccountLookup lookup);

    explicit LocalQVDatabaseWrapper(std::optional<ChildUser> fileUser = std::nullopt);
    ~LocalQVDatabaseWrapper();
    LocalQVDatabaseWrapper(const LocalQVDatabaseWrapper &) = delete;
    LocalQVDatabaseWrapper &operator=(const LocalQVDatabaseWrapper &) = delete;

    bool isDedupServer() const { return mIsDedupServer; }
    void setIsDedupServer(bool dedup) { mIsDedupServer = dedup; }
    int wifdUredodIndex() const { return mWifiIndex; }
    void setWifdUredodIndex(int index) { mWifiIndex = index; }
    // The merge rests `pause` after every `every` statements so other database work is not
    // starved; a count of 0 turns the rest off.
    void setMergePacing(int every, std::chrono::milliseconds pause)
    {
        mPaceEvery = every;
        mPause = pause;
    }

    // The path scrambler; the same as the file-list database's.
    static QString encryptPath(const QString &path);
    static QString decryptPath(const QString &path);
    // Where the listing of an account lies on a destination: the folder ends with "/".
    static QString databasePath(const QString &folder, const QString &account);

    // ---- Main file and journals ----
    // With `listingCGI` creates or opens the main file "<folder>/<name>.zpenc" with its tables and
    // closes it again; without, starts a journal in the folder with its transaction open.
    bool initializeDatabaseAtPath(const QString &folder, const QString &name, bool listingCGI,
                                  QString *error = nullptr);
    // Opens "<folder>/<name>" keyed, or the current journal when no name is given.
    void openDatabaseAtPath(const QString &folder, const QString &name, QString *error = nullptr);
    void closeDatabase();
    // Closes the connection and removes a merged journal: only while its name still holds the file
    // that was copied, so a journal swapped in after the merge stays.
    void removeDataBaseAtPath(ListingJournalCopy &journal);
    QString tempFilePath() const { return mTempFilePath; }
    bool beginTransaction();
    bool commitTransaction();
    QString lastErrorMessage() const;
    int lastErrorCode() const;

    // ---- Journal rows ----
    // A listing record of 12 values; recorded as "INSERT". A later row for the same path in the
    // same journal replaces an earlier one, so the last change of a path wins.
    bool insertRecord(const QVariantList &record, bool shouldEncrypt, bool listingCGI,
                      QString *error = nullptr);
    bool deleteRecord(const QString &path, bool shouldEncrypt, bool listingCGI, QString *error = nullptr);
    // 13 values, the operation seventh.
    bool updateRecord(const QVariantList &values, bool shouldEncrypt, bool listingCGI,
                      QString *error = nullptr);
    // 13 values with an operation of the caller's own, which no merge reads.
    bool renameRecord(const QVariantList &values, bool shouldEncrypt, bool listingCGI,
                      QString *error = nullptr);
    bool insertValues(const QVariantList &values, const QString &table, QString *error = nullptr);
    // Compacts the listing "<mainFolder>/<subfolder>/<name>.zpenc".
    bool vacuum(const QString &subfolder, const QString &mainFolder, const QString &name,
                QString *error = nullptr);
    // Closes the journal; a plain account's loses ".progress" and so becomes mergeable.
    void unInitializeDatabase();
    void renameZptProgressToZpt();

    // ---- Merges ----
    // Merges the journal open on this object into "<folder><name>.zpenc" (folder ends with "/").
    bool updateMasterDatabase(const QString &folder, const QString &name, QString *error = nullptr);
    bool updateMasterDatabaseWorker(const QString &folder, const QString &name, QString *error = nullptr);
    bool mergeDatabase(const QString &journal, const QString &folder, const QString &name,
                       QString *error = nullptr);
    // Merges every finished journal below the folder, oldest first, deleting each once it merged
    // whole. True when at least one was merged.
    bool cleanupDatabaseAtPath(const QString &folder, const QString &name, QString *error = nullptr);

    // ---- Re-index: a device's listing written anew from the engine's listing of the device ----
    // On the file initializeDatabaseAtPath made: opens it, begins a transaction, makes the tables
    // and the root row where missing. False when the file cannot be opened.
    bool initializeReIndex();
    // {"FilePath", "FileModificationTime", "FileSize"}: the folder's row with its level, then each
    // missing parent up to the first one already there.
    bool addFolderToDatabase(const QVariantMap &folder);
    // One file row per dictionary ("FilePath" the name, "FileModificationTime", "FileSize",
    // "VersionNumber", "folderID", "mpcName", "encFilename") under the parent folder's row. False,
    // writing nothing, when the parent has no row.
    bool addFilesToDatabase(const QVariantList &files, const QString &parent);
    // Commits and closes.
    bool concludeReIndex();

    // ---- Queries of the main file opened by initializeDatabaseAtPath ----
    // A reader that makes nothing names the main file itself (a device's listing it only reads).
    void setListingFile(const QString &path) { mMainPath = path; }
    // The children of a folder; `error` set (and an empty list) when the listing does not open.
    QVariantList fetchChildrenForPath(const QString &relativeFolder, QString *error = nullptr);
    // The searches: an empty list, with `error` set, when the listing cannot be read.
    // {"SearchKey", "PathRootForSearch", optional "isContextualMenuSearch"}: the context-menu form
    // keeps only the files directly in the root.
    QVariantList searchForKeyInsidePath(const QVariantMap &request, QString *error = nullptr);
    QVariantList searchEncryptedNameForPath(const QString &relativeFile, QString *error = nullptr);
    QVariantList searchEncryptedNameForPaths(const QVariantMap &folderAndNames, QString *error = nullptr);
    QVariantList searchEncryptedNameInsidePaths(const QStringList &relativeFolders, QString *error = nullptr);
    QVariantList searchEncryptedNameInsidePath(const QString &folder, QString *error = nullptr);
    QVariantList searchEncryptedNameInsidePathForFolderVersion(const QVariantMap &request, QString *error = nullptr);
    std::optional<QStringList> getAllFilesInside(const QString &path);
    bool doesFileExistOnPortable(const QString &path);
    QVariantMap getProperties(const QVariantMap &request);
    double usedQuotaForUser(const QString &folder, const QString &name, QString *error = nullptr);
    // {"OriginalPath", "RenamedPath"} (absolute): the request with "Status" "Success", or "Failure"
    // and "ErrorDesc". A file keeps its folder; a folder's new name reaches every folder below it.
    QVariantMap renameFile(const QVariantMap &request);
    QVariantMap renameFolder(const QVariantMap &request);

private:
    // The file user's identity on this thread for the guard's life; null for the caller's own.
    std::unique_ptr<UserFileIdentity> asFileUser() const;
    // Whether the guard could not take the user's identity (traced, told through `error`).
    static bool refused(const std::unique_ptr<UserFileIdentity> &identity, QString *error = nullptr);
    bool dedupFor(const QString &name, const QString &folder) const;
    bool refusesDedupFolder(const QString &folder, bool dedup) const;
    void migrateOldName(const QString &folder, const QString &name);
    bool startJournal(const QString &folder, QString *error);
    // `openDatabaseAtPath`, whose failure the windowed application names after the merge when
    // `mergeLabel` is set.
    void openFile(const QString &folder, const QString &name, QString *error, bool mergeLabel);
    bool mergeInto(QBDatabase &main, bool dedup, QString *error);
    bool pace(int *count) const;

    std::optional<ChildUser> mFileUser;
    std::unique_ptr<QBDatabase> mDatabase;
    QString mTempFilePath;
    QString mMainPath;
    int mWifiIndex = -1;
    bool mIsDedupServer = false;
    int mPaceEvery = 50;
    std::chrono::milliseconds mPause{100};
};
