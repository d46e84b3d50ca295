#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>

class DriverState;

// The progress of a file the driver's dedup and database-fed flows find already on the server:
// the file is recorded as backed up, and a "Progress" message shows the job's bytes and files
// with the file's size, at most one send per 0.25 s.
class DriverSyncedProgress {
public:
    struct Hooks {
        // The file is recorded as backed up in the listing database.
        std::function<void(const QString &path)> addBackedUpFile;
        // "Progress" to every monitor, and to the account's own applications when asked.
        std::function<void(const QVariantMap &message, bool toAccountApplications)> sendProgress;
        // The remaining-time text of the engine's status window.
        std::function<void(const QString &text)> estimatedTimeShown;
        // The job stops for a low battery.
        std::function<void(const QString &reason)> cancelBackup;
        // The account's entry of "BatteryStatus.plist" in the application root.
        std::function<QVariantMap()> batteryStatus;
        std::function<void(const QString &line)> trace;
        // When the run's elapsed-time timer began.
        std::function<QDateTime()> timerStarted;
        std::function<QDateTime()> now;
        std::function<quint32(quint32 min, quint32 max)> random;
    };

    DriverSyncedProgress(DriverState &state, int accountType, Hooks hooks);

    // `record`: {FILE_PATH, FILE_SIZE, "transferMode"}.
    void update(const QVariantMap &record);

private:
    DriverState &mState;
    const int mAccountType;
    Hooks mHooks;
};
