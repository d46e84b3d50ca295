#pragma once

#include "Trees.h"

#include <QMap>
#include <QString>
#include <QTextStream>

#include <optional>

// The whole benchmark: per tree, our engine, restic and rsync through the same four steps.
class E2eRun {
public:
    struct Options {
        QString binDir;
        QString folder;
        QString pacingFile;
        bool quick = false;
        bool mixed = true;
        bool small = true;
        int mixedFiles = 0; // 0: the shape's own count
        bool keep = false;
    };
    explicit E2eRun(Options options);
    // 0 when every step of every tool succeeded.
    int run();

private:
    enum Step { FullBackup, NoChangeBackup, ChangedBackup, FullRestore, StepCount };
    // Seconds per step and tool; nullopt where the step failed.
    struct Table {
        std::optional<double> ours[StepCount];
        std::optional<double> restic[StepCount];
        std::optional<double> rsync[StepCount];
        QMap<QString, qint64> peakKib;
        QStringList notes;
    };

    void runTree(const TreeShape &shape);
    void runOurs(const QString &folder, const TreeShape &shape, Table &table);
    void runRestic(const QString &folder, const TreeSummary &tree, Table &table);
    void runRsync(const QString &folder, const TreeSummary &tree, Table &table);
    void print(const TreeShape &shape, const TreeSummary &tree, const Table &table);
    void fail(Table &table, const QString &what);

    Options mOptions;
    QTextStream mOut;
    // Each step changes files no step before it changed.
    int mChangeRound = 0;
    bool mFailed = false;
    QString mTreeFolder;
    TreeSummary mTree;
};
