#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

// The arguments of a dbus-daemon for one test's own session bus, its socket in the test's temporary
// folder; the daemon prints its address on its standard output. A D-Bus address escapes every byte
// outside [-0-9A-Za-z_/.\*] as %XX: a blank or a non-ASCII letter of TMPDIR left raw made the daemon
// refuse the address.
inline QStringList privateBusArguments()
{
    QString folder;
    for (const char c : QFile::encodeName(QDir::tempPath())) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= 'a' && byte <= 'z') || QByteArrayView("-_/.\\*").contains(c);
        folder += plain ? QString(QLatin1Char(c)) : QString::asprintf("%%%02x", byte);
    }
    return {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
            QStringLiteral("--address=unix:tmpdir=") + folder};
}
