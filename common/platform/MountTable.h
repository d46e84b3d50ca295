#pragma once

#include <QList>
#include <QString>

#include <optional>

// The mounted file systems as the kernel lists them in mountinfo. The file is the setting
// "MountInfoFilePath" (normally /proc/self/mountinfo), so tests hand in a fixture. Read afresh on
// every call.
class MountTable {
public:
    MountTable() = delete;

    struct Mount {
        QString mountPoint;
        QString root; // the part of the source file system that is mounted
        QString fileSystemType;
        QString source;
        QString options;
        quint32 major = 0;
        quint32 minor = 0;
    };

    // In the kernel's order; a mount point listed twice (stacked mounts) keeps its last entry,
    // which is the one visible. Empty when the file cannot be read.
    static QList<Mount> mounts();
    // The file holding the table, normalised.
    static QString mountInfoPath();
    // Parses mountinfo text; lines that do not follow the format are skipped.
    static QList<Mount> parse(const QByteArray &text);

    // The mount that holds the path: the one with the longest mount point on the path's way.
    static std::optional<Mount> mountHolding(const QString &path, const QList<Mount> &mounts);
    static std::optional<Mount> mountAt(const QString &mountPoint, const QList<Mount> &mounts);
    // Network shares: NFS, SMB, AFP, WebDAV, SSHFS and cluster file systems, and any source
    // written as "//server/share".
    static bool isNetworkFileSystem(const Mount &mount);
    // Backed by a local block device ("/dev/...").
    static bool isBlockDevice(const Mount &mount);
};
