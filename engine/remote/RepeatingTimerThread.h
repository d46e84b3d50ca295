#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A repeating timer on a thread of its own: the task runs once per interval (the first time one
// interval after the start) until the timer is invalidated, which wakes the thread at once. The
// next tick waits behind a task that runs long.
class RepeatingTimerThread {
public:
    RepeatingTimerThread() = default;
    ~RepeatingTimerThread() { invalidate(); }
    RepeatingTimerThread(const RepeatingTimerThread &) = delete;
    RepeatingTimerThread &operator=(const RepeatingTimerThread &) = delete;

    // A running timer is invalidated first.
    void start(std::chrono::milliseconds interval, std::function<void()> task)
    {
        invalidate();
        std::lock_guard lock(mLock);
        mStop = false;
        mThread = std::thread([this, interval, task = std::move(task)] {
            std::unique_lock lock(mLock);
            while (!mWake.wait_for(lock, interval, [this] { return mStop; })) {
                lock.unlock();
                task();
                lock.lock();
            }
        });
    }

    void invalidate()
    {
        std::thread thread;
        {
            std::lock_guard lock(mLock);
            mStop = true;
            thread = std::move(mThread);
        }
        mWake.notify_all();
        if (!thread.joinable())
            return;
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }

    bool isValid() const
    {
        std::lock_guard lock(mLock);
        return mThread.joinable() && !mStop;
    }

private:
    mutable std::mutex mLock;
    std::condition_variable mWake;
    bool mStop = true;
    std::thread mThread;
};
