#pragma once

#include "engine/foundation/QVServerDatabaseUpdater.h"

#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class OperationQueue;
class UserDS;

// The updater of one (account, profile), kept by the registry for the life of the engine. Uploaded
// and linked files reach the account mirror in batches of 100; while the mirror is being
// downloaded (or is missing) uploaded files go to the checksum table of the backup-state database
// instead, which the end of the backup empties again.
class ServerDatabaseMirrorUpdater : public QVServerDatabaseUpdater {
public:
    static constexpr int kBatchSize = 100;

    ServerDatabaseMirrorUpdater(const QString &userName, const QString &profileName);
    ~ServerDatabaseMirrorUpdater() override; // drops the batches still waiting

    void startServerDBWatcher() override;
    void addBackupRecords(const QVariantMap &record) override;
    void addLinkRecords(const QVariantMap &record) override;
    void completePedingBackupRecordsUpdates() override;
    bool hasPendingBackupRecords() const override;
    bool isBackupUpdatesRunning() const override;
    bool isDBUpdateRunning() const override;
    void setCompletionStatus() override;
    void updateMasterDBOnBackupCompletion() override;

    qint64 updateCount() const { return mUpdateCount.load(); }
    bool didComplete() const { return mDidComplete.load(); }

    // Whether the account mirror is complete; by default its file exists and no download marker does.
    using MirrorCheck = std::function<bool(const QString &user)>;
    void setMirrorCheck(MirrorCheck check) { mMirrorCheck = std::move(check); }

private:
    friend class ServerDatabaseMirrorUpdaterTestAccess;
    void updateBackupRecordsIntoServerDB(const QVariantList &batch);
    void updateLinkRecordsIntoServerDB(const QVariantList &batch);
    bool isAccountMirrorDownloaded() const;
    void trace(const QString &line) const;

    QString mUserName;
    QString mProfileName;
    mutable std::mutex mDbUpdateLock;
    mutable std::mutex mLinkUpdateLock;
    QVariantList mBackupRecords;
    QVariantList mLinkRecords;
    std::atomic<bool> mDidComplete{false};
    std::atomic<qint64> mUpdateCount{0};
    MirrorCheck mMirrorCheck;
    std::unique_ptr<OperationQueue> mBackupUpdateQueue;
    std::unique_ptr<OperationQueue> mLinkUpdateQueue;
    std::unique_ptr<OperationQueue> mMasterDBUpdates;
};

// Has the registry make updaters of this class.
void installServerDatabaseUpdaters(UserDS &registry);
