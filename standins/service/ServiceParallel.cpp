#include "ServiceParallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void forEachInParallel(std::size_t count, int workers, const std::function<void(std::size_t)> &work)
{
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    const std::size_t helpers = std::min<std::size_t>(count, std::size_t(std::max(1, workers))) - (count ? 1 : 0);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    // Without a thread to spare the work is done by those there are.
    try {
        for (std::size_t t = 0; t < helpers; ++t)
            threads.emplace_back(drain);
    } catch (const std::system_error &) {
    }
    drain();
    for (std::thread &thread : threads)
        thread.join();
}
