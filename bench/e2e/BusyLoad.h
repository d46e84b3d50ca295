#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// A fixed load on the machine for as long as it lives: `threads` threads, each at full duty on the
// same seeded work (a random walk updating a 4 MiB buffer of its own, so the caches are shared as a
// busy neighbour shares them), so that one run's load is the next one's. They run on the cores the
// benchmark may use (its affinity, `taskset -c` included) and compete with what is measured there.
class BusyLoad {
public:
    explicit BusyLoad(int threads);
    ~BusyLoad();
    BusyLoad(const BusyLoad &) = delete;
    BusyLoad &operator=(const BusyLoad &) = delete;

    int threads() const { return int(mThreads.size()); }
    // The CPU seconds the load's threads have used so far, and the seconds since it started.
    double cpuSeconds() const;
    double wallSeconds() const;
    // One line for the table: threads, and the cores they kept busy on average.
    QString describe() const;

private:
    struct Worker {
        std::atomic<qint64> cpuNs{0};
    };
    std::atomic<bool> mStop{false};
    std::vector<std::unique_ptr<Worker>> mWorkers;
    std::vector<std::thread> mThreads;
    qint64 mStartNs = 0;
};
