// Threads kept until they end: the wait for all of them, and a thread of the set that asks for
// that wait itself (it lets itself go instead of waiting for itself).
#include "engine/remote/OwnedThreads.h"
#include "tests/engine/remote/OwnedThreadsTestAccess.h"

#include <gtest/gtest.h>

#include <future>

TEST(OwnedThreadsTest, TheWaitForAllReturnsOnlyAfterTheWorkAndItsCapturesEnded)
{
    OwnedThreads threads;
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    std::atomic<bool> finished{false};
    threads.run([gate, held = std::move(held), &finished] {
        gate.wait();
        finished = true;
    });
    // A finished one is joined by the next start; the held one stays.
    threads.run([] {});
    EXPECT_GE(OwnedThreadsTestAccess::running(threads), 1);
    open.set_value();
    threads.joinAll();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(OwnedThreadsTestAccess::running(threads), 0);
}

TEST(OwnedThreadsTest, AThreadAskingForTheWaitLetsItselfGoAndTheOthersAreLetGoWhenWaitingIsRefused)
{
    // The let-go threads outlive the calls: what they touch is theirs.
    auto threads = std::make_shared<OwnedThreads>();
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> end = ended->get_future();
    threads->run([threads, ended] {
        threads->joinAll();
        ended->set_value();
    });
    end.wait();
    EXPECT_EQ(OwnedThreadsTestAccess::running(*threads), 0);

    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    threads->run([gate, done] {
        gate.wait();
        done->set_value();
    });
    // Refused: returns while the work still waits.
    threads->joinAll(false);
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    open.set_value();
    finished.wait();
}
