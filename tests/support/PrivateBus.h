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

// A dbus-daemon for one test's own bus. Its socket lies in a folder of its own below the
// temporary folder, and that folder goes with the bus: a daemon that is killed leaves its socket
// behind, so the daemon is asked to end first and the folder is removed whatever way it ended.
class PrivateBus {
public:
    // A session bus of the test's user, or a bus every user of the machine may connect to and own
    // names on, as the system bus is (its callers told apart by their uid).
    enum class Access { OwnUser, EveryUser };

    PrivateBus() = default;
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    ~PrivateBus() { stop(); }

    // False when no dbus-daemon could be started (the caller skips).
    bool start(Access access = Access::OwnUser)
    {
        mFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zp-bus-XXXXXX"));
        if (!mFolder->isValid())
            return false;
        const QString listen = QStringLiteral("unix:dir=") + busAddressPath(mFolder->path());
        if (access == Access::OwnUser) {
            mDaemon.start(QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1"), QStringLiteral("--address=") + listen});
            return mDaemon.waitForStarted(5000);
        }
        const QString config = mFolder->filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        const QByteArray text =
            QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                              "Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>test</type><listen>") +
            listen.toUtf8().replace('&', "&amp;").replace('<', "&lt;") +
            QByteArrayLiteral("</listen><auth>EXTERNAL</auth>"
                              "<policy context=\"default\"><allow user=\"*\"/>"
                              "<allow own=\"*\"/><allow send_destination=\"*\"/>"
                              "<allow receive_sender=\"*\"/></policy></busconfig>\n");
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return false;
        file.close();
        // Every user passes through to the socket (never lists or changes the folder).
        QFile::setPermissions(mFolder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ExeGroup | QFile::ExeOther);
        mEveryUser = true;
        mDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        return mDaemon.waitForStarted(5000);
    }

    // The address the daemon printed, waited for the first time; empty when it printed none.
    QString address()
    {
        if (mAddress.isEmpty() && mDaemon.state() == QProcess::Running) {
            while (!mDaemon.canReadLine() && mDaemon.waitForReadyRead(10000)) {
            }
            mAddress = QString::fromLocal8Bit(mDaemon.readLine()).trimmed();
            // The socket is made with the daemon's umask; a bus for every user lets them all connect.
            if (mEveryUser) {
                for (const QString &socket :
                     QDir(mFolder->path()).entryList({QStringLiteral("dbus-*")}, QDir::System))
                    QFile::setPermissions(mFolder->filePath(socket),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
            }
        }
        return mAddress;
    }

    QString folder() const { return mFolder ? mFolder->path() : QString(); }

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
    bool mEveryUser = false;
};
