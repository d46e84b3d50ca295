#pragma once

#include <QString>
#include <QVariantMap>

// What the engine's start-up and its timers ask of the server-database side of dedup accounts:
// the per-profile sync check and last index, the mirror downloads and the account-database retry timer.
class DedupStartupPasses {
public:
    virtual ~DedupStartupPasses() = default;
    // A signed-in dedup profile's last sign-in details ("Username", "isVorn"...) and its profile name;
    // runs off the main thread.
    virtual void performSyncCheck(const QVariantMap &loginDetails, const QString &profile) = 0;
    // After a sign-in: the message's {"quarvelUserName", "profileName"}. The check runs on the
    // profile's last sign-in details, and only when they are of the account that signed in.
    virtual void callForPerformSyncCheck(const QVariantMap &message) = 0;
    // On the calling thread, before the profile's enumeration starts.
    virtual void getLastIndexAndUpdate(const QString &user, const QString &profile) = 0;
    // The start-up pass of mirror downloads over every profile of the machine.
    virtual void startAsyncServerDBDownload() = 0;
    // The repeating account-database retry timer.
    virtual void startAccountDBDownloadTimer() = 0;
    // The repository mirror rebuilt after a backup that met soft links; false when not done.
    virtual bool recreateRepoDBPostBackupCompletionWithProfile(const QString &) { return false; }
    // Ends the account's mirror downloads and empties its mirror folder (its computer was adopted).
    virtual void cancelAllServerDBDownloadOperationForUserName(const QString &) {}
};
