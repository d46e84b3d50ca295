#pragma once

#include <QString>

// Zips, unzips and deletes for the Wi-Fi device's zip batches, one operation at a time in the
// process, with start lines and access problems in its own log ("ArchiveHelperLogFilePath").
// Everything runs in the process (minizip, unlinkat): no shell, so
// no path can be taken as a command.
class ArchiveHelper {
public:
    ArchiveHelper() = delete;

    // Status codes of checkFileAcessStatus.
    enum Status { Usable = 0, FileMissing = 1, FileNotReadable = 2, FileNotDeletable = 3,
                  FolderMissing = 4, FolderNotWritable = 5 };

    static bool uncompressFile(const QString &zip, const QString &folder);
    // The file, or the entries of the folder, into a new archive (links are left out).
    static bool compressFile(const QString &source, const QString &zip);
    // Removes the file or the folder tree; a link is removed itself, never followed.
    static bool deleteFile(const QString &path);
    static int checkFileAcessStatus(const QString &path, bool isDirectory);
    static bool isFileExists(bool exists, bool readable, const QString &path);
    static bool isDirExists(bool exists, bool writable, const QString &path);
};
