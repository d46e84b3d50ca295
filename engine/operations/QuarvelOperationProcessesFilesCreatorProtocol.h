#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// A list creator's reports to its manager, from the creator's threads.
class QuarvelOperationProcessesFilesCreatorProtocol {
public:
    virtual ~QuarvelOperationProcessesFilesCreatorProtocol() = default;
    virtual void didStartEngineFileCreation() {}
    // {"totalFilesConsidered", "totalFileSizeConsidered"} as unsigned 64-bit numbers, and for a
    // list whose creator knows the sizes of the files it names, their sum under kListedFileSize;
    // the list's base name ("File" or "Wifi_File").
    static inline const QString kListedFileSize = QStringLiteral("listedFileSize");
    virtual void didCreateFileWithIndex(qint64 index, const QVariantMap &cumulativeStatistics,
                                        const QString &fileName) = 0;
    virtual void didEncounterFileErrorFileListCreationWithDetails(const QVariantMap &details)
    {
        (void)details;
    }
    virtual void didCompleteFileListCreationWithDetails(const QVariantMap &details) = 0;
    // A file the run's transfer engines need could not be written (a full disk, say): the run
    // cannot go on. Reported once, before the listing's end.
    virtual void didFailToWriteRunFile(const QString &reason) = 0;
    // The first file small enough for the Wi-Fi device's WebDAV transfer.
    virtual void encounteredLessThan3MBForQuarvelWifiDevice() {}

    // Sets the key to 1 in the operation's extra data.
    virtual void updateOperationExtraDataWithKey(const QString &key) { (void)key; }
    // Sets the key to the value in the operation's extra data.
    // A restore's paths where the account holds a file and a folder and cannot tell which it
    // stored last, each restored in one shape (a list of texts).
    static inline const QString kUncertainShapesKey = QStringLiteral("EDUncertainShapePaths");
    virtual void noteOperationExtraData(const QString &key, const QVariant &value)
    {
        (void)key;
        (void)value;
    }
    // An item of the set left out for a reason the session log names (a link).
    virtual void didSkipItem(const QString &path, const QString &reason)
    {
        (void)path;
        (void)reason;
    }
    virtual void didSkipUnnamedItems(qint64 count, const QString &reason)
    {
        (void)count;
        (void)reason;
    }
    // New totals, as the statistics of didCreateFileWithIndex.
    virtual void updateFileCountAndShowPercentage(const QVariantMap &statistics) { (void)statistics; }
    // A database record ({"FILE_PATH", "FILE_SIZE", ...}) of a file the server already holds.
    virtual void updateSyncFilesCount(const QVariantMap &record) { (void)record; }
    virtual void updateSyncFileCountFromSyncModule() {}
    // Database records of files the server already holds, to be shown as synced.
    virtual void showProgressUIForRecords(const QVariantList &records, const QVariantMap &statistics)
    {
        (void)records;
        (void)statistics;
    }
    virtual void didCreateLinkFileWithIndex(qint64 index, const QVariantMap &cumulativeStatistics,
                                            const QString &fileName)
    {
        (void)index;
        (void)cumulativeStatistics;
        (void)fileName;
    }
    virtual void didCompleteLinkFileCration() {}
    virtual void didCompleteErrorFilesCration() {}
    // Every engine run, backup and link, has ended and the pool waits for more lists.
    virtual bool allEnginesLaunchedAnWaiting() { return false; }
};
