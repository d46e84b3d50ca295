// A stop signal ends the engine within its bound even when its main thread never comes back to
// the event loop (held by a call that does not return).
#include "engine/shell/EngineStopSignal.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr char kChildVariable[] = "ZP_STOP_SIGNAL_CHILD";

std::atomic<int> gReadsEnded{0};

void endReads()
{
    gReadsEnded = 1;
}

} // namespace

namespace {

// The process the test below starts (this test program again, told by the variable): the stop's
// handler is installed, a stop signal comes, and the main thread is then held for good. It runs
// before the tests' own main and never returns.
[[noreturn]] void holdTheMainThreadAfterAStop()
{
    EngineStopSignal stop([](int) { ::_exit(3); }, &endReads, std::chrono::milliseconds(300));
    if (!stop.isInstalled())
        ::_exit(4);
    ::raise(SIGTERM);
    // The handler's own call came at the signal itself, before any event loop could run.
    if (gReadsEnded.load() != 1)
        ::_exit(5);
    for (;;)
        ::pause();
}

[[maybe_unused]] const bool gIsTheHeldProcess = [] {
    if (std::getenv(kChildVariable))
        holdTheMainThreadAfterAStop();
    return false;
}();

} // namespace

TEST(EngineStopSignal, AStopEndsTheProcessWithinItsBoundWhenTheMainThreadIsHeld)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(kChildVariable, "1", 1);
        const char *argv[] = {"/proc/self/exe", nullptr};
        ::execv(argv[0], const_cast<char **>(argv));
        ::_exit(127);
    }
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && timer.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        FAIL() << "the held process did not end after its stop";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the event loop ran; 4: not installed; 5: the handler's call missing";
}
