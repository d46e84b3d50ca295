#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <memory>

class ConsoleSession;

// This computer took over another computer's bucket of a dedup account (the sign-in recorded
// that in the profile's adoption details file, "RemoteManageAdoptDetails"). When the profile's
// session starts it tells the console that the old computer's device is now this one's (an adopt
// request on the old computer's socket, three tries 2 s apart), takes over the old computer's
// backup sets, settings, schedules and cleanup settings from the console's store (unless the
// details say to skip that), has the account's server databases downloaded afresh and removes
// the details file.
class ConsoleAdoption {
public:
    explicit ConsoleAdoption(std::shared_ptr<ConsoleSession> session);

    static constexpr int kPushTries = 3;

    // The adoption details of the session's profile and account; empty when there are none.
    QVariantMap details() const;
    // The whole adoption step; nothing without a details file. The push runs on a thread of its
    // own and the pull on the calling thread.
    void pushDeviceInfoAndPullAllSettingsOnBucketAdoption();

    // The old computer's session socket: the session's server and port, the account names, and
    // the details' machine ("uid") and profile ("Profile").
    QString createWebsockURL(const QVariantMap &device) const;
    // Up to three adopt requests, 2 s apart; true once the store took one.
    bool pushDeviceInfo(const QVariantMap &device) const;
    // Reads the old computer's items from the store table "all" and applies them.
    void pullAllSettingsOnBucketAdoption(const QString &adoptedProfile, const QString &machineId) const;
    // The appliers of the pull's tables.
    void parseBackupSetFromAdoptedMachine(const QVariantList &records) const;
    void parseSettingsFromAdoptedMachine(const QVariantList &items) const;
    void parseSchedulerFromAdoptedMachine(const QVariantList &items) const;
    void parseConfigFromAdoptedMachine(const QVariantList &items) const;

    // A schedule item of the old computer as this profile's: its own notification and missed-job
    // options stay, the set name takes this profile.
    static QVariantMap adoptedScheduleItem(const QVariantMap &item, const QString &profile);

    // Tests: the pause between push tries (2 s).
    static void setPushPause(std::chrono::milliseconds pause);

private:
    QString detailsPath() const;

    std::shared_ptr<ConsoleSession> mSession;
};
