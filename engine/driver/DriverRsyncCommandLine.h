#pragma once

#include <QString>
#include "common/account/RsyncPlainPort.h"
#include <QStringList>

// The rsync-kind engine's argument vector of one driver launch, backup or restore, for engine one
// or two; built from plain inputs so that every form can be checked element by element. The
// password never appears here: it goes into the child's environment ("RSYNC_PASSWORD").
struct DriverRsyncLaunch {
    int engine = 1;
    bool restore = false;
    bool restart = false; // a later start on the list the engine's file holds (retry or load sharing)
    bool dedup = false;   // restarts: a dedup account never gets the computer folder without the tunnel
    bool tunnel = false; // the account's server is reached through the SSL tunnel
    QString executable;
    QString errorFile;
    QString listFile;
    QString cancelFile;          // restores
    QString tunnelPort;          // "DSSLPort" (backups)
    QString plainPort;           // "NonSSLPort" (backups)
    // The sister service's restore ports, through the tunnel and without it; a setting like any
    // server address.
    QString restoreTunnelPort = QStringLiteral("43720");
    QString restorePlainPort = QString::number(RsyncPlainPort::number());
    QString user;                // as stored
    QString server;
    QString destinationPath;     // this computer's folder on the server, if any
    bool multipleComputers = false;
    QString restoreFolder;       // the restore list's parent folder
    QString restoreDestination;
};

namespace DriverRsyncCommandLine {

// Element 0 is the executable.
QStringList arguments(const DriverRsyncLaunch &launch);
// "HH:MM:SS" of whole elapsed seconds, negative parts shown as 0.
QString elapsedTime(double seconds);

} // namespace DriverRsyncCommandLine
