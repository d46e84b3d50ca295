#pragma once

#include <QProcessEnvironment>
#include "common/account/RsyncPlainPort.h"
#include <QString>
#include <QStringList>

// The transfer engine's argument lists of an rsync-kind account's job on the older per-job path:
// the module "zephane" of the account's server, reached directly on the plain port (`RsyncPlainPort`) or
// through the local SSL tunnel (43720 on localhost). First runs and restarts on the next batch
// differ in their option order and in the target's slashes. The password never appears here: it
// reaches the engine child only in its own environment ("RSYNC_PASSWORD").
struct LegacyRsyncRun {
    bool restore = false;
    bool ssl = false;
    QString executable;
    QString user;     // as stored, not lower-cased
    QString serverIP;
    QString listFile;   // the engine's "--files-from" list (SourceA or SourceB)
    QString errorFile;  // ErrorA or ErrorB
    QString cancelFile;
    QString throttleFile; // backups
    // Backups: the computer folder on the account ("/MyMac"; "/" when empty).
    QString destinationPath;
    // Restores: the server folder of the batch (its first line) and the local restore folder.
    QString parentFolder;
    QString restoreFolder;
    quint16 directPort = RsyncPlainPort::number();
    quint16 tunnelPort = 43720;
};

class LegacyRsyncCommandLine {
public:
    LegacyRsyncCommandLine() = delete;

    // Element 0 is the executable.
    static QStringList firstRun(const LegacyRsyncRun &run);
    static QStringList nextBatch(const LegacyRsyncRun &run);
    // The size run of a backup list before it is sent (engine one "-j", engine two "-J"): an
    // argument vector, never a shell line.
    static QStringList sizeRun(const LegacyRsyncRun &run, int engine);
    // The child's environment: the engine's own with "SHELL" "/bin/sh" and the password.
    static QProcessEnvironment environment(const QString &password,
                                           const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment());
};
