#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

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

// A dbus-daemon for one test's own session bus. Its socket lies in a folder of its own below the
// temporary folder, and that folder goes with the bus: a daemon that is killed leaves its socket
// behind, so the daemon is asked to end first and the folder is removed whatever way it ended.
class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    ~PrivateBus() { stop(); }

    // False when no dbus-daemon could be started (the caller skips).
    bool start()
    {
        mFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zp-bus-XXXXXX"));
        if (!mFolder->isValid())
            return false;
        mDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:dir=") + busAddressPath(mFolder->path())});
        return mDaemon.waitForStarted(5000);
    }

    // The address the daemon printed, waited for the first time; empty when it printed none.
    QString address()
    {
        if (mAddress.isEmpty() && mDaemon.state() == QProcess::Running) {
            while (!mDaemon.canReadLine() && mDaemon.waitForReadyRead(10000)) {
            }
            mAddress = QString::fromLocal8Bit(mDaemon.readLine()).trimmed();
        }
        return mAddress;
    }

    // Ends the daemon (it removes its socket on SIGTERM) and removes the folder.
    void stop()
    {
        if (mDaemon.state() != QProcess::NotRunning) {
            mDaemon.terminate();
            if (!mDaemon.waitForFinished(5000)) {
                mDaemon.kill();
                mDaemon.waitForFinished();
            }
        }
        mFolder.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> mFolder;
    QProcess mDaemon;
    QString mAddress;
};
