#pragma once

#include <QList>
#include <QString>

// The engine's small routines that keep its working area in order: its machine-wide folders, the
// trace logs trimmed at their limits, a scheduler tunnel left from a run of this engine stopped,
// the console user's home noted, and the older transfer path's status keys cleared.
namespace EngineHousekeeping {

struct LogLimit {
    QString key;  // the configuration key of the log
    qint64 bytes; // deleted from this size on
};
// The logs `cleanupLogFiles` trims, in its order.
const QList<LogLimit> &logLimits();

// Makes the engine's root and log folders when missing (root's, 0755: never writable by others),
// and the console user's data folder as that user.
void checkForApplicationSupportFolders(const QString &consoleProfile);
// Deletes each log of the table that reached its limit, unless logs are to be retained; a link in
// a log's place is removed, never followed.
void cleanupLogFiles();
// Asks a running rsync-style run of the console user to stop and ends a scheduler tunnel this
// engine started (found by its program name among its own processes; kill(2), no shell).
void killPreviousZephaneSchRsyncExcutables(const QString &consoleProfile);
// "userhomePath.txt" in the engine's root folder: the console user's home.
void writeUserHomePath(const QString &home);
// Removes "Schedule" from the status file and "CDP" from "CDPbkpstat.plist" beside it; a file
// without its key is not rewritten.
void clearSchedulerBackupStatus();
// Stores the account under "Schedule" in the status file (made when missing) and, for a continuous
// backup, under "CDP" in "CDPbkpstat.plist" beside it. A link in a file's place is left alone.
void setSchedulerBackupStatus(const QString &account, bool continuous);

} // namespace EngineHousekeeping
