#include "E2eRun.h"

#include "EngineWorld.h"
#include "PeakMemory.h"
#include "ToolRun.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kChangedFiles = 10;

const char *const kStepNames[] = {"full backup", "no-change backup", "10 files changed", "full restore"};

struct TreeStats {
    int files = 0;
    qint64 bytes = 0;
    bool operator==(const TreeStats &) const = default;
};

TreeStats statsOf(const QString &folder)
{
    TreeStats stats;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++stats.files;
        stats.bytes += it.fileInfo().size();
    }
    return stats;
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MiB");
}

QString cell(const std::optional<double> &seconds)
{
    return (seconds ? QString::number(*seconds, 'f', 2) : QStringLiteral("failed")).rightJustified(11);
}

} // namespace

E2eRun::E2eRun(Options options) : mOptions(std::move(options)), mOut(stdout) {}

int E2eRun::run()
{
    const ToolRun restic =
        runTool({{QStringLiteral("restic"), QStringLiteral("version")}, {}, QStringLiteral("/dev/null")});
    const ToolRun rsync =
        runTool({{QStringLiteral("rsync"), QStringLiteral("--version")}, {}, QStringLiteral("/dev/null")});
    if (!restic.ok || !rsync.ok) {
        mOut << "restic and rsync must be installed (scripts/setup installs them)." << Qt::endl;
        return 2;
    }
    mOut << "Work folder: " << mOptions.folder << Qt::endl;
    mOut << "Engine pacing: "
         << (mOptions.pacingFile.isEmpty() ? QStringLiteral("default")
                                           : QStringLiteral("from ") + mOptions.pacingFile)
         << Qt::endl;
    if (mOptions.mixed) {
        TreeShape shape = mixedTree(mOptions.quick);
        if (mOptions.mixedFiles > 0)
            shape.files = mOptions.mixedFiles;
        runTree(shape);
    }
    if (mOptions.small)
        runTree(smallFilesTree(mOptions.quick));
    if (!mOptions.keep)
        QDir(mOptions.folder).removeRecursively();
    return mFailed ? 1 : 0;
}

void E2eRun::fail(Table &table, const QString &what)
{
    mFailed = true;
    table.notes << what;
    mOut << "  FAILED: " << what << Qt::endl;
}

void E2eRun::runTree(const TreeShape &shape)
{
    const QString folder = mOptions.folder + QLatin1Char('/') + shape.name;
    QDir(folder).removeRecursively();
    Table table;
    mOut << Qt::endl << "== Tree \"" << shape.name << "\" ==" << Qt::endl;
    runOurs(folder, shape, table);
    if (mTree.files == 0) {
        print(shape, mTree, table);
        return;
    }
    runRestic(folder, mTree, table);
    runRsync(folder, mTree, table);
    print(shape, mTree, table);
    if (!mOptions.keep)
        QDir(folder).removeRecursively();
}

void E2eRun::runOurs(const QString &folder, const TreeShape &shape, Table &table)
{
    EngineWorld world({folder + QStringLiteral("/engine"), mOptions.binDir, mOptions.pacingFile});
    if (const QString error = world.start(); !error.isEmpty()) {
        mTree = {};
        fail(table, QStringLiteral("our engine: ") + error);
        return;
    }
    PeakMemory peaks;
    peaks.watch(pid_t(world.enginePid()), QStringLiteral("engine"));
    peaks.watch(pid_t(world.servicePid()), QStringLiteral("stand-in service"));
    peaks.watchChildren(pid_t(world.enginePid()), QStringLiteral("qvornutil"),
                        QStringLiteral("transfer engines"));

    mTreeFolder = world.treeFolder(shape.name);
    QElapsedTimer clock;
    clock.start();
    mTree = writeTree(shape, mTreeFolder);
    if (mTree.files == 0) {
        fail(table, QStringLiteral("the tree could not be written into ") + mTreeFolder);
        return;
    }
    mOut << "  tree written: " << mTree.files << " files, " << megabytes(mTree.bytes) << " in "
         << QString::number(double(clock.elapsed()) / 1000.0, 'f', 1) << " s" << Qt::endl;
    world.setBackupSet({mTreeFolder});

    const auto record = [&](Step step, const EngineWorld::Outcome &outcome) {
        mOut << "  ours, " << kStepNames[step] << ": " << QString::number(outcome.seconds, 'f', 2)
             << " s, status " << outcome.status << ", files "
             << outcome.stats.value(QStringLiteral("fileCountSuccessForEngine")).toString() << " of "
             << outcome.stats.value(QStringLiteral("fileCountConsideredForEngine")).toString() << Qt::endl;
        if (outcome.completed && outcome.status == 0)
            table.ours[step] = outcome.seconds;
        else
            fail(table, QStringLiteral("ours, %1: status %2")
                            .arg(QLatin1String(kStepNames[step]))
                            .arg(outcome.status));
    };
    record(FullBackup, world.backUp());
    record(NoChangeBackup, world.backUp());
    if (!changeFiles(mTree, kChangedFiles, ++mChangeRound))
        fail(table, QStringLiteral("the tree's files could not be changed"));
    record(ChangedBackup, world.backUp());
    peaks.sample();
    table.peakKib.insert(peaks.peaks());
    // The restore on its own: its search runs, and what the engine and the service hold while a
    // whole tree is listed and restored.
    PeakMemory restorePeaks;
    restorePeaks.watch(pid_t(world.enginePid()), QStringLiteral("restore: engine"));
    restorePeaks.watch(pid_t(world.servicePid()), QStringLiteral("restore: stand-in service"));
    restorePeaks.watchChildren(pid_t(world.enginePid()), QStringLiteral("qvornutil"),
                               QStringLiteral("restore: search run"), QStringLiteral("/Search_"));
    restorePeaks.restart();
    const QString restored = folder + QStringLiteral("/restored-ours");
    record(FullRestore, world.restore(mTreeFolder, restored));
    restorePeaks.sample();
    // A folder comes back by its own name inside the chosen folder.
    if (statsOf(restored + QLatin1Char('/') + shape.name) != statsOf(mTreeFolder))
        fail(table, QStringLiteral("ours: the restored tree differs in file count or size"));
    peaks.sample();
    for (auto [role, kib] : peaks.peaks().asKeyValueRange())
        table.peakKib[role] = qMax(table.peakKib.value(role), kib);
    table.peakKib.insert(restorePeaks.peaks());
}

void E2eRun::runRestic(const QString &folder, const TreeSummary &tree, Table &table)
{
    const QString password = folder + QStringLiteral("/restic-password");
    QFile secret(password);
    if (!secret.open(QIODevice::WriteOnly) || secret.write("bench-password\n") < 0) {
        fail(table, QStringLiteral("restic: cannot write its password file"));
        return;
    }
    secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    secret.close();
    const QStringList environment{
        QStringLiteral("RESTIC_REPOSITORY=") + folder + QStringLiteral("/restic-repo"),
        QStringLiteral("RESTIC_PASSWORD_FILE=") + password,
        QStringLiteral("RESTIC_CACHE_DIR=") + folder + QStringLiteral("/restic-cache")};
    const QString errors = folder + QStringLiteral("/restic-errors.txt");
    const auto restic = [&](const QStringList &arguments) {
        ToolRun run = runTool({QStringList{QStringLiteral("restic"), QStringLiteral("--quiet")} + arguments,
                               environment, errors});
        table.peakKib[QStringLiteral("restic")] =
            qMax(table.peakKib.value(QStringLiteral("restic")), run.peakKib);
        return run;
    };
    const auto record = [&](Step step, const ToolRun &run) {
        mOut << "  restic, " << kStepNames[step] << ": " << QString::number(run.seconds, 'f', 2) << " s"
             << Qt::endl;
        if (run.ok)
            table.restic[step] = run.seconds;
        else
            fail(table, QStringLiteral("restic, %1: %2").arg(QLatin1String(kStepNames[step]), run.error));
    };
    if (const ToolRun init = restic({QStringLiteral("init")}); !init.ok) {
        fail(table, QStringLiteral("restic init: ") + init.error);
        return;
    }
    const QStringList backup{QStringLiteral("backup"), mTreeFolder};
    record(FullBackup, restic(backup));
    record(NoChangeBackup, restic(backup));
    if (!changeFiles(tree, kChangedFiles, ++mChangeRound))
        fail(table, QStringLiteral("the tree's files could not be changed"));
    record(ChangedBackup, restic(backup));
    const QString restored = folder + QStringLiteral("/restored-restic");
    record(FullRestore, restic({QStringLiteral("restore"), QStringLiteral("latest"),
                                QStringLiteral("--target"), restored}));
    // restic puts the tree back under its full path.
    if (statsOf(restored + mTreeFolder) != statsOf(mTreeFolder))
        fail(table, QStringLiteral("restic: the restored tree differs in file count or size"));
}

void E2eRun::runRsync(const QString &folder, const TreeSummary &tree, Table &table)
{
    const QString copy = folder + QStringLiteral("/rsync-copy");
    const QString errors = folder + QStringLiteral("/rsync-errors.txt");
    const auto rsync = [&](const QString &from, const QString &to) {
        ToolRun run = runTool(
            {{QStringLiteral("rsync"), QStringLiteral("-a"), from + QLatin1Char('/'), to + QLatin1Char('/')},
             {},
             errors});
        table.peakKib[QStringLiteral("rsync")] =
            qMax(table.peakKib.value(QStringLiteral("rsync")), run.peakKib);
        return run;
    };
    const auto record = [&](Step step, const ToolRun &run) {
        mOut << "  rsync, " << kStepNames[step] << ": " << QString::number(run.seconds, 'f', 2) << " s"
             << Qt::endl;
        if (run.ok)
            table.rsync[step] = run.seconds;
        else
            fail(table, QStringLiteral("rsync, %1: %2").arg(QLatin1String(kStepNames[step]), run.error));
    };
    record(FullBackup, rsync(mTreeFolder, copy));
    record(NoChangeBackup, rsync(mTreeFolder, copy));
    if (!changeFiles(tree, kChangedFiles, ++mChangeRound))
        fail(table, QStringLiteral("the tree's files could not be changed"));
    record(ChangedBackup, rsync(mTreeFolder, copy));
    // rsync's "restore" copies the copy back into a new folder.
    const QString restored = folder + QStringLiteral("/restored-rsync");
    record(FullRestore, rsync(copy, restored));
    if (statsOf(restored) != statsOf(mTreeFolder))
        fail(table, QStringLiteral("rsync: the restored tree differs in file count or size"));
}

void E2eRun::print(const TreeShape &shape, const TreeSummary &tree, const Table &table)
{
    mOut << Qt::endl
         << "Tree \"" << shape.name << "\": " << tree.files << " files, " << megabytes(tree.bytes)
         << Qt::endl;
    mOut << QStringLiteral("%1%2%3%4%5")
                .arg(QStringLiteral("step"), -18)
                .arg(QStringLiteral("ours (s)"), 11)
                .arg(QStringLiteral("restic (s)"), 11)
                .arg(QStringLiteral("rsync (s)"), 11)
                .arg(QStringLiteral("ours/restic"), 13)
         << Qt::endl;
    for (int step = 0; step < StepCount; ++step) {
        const auto &ours = table.ours[step];
        const auto &restic = table.restic[step];
        const QString ratio =
            ours && restic && *restic > 0 ? QString::number(*ours / *restic, 'f', 2) : QStringLiteral("-");
        mOut << QString::fromLatin1(kStepNames[step]).leftJustified(18) << cell(ours) << cell(restic)
             << cell(table.rsync[step]) << ratio.rightJustified(13) << Qt::endl;
    }
    mOut << "Peak memory (VmHWM / maxrss):";
    for (auto it = table.peakKib.cbegin(); it != table.peakKib.cend(); ++it)
        mOut << " " << it.key() << " " << megabytes(it.value() * 1024) << ";";
    mOut << Qt::endl;
    for (const QString &note : table.notes)
        mOut << "  note: " << note << Qt::endl;
}
