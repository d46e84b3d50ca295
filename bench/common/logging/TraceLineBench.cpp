// The cost of one trace line in the engine's logger: an engine run writes one or more for every
// file it handles, so this cost is paid per file.

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A bundle whose trace files live in a temporary folder, so the benchmark writes nothing else.
struct TraceWorld {
    TraceWorld()
    {
        const QString bundle = dir.path() + QStringLiteral("/bundle");
        QDir().mkpath(bundle);
        QVariantMap table;
        for (const char *key : {"DaemonTraceFilePath", "InteractiveTraceFilePath", "OperationTraceFilePath"})
            table.insert(QString::fromLatin1(key), dir.path() + QStringLiteral("/") + QString::fromLatin1(key));
        table.insert(QStringLiteral("RetainDetailsFile"), dir.path() + QStringLiteral("/Retain.plist"));
        PropertyList::write(bundle + QStringLiteral("/Localizable.plist"), table);
        qputenv(MainBundle::kBundleDirVariable, bundle.toLocal8Bit());
        MainBundle::setApplication(MainBundle::Application::Engine);
    }
    QTemporaryDir dir;
};

TraceWorld &world()
{
    static TraceWorld w;
    return w;
}

void BM_DaemonTraceLine(benchmark::State &state)
{
    world();
    ZPBackupProgressLogger *logger = ZPBackupProgressLogger::progressLogger();
    const QString line = QStringLiteral("Engine 1 reported /home/ann/Documents/Projects/report 42.txt done");
    for (auto _ : state)
        logger->logDaemonTrace(line, false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DaemonTraceLine);

// Four threads writing at once, as the engines of one operation do.
void BM_OperationTraceLineFromFourThreads(benchmark::State &state)
{
    world();
    ZPBackupProgressLogger *logger = ZPBackupProgressLogger::progressLogger();
    const QString line = QStringLiteral("Engine output line for /home/ann/Pictures/2023/img_0001.jpg");
    for (auto _ : state)
        logger->logOperationTrace(line, false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OperationTraceLineFromFourThreads)->Threads(4)->UseRealTime();

} // namespace
