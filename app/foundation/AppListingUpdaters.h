#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class DataBaseWrapper;
class LocalQVDatabaseWrapper;

// What the listing updaters take from the application shell's main controller.
struct ListingUpdaterHost {
    // The computer's folder name in the account.
    std::function<QString()> mpcName;
    // Sends one message to the engine over the local link; false when it was not sent.
    std::function<bool(const QVariantMap &message)> sendData;
};

// The windowed application's updater of the account's online listing database. Each one made
// becomes the shared one; the shell makes a fresh one at every sign-in.
class AppOnlineListingUpdater {
public:
    static std::shared_ptr<AppOnlineListingUpdater> make();
    // The last one made; one is made when there is none.
    static std::shared_ptr<AppOnlineListingUpdater> sharedDBManager();

    // The listing-database details file is the engine's to write (it lies in the account's
    // root-owned folder); the application only keeps its host.
    void setMainController(ListingUpdaterHost host);
    // The folder of the account's listing database.
    QString pathToUpdate() const;
    // The local paths recorded at or below `path` for an rsync account; nothing when the listing
    // cannot be opened.
    std::optional<QStringList> getAllEntriesFromMainDBForRsyncWithPathLike(const QString &path) const;

private:
    AppOnlineListingUpdater() = default;
    mutable std::mutex mLock;
    ListingUpdaterHost mHost;
};

// The windowed application's updater of a local device's listing database: deletions made on the
// local-restore device are journaled in that device's listing folder, where the engine merges them
// (a dedup account's go to the engine as a "DeleteFilesFromDB" message instead). The working folder
// is the local-restore device's while a deletion batch runs; each journal opens in the folder its
// setter chose, so that switch never moves another journal.
class AppLocalListingUpdater : public QObject {
public:
    static std::shared_ptr<AppLocalListingUpdater> make();
    static std::shared_ptr<AppLocalListingUpdater> sharedDBManager();
    // A fresh one for a new backup destination, with the shared one's host and account kind.
    static std::shared_ptr<AppLocalListingUpdater> renew();
    ~AppLocalListingUpdater() override;

    void setMainController(ListingUpdaterHost host);
    void setIsDedupServer(bool dedup) { mIsDedupServer = dedup; }

    // The working folder: the backup destination's listing folder (made when a journal opens there).
    QString pathToUpdate() const;
    // Set the working folder and answer it (empty when it has none).
    QString setPathToUpdate();
    // The local-restore device's listing folder, made when missing.
    QString setPathToUpdateForLocalRestore();
    // A new journal in the backup destination's or the local-restore device's listing folder;
    // nothing when it cannot be made.
    std::unique_ptr<LocalQVDatabaseWrapper> openTempDB();
    std::unique_ptr<LocalQVDatabaseWrapper> openTempDBForLocalRestore();

    // Queues a path deleted on the local-restore device ("/a/b.txt", a folder as "/a/"); the queue
    // goes to one batch once the caller's event-loop turn ends.
    void addFileToDelete(const QString &path);
    // Hands the queue to a batch now.
    void deleteQueuedFiles();
    // Waits for the batches under way.
    void waitForDeletions();
    void stopDBOperationImmediately() { mStopImmediately = true; }

    // The facade the engine's updater owns too; the application never calls it.
    DataBaseWrapper &commonDatabaseHandler() { return *mCommonDatabaseHandler; }

private:
    AppLocalListingUpdater();
    static QString preparedFolder(int fileNumber, bool make);
    std::unique_ptr<LocalQVDatabaseWrapper> openJournalIn(const QString &folder);
    void threadToUpDateDeleteFiles(const QStringList &paths);
    bool sendDeletionsToEngine(const QStringList &paths);

    mutable std::mutex mLock;
    ListingUpdaterHost mHost;
    QString mPathToUpdate;
    QStringList mFilesToDelete;
    bool mBatchPending = false;
    std::atomic<bool> mIsDedupServer{false};
    std::atomic<bool> mStopImmediately{false};
    std::unique_ptr<DataBaseWrapper> mCommonDatabaseHandler;
    std::mutex mBatchesLock;
    std::vector<std::thread> mBatches;
};
