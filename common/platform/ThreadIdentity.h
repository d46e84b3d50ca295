#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

// The file-system identity of the calling thread: fsuid, fsgid and supplementary groups. Changed
// with raw system calls, which act on this thread alone (the C library's setgroups would change
// every thread of the process).
struct ThreadIdentity {
    uid_t fsuid = 0;
    gid_t fsgid = 0;
    std::vector<gid_t> groups;

    // What the calling thread holds now; nothing when its groups cannot be read.
    static std::optional<ThreadIdentity> current();
    // Gives the thread `user`'s identity: the user id first, so the thread never holds root's file
    // identity beside the user's groups, not even between two calls. Changing the group and the
    // groups needs CAP_SETGID, which a non-zero fsuid leaves in place. False when a step failed.
    static bool takeUser(const ThreadIdentity &user);
    // Gives the thread its own identity back from a user's: the groups and the group while the
    // user id is still the user's, the user id last. False when a step failed.
    static bool takeOwn(const ThreadIdentity &own);

    // The identity the calling thread's innermost guard (UserFileIdentity) gave up for a user's,
    // and the user's it took; nothing while the thread acts as itself.
    struct Held {
        const ThreadIdentity *own = nullptr;
        const ThreadIdentity *user = nullptr;
    };
    static Held held();
    // Kept by the guards, innermost last.
    static void pushHeld(const ThreadIdentity *own, const ThreadIdentity *user);
    static void popHeld();
};

// Lends a thread that acts as a user the engine's whole identity back for a while and gives the
// user's back afterwards: what the engine looks up for itself (the machine's account database)
// it reads as itself, never with root's user id beside a user's groups. Nothing changes on a
// thread that acts as itself.
class OwnThreadIdentity {
public:
    OwnThreadIdentity();
    ~OwnThreadIdentity();
    OwnThreadIdentity(const OwnThreadIdentity &) = delete;
    OwnThreadIdentity &operator=(const OwnThreadIdentity &) = delete;

private:
    ThreadIdentity::Held mHeld;
};
