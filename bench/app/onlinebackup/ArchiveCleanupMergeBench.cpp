// Two cleanup lists of 500,000 paths each (half of the second repeats the first) merged without
// repeated lines and counted: in the process, against `awk '!a[$0]++' first second > out` and
// `wc -l out` run as programs over the same files in the same run. Peak memory: the process's own
// high-water mark (VmHWM) after the in-process runs, and the largest child's (ru_maxrss) after the
// tool runs. Run by hand: build/bench/app_onlinebackup_bench.
#include "app/onlinebackup/ArchiveCleanupLists.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr int kPaths = 500000;

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString pathOf(const char *name)
{
    return workDir().filePath(QLatin1String(name));
}

void writeList(const char *name, int first)
{
    QFile file(pathOf(name));
    file.open(QIODevice::WriteOnly);
    QByteArray block;
    for (int i = first; i < first + kPaths; ++i) {
        block += "/Users/alice/Documents/Projects/folder" + QByteArray::number(i / 100) + "/file number "
                 + QByteArray::number(i) + ".txt\n";
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
}

// Fresh copies of the two inputs, as the merge removes them.
void prepareInputs()
{
    static bool made = false;
    if (!made) {
        writeList("old.src", 0);
        writeList("new.src", kPaths / 2);
        made = true;
    }
    for (const char *name : {"old", "new"}) {
        QFile::remove(pathOf(name));
        QFile::copy(pathOf(name) + ".src", pathOf(name));
    }
}

qint64 ownPeakKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

void BM_MergeAndCountInProcess(benchmark::State &state)
{
    qint64 lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepareInputs();
        state.ResumeTiming();
        ArchiveCleanupLists::mergeAndRemoveInputs(pathOf("old"), pathOf("new"), pathOf("out"));
        lines = ArchiveCleanupLists::countLines(pathOf("out"));
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["peak_KiB"] = static_cast<double>(ownPeakKib());
}

void BM_MergeAndCountWithAwkAndWc(benchmark::State &state)
{
    qint64 lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepareInputs();
        state.ResumeTiming();
        QProcess awk;
        awk.setStandardOutputFile(pathOf("out"));
        awk.start(QStringLiteral("awk"), {QStringLiteral("!a[$0]++"), pathOf("old"), pathOf("new")});
        awk.waitForFinished(-1);
        QProcess wc;
        wc.start(QStringLiteral("wc"), {QStringLiteral("-l"), pathOf("out")});
        wc.waitForFinished(-1);
        lines = wc.readAllStandardOutput().trimmed().split(' ').value(0).toLongLong();
        state.PauseTiming();
        QFile::remove(pathOf("old"));
        QFile::remove(pathOf("new"));
        state.ResumeTiming();
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["child_peak_KiB"] = static_cast<double>(children.ru_maxrss);
}

BENCHMARK(BM_MergeAndCountInProcess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MergeAndCountWithAwkAndWc)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
