#pragma once

#include "common/platform/Result.h"

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <mutex>

// The SSL tunnels through which the engine's rsync-type runs reach their storage server: Debian's
// stunnel4 in client mode, with a configuration the engine writes owner-only into a folder of its
// own. A tunnel listens on the loopback interface only and checks that the server's certificate
// chains to the authority of the settings and names the server.
//
// Backups and restores have a tunnel each, on their own local ports and with their own files, so
// an account's backup and restore, which may run at the same time, never stop each other's. The
// process id of each tunnel this engine started is remembered, and only that process is stopped.
class QuarvelSSLTunnel {
public:
    struct Paths {
        QString program;       // the tunnel program
        QString configuration; // the configuration file written for it
        QString pidFile;       // named in the configuration
        QString caFile;        // the authority the server's certificate must chain to
    };
    struct Ports {
        quint16 accept = 43720; // where the rsync child connects, on 127.0.0.1
        quint16 server = 10900; // the storage server's tunnel port
    };
    // Whose tunnel: the backups' accepts on 43721, the restores' on 43720.
    enum class Kind { Restore, Backup };

    QuarvelSSLTunnel() = delete;

    // The engine's places: catalogue codes 64, 70 and 71 and the setting "STunnelCAFile". A
    // configured program that is not there gives way to stunnel4 or stunnel on the search path.
    // The backups' tunnel keeps its files beside the restores', named after "STunnelConfName" and
    // "STunnelPIDName" with "backup-" in front: the engine runs the tunnel as root, so its files
    // stay in the engine's own folder rather than the profile's, where those settings point.
    static Paths enginePaths(Kind kind = Kind::Restore);
    static Ports ports(Kind kind = Kind::Restore);

    // The configuration text for the server and the proxy settings ("ProxyEnable", "ProxyAddress",
    // "ProxyPort", "ProxyAuthEnable", "ProxyUserName" and the scrambled "ProxyPassword"). The
    // reason instead when a value holds a line break or another control character and would change
    // the file's structure.
    static Result<QString> configurationText(const QString &serverAddress, const QVariantMap &proxySettings,
                                             const QString &pidFile, const QString &caFile,
                                             const Ports &ports);

    // Stops the tunnel started before, writes the configuration and starts the program with it.
    // Waits until the started process itself listens on the local port, at most the start wait.
    // The reason when the program ended, did not listen in time (it is then stopped) or another
    // program holds the port: a transfer must not reach anything but its own tunnel.
    static Result<bool> launch(const QString &serverAddress, const QVariantMap &proxySettings,
                               const Paths &paths, Kind kind = Kind::Restore);
    // Stops the tunnel of that kind this engine started, by its process id, and waits briefly until
    // it is gone.
    static void stop(Kind kind = Kind::Restore);

private:
    friend class QuarvelSSLTunnelTestAccess;
    struct Tunnel {
        Ports ports;
        qint64 pid = 0; // the process this engine started, 0 when there is none
    };
    struct TunnelState {
        std::mutex lock;
        Tunnel restore;
        Tunnel backup{{43721, 10900}, 0};
        std::chrono::milliseconds startWait{10000};

        Tunnel &of(Kind kind) { return kind == Kind::Backup ? backup : restore; }
    };
    static TunnelState &state();
};
