#include "bench/e2e/E2eRun.h"

#include "bench/e2e/EngineWorld.h"
#include "bench/e2e/PeakMemory.h"
#include "bench/e2e/ProcessCpu.h"
#include "bench/e2e/ToolRun.h"
#include "bench/e2e/TreeCheck.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <functional>

namespace {

constexpr int kChangedFiles = 10;

const char *const kStepNames[] = {"full backup", "no-change backup", "files changed", "full restore"};

// The pauses a pacing file may set, in the order the table lists them.
const char *const kPacingKeys[] = {"EnumerationStartPause", "PagePause", "EmptyPagePause", "ListPause",
                                   "SyncLinePause", "EngineExitSettle", "CompletionPause",
                                   "EngineQuietNotice", "WalkerFilePause", "WalkerFolderPause"};

quint64 countOf(const QVariantMap &stats, const char *key)
{
    return stats.value(QLatin1String(key)).toULongLong();
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MiB");
}

// The load averages as the kernel gives them: wall-clock figures mean little on a loaded machine.
QString machineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QString::fromLatin1(fields.mid(0, 3).join(' ')) + QStringLiteral(" on %1 cores").arg(QThread::idealThreadCount());
}

// VmRSS, VmHWM and RssAnon (what the process holds itself) of a process, as the kernel gives them.
QString residentMemory(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    QStringList parts;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:") || line.startsWith("VmHWM:") || line.startsWith("RssAnon:"))
            parts << QString::fromLatin1(line.simplified());
    }
    return parts.join(QStringLiteral(", "));
}

// The bytes of every file below a folder, as the files give them.
qint64 bytesUnder(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

QString cell(const std::optional<double> &seconds)
{
    return (seconds ? QString::number(*seconds, 'f', 2) : QStringLiteral("-")).rightJustified(11);
}

} // namespace

E2eRun::E2eRun(Options options) : mOptions(std::move(options)), mOut(stdout) {}

std::optional<double> E2eRun::cpuRatio(const std::optional<Table::OursCpu> &ours,
                                       const std::optional<double> &restic)
{
    if (!ours || !restic || *restic <= 0)
        return std::nullopt;
    return (ours->engine + ours->transfer + ours->service) / *restic;
}

QString E2eRun::loadText() const
{
    return mLoad ? mLoad->describe() : QStringLiteral("none");
}

int E2eRun::changedCount() const
{
    return qMin(kChangedFiles, qMax(1, mTree.files));
}

int E2eRun::run()
{
    mHaveRestic = !mOptions.oursOnly &&
                  runTool({{QStringLiteral("restic"), QStringLiteral("version")}, {}, QStringLiteral("/dev/null")}).ok;
    mHaveRsync = !mOptions.oursOnly &&
                 runTool({{QStringLiteral("rsync"), QStringLiteral("--version")}, {}, QStringLiteral("/dev/null")}).ok;
    if (!mOptions.oursOnly && (!mHaveRestic || !mHaveRsync))
        mOut << "Not installed, left out: " << (mHaveRestic ? "" : "restic ") << (mHaveRsync ? "" : "rsync")
             << " (scripts/setup installs them)" << Qt::endl;
    if (mOptions.defaultPacing)
        mPacings.append({QStringLiteral("given"), QString()});
    if (!mOptions.pacingFile.isEmpty())
        mPacings.append({QStringLiteral("file"), mOptions.pacingFile});
    if (mPacings.isEmpty()) {
        mOut << "Nothing to run: no pacing for our engine." << Qt::endl;
        return 2;
    }
    if (mOptions.loadThreads > 0)
        mLoad = std::make_unique<BusyLoad>(mOptions.loadThreads);
    mOut << "Work folder: " << mOptions.folder << Qt::endl;
    mOut << "Load beside the run: "
         << (mLoad ? QStringLiteral("%1 threads at full duty, each on the same seeded work")
                         .arg(mLoad->threads())
                   : QStringLiteral("none"))
         << Qt::endl;
    mOut << "Transfer engines of our online runs: "
         << (mOptions.multipleUploads ? "4 (the account sets several uploads at once)"
                                      : "2 (the account's default)")
         << Qt::endl;
    if (!describePacing())
        return 2;
    for (const QString &name : mOptions.trees) {
        TreeShape shape;
        if (name == QLatin1String("mixed")) {
            shape = mixedTree(mOptions.quick);
        } else if (name == QLatin1String("folders")) {
            shape = foldersTree(mOptions.quick);
        } else if (name == QLatin1String("home")) {
            shape = homeTree(mOptions.quick);
        } else if (name == QLatin1String("small")) {
            shape = smallFilesTree(mOptions.quick);
        } else if (name == QLatin1String("large")) {
            shape = largeFileTree(mOptions.largeBytes);
        } else {
            shape = millionTree(mOptions.quick);
        }
        if (mOptions.files > 0 && (name == QLatin1String("mixed") || name == QLatin1String("small")))
            shape.files = mOptions.files;
        runTree(shape);
    }
    printSummary();
    if (!mOptions.keep)
        QDir(mOptions.folder).removeRecursively();
    return mFailed ? 1 : 0;
}

bool E2eRun::describePacing()
{
    if (mOptions.defaultPacing)
        mOut << "Engine pacing \"given\": the pauses the engine has without a pacing file" << Qt::endl;
    if (mOptions.pacingFile.isEmpty())
        return true;
    // The engine takes a missing file for no file at all and says nothing: the bench says it.
    QFile file(mOptions.pacingFile);
    if (!file.open(QIODevice::ReadOnly)) {
        mOut << "Engine pacing file " << mOptions.pacingFile << " cannot be read: " << file.errorString()
             << Qt::endl;
        return false;
    }
    QString error;
    const QVariant root = PropertyList::fromData(file.readAll(), &error);
    if (root.typeId() != QMetaType::QVariantMap) {
        mOut << "Engine pacing file " << mOptions.pacingFile << " is not a dictionary: " << error << Qt::endl;
        return false;
    }
    const QVariantMap values = root.toMap();
    mOut << "Engine pacing \"file\": " << mOptions.pacingFile << " sets";
    for (const char *key : kPacingKeys) {
        const QString name = QLatin1String(key);
        mOut << " " << name << "=" << (values.contains(name) ? values.value(name).toString() + QStringLiteral(" ms")
                                                             : QStringLiteral("(given)"));
    }
    mOut << "; each run's trace is checked for the engine refusing it" << Qt::endl;
    return true;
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
    for (auto &ours : table.ours)
        ours.resize(mPacings.size());
    for (auto &cpu : table.oursCpu)
        cpu.resize(mPacings.size());
    for (auto &pauses : table.oursPauses)
        pauses.resize(mPacings.size());
    for (auto &store : table.oursStore)
        store.resize(mPacings.size());
    mShape = shape;
    // The average the load kept busy is told with the tree's table, once the tree's steps ran.
    mOut << Qt::endl << "== Tree \"" << shape.name << "\" == machine load (1, 5, 15 min) " << machineLoad()
         << "; load beside the run: "
         << (mLoad ? QStringLiteral("%1 busy threads").arg(mLoad->threads()) : QStringLiteral("none"))
         << Qt::endl;
    // Each tool's copies go before the next tool runs (a large tree's store, restore and copies at
    // once filled a shared disk); the tree stays until the last tool ran.
    const auto removeAllBut = [this](const QString &place, const QStringList &kept) {
        if (mOptions.keep)
            return;
        for (const QFileInfo &entry :
             QDir(place).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (kept.contains(entry.fileName()))
                continue;
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    };
    for (const Pacing &pacing : mPacings) {
        const QString place = folder + QLatin1Char('/') + pacing.label;
        runOurs(place, shape, pacing, table);
        if (mTree.files == 0) {
            print(shape, mTree, table);
            return;
        }
        // The next pacing writes a tree of its own; the last one's is the other tools' tree.
        if (!mOptions.keep && pacing != mPacings.constLast())
            QDir(place).removeRecursively();
        else {
            removeAllBut(place, {QStringLiteral("engine")});
            removeAllBut(place + QStringLiteral("/engine"), {QStringLiteral("homes")});
        }
    }
    if (mHaveRestic) {
        runRestic(folder, mTree, table);
        removeAllBut(folder, QStringList(mPacings.constLast().label));
    }
    if (mHaveRsync) {
        runRsync(folder, mTree, table);
        removeAllBut(folder, QStringList(mPacings.constLast().label));
    }
    print(shape, mTree, table);
    if (!mOptions.keep)
        QDir(folder).removeRecursively();
}

void E2eRun::checkRestore(Table &table, const QString &tool, const QString &restored)
{
    const TreeCheck check = compareTrees(mTreeFolder, restored);
    mOut << "  " << tool << ", restored tree: " << check.summary() << Qt::endl;
    if (!check.ok() || check.compared != mTree.files)
        fail(table, tool + QStringLiteral(": the restored tree differs: ") + check.summary());
}

void E2eRun::runOurs(const QString &folder, const TreeShape &shape, const Pacing &pacing, Table &table)
{
    const QString who = QStringLiteral("ours (%1 pacing)").arg(pacing.label);
    EngineWorld world(
        {folder + QStringLiteral("/engine"), mOptions.binDir, pacing.file, mOptions.multipleUploads});
    if (const QString error = world.start(); !error.isEmpty()) {
        mTree = {};
        fail(table, who + QStringLiteral(": ") + error);
        return;
    }
    const QString prefix = pacing.label + QStringLiteral(": ");
    PeakMemory peaks;
    peaks.watch(pid_t(world.enginePid()), prefix + QStringLiteral("engine"));
    peaks.watch(pid_t(world.servicePid()), prefix + QStringLiteral("stand-in service"));
    peaks.watchChildren(pid_t(world.enginePid()), QStringLiteral("qvornutil"),
                        prefix + QStringLiteral("transfer engines"));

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

    const int column = int(mPacings.indexOf(pacing));
    qsizetype seenRefusals = 0;
    // Every file is considered and none fails; the changed ones are sent and the rest in sync.
    const auto record = [&](Step step, const std::function<EngineWorld::Outcome()> &operation, quint64 sent) {
        const ProcessCpu engineBefore = ProcessCpu::of(pid_t(world.enginePid()));
        const ProcessCpu serviceBefore = ProcessCpu::of(pid_t(world.servicePid()));
        const qint64 pausesBefore = world.pacingPausesTaken().value_or(0);
        const EngineWorld::Outcome outcome = operation();
        const std::optional<qint64> pausesAfter = world.pacingPausesTaken();
        const ProcessCpu engine = ProcessCpu::of(pid_t(world.enginePid())) - engineBefore;
        const ProcessCpu service = ProcessCpu::of(pid_t(world.servicePid())) - serviceBefore;
        const QVariantMap &stats = outcome.stats;
        const quint64 files = quint64(mTree.files);
        const quint64 considered = countOf(stats, "fileCountConsideredForEngine");
        const quint64 success = countOf(stats, "fileCountSuccessForEngine");
        const quint64 sync = countOf(stats, "fileCountSyncForEngine");
        const quint64 failure = countOf(stats, "fileCountFailureForEngine");
        mOut << "  " << who << ", " << kStepNames[step] << ": " << QString::number(outcome.seconds, 'f', 2)
             << " s, status " << outcome.status << ", considered " << considered << ", sent " << success
             << ", in sync " << sync << ", failed " << failure << Qt::endl;
        if (pausesAfter) {
            const double pauses = double(*pausesAfter - pausesBefore) / 1000.0;
            if (!table.oursPauses[step][column])
                table.oursPauses[step][column] = pauses;
            mOut << "    pacing pauses the engine took: " << QString::number(pauses, 'f', 2) << " s" << Qt::endl;
        }
        if (engine.valid && service.valid) {
            table.oursCpu[step][column] = Table::OursCpu{engine.ownSeconds, engine.childrenSeconds,
                                                         service.ownSeconds};
            mOut << "    CPU: engine " << QString::number(engine.ownSeconds, 'f', 2) << " s ("
                 << QString::number(engine.ownSeconds * 1000.0 / double(qMax(1, mTree.files)), 'f', 3)
                 << " ms per file), transfer engines " << QString::number(engine.childrenSeconds, 'f', 2)
                 << " s, stand-in service " << QString::number(service.ownSeconds, 'f', 2) << " s" << Qt::endl;
        }
        // The trace keeps what earlier steps wrote: only this step's lines count.
        const QStringList refusals = world.pacingRefusals().mid(seenRefusals);
        seenRefusals += refusals.size();
        for (const QString &refusal : refusals)
            mOut << "    engine trace: " << refusal << Qt::endl;
        bool good = outcome.completed && outcome.status == 0;
        if (!refusals.isEmpty()) {
            good = false;
            fail(table, who + QStringLiteral(": the engine refused the pacing file and ran with the given pauses"));
        }
        const bool counted = considered == files && failure == 0 &&
                             (step == FullRestore ? success + sync == files : success == sent && sync == files - sent);
        if (outcome.completed && !counted) {
            good = false;
            fail(table, QStringLiteral("%1, %2: counts do not fit a tree of %3 files with %4 to send")
                            .arg(who, QLatin1String(kStepNames[step]))
                            .arg(files)
                            .arg(step == FullRestore ? files : sent));
        }
        if (step != FullRestore && !table.oursStore[step][column])
            table.oursStore[step][column] = bytesUnder(folder + QStringLiteral("/engine/store"));
        if (good && !table.ours[step][column])
            table.ours[step][column] = outcome.seconds;
        else if (!outcome.completed || outcome.status != 0)
            fail(table, QStringLiteral("%1, %2: status %3")
                            .arg(who, QLatin1String(kStepNames[step]))
                            .arg(outcome.status));
    };
    const auto backUp = [&world] { return world.backUp(); };
    record(FullBackup, backUp, quint64(mTree.files));
    for (int run = 0; run < qMax(1, mOptions.noChangeRuns); ++run) {
        record(NoChangeBackup, backUp, 0);
        // Runs in one process: what the engine keeps after each shows whether it grows.
        if (mOptions.noChangeRuns > 1)
            mOut << "    engine memory after no-change run " << run + 1 << ": "
                 << residentMemory(world.enginePid())
                 << "; stand-in service: " << residentMemory(world.servicePid()) << Qt::endl;
    }
    if (!changeFiles(mShape, mTree, changedCount(), ++mChangeRound))
        fail(table, QStringLiteral("the tree's files could not be changed"));
    record(ChangedBackup, backUp, quint64(changedCount()));
    peaks.sample();
    table.peakKib.insert(peaks.peaks());
    // The restore on its own: its search runs, and what the engine and the service hold while a
    // whole tree is listed and restored.
    PeakMemory restorePeaks;
    restorePeaks.watch(pid_t(world.enginePid()), prefix + QStringLiteral("restore: engine"));
    restorePeaks.watch(pid_t(world.servicePid()), prefix + QStringLiteral("restore: stand-in service"));
    restorePeaks.watchChildren(pid_t(world.enginePid()), QStringLiteral("qvornutil"),
                               prefix + QStringLiteral("restore: search run"), QStringLiteral("/Search_"));
    restorePeaks.restart();
    const QString restored = folder + QStringLiteral("/restored-ours");
    record(FullRestore, [&] { return world.restore(mTreeFolder, restored); }, 0);
    restorePeaks.sample();
    // A folder comes back by its own name inside the chosen folder.
    checkRestore(table, who, restored + QLatin1Char('/') + shape.name);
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
        mOut << "  restic, " << kStepNames[step] << ": " << QString::number(run.seconds, 'f', 2) << " s, CPU "
             << QString::number(run.cpuSeconds, 'f', 2) << " s" << Qt::endl;
        if (run.ok) {
            table.restic[step] = run.seconds;
            table.resticCpu[step] = run.cpuSeconds;
            if (step != FullRestore)
                table.resticStore[step] = bytesUnder(folder + QStringLiteral("/restic-repo"));
        }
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
    if (!changeFiles(mShape, tree, changedCount(), ++mChangeRound))
        fail(table, QStringLiteral("the tree's files could not be changed"));
    record(ChangedBackup, restic(backup));
    const QString restored = folder + QStringLiteral("/restored-restic");
    record(FullRestore, restic({QStringLiteral("restore"), QStringLiteral("latest"),
                                QStringLiteral("--target"), restored}));
    // restic puts the tree back under its full path.
    checkRestore(table, QStringLiteral("restic"), restored + mTreeFolder);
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
        mOut << "  rsync, " << kStepNames[step] << ": " << QString::number(run.seconds, 'f', 2) << " s, CPU "
             << QString::number(run.cpuSeconds, 'f', 2) << " s" << Qt::endl;
        if (run.ok) {
            table.rsync[step] = run.seconds;
            table.rsyncCpu[step] = run.cpuSeconds;
        }
        else
            fail(table, QStringLiteral("rsync, %1: %2").arg(QLatin1String(kStepNames[step]), run.error));
    };
    record(FullBackup, rsync(mTreeFolder, copy));
    record(NoChangeBackup, rsync(mTreeFolder, copy));
    if (!changeFiles(mShape, tree, changedCount(), ++mChangeRound))
        fail(table, QStringLiteral("the tree's files could not be changed"));
    record(ChangedBackup, rsync(mTreeFolder, copy));
    // rsync's "restore" copies the copy back into a new folder.
    const QString restored = folder + QStringLiteral("/restored-rsync");
    record(FullRestore, rsync(copy, restored));
    checkRestore(table, QStringLiteral("rsync"), restored);
}

void E2eRun::print(const TreeShape &shape, const TreeSummary &tree, const Table &table)
{
    mOut << Qt::endl
         << "Tree \"" << shape.name << "\": " << tree.files << " files, " << megabytes(tree.bytes)
         << "; machine load (1, 5, 15 min) " << machineLoad() << "; load beside the run: " << loadText()
         << Qt::endl;
    QString head = QStringLiteral("step").leftJustified(18);
    for (const Pacing &pacing : mPacings)
        head += QStringLiteral("ours/%1 (s)").arg(pacing.label).rightJustified(17) +
                QStringLiteral("pauses").rightJustified(9);
    head += QStringLiteral("restic (s)").rightJustified(11) + QStringLiteral("rsync (s)").rightJustified(11);
    for (const Pacing &pacing : mPacings)
        head += QStringLiteral("%1/restic").arg(pacing.label).rightJustified(14) +
                QStringLiteral("%1/rsync").arg(pacing.label).rightJustified(13);
    mOut << head << Qt::endl;
    const auto ratio = [](const std::optional<double> &a, const std::optional<double> &b, int width) {
        return (a && b && *b > 0 ? QString::number(*a / *b, 'f', 2) : QStringLiteral("-")).rightJustified(width);
    };
    for (int step = 0; step < StepCount; ++step) {
        QString line = QString::fromLatin1(kStepNames[step]).leftJustified(18);
        for (int column = 0; column < table.ours[step].size(); ++column)
            line += cell(table.ours[step][column]).rightJustified(17) +
                    cell(table.oursPauses[step].value(column)).rightJustified(9);
        line += cell(table.restic[step]) + cell(table.rsync[step]);
        for (const auto &ours : table.ours[step])
            line += ratio(ours, table.restic[step], 14) + ratio(ours, table.rsync[step], 13);
        mOut << line << Qt::endl;
    }
    // CPU time is what a shared machine's load hardly changes: the engine's cost per file is read here.
    // Each process's CPU per file too, so that the next cost shows where it sits.
    QString cpuHead = QStringLiteral("CPU (s)").leftJustified(18);
    for (const Pacing &pacing : mPacings)
        cpuHead += QStringLiteral("%1: engine").arg(pacing.label).rightJustified(15) +
                   QStringLiteral("ms/file").rightJustified(9) +
                   QStringLiteral("transfer").rightJustified(10) +
                   QStringLiteral("ms/file").rightJustified(9) + QStringLiteral("service").rightJustified(9) +
                   QStringLiteral("ms/file").rightJustified(9);
    cpuHead += QStringLiteral("restic").rightJustified(11) + QStringLiteral("rsync").rightJustified(11);
    for (const Pacing &pacing : mPacings)
        cpuHead += QStringLiteral("%1 all/restic").arg(pacing.label).rightJustified(17);
    mOut << cpuHead << Qt::endl;
    for (int step = 0; step < StepCount; ++step) {
        QString line = QString::fromLatin1(kStepNames[step]).leftJustified(18);
        for (const auto &cpu : table.oursCpu[step]) {
            if (!cpu) {
                line += QStringLiteral("-").rightJustified(15 + 9 + 10 + 9 + 9 + 9);
                continue;
            }
            const auto perFile = [&tree](double seconds) {
                return QString::number(seconds * 1000.0 / double(qMax(1, tree.files)), 'f', 3)
                    .rightJustified(9);
            };
            line += QString::number(cpu->engine, 'f', 2).rightJustified(15) + perFile(cpu->engine) +
                    QString::number(cpu->transfer, 'f', 2).rightJustified(10) + perFile(cpu->transfer) +
                    QString::number(cpu->service, 'f', 2).rightJustified(9) + perFile(cpu->service);
        }
        line += cell(table.resticCpu[step]) + cell(table.rsyncCpu[step]);
        for (const auto &cpu : table.oursCpu[step]) {
            const std::optional<double> ratio = cpuRatio(cpu, table.resticCpu[step]);
            line += (ratio ? QString::number(*ratio, 'f', 2) : QStringLiteral("-")).rightJustified(17);
        }
        mOut << line << Qt::endl;
    }
    // What each store holds after each backup step: a changed file should cost about what changed.
    QString storeHead = QStringLiteral("store (MiB)").leftJustified(18);
    for (const Pacing &pacing : mPacings)
        storeHead += QStringLiteral("ours/%1").arg(pacing.label).rightJustified(17);
    storeHead += QStringLiteral("restic").rightJustified(11);
    for (const Pacing &pacing : mPacings)
        storeHead += QStringLiteral("%1/restic").arg(pacing.label).rightJustified(14);
    mOut << storeHead << Qt::endl;
    const auto mib = [](const std::optional<qint64> &bytes, int width) {
        return (bytes ? QString::number(double(*bytes) / (1024.0 * 1024.0), 'f', 1) : QStringLiteral("-"))
            .rightJustified(width);
    };
    for (int step = 0; step < FullRestore; ++step) {
        QString line = QString::fromLatin1(kStepNames[step]).leftJustified(18);
        for (const auto &bytes : table.oursStore[step])
            line += mib(bytes, 17);
        line += mib(table.resticStore[step], 11);
        for (const auto &bytes : table.oursStore[step]) {
            const std::optional<qint64> &restic = table.resticStore[step];
            line +=
                (bytes && restic && *restic > 0 ? QString::number(double(*bytes) / double(*restic), 'f', 2)
                                                : QStringLiteral("-"))
                    .rightJustified(14);
        }
        mOut << line << Qt::endl;
    }
    mOut << "Peak memory (VmHWM / maxrss, with \"private\" the largest anonymous resident size sampled):";
    for (auto it = table.peakKib.cbegin(); it != table.peakKib.cend(); ++it)
        mOut << " " << it.key() << " " << megabytes(it.value() * 1024) << ";";
    mOut << Qt::endl;
    for (const QString &note : table.notes)
        mOut << "  note: " << note << Qt::endl;
    for (int column = 0; column < mPacings.size(); ++column) {
        SummaryRow row;
        row.tree = shape.name;
        row.pacing = mPacings.at(column).label;
        for (int step = 0; step < StepCount; ++step) {
            const std::optional<double> ours = table.ours[step].value(column);
            if (ours && table.restic[step] && *table.restic[step] > 0)
                row.toRestic[step] = *ours / *table.restic[step];
            if (ours && table.rsync[step] && *table.rsync[step] > 0)
                row.toRsync[step] = *ours / *table.rsync[step];
            row.cpuToRestic[step] = cpuRatio(table.oursCpu[step].value(column), table.resticCpu[step]);
        }
        const QString prefix = row.pacing + QStringLiteral(": ");
        row.engineKib = qMax(table.peakKib.value(prefix + QStringLiteral("engine")),
                             table.peakKib.value(prefix + QStringLiteral("restore: engine")));
        row.transferKib = table.peakKib.value(prefix + QStringLiteral("transfer engines"));
        row.serviceKib = qMax(table.peakKib.value(prefix + QStringLiteral("stand-in service")),
                              table.peakKib.value(prefix + QStringLiteral("restore: stand-in service")));
        mSummary.append(row);
    }
}

void E2eRun::printSummary()
{
    if (mSummary.isEmpty())
        return;
    mOut << Qt::endl
         << "Summary: our time over restic's / over rsync's per step, and our CPU seconds (engine, transfer "
            "engines, service) over restic's; peak memory in MiB; machine load (1, 5, 15 min) "
         << machineLoad() << "; load beside the run: " << loadText() << Qt::endl;
    const auto ratio = [](const std::optional<double> &value) {
        return (value ? QString::number(*value, 'f', 2) : QStringLiteral("-")).rightJustified(6);
    };
    QString head = QStringLiteral("tree").leftJustified(9) + QStringLiteral("pacing").leftJustified(7);
    for (const char *name : {"full", "no-change", "changed", "restore"})
        head += QString::fromLatin1(name).rightJustified(15);
    head += QStringLiteral("engine").rightJustified(8) + QStringLiteral("transfer").rightJustified(9) +
            QStringLiteral("service").rightJustified(8);
    head += QStringLiteral("   CPU/restic:");
    for (const char *name : {"full", "no-change", "changed", "restore"})
        head += QString::fromLatin1(name).rightJustified(10);
    mOut << head << Qt::endl;
    for (const SummaryRow &row : mSummary) {
        QString line = row.tree.leftJustified(9) + row.pacing.leftJustified(7);
        for (int step = 0; step < StepCount; ++step)
            line += QStringLiteral("  ") + ratio(row.toRestic[step]) + QStringLiteral(" /") + ratio(row.toRsync[step]);
        const auto mib = [](qint64 kib, int width) {
            return QString::number(double(kib) / 1024.0, 'f', 0).rightJustified(width);
        };
        line += mib(row.engineKib, 8) + mib(row.transferKib, 9) + mib(row.serviceKib, 8);
        line += QStringLiteral(" ").repeated(14);
        for (int step = 0; step < StepCount; ++step)
            line += ratio(row.cpuToRestic[step]).rightJustified(10);
        mOut << line << Qt::endl;
    }
}
