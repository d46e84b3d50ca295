#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>

// What the ends of an engine run and of a job ask of the rest of the driver and of the engine:
// the engines, the clock, the logs, messages and reports, and the files a job leaves. The driver's
// run installs the engine's own; tests record the calls. Every action has an empty default so
// that a part can be tested alone; the queries answer "nothing running, nothing found".
class DriverEndServices {
public:
    virtual ~DriverEndServices() = default;

    // ---- Engines (1 or 2)
    virtual bool engineRunning(int) const { return false; }
    virtual void stopEngine(int engine) { done(QStringLiteral("stopEngine %1").arg(engine)); }
    // Reads the ended run's error file; may set the retry flag and the stop reasons.
    virtual void parseErrorFile(int engine) { done(QStringLiteral("parseErrorFile %1").arg(engine)); }
    // Starts the engine again on the list it holds.
    virtual void loadSharing(int engine) { done(QStringLiteral("loadSharing %1").arg(engine)); }
    // Moves a list into the engine's source; for an rsync restore the list's parent line is
    // answered (empty otherwise). False when the list cannot be loaded.
    virtual bool loadList(int engine, const QString &list, bool rsyncRestore, QString *parent)
    {
        Q_UNUSED(parent)
        done(QStringLiteral("loadList %1 %2%3").arg(engine).arg(list, rsyncRestore ? " restore" : ""));
        return true;
    }
    // The engine's retry marker of the progress window is shown.
    virtual bool retryMarkerShown(int) const { return false; }
    virtual void showRetryMarker() { done(QStringLiteral("showRetryMarker")); }
    // The other engine's runner still marks an operation as running.
    virtual bool operationRunning(int) const { return false; }
    virtual void cleanExecutables() { done(QStringLiteral("cleanExecutables")); }

    // ---- Time: `later` runs the call on the driver's thread after the pause.
    virtual void later(std::chrono::milliseconds pause, std::function<void()> then) = 0;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    virtual void pause(std::chrono::milliseconds) {}
    virtual void stopBackupDueToCutoff() { done(QStringLiteral("stopBackupDueToCutoff")); }

    // ---- Logs, messages and reports
    virtual void trace(const QString &line) { Q_UNUSED(line) }
    virtual void daemonTrace(const QString &line) { Q_UNUSED(line) }
    virtual void daemonSessionLine(const QString &line) { done(QStringLiteral("daemonSession: ") + line); }
    virtual void sessionLine(const QString &line) { done(QStringLiteral("session: ") + line); }
    virtual void summaryLine(const QString &line) { done(QStringLiteral("summary: ") + line); }
    // "Progress" with the state ("Success", "Retry") to the monitors and, when asked, the account.
    virtual void sendProgress(const QString &state) { done(QStringLiteral("progress ") + state); }
    virtual void sendReports(const QString &text) { done(QStringLiteral("reports: ") + text); }
    virtual void sendDesktopNotification(const QVariantMap &details)
    {
        done(QStringLiteral("desktopNotification ") + details.value(QStringLiteral("ErrorMessage")).toString());
    }
    virtual void uploadSessionLog(const QString &text) { done(QStringLiteral("uploadSessionLog: ") + text); }
    // The session-log keeper's start of the operation ("MM/dd/yyyy hh:mm:ss AP").
    virtual QString operationStartTime() const { return {}; }
    // A run starts now: the keeper's start is this run's, not a text an earlier operation left.
    virtual void markOperationStart() {}
    // The monitors' log line of the run ("InProgressLog" to every monitor; the action is not sent).
    virtual void sendInProgressLog(const QString &opType, const QString &action, const QString &status,
                                   const QString &start, const QString &end)
    {
        done(QStringLiteral("logLine %1|%2|%3|%4|%5").arg(opType, action, status, start, end));
    }
    // "ScheduledBackupStatus" "Start", then the tooltip text, to every monitor.
    virtual void sendScheduleStatus(const QString &toolTip) { done(QStringLiteral("scheduleStatus ") + toolTip); }
    // A message of the given type to the signed-in account's applications of the job's profile.
    virtual void sendClientMessage(const QString &type) { done(QStringLiteral("clientMessage ") + type); }
    // A continuous-protection run's session log joins the day's log.
    virtual void keepContinuousLog() { done(QStringLiteral("keepContinuousLog")); }
    // 0 success, 1 success with failures within the user's tolerance, 2 failed.
    virtual int operationStatus() { return 0; }
    virtual QVariantMap desktopDetails() { return {}; }
    virtual QString nextScheduledItemText() { return {}; }
    virtual void writeHardLimitDetailsToLogSendnotification() { done(QStringLiteral("hardLimitNotice")); }
    virtual void writeQuotaExcededDetailsToLogSendnotification()
    {
        done(QStringLiteral("quotaExceededNotice"));
    }
    virtual void countBackupFailure(const QString &text) { done(QStringLiteral("countBackupFailure: ") + text); }
    virtual void stopProgressChannel(const QString &operation, const QString &type)
    {
        done(QStringLiteral("stopProgressChannel %1 %2").arg(operation, type));
    }
    // The web console hears every 5 s that the job's lists are being prepared, until they are
    // made; the job's first transfer item ends that too (true when it still ran).
    virtual void startPreparingList(const QString &operation, const QString &type)
    {
        Q_UNUSED(operation)
        Q_UNUSED(type)
    }
    virtual bool stopPreparingList() { return false; }

    // ---- The account and its listing
    // 0 storage, 1 and 2 dedup, 3 rsync.
    virtual int accountType() const { return 0; }
    virtual bool dedupServerAccount() const { return false; }
    virtual qint32 numberOfFilesInSync() { return 0; }
    virtual void updateUsedQuota(double) {}
    virtual void flushListing(int engine) { done(QStringLiteral("flushListing %1").arg(engine)); }
    virtual void notifyListing() { done(QStringLiteral("notifyListing bckp")); }
    virtual void updateStatusCleanInDBInBackground() { done(QStringLiteral("updateStatusCleanInDB")); }
    // A file of an online backup is on the account: queued to be marked as backed up.
    virtual void addBackedUpFile(const QString &path) { Q_UNUSED(path) }
    virtual void dedupCleanup() { done(QStringLiteral("dedupCleanup")); }

    // ---- The job's state on disk and on screen
    virtual void closeProgressWindow() { done(QStringLiteral("closeProgressWindow")); }
    // Saves and uploads the extended attributes of the Time Machine folders of a finished
    // backup's set.
    virtual void backupXattributes() {}
    virtual void postScheduleSettings() { done(QStringLiteral("postScheduleSettings")); }
    virtual void deleteProcessFiles() { done(QStringLiteral("deleteProcessFiles")); }
    virtual void writeSchedulerState(const QString &state) { done(QStringLiteral("schedulerState ") + state); }
    virtual void stopRSyncOperation() { done(QStringLiteral("stopRSyncOperation")); }
    virtual void startRSyncOperation() { done(QStringLiteral("startRSyncOperation")); }
    virtual void stopSizing() { done(QStringLiteral("stopSizing")); }
    virtual void clearSchedulerBackupStatus() { done(QStringLiteral("clearSchedulerBackupStatus")); }
    // The status files name the account whose scheduled (or continuous) job now runs.
    virtual void setSchedulerBackupStatus(const QString &account, bool continuous)
    {
        done(QStringLiteral("setSchedulerBackupStatus %1%2").arg(account, continuous ? QStringLiteral(" CDP") : QString()));
    }
    virtual void logoutLine() { done(QStringLiteral("logoutLine")); }
    virtual void releaseBackupDictionaries() { done(QStringLiteral("releaseBackupDictionaries")); }
    virtual void logTransferCounts() { done(QStringLiteral("logTransferCounts")); }
    virtual void checkForShutdown() { done(QStringLiteral("checkForShutdown")); }
    // Before the reports of an end that runs the shutdown check: whether a power-off follows.
    virtual void notePowerOffAfterJob() { done(QStringLiteral("notePowerOffAfterJob")); }
    virtual void parseErrorSummary() { done(QStringLiteral("parseErrorSummary")); }
    // Only the folders the list walk could not read, reported and forgotten.
    virtual void writePermissionDeniedFolders() { done(QStringLiteral("writePermissionDeniedFolders")); }
    virtual void cdpOff() { done(QStringLiteral("cdpOff")); }
    virtual void writePauseFileZero() { done(QStringLiteral("pauseFile 0")); }
    virtual void writeLocalBackupMarker() { done(QStringLiteral("localBackupMarker")); }
    // The Wi-Fi small-file phase: its 3-s finish check, the open archive, the journal at the end.
    virtual void startSmallFinishCheck() { done(QStringLiteral("startSmallFinishCheck")); }
    virtual void completeOpenArchive() { done(QStringLiteral("completeOpenArchive")); }
    virtual void endWifiPhase() { done(QStringLiteral("endWifiPhase")); }
    // The scheduler looks at the schedule file again ("updatescheduler").
    virtual void updateScheduler(const QVariantMap &request)
    {
        done(QStringLiteral("updateScheduler ") + request.value(QStringLiteral("Profile")).toString());
    }

protected:
    // Every action above lands here by default.
    virtual void done(const QString &action) { Q_UNUSED(action) }
};
