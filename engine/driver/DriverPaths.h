#pragma once

#include <QString>
#include <QVariantMap>

// Where the driver's files are: the engine's path table, asked by the table's configuration key
// ("ScheduleBackupFolderPath", "RSyncCancelFilePath"...). The engine shell installs the table; a
// test gives paths of its own.
class DriverPaths {
public:
    virtual ~DriverPaths() = default;
    // The key's path as the table fills it now; empty when it cannot be filled (no account, no
    // console user) or the key is not in the table.
    virtual QString pathForKey(const QString &key) const = 0;
    // A configuration value naming a file in a profile's home ("~/..." or "%@/..."), filled with
    // that home; empty for an unknown profile or a missing key.
    virtual QString profilePath(const QString &key, const QString &profile) const;
    // The profile whose home "~" names in pathForKey (the console user); empty when none.
    virtual QString homeProfile() const { return {}; }
};

// What the driver sends over the local message link; the engine shell installs its server.
class DriverLink {
public:
    virtual ~DriverLink() = default;
    // To every monitor.
    virtual void sendToMonitors(const QVariantMap &message, long tag) = 0;
    // To the windowed application of the profile when it is signed in with the account.
    virtual void sendToApplication(const QVariantMap &message, long tag, const QString &profile,
                                   const QString &account) = 0;
};
