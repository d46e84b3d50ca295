#pragma once

#include "engine/foundation/VornOperationController.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

// What a job of the older per-job path tells the engine shell while it runs and when it ends.
class LegacyJobDelegate {
public:
    virtual ~LegacyJobDelegate() = default;
    // A "Progress" message (tag 100). With a profile it reaches only the console user's windowed
    // application, and only when that profile is signed in with the account; without one, every
    // windowed application of the account.
    virtual void sendProgress(const QVariantMap &message, const QString &profile, const QString &user) = 0;
    // The job has ended: its running-jobs entry and its registry entry go.
    virtual void OperationFinishedForUser(const QString &user, const QString &jobType, const QString &profile) = 0;
};

// A job as its "BackupRestore" start asked for it.
struct LegacyJobStart {
    // "IntBackup", "IntLocalBackup", "IntRestore" or "LocalIntRestore"; a one-version restore
    // runs as "IntRestore" with versionRestore set.
    QString jobType;
    QString profile;
    QString user;
    QString mpcName;
    bool remoteStart = false;
    bool timerBackup = false;
    bool dedupAccount = false;

    // Local and Wi-Fi-device backups.
    QString driveName;
    bool fat32 = false;
    bool wifiDevice = false;

    // Restores.
    bool versionRestore = false;
    bool searchRestore = false;
    bool dedupTrashRestore = false;
    bool localDiskRestore = false;
    bool wifiRestore = false;
    bool snapshotRestore = false;
    QString snapshotEndDate;
    QString destDrive;
    bool folderVersionRestore = false;
    qint64 folderVersion = 0;
    QString deviceId;
    QString nickName;
    // A drag-and-drop restore: the destination and the files with their sizes; null without one.
    QString restoreLocation;
    QVariant restoreFiles;
    QVariant restoreFilesSize;

    // The whole request, for the one-version restore that reads its own keys.
    QVariantMap request;
    // Set when the job is stopped while it is still being planned: a walk of its set ends early.
    std::shared_ptr<std::atomic_bool> stopped;
};

// One running job of the older per-job path, kept by the registry under its job type and account.
class LegacyJobController : public VornOperationController {
public:
    // Starts the job's work; returns at once. Every road ends in one
    // `LegacyJobDelegate::OperationFinishedForUser`.
    virtual void start() = 0;

    virtual void stopProcess() = 0;
    virtual void pauseProcess() = 0;
    virtual void resumeProcess() = 0;
    // The throttle percentage, as a number or numeric text.
    virtual void bandwidthThrottleChange(const QVariant &value) { (void)value; }

    // What a stop, or a timer's start, says about the job.
    virtual void setBackupSetChanged(bool changed) { (void)changed; }
    virtual void setVerifyNow(bool verifyNow) { (void)verifyNow; }
    virtual void setExcludeSettingsModified(bool modified) { (void)modified; }
    virtual void setStoppedByTimer(bool stopped) { (void)stopped; }
    // A local job whose destination was ejected while it ran.
    virtual void setDiskEjected(bool ejected) { (void)ejected; }

    // What a newly registered windowed application is told of the job.
    virtual bool mBackupPaused() const { return false; }
    // The last progress message the job sent.
    virtual QVariantMap getPauseStateInfo() const { return {}; }
    virtual bool isRetry() const { return false; }
    virtual bool mIsLocalDiskRestore() const { return false; }
    // The small-file phase of a Wi-Fi-device backup has started.
    virtual bool isWifdUredodFor3MBFilesStarted() const { return false; }
};

// Makes the controller of a job; installed by whoever provides the job controllers.
using LegacyJobFactory = std::function<std::shared_ptr<LegacyJobController>(
    const LegacyJobStart &start, const std::shared_ptr<LegacyJobDelegate> &delegate)>;
