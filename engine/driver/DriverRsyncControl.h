#pragma once

#include "common/account/SSLTunnel.h"

#include <QString>
#include <QVariantMap>

#include <chrono>

class DriverPaths;
class DriverState;

// The rsync-kind accounts' side of the driver: the cancel marker the rsync engines poll, and the
// SSL tunnel they reach their server through.
class DriverRsyncControl {
public:
    DriverRsyncControl(DriverState &state, const DriverPaths &paths);

    // The cancel marker of the profile ("RSyncCancelFilePath" in its home): empty while
    // transfers may run, "3" to stop them. Written whole as the profile's user; a missing file is
    // made.
    bool startRSyncOperation(const QString &profile);
    bool stopRSyncOperation(const QString &profile);
    // The marker's path for the engines' "--chk-cancel=" argument.
    QString cancelMarkerPath(const QString &profile) const;

    // Starts the SSL tunnel to the account's server (`gServerName`) for an rsync-kind account;
    // nothing for a storage-service account. The configuration is removed once the tunnel has
    // read it (it may hold the proxy password). False when no tunnel was started.
    bool launchStunnel();
    void setConfigurationLife(std::chrono::milliseconds life) { mConfigurationLife = life; }

private:
    friend class DriverRsyncControlTestAccess;
    // What the tunnel is started with.
    struct Tunnel {
        SSLTunnel::Paths paths;
        QString server;
        QVariantMap proxy;
    };
    Tunnel tunnel() const;
    bool writeMarker(const QString &profile, const QByteArray &text);

    DriverState &mState;
    const DriverPaths &mPaths;
    std::chrono::milliseconds mConfigurationLife{1000};
};
