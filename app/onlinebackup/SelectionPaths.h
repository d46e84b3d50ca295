#pragma once

#include <QString>
#include <QStringList>

// The two forms of a local path. In the selection trees every volume lies under the volumes root
// (`SystemLocations::volumesRoot()`), the system volume as a node named by the setting
// "BootVolumeName" that stands for "/" (B below). The stored sets use the root form: B becomes
// "/", a path below B loses B, paths on other volumes stay as they are. All tests are
// component-wise: "/x/bob" is never below "/x/bo".
class SelectionPaths {
public:
    SelectionPaths() = delete;

    static QString volumesRoot();
    static QString bootVolumeName();
    // B: the volumes root followed by the boot volume's name.
    static QString bootVolumePath();
    // B followed by the profile's home folder (the home node of the tree).
    static QString homeNodePath(const QString &homeFolder);
    // Desktop, Library, Music, Documents and Pictures under the home node, in that order.
    static QStringList shortcutFolders(const QString &homeFolder);
    // Desktop, Library/Mail, Music, Documents and Pictures under the home node.
    static QStringList defaultSetFolders(const QString &homeFolder);

    // Whether `path` equals `base` or lies below it.
    static bool isSameOrBelow(const QString &path, const QString &base);
    static bool isBelow(const QString &path, const QString &base);
    // One trailing "/" dropped (never from "/" itself).
    static QString withoutTrailingSlash(const QString &path);
    static QString parentPath(const QString &path);

    // Tree path -> root form.
    static QString rootForm(const QString &treePath);
    // Stored path -> tree path. The ordinary load takes an entry without a leading "/" as below
    // "/"; the remote-management load puts B in front of anything that is neither "/" nor under
    // the volumes root.
    static QString treePath(const QString &stored, bool remoteForm = false);
    // Tree path -> the path on this machine's file system.
    static QString diskPath(const QString &treePath);
};
