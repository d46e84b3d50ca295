#include "common/platform/UserFileIdentity.h"

#include "common/platform/MachineAccounts.h"
#include "common/platform/ZPLocalizedString.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestUsers.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct Seen {
    uid_t fsuid = 0;
    QString groups;
};

// A thread's file-system uid and supplementary groups as the kernel shows them to others.
std::optional<Seen> identityOf(pid_t thread)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(thread));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    Seen seen;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:"))
            seen.fsuid = uid_t(
                QString::fromLatin1(line.mid(4)).simplified().split(QLatin1Char(' ')).value(3).toUInt());
        else if (line.startsWith("Groups:"))
            seen.groups = QString::fromLatin1(line.mid(7)).simplified();
    }
    return seen;
}

// The test user with a group of the user's that root's thread does not have.
ChildUser withAGroupRootLacks(const TestUser &user)
{
    ChildUser child;
    child.name = user.name;
    child.uid = user.uid;
    child.gid = user.gid;
    child.groups = {user.gid, gid_t(64999)};
    return child;
}

} // namespace

// Another thread watching one that takes a user's file identity and gives it back, over and over:
// it never finds root's file identity together with the user's groups (root's fsuid overrides
// every mode, and groups of the user's beside it are a state no code of the engine expects).
TEST(UserFileIdentity, NoThreadIsSeenWithRootsIdentityAndTheUsersGroups)
{
    QString why;
    const std::optional<TestUser> user = TestUsers::first(&why);
    if (!user)
        GTEST_SKIP() << qPrintable(why);
    const ChildUser child = withAGroupRootLacks(*user);

    std::atomic<pid_t> worker{0};
    std::atomic<bool> stop{false};
    std::atomic<long> switches{0};
    std::thread switching([&] {
        worker = pid_t(::syscall(SYS_gettid));
        while (!stop) {
            const UserFileIdentity identity(child);
            ASSERT_TRUE(identity.active());
            ++switches;
        }
    });
    while (worker == 0)
        std::this_thread::yield();
    const QString rootGroups = identityOf(pid_t(::syscall(SYS_gettid)))->groups;
    int samples = 0;
    int mixed = 0;
    // Enough looks to catch a window of a few instructions a few dozen times over.
    while (samples < 40000) {
        const std::optional<Seen> seen = identityOf(worker);
        ASSERT_TRUE(seen);
        ++samples;
        if (seen->fsuid == 0 && seen->groups != rootGroups)
            ++mixed;
    }
    stop = true;
    switching.join();
    EXPECT_GT(switches.load(), 1000);
    EXPECT_EQ(mixed, 0) << "of " << samples << " samples over " << switches.load() << " switches";
    // And the thread's own identity is back once it ends each switch.
    EXPECT_EQ(identityOf(pid_t(::syscall(SYS_gettid)))->fsuid, 0u);
}

// Whether the thread sleeps in an open (a pipe's open waits there for the other end).
bool waitsInOpen(pid_t thread)
{
    QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
    return call.open(QIODevice::ReadOnly) && call.readAll().startsWith(QByteArray::number(SYS_openat) + ' ');
}

// The engine looks an account up while a thread acts as a user (the owner of a file it opens for
// her). The user database is a pipe here, whose open waits for the other end: the test looks at
// the thread while it waits inside the lookup and finds the engine's whole identity, its user id
// and its groups, not root's user id beside the user's groups.
TEST(UserFileIdentity, AnAccountLookupWhileActingAsAUserRunsWithTheEnginesWholeIdentity)
{
    QString why;
    const std::optional<TestUser> user = TestUsers::first(&why);
    if (!user)
        GTEST_SKIP() << qPrintable(why);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString users = folder.filePath(QStringLiteral("passwd"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(users).constData(), 0600), 0);
    const TestBundle bundle(MainBundle::Application::Engine, {{QStringLiteral("UsersFilePath"), users}});
    // The table is read as the engine reads it, at its start, not by a thread acting as the user.
    ASSERT_EQ(ZPLocalizedString(QStringLiteral("UsersFilePath")), users);
    const ChildUser child = withAGroupRootLacks(*user);

    std::atomic<pid_t> worker{0};
    std::atomic<bool> ended{false};
    std::thread looking([&] {
        worker = pid_t(::syscall(SYS_gettid));
        {
            const UserFileIdentity identity(child);
            if (identity.active())
                (void)MachineAccounts::find(QStringLiteral("someone"));
        }
        ended = true;
    });
    while (worker == 0)
        std::this_thread::yield();
    while (!ended && !waitsInOpen(worker))
        std::this_thread::yield();
    const std::optional<Seen> during = ended ? std::nullopt : identityOf(worker);
    // The other end, so the lookup goes on (and ends: a pipe is no user database it can read).
    const int writer = ::open(QFile::encodeName(users).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    looking.join();
    if (writer >= 0)
        ::close(writer);

    ASSERT_TRUE(during) << "the lookup never opened the user database";
    EXPECT_EQ(during->fsuid, 0u);
    EXPECT_EQ(during->groups, identityOf(pid_t(::syscall(SYS_gettid)))->groups);
}
