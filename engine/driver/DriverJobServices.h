#pragma once

#include "driver/DriverBackedUpFiles.h"
#include "driver/DriverCancelHandOver.h"
#include "driver/DriverEndServices.h"
#include "driver/DriverPaths.h"
#include "driver/DriverProcessFiles.h"
#include "driver/DriverRsyncControl.h"
#include "driver/DriverScheduleRearm.h"
#include "driver/DriverState.h"

#include <QObject>
#include <QPointer>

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
    };

    DriverJobServices(DriverState &state, const DriverPaths &paths, DriverLink *link, QObject *context, Engines engines);

    // 0 storage, 1 and 2 dedup, 3 rsync.
    void setAccountType(int type) { mAccountType = type; }
    int accountType() const override { return mAccountType; }

    bool engineRunning(int engine) const override;
    void stopEngine(int engine) override;
    void parseErrorFile(int engine) override;
    void loadSharing(int engine) override;
    bool loadList(int engine, const QString &list, bool rsyncRestore, QString *parent) override;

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
    // "localBackup" in the account's application folder, as the profile's user.
    void writeLocalBackupMarker() override;
    void sendInProgressLog(const QString &opType, const QString &action, const QString &status,
                           const QString &start, const QString &end) override;
    // The monitors' schedule status "Start" and the tooltip that goes with it, in sending order.
    static QList<QVariantMap> scheduleStatusMessages(const QString &toolTip);
    // The end-of-run report of both engines' errors (`DriverErrorReport`).
    void parseErrorSummary() override;

    void postScheduleSettings() override;
    void deleteProcessFiles() override;
    void writeSchedulerState(const QString &state) override;
    void stopRSyncOperation() override;
    void startRSyncOperation() override;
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
    WifiPhase mWifiPhase;
};
