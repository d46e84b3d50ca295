#pragma once

#include "engine/enumeration/FSWatcher.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class SerialQueue;

// What the change watcher hands its records to.
class CDPChangeReceiver {
public:
    virtual ~CDPChangeReceiver() = default;
    virtual void updateCDP(const QVariantMap &record) = 0;
    // Changes below these watched items may have gone unseen (events lost): they need a rescan.
    virtual void changesMissed(const QStringList &watched) { (void)watched; }
};

// Watches the online backup set of one (account, profile) and turns each file event into at most
// one change record {"Type", "data", "backUpType"}: "Creation", "Content_Modified", "Rename",
// "FolderMove" or "Delete".
class CDPController : public FSWatcherDelegate {
public:
    CDPController(QString userName, QString profileName, QString backupType, bool fromVorn);
    ~CDPController() override;

    void setMainController(CDPChangeReceiver *controller) { mMainController = controller; }
    // The backup set comes from the profile's "BackupsetPath" file unless a reader is given.
    void setBackupSetReader(std::function<QStringList()> reader) { mBackupSetReader = std::move(reader); }
    // The account's kind, for which exclusion applies to folders (dedup accounts ask the enumeration).
    void setDedupAccount(bool dedup) { mDedupAccount = dedup; }

    // Starts watching on a thread of its own and returns; the watch begins once waitUntilWatching says so.
    void startCDP();
    // Stops at once: queued events make no more records.
    void stopCDP();
    // True once the kernel source is in place (false when it could not be opened or on time-out).
    bool waitUntilWatching(int timeoutMs) const;
    bool isCDPStopped() const { return mIsCDPStopped.load(); }
    QStringList folderWatchList() const;

    void eventOccured(const FSData &data) override;
    void eventsMissed() override;
    // The record for one event, or none.
    std::optional<QVariantMap> recordForEvent(const FSData &data);

    void createFileAndFolderlist(QStringList &backupSet);
    bool shouldExcludeFile(const QString &path) const;
    bool shouldExcludeFromEnumeration(const QString &path) const;
    static bool shouldExcludeSymbolicLink(const QString &path);
    static QVariantMap getFileDetails(const QString &path);
    // Editors save through a file in the system's temporary folders moved over the document.
    static bool isSystemTemporaryPath(const QString &path);

private:
    QStringList backupSet() const;
    bool checkForVolume(const QString &path) const;
    bool shouldReenumerateForExcludedFolder(const QVariantMap &data) const;
    void filterEvents(const FSData &data);
    void updateCDP(const QVariantMap &record);

    QString mProfileName;
    QString mUserName;
    QString mBckUpType;
    bool mIsCDPFromVornAccount = true;
    bool mDedupAccount = false;
    std::function<QStringList()> mBackupSetReader;
    CDPChangeReceiver *mMainController = nullptr;
    std::unique_ptr<FSWatcher> mWatcher;
    std::unique_ptr<SerialQueue> mFilesystemEventQueue;
    std::thread mWatchThread;
    std::atomic<bool> mIsCDPStopped{true};

    mutable std::mutex mLock; // the sets below are written when watching starts
    QSet<QString> mFoldersInBackupSet;
    QSet<QString> mFilesInBackupSet;
    bool mRootVolIsInBackupSet = false;
    QStringList mFolderWatchList;
};
