#include "engine/driver/DriverVornEngines.h"

#include "engine/driver/DriverPaths.h"
#include "engine/driver/DriverState.h"
#include "common/platform/SafeFile.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QThread>

#include <unistd.h>

DriverVornEngines::DriverVornEngines(Parts parts)
    : m(std::move(parts)), mContext(m.context), mPlacement(m.state, m.paths)
{
    DriverVornLauncher::Hooks hooks;
    hooks.start = [this](const DriverVornLauncher::Start &start) { startChild(start); };
    hooks.inputs = m.inputs;
    hooks.placeList = [this](int engine, const QString &list) { return mPlacement.setSourceFileContents(list, engine); };
    hooks.volumeMounted = m.volumeMounted;
    hooks.ejectedVolumeStop = m.ejectedVolumeStop;
    hooks.trace = m.trace;
    hooks.clearBackupStatus = [this](int engine) { clearBackupStatus(engine); };
    hooks.moveSessionSizes = [this](int engine) {
        std::lock_guard lock(m.state.lock());
        sessionSizes(engine).moveInto(engine == 1 ? m.state.mCumulativeSizeTillPreviousSession1
                                                  : m.state.mCumulativeSizeTillPreviousSession2);
    };
    mLauncher = std::make_unique<DriverVornLauncher>(m.state, m.paths, m.quotaFit, std::move(hooks));
    DriverRsyncLauncher::Hooks rsync;
    // The child is always started on the context's thread, whose event loop carries its reports.
    rsync.start = [this](const DriverRsyncLauncher::Start &start) { onContext([this, start] { startChild(start); }); };
    rsync.inputs = m.rsyncInputs;
    rsync.launchStunnel = m.launchStunnel;
    rsync.clearBackupStatus = [this](int engine) { clearBackupStatus(engine); };
    rsync.trace = m.trace;
    rsync.daemonSessionLine = m.daemonSessionLine;
    rsync.rollSessionSizes = [this](int engine) { sessionSizes(engine).rollOver(); };
    mRsyncLauncher = std::make_unique<DriverRsyncLauncher>(m.state, m.paths, mPlacement, m.quotaFit, std::move(rsync));

    for (int number = 1; number <= 2; ++number) {
        DriverEngine::Parts engine;
        engine.number = number;
        engine.output = [this](const QString &lines, int n) {
            if (m.output)
                m.output(lines, n);
        };
        engine.error = [this](const QString &text, int n, int status) {
            if (m.error)
                m.error(text, n, status);
        };
        engine.finished = [this](int n) {
            busy(n) = false;
            if (m.finished)
                m.finished(n);
        };
        engine.timings = m.timings;
        mEngines[number - 1] = std::make_unique<DriverEngine>(engine);
    }
}

DriverVornEngines::~DriverVornEngines()
{
    retire();
}

void DriverVornEngines::retire()
{
    // Starts and stops still queued on the context's thread find the engines gone.
    std::lock_guard lock(mAlive->lock);
    mAlive->alive = false;
}

void DriverVornEngines::waitForLaunches()
{
    if (!mRsyncBackupLaunches.isCurrent())
        mRsyncBackupLaunches.sync([] {});
}

void DriverVornEngines::onContext(std::function<void()> work)
{
    if (!mContext)
        return;
    if (QThread::currentThread() == mContext->thread()) {
        work();
        return;
    }
    // The context outlives a retired job: what is still queued for this one runs only while it is there.
    QMetaObject::invokeMethod(
        mContext.data(),
        [alive = mAlive, work = std::move(work)] {
            std::lock_guard lock(alive->lock);
            if (alive->alive)
                work();
        },
        Qt::QueuedConnection);
}

bool DriverVornEngines::storageService() const
{
    std::lock_guard lock(m.state.lock());
    return m.state.mIsVornUser;
}

void DriverVornEngines::clearBackupStatus(int engine)
{
    // The engine whose list is gone starts nothing: it no longer counts as running when the job
    // looks whether both have stopped.
    busy(engine) = false;
    if (m.clearBackupStatus)
        m.clearBackupStatus(engine);
}

bool DriverVornEngines::running(int engine) const
{
    return mBusy[engine == 1 ? 0 : 1].load();
}

void DriverVornEngines::startChild(const DriverVornLauncher::Start &start)
{
    QString profile;
    {
        std::lock_guard lock(m.state.lock());
        profile = m.state.currentDaemonOperationProfile;
    }
    // The child runs as the profile's user, set for each start: the job decides whose it is.
    DriverEngine &child = engine(start.engine);
    child.setProfile(profile);
    // The engine writes its error file itself but cannot make files in a root run folder: the
    // file is made for the profile's user first (a link or other thing there is refused).
    const QString errors = m.paths.pathForKey(start.engine == 1 ? QStringLiteral("SchedulerEngine1ErrorPath")
                                                                : QStringLiteral("SchedulerEngine2ErrorPath"));
    const auto owner = QuarvelOperationFileAccess::fileOwnerOfProfile(profile);
    if (!errors.isEmpty() && owner && ::geteuid() == 0) {
        QString reason;
        if (!SafeFile::prepareFor(errors, *owner, &reason)) {
            if (m.trace)
                m.trace(QStringLiteral("The error file of engine %1 cannot be made: %2").arg(start.engine).arg(reason));
            busy(start.engine) = false;
            return;
        }
    }
    if (!child.start(start))
        busy(start.engine) = false;
}

bool DriverVornEngines::rsyncBackup() const
{
    std::lock_guard lock(m.state.lock());
    return !m.state.mIsVornUser && !m.state.isRestore;
}

void DriverVornEngines::launchStep(int engine, std::function<bool()> step)
{
    auto work = [this, engine, step = std::move(step)] {
        if (!step())
            busy(engine) = false;
    };
    if (rsyncBackup())
        mRsyncBackupLaunches.async(std::move(work));
    else
        onContext(std::move(work));
}

void DriverVornEngines::launch(int engine, const QString &list)
{
    if (busy(engine).exchange(true))
        return;
    launchStep(engine, [this, engine, list] {
        return storageService() ? mLauncher->VornfireBackupProcessForEngine(engine, list)
                                : mRsyncLauncher->fireBackupProcessForEngine(engine, list);
    });
}

DriverJobServices::Engines DriverVornEngines::services()
{
    DriverJobServices::Engines engines;
    engines.running = [this](int engine) { return running(engine); };
    engines.operationRunning = [this](int engine) { return this->engine(engine).runner().IsOperationIsRunning(); };
    engines.stop = [this](int engine) { onContext([this, engine] { this->engine(engine).stop(); }); };
    engines.loadSharing = [this](int engine) {
        if (busy(engine).exchange(true))
            return;
        launchStep(engine, [this, engine] {
            return storageService() ? mLauncher->VornProcessLoadsharing(engine)
                                    : mRsyncLauncher->processLoadSharingForEngine(engine);
        });
    };
    engines.loadList = [this](int engine, const QString &list, bool rsyncRestore, QString *parent) {
        if (!rsyncRestore)
            return mPlacement.setSourceFileContents(list, engine);
        *parent = mPlacement.setRestoreSourceFileContents(list, engine);
        return true;
    };
    engines.parseErrorFile = [this](int engine) {
        if (!m.parseErrorFile)
            return;
        const QString file = m.paths.pathForKey(engine == 1 ? QStringLiteral("SchedulerEngine1ErrorPath")
                                                            : QStringLiteral("SchedulerEngine2ErrorPath"));
        m.parseErrorFile(engine, file, this->engine(engine).runner().terminationStatus());
    };
    return engines;
}
