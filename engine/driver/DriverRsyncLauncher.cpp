#include "engine/driver/DriverRsyncLauncher.h"

#include "engine/driver/DriverListPlacement.h"
#include "engine/driver/DriverPaths.h"
#include "engine/driver/DriverQuotaFit.h"
#include "engine/driver/DriverRsyncCommandLine.h"
#include "engine/driver/DriverState.h"

#include <QFile>
#include <QFileInfo>

DriverRsyncLauncher::DriverRsyncLauncher(DriverState &state, const DriverPaths &paths, DriverListPlacement &placement,
                                         DriverQuotaFit *quotaFit, Hooks hooks)
    : mState(state), mPaths(paths), mPlacement(placement), mQuotaFit(quotaFit), mHooks(std::move(hooks))
{
}

void DriverRsyncLauncher::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
}

DriverRsyncLauncher::Start DriverRsyncLauncher::makeStart(int engine, bool restart, const QString &restoreFolder)
{
    const Inputs in = mHooks.inputs ? mHooks.inputs() : Inputs();
    DriverRsyncLaunch launch;
    QString password;
    {
        std::lock_guard lock(mState.lock());
        launch.engine = engine;
        launch.restore = mState.isRestore;
        launch.restart = restart;
        launch.dedup = in.dedup;
        launch.tunnel = mState.mIsUseSSL;
        launch.executable = mState.mZephaneExecutorPath;
        launch.user = mState.guserName;
        launch.server = mState.gServerName;
        launch.destinationPath = mState.mDestinationPath;
        password = mState.gPasswordString;
    }
    launch.errorFile = mPaths.pathForKey(engine == 1 ? QStringLiteral("SchedulerEngine1ErrorPath")
                                                     : QStringLiteral("SchedulerEngine2ErrorPath"));
    launch.listFile = mPlacement.sourceFile(engine);
    {
        std::lock_guard lock(mState.lock());
        launch.cancelFile =
            mPaths.profilePath(QStringLiteral("RSyncCancelFilePath"), mState.currentDaemonOperationProfile);
    }
    launch.tunnelPort = in.tunnelPort;
    launch.plainPort = in.plainPort;
    if (!in.restoreTunnelPort.isEmpty())
        launch.restoreTunnelPort = in.restoreTunnelPort;
    if (!in.restorePlainPort.isEmpty())
        launch.restorePlainPort = in.restorePlainPort;
    launch.multipleComputers = in.multipleComputers || DriverVornLauncher::isMultipleMacEnabled(mState, mPaths);
    launch.restoreFolder = restoreFolder;
    launch.restoreDestination = in.restoreDestination;
    if (launch.restore) {
        launch.user = in.accountUser;
        launch.server = in.accountServer;
        // A restore through the tunnel starts it itself; a backup's run has started it.
        if (launch.tunnel && mHooks.launchStunnel)
            mHooks.launchStunnel();
        trace((restart ? QStringLiteral("Destination path is %1") : QStringLiteral("Destination Path %1"))
                  .arg(launch.restoreDestination));
    }
    Start start;
    start.engine = engine;
    // Each engine's data files, fresh for every start.
    const QString folder = QFileInfo(launch.listFile).path();
    start.outputData = QStringLiteral("%1/RsyncOutData_%2.txt").arg(folder).arg(engine);
    start.errorData = QStringLiteral("%1/RsyncErrorData_%2.txt").arg(folder).arg(engine);
    start.outputOnStandardOutput = true;
    QFile::remove(start.outputData);
    QFile::remove(start.errorData);
    start.arguments = DriverRsyncCommandLine::arguments(launch);
    start.environment = DriverVornCommandLine::environment(false, password);
    return start;
}

bool DriverRsyncLauncher::fireBackupProcessForEngine(int engine, const QString &list)
{
    const bool one = engine == 1;
    bool restore = false;
    {
        std::lock_guard lock(mState.lock());
        mState.mBackupRestoreProgressDisplayed = false;
        restore = mState.isRestore;
    }
    QString folder;
    if (restore)
        folder = mPlacement.setRestoreSourceFileContents(list, engine);
    else
        mPlacement.setSourceFileContents(list, engine);
    // A restore list names the account's files: the upload quota says nothing of it.
    if (mQuotaFit && !restore)
        mQuotaFit->checkforBackupQuotaLimitForEngine(engine);
    trace(one ? QStringLiteral("Start of fireBackupProcessForEnginge1WithFile  ")
              : QStringLiteral("Start of fireBackupProcessForEnginge2WithFile  "));
    {
        std::lock_guard lock(mState.lock());
        ++(mState.isLessThan3MBBackupStartedSchB ? mState.mBackupsetCountOnTheFly_LessThan3MB
                                                 : mState.mBackupsetCountOnTheFly);
        mState.mRsyncListingStr.clear();
    }
    Start start = makeStart(engine, false, folder);
    QFile::remove(mPaths.pathForKey(engine == 1 ? QStringLiteral("SchedulerEngine1ErrorPath")
                                                : QStringLiteral("SchedulerEngine2ErrorPath")));
    const QString line = start.arguments.join(QLatin1Char(' '));
    if (one && mHooks.daemonSessionLine)
        mHooks.daemonSessionLine(QStringLiteral("fireBackupProcessForEnginge1WithFile  --- string is (%1)").arg(line));
    const auto commandTraces = [this, &line] {
        {
            std::lock_guard lock(mState.lock());
            trace(QStringLiteral("PC Flag is (%1)").arg(mState.mIsUseSSL ? 1 : 0));
        }
        trace(line);
    };
    // Engine two names its command line whether or not its list is there.
    if (!one)
        commandTraces();
    if (!QFileInfo::exists(mPlacement.sourceFile(engine))) {
        if (one) {
            trace(QStringLiteral("fireBackupProcessForEnginge1WithFile: 1 source file not exist"));
            trace(QStringLiteral("Exit of fireBackupProcessForEnginge1WithFile  "));
        } else {
            trace(QStringLiteral("fireBackupProcessForEnginge2WithFile: 2 source file not exist"));
            trace(QStringLiteral("Exit of fireBackupProcessForEnginge2WithFile  "));
        }
        return false;
    }
    if (one)
        commandTraces();
    if (mHooks.start)
        mHooks.start(start);
    if (!one)
        trace(QStringLiteral("Exit of fireBackupProcessForEnginge2WithFile  "));
    return true;
}

bool DriverRsyncLauncher::processLoadSharingForEngine(int engine)
{
    trace(QStringLiteral("Start of processLoadSharingForEngine:  "));
    QFile::remove(mPaths.pathForKey(engine == 1 ? QStringLiteral("SchedulerEngine1ErrorPath")
                                                : QStringLiteral("SchedulerEngine2ErrorPath")));
    QString folder;
    bool restore = false, retry = false;
    {
        std::lock_guard lock(mState.lock());
        folder = mState.mLoadSharerParentPathFolder;
        restore = mState.isRestore;
        retry = (engine == 1 ? mState.mRetryCountEngine1 : mState.mRetryCountEngine2) > 0;
    }
    // A next list is fitted like a first one; a retry runs a list already fitted, whose size the
    // quota has already given up.
    if (mQuotaFit && !restore && !retry)
        mQuotaFit->checkforBackupQuotaLimitForEngine(engine);
    const Start start = makeStart(engine, true, folder);
    trace(start.arguments.join(QLatin1Char(' ')));
    if (!QFileInfo::exists(mPlacement.sourceFile(engine))) {
        trace(engine == 1 ? QStringLiteral("ProcessLoadSharingForEngine: 1 source file not exist")
                          : QStringLiteral("ProcessLoadSharingForEngine: 2 source file not exist"));
        if (mHooks.clearBackupStatus)
            mHooks.clearBackupStatus(engine);
        trace(QStringLiteral("Exit of processLoadSharingForEngine:"));
        return false;
    }
    if (!retry && mHooks.rollSessionSizes)
        mHooks.rollSessionSizes(engine);
    if (mHooks.start)
        mHooks.start(start);
    trace(QStringLiteral("Exit of processLoadSharingForEngine:"));
    return true;
}
