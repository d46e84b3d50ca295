#pragma once

#include <QString>

// Small questions the engine controller's older paths ask: the console user's noted home, whether
// a program runs, and whether a scheduled backup may start now.
namespace ControllerRoutines {

// The text of "userhomePath.txt" in the engine's root folder; empty when there is none.
QString userHomeDirectory();
// Exactly one process of that name runs.
bool isApplicationRunning(const QString &processName);
// A scheduled backup of `account` may start: not while the controller is about to restart a backup
// (traced), nor while the windowed application runs an interactive backup of the same account.
// The status file is made when missing.
bool shouldExecuteBackup(const QString &account, bool backupWillRestart);

} // namespace ControllerRoutines
