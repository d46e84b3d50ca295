// zp-e2e-bench: times a full, a no-change and a ten-changed-files backup and a full restore of
// trees of several shapes through the engine's local link (with the given pauses and with a pacing file), then the
// same with restic and rsync, and prints a table per tree with the peak memory of every process
// involved. Restores are compared file by file and our counts checked. Run by hand (bench/e2e/run): it takes minutes.
#include "bench/e2e/E2eRun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("End-to-end backup benchmark against restic and rsync."));
    parser.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"),
                                   QStringLiteral("Much smaller trees, for a smoke run."));
    const QCommandLineOption trees(
        QStringLiteral("trees"),
        QStringLiteral(
            "Tree shapes, comma-separated: mixed (20,000 files, 400 MB), folders (20,000 files of "
            "20-100 KB and a few KB, empty ones, 2,600 folders eight deep), home (20,000 files, a "
            "fifth empty, in folders of 5-10, 0 B to 4 MiB and three of 32-64 MiB), small (100,000 "
            "files of a few KB, 40 to a folder), large (one file of --large-size, 1 MiB of its middle "
            "changed), million (1,000,000 files of a few KB); \"all\" is every shape but million. "
            "Default: mixed,small (\"both\" says the same)."),
        QStringLiteral("which"), QStringLiteral("mixed,small"));
    const QCommandLineOption largeSize(
        QStringLiteral("large-size"),
        QStringLiteral("Size of the large file in MiB (default 4096); real data, not sparse."),
        QStringLiteral("mib"));
    const QCommandLineOption files(
        QStringLiteral("files"),
        QStringLiteral("Files of the mixed and the small tree (default 20000 and 100000)."),
        QStringLiteral("n"));
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("Work folder (emptied first)."),
                                    QStringLiteral("dir"));
    const QCommandLineOption pacing(
        QStringLiteral("pacing-file"),
        QStringLiteral("A pacing settings file: our engine also runs with it, beside the given pauses."),
        QStringLiteral("file"));
    const QCommandLineOption onlyFile(QStringLiteral("only-pacing-file"),
                                      QStringLiteral("Run our engine with the pacing file only."));
    const QCommandLineOption bin(
        QStringLiteral("bin"),
        QStringLiteral("Folder of the engine and the stand-ins (default: this program's)."),
        QStringLiteral("dir"));
    const QCommandLineOption noChangeRuns(
        QStringLiteral("no-change-runs"),
        QStringLiteral("No-change backups of ours in a row, each with its counts checked (default 1)."),
        QStringLiteral("n"));
    const QCommandLineOption oursOnly(QStringLiteral("ours-only"), QStringLiteral("Leave restic and rsync out."));
    const QCommandLineOption keep(QStringLiteral("keep"), QStringLiteral("Keep the work folder."));
    const QCommandLineOption multipleUploads(
        QStringLiteral("multiple-uploads"),
        QStringLiteral("The account's setting for several uploads at once (UploadMultipleFileChunksKey): "
                       "our online backups and restores run four transfer engines instead of two."));
    const QCommandLineOption load(
        QStringLiteral("load"),
        QStringLiteral("Keep N threads busy with a fixed, seeded load for the whole run, on the cores the "
                       "run may use (taskset included), so the table says how every tool holds on a busy "
                       "machine."),
        QStringLiteral("n"));
    parser.addOptions({quick, trees, largeSize, files, folder, pacing, onlyFile, noChangeRuns, oursOnly, bin, keep,
                       multipleUploads, load});
    parser.process(app);

    E2eRun::Options options;
    options.binDir =
        parser.isSet(bin) ? QDir(parser.value(bin)).absolutePath() : QCoreApplication::applicationDirPath();
    options.quick = parser.isSet(quick);
    options.folder = parser.isSet(folder) ? QDir(parser.value(folder)).absolutePath()
                                          : QDir::tempPath() + QStringLiteral("/zp-e2e-bench");
    options.pacingFile = parser.isSet(pacing) ? QFileInfo(parser.value(pacing)).absoluteFilePath() : QString();
    options.defaultPacing = !parser.isSet(onlyFile);
    options.keep = parser.isSet(keep);
    const QStringList known{QStringLiteral("mixed"), QStringLiteral("folders"), QStringLiteral("home"),
                            QStringLiteral("small"), QStringLiteral("large"),   QStringLiteral("million")};
    for (const QString &name : parser.value(trees).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList names = name == QLatin1String("all")    ? known.mid(0, 5)
                                  : name == QLatin1String("both") ? known.mid(0, 1) + known.mid(3, 1)
                                                                  : QStringList{name};
        for (const QString &one : names) {
            if (!known.contains(one)) {
                QTextStream(stderr) << "--trees takes a comma-separated list of mixed, folders, home, small, "
                                       "large, million, all or both\n";
                return 2;
            }
            if (!options.trees.contains(one))
                options.trees << one;
        }
    }
    if (parser.isSet(largeSize)) {
        bool ok = false;
        const qint64 mib = parser.value(largeSize).toLongLong(&ok);
        if (!ok || mib <= 0) {
            QTextStream(stderr) << "--large-size takes a number of MiB\n";
            return 2;
        }
        options.largeBytes = mib * 1024 * 1024;
    }
    options.oursOnly = parser.isSet(oursOnly);
    options.multipleUploads = parser.isSet(multipleUploads);
    if (parser.isSet(load)) {
        bool ok = false;
        options.loadThreads = parser.value(load).toInt(&ok);
        if (!ok || options.loadThreads < 0 || options.loadThreads > 1024) {
            QTextStream(stderr) << "--load takes a number of threads\n";
            return 2;
        }
    }
    if (parser.isSet(noChangeRuns))
        options.noChangeRuns = parser.value(noChangeRuns).toInt();
    if (parser.isSet(files))
        options.files = parser.value(files).toInt();
    return E2eRun(options).run();
}
