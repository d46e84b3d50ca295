#include "common/platform/OperationQueue.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Operations hold here until the test opens the gate; they count how many are inside at once.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(mMutex);
        ++mInside;
        mMaxInside = std::max(mMaxInside, mInside);
        ++mEntered;
        mChanged.notify_all();
        mChanged.wait_for(lock, 10s, [this] { return mOpen; });
        --mInside;
    }
    void open()
    {
        std::lock_guard lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    bool waitForInside(int n)
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, 10s, [&] { return mInside == n; });
    }
    int inside()
    {
        std::lock_guard lock(mMutex);
        return mInside;
    }
    int maxInside()
    {
        std::lock_guard lock(mMutex);
        return mMaxInside;
    }
    int entered()
    {
        std::lock_guard lock(mMutex);
        return mEntered;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
    int mInside = 0;
    int mMaxInside = 0;
    int mEntered = 0;
};

} // namespace

TEST(OperationQueue, WidthBoundsHowManyRunAtOnce)
{
    for (const int width : {1, 3}) {
        OperationQueue queue(width, "bounded");
        Gate gate;
        for (int i = 0; i < 10; ++i)
            queue.addOperation([&gate] { gate.pass(); });
        ASSERT_TRUE(gate.waitForInside(width)) << width;
        // A queue one wider, given the same work now, lets one more in: by then this one would
        // have too, were it not bounded.
        OperationQueue wider(width + 1, "control");
        Gate control;
        for (int i = 0; i < 10; ++i)
            wider.addOperation([&control] { control.pass(); });
        ASSERT_TRUE(control.waitForInside(width + 1));
        EXPECT_EQ(gate.inside(), width);
        control.open();
        wider.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(queue.operationCount(), 10);
        gate.open();
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(gate.entered(), 10);
        EXPECT_EQ(gate.maxInside(), width);
        EXPECT_EQ(queue.operationCount(), 0);
    }
}

TEST(OperationQueue, ChangingTheWidthTakesEffectForWaitingOperations)
{
    OperationQueue queue(0, "held");
    Gate gate;
    for (int i = 0; i < 4; ++i)
        queue.addOperation([&gate] { gate.pass(); });
    // An operation of an open queue added after them has run: by then they would have too.
    OperationQueue open(1, "control");
    Gate control;
    control.open();
    open.addOperation([&control] { control.pass(); });
    open.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(control.entered(), 1);
    EXPECT_EQ(gate.entered(), 0) << "a width of 0 holds everything back";
    EXPECT_EQ(queue.operationCount(), 4);

    queue.setMaxConcurrentOperationCount(2);
    ASSERT_TRUE(gate.waitForInside(2));
    queue.setMaxConcurrentOperationCount(4);
    ASSERT_TRUE(gate.waitForInside(4));
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(gate.maxInside(), 4);

    queue.setMaxConcurrentOperationCount(OperationQueue::kDefaultMaxConcurrentOperationCount);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), qMax(1, QThread::idealThreadCount()));
}

TEST(OperationQueue, CancelDropsOnlyTheWaitingOperations)
{
    OperationQueue queue(1, "cancel");
    Gate gate;
    std::atomic<int> ran{0};
    queue.addOperation([&] {
        gate.pass();
        ++ran;
    });
    for (int i = 0; i < 5; ++i)
        queue.addOperation([&] { ++ran; });
    ASSERT_TRUE(gate.waitForInside(1));
    EXPECT_EQ(queue.operationCount(), 6);

    queue.cancelAllOperations();
    EXPECT_EQ(queue.operationCount(), 1);
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 1);

    queue.addOperation([&] { ++ran; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 2) << "the queue still works after a cancel";
}

TEST(OperationQueue, WaitCoversOperationsAddedByOperations)
{
    OperationQueue queue(2, "chain");
    std::atomic<int> ran{0};
    std::function<void(int)> step = [&](int left) {
        std::this_thread::sleep_for(5ms);
        ++ran;
        if (left > 0)
            queue.addOperation([&step, left] { step(left - 1); });
    };
    queue.addOperation([&] { step(5); });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 6);
}

TEST(OperationQueue, ExceptionsStayInsideTheQueue)
{
    OperationQueue queue(1, "throws");
    std::atomic<int> ran{0};
    queue.addOperation([] { throw std::runtime_error("broken"); });
    queue.addOperation([] { throw 7; });
    queue.addOperation([&] { ++ran; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 1);
}

TEST(OperationQueue, WaitFromItsOwnOperationDoesNotDeadlock)
{
    OperationQueue queue(1, "self");
    std::atomic<bool> returned{false};
    queue.addOperation([&] {
        queue.waitUntilAllOperationsAreFinished();
        returned = true;
    });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(returned);
}

TEST(OperationQueue, DestructionWaitsForEveryAddedOperation)
{
    std::atomic<int> ran{0};
    {
        OperationQueue queue(2, "drain");
        for (int i = 0; i < 6; ++i)
            queue.addOperation([&] {
                std::this_thread::sleep_for(10ms);
                ++ran;
            });
    }
    EXPECT_EQ(ran, 6);

    // Held back by a width of 0, nothing could ever run: those are dropped rather than waited for.
    {
        OperationQueue held(0, "held");
        held.addOperation([&] { ++ran; });
    }
    EXPECT_EQ(ran, 6);
}

TEST(OperationQueue, KeepsItsName)
{
    OperationQueue queue(1, "first");
    EXPECT_EQ(queue.name(), "first");
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);
}
