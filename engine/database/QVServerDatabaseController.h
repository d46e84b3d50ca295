#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class QBDatabase;
class QBDatabaseQueue;
class SerialQueue;

// The local copies of a dedup account's two server databases, named after the account: the
// account mirror "<account>_account.zp" (the files the account has backed up) and the repository
// mirror "<account>_repo.zp" (the contents of its storage repository, with repository numbers).
// One instance opens one of them. Writes run one at a time on the mirror's own serial queue and
// the caller waits for them; look-ups run on the database queue from the caller's thread.
//
// Rows: folders "'<path>/'" (the root "'/'") in zpfolder, files "'<name>'" in zpfile under their
// folder's DIRID, every row in the backup set "Default Backupset". Names compare byte for byte.
//
// Insert records carry FILE_PATH, CHECKSUM, FULLPATH_SEEKID and VERSION, optionally SOFT_LINK,
// REPO_NUMBER, REF_ID and fileSize.
class QVServerDatabaseController {
public:
    enum Mirror { AccountMirror = 0, RepositoryMirror = 1 };

    QVServerDatabaseController(const QString &userName, const QString &profileName);
    ~QVServerDatabaseController(); // drops queued work and closes both mirrors
    QVServerDatabaseController(const QVServerDatabaseController &) = delete;
    QVServerDatabaseController &operator=(const QVServerDatabaseController &) = delete;

    // The profile's home, where the engine may walk it for the profile (tests move homes).
    void setHomeFolder(const QString &home) { mHomeFolder = home; }

    // Opens the mirror, making its folder, file and tables (with the root folder row) when missing.
    // Always true: a mirror that could not be prepared fails its later statements, traced.
    bool initializeAccountServerDatabase(bool createTables);
    bool initializeRepoServerDatabase(bool createTables);

    // Inserts or updates the records in one transaction on the chosen mirror and waits for it.
    // The result of the last record written; false for an empty list, an unknown mirror or a stop.
    bool addFilesToServerDBWithFilePathDetails(const QVariantList &records, const QString &profile,
                                               const QString &backupType, int mirror);
    bool updateDataIntoAccountDB(const QVariantList &records);

    // Entries keyed "<checksum>_<full-path seek id>": those the account mirror holds, unless their
    // CHECKSUM_VALUE is "NA", get CONSIDERED 1 and BACKUP_STATUS 0 in place; their
    // CHECKSUM_FILENAME values are returned.
    QStringList fetchMatchedFilesFromDBWith(const QString &profile, QVariantMap &hashValuesWithSeekIds,
                                            const QString &backupType);
    // checksum -> {FILE_PATH, CHECKSUM_VALUE, VERSION} of account rows not made by a link.
    QVariantMap fetchRecordsFromAccountDBForChecksums(const QStringList &checksums, const QString &profile,
                                                      const QString &backupType);
    // The same on the repository mirror, with REPO_NUMBER.
    QVariantMap fetchRecordsFromRepoDBForChecksums(const QStringList &checksums, const QString &profile,
                                                   const QString &backupType);
    // checksum -> {FILE_PATH, CHECKSUM_VALUE, REPO_NUMBER, VERSION}: repository rows not made by a
    // link whose full-path seek id the account mirror also holds. Empty without an account mirror.
    QVariantMap fetchMatchedRecordsFromAccountDBAndRepoDBForChecksums(const QStringList &checksums,
                                                                      const QString &profile,
                                                                      const QString &backupType);

    // Deletes the account rows of the files ({fileName, fullPathSeekID}) a file-index run reported.
    bool updateRecordsAccountDBForIndexingWithFiles(const QVariantList &files, const QString &profile,
                                                    const QString &backupType);
    // Deletes the folders (absolute paths) a file-index run reported, with their files.
    bool updateRecordsInZpfolderAndZpfileForFolderPaths(const QStringList &folders, const QString &profile,
                                                        const QString &backupType);
    // Queued removals of what archive cleanup deleted: a path ending in "/" is a folder tree (its
    // folder rows stay), any other path a file.
    void removeDeletedFilesFromAccountDBZpfile_cleanup(const QStringList &paths, const QString &profile,
                                                       const QString &backupType);
    void removeDeletedFilesFromProductionAccountDBZpfile_cleanup(const QStringList &paths,
                                                                 const QString &profile,
                                                                 const QString &backupType,
                                                                 const QString &mpcName);

    // Points the mirror at another file (its queue is replaced); false, keeping the mirror, when
    // that file cannot be opened.
    bool updateAccountTempPath(const QString &path);
    bool updateRepoTempPath(const QString &path);
    // Each record with FILELMD (the local file's modification date), REF_ID 0, REPO_NUMBER "NA"
    // and SAVE_TIME now added, for an insert.
    static QVariantList updateRecordsForDBInsert(const QVariantList &records);
    // {LMD, filePath, fileSize, isFolder} of a local path; empty when it does not exist.
    static QVariantMap getFileDetails(const QString &path);
    // The mirror folder of an account (ends with "/") and its two files.
    static QString mirrorFolderForUser(const QString &user);
    static QString accountMirrorPathForUser(const QString &user);
    static QString repoMirrorPathForUser(const QString &user);
    static QString backupSetName() { return QStringLiteral("Default Backupset"); }

    const QString &userName() const { return mUserName; }
    const QString &profileName() const { return mProfileName; }
    const QString &accountDBPath() const { return mAccountDBPath; }
    const QString &repoDBPath() const { return mRepoDBPath; }
    // Set: queued work of that mirror is skipped and its waiting caller gets false.
    bool shouldStopAccountDBOperation() const { return mStopAccount.load(); }
    void setShouldStopAccountDBOperation(bool stop) { mStopAccount.store(stop); }
    bool shouldStopRepoDBOperation() const { return mStopRepo.load(); }
    void setShouldStopRepoDBOperation(bool stop) { mStopRepo.store(stop); }

private:
    bool initialize(bool repository);
    bool insertRecords(const QVariantList &records, QBDatabase *db, bool repository);
    bool insertRecord(const QVariantMap &record, QBDatabase *db, bool repository,
                      QHash<QString, qint64> &folderCache);
    qint64 folderIdFor(const QString &parent, QBDatabase *db, bool repository, QHash<QString, qint64> &cache);
    QVariantMap lookup(const std::shared_ptr<QBDatabaseQueue> &queue, const QStringList &checksums,
                       const QString &select, bool withRepoNumber, bool attachAccount);
    bool runOnAccountQueue(const std::function<bool(QBDatabase *)> &work);
    void trace(const QString &line) const;

    QString mUserName;
    QString mProfileName;
    QString mHomeFolder;
    QString mAccountDBPath;
    std::shared_ptr<QBDatabaseQueue> mAccountQueue;
    QString mRepoDBPath;
    std::shared_ptr<QBDatabaseQueue> mRepoQueue;
    std::atomic<bool> mStopAccount{false};
    std::atomic<bool> mStopRepo{false};
    // Last: drained before the database queues close.
    std::unique_ptr<SerialQueue> mBackgroundAccountDBQueue;
    std::unique_ptr<SerialQueue> mBackgroundRepoDBQueue;
};

class UserDS;
// Has the registry make mirror controllers of this class.
void installServerDatabaseMirrors(UserDS &registry);
