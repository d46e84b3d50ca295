#pragma once

#include "engine/driver/DriverEngine.h"
#include "engine/driver/DriverJobServices.h"
#include "engine/driver/DriverListPlacement.h"
#include "engine/driver/DriverRsyncLauncher.h"
#include "engine/driver/DriverSessionSizes.h"
#include "engine/driver/DriverVornLauncher.h"

#include "common/platform/SerialQueue.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// The two engine children of a driver job: first starts and restarts through the storage-service
// launcher, or the rsync-kind launcher for an account without `mIsVornUser`, lists placed in the engines' source files, and the children's output, errors and ends
// handed to the job. Starts run on the thread of the given context (its event loop carries the
// children's reports), whichever thread asks for them; an engine counts as running from the
// moment a start is asked for until its child has ended.
class DriverVornEngines {
public:
    struct Parts {
        DriverState &state;
        const DriverPaths &paths;
        QObject *context = nullptr;
        DriverQuotaFit *quotaFit = nullptr;
        std::function<DriverVornLauncher::Inputs()> inputs{};
        std::function<bool(const QString &volume)> volumeMounted{};
        std::function<void(bool restart, const QString &volume)> ejectedVolumeStop{};
        std::function<void(const QString &line)> trace{};
        std::function<void(const QString &lines, int engine)> output{};
        std::function<void(const QString &text, int engine, int status)> error{};
        // The end of a child (the job's completion handling).
        std::function<void(int engine)> finished{};
        // An ended engine's whole error file, with the child's exit status.
        std::function<void(int engine, const QString &errorFile, int status)> parseErrorFile{};
        QuarvelEngineTimings timings{};
        // Rsync-kind accounts: the launch's inputs, the tunnel of a restore, the daemon session line
        // of engine one's launch.
        std::function<DriverRsyncLauncher::Inputs()> rsyncInputs{};
        std::function<bool()> launchStunnel{};
        // The end of a run whose engine's next list is gone when it is to be started.
        std::function<void(int engine)> clearBackupStatus{};
        std::function<void(const QString &line)> daemonSessionLine{};
    };

    explicit DriverVornEngines(Parts parts);
    ~DriverVornEngines();
    // Waits for the rsync backup launches already queued: they report through the job's parts,
    // which go before the engines do.
    void waitForLaunches();
    // The job goes: starts and stops still queued for the context's thread are dropped, and one
    // that runs there now is waited for.
    void retire();
    DriverVornEngines(const DriverVornEngines &) = delete;
    DriverVornEngines &operator=(const DriverVornEngines &) = delete;

    void setFinished(std::function<void(int engine)> finished) { m.finished = std::move(finished); }
    // The first start of an engine on a prepared list.
    void launch(int engine, const QString &list);
    // What the job's ends ask of the engines.
    DriverJobServices::Engines services();
    bool running(int engine) const;
    DriverVornLauncher &launcher() { return *mLauncher; }
    DriverRsyncLauncher &rsyncLauncher() { return *mRsyncLauncher; }
    DriverListPlacement &placement() { return mPlacement; }
    // The output parser's running totals of an engine's current list.
    void setSessionSizes(int engine, double transferred, double skipped)
    {
        sessionSizes(engine).setSession(transferred, skipped);
    }
    DriverSessionSizes &sessionSizes(int engine) { return mSessionSizes[engine == 1 ? 0 : 1]; }

private:
    void onContext(std::function<void()> work);
    void startChild(const DriverVornLauncher::Start &start);
    bool storageService() const;
    // A backup of an rsync-kind account: its launch leaves the context's thread.
    bool rsyncBackup() const;
    // Runs a launch step where it belongs; a launch that starts nothing frees the engine again.
    void launchStep(int engine, std::function<bool()> step);
    void clearBackupStatus(int engine);
    DriverEngine &engine(int number) { return *mEngines[number == 1 ? 0 : 1]; }
    std::atomic<bool> &busy(int number) { return mBusy[number == 1 ? 0 : 1]; }

    // Whether the engines are still there, for the work queued to the context's thread; the
    // destructor waits for one that runs.
    struct Alive {
        std::recursive_mutex lock;
        bool alive = true;
    };
    std::shared_ptr<Alive> mAlive = std::make_shared<Alive>();
    Parts m;
    QPointer<QObject> mContext;
    DriverListPlacement mPlacement;
    std::unique_ptr<DriverVornLauncher> mLauncher;
    std::unique_ptr<DriverRsyncLauncher> mRsyncLauncher;
    std::array<std::unique_ptr<DriverEngine>, 2> mEngines;
    std::array<std::atomic<bool>, 2> mBusy{};
    std::array<DriverSessionSizes, 2> mSessionSizes;
    // An rsync-kind backup's launches: the quota fit's dry run lasts as long as the engine takes,
    // so it runs here, in the order the starts were asked for, and only the child's start goes to
    // the context's thread. Declared last: it ends first, before what its blocks use.
    SerialQueue mRsyncBackupLaunches{QStringLiteral("Driver rsync backup launches")};
};
