#pragma once

#include "engine/driver/DriverBackedUpFiles.h"
#include "engine/driver/DriverCancelHandOver.h"
#include "engine/driver/DriverEndServices.h"
#include "engine/driver/DriverPaths.h"
#include "engine/driver/DriverProcessFiles.h"
#include "engine/driver/DriverRsyncControl.h"
#include "engine/driver/DriverScheduleRearm.h"
#include "engine/driver/DriverState.h"

#include <QObject>
#include <QPointer>

#include <atomic>

#include <functional>

// The engine's own answers to the ends of a driver job: traces and session lines into the
// engine's logs and the job's session log, "Progress" messages by the schedule-progress rule, the
// scheduler state file, the job's process files, the rsync cancel marker and the schedule re-arm.
// Delayed calls run on the event loop of the given context's thread. What belongs to the engine
// runs themselves (running, stopping, loading lists) comes from the run that owns the engines.
class DriverJobServices : public DriverEndServices {
public:
    struct Engines {
        std::function<bool(int engine)> running;
        std::function<void(int engine)> stop;
        std::function<void(int engine)> loadSharing;
        std::function<bool(int engine, const QString &list, bool rsyncRestore, QString *parent)> loadList;
        std::function<void(int engine)> parseErrorFile;
        // The engine's runner still marks an operation as running (its child or its last reads).
        std::function<bool(int engine)> operationRunning;
    };

    // What the engine's shell does at a job's end with the job's own counts: the counts summary,
    // the session record and its upload, the report, the logout line, the scheduled job's failure
    // count, the shutdown check and the notices' details. A step the shell did not give is traced
    // as skipped, never done quietly.
    struct Session {
        std::function<void()> logTransferCounts;
        std::function<void()> logoutLine;
        std::function<void(const QString &status)> uploadSessionLog;
        std::function<void(const QString &status)> sendReports;
        std::function<void(const QString &text)> countBackupFailure;
        std::function<void()> checkForShutdown;
        std::function<void()> notePowerOffAfterJob;
        std::function<QVariantMap()> desktopDetails;
        std::function<QString()> nextScheduledItemText;
        std::function<void()> clearSchedulerBackupStatus;
        std::function<void(const QString &account, bool continuous)> setSchedulerBackupStatus;
        std::function<void()> notifyListing;
        std::function<void(const QString &operation, const QString &type)> stopProgressChannel;
        // The console's preparing-list item while the job's lists are made; its stop answers
        // whether it still ran.
        std::function<void(const QString &operation, const QString &type)> startPreparingList;
        std::function<bool()> stopPreparingList;
        // A business account gets no quota notice.
        std::function<bool()> businessAccount;
        // The engine's SSL tunnel processes end.
        std::function<void()> cleanExecutables;
        // A continuous backup's session log joins the day's log.
        std::function<void()> keepContinuousLog;
        // The account's quota record takes the used size (MiB) the run has counted.
        std::function<void(double usedMegabytes)> updateUsedQuota;
        // The engine's size calculation of the set stops.
        std::function<void()> stopSizing;
        // The console's scheduler channels are told to look at the schedule again.
        std::function<void(const QVariantMap &request)> updateScheduler;
    };

    DriverJobServices(DriverState &state, const DriverPaths &paths, DriverLink *link, QObject *context,
                      Engines engines);
    void setSession(Session session) { mSession = std::move(session); }

    // 0 storage, 1 and 2 dedup, 3 rsync.
    void setAccountType(int type) { mAccountType = type; }
    int accountType() const override { return mAccountType; }
    // The files found in sync: the engines' count for an online job of a dedup or rsync account,
    // else the entries of the run's sync list.
    qint32 numberOfFilesInSync() override;
    // How the job ended by its counts: 0 nothing failed, 1 failed files within the account's
    // allowed share ("NotifyFaiulreValue"), 2 above it or a connection failure without any.
    int operationStatus() override;
    // A dedup account (type 1 or 2).
    bool dedupServerAccount() const override { return mAccountType == 1 || mAccountType == 2; }
    // The pause file of the scheduled account back to "0".
    void writePauseFileZero() override;

    bool engineRunning(int engine) const override;
    void stopEngine(int engine) override;
    void parseErrorFile(int engine) override;
    void loadSharing(int engine) override;
    bool loadList(int engine, const QString &list, bool rsyncRestore, QString *parent) override;
    bool operationRunning(int engine) const override;
    // Engine one's retry marker shows from a delayed retry's restart until the next output the
    // parsing reads; nothing shows engine two's.
    bool retryMarkerShown(int engine) const override { return engine == 1 && mEngineOneRetryMarker; }
    void showRetryMarker() override { mEngineOneRetryMarker = true; }
    void clearRetryMarkers() { mEngineOneRetryMarker = false; }

    void later(std::chrono::milliseconds pause, std::function<void()> then) override;
    // Blocks the calling thread: the stopped engines' children get the time to let go of their
    // process files before these are removed, and the stunnel its port before a restart.
    void pause(std::chrono::milliseconds length) override;

    void trace(const QString &line) override;
    void daemonTrace(const QString &line) override;
    void daemonSessionLine(const QString &line) override;
    void sessionLine(const QString &line) override;
    void summaryLine(const QString &line) override;
    void sendProgress(const QString &state) override;
    void sendClientMessage(const QString &type) override;
    void sendScheduleStatus(const QString &toolTip) override;
    QString operationStartTime() const override;
    void markOperationStart() override;
    // "localBackup" in the account's application folder, as the profile's user.
    void writeLocalBackupMarker() override;
    void sendInProgressLog(const QString &opType, const QString &action, const QString &status,
                           const QString &start, const QString &end) override;
    // The monitors' schedule status "Start" and the tooltip that goes with it, in sending order.
    static QList<QVariantMap> scheduleStatusMessages(const QString &toolTip);
    // The end-of-run report of both engines' errors (`DriverErrorReport`).
    void parseErrorSummary() override;
    void writePermissionDeniedFolders() override;
    // A failed file of a type-1 account is no longer considered in the account's checksum table.
    void markNotConsidered(const QString &path);

    void logTransferCounts() override;
    void logoutLine() override;
    void uploadSessionLog(const QString &status) override;
    void sendReports(const QString &status) override;
    void countBackupFailure(const QString &text) override;
    void checkForShutdown() override;
    void notePowerOffAfterJob() override;
    QVariantMap desktopDetails() override;
    QString nextScheduledItemText() override;
    void clearSchedulerBackupStatus() override;
    void setSchedulerBackupStatus(const QString &account, bool continuous) override;
    void notifyListing() override;
    void stopProgressChannel(const QString &operation, const QString &type) override;
    void startPreparingList(const QString &operation, const QString &type) override;
    bool stopPreparingList() override;
    void cleanExecutables() override;
    void keepContinuousLog() override;
    void updateUsedQuota(double usedMegabytes) override;
    void stopSizing() override;
    void updateScheduler(const QVariantMap &request) override;
    // The job's dedup flow ends: its loops and queued link work stop.
    void dedupCleanup() override
    {
        if (mDedupCleanup)
            mDedupCleanup();
    }
    void setDedupCleanup(std::function<void()> cleanup) { mDedupCleanup = std::move(cleanup); }
    // "ShowDesktopNotification" with the details to every monitor.
    void sendDesktopNotification(const QVariantMap &details) override;
    // The quota texts to the daemon session log, the session log and (outside a continuous
    // backup) its summary, then the report; once per job, and never for a business account.
    void writeHardLimitDetailsToLogSendnotification() override;
    void writeQuotaExcededDetailsToLogSendnotification() override;
    // The job's progress ends: the pause file back to "0", "Progress" "Success" (outside a
    // continuous backup), "ScheduledBackupStatus" "Terminate" and "SetResumeState" to the monitors.
    void closeProgressWindow() override;
    // The per-run lists and tables of the ended backup.
    void releaseBackupDictionaries() override;
    // The run is no longer a continuous backup's, nor is the session log's keeper.
    void cdpOff() override;

    void postScheduleSettings() override;
    void deleteProcessFiles() override;
    void writeSchedulerState(const QString &state) override;
    void stopRSyncOperation() override;
    void startRSyncOperation() override;
    // The rsync account's tunnel to its server, started before the engines use it.
    bool launchStunnel() { return mRsync.launchStunnel(); }
    void backupXattributes() override
    {
        if (mBackupXattributes)
            mBackupXattributes();
    }
    void setBackupXattributes(std::function<void()> save) { mBackupXattributes = std::move(save); }
    void addBackedUpFile(const QString &path) override { mBackedUp->addBackedUpFile(path); }
    // At the job's end the engines' reports are all read: the queued files are marked at once.
    void updateStatusCleanInDBInBackground() override;
    // The job's queued listing records are written (they are all engine one's).
    void flushListing(int) override
    {
        if (mFlushListing)
            mFlushListing();
    }
    void setFlushListing(std::function<void()> flush) { mFlushListing = std::move(flush); }
    // The Wi-Fi device small-file phase of the job that owns these services.
    struct WifiPhase {
        std::function<void()> startFinishCheck;
        std::function<void()> completeOpenArchive;
        std::function<void()> end;
    };
    void setWifiPhase(WifiPhase phase) { mWifiPhase = std::move(phase); }
    void startSmallFinishCheck() override
    {
        if (mWifiPhase.startFinishCheck)
            mWifiPhase.startFinishCheck();
    }
    void completeOpenArchive() override
    {
        if (mWifiPhase.completeOpenArchive)
            mWifiPhase.completeOpenArchive();
    }
    void endWifiPhase() override
    {
        if (mWifiPhase.end)
            mWifiPhase.end();
    }

private:
    QString profile() const;
    void writeQuotaNotice(const QString &notice);
    // Runs the shell's step, or traces that there was none.
    template <typename F, typename... A> auto sessionStep(const char *name, const F &step, A &&...args) const
    {
        if (!step) {
            skipped(name);
            return decltype(step(std::forward<A>(args)...))();
        }
        return step(std::forward<A>(args)...);
    }
    void skipped(const char *name) const;
    void appendToFile(const QString &path, const QString &line) const;

    DriverState &mState;
    const DriverPaths &mPaths;
    DriverLink *mLink;
    QPointer<QObject> mContext;
    Engines mEngines;
    DriverProcessFiles mProcessFiles;
    DriverRsyncControl mRsync;
    DriverScheduleRearm mRearm;
    int mAccountType = 0;
    std::function<void()> mBackupXattributes;
    const std::shared_ptr<DriverBackedUpFiles> mBackedUp = std::make_shared<DriverBackedUpFiles>(mState);
    DriverCancelHandOver mHandOver{mState, {.listing = mBackedUp, .settle = std::chrono::milliseconds(0)}};
    std::function<void()> mFlushListing;
    std::function<void()> mDedupCleanup;
    std::atomic<bool> mEngineOneRetryMarker{false};
    WifiPhase mWifiPhase;
    Session mSession;
};
