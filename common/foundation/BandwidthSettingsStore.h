#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The bandwidth throttle of one account: its entry of the profile's engine preference file
// ("ProfileDaemonPreferencePath", the user's own file; the engine reads it for that profile), with
// the older flat layout that kept the four keys at the top of the file. Writes re-read the file
// under its side lock and change only this account's keys, so what the other applications wrote
// in between survives.
class BandwidthSettingsStore {
public:
    static inline const QString kEnable = QStringLiteral("EnableBandwidthThrottleKey");
    static inline const QString kThrottle = QStringLiteral("BandwidthThrottleKey");
    static inline const QString kInUse = QStringLiteral("BandwidthThrottleAutoPauseKey");
    static inline const QString kIdle = QStringLiteral("BandwidthThrottleForIdleKey");

    struct Values {
        bool autoPause = false;
        qint64 throttle = 100; // switch off
        qint64 inUse = 25;     // switch on, computer in use
        qint64 idle = 100;     // switch on, computer idle
        bool operator==(const Values &) const = default;
    };

    struct Saved {
        bool written = false;
        // The engine must be told: the switch or a value of the chosen mode changed.
        bool changed = false;
        bool switchChanged = false;
    };

    // `account` may be empty (nobody signed in yet): then only the flat layout is read.
    BandwidthSettingsStore(QString path, QString account, bool vornUser);
    // The profile's own file of this process's user.
    static QString profilePath();

    // The windowed application's load: moves an older flat layout under the account (the five-key
    // form of accounts that are not storage-service accounts swaps its values), writes the defaults
    // for an account without an entry, marks an empty entry with "SKeyL".
    Values load() const;
    // The values of the account's entry as stored, defaults for missing keys (no write).
    Values stored() const;
    // Writes the switch and the values of its mode; the other mode's keys stay. A file that exists
    // but holds no dictionary is left alone (nothing stored) and compared as an empty entry.
    Saved save(const Values &values) const;

    // The monitor's form: the account's entry when there is an account, else the top of the file;
    // defaults written when the file cannot be read.
    Values loadForMonitor() const;
    bool saveForMonitor(const Values &values) const;

private:
    static Values valuesOf(const QVariantMap &entry);
    QString mPath, mAccount;
    bool mVornUser;
};
