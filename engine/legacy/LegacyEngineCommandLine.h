#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The transfer engine's argument list for one run of the older per-job path on one numbered list:
// one of four backup and four restore forms, chosen by the job's kind (backup or restore; online,
// local disk or Wi-Fi device; storage or dedup account).
struct LegacyEngineRun {
    bool restore = false;
    // A local-disk or Wi-Fi-device job (a Wi-Fi device is a local disk here).
    bool local = false;
    bool dedup = false;

    QString executable;
    // The list handed to the engine ("<stem>_<n>"); its last digit numbers the output files.
    QString listPath;
    // The slot's list file ("SourceA" or "SourceB"), in the operation folder.
    QString slotFile;
    QString throttleFile;
    QString cancelFile;
    // The engine's temporary folder, with its final "/".
    QString tempPath;
    // "--proxy=" without a proxy, otherwise the proxy with its credentials.
    QString proxyArgument;
    bool defaultKey = false;
    // Local jobs: whether the stored key and account checksums match fresh ones; the
    // "--def-local=" element is dropped when they do not.
    bool checksumsValid = false;
    // "--port=..." as the controller stored it.
    QString portArgument;
    // The owner-only files holding the encoded key and password.
    QString keyFile;
    QString passwordFile;
    QString user;
    QString server;

    // Backups.
    bool smallFileBatch = false; // one of a Wi-Fi device's small-file batches
    QString tempDestinationPath;
    QString destinationPath;
    QString sourceFolder; // backups: the source root; restores: the local destination
    bool relativeOperation = true;
    bool relativeBackup = false;
    bool seekId = false;
    QString backupDestinationpath;
    QString deviceId;

    // Restores.
    QString restoreHeader; // the first line of the restore list
    QString startupDiskName; // local restores: the display name of the start-up disk
    bool trash = false; // first runs of dedup restores: a trash search or the dedup trash
    // Relaunches: online dedup restores pass "--trash" for the dedup trash only, local ones for a
    // trash search only.
    bool dedupTrashRestore = false;
    bool searchRestore = false;
    QString onlineDeviceId;
    QString onlineNickName;
};

struct LegacyEngineCommand {
    // Element 0 is the executable.
    QStringList arguments;
    QString outputFile;
    QString errorFile;
    // The number of the output and error files: the list path's last digit, 0 when it is none.
    int outputNumber = 0;
    // The line for the trace: without the key and password elements, and the proxy's credentials
    // masked.
    QString traceLine;
    // Entries added to the child's environment (an rsync account's password): never in argv.
    QMap<QString, QString> environment;
    // The engine takes no output-file argument and writes its lines to standard output (the
    // rsync kind's engine): they reach `outputFile` all the same.
    bool outputOnStandardOutput = false;
};

class LegacyEngineCommandLine {
public:
    LegacyEngineCommandLine() = delete;

    static inline const QString kRestoreMarker = QStringLiteral("$$$$$$$$$$$$$$###############");

    // An engine's first run on a list.
    static LegacyEngineCommand build(const LegacyEngineRun &run);
    // A relaunch on the engine's list file (retry or the next batch): its own option order,
    // always "--relative" for backups and a time-out for local backups. `outputNumber` is the
    // engine's current output-file number.
    static LegacyEngineCommand relaunch(const LegacyEngineRun &run, int outputNumber);
    static int outputNumber(const QString &listPath);
    // "--proxy=user:password@host:port" as "--proxy=***@host:port"; other texts unchanged.
    static QString maskedProxy(const QString &argument);

private:
    // Drops the unusable elements and builds the trace line.
    static void finish(const LegacyEngineRun &run, QStringList &arguments, LegacyEngineCommand &command);
};
