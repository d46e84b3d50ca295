#pragma once

#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/ProfileOwner.h"
#include "common/platform/Result.h"
#include "common/platform/SafeFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

// The files an operation leaves for the user of its profile (its logs and records, its restored
// files) and the checks on the places it writes to. The engine runs as root: what it creates for a
// profile belongs to that profile's user, no file or folder is world-writable, and no link is
// followed on the way.
class QuarvelOperationFileAccess {
public:
    QuarvelOperationFileAccess() = delete;

    struct Owner {
        uid_t uid = 0;
        gid_t gid = 0;
    };
    // The user account of the profile; nothing for a profile the machine does not know. Each step
    // below takes the profile by name, or as a request looked it up already (ProfileOwner::known).
    static std::optional<Owner> ownerOfProfile(const ProfileOwner &profile);
    static std::optional<SafeFile::Owner> fileOwnerOfProfile(const ProfileOwner &profile);

    enum class FolderOwner { ProfileUser, Engine };
    // Makes the folder and its missing parents with the mode. Below the profile's home every
    // folder is walked without following links and created ones go to the profile's user (when the
    // engine runs as root) unless the engine keeps them; a link on the way makes it fail. Elsewhere
    // a folder a user could change on the way (a drive under /media/<user>) makes the profile's
    // user make them, whoever was to own them; only the engine's own places are made as root.
    static bool makeFolder(const QString &path, const ProfileOwner &profile, mode_t mode = 0700,
                           FolderOwner owner = FolderOwner::ProfileUser);
    // As makeFolder for a folder below a home already looked up (without a trailing slash), made by
    // and for the home's user when there is one; false for a folder elsewhere.
    static bool makeFolderBelowHome(const QString &path, const QString &home,
                                    const std::optional<ChildUser> &user, mode_t mode = 0700);
    // Makes the missing folders of the path below its nearest existing folder, each created one
    // without following links, with the mode and belonging to the owner. When the engine runs as
    // root for another user, that user makes them in a child with its own ids, so they land only
    // where the user could make them alone.
    static bool makeFolderForOwner(const QString &path, const Owner &owner, mode_t mode = 0755);
    // Appends the bytes to the file, creating it 0600 for the profile's user; never through a link.
    // Bytes that do not all fit leave none of them behind (no cut line); the failure says why.
    static Result<bool> appendBytes(const QString &path, const QByteArray &bytes,
                                    const ProfileOwner &profile);
    // Space set aside on the file's disk for the profile's user: a file of that many allocated
    // bytes, given back with releaseSpace when what it was kept for must be written.
    static bool reserveSpace(const QString &path, qint64 bytes, const ProfileOwner &profile);
    static void releaseSpace(const QString &path, const ProfileOwner &profile);
    // Puts the bytes at the offset and moves what stood from there on behind them; `offset` then
    // points after the inserted bytes. A missing file is created as for appendBytes.
    static bool insertBytes(const QString &path, const QByteArray &bytes, quint64 *offset,
                            const ProfileOwner &profile);
    // Reads a plain file of at most `limit` bytes whole, never through a link, with the identity
    // UserFileIdentity::runForPath gives the path for the profile (a drive's file as the user).
    static Result<QByteArray> readFile(const QString &path, const ProfileOwner &profile,
                                       qint64 limit = 4 << 20);
    // Replaces the file whole (written aside and renamed), for the profile's user.
    static bool replaceFile(const QString &path, const QByteArray &bytes, const ProfileOwner &profile,
                            mode_t mode = 0600);

    // Writes a file of a run folder (a list, a control or argument file) whole for the profile's
    // user to read: a new file is that user's 0600, a replaced one keeps its owner. The system's
    // reason when it cannot be written.
    static Result<bool> writeRunFile(const QString &path, const QByteArray &bytes,
                                     const ProfileOwner &profile);
    // The reason a run gives when one of its files cannot be written: "<subject> could not be
    // written in <folder>: <system's reason>", the subject naming the file by a "%1" it may hold
    // ("The argument file %1 of the transfer").
    static QString unwritableRunFileReason(const QString &subject, const QString &path, const QString &error);

    // Whether the user may create files in the folder: the folder, or its nearest existing parent
    // when it does not exist yet, is writable and searchable for the user by its owner, group and
    // mode bits (links on the way are resolved). When the engine runs as root for another user, the
    // path is also resolved and checked in a child with that user's ids, and a sticky folder of
    // someone else (such as /tmp) is refused: names made there can be taken by others.
    static bool userMayWrite(const QString &folder, const Owner &owner);
    // Gives every entry below and including the root to the owner and takes the set-id bits and
    // write permission for group and others away. Each entry is opened from its folder's
    // descriptor without following a link; links and special files are left as they are, and the
    // walk stays on the root's file system. The root must be reached without any link on the
    // way (a folder swapped for a link fails it), and a file of someone else with more than one
    // name is left alone.
    static bool giveTreeToOwner(const QString &root, const Owner &owner);
    // Gives one entry of the open folder to the owner as giveTreeToOwner does (a folder with
    // everything below it), opened from the folder's descriptor without following a link; false
    // for a link, a special file, or a file of someone else with more than one name.
    static bool giveEntryToOwner(int folder, const QByteArray &name, const Owner &owner);
};
