#pragma once

#include <QMap>
#include <QProcess>
#include <QString>

// Debian's rsync daemon on 127.0.0.1, serving one folder as the module "zephane" to "carol" with
// the password "pw"; its configuration and secrets live in a folder of the test.
class RsyncDaemon {
public:
    struct Options {
        bool readOnly = true;
        bool chroot = false;
        // Further read-only modules for the same user (name to folder), such as a nightly
        // snapshot's "zephane3".
        QMap<QString, QString> otherModules;
        // The port to listen on; 0 takes a free one.
        quint16 port = 0;

        // A module the client may write to, chrooted whenever the daemon can be: Debian's daemon
        // serves a list below a module's subfolder only when chrooted.
        static Options writable();
    };

    // Why this process cannot start a chrooted daemon; empty when it can. Root can; an ordinary
    // user can in a user namespace of the daemon's own, where the daemon keeps the user's ids and
    // only gains the right to chroot into folders the user already reaches.
    static QString chrootUnavailable();

    RsyncDaemon() = default;
    ~RsyncDaemon();
    RsyncDaemon(const RsyncDaemon &) = delete;
    RsyncDaemon &operator=(const RsyncDaemon &) = delete;

    // Writes rsyncd.conf and rsyncd.secrets into `folder` and starts `program` on its port;
    // fails with the daemon's own words in errorText().
    bool start(const QString &program, const QString &folder, const QString &module, Options options);
    void stop();
    quint16 port() const { return mPort; }
    QString errorText() const { return mError; }

private:
    QProcess mProcess;
    quint16 mPort = 0;
    QString mError;
};
