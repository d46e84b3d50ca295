#pragma once

#include "engine/remote/PollingChannel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class ConsoleSession;

// This computer took over another computer's bucket of a dedup account (the sign-in recorded
// that in the profile's adoption details file, "RemoteManageAdoptDetails"). When the profile's
// session starts it tells the console that the old computer's device is now this one's (an adopt
// request on the old computer's socket, three tries 2 s apart; in the polling flow a device record
// on the account's browser channel), takes over the old computer's
// backup sets, settings, schedules and cleanup settings from the console's store (unless the
// details say to skip that), has the account's server databases downloaded afresh and removes
// the details file. The polling flow reads the old computer's items from their channels instead.
class ConsoleAdoption {
public:
    explicit ConsoleAdoption(std::shared_ptr<ConsoleSession> session);

    static constexpr int kPushTries = 3;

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
    // The polling flow's pull: the old computer's online and local sets, schedules and settings,
    // each read from its own channel ("sub") and applied by the appliers below.
    void pullAllSettingsOnBucketAdoptionForProfile(const QString &adoptedProfile, const QString &machineId) const;
    // One channel of that pull, `type` 0 online set, 1 local set, 2 settings, 3 schedules. A
    // refused token is renewed; the item is not asked for again.
    void pullDetailsForChannelName(const QString &channel, int type) const;
    // The polling pull's channel of a type (as the console spells the account); "" for another type.
    static QString pullChannel(int type, const QString &account, const QString &machineId, const QString &profile);
    // A pulled content (decoded) applied by type; another type changes nothing.
    void applyPulledContent(int type, const QString &content) const;
    // The paths of a pulled set: base64 gzip JSON records with "path", else one path a line.
    static QStringList pulledSetPaths(const QString &content);
    // A pulled schedule item as this profile's: one that names its notification or missed-job
    // option is kept for both sets of the profile (the options as this computer's), any other
    // takes this profile for its own set.
    static QList<QVariantMap> pulledScheduleItems(const QVariantMap &item, const QString &profile);

    // The appliers of the pull's tables.
    void parseBackupSetFromAdoptedMachine(const QVariantList &records) const;
    void parseSettingsFromAdoptedMachine(const QVariantList &items) const;
    void parseSchedulerFromAdoptedMachine(const QVariantList &items) const;
    void parseConfigFromAdoptedMachine(const QVariantList &items) const;

    // A schedule item of the old computer as this profile's: its own notification and missed-job
    // options stay, the set name takes this profile.
    static QVariantMap adoptedScheduleItem(const QVariantMap &item, const QString &profile);

    // Tests: the polling flow's POST (SessionHttpCall by default).
    void setPoster(PollingChannel::Poster poster) { mPoster = std::move(poster); }

private:
    friend class ConsoleAdoptionTestAccess;
    // The pause between push tries.
    static inline std::atomic<qint64> sPushPauseMs{2000};

    QString detailsPath() const;

    // A pulled set ("OnlineBackupSet" or "LocalBackupSet") joined to the profile's and written.
    void applyPulledSet(const QStringList &paths, const QString &setType) const;
    // The settings of a pulled item as this computer takes them: no computer name, this
    // computer's partial names before the console's, and as full exclusions the console's lines
    // (less the built-in ones) with this computer's default exclusions. None without an item.
    std::optional<QVariantMap> pulledSettings(const QString &content) const;
    // An attribute's lines as sent, each after a CR LF; empty without the attribute.
    static QString consoleLines(const QString &content, const char *attribute);

    std::shared_ptr<ConsoleSession> mSession;
    PollingChannel::Poster mPoster;
};
