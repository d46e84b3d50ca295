#pragma once

#include "engine/foundation/LocalQuarvelDBManager.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Records what a backup to a local drive stored into the drive's listing database, so local
// restores can find it there: the operation manager hands over one record per stored file; every
// 1,001 records, and once more when the backup completes, a batch of listing records goes to the
// file through its queued wrapper, on a thread of its own. The completing call waits for every
// batch, so a finished backup's files are in the listing when its completion is reported.
// A writer never takes the gathering lock (its destination is fixed at hand-over), and nothing
// waits for a writer while holding that lock: a batch handed over after a cancel cleared the
// running flag must not leave the backup's thread and its writers waiting on each other.
class QuarvelOperationDataModel;
class QuarvelUserData;

class LocalListingUpdater : public LocalQuarvelDBManager {
public:
    static constexpr int kBatchSize = 1001;

    LocalListingUpdater();
    ~LocalListingUpdater() override;

    void setIsDedupServer(bool isDedup) override { mIsDedupServer = isDedup; }
    void setCoreOperationUserObject(const ListingJobDetails *manager) override;
    void setMIsLocalBackupRunning(bool running) override { mIsLocalBackupRunning = running; }
    void setMIsWifiDevice(bool wifi) override { mIsWifiDevice = wifi; }
    void addBackedUpFile(const QVariantMap &file) override;
    void addFilesToDB() override;
    void backupOperationFinished() override;
    // Finishes when nothing is left: waits for the batches already handed over (they are written
    // all the same); a completing call after it waits too, whatever the running flag says.
    void stopDBOperation() override;
    void stopDBOperationImmediately() { mStopImmediately = true; }
    bool isStopping() const { return mStopDBOperation; }

    // The folder of the listing on the drive ("LDBLocalFolder" for the drive and account).
    QString pathToUpdate() const;
    // Waits for the batches under way.
    void waitForWriters();

    // The listing file a batch goes to.
    QString databaseFileForBatch(const QMap<QString, QVariantMap> &files) const;

    // The listing file of an account in a drive's listing folder; a dedup account's is the one of
    // the device (computer folder) below "LDBNEW"; empty for a device that is not one folder name.
    static QString databaseFile(const QString &listingFolder, const QString &account, bool dedup,
                                const QString &device);
    // The listing row of one stored file ("VersionNumber", "mpcName", "folderID", "encFilename",
    // "checkSum"), read from the file as it stands; empty for a folder or a missing file.
    static QVariantList listingRecord(const QString &path, const QVariantMap &file, const QString &computer,
                                      bool dedup);
    // The rows go straight into the listing file, through its queued wrapper, opened with the
    // profile user's rights.
    static bool applyRecords(const QString &database, const QVariantList &records, bool dedup,
                             const QString &profile);

private:
    // A batch and where it goes, fixed when it is handed over.
    struct Batch {
        QMap<QString, QVariantMap> files;
        QString database;
        QString computer;
        QString profile; // the drive's listing is written with that user's rights
        bool dedup = false;
    };
    // Takes the gathered files as a batch; call with mLock held.
    Batch takeBatchLocked();
    // Starts the writer of a batch; never waits.
    void startWriter(Batch batch);
    // The drive listing's details for local restores ("LDBDetailsLocalFilePath" of the account).
    static void setLDBDetailsPList(const QuarvelUserData &user, int serverType);
    void writeBatch(const Batch &batch);
    QVariantList recordsOf(const QMap<QString, QVariantMap> &files, const QString &computer, bool dedup) const;

    mutable std::recursive_mutex mLock;
    QMap<QString, QVariantMap> mFilesToBackup; // listed files only (not under /private/)
    // The operation's data: its drive is known only once the backup has read its destination.
    std::shared_ptr<QuarvelOperationDataModel> mData;
    QString mUserName;
    QString mProfile; // whose drive it is: the listing is written with that user's rights
    QString mMpcName;
    std::atomic<bool> mIsDedupServer{false};
    std::atomic<bool> mIsLocalBackupRunning{false};
    std::atomic<bool> mIsWifiDevice{false};
    std::atomic<bool> mStopImmediately{false};
    std::atomic<bool> mStopDBOperation{false};
    std::mutex mWritersLock;
    std::vector<std::thread> mWriters;
};
