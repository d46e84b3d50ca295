#include "common/platform/ThreadIdentity.h"

#include <cstdlib>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

uid_t currentFsuid()
{
    return uid_t(::syscall(SYS_setfsuid, uid_t(-1)));
}

gid_t currentFsgid()
{
    return gid_t(::syscall(SYS_setfsgid, gid_t(-1)));
}

bool setGroups(const std::vector<gid_t> &groups)
{
    return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

bool setFsuid(uid_t uid)
{
    ::syscall(SYS_setfsuid, uid);
    return currentFsuid() == uid;
}

bool setFsgid(gid_t gid)
{
    ::syscall(SYS_setfsgid, gid);
    return currentFsgid() == gid;
}

// The guards of this thread, innermost last; a thread holds one or two at most.
thread_local std::vector<ThreadIdentity::Held> tHeld;

} // namespace

std::optional<ThreadIdentity> ThreadIdentity::current()
{
    ThreadIdentity identity;
    identity.fsuid = currentFsuid();
    identity.fsgid = currentFsgid();
    const int count = int(::syscall(SYS_getgroups, 0, nullptr));
    if (count < 0)
        return std::nullopt;
    identity.groups.resize(size_t(count));
    if (count > 0 && ::syscall(SYS_getgroups, count, identity.groups.data()) != count)
        return std::nullopt;
    return identity;
}

bool ThreadIdentity::takeUser(const ThreadIdentity &user)
{
    return setFsuid(user.fsuid) && setFsgid(user.fsgid) && setGroups(user.groups);
}

bool ThreadIdentity::takeOwn(const ThreadIdentity &own)
{
    const bool groupsBack = setGroups(own.groups);
    const bool groupBack = setFsgid(own.fsgid);
    return setFsuid(own.fsuid) && groupsBack && groupBack;
}

ThreadIdentity::Held ThreadIdentity::held()
{
    return tHeld.empty() ? Held{} : tHeld.back();
}

void ThreadIdentity::pushHeld(const ThreadIdentity *own, const ThreadIdentity *user)
{
    tHeld.push_back({own, user});
}

void ThreadIdentity::popHeld()
{
    if (!tHeld.empty())
        tHeld.pop_back();
}

OwnThreadIdentity::OwnThreadIdentity() : mHeld(ThreadIdentity::held())
{
    if (!mHeld.own)
        return;
    // A thread that cannot be given the engine's identity must not read as a mix of both.
    if (!ThreadIdentity::takeOwn(*mHeld.own))
        std::abort();
    ThreadIdentity::pushHeld(nullptr, nullptr);
}

OwnThreadIdentity::~OwnThreadIdentity()
{
    if (!mHeld.own)
        return;
    ThreadIdentity::popHeld();
    // Nor go on with the user's work with anything but the user's identity.
    if (!ThreadIdentity::takeUser(*mHeld.user))
        std::abort();
}
