#pragma once

#include "engine/enumeration/CDPController.h"
#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"

#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Continuous protection of the account signed in on the console profile: the change watcher's
// records are collected and, on each tick of a repeating timer, a plain account's changed paths are
// backed up through the engine shell as a continuous-protection backup (start type 2).
class VornCDPBackupController : public QuarvelVornCDPBackupController, public CDPChangeReceiver {
public:
    // What the controller needs of the engine shell and the coordinator; a missing one is traced.
    struct Services {
        std::function<void(const QVariantMap &details)> startCDPBackupOperationWithDetails;
        // Dedup accounts of type 1: the shell decides whether a continuous backup is due.
        std::function<void(const QString &user, const QString &profile, bool fromTimer)> initiateCDPBackup;
        // A backup (operation type 0) of the pair runs.
        std::function<bool(const QString &user, const QString &profile)> isBackupRunning;
    };
    // Every pause counts in these seconds; tests make them short.
    struct Timings {
        std::chrono::milliseconds second{1000};
    };

    explicit VornCDPBackupController(Services services);
    ~VornCDPBackupController() override;

    void initializeCDPControllerForUser(const QString &user, const QString &profile) override;
    void timerCallForInitilazeCDP(const QVariantMap &details) override;
    void receivedCDPUpdateMessageWithDetails(const QVariantMap &details) override;
    void changeBackupSetArray() override;
    void excludeChanged() override;
    void stopCDPController() override;
    void keepPendingChangesForNextStart() override;
    bool isCDPRunning() const override { return mIsCDPRunning.load(); }
    QString watchedUserName() const override;
    QString watchedProfileName() const override;
    QStringList backupSetArray() const override;

    void updateCDP(const QVariantMap &record) override;
    // Lost events: the watched items are backed up again (plain) or walked again (dedup), and the
    // user's log says so.
    void changesMissed(const QStringList &watched) override;
    // One tick of the timer, as the timer thread runs it.
    void checkCDP();
    // The changed paths waiting for the next backup.
    QStringList pendingChanges() const;
    CDPController *cdpController() const { return mCdpController.get(); }

    // A continuous backup of the given paths (none: the rows a dedup account marked in its database).
    void startCDPBackup(const QStringList &paths) override;
    // The request a continuous backup is started with.
    static QVariantMap continuousBackupRequest(const QString &user, const QString &profile,
                                               const QStringList &paths);

    // Interval in seconds for a Frequency: 30 for 1, else 60 x f; 0 when outside 1 to 3,600.
    static int intervalForFrequency(qint64 frequency);
    QStringList filterBackupSetForCDP(const QStringList &paths) const;
    bool shouldConsiderForBackup(const QString &path) const;
    bool checkAnyScheduleJobNow() const;

private:
    friend class VornCDPBackupControllerTestAccess;
    // How long the pauses of every controller take.
    static std::mutex sTimingsLock;
    static Timings sTimings;
    static Timings timings();
    int accountType() const;
    QVariantMap readSettings() const;
    QString tempFilePath() const;
    void startCDPController();
    void removePreviousCDP();
    // Ends a replaced watch once the current one is in place, so that no change falls between the two.
    void endPreviousWatch(std::shared_ptr<CDPController> previous);
    void addPendingChange(const QString &path);
    void initializeCDP();
    void startWatcher();
    void startCDPTimerWithInterval(int seconds);
    void invalidateCDPTimer();
    void updateBackupSetArray();
    bool isBackupSetChanged() const;
    void resetFileFatcher();
    void writeCDPFilesToTempFileList();
    void cdpFilesFromTempFileList();
    bool doesExistInBackupSet(const QString &path) const;
    QStringList readBackupSet(QString *modified) const;
    bool pause(int seconds);

    Services mServices;
    std::shared_ptr<CDPController> mCdpController; // shared: a replacement waits on it outside the lock
    QString mUserName;
    QString mProfileName;
    mutable std::mutex mLock; // guards the fields below and cdpChanges
    QStringList mBackupSetArray;
    QString mLmdOfBackupSetFile;
    QStringList mCdpChanges; // in arrival order, each path once
    QSet<QString> mCdpChangeSet;
    std::unique_ptr<QuarvelOperationFileExcludeController> mExcludeController;
    qint64 mCurrentSelectionStatus = 0;
    std::atomic<bool> mIsCDPRunning{false};
    std::atomic<bool> mIsResettingWatcher{false};
    std::atomic<bool> mNoEnumerationTraced{false};

    // The timer: a thread that ticks until told to stop.
    std::mutex mTimerLock;
    std::condition_variable mTimerWake;
    bool mTimerStop = false;
    std::thread mTimerThread;
};
