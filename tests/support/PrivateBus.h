#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

// A path as a D-Bus address writes it: every byte outside [-0-9A-Za-z_/.\\*] as %XX. A blank or a
// non-ASCII letter of TMPDIR left raw made the daemon refuse the address.
inline QString busAddressPath(const QString &path)
{
    QString escaped;
    for (const char c : QFile::encodeName(path)) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= 'a' && byte <= 'z') || QByteArrayView("-_/.\\*").contains(c);
        escaped += plain ? QString(QLatin1Char(c)) : QString::asprintf("%%%02x", byte);
    }
    return escaped;
}

// The arguments of a dbus-daemon for one test's own session bus, its socket in the test's temporary
// folder; the daemon prints its address on its standard output.
inline QStringList privateBusArguments()
{
    return {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
            QStringLiteral("--address=unix:tmpdir=") + busAddressPath(QDir::tempPath())};
}
