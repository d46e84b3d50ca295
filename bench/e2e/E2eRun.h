#pragma once

#include "bench/e2e/BusyLoad.h"
#include "bench/e2e/Trees.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QTextStream>

#include <memory>
#include <optional>

// The whole benchmark: per tree, our engine (with the given pauses, with a pacing file, or both),
// restic and rsync through the same four steps. Every restore is compared file by file with the
// tree, and every one of our steps must end with the counts its tree implies.
class E2eRun {
public:
    struct Options {
        QString binDir;
        QString folder;
        QString pacingFile;        // when set, ours also runs with this pacing
        bool defaultPacing = true; // ours runs with the given pauses
        bool quick = false;
        // The shapes to run, in this order: mixed, folders, home, small, large, million.
        QStringList trees;
        int files = 0; // files of the mixed and small trees; 0: the shape's own count
        qint64 largeBytes = qint64(4) << 30;
        int noChangeRuns = 1; // no-change backups of ours in a row, each checked (the table has the first)
        bool keep = false;
        bool oursOnly = false; // restic and rsync left out
        // The account's setting for several uploads at once: four transfer engines, not two.
        bool multipleUploads = false;
        // Threads kept busy with a fixed load for the whole run (0: none).
        int loadThreads = 0;
    };
    explicit E2eRun(Options options);
    // 0 when every step of every tool succeeded with the right counts and contents.
    int run();

private:
    enum Step { FullBackup, NoChangeBackup, ChangedBackup, FullRestore, StepCount };
    struct Pacing {
        QString label; // "given" or "file"
        QString file;  // empty: the given pauses
        bool operator==(const Pacing &) const = default;
    };
    // Seconds per step and tool; nullopt where the step failed or did not run.
    struct Table {
        QList<std::optional<double>> ours[StepCount]; // one per pacing, in the order run
        // The pacing pauses our engine took in the step, in seconds (their sum: they may overlap).
        QList<std::optional<double>> oursPauses[StepCount];
        std::optional<double> restic[StepCount];
        std::optional<double> rsync[StepCount];
        // CPU seconds per step: ours per pacing (the engine itself, the transfer engines it ran and
        // the stand-in service), restic's and rsync's with their children.
        struct OursCpu {
            double engine = 0;
            double transfer = 0;
            double service = 0;
        };
        QList<std::optional<OursCpu>> oursCpu[StepCount];
        std::optional<double> resticCpu[StepCount];
        std::optional<double> rsyncCpu[StepCount];
        // What the store holds after each backup step, in bytes: ours per pacing (the service's
        // store folder), restic's repository.
        QList<std::optional<qint64>> oursStore[StepCount];
        std::optional<qint64> resticStore[StepCount];
        QMap<QString, qint64> peakKib;
        QStringList notes;
    };

    bool describePacing();
    // Files changed between the no-change and the changed backup: ten, or all of a smaller tree.
    int changedCount() const;
    // One line per tree and pacing: each step's ratio to restic and rsync and the peak memories.
    void printSummary();
    void runTree(const TreeShape &shape);
    void runOurs(const QString &folder, const TreeShape &shape, const Pacing &pacing, Table &table);
    void runRestic(const QString &folder, const TreeSummary &tree, Table &table);
    void runRsync(const QString &folder, const TreeSummary &tree, Table &table);
    void checkRestore(Table &table, const QString &tool, const QString &restored);
    void print(const TreeShape &shape, const TreeSummary &tree, const Table &table);
    void fail(Table &table, const QString &what);

    struct SummaryRow {
        QString tree;
        QString pacing;
        std::optional<double> toRestic[StepCount];
        std::optional<double> toRsync[StepCount];
        // Our CPU seconds (engine, transfer engines, service) over restic's.
        std::optional<double> cpuToRestic[StepCount];
        qint64 engineKib = 0;
        qint64 transferKib = 0;
        qint64 serviceKib = 0;
    };
    // Our CPU seconds of a step (engine, transfer engines, service) over restic's.
    static std::optional<double> cpuRatio(const std::optional<Table::OursCpu> &ours,
                                          const std::optional<double> &restic);
    QString loadText() const;

    QList<SummaryRow> mSummary;
    std::unique_ptr<BusyLoad> mLoad;
    Options mOptions;
    QList<Pacing> mPacings;
    bool mHaveRestic = false;
    bool mHaveRsync = false;
    QTextStream mOut;
    // Each step changes files no step before it changed.
    int mChangeRound = 0;
    bool mFailed = false;
    QString mTreeFolder;
    TreeShape mShape;
    TreeSummary mTree;
};
