#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QDateTime>

#include <memory>
#include <optional>

// What the console session asks of the engine controller above it; the engine shell installs it.
// Until then a console start or stop is traced and dropped, and no message leaves.
class RemoteEngineServices {
public:
    virtual ~RemoteEngineServices() = default;
    // The core-operation routing, as for a client's request (the implementation moves to the main
    // thread).
    virtual void receivedCoreOperationMessageWithDetails(const QVariantMap &details) = 0;
    // One local message to the profile's windowed application signed in with the account
    // (`toMonitor` false) or to the profile's monitor.
    virtual void sendToProfile(const QVariantMap &message, int tag, const QString &profile, const QString &account,
                               bool toMonitor) = 0;
    virtual bool isNetworkReachable() const = 0;

    // One level of the account's backup on the local backup drive, read from the drive's listing
    // as the profile's user: the console's answer text, "ERROR" when there is no listing, "###"
    // when reading it failed. The default has no listing to read.
    struct LocalRestoreListing {
        QString account;
        QString profile;
        QString drive;    // the local backup destination, as its file holds it
        QString rootPath; // as the console sent it ("root" for the top)
        QString deviceId; // the device of a dedup account, when the console named one
    };
    virtual QString localRestoreListing(const LocalRestoreListing &request);
    // Measures the account's local backup on its drive now and reports it to the account server.
    // The default has nothing to measure with and traces that.
    virtual void uploadLocalBackupQuota(const QString &account, const QString &profile);

    // The controller's business-account check of a sign-in file's contents (a sub-account or a
    // business plan). The default knows no plans and accepts only a named parent account.
    virtual bool validateUser(const QVariantMap &signIn) const;
    // Whether a schedule item exists for the key "<account>: <profile>". The default cannot look
    // and answers yes, so no alert is raised on its word.
    virtual bool isScheduleExistForUser(const QString &key) const;
    // Keeps the last enable/disable message of the profile for a monitor that connects later.
    virtual void rememberMonitorMessage(const QString &profile, const QVariantMap &message);
    // The console deleted this computer: stop the account's work on the profile and remove its
    // settings (the shell runs `ConsoleComputerDeletion` with the two calls below). The default
    // traces that nothing does it; no session is started all the same.
    virtual void stopAllOperationOnMachineDelete(const QString &account, const QString &profile, const QVariantMap &data);
    // Stops every operation of the account on the profile: its online enumeration, its schedules and
    // its backups and restores. The default has none to stop and traces that.
    virtual void stopAllOperationsForUser(const QString &account, const QString &profile);
    // Writes a new remote-management server address into the sign-in files of the account on the
    // profile (only when it changed). The default writes nothing and traces that.
    virtual void updateLoginDetailsForUser(const QString &account, const QString &profile, const QString &address);
    // Stops the continuous protection when it watches the account. The default watches nothing.
    virtual void stopContinuousProtectionForUser(const QString &account);
    // Whether a backup or restore of the account still runs on the profile. The default knows none.
    virtual bool doesOperationExistForUser(const QString &account, const QString &profile) const;
    // Another computer adopted this one's device for the account: its channels stop and its
    // applications sign out. The default traces that nothing does it.
    virtual void stopAllOperationOnMachineAdopt(const QString &account, const QString &deviceId);
    // A dedup account's online set changed: its running online backup stops and enumeration and
    // backup start again ({"userName", "profileName", "cancelType"}), on the main thread.
    virtual void stopBackupAndRestartEnumerationAndBackup(const QVariantMap &details);
    // The console replaced a set: the background size pass of the local or online set stops.
    virtual void stopBackgroundSizeCalculator(bool local);
    // A dedup account's online set changed: enumeration checks the cache database again and the
    // continuous protection watches the new set.
    virtual void onlineSetChangedForDedup(const QString &account, const QString &profile);
    // The profiles of the machine (name of every user with a home), for the start of all sessions.
    virtual QStringList profiles() const;
    // This computer took over another computer's bucket of the account: the account's server
    // databases are downloaded afresh. The default has no downloads and traces that.
    virtual void restartServerDatabasesAfterAdoption(const QString &account, const QString &profile);

    // When the engine's next scheduled item is due; nothing when none is scheduled. The default
    // reads no schedule.
    virtual std::optional<QDateTime> nextScheduledTime() const;

    static void install(std::shared_ptr<RemoteEngineServices> services);
    static std::shared_ptr<RemoteEngineServices> installed();
};
