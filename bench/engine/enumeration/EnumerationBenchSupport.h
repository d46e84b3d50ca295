#pragma once

#include <QString>

#include <functional>

// A private world for the benchmarks of this folder: a temporary folder with HOME, profile homes
// and a copy of the engine's bundle whose absolute paths are moved inside it. Made once per
// process, before anything reads the configuration table.
void prepareBenchBundle();
QString benchRoot();
// "ProfileHomeFolderPath" of the bench bundle points here: <root>/homes/<profile>.
QString benchProfileHome(const QString &profile);

// 100,000 small files in nested folders, generated once per process.
struct BenchTree {
    QString root;
    qint64 files = 0;
    qint64 folders = 0;
};
const BenchTree &benchTree();

// What a measure run in a forked child reports back.
struct ChildFigures {
    bool ok = false;
    qint64 files = 0;
    double seconds = 0;
    double cpuSeconds = 0; // user and system time the measure took in the child, every thread
    long peakKbBefore = 0; // ru_maxrss of the child before the measure (what it inherited)
    long peakKbAfter = 0;
};
// Runs the measure (which answers a file count) in a forked child and collects its figures.
ChildFigures inForkedChild(const std::function<qint64()> &measure);
