#pragma once

#include "engine/driver/DriverBackupLists.h"
#include "engine/driver/DriverEndServices.h"
#include "engine/driver/DriverEngineCompletion.h"
#include "engine/driver/DriverJobEnds.h"
#include "engine/driver/DriverListFiles.h"
#include "engine/driver/DriverPaths.h"
#include "engine/driver/DriverRestoreLists.h"
#include "engine/driver/DriverRestoreSearchEvents.h"
#include "engine/driver/DriverState.h"

#include "engine/foundation/ThumbnailOperationManager.h"

#include <functional>
#include <memory>
#include <optional>
#include <thread>

// The two entries of a driver job: a backup of the state's backup set, whose lists are written on
// a thread of their own while the engines already run, and a restore of a restore set, whose lists
// are written before it returns. Each refuses early with its own texts (a job already running, an
// empty set, a dedup account without a server root, a restore location missing or not writable for
// the profile's user); otherwise the engines and their ends carry the job on. Without an engine
// launcher installed a job never starts: it fails with its reason.
class DriverRuns {
public:
    // What a run asks of the engine around the account; every part may be missing.
    struct Environment {
        // The account's notification details (its cut-off times).
        std::function<QVariantMap()> notificationDetails;
        // The logout-state file's entries; nothing when the file is missing. The console user's
        // name, and the engine's look at the console user.
        std::function<std::optional<QVariantList>()> logoutStates;
        std::function<QString()> consoleUserName;
        std::function<void()> consoleUserCheck;
        // One entry of the account's backup details in the listing database.
        std::function<void(const QString &key, const QVariant &value)> setBackupUserDetail;
        std::function<bool()> autosyncEnabled;
        // A local backup's Wi-Fi device: whether the destination is one and the maker's own, and
        // the profile's account folder, below which the small files are staged. The staging
        // folder is made with the profile user's rights.
        std::function<bool()> wifiDevice;
        std::function<bool()> quarvelWifiDevice;
        std::function<QString()> userFolder;
        std::function<bool(const QString &folder)> makeUserFolder;
        // A local backup's destination drive: the text of the profile's "DestinationDrivePath"
        // file, read with the profile user's rights.
        std::function<QString()> localDestinationRoot;
        // The scheduler's clean-up before a run: a leftover rsync run of the profile and the
        // scheduler's tunnel stopped, and the engine's logs trimmed at their limits.
        std::function<void()> killLeftovers;
        std::function<void()> cleanupLogFiles;
        // The account's thumbnail queue learns the computer's folder and the profile.
        std::shared_ptr<ThumbnailOperationManager> thumbnails;
    };
    struct Parts {
        DriverState &state;
        const DriverPaths &paths;
        DriverEndServices &services;
        DriverJobEnds &ends;
        const DriverListFiles &files;
        // 0 storage, 1 and 2 dedup, 3 rsync.
        int accountType = 0;
        // Starts an engine on its first list (the launch of the engine runs).
        std::function<void(int engine, const QString &list)> startEngine{};
        // The account's quota record ("USEDQUOTASIZE", "TOTALQUOTASIZE").
        std::function<QVariantMap()> quotaDetails{};
        // The exclusion rules in force (user rules; hidden and default rules).
        std::function<bool(const QString &path)> userExcluded{};
        std::function<bool(const QString &path)> otherExcluded{};
        // The rules' keys in force and whether any rule table has an entry at all: the set's
        // top-level items are filtered by them before the walk.
        std::function<QStringList()> exclusionKeys{};
        std::function<bool()> anyExclusionEntries{};
        std::function<std::unique_ptr<DriverRestoreSearchPort>()> makeSearch{};
        // The walk runs with the profile user's rights.
        std::function<void(std::function<void()> work)> asProfileUser{};
        // Whether the profile's user may list and enter, or enter, a folder (see `DriverBackupLists`).
        std::function<bool(const QString &folder, bool list)> userMayReach{};
        // The SSL tunnel of an rsync account that uses it (nothing for storage accounts).
        std::function<bool()> launchStunnel{};
        // The list side of a dedup account's online backup while its flows are on (in place of the
        // walk); nothing for other accounts.
        std::function<void()> dedupFlow{};
        std::function<bool()> dedupFlowsOn{};
        // A storage account's online backup while the flows are on: the database-fed flow takes
        // the filtered set over from the walk (a new walk of the set into the profile's
        // backup-state database, whose pages it hands to the engines); nothing for other accounts.
        std::function<void()> productionFlow{};
        // A local backup's Wi-Fi small-file path is made afresh once its folders are known.
        std::function<void()> prepareWifiPath{};
        // The per-run reset with the account's bandwidth and the start of the bandwidth watch.
        std::function<void()> loadBackupDefaults{};
        Environment environment{};
    };

    enum class Start {
        Started,
        JobInProgress,        // B0
        EmptySet,             // B1, R3
        CutoffBeforeStart,    // B2
        NoServerRoot,         // B3
        LocationNotWritable,  // R1
        LocationMissing,      // R2
        NothingToRestore,     // the search found nothing
        NoEngineLaunch,
        NoLocalDestination,   // a local backup without a destination drive or folder
        Failed,               // the set-up raised an exception: the job ends as failed
    };

    static inline const QString kNoEngineLaunch =
        QStringLiteral("Unable to perform the operation. Reason : The transfer engine cannot be started.");

    explicit DriverRuns(Parts parts);
    ~DriverRuns();

    // Reached only through the older schedule runner and folder watch, which the engine does not
    // start; the restore has no caller in the engine at all. Both stay whole for those paths.
    Start executeBackup();
    Start executeRestore(const QList<DriverRestoreLists::Entry> &restoreSet, const QString &restoreLocation);
    // The launcher's call when an engine child of the job ends.
    void processFinishedOfEngine(int engine) { mCompletion.processFinishedOfEngine(engine); }
    DriverEngineCompletion &completion() { return mCompletion; }
    // Waits for the backup's list writing (tests, and the engine's stop).
    void waitForLists();
    DriverRestoreSearchEvents *searchEvents() const { return mSearchEvents.get(); }
    // The restore's location is gone: its search stops (nothing when no search runs).
    void stopRestoreSearch()
    {
        if (mRestoreLists)
            mRestoreLists->stopSearch();
    }

    // "/" or the computer's own folder of the profile's multiple-computer state over the machine-wide
    // `stateFile` ("MYMAC_MAC" is written for a switched-on entry without one).
    static QString serverFolder(const QString &stateFile, const QString &account, const QString &profile = {});
    // The computer's entry of the multiple-computer state: whether its own folder is used, and
    // the folder's name (empty when not used).
    static std::pair<bool, QString> multipleComputers(const QString &stateFile, const QString &account,
                                                     const QString &profile = {});
    // The run's cut-off from the account's notification details: whether one applies, and when.
    static std::pair<bool, QDateTime> cutoff(const QVariantMap &details, bool local);
    // Used and still available quota from the account's record.
    static std::pair<double, double> quota(const QVariantMap &record);

private:
    Start backupSteps();
    Start restoreSteps(const QList<DriverRestoreLists::Entry> &restoreSet, const QString &restoreLocation);
    // A run whose set-up raised ends as a failed job; the engine itself keeps serving.
    void failAfterException();
    void resetForJob();
    bool failWithoutLauncher(bool restore);
    void logoutState(bool resendStart);
    void backupDetails(const QString &account, const QString &profile);
    // Where a backup over several computers goes, in the session logs (after `backupDetails`).
    void multipleComputerNote();
    // "Contents of the Backup set" with the set, to the daemon session log and the session log.
    void backupSetContents(const QStringList &set);
    void restoreStop(const QString &sessionText, const QString &daemonText, const QString &report);

    Parts m;
    DriverEngineCompletion mCompletion;
    std::unique_ptr<DriverBackupLists> mWalk;
    std::unique_ptr<DriverRestoreLists> mRestoreLists;
    std::unique_ptr<DriverRestoreSearchEvents> mSearchEvents;
    std::thread mWalkThread;
};
