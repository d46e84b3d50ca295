#pragma once

#include "engine/enumeration/FSWatcher.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/OlderFolderWatchRules.h"
#include "common/utility/SafeArray.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The engine controller's older folder-watch protection of the console account: a watcher of the
// account's backup set, a queue of changed paths and a repeating check that hands them to the
// older transfer path. Continuous protection runs through the per-profile controllers, which
// watch the same backup sets: the engine never calls `initialize`, so a change is backed up once.
class OlderFolderWatch : public FSWatcherDelegate {
public:
    // What one start is about.
    struct Settings {
        QString account;
        QString profile;
        QStringList backupSet;
        qint64 enabled = 0;
        qint64 frequency = 0;
        // The backup-set file's modification time, as text: a change restarts the watch.
        QString backupSetStamp;
        bool excludeHiddenFiles = false;
        // Dedup accounts already protected by their own path are left alone.
        bool protectedElsewhere = false;
        // The changed paths wait here while a job of the older path runs.
        QString spoolFile;
    };

    // What the older transfer path answers to a hand-over.
    using HandOver = LegacyJobHooks::JobStart;

    struct Services {
        // A scheduled job is about to start or runs.
        std::function<bool()> scheduleJobSoon;
        // The older path runs a job now.
        std::function<bool()> legacyJobRunning;
        // Hands the selected paths of the account to the older transfer path.
        std::function<HandOver(const Settings &, const QStringList &paths)> executeBackup;
        // Tells the monitors of the profile (the root engine has no display).
        std::function<void(const QString &profile, const QString &message)> alert;
        // Cancels a continuous backup of this path.
        std::function<void()> cancelBackup;
        // The account is a storage-service account of the profile (its marker file exists); the
        // older path backs up no other kind.
        std::function<bool(const Settings &)> storageServiceAccount;
        // No interactive backup of the account runs in the windowed application.
        std::function<bool(const QString &account)> shouldExecuteBackup;
        // The continuous job handed over still runs (the transfer driver clears its flag at the
        // job's end).
        std::function<bool()> continuousJobRunning;
        // Tells the session-log keeper whether a continuous backup runs.
        std::function<void(bool)> markContinuousBackup;
        // The older path's check of the storage-service account before the hand-over.
        std::function<bool(const Settings &)> accountCheck;
        // The transfer engine's text of the last login check: why the account was refused.
        std::function<QString()> loginReply;
    };

    struct Timings {
        std::chrono::milliseconds watchDelay{2000};
        // Seconds of the interval, in this unit (tests shorten it).
        std::chrono::milliseconds second{1000};
        std::chrono::milliseconds cancelWait{5000};
    };

    explicit OlderFolderWatch(Services services) : OlderFolderWatch(std::move(services), Timings()) {}
    OlderFolderWatch(Services services, Timings timings);
    ~OlderFolderWatch() override;

    // (Re)starts watching for the account of `settings`; stops when its set is empty or protection
    // is off.
    void initialize(const Settings &settings);
    // Drops the timer and stops the watcher.
    void stop();

    // Watcher call-back (the reader's thread).
    void eventOccured(const FSData &data) override;
    // The timer's check: hands what was collected to the older transfer path.
    void startCDPBackup();

    // Selected paths of a queue: those whose parent is not itself listed and that still exist
    // (links resolved) with a size.
    static QStringList filterBackupSetForCDP(const QStringList &paths);
    // The settings of the account the profile last signed in with (its backup set, protection
    // switch and interval); an empty account when there is none. The hidden-file rule is the
    // engine controller's to answer.
    static Settings readSettings(const QString &profile);
    // The text the monitors get when the older path refused the account.
    static QString loginFailureReason(const QString &account, const QString &reply);
    // The report line traced with a refused sign-in.
    static QString notificationMarker(const QString &reply);

    bool isBackupRunning() const;
    void setBackupRunning(bool running) { mBackupRunning = running; }

private:
    friend class OlderFolderWatchTestAccess;
    void startTimer(qint64 intervalSeconds);
    void stopTimer();
    // The watch is for the profile's user: only changes she may see reach it.
    void startWatcher(const QStringList &backupSet, const QString &profile);
    void stopWatcher();
    QStringList takeSpool();
    void appendSpool(const QStringList &paths);
    void noContinuousBackup();

    Services mServices;
    Timings mTimings;
    OlderFolderWatchRules mRules;

    std::mutex mMutex; // initialize, stop and the check run one at a time
    Settings mSettings;
    QString mPreviousUser;
    qint64 mPreviousState = 0;
    qint64 mPreviousInterval = 0;
    QString mPreviousStamp;

    mutable std::mutex mQueueLock;
    SafeArray mFilesToBackup; // the watcher's call-back pushes while the check takes them all
    QStringList mCDPBackupFiles;
    std::atomic<bool> mBackupRunning{false};

    std::unique_ptr<FSWatcher> mWatcher;
    std::thread mWatchThread;
    std::thread mTimerThread;
    std::mutex mTimerLock;
    std::condition_variable mTimerWake;
    bool mTimerStop = false;
    bool mWatchStop = false;
};
