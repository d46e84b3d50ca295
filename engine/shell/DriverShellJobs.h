#pragma once

#include "engine/driver/DriverJob.h"
#include "engine/shell/LegacyJobHooks.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class DriverLink;
class DriverPaths;
class QuarvelEngineSecretFiles;
class QuarvelScheduleItem;
class ZazivurAvevezController;

// The older path's hand-overs (a scheduled item, a continuous backup's changed files) run as
// driver jobs of the controller: the account from the profile's sign-in details, password and
// key as owner-only files of the profile's user, the engines as that user. One job at a time;
// a job that still runs refuses the next. Storage-service, rsync-kind and dedup accounts (the
// device id and server root from the account's device file).
class DriverShellJobs {
public:
    struct Options {
        // The transfer engine; the configuration's "ExecuterPathVorn" ("ExecuterPathRsync" for an
        // rsync-kind account) when empty.
        QString executable;
        std::optional<QuarvelEngineTimings> timings;
    };

    DriverShellJobs(ZazivurAvevezController &controller, const DriverPaths &paths, DriverLink *link);
    ~DriverShellJobs();

    void setOptions(Options options) { mOptions = std::move(options); }
    // The status window's sync strip, refreshed after each output read of a job.
    void setDisplaySyncStatus(std::function<void()> display) { mDisplaySyncStatus = std::move(display); }
    LegacyJobHooks::JobStart executeScheduledJob(const QString &account, const QString &profile,
                                                 const QuarvelScheduleItem &item);
    // `paths` are the account's changed files.
    LegacyJobHooks::JobStart executeContinuousBackup(const QString &account, const QString &profile,
                                                     const QStringList &paths);
    // The running job's cut-off stop; nothing without a job.
    void stopBackupDueToCutoff();
    // The running job's engines (1 or 2); none runs and nothing stops without a job.
    bool engineRunning(int engine) const;
    void stopEngine(int engine);
    // Every cancel: the running job's Wi-Fi unzips and uploads stop.
    void stopUnarchivingForWifdUredod();

private:
    LegacyJobHooks::JobStart start(const QString &account, const QString &profile, std::optional<QStringList> paths,
                                   std::shared_ptr<QuarvelScheduleItem> item);
    // Once the job has ended its secret files go.
    void reap();

    ZazivurAvevezController &mController;
    const DriverPaths &mPaths;
    DriverLink *mLink;
    Options mOptions;
    std::function<void()> mDisplaySyncStatus;
    mutable std::mutex mLock;
    std::shared_ptr<QuarvelEngineSecretFiles> mSecrets;
    std::unique_ptr<DriverJob> mJob;
    // Ended jobs are kept a while: a delayed step of their end (the scheduler's update) may still
    // be due on the event loop.
    struct Retired {
        QDateTime ended;
        std::unique_ptr<DriverJob> job;
    };
    std::vector<Retired> mRetired;
    QTimer mReaper;
};
