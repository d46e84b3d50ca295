#include "standins/service/ServiceParallel.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
// What the caller and its helpers share. A helper that starts after every index was taken finds
// nothing to do and touches only this, which it keeps alive: the caller does not wait for it.
struct Shared {
    std::function<void(std::size_t)> work;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;

    void drain()
    {
        for (std::size_t i = next++; i < count; i = next++) {
            work(i);
            const std::lock_guard lock(mutex);
            if (++done == count)
                finished.notify_all();
        }
    }
};
// The service's own helpers, few: each thread keeps an allocator heap of its own for as long as
// it lives, and the work they take is the CPU's, which more threads than cores would not speed.
struct HelperPool : QThreadPool {
    HelperPool() { setMaxThreadCount(4); }
};

QThreadPool &helperPool()
{
    static HelperPool pool;
    return pool;
}
} // namespace

void forEachInParallel(std::size_t count, int workers, const std::function<void(std::size_t)> &work)
{
    if (count == 0)
        return;
    auto shared = std::make_shared<Shared>();
    shared->work = work;
    shared->count = count;
    const std::size_t helpers = std::min<std::size_t>(count, std::size_t(std::max(1, workers))) - 1;
    for (std::size_t t = 0; t < helpers; ++t)
        helperPool().start([shared]() { shared->drain(); });
    shared->drain();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&]() { return shared->done == count; });
}
