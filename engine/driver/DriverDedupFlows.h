#pragma once

#include "engine/driver/DriverDatabaseLoops.h"
#include "engine/driver/DriverDedupUploads.h"
#include "engine/driver/DriverListFiles.h"
#include "engine/driver/DriverSyncedProgress.h"
#include "engine/driver/DriverState.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class DataBaseController;
class DriverChecksumLinks;
class DriverEndServices;
class DriverJobEnds;
class ProfileEnumeration;

// The list side of a driver job for a dedup account's online backup. The profile's enumeration
// walks the backup set into the backup-state database and makes the checksums; the file-index
// sync check brings the database up to date with the server; the database's totals then decide
// the run: all in sync ends it at once, an account of type 2 feeds the database's pages to the two
// engines as dedup lines, an account of type 1 goes through the checksum table. Engine runs of the
// flow (the index search) run as the profile's user with the account's owner-only secret files.
// A storage account without dedup takes the production flow instead: a new walk of the set fills
// the emptied database beside the run and its walked files are fed to the engines page by page.
class DriverDedupFlows {
public:
    // What the flow's own engine runs need of the account.
    struct Account {
        QString executable;
        QString user;
        QString server;
        QString passwordFile; // owner-only file of the profile's user
        QString keyFile;      // empty: the account uses the default key
        // The sync check's proxy argument (its credentials in an owner-only file); empty without one.
        QString proxyArgument{};
    };
    struct Parts {
        DriverState &state;
        DriverEndServices &services;
        DriverJobEnds &ends;
        const DriverListFiles &files;
        // 1 or 2; 0 for a storage account's production flow.
        int accountType = 2;
        QString account{};
        QString profile{};
        std::function<Account()> inputs{};
        std::function<void(int engine, const QString &list)> startEngine{};
        std::function<bool(int engine)> engineRunning{};
        // How long the flow waits at most for a checksum pass that handles no file.
        std::chrono::seconds checksumStallLimit{600};
        // The pauses between the database's pages (1 s and 2 s by default); tests shorten them.
        double pauseScale = 1.0;
        // How long the checksum and link flow's last wait may see nothing run and files uncounted.
        std::chrono::seconds linkStallLimit{600};
        // The account-cancel handling of the engines' error texts; true when it ended the run.
        std::function<bool(const QString &text)> handleCancelAccount{};
        // "Progress" to every monitor, and to the account's own applications when asked.
        std::function<void(const QVariantMap &message, bool toAccountApplications)> sendProgressMessage{};
        // When the run's elapsed time began.
        std::function<QDateTime()> runStarted{};
        // The low-battery stop (see `DriverBatteryRule`).
        std::function<QVariantMap()> batteryStatus{};
        std::function<void(const QString &reason)> cancelBackup{};
    };

    static inline const QString kNoEnumeration =
        QStringLiteral("Unable to perform the Backup operation. Reason : The backup set of the dedup account cannot be "
                       "walked.");
    static inline const QString kChecksumsStalled =
        QStringLiteral("Unable to perform the Backup operation. Reason : The checksums of the backup set could not be "
                       "made.");

    explicit DriverDedupFlows(Parts parts);
    ~DriverDedupFlows();

    // The list thread's work: walk, checksums, sync check and the flow of the account's type.
    void run();
    // A storage account's database-fed production flow, on the list thread with the engine's
    // rights: files below a folder the profile's user cannot list or enter are left out.
    void runProduction();

    // Ends the run for a critical account error in an engine's error text; false for any other text.
    bool criticalErrorHandling(const QString &text);
    // The job's clean-up: the flow's waits and loops stop and its queued link work is dropped;
    // a one-shot engine run under way ends on its own.
    void dedupCleaupSection();

private:
    std::shared_ptr<DataBaseController> database() const;
    bool cancelled() const;
    // Waits while the walk is not done; false when the job was cancelled or the walk cannot run.
    bool walkAndChecksum();
    bool syncCheck();
    // The drives of the set the enumeration found gone go into the job's record of them.
    void takeEjectedVolumes();
    void fail(const QString &reason);
    void wait(std::chrono::milliseconds pause) const;
    // The database-fed loops' hooks both flows share: uploads, engines, stops, progress and pauses.
    void fillUploadHooks(DriverDatabaseLoops::Hooks &loops);
    QString portArgument() const;
    // One run of the flow's engine as the profile's user; its answer and error text are left at
    // the paths of its "--o=" and "--e=" arguments. Answers the run's own error text.
    QString runOneShot(const QStringList &arguments);
    void fetchChecksumsAndUpload(const std::shared_ptr<DataBaseController> &db);

    Parts m;
    // Set by the clean-up, cleared when a run begins.
    std::atomic<bool> mEnded{false};
    std::shared_ptr<ProfileEnumeration> mEnumeration;
    // Files found on the server already: recorded as backed up, their progress shown.
    std::unique_ptr<DriverSyncedProgress> mSynced;
    std::unique_ptr<DriverDedupUploads> mUploads;
    // Declared after the uploads: its link work runs on their queue and ends first.
    std::unique_ptr<DriverChecksumLinks> mChecksumLinks;
};
