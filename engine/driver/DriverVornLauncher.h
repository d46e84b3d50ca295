#pragma once

#include "engine/driver/DriverVornCommandLine.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class DriverPaths;
class DriverQuotaFit;
class DriverState;

// Starts engine one or two of the driver on a list for a storage-service account: its first start
// on a list (launch) and its later starts on the list its engine file holds (retry and load
// sharing). Each start numbers the engine's output and error data files; a local backup whose
// volume has gone ends the run once with the ejected-volume report.
class DriverVornLauncher {
public:
    struct Start {
        int engine = 1;
        QStringList arguments; // element 0 the executable
        QMap<QString, QString> environment;
        QString outputData;
        QString errorData;
        // The engine writes its lines to standard output (the rsync kind's): they are gathered
        // into `outputData`.
        bool outputOnStandardOutput = false;
    };
    struct Inputs {
        // What the launch needs beyond the driver's state: the account's key and password files
        // (owner-only, in a root-only folder), the proxy option, the key and checksum checks.
        QString keyFile;
        QString passwordFile;
        QString proxyArgument = QStringLiteral("--proxy=");
        bool defaultKey = false;
        bool checksumsValid = true;
        bool encodedMarker = false;
        bool dedup = false;
        // The account's dedup status file leaves the database flows on (it does when it says
        // nothing): a dedup account's online backup then asks the engine for seek ids.
        bool seekId = true;
        bool multipleComputers = false;
        QString nickName;
        QString restoreDestination;
        QString accountUser;
        QString accountServer;
        // The engine's temporary folder, one the profile's user may write; empty: the path
        // table's folder.
        QString tempFolder;
    };
    struct Hooks {
        std::function<void(const Start &start)> start;
        std::function<Inputs()> inputs;
        // The list's source file: the list is moved there (launch) before it runs.
        std::function<bool(int engine, const QString &list)> placeList;
        std::function<bool(const QString &volume)> volumeMounted;
        // A local backup's volume is gone: the run ends with the ejected-volume report, once
        // (`restart`: found by a restart, whose report differs a little).
        std::function<void(bool restart, const QString &volume)> ejectedVolumeStop;
        // The list file is missing on a restart.
        std::function<void(int engine)> clearBackupStatus;
        std::function<void(const QString &line)> trace;
        // Every restart moves the engine's session sizes into the job's earlier-list totals.
        std::function<void(int engine)> moveSessionSizes;
    };

    DriverVornLauncher(DriverState &state, const DriverPaths &paths, DriverQuotaFit *quotaFit, Hooks hooks);

    // The first start of the engine on a prepared list; false when nothing was started.
    bool VornfireBackupProcessForEngine(int engine, const QString &list);
    // A later start on the list the engine's file holds.
    bool VornProcessLoadsharing(int engine);

    // The data-file number of the next restart: 2, 3 ... 9999, then 2 again, for the process.
    static qint64 nextRestartNumber();
    // The account keeps one folder per computer (the profile's multiple-computer state); both
    // launchers ask it.
    static bool isMultipleMacEnabled(DriverState &state, const DriverPaths &paths);

private:
    bool startEngine(int engine, qint64 number, bool restart);
    QString listFile(int engine) const;
    QString errorFile(int engine) const;
    void trace(const QString &line) const;

    DriverState &mState;
    const DriverPaths &mPaths;
    DriverQuotaFit *mQuotaFit;
    Hooks mHooks;
};
