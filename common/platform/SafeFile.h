#pragma once

#include "common/platform/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

// Whole-file writes that never follow a link and never leave a half-written file: the bytes are
// written aside in the same folder with the final mode, synced, and renamed into place. Run as
// root, the new file goes to the owner of the file it replaces, or of the folder for a new file,
// so the user's applications keep reading what the engine rewrote.
class SafeFile {
public:
    enum class Result { Written, Exists, Failed };
    // Durable: the bytes reach the disk before the rename, so a crash leaves the old file or the
    // new one. Transient: for a file only a running process reads (a run's list), which a crash
    // makes worthless anyway; still renamed whole into place, never half-written while in use.
    enum class Sync { Durable, Transient };
    struct Owner {
        uid_t uid = 0;
        gid_t gid = 0;
    };

    // Replaces the file's content. A symbolic link at the path is refused, never replaced.
    static bool replace(const QString &path, const QByteArray &bytes, mode_t mode = 0600,
                        QString *error = nullptr, Sync sync = Sync::Durable);
    // Creates the file only when nothing is at the path yet; Exists when something is.
    static Result create(const QString &path, const QByteArray &bytes, mode_t mode = 0600,
                         QString *error = nullptr);
    // As replace(), for a file that a user's process reads in a root-owned folder: a new file goes
    // to the owner (when the process runs as root), a replaced one keeps its owner. The reason
    // when it could not be written.
    static ::Result<bool> replaceFor(const QString &path, const QByteArray &bytes, const Owner &owner,
                                     Sync sync = Sync::Durable);
    // Makes an empty file (0600) for the owner to write in, or takes the regular file already at
    // the path; a link or anything else there is refused. The file is the owner's afterwards.
    static bool prepareFor(const QString &path, const Owner &owner, QString *error = nullptr);
    static bool isSymbolicLink(const QString &path);
    // Renames what is at the path (a link itself, never what it leads to) to the first free name
    // of "<path>.<tag>", "<path>.<tag>-2", ... up to kMaxAside, never over an existing entry; the
    // name taken, or empty with the reason.
    static constexpr int kMaxAside = 100;
    static QString keepAside(const QString &path, const QString &tag, QString *error = nullptr);
    // Writes every byte to the descriptor, retrying after interruptions.
    static bool writeAll(int fd, const QByteArray &bytes);

private:
    static bool replaceWith(const QString &path, const QByteArray &bytes, mode_t mode,
                            const std::optional<Owner> &newFileOwner, QString *error, Sync sync);
};
