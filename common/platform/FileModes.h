#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include <sys/types.h>

// Folders and modes set with system calls that never follow a link. The original set such places
// to 0777 so that the root engine and a user's applications could share them; here a folder the
// engine makes goes to the owner of the folder it is made in, and modes only ever narrow to
// owner-only, so nothing is world-writable.
class FileModes {
public:
    FileModes() = delete;

    // Makes the folder and its missing parents. Each folder made gets `mode` and, when the process
    // runs as root, the owner of the folder it was made in. True when the path is a real folder
    // (not a link) afterwards.
    static bool makeFolder(const QString &path, mode_t mode = 0700);
    // Sets the mode of the file or folder itself; a link is refused, never followed.
    static bool setMode(const QString &path, mode_t mode);
    // Whether the path is a folder, without following a link at the path itself.
    static bool isRealFolder(const QString &path);
    // The names in an open folder, without "." and ".."; the caller's descriptor stays open and
    // where it was. Nullopt, with errno set, when the folder cannot be read.
    static std::optional<std::vector<QByteArray>> entryNames(int folderFd);
};
