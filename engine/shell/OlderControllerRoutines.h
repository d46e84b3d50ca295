#pragma once

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>

// Routines of the engine controller's older paths: the scheduled-job progress switch, the check
// for other engines at start, and the switch from a local to an online backup of an account.
namespace OlderControllerRoutines {

// Turns the progress display of scheduled jobs off in the engine's preferences ("DeamonPreferencePath")
// and closes the older progress display.
bool hideShowProgress(const std::function<void()> &closeProgressWindow);

// The show-progress command: the progress display of scheduled jobs on in the engine's preferences
// ("DeamonPreferencePath", an empty dictionary when missing); the file is written only when the value
// changes. True when it was written.
bool showProgressForScheduledJobs();

// The progress part of the logout watcher: drops a finished request of the older progress display
// and answers whether desktop notifications stand in for a hidden progress display (progress on,
// a scheduled job of the older path running); with progress off the display is closed.
bool checkForShowProgress(const QString &profile, bool legacyBackupRunning,
                          const std::function<void()> &closeProgressWindow);

// How many engine processes (by executable name) run as that user, read from the process table.
int engineProcessCount(const QString &user);
// Another engine already serves this machine: one runs as the console user (other than root), or
// a second one runs as root.
bool anotherEngineRuns(const QString &consoleUser);

struct SwitchServices {
    // Hands a request to the older job path ("BackupRestore").
    std::function<void(const QVariantMap &request)> checkForBackup;
    // The older path's scheduled backup of the account and profile that runs now, if any: its
    // backup type, or -1.
    std::function<int(const QString &account, const QString &profile)> runningScheduledBackupType;
    // Removes the account's scheduled items and cancels the running backup.
    std::function<void(const QString &account, const QString &profile)> dropScheduledAndCancel;
    // Runs `then` after the delay (the engine's main loop).
    std::function<void(std::chrono::milliseconds, std::function<void()> then)> later;
};
// Stops the account's interactive local backup on the profile and, 20 seconds later, restarts its
// online backup through the older job path.
void stopLocalBackupAndStartOnlineBackup(const QString &account, const QString &profile, const SwitchServices &services);

} // namespace OlderControllerRoutines
