#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestUsers.h"
#include "common/platform/ChildProcessSpawner.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include <csignal>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZP_HAS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZP_HAS_ADDRESS_SANITIZER 1
#endif
#endif

namespace {
// Starts a long sleep from a thread of its own, which then ends.
pid_t sleepStartedByAThread(bool endsWithParent)
{
    pid_t pid = -1;
    std::thread starter([&] {
        ChildSpawnOptions options;
        options.arguments = {QStringLiteral("/bin/sleep"), QStringLiteral("30")};
        options.environment = QMap<QString, QString>{};
        options.endsWithParent = endsWithParent;
        const Result<pid_t> spawned = ChildProcessSpawner::spawn(options);
        EXPECT_TRUE(spawned) << spawned.error().toStdString();
        if (spawned)
            pid = spawned.value();
    });
    starter.join();
    return pid;
}
} // namespace

// A transfer must not go on without the engine: a child tied to its parent is killed when the
// thread that started it ends, as it is when the engine dies; an untied one runs on.
TEST(ChildProcessSpawner, AChildTiedToItsParentEndsWithTheThreadThatStartedIt)
{
    // The untied child's thread ends first: by the time the tied one is dead, the untied one
    // would have been killed as well had it been tied.
    const pid_t untied = sleepStartedByAThread(false);
    ASSERT_GT(untied, 0);
    const pid_t tied = sleepStartedByAThread(true);
    ASSERT_GT(tied, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(tied, &status, 0), tied);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(::waitpid(untied, &status, WNOHANG), 0);
    ::kill(untied, SIGKILL);
    ::waitpid(untied, &status, 0);
}

// The engine killed outright takes its transfer engines with it: a process standing in for the
// engine starts a tied child and is killed; the child, handed to this test as its new parent, was
// killed too.
TEST(ChildProcessSpawner, ATiedChildDiesWithAKilledEngine)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // Prepared before the fork: the stand-in engine only makes the start.
    ChildSpawnOptions options;
    options.arguments = {QStringLiteral("/bin/sleep"), QStringLiteral("30")};
    options.environment = QMap<QString, QString>{};
    options.endsWithParent = true;
    const pid_t engine = ::fork();
    ASSERT_GE(engine, 0);
    if (engine == 0) {
        const Result<pid_t> spawned = ChildProcessSpawner::spawn(options);
        const pid_t child = spawned ? spawned.value() : -1;
        [[maybe_unused]] const ssize_t n = ::write(report[1], &child, sizeof child);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(report[0], &child, sizeof child), ssize_t(sizeof child));
    ::close(report[0]);
    ASSERT_GT(child, 0);

    ::kill(engine, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(engine, &status, 0), engine);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// The child shares the engine's memory until it runs its program: starting one as a user must leave
// the starting thread's signal mask and the engine's dumpable setting as they were (the kernel
// clears the latter while the user's ids run in the shared memory), and still run the program as
// that user.
TEST(ChildProcessSpawner, AChildStartedAsAUserLeavesTheEngineAsItWas)
{
    QString why;
    const auto a = TestUsers::first(&why);
    if (!a)
        GTEST_SKIP() << why.toStdString();
    ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ChildSpawnOptions options;
    options.arguments = {QStringLiteral("/usr/bin/id"), QStringLiteral("-u")};
    options.environment = QMap<QString, QString>{};
    options.standardOutput = out[1];
    options.user = ChildUser::forName(a->name).value();
    const Result<pid_t> spawned = ChildProcessSpawner::spawn(options);
    ::close(out[1]);
    ASSERT_TRUE(spawned) << spawned.error().toStdString();
    char text[32] = {};
    const ssize_t got = ::read(out[0], text, sizeof text - 1);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(spawned.value(), &status, 0), spawned.value());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(QByteArray(text, int(qMax<ssize_t>(got, 0))).trimmed(), QByteArray::number(a->uid));

    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
    sigset_t after;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &before, &after), 0);
    EXPECT_TRUE(sigismember(&after, SIGUSR1));
    EXPECT_FALSE(sigismember(&after, SIGUSR2));
}

// An engine run by an ordinary user (a test run, a user's own copy) starts its children as that
// same user: there is no group to give, and the start must not fail on taking them. Run by root,
// the test plays that engine in a process that first becomes a test user.
TEST(ChildProcessSpawner, AnEngineRunByTheUserStartsItsChildrenAsThatUser)
{
    std::optional<TestUser> user;
    QString why;
    if (::geteuid() == 0) {
        user = TestUsers::first(&why);
        if (!user)
            GTEST_SKIP() << why.toStdString();
    }
    const QString name = user ? user->name : QString::fromLocal8Bit(qgetenv("USER"));
    const Result<ChildUser> self = user ? ChildUser::forName(user->name) : [] {
        ChildUser own;
        own.uid = ::geteuid();
        own.gid = ::getegid();
        own.groups = {own.gid};
        return Result<ChildUser>::success(own);
    }();
    ASSERT_TRUE(self) << name.toStdString();
    ChildSpawnOptions options;
    options.arguments = {QStringLiteral("/usr/bin/id"), QStringLiteral("-u")};
    options.environment = QMap<QString, QString>{};
    options.user = self.value();
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // What the engine saw: 0 once its child ran as the user and ended well, 1 when the start
    // failed, 2 when the child ran as someone else or failed, 3 when the engine could not become
    // the user.
    const pid_t engine = ::fork();
    ASSERT_GE(engine, 0);
    if (engine == 0) {
        const ChildUser &u = self.value();
        if (user && (::syscall(SYS_setgroups, u.groups.size(), u.groups.data()) != 0 ||
                     ::syscall(SYS_setresgid, u.gid, u.gid, u.gid) != 0 ||
                     ::syscall(SYS_setresuid, u.uid, u.uid, u.uid) != 0))
            ::_exit(3);
        int out[2];
        if (::pipe(out) != 0)
            ::_exit(1);
        ChildSpawnOptions own = options;
        own.standardOutput = out[1];
        const Result<pid_t> spawned = ChildProcessSpawner::spawn(own);
        ::close(out[1]);
        if (!spawned) {
            [[maybe_unused]] const ssize_t n = ::write(report[1], "1", 1);
            ::_exit(0);
        }
        char text[32] = {};
        const ssize_t got = ::read(out[0], text, sizeof text - 1);
        int status = 0;
        ::waitpid(spawned.value(), &status, 0);
        const bool asTheUser = got > 0 && QByteArray(text, int(got)).trimmed() == QByteArray::number(u.uid);
        const char *answer = WIFEXITED(status) && WEXITSTATUS(status) == 0 && asTheUser ? "0" : "2";
        [[maybe_unused]] const ssize_t n = ::write(report[1], answer, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char answer = 0;
    const ssize_t got = ::read(report[0], &answer, 1);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(engine, &status, 0), engine);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not become the test user";
    ASSERT_EQ(got, 1);
    EXPECT_EQ(answer, '0') << "1: the start failed; 2: the child ran as another user or failed";
}

// A child given an environment gets exactly it plus our time zone, which it needs to write the
// times a user reads; a zone the environment names itself stands, and nothing else of ours goes.
TEST(ChildProcessSpawner, AGivenEnvironmentKeepsOurTimeZoneAndNothingElseOfOurs)
{
    const ScopedEnvironment zone("TZ", "Pacific/Kiritimati");
    const ScopedEnvironment zones("TZDIR", "/usr/share/zoneinfo");
    const ScopedEnvironment other("ZP_NOT_FOR_CHILDREN", "1");
    struct Case {
        QMap<QString, QString> given;
        QStringList expected;
    };
    const Case cases[] = {
        {{}, {"TZ=Pacific/Kiritimati", "TZDIR=/usr/share/zoneinfo"}},
        {{{"RSYNC_PASSWORD", "pw"}}, {"RSYNC_PASSWORD=pw", "TZ=Pacific/Kiritimati", "TZDIR=/usr/share/zoneinfo"}},
        {{{"TZ", "UTC"}}, {"TZ=UTC", "TZDIR=/usr/share/zoneinfo"}},
    };
    for (const Case &c : cases) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        ChildSpawnOptions options;
        options.arguments = {QStringLiteral("/usr/bin/env")};
        options.environment = c.given;
        options.standardOutput = out[1];
        const Result<pid_t> spawned = ChildProcessSpawner::spawn(options);
        ::close(out[1]);
        ASSERT_TRUE(spawned) << spawned.error().toStdString();
        QByteArray printed;
        char buffer[4096];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            printed.append(buffer, n);
        ::close(out[0]);
        int status = 0;
        ::waitpid(spawned.value(), &status, 0);
        QStringList lines = QString::fromUtf8(printed).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        EXPECT_EQ(lines, c.expected) << printed.toStdString();
    }
}

// The child runs on a stack the engine maps for it and leaves by running its program, so its
// frames never clear what the address sanitizer marked on that stack. The marks must go with the
// stack: memory mapped at the same place afterwards (a database's shared-memory page, say) is
// otherwise reported as a stack overflow when a library writes it.
TEST(ChildProcessSpawner, AChildsStackLeavesNoSanitizerMarksForTheNextMapping)
{
#ifdef ZP_HAS_ADDRESS_SANITIZER
    ChildSpawnOptions options;
    options.arguments = {QStringLiteral("/bin/true")};
    options.environment = QMap<QString, QString>{};
    const Result<pid_t> spawned = ChildProcessSpawner::spawn(options);
    ASSERT_TRUE(spawned) << spawned.error().toStdString();
    ::waitpid(spawned.value(), nullptr, 0);
    // The kernel gives the range just unmapped to the next mapping that fits in it: a few
    // mappings of the stack's size are sure to cover it.
    constexpr size_t kSize = 256 * 1024;
    std::vector<void *> mapped;
    const void *marked = nullptr;
    for (int i = 0; i < 16 && !marked; ++i) {
        void *memory = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        mapped.push_back(memory);
        marked = __asan_region_is_poisoned(memory, kSize);
    }
    for (void *memory : mapped)
        ::munmap(memory, kSize);
    EXPECT_EQ(marked, nullptr) << "fresh memory carries a child's stack marks";
#else
    GTEST_SKIP() << "only a build with the address sanitizer marks stacks";
#endif
}
