#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Whole-file writes that never follow a link and never leave a half-written file: the bytes are
// written aside in the same folder with the final mode, synced, and renamed into place. Run as
// root, the new file goes to the owner of the file it replaces, or of the folder for a new file,
// so the user's applications keep reading what the engine rewrote.
class SafeFile {
public:
    enum class Result { Written, Exists, Failed };

    // Replaces the file's content. A symbolic link at the path is refused, never replaced.
    static bool replace(const QString &path, const QByteArray &bytes, mode_t mode = 0600,
                        QString *error = nullptr);
    // Creates the file only when nothing is at the path yet; Exists when something is.
    static Result create(const QString &path, const QByteArray &bytes, mode_t mode = 0600,
                         QString *error = nullptr);
    static bool isSymbolicLink(const QString &path);
    // Writes every byte to the descriptor, retrying after interruptions.
    static bool writeAll(int fd, const QByteArray &bytes);
};
