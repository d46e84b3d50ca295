// Changes per second through the kernel source, the reader, the filter and the change watcher, for
// 100,000 files created in a set folder, against the bare rate of creating those files. Run by hand
// (as root for fanotify): build/bench/engine_cdp_bench.
#include "enumeration/CDPController.h"
#include "platform/KernelFileEvents.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 100000;

struct CreationCounter : CDPChangeReceiver {
    std::mutex lock;
    std::condition_variable changed;
    int creations = 0;
    void updateCDP(const QVariantMap &record) override
    {
        if (record.value(QStringLiteral("Type")).toString() != QLatin1String("Creation"))
            return;
        {
            std::lock_guard guard(lock);
            ++creations;
        }
        changed.notify_all();
    }
};

void createFiles(const QString &folder)
{
    const QByteArray base = QFile::encodeName(folder) + "/f";
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray path = base + QByteArray::number(i);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

void BM_CreateFilesBare(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir root;
        const auto start = std::chrono::steady_clock::now();
        createFiles(root.path());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["files_per_second"] = kFiles / seconds;
    }
}

void BM_CreateFilesWatched(benchmark::State &state)
{
    const bool fanotify = state.range(0) == 1;
    if (fanotify && ::geteuid() != 0) {
        state.SkipWithError("fanotify needs root");
        return;
    }
    KernelFileEvents::setFanotifyAllowed(fanotify);
    for (auto _ : state) {
        QTemporaryDir root;
        const QString set = root.path() + QStringLiteral("/set");
        QDir().mkpath(set);
        CreationCounter counter;
        CDPController watcher(QStringLiteral("bench"), QStringLiteral("bench"), QStringLiteral("Online"), true);
        watcher.setBackupSetReader([set] { return QStringList{set}; });
        watcher.setMainController(&counter);
        watcher.startCDP();
        if (!watcher.waitUntilWatching(20000)) {
            state.SkipWithError("no file-event source");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        createFiles(set);
        const double createSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int seen = 0;
        {
            std::unique_lock guard(counter.lock);
            // Every creation arrives, or nothing more comes for ten seconds.
            while (counter.creations < kFiles) {
                const int before = counter.creations;
                counter.changed.wait_for(guard, std::chrono::seconds(10), [&] { return counter.creations != before; });
                if (counter.creations == before)
                    break;
            }
            seen = counter.creations;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        watcher.stopCDP();
        state.counters["files_per_second_while_watched"] = kFiles / createSeconds;
        state.counters["events_per_second"] = seen / seconds;
        state.counters["events_lost"] = kFiles - seen;
    }
    KernelFileEvents::setFanotifyAllowed(true);
}

} // namespace

BENCHMARK(BM_CreateFilesBare)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CreateFilesWatched)->Arg(1)->Arg(0)->ArgName("fanotify")->Iterations(1)->Unit(benchmark::kSecond);
