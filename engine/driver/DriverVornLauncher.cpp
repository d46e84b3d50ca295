#include "engine/driver/DriverVornLauncher.h"

#include "engine/driver/DriverPaths.h"
#include "engine/driver/DriverQuotaFit.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/ProfileComputerState.h"
#include "common/platform/SystemLocations.h"

#include <QFile>
#include <QFileInfo>

namespace {

std::atomic<qint64> gErrorFileCount{1};

} // namespace

DriverVornLauncher::DriverVornLauncher(DriverState &state, const DriverPaths &paths, DriverQuotaFit *quotaFit,
                                       Hooks hooks)
    : mState(state), mPaths(paths), mQuotaFit(quotaFit), mHooks(std::move(hooks))
{
}

void DriverVornLauncher::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
}

qint64 DriverVornLauncher::nextRestartNumber()
{
    qint64 current = gErrorFileCount.load();
    qint64 next = 0;
    do {
        next = current + 1 == 10000 ? 2 : current + 1;
    } while (!gErrorFileCount.compare_exchange_weak(current, next));
    return next;
}

QString DriverVornLauncher::listFile(int engine) const
{
    return mPaths.pathForKey(engine == 1 ? QStringLiteral("SchedulerSourceAFilePath")
                                         : QStringLiteral("SchedulerSourceBFilePath"));
}

QString DriverVornLauncher::errorFile(int engine) const
{
    return mPaths.pathForKey(engine == 1 ? QStringLiteral("SchedulerEngine1ErrorPath")
                                         : QStringLiteral("SchedulerEngine2ErrorPath"));
}

bool DriverVornLauncher::VornfireBackupProcessForEngine(int engine, const QString &list)
{
    trace(QStringLiteral("FireBackupProcessForEngine : %1 backupFilePath : %2").arg(engine).arg(QFileInfo(list).fileName()));
    qint64 number = 0;
    {
        std::lock_guard lock(mState.lock());
        if (engine == 2 && !mState.shouldStartEngineTwo)
            return false;
        mState.mIsUseSSL = false;
        mState.mBandwidthFilePath = engine == 1 ? mState.mBandwidthFilePath1 : mState.mBandwidthFilePath2;
        number = mState.isLessThan3MBBackupStartedSchB ? ++mState.mBackupsetCountOnTheFly_LessThan3MB
                                                       : ++mState.mBackupsetCountOnTheFly;
        mState.mRsyncListingStr.clear();
    }
    if (mHooks.placeList)
        mHooks.placeList(engine, list);
    return startEngine(engine, number, false);
}

bool DriverVornLauncher::VornProcessLoadsharing(int engine)
{
    {
        std::lock_guard lock(mState.lock());
        mState.mIsUseSSL = false;
        mState.mBandwidthFilePath = engine == 1 ? mState.mBandwidthFilePath1 : mState.mBandwidthFilePath2;
    }
    trace(QStringLiteral("Start of processLoadSharingForEngine:"));
    QFile::remove(errorFile(engine));
    return startEngine(engine, nextRestartNumber(), true);
}

bool DriverVornLauncher::isMultipleMacEnabled(DriverState &state, const DriverPaths &paths)
{
    QString profile, account;
    {
        std::lock_guard lock(state.lock());
        profile = state.currentDaemonOperationProfile;
        account = state.gQuarvelUserName.isEmpty() ? state.guserName : state.gQuarvelUserName;
    }
    const QString machineWide = paths.pathForKey(QStringLiteral("MultiplePCStateFilePath"));
    return !account.isEmpty() && !machineWide.isEmpty() &&
           ProfileComputerState::read(profile, machineWide).isEnabled(account);
}

bool DriverVornLauncher::startEngine(int engine, qint64 number, bool restart)
{
    const QString list = listFile(engine);
    const QString folder = QFileInfo(list).path();
    Start start;
    start.engine = engine;
    start.outputData = QStringLiteral("%1/OutData_%2.txt").arg(folder).arg(number);
    start.errorData = QStringLiteral("%1/ErrorData_%2.txt").arg(folder).arg(number);

    bool restore = false, local = false;
    QString volume;
    {
        std::lock_guard lock(mState.lock());
        // The run already ended for a gone volume; its cleared flags would make any later start an
        // online backup of the local set.
        if (mState.mIsDiskEjectedWhileBackupIsInprogress)
            return false;
        restore = mState.isRestore;
        local = mState.mIsLocalBackup;
        volume = mState.mVolumePathOfCurrentLocalBackup;
    }
    if (!restore && !restart && mQuotaFit)
        mQuotaFit->checkforBackupQuotaLimitForEngine(engine);
    if (!restore && local && mHooks.volumeMounted && !mHooks.volumeMounted(volume)) {
        if (mHooks.ejectedVolumeStop)
            mHooks.ejectedVolumeStop(restart, volume);
        return false;
    }

    const Inputs in = mHooks.inputs ? mHooks.inputs() : Inputs();
    const bool multipleComputers = in.multipleComputers || isMultipleMacEnabled(mState, mPaths);
    QFile listText(list);
    const bool listHasText = listText.open(QIODevice::ReadOnly) && !listText.readAll().isEmpty();
    DriverVornLaunch launch;
    QString password;
    bool cancelling = false;
    {
        std::lock_guard lock(mState.lock());
        launch.kind = restore ? DriverVornLaunch::Kind::Restore
                      : local ? DriverVornLaunch::Kind::LocalBackup
                              : DriverVornLaunch::Kind::OnlineBackup;
        launch.executable = mState.mZephaneExecutorPath;
        launch.outputFile = start.outputData;
        launch.errorFile = errorFile(engine);
        launch.listFile = list;
        launch.tempFolder = !in.tempFolder.isEmpty() ? in.tempFolder
                            : restore ? mPaths.pathForKey(QStringLiteral("ScheduleBackupFolderPath"))
                                      : mPaths.pathForKey(QStringLiteral("RootUserFolder")) + QLatin1Char('/');
        launch.portArgument = mState.portNumber;
        launch.bandwidthArgument = mState.mBandwidthFilePath;
        launch.proxyArgument = in.proxyArgument;
        launch.keyFile = in.keyFile;
        launch.passwordFile = in.passwordFile;
        launch.cancelFile = mPaths.profilePath(QStringLiteral("RSyncCancelFilePath"), mState.currentDaemonOperationProfile);
        launch.restoreParent = mState.mFolderForRelativeRestoreRead;
        launch.restoreUser = in.accountUser;
        launch.restoreServer = in.accountServer;
        launch.restoreDestination = in.restoreDestination;
        launch.target = QStringLiteral("%1@%2::zephane").arg(in.accountUser.toLower(), mState.gServerName);
        // A restart's online target names the computer's folder, never the staging folder; a local
        // backup's small files are staged on every start, or they would bypass the device path.
        launch.destinationFolder = mState.isLessThan3MBBackupStartedSchB && (!restart || local)
                                       ? mState.tempDestinationPath
                                       : mState.mDestinationPath;
        launch.appendFolder = multipleComputers && !mState.mDestinationPath.isEmpty() && listHasText;
        launch.encodedMarker = in.encodedMarker;
        launch.defaultKey = in.defaultKey;
        launch.checksumsValid = in.checksumsValid;
        launch.dedup = in.dedup;
        launch.seekId = in.dedup && in.seekId;
        launch.nickName = in.nickName;
        launch.deviceId = mState.userDeviceId;
        password = mState.gPasswordString;
        cancelling = mState.mIsBackupCancel;
    }
    if (restore) {
        // Without a restore location the files go to the downloads folder of the profile's home.
        if (launch.restoreDestination.isEmpty()) {
            trace(QStringLiteral("Considering restore destination path to default location"));
            QString profile;
            {
                std::lock_guard lock(mState.lock());
                profile = mState.currentDaemonOperationProfile;
            }
            const QString home = SystemLocations::homeDirectoryForProfile(profile);
            if (!home.isEmpty())
                launch.restoreDestination = home + QStringLiteral("/Zephane Downloads");
        }
        trace((restart ? QStringLiteral("Destination path is %1") : QStringLiteral("Destination Path %1"))
                  .arg(launch.restoreDestination));
    }
    start.arguments = DriverVornCommandLine::arguments(launch);
    start.environment = DriverVornCommandLine::environment(true, password);
    trace(DriverVornCommandLine::traceLine(start.arguments));
    // A cancel under way stops a first start; a restart was asked for by the run's own end.
    if (cancelling && !restart)
        return false;
    if (!QFileInfo::exists(list)) {
        trace(!restart      ? QStringLiteral("fireBackupProcessForEnginge1WithFile: 1 source file not exist")
              : engine == 1 ? QStringLiteral("ProcessLoadSharingForEngine: 1 source file not exist")
                            : QStringLiteral("ProcessLoadSharingForEngine: 2 source file not exist"));
        if (restart && mHooks.clearBackupStatus)
            mHooks.clearBackupStatus(engine);
        if (restart)
            trace(QStringLiteral("Exit of processLoadSharingForEngine:"));
        return false;
    }
    if (restart && mHooks.moveSessionSizes)
        mHooks.moveSessionSizes(engine);
    if (mHooks.start)
        mHooks.start(start);
    if (restart)
        trace(QStringLiteral("Exit of processLoadSharingForEngine:"));
    return true;
}
