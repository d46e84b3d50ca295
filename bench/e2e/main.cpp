// zp-e2e-bench: times a full, a no-change and a ten-changed-files backup and a full restore of two
// trees through the engine's local link (with the given pauses and with a pacing file), then the
// same with restic and rsync, and prints a table per tree with the peak memory of every process
// involved. Restores are compared file by file and our counts checked. Run by hand (bench/e2e/run): it takes minutes.
#include "E2eRun.h"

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
    const QCommandLineOption trees(QStringLiteral("trees"), QStringLiteral("mixed, small or both (default)."),
                                   QStringLiteral("which"), QStringLiteral("both"));
    const QCommandLineOption files(QStringLiteral("files"),
                                   QStringLiteral("Files of the mixed tree (default 20000)."),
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
    parser.addOptions({quick, trees, files, folder, pacing, onlyFile, noChangeRuns, oursOnly, bin, keep});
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
    const QString which = parser.value(trees);
    if (which != QLatin1String("both") && which != QLatin1String("mixed") &&
        which != QLatin1String("small")) {
        QTextStream(stderr) << "--trees takes mixed, small or both\n";
        return 2;
    }
    options.mixed = which != QLatin1String("small");
    options.small = which != QLatin1String("mixed");
    options.oursOnly = parser.isSet(oursOnly);
    if (parser.isSet(noChangeRuns))
        options.noChangeRuns = parser.value(noChangeRuns).toInt();
    if (parser.isSet(files))
        options.mixedFiles = parser.value(files).toInt();
    return E2eRun(options).run();
}
