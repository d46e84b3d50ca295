#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QBDatabase;
class QBDatabaseQueue;
class SerialQueue;

// The engine's record of one (user, profile) backup set: enumerated folders and files, their
// checksums and seek identifiers, and each file's backup, exclusion and considered marks, in
// four plain SQLite files (main, previous-state copy, cleanup, continuous-protection journal).
// Every file is reached only through its own QBDatabaseQueue; queued work runs one operation
// at a time on the controller's background queue, in call order.
//
// Names are case-sensitive: "A.txt" and "a.txt" are two rows. Folders are stored as
// "'<path>/'" (the root as "'/'"), files as "'<name>'" under their folder's DIRID.
class DataBaseController {
public:
    // What the controller asks of the account registry. The registry fills these in; the
    // defaults serve a controller made on its own (tools, tests).
    struct AccountServices {
        QString homeFolder;              // the profile's home; empty: the account database's
        std::function<int()> typeOfUser; // 0 storage, 1/2 dedup, 3 rsync; default 2 or 0 by the dedup flag
        std::function<QString()> currentMPCName; // the computer's folder name in the account
    };

    // Update types of the continuous-protection journal.
    enum UpdateType { Creation = 0, Rename = 1, ParentRename = 2, ContentModified = 3, Delete = 4 };

    DataBaseController(const QString &userName, const QString &profileName, AccountServices services = {});
    ~DataBaseController(); // cancels queued work and closes the four queues
    DataBaseController(const DataBaseController &) = delete;
    DataBaseController &operator=(const DataBaseController &) = delete;

    // Files, schema and opening.
    bool initializeMainDataBase(bool dedup);
    void deleteOldTables();

    // Record maintenance.
    QString fetchDiridForParentFolderName(const QString &folderPath, QBDatabase *db);
    void addRootToVornUserFolderforProfileName(const QString &profile, const QString &backupType);
    bool addFilestoDBWithFilePathDetails(const QVariantList &fileDetails, const QString &profile,
                                         const QString &backupType);
    bool insertRecordsToMainDataBaseWithFilePathDetails(const QVariantList &fileDetails,
                                                        const QString &profile, QBDatabase *db,
                                                        const QString &backupType);
    bool deleteAllRecordsforProfileName(const QString &profile, const QString &backupType);
    bool deleteRecordswithFilePaths(const QStringList &paths, const QString &profile,
                                    const QString &backupType);
    bool deleteFilesFromFileTableWithFilePaths(const QStringList &paths, const QString &profile,
                                               QBDatabase *db, const QString &backupType);
    bool updateStatusinDBForFilePathsForProfileNameForBackupTypeSetStatus(const QStringList &paths,
                                                                          const QString &profile,
                                                                          const QString &backupType,
                                                                          bool status);
    bool updateStatusinDBForFilePaths(const QVariantMap &parameters); // worker of the above
    bool updateStatusinCacheDBForFilePaths(const QVariantMap &parameters);
    bool updateStausOfFilePaths(const QStringList &paths, const QString &profile, QBDatabase *db,
                                const QString &backupType, bool status);
    void setConsideredForChecksums(const QStringList &checksums, const QString &profile,
                                   const QString &backupType, bool check);
    bool setConsideredForFilePaths(const QStringList &paths, const QString &profile,
                                   const QString &backupType);
    bool updateExcludeStateinDBForFilePaths(const QVariantMap &exclusionChanges, const QString &profile,
                                            const QString &backupType);
    bool updateExcludeOfFilePaths(const QVariantMap &exclusionChanges, const QString &profile, QBDatabase *db,
                                  const QString &backupType);

    // Paged fetches, counts and look-ups.
    QVariantMap fetchFilesFromDBwithOffSet(quint64 rowId, const QString &profile, const QString &backupType);
    QVariantMap fetchFilesFromDBwithOffSetForExclude(qint64 offset, const QString &profile,
                                                     const QString &backupType);
    QVariantMap fetchFilesFromDBForCDPExclude(qint64 offset, const QString &profile,
                                              const QString &backupType, const QString &folderPath);
    int getChecksumTotalFileCountForProfile(const QString &profile, const QString &backupType);
    QString getDetailsOfFilesForDedupUser(const QString &profile, const QString &backupType);
    QString getDetailsOfFiles(const QString &profile, const QString &backupType);
    bool checkIfFileWithSameDataExists(const QVariantMap &details, const QString &profile,
                                       const QString &backupType);
    bool checkIfFileExists(const QVariantMap &details, const QString &profile, const QString &backupType);
    bool checkIfFileExistsByName(const QString &path, const QString &profile, const QString &backupType);

    // Continuous-protection journal and merges.
    bool updateCDPChangesDuringBackupWithDetailsForProfileNameForBackupType(const QVariantList &changes,
                                                                            const QString &profile,
                                                                            const QString &backupType);
    bool updateCDPChangesDuringBackupWithDetailsForProfileWithDBForBackupType(const QVariantMap &change,
                                                                              const QString &profile,
                                                                              QBDatabase *db,
                                                                              const QString &backupType);
    QVariantList fetchCdp_tempDataForUpdateType(int updateType, const QString &profile,
                                                const QString &backupType);
    bool removeCdpTempRecordsForUpdateType(int updateType, const QString &profile, const QString &backupType);
    bool removeCdpAllTempRecordsForProfileName(const QString &profile, const QString &backupType);
    bool mergeCdpChangesIntoDbWithUpdateType(int updateType, const QVariantList &details,
                                             const QString &profile, const QString &backupType);
    bool mergeCdpChangesIntoMainDbForFileDetails(const QVariantList &items, const QString &profile,
                                                 const QString &backupType);
    bool mergeCdpCreationChangesforFileDetails(const QVariantList &details, const QString &profile,
                                               QBDatabase *db, const QString &backupType);
    bool mergeCdpRenamingChangesforFileDetails(const QVariantList &details, const QString &profile,
                                               QBDatabase *db, const QString &backupType);
    bool mergeCdpParentRenamingChangesforFileDetails(const QVariantList &details, const QString &profile,
                                                     QBDatabase *db, const QString &backupType);
    bool mergeCdpContentModifiedChangesforFileDetails(const QVariantList &details, const QString &profile,
                                                      QBDatabase *db, const QString &backupType);
    bool mergeCdpDeleteChangesforFileDetails(const QVariantList &details, const QString &profile,
                                             QBDatabase *db, const QString &backupType);
    bool mergeDedupCDPRenamingChangesforFileDetails(const QVariantList &details, const QString &profile,
                                                    const QString &backupType);
    bool mergeDedupCdpParentRenamingChangesforFileDetails(const QVariantList &details, const QString &profile,
                                                          const QString &backupType);
    bool mergeDedupCDPDeleteChangesforFileDetails(const QVariantList &details, const QString &profile,
                                                  const QString &backupType);
    bool checkCDPChangesAvailablity(const QString &profile, const QString &backupType);
    bool resetCDPConsideredState(const QString &profile, const QString &backupType);

    // Operations the rest of the engine builds on.
    void copyMainDBToCacheDB();
    QString getBackupsetStringWithBackupType(const QString &backupType, const QString &profile) const;
    QString fetchDiridProductionUserForParentFolderName(const QString &folderPath, const QString &mpcName,
                                                        QBDatabase *db);
    void insertFolderNameInDBWithName(const QString &folderPath, QBDatabase *db);
    void insertFolderNameInProductionDBWithName(const QString &folderPath, const QString &mpcName,
                                                QBDatabase *db);
    bool insertRecordsToProductionMainDataBaseWithFilePathDetails(const QVariantList &fileDetails,
                                                                  const QString &profile, QBDatabase *db,
                                                                  const QString &backupType,
                                                                  const QString &mpcName);
    void updateCleanupTableWithFilePaths(const QStringList &paths, const QString &profile,
                                         const QString &backupType);
    bool updateConsideredOfFilePathsForProfileWithDBForBackupType(const QStringList &paths,
                                                                  const QString &profile, QBDatabase *db,
                                                                  const QString &backupType);
    bool updateConsideredOfFilePaths(const QVariantMap &parameters); // worker
    void updateConsideredForChecksumsForProfileWithDBForBackupTypeCheck(const QStringList &checksums,
                                                                        const QString &profile,
                                                                        QBDatabase *db,
                                                                        const QString &backupType,
                                                                        bool check);
    bool updateConsideredForChecksums(const QVariantMap &parameters); // worker

    // Properties.
    const QString &userName() const { return mUserName; }
    const QString &profileName() const { return mProfileName; }
    QString dbPath() const;
    void setDbPath(const QString &path);
    QString dbPath_Prev() const;
    void setDbPath_Prev(const QString &path);
    QString cdpDbPath() const;
    void setCdpDbPath(const QString &path);
    QString cleanupDBPath() const;
    void setCleanupDBPath(const QString &path);
    std::shared_ptr<QBDatabaseQueue> qbdbq() const;
    void setQbdbq(std::shared_ptr<QBDatabaseQueue> queue);
    std::shared_ptr<QBDatabaseQueue> qbdbq_prev() const;
    void setQbdbq_prev(std::shared_ptr<QBDatabaseQueue> queue);
    std::shared_ptr<QBDatabaseQueue> cdpQbDbQ() const;
    void setCdpQbDbQ(std::shared_ptr<QBDatabaseQueue> queue);
    std::shared_ptr<QBDatabaseQueue> cleanupQbDbQ() const;
    void setCleanupQbDbQ(std::shared_ptr<QBDatabaseQueue> queue);
    bool shouldStopDBOperation() const { return mShouldStopDBOperation.load(); }
    void setShouldStopDBOperation(bool stop) { mShouldStopDBOperation.store(stop); }
    bool shouldStopCleanupDBOperation() const { return mShouldStopCleanupDBOperation.load(); }
    void setShouldStopCleanupDBOperation(bool stop) { mShouldStopCleanupDBOperation.store(stop); }
    int oldtableCount() const { return mOldtableCount.load(); }
    QHash<QString, QStringList> toDeleteProfileBackupSetType() const;
    // Carries the queued work of the cleanup database, one operation at a time.
    SerialQueue &cleanupBackgroundQueue() { return *mCleanupBackgroundQueue; }

private:
    struct FolderIds;
    using Work = std::function<void(QBDatabase *db)>;

    int typeOfUser() const;
    QString currentMPCName() const;
    void dedupTrace(const QString &message, bool flush = true) const;

    // The four ways an operation reaches the main database.
    void queuedAndAwaited(const Work &work, bool checkStop = true);
    bool polled(const QString &name, const std::function<bool()> &worker);
    void queuedWithoutWaiting(const Work &work);

    bool isDeleteAllPending(const QString &profile, const QString &backupType) const;
    void createTables(QBDatabase *db, const QString &path, bool cleanup);
    bool insertFolderChain(const QString &folderPath, QBDatabase *db, bool withSeekId, bool logBusy);
    QString folderIdForDetail(const QString &folderKey, QBDatabase *db, QHash<QString, QString> &cache);
    void moveSubfolderFiles(const QString &oldFolder, const QString &newFolder, const QString &statement,
                            const QStringList &leadingValues, QBDatabase *db);
    bool renameSteps(const QVariantList &details, const QString &profile, QBDatabase *db,
                     const QString &backupType, bool dedupFlow);
    bool parentRenameSteps(const QVariantList &details, const QString &profile, QBDatabase *db,
                           const QString &backupType, bool dedupFlow);
    bool mergeStepForType(int updateType, const QVariantList &details, const QString &profile, QBDatabase *db,
                          const QString &backupType);
    QVariantMap exclusionPage(QBDatabase *db, const QString &statement, const QVariantList &arguments);
    bool prepareFolder(const QString &folder) const;
    bool prepareDatabaseFile(const QString &path) const;

    const QString mUserName;
    const QString mProfileName;
    AccountServices mServices;
    bool mDedup = false;

    mutable std::mutex mPropertyLock;
    QString mDbPath;
    QString mDbPathPrev;
    QString mCdpDbPath;
    QString mCleanupDBPath;
    std::shared_ptr<QBDatabaseQueue> mQbdbq;
    std::shared_ptr<QBDatabaseQueue> mQbdbqPrev;
    std::shared_ptr<QBDatabaseQueue> mCdpQbDbQ;
    std::shared_ptr<QBDatabaseQueue> mCleanupQbDbQ;

    mutable std::mutex mDeleteAllLock;
    QHash<QString, QStringList> mToDeleteProfileBackupSetType;

    std::atomic<int> mOldtableCount{0};
    std::atomic<bool> mShouldStopDBOperation{false};
    std::atomic<bool> mShouldStopCleanupDBOperation{false};
    std::atomic<bool> mReleasing{false};
    std::unique_ptr<SerialQueue> mBackgroundQueue;
    std::unique_ptr<SerialQueue> mCleanupBackgroundQueue;
};
