#pragma once

#include <QList>
#include <QString>

// Where the macOS layout's fixed places are on this system, in one mapping: the root under which
// volumes are mounted (the original's "/Volumes"), the home folder of a profile (the original's
// "/Users/<profile>") and the per-user preferences folder ("~/Library/Preferences/"). The first
// two come from the configuration table, so tests point them into a temporary folder.
class SystemLocations {
public:
    SystemLocations() = delete;

    // "VolumesRootPath", normalised; "/media" when the table has no usable value.
    static QString volumesRoot();
    // A volume's name is the last component of its mount point, so udisks' "<root>/<user>/<label>"
    // is the volume "<label>" as "<root>/<label>" would be.
    struct Volume {
        QString name;
        QString mountPoint;
    };
    // The mounts below the volumes root, in the mount table's order.
    static QList<Volume> mountedVolumes();
    // The mount point of a volume by its name: "<root>/<name>" when mounted there, else a mount
    // below the root with that last component (the running user's udisks folder first), else
    // "<root>/<name>".
    static QString volumePath(const QString &volumeName);
    // The name of the mounted volume holding the path (the deepest mount below the root); for a
    // path below the root on no mount, its first component. Null outside the root.
    static QString volumeNameOfPath(const QString &path);

    // A profile is a user account of the machine. "ProfileHomeFolderPath", when it holds a value,
    // is a format taking the profile name; otherwise the account database answers. A null string
    // when neither knows the profile.
    static QString homeDirectoryForProfile(const QString &profile);
    // A leading "~" or "~/" put in the profile's home folder; other paths, and paths of a profile
    // without a home folder, unchanged.
    static QString expandTildeForProfile(const QString &path, const QString &profile);

    // The per-user preferences folder inside a home folder, with a trailing "/"; null without a home.
    static QString userPreferencesFolder(const QString &homeDirectory);
};
