#pragma once

#include "common/database/DataBaseWrapper.h"
#include "engine/listing/ListingWorkQueue.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The engine's upkeep of the listings between backups. A poll every 30 s merges the finished
// journals of the console user's backup and restore drives and refreshes the first account of the
// listing work queue on a thread of its own (one at a time): its online listing's journals are
// merged, the listing is rebuilt when asked, the system-information file is written and the account
// leaves the queue. An account whose listing details hold no password is dropped from the queue.
class ListingLifecycle {
public:
    struct Services {
        std::function<QString()> consoleUser;
        std::function<QString()> currentBackupAccount;
        std::function<bool()> isLocalBackupRunning;
        // The rebuild of an online listing from the service; without it a due rebuild is logged as
        // not done and the listing stays as it is.
        std::function<bool(const QString &account)> rebuild;
        // The system-information file and its upload; none writes nothing.
        std::function<void(const QString &account)> systemInfo;
        // Writes a profile's work queue with that user's rights; none writes it as the engine.
        std::function<bool(const QString &profile, const QString &path, const QByteArray &bytes)> queueWriter;
        // The account's used quota from its online listing; none leaves the stored quota as it is.
        std::function<void(const QString &account)> recomputeQuota;
        // Automatic sync of an rsync-type account after a scheduled backup, on the refresh's
        // thread; none leaves the account's files on the service.
        std::function<void(const QString &account)> autosync;
        // A merge of a drive's journals changed what the profile's restore view shows.
        std::function<void(const QString &account, const QString &profile)> restoreViewChanged;
        // Whether the profile signed in with the account: the queue lies in the profile's home, so
        // an account it names is refreshed only for a profile that acts for it. None lets every
        // queued account through.
        std::function<bool(const QString &profile, const QString &account)> profileActsFor;
    };

    explicit ListingLifecycle(Services services);
    ~ListingLifecycle();
    ListingLifecycle(const ListingLifecycle &) = delete;
    ListingLifecycle &operator=(const ListingLifecycle &) = delete;

    // Deletes unfinished journals left by an interrupted run and starts the poll.
    // A second call while the poll runs changes nothing.
    void initLDB(std::chrono::milliseconds interval = std::chrono::seconds(30));
    void uninitializeLDB();
    void poll();
    // Waits for the refresh the last poll started.
    void waitForRefresh();

    void updateDatabase(const QString &account);
    void performPostScheduleOperationForDedupUser(const QString &account);
    void updateLocalDBinBackground();
    void updateLocalDBinBackgroundForLocalRestore();
    // "DeleteFilesFromDB" for a local drive: the paths leave the drive's listing. Only the
    // sender's own profile is acted on.
    bool deleteRecordInLocalDB(const QVariantMap &data, const QString &senderProfile);

    // The local restore device the profile's own file names for the account; empty when none.
    QString localRestoreDrive(const QString &profile, const QString &account) const
    {
        return driveOf(QStringLiteral("LocalRestoreDestinationDrivePath"), profile, account);
    }

    // The console user's work queue, which the poll reads.
    ListingWorkQueue workQueue() const;
    ListingWorkQueue workQueueOfProfile(const QString &profile) const;
    QVariant ldbDetailForKey(const QString &account, const QString &key) const;
    void setLDBDetail(const QString &account, const QString &key, const QVariant &value);
    bool isLDBOperationInProgress() const { return mRefreshing; }
    void deleteProgressFiles();

private:
    void mergeDrive(const QString &driveKey, const QString &account, const QString &console);
    void mergeWifiJournals(const QString &folder);
    QString driveOf(const QString &driveKey, const QString &profile, const QString &account) const;
    void startRefresh(const QString &account);
    void endRefresh(const QString &account);
    // The hand-over to automatic sync when the last backup was a scheduled one that asked for it.
    void autosyncIfAsked(const QString &account, const QString &listing);
    void clearScheduleFlags(const QString &account);

    Services mServices;
    std::unique_ptr<DataBaseWrapper> mCommonDatabaseHandler;
    std::atomic<bool> mRefreshing{false};
    std::atomic<bool> mStop{false};
    std::mutex mLock;
    std::condition_variable mWake;
    std::thread mPoller;
    std::thread mRefresh;
    std::mutex mRefreshLock;
};
