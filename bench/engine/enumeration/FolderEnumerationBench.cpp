// Files per second of the backup-set walk over a generated tree of 100,000 small files: the folder
// walker's enumeration walk with no pauses, against `find <tree> -type f` over the same tree in
// the same run; the walk's own peak memory is measured in a forked child.
#include "bench/engine/enumeration/EnumerationBenchSupport.h"

#include "engine/enumeration/FolderEnumerator.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class CountingDelegate : public folderEnumeratorDelegateProtocol {
public:
    void didFoundFile(const QString &path) override
    {
        (void)path;
        ++files;
    }
    qint64 files = 0;
};

qint64 walk(const QString &root)
{
    CountingDelegate counter;
    FolderEnumerator walker;
    walker.setDelegate(&counter);
    walker.setSleepForFileEnum(0);
    walker.setSleepForFolderEnum(0);
    walker.shouldEnumerateFolder(true);
    walker.getFolderSizeForDedup({root});
    return counter.files;
}

void BM_FolderEnumeratorWalk(benchmark::State &state)
{
    const BenchTree &tree = benchTree();
    qint64 total = 0;
    for (auto _ : state) {
        const qint64 files = walk(tree.root);
        if (files != tree.files) {
            state.SkipWithError("the walk did not find every file");
            return;
        }
        total += files;
    }
    state.counters["files_per_s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["files"] = double(tree.files);
}

void BM_FindBaseline(benchmark::State &state)
{
    const BenchTree &tree = benchTree();
    qint64 total = 0;
    for (auto _ : state) {
        QProcess find;
        find.setProgram(QStringLiteral("find"));
        find.setArguments({tree.root, QStringLiteral("-type"), QStringLiteral("f")});
        find.start();
        qint64 lines = 0;
        while (find.state() != QProcess::NotRunning || find.bytesAvailable() > 0) {
            find.waitForReadyRead(1000);
            lines += find.readAllStandardOutput().count('\n');
            if (find.state() == QProcess::NotRunning)
                lines += find.readAllStandardOutput().count('\n');
        }
        find.waitForFinished();
        if (lines != tree.files) {
            state.SkipWithError("find did not list every file");
            return;
        }
        total += lines;
    }
    state.counters["files_per_s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

// One walk in a forked child, so that the peak resident size is the walk's own and not the
// generator's or another benchmark's.
void BM_FolderEnumeratorWalkMemory(benchmark::State &state)
{
    const BenchTree &tree = benchTree();
    for (auto _ : state) {
        const ChildFigures figures = inForkedChild([&tree] { return walk(tree.root); });
        if (!figures.ok || figures.files != tree.files) {
            state.SkipWithError("the walk in the child failed");
            return;
        }
        state.SetIterationTime(figures.seconds);
        state.counters["files_per_s"] = double(figures.files) / figures.seconds;
        state.counters["peak_rss_kb"] = double(figures.peakKbAfter);
        state.counters["rss_growth_kb"] = double(figures.peakKbAfter - figures.peakKbBefore);
    }
}

BENCHMARK(BM_FolderEnumeratorWalk)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(2);
BENCHMARK(BM_FindBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FolderEnumeratorWalkMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    prepareBenchBundle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
