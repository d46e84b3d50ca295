#include "tests/support/TestBundle.h"

#include "common/platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <QList>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

TEST(SerialQueue, RunsBlocksOneAtATimeInOrder)
{
    SerialQueue queue("order");
    std::vector<int> seen;
    std::atomic<int> inside{0};
    bool overlapped = false;
    for (int i = 0; i < 500; ++i)
        queue.async([&, i] {
            overlapped |= ++inside > 1;
            seen.push_back(i);
            --inside;
        });
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
    EXPECT_FALSE(overlapped);
}

TEST(SerialQueue, SyncWaitsForEarlierBlocksAndItsOwn)
{
    SerialQueue queue("sync");
    bool earlier = false;
    queue.async([&] {
        std::this_thread::sleep_for(50ms);
        earlier = true;
    });
    bool sawEarlier = false;
    int result = 0;
    queue.sync([&] {
        sawEarlier = earlier;
        std::this_thread::sleep_for(20ms);
        result = 42;
    });
    EXPECT_TRUE(sawEarlier);
    EXPECT_EQ(result, 42);
}

TEST(SerialQueue, SyncFromItsOwnBlockRunsAtOnce)
{
    SerialQueue queue("reentrant");
    std::vector<int> steps;
    queue.sync([&] {
        steps.push_back(1);
        queue.sync([&] {
            steps.push_back(2);
            queue.sync([&] { steps.push_back(3); });
        });
        steps.push_back(4);
    });
    EXPECT_EQ(steps, std::vector<int>({1, 2, 3, 4}));
}

TEST(SerialQueue, TheCurrentQueueIsTheOneOfTheCallingThread)
{
    SerialQueue outer("outer");
    SerialQueue inner("inner");
    EXPECT_FALSE(outer.isCurrent());
    EXPECT_FALSE(inner.isCurrent());
    // Which queue is current at each step: outer, then inner inside it, then outer again.
    QList<std::pair<bool, bool>> current;
    outer.sync([&] {
        current.append({outer.isCurrent(), inner.isCurrent()});
        inner.sync([&] { current.append({outer.isCurrent(), inner.isCurrent()}); });
        current.append({outer.isCurrent(), inner.isCurrent()});
    });
    const QList<std::pair<bool, bool>> expected{{true, false}, {false, true}, {true, false}};
    EXPECT_EQ(current, expected);
    EXPECT_FALSE(outer.isCurrent());
}

TEST(SerialQueue, ExceptionsStayOnTheQueue)
{
    SerialQueue queue("throws");
    queue.async([] { throw std::runtime_error("broken"); });
    queue.sync([] { throw 1; });
    bool ran = false;
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(SerialQueue, DestructionRunsWhatIsQueued)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue("drain");
        for (int i = 0; i < 50; ++i)
            queue.async([&] {
                std::this_thread::sleep_for(1ms);
                ++ran;
            });
    }
    EXPECT_EQ(ran, 50);
}

TEST(SerialQueue, QueuesComeAndGoWithoutHanging)
{
    // An idle worker may wake for the stop before the destructor's last block arrives; the
    // destructor must still return.
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    // Detached, so a hung destructor fails this test instead of blocking the process at its end.
    std::thread([finished] {
        for (int i = 0; i < 2000; ++i) {
            SerialQueue queue("brief");
            if (i % 2)
                queue.sync([] {});
        }
        finished->set_value();
    }).detach();
    EXPECT_EQ(done.wait_for(20s), std::future_status::ready);
}

TEST(SerialQueue, DestroyedByItsOwnBlockStillRunsTheRest)
{
    auto queue = std::make_unique<SerialQueue>("self");
    std::promise<void> queued, last;
    SerialQueue *raw = queue.get();
    raw->async([&] {
        queued.get_future().wait();
        queue.reset();
    });
    raw->async([&] { last.set_value(); });
    queued.set_value();
    auto finished = last.get_future();
    EXPECT_EQ(finished.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(queue, nullptr);
}
