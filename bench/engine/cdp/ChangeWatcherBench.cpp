// Changes per second through the kernel source, the reader, the filter and the change watcher, for
// 100,000 files created in a set folder, against the bare rate of creating those files; and the
// same with the database step: every change record handed to a dedup account's enumeration, drained
// and merged into its backup-state database. Run by hand (as root for fanotify):
// build/bench/engine_cdp_bench.
#include "common/platform/KernelFileEvents.h"
#include "engine/database/DataBaseController.h"
#include "engine/enumeration/CDPController.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/UserDS.h"
#include "tests/support/KernelFileEventsTestAccess.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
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
    KernelFileEventsTestAccess::setFanotifyAllowed(fanotify);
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
    KernelFileEventsTestAccess::setFanotifyAllowed(true);
}

// The watcher's records go to the enumeration of a type 2 account, as continuous protection hands
// them over; the drains merge them into the file table until every file has its row.
struct EnumerationFeed : CDPChangeReceiver {
    std::shared_ptr<DedupFileEnumeration> enumeration;
    std::atomic<int> received{0};
    void updateCDP(const QVariantMap &record) override
    {
        enumeration->updateCDP(record);
        ++received;
    }
};

void BM_CreateFilesIntoDatabase(benchmark::State &state)
{
    const bool fanotify = state.range(0) == 1;
    if (fanotify && ::geteuid() != 0) {
        state.SkipWithError("fanotify needs root");
        return;
    }
    KernelFileEventsTestAccess::setFanotifyAllowed(fanotify);
    for (auto _ : state) {
        QTemporaryDir root;
        const QString set = root.path() + QStringLiteral("/set");
        QDir().mkpath(set);
        const QString user = QStringLiteral("bench");
        const QString profile = QStringLiteral("bench");
        UserDS::userDsObject()->setUserType(AccountType::Dedup, user);
        const QString home = root.path();
        UserDS::userDsObject()->setDatabaseControllerFactory([home](const QString &u, const QString &p, bool dedup) {
            DataBaseController::AccountServices services;
            services.homeFolder = home;
            services.typeOfUser = [] { return AccountType::Dedup; };
            services.currentMPCName = [] { return QStringLiteral("Bench Mac"); };
            auto controller = std::make_shared<DataBaseController>(u, p, services);
            controller->initializeMainDataBase(dedup);
            return controller;
        });
        const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
        EnumerationFeed feed;
        feed.enumeration = std::make_shared<DedupFileEnumeration>();
        feed.enumeration->setBackupType(QStringLiteral("Online"));
        feed.enumeration->setUserName(user);
        feed.enumeration->setProfileName(profile);
        feed.enumeration->setChecksumCreationStatus(2);
        CDPController watcher(user, profile, QStringLiteral("Online"), true);
        watcher.setBackupSetReader([set] { return QStringList{set}; });
        watcher.setMainController(&feed);
        watcher.startCDP();
        if (!database || !watcher.waitUntilWatching(20000)) {
            state.SkipWithError("no file-event source or database");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        createFiles(set);
        // Drains as the enumeration's timer would, until every file has its row or nothing more
        // comes for ten seconds.
        int rows = 0;
        int stalled = 0;
        while (rows < kFiles && stalled < 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            feed.enumeration->CDP();
            const int counted = int(database->getFileCountAndFileSizeForProfile(profile, QStringLiteral("Online"))
                                        .value(QStringLiteral("fileCount"))
                                        .toULongLong());
            stalled = counted == rows ? stalled + 1 : 0;
            rows = counted;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        watcher.stopCDP();
        feed.enumeration->stopEnumeration();
        state.counters["events_per_second_into_database"] = rows / seconds;
        state.counters["records_received"] = feed.received.load();
        state.counters["events_lost"] = kFiles - rows;
        UserDS::userDsObject()->setDatabaseControllerFactory(nullptr);
    }
    KernelFileEventsTestAccess::setFanotifyAllowed(true);
}

} // namespace

BENCHMARK(BM_CreateFilesIntoDatabase)->Arg(1)->Arg(0)->ArgName("fanotify")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CreateFilesBare)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CreateFilesWatched)->Arg(1)->Arg(0)->ArgName("fanotify")->Iterations(1)->Unit(benchmark::kSecond);
