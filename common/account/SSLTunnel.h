#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>

// The SSL tunnel through which rsync-protocol accounts reach their storage server: Debian's
// stunnel4, run in the foreground of its own process with a configuration we write. It listens
// on 127.0.0.1 port 43720 and connects to the server's port 10900, through an HTTP proxy when one is on.
class SSLTunnel {
public:
    SSLTunnel() = delete;

    struct Paths {
        QString program;       // the tunnel program
        QString configuration; // the configuration file we write
        QString pidFile;       // named in the configuration
        QString caFile;        // certificates the server's must chain to
    };

    // Where the tunnel accepts on 127.0.0.1; tests move it to a free port, since a fixed one may
    // be taken by any other program of the machine.
    static quint16 acceptPort();

    // The configuration text for a server and the proxy settings dictionary ("ProxyEnable",
    // "ProxyAddress", "ProxyPort", "ProxyAuthEnable", "ProxyUserName" and the scrambled
    // "ProxyPassword"). A null string, with the reason in `error`, when a value holds a line break
    // or another control character and would change the file's structure.
    static QString configurationText(const QString &serverAddress, const QVariantMap &proxySettings,
                                     const QString &pidFile, const QString &caFile, QString *error = nullptr);

    // Stops the tunnels started with this configuration file (by this or an earlier run of the
    // program, under this user), then writes the configuration owner-only and starts the program
    // with it, detached. Returns without waiting; false when nothing was started.
    static bool launch(const QString &serverAddress, const QVariantMap &proxySettings, const Paths &paths);
    // Ends the running tunnels of this configuration file and waits briefly until they are gone.
    static void stopRunningTunnels(const Paths &paths);

private:
    friend class SSLTunnelTestAccess;
    static std::atomic<quint16> sAcceptPort;
};
