#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The storage-service engine's (`qvornutil`) argument vector of one driver launch: a restore, a
// backup to a local disk or device, or an online backup of a standard or dedup account. Built
// from plain inputs so that every form can be checked element by element; the launch fills them
// from the driver's state.
struct DriverVornLaunch {
    enum class Kind { Restore, LocalBackup, OnlineBackup };
    Kind kind = Kind::OnlineBackup;

    QString executable;
    QString outputFile; // "--o="
    QString errorFile;  // "--e="
    QString listFile;   // "--files-from="
    QString tempFolder;
    QString portArgument;      // "--port=..."
    QString bandwidthArgument; // "--bw-file=..."
    QString proxyArgument;     // "--proxy=" without a proxy
    QString keyFile;
    QString passwordFile;
    QString cancelFile;

    // Restores: the list's parent line and the account's storage address.
    QString restoreParent;
    QString restoreUser;
    QString restoreServer;
    QString restoreDestination;

    // Backups: "<user>@<server>::zephane" and what is appended to it.
    QString target;
    QString destinationFolder; // the multiple-computer or portable destination folder
    bool appendFolder = false; // a multiple-computer account (online backups: not for dedup accounts)
    bool encodedMarker = false; // "--encode" of online backups
    bool defaultKey = false;
    bool checksumsValid = true; // local backups: the offline sign-in checksums match
    bool dedup = false;
    bool seekId = false;
    QString nickName;
    QString deviceId;
};

namespace DriverVornCommandLine {

inline const QString kNoParentMarker = QStringLiteral("$$$$$$$$$$$$$$###############");

// Element 0 is the executable.
QStringList arguments(const DriverVornLaunch &launch);
// The trace form: the key and password elements left out, proxy credentials masked.
QString traceLine(const QStringList &arguments);
// The child's environment: only what the engine needs, with its password variable
// ("VORN_PASSWORD" for the storage service, "RSYNC_PASSWORD" for rsync-kind engines), never argv.
QMap<QString, QString> environment(bool storageService, const QString &password);

} // namespace DriverVornCommandLine
