#pragma once

#include "common/account/AccountType.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
        std::function<AccountType()> typeOfUser; // default Dedup or Plain by the dedup flag
        std::function<QString()> currentMPCName; // the computer's folder name in the account
        // Whether the backup-set enumeration of this user and profile walks now, for a backup type.
        std::function<bool(const QString &backupType)> isEnumerationInProgress;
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
    // One file row as a walk hands it over; the values are bound as they are.
    struct FileRow {
        QString path;
        QVariant modified; // the enumeration's text ("MM-dd-yyyy HH:mm:ss")
        QVariant size;
        bool excluded = false;
    };
    // The enumeration's batch of walked files, as typed rows ("filePath", "LMD", "fileSize",
    // "isExcluded" of a file detail), queued and awaited.
    bool addFilestoDBWithFilePathDetails(const QList<FileRow> &rows, const QString &profile,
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

    // Request conventions.
    QString getBackupsetStringWithBackupType(const QString &backupType, const QString &profile) const;
    // Seconds since 1970 (as text) in the local time zone and the given format; null for null.
    static QString convertDateFormatToGMT(const QString &seconds, const QString &format);

    // Checksum passes, checksum look-ups and the checksum table.
    QVariantList fetchFilesFromDBForCheckSumCalculationWithOffSet(quint64 rowId, const QString &profile,
                                                                  const QString &backupType,
                                                                  bool backupStatus1);
    QVariantList fetchFilesFromDBForCheckSumCalculationWithOffSetForDedup(quint64 rowId,
                                                                          const QString &profile,
                                                                          const QString &backupType);
    bool updateChecksumForFileDetails(const QVariantList &records, const QString &profile,
                                      const QString &backupType);
    bool addCheckSumWithFileDetails(const QVariantList &records, const QString &profile, QBDatabase *db,
                                    const QString &backupType);
    QVariantMap fetchSingleFileWithChecksumsInfo(const QStringList &checksums, const QString &profile,
                                                 const QString &backupType);
    QVariantMap fetchAllFilesForChecksum(const QString &checksum, const QString &profile,
                                         const QString &backupType);
    QVariantList fetchAllFilesForMultipleChecksums(const QStringList &checksums, const QString &profile,
                                                   const QString &backupType);
    QString fetchCheckSumForFileName(const QString &path, const QString &profile, const QString &backupType);
    bool insertBackupHashValuesIntoCheckSumTable(const QStringList &checksums);
    bool deleteRecordsFromChecksumForProfileForBackupType(const QString &profile, const QString &backupType);
    bool deleteRecordsFromChecksumForProfileWithDBForBackupType(const QString &profile, QBDatabase *db,
                                                                const QString &backupType);
    // The older transfer paths' checksum flow. The considered state of a checksum is kept per
    // backup set beside the checksum table, in "zpchecksum_considered", and goes when the table
    // is emptied.
    bool insertChecksumInzpchecksumForProfileName(const QString &profile, const QString &backupType);
    bool updateChecksumTableForProfileForBackupTypeWithData(const QString &profile, const QString &backupType,
                                                            const QVariantList &rows);
    bool updateChecksumTableForProfileWithDBForBackupTypeWithData(const QString &profile, QBDatabase *db,
                                                                  const QString &backupType,
                                                                  const QVariantList &rows);
    // {"HASH_VALUES": up to 1000 checksums not yet considered, "ROW_ID": the last row read};
    // the checksums handed out are marked considered.
    QVariantMap fetchCheckSumWithOffSet(quint64 rowId, const QString &profile, const QString &backupType);
    void setConsideredInZpchecksumAsValue(bool value, const QString &path, const QString &profile,
                                          const QString &backupType);
    void updateConsideredInZpchecksumAsValue(bool value, const QString &path, const QString &profile,
                                             QBDatabase *db, const QString &backupType);

    // Per-file results, seek ids, considered flags and backup status.
    bool insertChecksumConsideredAndBackupstatusInZpfile(const QVariantList &records, const QString &profile,
                                                         const QString &backupType, bool newLineHandling,
                                                         bool fromCacheDB);
    bool setFileAndChecksumConsideredAndBackupstatusInZpfile(const QVariantList &records,
                                                             const QString &profile, QBDatabase *db,
                                                             const QString &backupType, bool newLineType,
                                                             bool fromCacheDB);
    bool updateZpfile(const QVariantList &records, const QString &profile, const QString &backupType);
    bool setInZpfile(const QVariantList &records, const QString &profile, QBDatabase *db,
                     const QString &backupType);
    bool updateSeekIDInZpfile(const QVariantList &records, const QString &profile, const QString &backupType);
    bool setSeekIDInZpfile(const QVariantList &records, const QString &profile, QBDatabase *db,
                           const QString &backupType);
    bool updateChecksumConsideredAndBackupstatusInZpfile(const QVariantList &records, const QString &profile,
                                                         const QString &backupType);
    bool setChecksumConsideredAndBackupstatusInZpfile(const QVariantList &records, const QString &profile,
                                                      QBDatabase *db, const QString &backupType);
    bool updateChecksumAndConsideredInZpfile(const QVariantList &records, const QString &profile,
                                             const QString &backupType);
    bool setChecksumAndConsideredInZpfile(const QVariantList &records, const QString &profile, QBDatabase *db,
                                          const QString &backupType);
    bool updateConsideredInZpfileBasedOnBackupStatusForProfile(const QString &profile,
                                                               const QString &backupType);
    bool updateConsideredBasedOnBackupStatusForProfile(const QString &profile, QBDatabase *db,
                                                       const QString &backupType);
    bool updateBackupStatusInZpfileForFolderPaths(const QStringList &folderPaths, const QString &profile,
                                                  const QString &backupType);
    bool setBackupStatusForFilePaths(const QList<qint64> &folderIds, const QString &profile,
                                     const QString &backupType);
    bool updateBackupStatusForFilePaths(const QList<qint64> &folderIds, const QString &profile,
                                        QBDatabase *db, const QString &backupType);
    bool resetBackupStatusForAllFilesInZpfileForProfileForBackupType(const QString &profile,
                                                                     const QString &backupType);
    bool resetBackupStatusForAllFilesInZpfileForProfileWithDBForBackupType(const QString &profile,
                                                                           QBDatabase *db,
                                                                           const QString &backupType);
    void insertFolderNameInDBWithNameForDedup(const QString &folderPath, QBDatabase *db);

    // Counts and sync statistics. Counts with size are {"fileCount", "fileSize"}.
    int getTotalFileCountForProfile(const QString &profile, const QString &backupType);
    int getEmptyChecksumTotalFileCountForDedupUserForProfile(const QString &profile,
                                                             const QString &backupType);
    int getEmptyChecksumTotalFileCountForProfile(const QString &profile, const QString &backupType);
    int getTotalFileCountNotConsideredForProfile(const QString &profile, const QString &backupType);
    int getSyncCountForProfile(const QString &profile, const QString &backupType);
    QVariantMap getFileCountAndFileSizeForProfile(const QString &profile, const QString &backupType);
    QVariantMap getFileCountAndFileSizeForProfileCDPDedup(const QString &profile, const QString &backupType);
    QVariantMap getSyncCountAndFileSizeForProfile(const QString &profile, const QString &backupType);
    QVariantMap getSyncCountAndFileSizeForProfileCDPDedup(const QString &profile, const QString &backupType);
    QVariantMap getSyncCountAndFileSizeFromSyncModuleForProfile(const QString &profile,
                                                                const QString &backupType);
    QVariantMap getNonSyncCountAndFileSizeForProfile(const QString &profile, const QString &backupType);
    QVariantMap getNonSyncCountAndFileSizeForProfileCDPDedup(const QString &profile,
                                                             const QString &backupType);
    QVariantList getSyncFileDetailsForProfile(const QString &profile, const QString &backupType);
    QStringList fetchFilesfailedToBackupForProfile(const QString &profile);
    QStringList fetchFilesfailedForConsideredFileForProfile(const QString &profile);
    QVariantList fetchZeroKBFilesForProfileName(const QString &profile, const QString &backupType);

    // Same-file search in the previous-state copy. An empty answer means none (no copy open, or
    // the request was cancelled).
    QVariantMap searchIfFileWithSameLMDAndSizeExists(const QVariantList &request, const QString &profile,
                                                     const QString &backupType);
    QVariantMap executeSearchIfFileWithSameLMDAndSizeExists(const QVariantList &request,
                                                            const QString &profile, QBDatabase *db,
                                                            const QString &backupType);
    QVariantMap searchIfFileWithSameLMDAndSizeExistsForNonDedup(const QVariantList &paths,
                                                                const QString &profile,
                                                                const QString &backupType);
    QVariantMap executeSearchIfFileWithSameLMDAndSizeExistsForNonDedup(const QVariantList &paths,
                                                                       const QString &profile, QBDatabase *db,
                                                                       const QString &backupType);

    // Windows for engine lists and searches; each is ordered by row id.
    QVariantMap fetchConsideredFilesFromDBwithOffSet(quint64 rowId, const QString &profile,
                                                     const QString &backupType, bool nonSync);
    QVariantList fetchForCacheDBQuery(quint64 rowId, const QString &profile, const QString &backupType,
                                      bool backupStatus1);
    QVariantList fetchFilesForDedupUserFromDBwithOffSet(qint64 offset, const QString &profile,
                                                        const QString &backupType);
    QVariantMap fetchFilesWithDIRID(qint64 dirid, const QString &profile, const QString &backupType);
    QVariantMap fetchEnumeratedFilesFromDBwithOffSet(quint64 offset, const QString &profile,
                                                     const QString &backupType);

    // Reads of the link flow.
    QVariantMap fetchRecordsFromMasterDB(quint64 offset, const QString &profile, const QString &backupType,
                                         int opType, int opStartType, bool nonSync);
    QVariantMap fetchPendingRecordsFromMasterDB(quint64 offset, const QString &profile,
                                                const QString &backupType, int opType, int opStartType);
    QVariantMap fetchMissedRecordsFromMasterDB(quint64 offset, quint64 maxRowId, const QString &profile,
                                               const QString &backupType, int opType, int opStartType);
    static bool containsLinkUnSupportedChars(const QString &path);
    QVariantMap fetchSecondMatchinFileFromMainDBWithChecksums(const QStringList &checksums,
                                                              const QStringList &fullPathSeekIds,
                                                              const QString &profile,
                                                              const QString &backupType, int opStartType);
    QVariantMap fetchConsideredFilesFromDBwithOffSetForDedup(quint64 offset, const QString &profile,
                                                             const QString &backupType, bool nonSync);
    QVariantMap fetchMissedLinkRecordsInPreviousBatch(quint64 offset, quint64 maxRowId,
                                                      const QString &profile, const QString &backupType,
                                                      int opType, int opStartType);
    QVariantMap fetchRemainingLinkRecods(quint64 offset, const QString &profile, const QString &backupType,
                                         int opType, int opStartType);
    QVariantMap fetchSingleRecordsMatchingFor(const QStringList &checksums, const QString &profile,
                                              const QString &backupType);
    QVariantList fetchAllFilesForChecksumsForProfileNameForBackupType(const QStringList &checksums,
                                                                      const QString &profile,
                                                                      const QString &backupType);
    QVariantList fetchAllFilesForChecksumsWithOffsetWithMaxRowIdForProfileNameForBackupTypeOpStartType(
        const QStringList &checksums, quint64 offset, quint64 maxRowId, const QString &profile,
        const QString &backupType, int opStartType);

    // Checksum-table updates of the link flow and the failed-backup reset.
    bool updateMasterDB(const QString &profile, const QString &backupType, const QVariantList &rowIds);
    bool resetBackupStatusAndConsideredForSyncMatchFilesInZpfileForProfile(const QString &profile,
                                                                           QBDatabase *db,
                                                                           const QString &backupType,
                                                                           const QVariantList &rowIds);
    QVariantMap fetchMatchingFilesInChecksumTableForChecksums(const QStringList &checksums, quint64 offset,
                                                              const QString &profile,
                                                              const QString &backupType);
    QVariantMap fetchMatchingBackedUpFilesInChecksumTableForChecksums(const QStringList &checksums,
                                                                      quint64 offset, const QString &profile,
                                                                      const QString &backupType);
    bool updateLinkConsideredForSeekIds(const QStringList &fullPathSeekIds, int value);
    bool updateBackupDetailsIntoChekcksumTable(const QVariantList &records);
    bool insertChangedChecksumIntoChekcksumTable(const QVariantMap &record);
    bool deleteAllHashValuesFromZpChecksumTable();
    // Drops the checksums whose first copy still waited for its upload when a backup ended.
    bool deleteWaitingHashValuesFromZpChecksumTable();
    bool resetLinkConsideredForNonBackedUpFiles();
    QVariantMap fetchHashValuesFromZpCheckSumTable(quint64 offset);
    bool updateBackupDetailsInChekcksumTable(const QVariantMap &record);
    bool updateMasterDBBackupStatusForFailedBackup(const QString &profile, const QString &backupType,
                                                   const QStringList &checksums,
                                                   const QStringList &fullPathSeekIds);
    bool resetBackupStatusForFailedBackedupFilesInZpfileForProfile(const QString &profile, QBDatabase *db,
                                                                   const QString &backupType,
                                                                   const QStringList &checksums,
                                                                   const QStringList &fullPathSeekIds);

    // Previous-state status and missing paths.
    QVariantList getSyncStatusForMissingFilePaths(const QStringList &paths, const QString &profile,
                                                  const QString &backupType);
    bool deleteMissingFilePathsBeforeBackup(const QStringList &paths, const QString &profile,
                                            const QString &backupType);
    bool updateStatusinCacheDBForFilePathsForProfileNameForBackupTypeSetStatus(const QStringList &paths,
                                                                               const QString &profile,
                                                                               const QString &backupType,
                                                                               bool status);
    bool resetBackupStatusForAllFilesInCacheDBZpfileForProfile(const QString &profile,
                                                               const QString &backupType);
    bool resetStatusinCacheDBForFilePaths(const QVariantMap &parameters);
    bool resetStatusinMainDBForFilePaths(const QVariantMap &parameters);
    bool updateBackupStatusInCacheDBZpfileForFolderPaths(const QStringList &folderPaths,
                                                         const QString &profile, const QString &backupType);
    bool setBackupStatusForFilePathsForCacheDB(const QList<qint64> &folderIds, const QString &profile,
                                               const QString &backupType);

    // Stopping, emptying, the previous-state copy and recreation.
    bool stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(bool newBucketOrAdoption,
                                                                                    bool skipDBRemovable);
    void copyMainDBToCacheDB();
    bool isCacheDBExists() const;
    void removeCacheDB();
    void recreateMainDB();
    void recreateCleanupDB();
    void recreateTempCDPDB();

    // Operations the rest of the engine builds on.
    QString fetchDiridProductionUserForParentFolderName(const QString &folderPath, const QString &mpcName,
                                                        QBDatabase *db);
    void insertFolderNameInDBWithName(const QString &folderPath, QBDatabase *db);
    void insertFolderNameInProductionDBWithName(const QString &folderPath, const QString &mpcName,
                                                QBDatabase *db);
    // The file-row insert of a plain account, run inside the caller's transaction.
    bool insertRecordsToProductionMainDataBaseWithFilePathDetails(const QList<FileRow> &rows,
                                                                  const QString &profile, QBDatabase *db,
                                                                  const QString &backupType,
                                                                  const QString &mpcName);

    // ---- Notice of new rows ----
    // The walk's inserts, the checksum results of its files and the end of a walk are announced
    // here; a listing that has paged every row so far waits for the next announcement instead of
    // asking again after a fixed pause. The count only grows.
    quint64 announcedChanges() const;
    void announceChange();
    // True once the count is past `seen`; false when `limit` passed first.
    bool waitForChangeAfter(quint64 seen, std::chrono::milliseconds limit) const;
    void updateCleanupTableWithFilePaths(const QStringList &paths, const QString &profile,
                                         const QString &backupType);
    // The same entries queued on the cleanup queue (skipped once the cleanup is told to stop);
    // a failure is traced with the database's path.
    void updateCleanupTableForSyncFilePaths(const QStringList &paths, const QString &profile,
                                            const QString &backupType);
    // The entries of backed-up files on an open cleanup database, inside the caller's
    // transaction; an existing row stays. The result of the last insert (true without one).
    bool addEntriesToCleanupTableWithFilePaths(const QStringList &paths, const QString &profile, QBDatabase *db,
                                               const QString &backupType);
    // Adds backed-up files (modification date and size read now) to the production cleanup table.
    bool insertRecordsToProductionCleanupTableWithFilePathDetails(const QStringList &paths,
                                                                  const QString &profile,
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

    // ---- The cleanup table (DataBaseControllerCleanup.cpp) ----
    // Accounts of type 0 ("production") keep the computer's name on every folder row; the others
    // look folders up by name alone. "Queued" work runs on the cleanup background queue, one block
    // at a time, and does nothing once the cleanup stop flag is set.
    //
    // Rows of the cleanup table under backup-set paths (a "/"-ended path is a folder tree) whose
    // BKSET_LMD differs from `stamp`, as {"FILEPATH", "SYNC_DATE", "BKSET_LMD"} in row order.
    QVariantList fetchFilesForPeriodicCleanupFromDBWithBackupset(const QStringList &backupSet,
                                                                 const QString &profile,
                                                                 const QString &backupType,
                                                                 const QString &stamp);
    // Queued: stores each {"fileName", "syncStatus"} item's status as its row's SYNC_DATE.
    void updateSyncDateInZpfilescleanupForFiles(const QVariantList &items, const QString &profile,
                                                const QString &backupType);
    void updateSyncDateInProductionZpfilescleanupForFiles(const QVariantList &items, const QString &profile,
                                                          const QString &backupType);
    // Queued: the rows of deleted files (a "/"-ended path: every row below it) leave the table
    // (CleanupRemovals also drops them from the account mirror).
    void removeDeletedFilesFromZpfile_cleanup(const QStringList &paths, const QString &profile,
                                              const QString &backupType);
    void removeDeletedFilesFromProductionZpfile_cleanup(const QStringList &paths, const QString &profile,
                                                        const QString &backupType, const QString &mpcName);
    // Writes the candidate lists of archive cleanup for the backup-set paths (every recorded file,
    // the missing ones and their thumbnail names) and waits for them; false when a list could not
    // be made.
    bool fetchAndWriteFilesForCleanupForProfile(const QString &profile, const QString &backupType,
                                                const QStringList &backupSet);
    bool fetchAndWriteFilesForProductionCleanupForProfile(const QString &profile, const QString &backupType,
                                                          const QStringList &backupSet);
    // The account's name of a recorded file that no longer exists here; null while it exists.
    QString getFileToDelete(const QString &path, const QString &mpcName);
    qint64 fetchTotalFileCountFromZpfiles_cleanupforProfile(const QString &profile, const QString &backupType);
    // Queued: copies the backed-up rows of the main table into the cleanup table.
    bool updateCleanupTableForProfile(const QString &profile, const QString &backupType);
    // Returns once the cleanup work queued so far has run.
    void waitForCleanupWork();
    // Stops the cleanup work and closes the cleanup database, so its file can be moved; a later
    // recreateCleanupDB() opens whatever file is then at the path.
    void closeCleanupDB();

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
    // The first write of the backup state (main or continuous-protection database) that the
    // storage refused since the last clear, as "<message> (<file>)"; null when there was none. A
    // run whose records were not stored must not be reported as done.
    QString storageFailure() const;
    // The first failure the cleanup database's file gave (damaged, unreadable, full), with its path;
    // empty when none since it was opened.
    QString cleanupStorageFailure() const;
    void clearStorageFailure();
    bool shouldStopDBOperation() const { return mShouldStopDBOperation.load(); }
    void setShouldStopDBOperation(bool stop) { mShouldStopDBOperation.store(stop); }
    bool shouldStopCleanupDBOperation() const { return mShouldStopCleanupDBOperation.load(); }
    void setShouldStopCleanupDBOperation(bool stop) { mShouldStopCleanupDBOperation.store(stop); }
    int oldtableCount() const { return mOldtableCount.load(); }
    // Carries the queued work of the cleanup database, one operation at a time. A new queue takes
    // its place when a new bucket or an adoption empties the cleanup database.
    std::shared_ptr<SerialQueue> cleanupBackgroundQueue() const;

private:
    friend class DataBaseControllerTestAccess;
    bool insertFileRows(const QList<FileRow> &rows, const QString &profile, QBDatabase *db,
                        const QString &backupType);
    using Work = std::function<void(QBDatabase *db)>;

    // A background queue and the switch that cancels what is still queued on it.
    struct Background {
        std::shared_ptr<SerialQueue> queue;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    // One database file: where it lies and the queue that reaches it (none while it is closed).
    struct DatabaseSlot {
        QString path;
        std::shared_ptr<QBDatabaseQueue> queue;
    };
    // What readers on any thread see of the files and background queues; one lock, so a reader
    // never mixes the halves of a replacement.
    struct Databases {
        DatabaseSlot main;
        DatabaseSlot previous;
        DatabaseSlot cdp;
        DatabaseSlot cleanup;
        Background background;
        Background cleanupBackground;
    };
    using SlotOf = DatabaseSlot Databases::*;
    using BackgroundOf = Background Databases::*;

    DatabaseSlot databaseSlot(SlotOf which) const;
    void setSlotPath(SlotOf which, const QString &path);
    void setSlotQueue(SlotOf which, std::shared_ptr<QBDatabaseQueue> queue);
    // The slot's queue, leaving none in its place.
    std::shared_ptr<QBDatabaseQueue> takeSlotQueue(SlotOf which);

    Background makeBackground(const char *kind) const;
    Background background() const;
    Background replaceBackground(BackgroundOf which, const char *kind);

    AccountType typeOfUser() const;
    QString currentMPCName() const;
    bool isEnumerationInProgress(const QString &backupType) const;
    void dedupTrace(const QString &message, bool flush = true) const;
    void interactiveTrace(const QString &message) const;

    // How a request reaches the main database: direct() on the database's own queue from the
    // caller's thread; queued() on the background queue with the caller waiting, false when it was
    // cancelled before it ran; queuedAndAwaited() the same inside a transaction of the main queue,
    // skipped while the stop flag is set; queuedWithoutWaiting() posted without waiting.
    void direct(const Work &work) const;
    static void directOn(const std::shared_ptr<QBDatabaseQueue> &queue, const Work &work);
    bool queued(const QString &name, const std::function<void()> &invocation);
    // Posts `work` to the cleanup background queue: one transaction of the cleanup database,
    // skipped while the cleanup stop flag is set.
    void queuedCleanup(const QString &name, const Work &work);
    bool fetchAndWriteCleanupLists(bool production, const QString &profile, const QStringList &backupSet);
    void updateSyncDates(bool production, const QVariantList &items, const QString &profile,
                         const QString &backupType);
    QString cleanupFolderId(bool production, const QString &folder, const QString &mpcName, QBDatabase *db,
                            QHash<QString, QString> &cache);
    bool queuedTransaction(const QString &name, const Work &work);
    bool queuedTransactionOn(const QString &name,
                             const std::function<std::shared_ptr<QBDatabaseQueue>()> &queue,
                             const Work &work);
    void queuedAndAwaited(const Work &work, bool checkStop = true);
    void queuedWithoutWaiting(const Work &work);

    bool isDeleteAllPending(const QString &profile, const QString &backupType) const;
    // The lines each opening writes: the first before the tables are made, the errors with
    // %1 the connection's error and %2 the path, the last with the path and both results.
    struct TableMessages {
        QString firstLine;
        QString folderError;
        QString fileError;
        QString checksumError;
        QString rootError;
        QString summary;
    };
    void createTables(QBDatabase *db, const QString &path, bool dedupLayout, bool checksumTable,
                      const TableMessages &messages);
    bool backupMainDatabaseTo(const QString &destination, QString *error);
    QString databaseFolderForType(int type) const;
    QString mirrorPathOfAccountDatabase() const;
    bool updateFileRows(const QVariantList &records, const QString &profile, QBDatabase *db,
                        const QString &backupType, const QStringList &columns, bool logEveryError,
                        bool yield);
    QString walkFolderForRecord(const QString &folder, const QVariantMap &record, bool newLineType,
                                QBDatabase *db);
    void pauseAfterBatch(AccountType type, bool fromCacheDB, int naCount, const QString &backupType) const;
    QList<qint64> folderIdsForPaths(const QStringList &folderPaths,
                                    const std::shared_ptr<QBDatabaseQueue> &queue);
    QVariantMap countAndSize(const QString &conditions, const QVariantList &values);
    int count(const QString &conditions, const QVariantList &values);
    QVariantList readChecksumFiles(const QStringList &checksums, bool groupPerChecksum,
                                   const QString &profile, const QString &backupType);
    QVariantMap linkWindow(const QString &tail, const QVariantList &tailValues, quint64 offset,
                           const QString &profile, const QString &backupType, bool sortForLinking);
    QVariantMap linkChecksumWindow(const QString &statement, const QVariantList &values, quint64 offset);
    QVariantList linkFilesForChecksums(const QStringList &checksums, const QString &extraCondition,
                                       const QVariantList &extraValues, const QString &profile,
                                       const QString &backupType, bool markLinkConsidered,
                                       const QString &failureMessage);
    QVariantMap checksumTableMatches(const QStringList &checksums, bool backedUpOnly);
    bool ensureChecksumConsideredTable(QBDatabase *db) const;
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
    // A database file of the profile with its side files, removed as prepareDatabaseFile made it.
    bool removeDatabaseFile(const QString &path, QString *error = nullptr) const;
    // File work on the databases' files (renames, copies) with the same rights.
    bool withDatabaseFileRights(const QString &path, const std::function<bool()> &work) const;

    const QString mUserName;
    const QString mProfileName;
    AccountServices mServices;
    bool mDedup = false;

    mutable std::mutex mPropertyLock;
    Databases mDatabases; // guarded by mPropertyLock

    mutable std::mutex mDeleteAllLock;
    QHash<QString, QStringList> mToDeleteProfileBackupSetType;

    mutable std::mutex mFailedUpdatesLock;
    mutable std::mutex mChangeLock;
    mutable std::condition_variable mChangeSignal;
    quint64 mChangeCount = 0; // guarded by mChangeLock
    QStringList mFilesFailToUpdate;

    std::atomic<int> mOldtableCount{0};
    std::atomic<bool> mShouldStopDBOperation{false};
    std::atomic<bool> mShouldStopCleanupDBOperation{false};
};
