#include "app/localbackup/WifiShareMounter.h"

#include <QHostAddress>
#include <QProcess>

bool GioShareMounter::mountDevice(const QString &host)
{
    // Only an address goes into the location: a reply from the network cannot name another scheme.
    if (QHostAddress(host).isNull())
        return false;
    QProcess gio;
    gio.start(QStringLiteral("gio"),
              {QStringLiteral("mount"), QStringLiteral("smb://%1/%2").arg(host, mShare)});
    if (!gio.waitForFinished(60000))
        return false;
    return gio.exitStatus() == QProcess::NormalExit && gio.exitCode() == 0;
}
