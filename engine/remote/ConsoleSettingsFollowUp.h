#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

// What the engine does after the console changed an account's local settings: the parts that
// follow those files are told. The engine shell installs it; until then each call is traced and
// nothing else happens (the files are written all the same).
class ConsoleSettingsFollowUp {
public:
    virtual ~ConsoleSettingsFollowUp() = default;

    // The continuous-protection switch or interval changed ({"profileName", "userName"}).
    virtual void continuousProtectionChanged(const QVariantMap &details);
    // The exclusions changed: the running protection of the account re-reads them; a dedup
    // account (`restartDedup`) restarts its enumeration or backup ({"Profile", "UserName"}).
    virtual void exclusionsChanged(const QVariantMap &details, bool restartDedup);
    // The bandwidth throttle changed ({"profileName", "userName"}).
    virtual void bandwidthChanged(const QVariantMap &details);
    // The delayed start of the protection changed ({"StartBackupTimer",
    // "StartBackupTimerTextFieldValue", "profileName", "userName"}).
    virtual void backupTimerChanged(const QVariantMap &details);
    // An enumeration of the account's set now.
    virtual void enumerateNow(const QString &account, const QString &profile);
    // The CPU optimisation changed ({"Profile", "UserName", "Deduplication", "DeviceId"}).
    virtual void deduplicationChanged(const QVariantMap &details);
    // The console renamed the computer (already stored): tell the storage service through the
    // transfer engine, in the background.
    virtual void computerNameChanged(const QString &name, const QString &account, const QString &profile);
    // The monitor's start at login changed: tell a running monitor, or start it as the console user.
    virtual void monitorStartChanged(const QString &account, const QString &profile);

    // A software update for the monitor of `profile`: true when a running monitor took the request.
    virtual bool handInstallToMonitor(const QString &profile);
    // Starts the monitor in the session of `profile`'s user, as that user (it then takes the
    // software-update request waiting in the profile's folder).
    virtual void startMonitor(const QString &profile);

    static void install(std::shared_ptr<ConsoleSettingsFollowUp> followUp);
    // The installed one, or the tracing default.
    static std::shared_ptr<ConsoleSettingsFollowUp> installed();
};
