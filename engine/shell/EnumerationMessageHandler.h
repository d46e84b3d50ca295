#pragma once

#include "engine/shell/EnumerationMessages.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class DedupFileEnumeration;
class EnumerationShellServices;
class SerialQueue;
class ZazivurAvevezController;

// The enumeration and file-database messages over the registry's enumerations and the accounts'
// backup-state databases. A restart of a walk (stop, database emptied, a pause, a new walk) runs
// on one serial queue of its own, so the main thread never waits and restarts keep their order;
// each new walk runs on a thread of its own.
class EnumerationMessageHandler : public EnumerationMessages {
public:
    struct Timings {
        std::chrono::milliseconds afterCleanup{3000};
        std::chrono::milliseconds beforeDeleteCount{1000};
    };

    EnumerationMessageHandler(ZazivurAvevezController &controller, std::shared_ptr<EnumerationShellServices> services);
    ~EnumerationMessageHandler() override;

    void setTimings(const Timings &timings) { mTimings = timings; }

    void handleEnumeration(const QVariantMap &data) override;
    void deleteFilesDB(const QVariantMap &data) override;
    void handleDeleteFilesFromDB(const IPCMessage &message) override;
    void excludeSettingsChanged(const QVariantMap &data) override;
    void handleBackupSetChanged(const QVariantMap &data) override;
    void handleLocalReIndexing(const QVariantMap &data) override;
    void startEnumeration(const QVariantMap &details) override;
    void updateCacheDBSkip(const QString &user, const QString &profile) override;
    void excludeSettingsChangesObservedForDedupUserFromRemote(const QVariantMap &details) override;

    void insertFilesDB(const QVariantMap &details);
    // A new enumeration of the set, registered and told who it reports to; null for no user.
    std::shared_ptr<DedupFileEnumeration> createFileEnumerationObject(const QString &user, const QString &profile,
                                                                      const QString &backupType);
    // "UpdateFileCount" with zero counts, unless it is continuous backup or enumerations are off.
    void updateFileDetailsClient(const QString &profile, const QString &user, const QString &backupType, bool isCDP);
    void updateUI(const QVariantMap &details);
    // Waits until every queued restart has run (tests, shutdown).
    void waitForRestarts();

private:
    bool dedupStatusAllowsEnumeration() const;
    void restartWalk(const QString &user, const QString &profile, const QString &backupType, bool replaced,
                     bool newBucket);
    void startWalk(const std::shared_ptr<DedupFileEnumeration> &enumeration, bool selected,
                   const QStringList &paths = {});
    void sendUpdateFileCount(const QString &profile, const QString &user, const QVariantMap &data);

    ZazivurAvevezController &mController;
    std::shared_ptr<EnumerationShellServices> mServices;
    std::unique_ptr<SerialQueue> mQueue;
    // The walks this handler started, stopped and joined when it goes.
    std::mutex mWalksLock;
    struct Walk {
        std::shared_ptr<DedupFileEnumeration> enumeration;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Walk> mWalks;
    Timings mTimings;
    std::atomic<bool> mIsDeleteAction{false};
};
