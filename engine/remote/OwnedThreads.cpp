#include "engine/remote/OwnedThreads.h"

void OwnedThreads::run(std::function<void()> work)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::vector<Owned> finished;
    {
        // Started under the lock: work that asks for the wait (or starts more) takes it, so it
        // finds itself already kept.
        std::lock_guard lock(mLock);
        std::thread thread([work = std::move(work), done]() mutable {
            work();
            // The work's captures go before the thread counts as ended.
            work = nullptr;
            *done = true;
        });
        for (auto it = mThreads.begin(); it != mThreads.end();) {
            if (*it->done) {
                finished.push_back(std::move(*it));
                it = mThreads.erase(it);
            } else {
                ++it;
            }
        }
        mThreads.push_back({std::move(thread), std::move(done)});
    }
    for (Owned &old : finished)
        old.thread.join();
}

void OwnedThreads::joinAll(bool mayWait)
{
    std::vector<Owned> all;
    {
        std::lock_guard lock(mLock);
        all.swap(mThreads);
    }
    for (Owned &owned : all) {
        if (mayWait && owned.thread.get_id() != std::this_thread::get_id())
            owned.thread.join();
        else
            owned.thread.detach();
    }
}
