#include "bench/e2e/BusyLoad.h"

#include <cstdint>
#include <ctime>
#include <vector>

namespace {

std::atomic<std::uint64_t> gSink{0};

qint64 nanosecondsOf(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

BusyLoad::BusyLoad(int threads) : mStartNs(nanosecondsOf(CLOCK_MONOTONIC))
{
    for (int i = 0; i < threads; ++i) {
        mWorkers.push_back(std::make_unique<Worker>());
        Worker *worker = mWorkers.back().get();
        mThreads.emplace_back([this, worker, i] {
            constexpr size_t kWords = (size_t(4) << 20) / sizeof(std::uint64_t);
            std::vector<std::uint64_t> buffer(kWords);
            std::uint64_t state = 0x5eed0000ULL + std::uint64_t(i);
            while (!mStop.load(std::memory_order_relaxed)) {
                // A round of work between looks at the stop flag: a few milliseconds.
                for (int step = 0; step < (1 << 16); ++step) {
                    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
                    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
                    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
                    std::uint64_t &word = buffer[(z >> 7) % kWords];
                    word = word * 31 + (z ^ (z >> 31));
                }
                // Read where nothing can see it coming: the work is not optimised away.
                gSink.fetch_xor(buffer[state % kWords], std::memory_order_relaxed);
                worker->cpuNs.store(nanosecondsOf(CLOCK_THREAD_CPUTIME_ID), std::memory_order_relaxed);
            }
        });
    }
}

BusyLoad::~BusyLoad()
{
    mStop = true;
    for (std::thread &thread : mThreads)
        thread.join();
}

double BusyLoad::cpuSeconds() const
{
    qint64 sum = 0;
    for (const auto &worker : mWorkers)
        sum += worker->cpuNs.load(std::memory_order_relaxed);
    return double(sum) / 1e9;
}

double BusyLoad::wallSeconds() const
{
    return double(nanosecondsOf(CLOCK_MONOTONIC) - mStartNs) / 1e9;
}

QString BusyLoad::describe() const
{
    const double wall = wallSeconds();
    return QStringLiteral("%1 busy threads, %2 cores kept busy on average")
        .arg(threads())
        .arg(wall > 0 ? QString::number(cpuSeconds() / wall, 'f', 1) : QStringLiteral("-"));
}
