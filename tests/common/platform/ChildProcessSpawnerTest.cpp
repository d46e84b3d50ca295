#include "platform/ChildProcessSpawner.h"

#include <gtest/gtest.h>

#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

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
    const pid_t tied = sleepStartedByAThread(true);
    ASSERT_GT(tied, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(tied, &status, 0), tied);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const pid_t untied = sleepStartedByAThread(false);
    ASSERT_GT(untied, 0);
    ::usleep(200 * 1000);
    EXPECT_EQ(::waitpid(untied, &status, WNOHANG), 0);
    ::kill(untied, SIGKILL);
    ::waitpid(untied, &status, 0);
}
