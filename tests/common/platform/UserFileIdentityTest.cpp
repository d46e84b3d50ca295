#include "common/platform/UserFileIdentity.h"

#include "tests/support/TestUsers.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <thread>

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
            seen.fsuid = uid_t(QString::fromLatin1(line.mid(4)).simplified().split(QLatin1Char(' ')).value(3).toUInt());
        else if (line.startsWith("Groups:"))
            seen.groups = QString::fromLatin1(line.mid(7)).simplified();
    }
    return seen;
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
    ChildUser child;
    child.name = user->name;
    child.uid = user->uid;
    child.gid = user->gid;
    // A group of the user's that root's thread does not have.
    child.groups = {user->gid, gid_t(64999)};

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
