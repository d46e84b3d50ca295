#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>

class DriverState;
class QuarvelScheduleItem;

// What frames a driver run: the per-run reset with the account's bandwidth settings and the
// 3-second bandwidth watch (one at a time), and the stop of a scheduled backup at its cut-off.
class DriverRunDefaults {
public:
    struct Bandwidth {
        bool enabled = false;
        int value = 0; // percent: the idle value when "BandwidthThrottleForIdleKey" is on
    };
    struct Hooks {
        // Both engine runners' size bookkeeping back to 0.
        std::function<void()> resetEngineSizes;
        // The account's bandwidth settings shown (the status model).
        std::function<void(const Bandwidth &bandwidth)> showBandwidth;
        std::function<void()> writeThrottleFile;
        // The 3-s re-evaluation of throttle and cut-off; a cut-off reached stops this run.
        std::function<void()> updateBandwidthThrottleInfo;
        std::function<bool(int engine)> engineRunning;
        std::function<void(int engine)> stopEngine;
        std::function<void()> closeBackupProgressWindow;
        std::function<void()> stopRSyncOperation;
        std::function<void(const QuarvelScheduleItem *item, const QString &message)> writeBackupFailureCount;
        std::function<void(const QString &profile, const QString &account)> stopProgressChannel;
        std::function<void(const QString &line)> daemonTrace;
        std::function<void(const QString &line)> daemonSession;
    };

    // The watch timer lives on the thread of `context` (the constructing thread without one), whose
    // event loop runs it; a start or stop asked for elsewhere is queued there.
    DriverRunDefaults(DriverState &state, const QString &preferencesFile, Hooks hooks, QObject *context = nullptr);
    ~DriverRunDefaults();
    DriverRunDefaults(const DriverRunDefaults &) = delete;
    DriverRunDefaults &operator=(const DriverRunDefaults &) = delete;

    void loadBackupDefaults();
    void stopBackupDueToCutoff();
    // The engine preferences: the account's entry when the file has one, else its top level.
    static Bandwidth readBandwidth(const QString &preferencesFile, const QString &account);
    bool watching() const { return mTimer->isActive(); }
    // The run is over for good (its job is replaced): the watch stops.
    void stopWatch();
    // "ScThrottlechanged": the value (a number or numeric text) goes into the preference file under
    // `key`; the text shown for it ("%ld %") is answered. Nothing is written without a readable
    // file, a key or a numeric value; the file is replaced whole.
    static QString bandwidthThrottleVaclueChange(const QString &preferencesFile, const QString &key,
                                                 const QVariant &value);

private:
    void trace(const QString &line) const;

    DriverState &mState;
    QString mPreferencesFile;
    Hooks mHooks;
    // The timer's call-back reaches the hooks through this; the destructor empties it, so a
    // time-out already under way on the timer's thread ends before the hooks go.
    struct Watch {
        std::mutex lock;
        std::function<void()> update;
    };
    std::shared_ptr<Watch> mWatch = std::make_shared<Watch>();
    // Deleted on its own thread.
    QTimer *mTimer;
};
