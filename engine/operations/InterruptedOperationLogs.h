#pragma once

#include <QString>
#include <QVariantMap>

// What an engine that ended in the middle of an operation (killed, or the machine went down) left
// open, closed by the next start: the session log of each operation it had recorded as running,
// and the run folders of its runs.
class InterruptedOperationLogs {
public:
    InterruptedOperationLogs() = delete;

    // Closes the session log a job of the stale running-jobs record (CurrentJobsFile::takeStaleJobs,
    // {"profileName", "operationType", "operationStartType", ...}) left without its end: the
    // newest log of the profile's folder of its kind that has no summary gets the end of an
    // interrupted run and its summary, written as the profile's user, and the day's view-logs
    // file gets the run's record as failed. Returns the log closed; empty when none was open
    // (continuous backups share a day's log and are left as they are).
    static QString closeSessionLog(const QString &account, const QVariantMap &job);
    // Closes the open session log of every job in a stale running-jobs record; the logs closed.
    static QStringList closeSessionLogs(const QVariantMap &staleJobs);
    // Removes every run folder below the runs root ("<root>/<uid>/..."): no run outlives the engine
    // that made it. Nothing goes when the retain setting keeps the operations' files. Returns the
    // number of folders removed.
    static int sweepRunFolders(const QString &runsRoot);
};
