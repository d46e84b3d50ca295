#pragma once

#include "engine/operations/QuarvelSSLTunnel.h"

#include <QString>
#include <QVariantMap>

#include <functional>

class QuarvelUserData;

// How the runs of an rsync-type account reach its server, decided once per operation: through
// the engine's SSL tunnel (QuarvelSSLTunnel) on its local port, or straight to the server's plain
// rsync port. The choice comes from the engine preference "SKeyL" (missing means the tunnel).
// Falling back to the plain port holds for the one operation and is never stored: a later
// operation tries the tunnel again.
class QuarvelRsyncTransport {
public:
    QuarvelRsyncTransport() = delete;

    // The engine preference: whether the tunnel is to be used.
    static bool shouldEnableSSL();
    // Decides the tunnel for the account's run: sets its SSL flag and port argument, stops a
    // tunnel started before and, with SSL on, starts the tunnel to the account's server (through
    // the proxy of the settings when one is on). A tunnel that cannot start leaves the flag as the
    // preference says; the pool's fallback then moves the runs to the plain port.
    // Backups and restores each use their own tunnel (`kind`).
    static void checkForSSL(QuarvelUserData &account, const QVariantMap &proxySettings,
                            const std::function<void(const QString &)> &trace,
                            QuarvelSSLTunnel::Kind kind = QuarvelSSLTunnel::Kind::Restore);
    // Stops the tunnel of that kind when the account's runs use it.
    static void cleanExecutables(const QuarvelUserData &account,
                                 QuarvelSSLTunnel::Kind kind = QuarvelSSLTunnel::Kind::Restore);
    // The pool's fallback: the tunnel goes, the runs continue on the plain port.
    static void disableSSLAndKillSSLExe(const std::function<void(const QString &)> &trace,
                                        QuarvelSSLTunnel::Kind kind = QuarvelSSLTunnel::Kind::Restore);
};
