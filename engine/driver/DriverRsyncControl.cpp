#include "engine/driver/DriverRsyncControl.h"

#include "engine/driver/DriverPaths.h"
#include "engine/driver/DriverState.h"
#include "common/account/SSLTunnel.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QFile>
#include <QThread>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

} // namespace

DriverRsyncControl::DriverRsyncControl(DriverState &state, const DriverPaths &paths) : mState(state), mPaths(paths)
{
}

QString DriverRsyncControl::cancelMarkerPath(const QString &profile) const
{
    return mPaths.profilePath(QStringLiteral("RSyncCancelFilePath"), profile);
}

bool DriverRsyncControl::writeMarker(const QString &profile, const QByteArray &text)
{
    const QString path = cancelMarkerPath(profile);
    if (path.isEmpty())
        return false;
    return QuarvelOperationFileAccess::replaceFile(path, text, profile);
}

bool DriverRsyncControl::startRSyncOperation(const QString &profile)
{
    return writeMarker(profile, QByteArray());
}

bool DriverRsyncControl::stopRSyncOperation(const QString &profile)
{
    return writeMarker(profile, QByteArrayLiteral("3"));
}

DriverRsyncControl::Tunnel DriverRsyncControl::tunnel() const
{
    Tunnel t;
    t.paths.program = mPaths.pathForKey(QStringLiteral("SchedulerSTunnelPath"));
    t.paths.configuration = mPaths.pathForKey(QStringLiteral("SchedulerSTunnelConfName"));
    t.paths.pidFile = mPaths.pathForKey(QStringLiteral("SchedulerSTunnelPIDName"));
    t.paths.caFile = StandardPath::standardize(ZPLocalizedString(QStringLiteral("STunnelCAFile")));
    if (const QString proxy = mPaths.pathForKey(QStringLiteral("ProxySetting")); !proxy.isEmpty())
        t.proxy = PropertyList::readDictionary(proxy);
    std::lock_guard lock(mState.lock());
    t.server = mState.gServerName;
    return t;
}

bool DriverRsyncControl::launchStunnel()
{
    {
        std::lock_guard lock(mState.lock());
        if (mState.mIsVornUser)
            return false;
    }
    trace(QStringLiteral("Start of launchStunnel  "));
    // The tunnel and its libraries come from the system's package; nothing is copied into
    // system folders. The configuration listens on the loopback only and checks the server's
    // certificate (SSLTunnel).
    const Tunnel t = tunnel();
    const SSLTunnel::Paths &paths = t.paths;
    if (paths.program.isEmpty() || paths.configuration.isEmpty()) {
        trace(QStringLiteral("launchStunnel: no tunnel program or configuration path"));
        return false;
    }
    QFile::remove(paths.pidFile);
    const bool started = SSLTunnel::launch(t.server, t.proxy, paths);
    trace(QStringLiteral("path_to_stunnel is (%1) - result is (%2)").arg(paths.program).arg(started ? 1 : 0));
    // The tunnel reads its configuration as it starts; the file may hold the proxy password.
    QThread::msleep(static_cast<unsigned long>(mConfigurationLife.count()));
    QFile::remove(paths.configuration);
    trace(QStringLiteral("Exit of launchStunnel  "));
    return started;
}
