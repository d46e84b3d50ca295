#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Threads doing work that may block (letting a stopped channel go while its loop is inside a
// request, a push, a transfer-engine run) that nothing may leave behind: each is kept until it
// has ended, and `joinAll` waits for the rest. Finished ones are joined at the next `run`.
class OwnedThreads {
public:
    OwnedThreads() = default;
    ~OwnedThreads() { joinAll(); }
    OwnedThreads(const OwnedThreads &) = delete;
    OwnedThreads &operator=(const OwnedThreads &) = delete;

    void run(std::function<void()> work);
    // Waits for every thread. A thread cannot wait for itself, and a caller that must not wait
    // (`mayWait` false: the work may be waiting for the caller) lets them go instead.
    void joinAll(bool mayWait = true);

private:
    friend class OwnedThreadsTestAccess;
    struct Owned {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    mutable std::mutex mLock;
    std::vector<Owned> mThreads;
};
