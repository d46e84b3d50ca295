#pragma once

#include "engine/lists/QuarvelFileSystemEnumerator.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

// The list creator of backups whose lists come from a live walk of the backup set: local-disk and
// Wi-Fi device backups, network-drive and continuous-protection backups, and online backups set to
// enumerate. Found files wait in two pending arrays (ordinary files, and small files bound for the
// maker's Wi-Fi device) and are handed on in batches; each batch is split into four lists (local
// backups, filled in turn) or two lists (balanced by bytes) written as "File" or "Wifi_File".
// Files too large for a FAT32 destination are skipped; names with a line feed, which a list line
// cannot carry, go to the new-line names file instead, where the manager counts them as failed.
class QuarvelEnumerationBackupProcessesFilesCreator : public QuarvelOperationProcessesFilesCreator,
                                                      public fileSystemEnumeratorProtocol {
public:
    static constexpr int kWifiBatch = 1000;
    static constexpr int kListSize = 1000;
    static constexpr quint64 kWifiSmallFileLimit = 3145727;
    static constexpr quint64 kFAT32Limit = 4294967296ULL;

    QuarvelEnumerationBackupProcessesFilesCreator();
    ~QuarvelEnumerationBackupProcessesFilesCreator() override;

    // Runs the whole walk on the calling thread; returns after the last list and the completion report.
    void startProcessFileCreation() override;
    // From any thread: the walk and the current split end early.
    void stopProcessFileCreation() override;
    void initializeEnumerator();

    // ---- Walker delegate ----
    void didFoundFile(const QString &path) override;
    void didFoundEmptyFolder(const QString &path) override;
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override;
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override;
    void didConsiderBackupsetContentFileForBackup(const QString &path) override;
    void didCalculateSizeofFolder(const QVariantMap &sizes) override { (void)sizes; }
    void didEndEnumeration() override;
    // Without the set's files that the walk found after all.
    QStringList missingFileBackupsetContent() const override;

    // ---- Splits ----
    void splitFileListWithFilesArray(const QStringList &paths, bool isLessThan3MBWifdUredod);
    void splitFileListFor4LocalEnginesWithFilesArray(const QStringList &paths, bool isLessThan3MBWifdUredod);
    void splitFileListFor2EnginesWithFilesArray(const QStringList &paths, bool isLessThan3MBWifdUredod);
    // Four lists by the smallest byte total among those not yet written; a list written at 1,000
    // paths stays closed for the rest of the batch. Kept for four-engine runs; no backup uses it.
    void splitFileListFor4EnginesWithFilesArray(const QStringList &paths);
    void splitFileListFor4EnginesWithFilesArray(const QStringList &paths, bool isLessThan3MBWifdUredod);
    void updateMissingPermissionFoldersInPlist();

    QuarvelFileSystemEnumerator *backupsetEnumerator() const { return mBackupsetEnumerator.get(); }
    quint64 processFilesCreatedLessThan3mbCount() const { return mProcessFilesCreatedLessThan3mbCount; }
    bool shouldStartBackupForLessThan3MB() const { return mShouldStartBackupForLessThan3MB; }
    bool shouldConsiderForWebdavTransfer() const { return mShouldConsiderForWebdavTransfer; }
    int numberOfFiles() const { return mNumberOfFiles; }

    // Size of the item itself (a link is not followed); 0 when it cannot be read.
    static quint64 itemSize(const QString &path);

private:
    // Writes the list under its name and index and raises that index.
    void writeList(const QStringList &lines, bool isWifi);
    // Takes the pending array's paths under the lock and empties it.
    QStringList takePending(bool isWifi);
    // The array of the new-line names file this operation's names go to.
    QString newLineListKey() const;
    QString newLineTrace(bool fourLists) const;
    // Counts the path; false (the path then stays out of every list) for a name with a line feed.
    bool considerPath(const QString &path, quint64 size, bool fourLists, QVariantList *newLineNames,
                      bool *newLineNamesRead);
    bool isFATDestination() const;
    bool isMountedWritableVolumeHolding(const QString &path) const;

    std::unique_ptr<QuarvelFileSystemEnumerator> mBackupsetEnumerator;
    mutable std::mutex mLockforEnumeratedFile; // also guards mFoundMissingFiles
    QStringList mEnumeratedFilePaths;
    QStringList mEnumeratedFilePathsLessThan_3MB_ForWifiDevice;
    quint64 mProcessFilesCreatedLessThan3mbCount = 0;
    bool mShouldStartBackupForLessThan3MB = false;
    bool mShouldConsiderForWebdavTransfer = false;
    int mNumberOfFiles = 4;
    bool mIsExcludeUpdated = false;
    bool mIsFATDestination = false;
    QStringList mFoundMissingFiles; // set files listed as missing that the walk met
};

// Makes this creator the enumeration manager's list creator.
void installEnumerationListCreator();
