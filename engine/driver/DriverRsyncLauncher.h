#pragma once

#include "engine/driver/DriverVornLauncher.h"

#include <QString>

#include <functional>

class DriverListPlacement;
class DriverPaths;
class DriverQuotaFit;
class DriverState;

// Starts engine one or two of the driver for an rsync-kind account: its first start on a list
// (the list placed, the list number used up) and its later starts on the list its engine file
// holds (retry and load sharing). The vectors are `DriverRsyncCommandLine`'s; the password goes
// only into the child's environment, for either engine.
class DriverRsyncLauncher {
public:
    using Start = DriverVornLauncher::Start;
    struct Inputs {
        // "DSSLPort" and "NonSSLPort" of the configuration.
        QString tunnelPort;
        QString plainPort;
        // The restore ports; the sister service's own when empty.
        QString restoreTunnelPort;
        QString restorePlainPort;
        // The signed-in account record's user name and storage server (restores).
        QString accountUser;
        QString accountServer;
        // The restore's destination ("RestorePath", else the console user's "Zephane Downloads").
        QString restoreDestination;
        bool dedup = false;
        // The account keeps one folder per computer; the profile's multiple-computer state is
        // asked as well.
        bool multipleComputers = false;
    };
    struct Hooks {
        std::function<void(const Start &start)> start;
        std::function<Inputs()> inputs;
        // The SSL tunnel of a restore through it; false when it did not start.
        std::function<bool()> launchStunnel;
        // The list file is missing on a restart: the engine's part of the run is cleared.
        std::function<void(int engine)> clearBackupStatus;
        std::function<void(const QString &line)> trace;
        std::function<void(const QString &line)> daemonSessionLine;
        // A restart of an engine without a retry in the run rolls its session sizes over.
        std::function<void(int engine)> rollSessionSizes;
    };

    DriverRsyncLauncher(DriverState &state, const DriverPaths &paths, DriverListPlacement &placement,
                        DriverQuotaFit *quotaFit, Hooks hooks);

    // The first start of the engine on a prepared list; false when nothing was started.
    bool fireBackupProcessForEngine(int engine, const QString &list);
    // A later start on the list the engine's file holds.
    bool processLoadSharingForEngine(int engine);

private:
    Start makeStart(int engine, bool restart, const QString &restoreFolder);
    void trace(const QString &line) const;

    DriverState &mState;
    const DriverPaths &mPaths;
    DriverListPlacement &mPlacement;
    DriverQuotaFit *mQuotaFit;
    Hooks mHooks;
};
