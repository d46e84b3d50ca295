#include "engine/driver/DriverRsyncCommandLine.h"

#include "common/account/ZPUtility.h"

#include <QFileInfo>

namespace DriverRsyncCommandLine {

namespace {

QString backupTarget(const DriverRsyncLaunch &l)
{
    if (l.restart) {
        // A restart always ends the target with "/" and lower-cases the name without the tunnel.
        QString target = l.tunnel ? QStringLiteral("%1@localhost::zephane/").arg(l.user)
                                  : QStringLiteral("%1@%2::zephane/").arg(l.user.toLower(), l.server);
        if (l.multipleComputers && !l.destinationPath.isEmpty() && (l.tunnel || !l.dedup))
            target += l.destinationPath + QLatin1Char('/');
        return target;
    }
    // The tunnel was started by the run; engine one lower-cases the name only without it.
    QString target = l.tunnel ? QStringLiteral("%1@localhost::zephane").arg(l.user)
                              : QStringLiteral("%1@%2::zephane").arg(l.engine == 1 ? l.user.toLower() : l.user, l.server);
    if (l.multipleComputers && !l.destinationPath.isEmpty())
        target += QLatin1Char('/') + l.destinationPath;
    return target;
}

QString restoreSource(const DriverRsyncLaunch &l)
{
    if (l.engine == 1 && l.tunnel && !l.restart)
        return QStringLiteral("%1@%2::zephane/%3").arg(l.user.toLower(), l.server, l.restoreFolder);
    return QStringLiteral("%1@%2::zephane%3/").arg(l.user, l.server, l.restoreFolder);
}

} // namespace

QStringList arguments(const DriverRsyncLaunch &l)
{
    if (l.restore)
        return {l.executable,
                QStringLiteral("--compress"),
                QStringLiteral("-v"),
                QStringLiteral("-t"),
                QStringLiteral("--timeout=900"),
                QStringLiteral("--port=%1").arg(l.tunnel ? l.restoreTunnelPort : l.restorePlainPort),
                QStringLiteral("--errlog-from=") + l.errorFile,
                QStringLiteral("--progress"),
                QStringLiteral("--block-size=30720"),
                QStringLiteral("--files-from=") + l.listFile,
                QStringLiteral("--chk-cancel=") + l.cancelFile,
                restoreSource(l),
                l.restoreDestination};
    return {l.executable,
            QStringLiteral("--relative"),
            QStringLiteral("-z"),
            QStringLiteral("--compress"),
            QStringLiteral("-v"),
            QStringLiteral("-t"),
            QStringLiteral("--inplace"),
            QStringLiteral("--bwlimit=32765"),
            QStringLiteral("--timeout=900"),
            QStringLiteral("--port=") + (l.tunnel ? l.tunnelPort : l.plainPort),
            QStringLiteral("--errlog-from=") + l.errorFile,
            QStringLiteral("--progress"),
            QStringLiteral("--block-size=30720"),
            QStringLiteral("--files-from=") + l.listFile,
            QStringLiteral("/"),
            backupTarget(l)};
}

QString elapsedTime(double seconds)
{
    const qint64 t = qint64(seconds);
    const auto shown = [](qint64 v) { return int(qMax<qint64>(v, 0)); };
    return ZPUtility::timeDisplayFormatHour(shown(t / 3600), shown((t % 3600) / 60), shown(t % 60));
}

} // namespace DriverRsyncCommandLine
