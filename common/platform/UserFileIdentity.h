#pragma once

#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/ProfileOwner.h"
#include "common/platform/ThreadIdentity.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <sys/types.h>

// The engine's one way to touch files below a folder a user can write: the calling thread takes
// that user's file-system identity (fsuid, fsgid and supplementary groups, through raw system
// calls, which change this thread alone) for the guard's life and gets its own back afterwards.
// With a non-zero fsuid the kernel drops the thread's file capabilities (override of modes,
// chown, set-id keeping), so a link the user planted on the way leads only where the user could
// go alone, and what is created there is the user's. An engine not running as root, or a user
// that is root, changes nothing.
//
// SQLite and other code that opens files from another thread must have the guard on that thread.
class UserFileIdentity {
public:
    explicit UserFileIdentity(const ChildUser &user);
    ~UserFileIdentity();
    UserFileIdentity(const UserFileIdentity &) = delete;
    UserFileIdentity &operator=(const UserFileIdentity &) = delete;

    // Whether the user's identity is in force (or none was needed); false when it could not be
    // taken, in which case the thread keeps its own and nothing may be done for the user.
    bool active() const { return mActive; }

    // The account of a profile with its groups; nothing for a profile the machine does not know.
    static std::optional<ChildUser> userOfProfile(const QString &profile);
    // Whether the path lies at or below the profile's home folder, a place its user writes.
    static bool isInProfileHome(const QString &path, const ProfileOwner &profile);
    // Runs the work with the user's identity on this thread; false when it could not be taken.
    static bool run(const ChildUser &user, const std::function<bool()> &work);
    // Runs the work with the profile user's identity; false when the profile has no account.
    static bool runForProfile(const ProfileOwner &profile, const std::function<bool()> &work);
    // As runForProfile; for a profile the machine has no account for, with the engine's own.
    static bool runForProfileIfKnown(const ProfileOwner &profile, const std::function<bool()> &work);
    // Whether nobody but the engine can change the way to the path: from "/" down, every existing
    // folder is the engine's (root's) and writable by nobody else, or sticky with the next entry
    // on the way existing and the engine's; a link on the way lies in such a folder and is
    // followed from there. A missing entry in a sticky folder is a name anyone could take first.
    static bool onlyEngineChanges(const QString &path);
    // The one rule for a path an operation of the profile touches: below the profile's home, or
    // anywhere a user could change the way to it (a drive under /media/<user>, a folder a user
    // can write), the work runs with the profile user's identity; only the engine's own places
    // (onlyEngineChanges) keep the engine's. A profile the machine has no account for has no user
    // to act as, and its work runs with the engine's own identity.
    static bool runForPath(const QString &path, const ProfileOwner &profile,
                           const std::function<bool()> &work);

    // The second way: a folder opened (O_DIRECTORY, read-only) by an absolute path none of whose
    // components is a link (openat2's RESOLVE_NO_SYMLINKS), for work fd-relative from it without
    // following links; -1 with errno set otherwise (ELOOP for a link on the way).
    static int openFolderWithoutLinks(const QString &path);

private:
    bool mActive = true;
    bool mSwitched = false;
    ThreadIdentity mOwn;
    ThreadIdentity mUser;
};
