// An online backup of a folder, end to end: the engine serves its local link on a free port, the
// windowed application's request arrives there, the database-driven manager has the backup set
// walked into the backup-state database, lists the rows for the stand-in transfer engine, and the
// stand-in service ends up holding the tree, file by file.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "standins/service/ServiceFileStore.h"
#include "tests/support/EngineRelaunchRuleTestAccess.h"
#include "tests/support/FileTree.h"
#include "tests/support/LinkTestClient.h"
#include "tests/support/NoPauses.h"
#include "tests/support/SmallFileSystem.h"

#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/runner/EngineRelaunchRule.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "tests/support/ZazivurAvevezControllerTestAccess.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct BackupEndToEnd : testing::Test {
    OperationWorld w{true};
    ZazivurAvevezController controller;
    LinkTestClient link;
    QString tree;
    // Files the backup must carry, by absolute path.
    QStringList expected;

    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        w.writeSignIn();
        ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
        w.writeSettings(
            {{QStringLiteral("Partial File Exclusion"), QVariantMap{{QStringLiteral("*.tmp"), true}}}});
        makeTree();
        w.writeBackupSet({tree});
        // Without the installation's pauses: they made each run here wait about eight seconds. A
        // case that sets its own pacing file replaces this one and has the defaults again.
        ASSERT_TRUE(zptest::writeNoPauses(w.world.bundle.pathForKey(QStringLiteral("EnginePacingFilePath"))));
        controller.setPartsInstaller(installEngineParts);
        controller.awakeFromNib();
        ASSERT_NE(controller.listeningPort(), 0);
        ASSERT_TRUE(link.connectToEngine(controller.listeningPort()));
        link.send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});
        ASSERT_TRUE(spinUntil([&] { return UserDS::userDsObject()->socketOnProfile(w.profile) != nullptr; }));
    }

    void write(const QString &relative, const QByteArray &bytes, bool keep = true)
    {
        const QString path = tree + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
        file.write(bytes);
        if (keep)
            expected << path;
    }

    void makeTree()
    {
        tree = w.home() + QStringLiteral("/Documents");
        for (int top = 0; top < 6; ++top)
            for (int sub = 0; sub < 4; ++sub)
                for (int i = 0; i < 12; ++i)
                    write(QStringLiteral("folder %1/level/sub%2/file%3.txt").arg(top).arg(sub).arg(i),
                          QStringLiteral("file %1/%2/%3\n")
                              .arg(top)
                              .arg(sub)
                              .arg(i)
                              .repeated(i * 7 + 1)
                              .toUtf8());
        const QStringList names{QStringLiteral("with space.txt"),
                                QStringLiteral("quote's \"double\".txt"),
                                QStringLiteral("100% done.txt"),
                                QStringLiteral("Grüße ñ 日本.txt"),
                                QStringLiteral("Case.txt"),
                                QStringLiteral("case.txt"),
                                QStringLiteral("deep/a/b/c/d/e/last.bin")};
        for (const QString &name : names)
            write(QStringLiteral("names/") + name,
                  (name + QStringLiteral(" holds its own bytes\n")).toUtf8());
        write(QStringLiteral("names/empty.txt"), QByteArray());
        // Left out: the user's pattern, a hidden file, and a link to a folder outside the set.
        write(QStringLiteral("names/scratch.tmp"), "scratch", false);
        write(QStringLiteral("folder 0/draft.TMP.old"), "draft", false);
        write(QStringLiteral("names/.hidden"), "hidden", false);
        const QString outside = w.root() + QStringLiteral("/outside");
        QDir().mkpath(outside);
        QFile secret(outside + QStringLiteral("/not-in-the-set.txt"));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("outside");
        secret.close();
        ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/names/link to outside")));
        // Links are not backed up: each is named in the session log as skipped.
        ASSERT_TRUE(QFile::link(tree + QStringLiteral("/names/Case.txt"), tree + QStringLiteral("/names/link to a file")));
        ASSERT_TRUE(QFile::link(w.root() + QStringLiteral("/gone"), tree + QStringLiteral("/folder 1/dangling link")));
        skippedLinks = QStringList{tree + QStringLiteral("/names/link to outside"), tree + QStringLiteral("/names/link to a file"),
                                   tree + QStringLiteral("/folder 1/dangling link")};
    }
    QStringList skippedLinks;

    // The text of the newest session log of a kind ("Backup", "Restore"), or of a file beside it.
    QString newestLog(const QString &kind, const QString &suffix) const
    {
        const QFileInfoList logs =
            QDir(w.home() + QStringLiteral("/.local/share/Quarvel/SessionLogs/New/") + kind)
                .entryInfoList({QStringLiteral("*[0-9]")}, QDir::Files, QDir::Time);
        return logs.isEmpty() ? QString() : QString::fromUtf8(readBytes(logs.first().filePath() + suffix));
    }
    // The text of the one session log of a backup, and its summary.
    QString sessionLog(const QString &suffix = QString()) const
    {
        return newestLog(QStringLiteral("Backup"), suffix);
    }
    QString restoreLog(const QString &suffix = QString()) const
    {
        return newestLog(QStringLiteral("Restore"), suffix);
    }
    QString restoreSummary() const { return restoreLog(QStringLiteral(".summary")); }
    // Removes the restores' session logs so far: the next one is the newest whatever the clock's
    // resolution.
    void forgetRestoreLogs() const
    {
        QDir logs(w.home() + QStringLiteral("/.local/share/Quarvel/SessionLogs/New/Restore"));
        for (const QString &name : logs.entryList(QDir::Files | QDir::Hidden))
            logs.remove(name);
    }

    // A file with its content and modification time, its folders made.
    static void writeAt(const QString &path, const QByteArray &bytes, const QDateTime &when)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << qPrintable(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
        ASSERT_EQ(file.write(bytes), bytes.size());
        // Written out first, or closing the file would stamp it with the present again.
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime)) << qPrintable(path);
    }

    // Runs one operation over the link and answers its completion message.
    QVariantMap runOperation(const QVariantMap &request, qint32 slot)
    {
        return runOperationOverLink(link, request, w.user, slot, w.profile);
    }
    QVariantMap backUp() { return runOperation(w.details(0, 0), 0); }

    // A restore of the given restore-set entries, as the restore view leaves them, into `into`.
    QVariantMap restore(const QVariantList &restoreSet, const QString &into, int detailedType = 2,
                        const QVariantMap &extra = {})
    {
        const QString setFile = w.profilePath(QStringLiteral("RestoreSetSizePath"));
        EXPECT_TRUE(PropertyList::write(setFile, restoreSet));
        QVariantMap operationData = extra;
        operationData.insert(QStringLiteral("restoreLocation"), into);
        return runOperation(w.details(2, detailedType, 0, operationData), 2);
    }
    // What the backups carried, by path below the tree, with the bytes it holds now.
    QMap<QString, QByteArray> backedUpTree() const
    {
        QMap<QString, QByteArray> files;
        for (const QString &path : std::as_const(expected))
            files.insert(QDir(tree).relativeFilePath(path), readBytes(path));
        return files;
    }
    // A restore of the whole tree into a new folder; *wholeTree is where the tree comes back.
    QVariantMap restoreWholeTree(QString *wholeTree)
    {
        const QString whole = w.root() + QStringLiteral("/restored whole");
        *wholeTree = whole + QLatin1Char('/') + QFileInfo(tree).fileName();
        return restore({QVariantMap{{QStringLiteral("FileName"), remote(tree)},
                                    {QStringLiteral("FileType"), QStringLiteral("Folder")}}},
                       whole);
    }
    // The next restore of the file (below the tree) has its transfer engine write far more
    // progress than its list could, then fail.
    void floodTheRestoreOf(const QString &relative)
    {
        w.h.addFault({{"op", "download-stat"},
                      {"path", relative},
                      {"action", "engine-flood"},
                      {"text", "qvorn error: some files could not be transferred (code 23)"},
                      {"exit", 23},
                      {"count", 1}});
    }
    // The account's name of a local path: below this computer's folder.
    QString remote(const QString &local) const { return QLatin1Char('/') + w.computer + local; }

    static inline const QString kLogFolder = QStringLiteral("/backup_restore_logs_do_not_delete/");

    // The session logs the account holds, by path.
    QStringList storedSessionLogs() const
    {
        ServiceFileStore store(w.h.store());
        QStringList logs;
        for (const ServiceBucket::Entry &entry :
             store.bucket(w.user, QStringLiteral("home")).list(QStringLiteral("/"), true, false))
            if (entry.path.startsWith(kLogFolder) && entry.path.contains(QStringLiteral("/log/")))
                logs << entry.path;
        return logs;
    }

    // The service's files of the account, by path, without the session logs.
    QMap<QString, ServiceBucket::Entry> stored() const
    {
        ServiceFileStore store(w.h.store());
        QMap<QString, ServiceBucket::Entry> files;
        // The account keeps each computer's files below the computer's folder.
        const QString computerFolder = QLatin1Char('/') + w.computer;
        for (const ServiceBucket::Entry &entry :
             store.bucket(w.user, QStringLiteral("home")).list(QStringLiteral("/"), true, false)) {
            if (entry.path.startsWith(kLogFolder))
                continue;
            const bool below = entry.path.startsWith(computerFolder + QLatin1Char('/'));
            files.insert(below ? entry.path.mid(computerFolder.size()) : entry.path, entry);
        }
        return files;
    }

    void expectStoreHoldsTheTree(const QMap<QString, ServiceBucket::Entry> &files) const
    {
        ServiceFileStore store(w.h.store());
        const QSet<QString> storedPaths(files.keyBegin(), files.keyEnd());
        const QSet<QString> wanted(expected.cbegin(), expected.cend());
        QStringList missing = (wanted - storedPaths).values();
        QStringList extra = (storedPaths - wanted).values();
        missing.sort();
        extra.sort();
        EXPECT_TRUE(missing.isEmpty())
            << missing.size() << " files missing, first: " << qPrintable(missing.value(0));
        EXPECT_TRUE(extra.isEmpty()) << "stored but not expected: "
                                     << qPrintable(extra.join(QStringLiteral(", ")));
        for (const QString &path : std::as_const(expected)) {
            const auto entry = files.constFind(path);
            if (entry == files.constEnd())
                continue;
            EXPECT_EQ(store.blobs().contentOf(entry->latest().blob).value_or("(unreadable)"), readBytes(path))
                << qPrintable(path);
            EXPECT_EQ(entry->latest().size, QFileInfo(path).size()) << qPrintable(path);
        }
    }
};

} // namespace

TEST_F(BackupEndToEnd, BacksUpTheTreeAndThenOnlyWhatChanged)
{
    ASSERT_GT(expected.size(), 250);
    const QVariantMap first = backUp();
    EXPECT_EQ(first.value(QStringLiteral("completionStatus")).toInt(), 0);
    const QVariantMap stats = first.value(QStringLiteral("statsData")).toMap();
    EXPECT_EQ(stats.value(QStringLiteral("fileCountConsideredForEngine")).toString(),
              QString::number(expected.size()));
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSuccessForEngine")).toString(),
              QString::number(expected.size()));
    const QMap<QString, ServiceBucket::Entry> before = stored();
    expectStoreHoldsTheTree(before);
    for (const ServiceBucket::Entry &entry : before)
        EXPECT_EQ(entry.versions.size(), 1) << qPrintable(entry.path);
    // The run's session log reaches the account's log folder.
    EXPECT_TRUE(spinUntil([&] { return !storedSessionLogs().isEmpty(); }));
    // Each link is named in the session log as skipped, and the summary counts them.
    const QString log = sessionLog();
    for (const QString &linkPath : std::as_const(skippedLinks))
        EXPECT_TRUE(log.contains(QStringLiteral("[Skipped] ") + linkPath + QStringLiteral(" Reason: a symbolic link is not backed up")))
            << qPrintable(linkPath) << "\n" << qPrintable(log);
    EXPECT_TRUE(sessionLog(QStringLiteral(".summary")).contains(QStringLiteral("Links not backed up: 3")))
        << qPrintable(sessionLog(QStringLiteral(".summary")));

    // Two files change; the next backup sends those two and finds the rest in sync.
    const QString changedA = tree + QStringLiteral("/folder 3/level/sub2/file5.txt");
    const QString changedB = tree + QStringLiteral("/names/Grüße ñ 日本.txt");
    for (const QString &path : {changedA, changedB}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("a change that makes the file longer\n");
    }
    const QVariantMap second = backUp();
    EXPECT_EQ(second.value(QStringLiteral("completionStatus")).toInt(), 0);
    // The summary's size is that of the two files sent.
    const QVariantMap secondStats = second.value(QStringLiteral("statsData")).toMap();
    EXPECT_EQ(secondStats.value(QStringLiteral("fileCountSuccessForEngine")).toString(), QStringLiteral("2"));
    EXPECT_EQ(secondStats.value(QStringLiteral("totalBackedUpFileSizeForEngine")).toString(),
              QString::number(QFileInfo(changedA).size() + QFileInfo(changedB).size()));
    const QMap<QString, ServiceBucket::Entry> after = stored();
    expectStoreHoldsTheTree(after);
    QStringList uploadedAgain;
    for (auto entry = after.cbegin(); entry != after.cend(); ++entry)
        if (entry->versions.size() > 1)
            uploadedAgain << entry.key();
    uploadedAgain.sort();
    QStringList changed{changedA, changedB};
    changed.sort();
    EXPECT_EQ(uploadedAgain, changed);
}

namespace {

uid_t ownerOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

} // namespace

TEST_F(BackupEndToEnd, RestoresTheSetAFolderAndAnOlderVersionIntoNewFolders)
{
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);
    const QString changed = tree + QStringLiteral("/names/with space.txt");
    const QByteArray original = readBytes(changed);
    {
        QFile file(changed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("the newer content, of another length\n");
    }
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);

    // What the backup carried: the tree less the excluded pattern, the hidden file and the link.
    QMap<QString, QByteArray> backedUp;
    for (const QString &path : std::as_const(expected))
        backedUp.insert(QDir(tree).relativeFilePath(path), readBytes(path));

    // The whole set.
    const QString whole = w.root() + QStringLiteral("/restored whole");
    const QVariantMap all = restore({QVariantMap{{QStringLiteral("FileName"), remote(tree)},
                                                 {QStringLiteral("FileType"), QStringLiteral("Folder")}}},
                                    whole);
    EXPECT_EQ(all.value(QStringLiteral("completionStatus")).toInt(), 0);
    const QString wholeTree = whole + QLatin1Char('/') + QFileInfo(tree).fileName();
    EXPECT_EQ(FileTree::below(wholeTree, readBytes), backedUp);

    // One sub-folder, with the installation's pauses: the engine names a file to the application
    // at most every quarter second of a run, and without the pauses the run is over sooner.
    const QString pacing = w.world.bundle.pathForKey(QStringLiteral("EnginePacingFilePath"));
    ASSERT_TRUE(QFile::remove(pacing));
    const QString part = w.root() + QStringLiteral("/restored part");
    const QString subFolder = tree + QStringLiteral("/folder 3/level");
    const QVariantMap one = restore({QVariantMap{{QStringLiteral("FileName"), remote(subFolder)},
                                                 {QStringLiteral("FileType"), QStringLiteral("Folder")}}},
                                    part);
    EXPECT_EQ(one.value(QStringLiteral("completionStatus")).toInt(), 0);
    QMap<QString, QByteArray> wantedPart;
    for (auto it = backedUp.cbegin(); it != backedUp.cend(); ++it)
        if (it.key().startsWith(QLatin1String("folder 3/level/")))
            wantedPart.insert(it.key().mid(QStringLiteral("folder 3/").size()), it.value());
    EXPECT_EQ(FileTree::below(part, readBytes), wantedPart);
    // The application's progress names the files below the restored folder, one slash apart.
    QSet<QString> shown;
    for (const QVariantMap &frame : link.messages())
        if (const QString name = frame.value(QStringLiteral("operationData"))
                                     .toMap()
                                     .value(QStringLiteral("progressData"))
                                     .toMap()
                                     .value(QStringLiteral("filename"))
                                     .toString();
            !name.isEmpty())
            shown << name;
    QSet<QString> named;
    for (auto it = wantedPart.cbegin(); it != wantedPart.cend(); ++it)
        named << QLatin1Char('/') + it.key();
    // The frames come at most so often: some files are named, each as the folder holds it.
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(named.contains(shown))
        << qPrintable(QStringList(shown.cbegin(), shown.cend()).join(QStringLiteral(", ")));
    ASSERT_TRUE(zptest::writeNoPauses(pacing));

    // The older version of the changed file.
    const QString older = w.root() + QStringLiteral("/restored version");
    const QVariantMap version =
        restore({}, older, 6,
                {{QStringLiteral("versionRestoreType"), 1},
                 {QStringLiteral("versionForRestore"), 1},
                 {QStringLiteral("versionRestoreFileName"), remote(changed)},
                 {QStringLiteral("OVersionRestoreFileSizeInBytes"), double(original.size())}});
    EXPECT_EQ(version.value(QStringLiteral("completionStatus")).toInt(), 0);
    const QMap<QString, QByteArray> restoredVersion = FileTree::below(older, readBytes);
    ASSERT_EQ(restoredVersion.size(), 1)
        << qPrintable(QStringList(restoredVersion.keys()).join(QStringLiteral(", ")));
    EXPECT_EQ(restoredVersion.first(), original);

    // Everything restored belongs to the profile that asked for it.
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(w.profile);
    ASSERT_TRUE(owner.has_value());
    for (const QString &folder : {wholeTree, part, older}) {
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            EXPECT_EQ(ownerOf(path), owner->uid) << qPrintable(path);
        }
    }
}

// A hung transfer and then a service stop mid-backup (SIGTERM, as the engine's main loop takes
// it): the user hears of the silent transfer while it waits; the backup then ends as interrupted
// by the engine's stop, never as the user's cancel, in the words the next start uses for a run an
// engine left behind: its completion reaches the application, the session log, its summary and
// the day's record of the log view say so, and only then does the engine exit.
// A file becomes a folder of the same name and a folder a file between two backups; the account
// keeps both shapes of each. A restore of the whole set brings back the shapes of the last backup,
// whole, and says success.
TEST_F(BackupEndToEnd, AFullRestoreBringsBackTheLastShapeOfAPathThatChangedShape)
{
    // Both shapes carry times of one second, as two backups a second apart give them: the one
    // stored last must win, whichever the search names first.
    const QString swap = tree + QStringLiteral("/swap");
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(1577934245100);
    const QDateTime last = first.addMSecs(700);
    writeAt(swap + QStringLiteral("/dir2"), "dir2 was a file", first);
    writeAt(swap + QStringLiteral("/dir1/a.txt"), "dir1 was a folder", first);
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);

    ASSERT_TRUE(QFile::remove(swap + QStringLiteral("/dir2")));
    ASSERT_TRUE(QDir(swap + QStringLiteral("/dir1")).removeRecursively());
    writeAt(swap + QStringLiteral("/dir2/c.txt"), "dir2 is a folder now", last);
    writeAt(swap + QStringLiteral("/dir1"), "dir1 is a file now", last);
    expected << swap + QStringLiteral("/dir2/c.txt") << swap + QStringLiteral("/dir1");
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);

    const QMap<QString, QByteArray> backedUp = backedUpTree();
    QString wholeTree;
    const QVariantMap all = restoreWholeTree(&wholeTree);
    EXPECT_EQ(all.value(QStringLiteral("completionStatus")).toInt(), 0)
        << qPrintable(all.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString());
    EXPECT_EQ(FileTree::below(wholeTree, readBytes), backedUp);
    EXPECT_EQ(readBytes(wholeTree + QStringLiteral("/swap/dir2/c.txt")), QByteArray("dir2 is a folder now"));
    EXPECT_EQ(readBytes(wholeTree + QStringLiteral("/swap/dir1")), QByteArray("dir1 is a file now"));
}

// Paths change shape between two backups, the new shape's files with whatever times they carry:
// those of an unpacked archive or a `cp -a` (older than what they replace), older and newer than
// it, or the very same second. A restore of the whole set brings back what the second backup
// stored, every file of it, and says success.
TEST_F(BackupEndToEnd, AFullRestoreBringsBackTheShapeStoredLastWhateverTheFilesTimesSay)
{
    const QString shapes = tree + QStringLiteral("/shapes/");
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60);
    const QDateTime years = now.addYears(-3);
    struct Step {
        QString path; // below "shapes/"
        QDateTime when;
    };
    struct Change {
        QList<Step> before;
        QList<Step> after;
    };
    const QList<Change> changes{
        // A file becomes the folder an archive unpacks, its files years older.
        {{{"unpacked", now}}, {{"unpacked/a.txt", years}, {"unpacked/deep/b.txt", years.addDays(1)}}},
        // The folder's files older and newer than the file they replace.
        {{{"mixed", now}}, {{"mixed/older.txt", years}, {"mixed/newer.txt", now.addSecs(30)}}},
        // A folder becomes a file older than its files.
        {{{"was a folder/x.txt", now}, {"was a folder/y/z.txt", now}}, {{"was a folder", years}}},
        // All in the one second.
        {{{"same second 1", now}}, {{"same second 1/c.txt", now}}},
        {{{"same second 2/d.txt", now}}, {{"same second 2", now}}},
        {{{"same second 3", now}}, {{"same second 3/e/f.txt", now}, {"same second 3/g.txt", now}}},
    };
    for (const Change &change : changes)
        for (const Step &step : change.before)
            ASSERT_NO_FATAL_FAILURE(writeAt(shapes + step.path, "first: " + step.path.toUtf8(), step.when));
    // And a file that becomes an empty folder.
    const QString emptied = shapes + QStringLiteral("emptied");
    ASSERT_NO_FATAL_FAILURE(writeAt(emptied, "a file before", now));
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);
    ASSERT_TRUE(QFile::remove(emptied));
    ASSERT_TRUE(QDir().mkpath(emptied));

    for (const Change &change : changes) {
        const QString top = shapes + change.before.first().path.section(QLatin1Char('/'), 0, 0);
        ASSERT_TRUE(QFileInfo(top).isDir() ? QDir(top).removeRecursively() : QFile::remove(top));
        for (const Step &step : change.after) {
            ASSERT_NO_FATAL_FAILURE(writeAt(shapes + step.path, "second: " + step.path.toUtf8(), step.when));
            expected << shapes + step.path;
        }
    }
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);

    const QMap<QString, QByteArray> backedUp = backedUpTree();
    QString wholeTree;
    const QVariantMap all = restoreWholeTree(&wholeTree);
    EXPECT_EQ(all.value(QStringLiteral("completionStatus")).toInt(), 0) << qPrintable(
        all.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString());
    const QMap<QString, QByteArray> restored = FileTree::below(wholeTree, readBytes);
    QStringList lost;
    for (auto it = backedUp.cbegin(); it != backedUp.cend(); ++it)
        if (restored.value(it.key()) != it.value())
            lost << it.key();
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " not restored as last stored: "
                                << qPrintable(lost.join(QStringLiteral(", ")));
    EXPECT_EQ(restored, backedUp);
    EXPECT_TRUE(QFileInfo(wholeTree + QStringLiteral("/shapes/emptied")).isDir());
    EXPECT_TRUE(restoreSummary().contains(QStringLiteral("Restore operation completed successfully.")))
        << qPrintable(restoreSummary());
    EXPECT_FALSE(restoreSummary().contains(QStringLiteral("cannot tell"))) << qPrintable(restoreSummary());
}

// A file becomes a folder and then a file again: the account cannot tell which of its shapes it
// stored last. The restore brings back the shape whose files are newer, whole, and names the
// path in the session log and in its summary.
TEST_F(BackupEndToEnd, APathWhoseLastShapeCannotBeToldIsRestoredWholeAndNamed)
{
    const QString path = tree + QStringLiteral("/back and forth");
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600);
    ASSERT_NO_FATAL_FAILURE(writeAt(path, "a file first", now));
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_NO_FATAL_FAILURE(writeAt(path + QStringLiteral("/inside.txt"), "then a folder", now.addSecs(60)));
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);
    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_NO_FATAL_FAILURE(writeAt(path, "a file again", now.addSecs(120)));
    expected << path;
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);

    const QMap<QString, QByteArray> backedUp = backedUpTree();
    QString wholeTree;
    restoreWholeTree(&wholeTree);
    EXPECT_EQ(FileTree::below(wholeTree, readBytes), backedUp);
    const QString named = QStringLiteral("%1 and cannot tell which was backed up last; the file was restored")
                              .arg(remote(path));
    EXPECT_TRUE(restoreLog().contains(named)) << qPrintable(restoreLog().right(3000));
    EXPECT_TRUE(restoreSummary().contains(remote(path))) << qPrintable(restoreSummary());
}

// Folders that hold files keep their own modes (a set-id bit left out) and times through a backup
// and a restore into a new folder, as the empty ones do.
TEST_F(BackupEndToEnd, ARestoreGivesFoldersThatHoldFilesTheirModesAndTimes)
{
    write(QStringLiteral("modes/locked/a.txt"), "a");
    write(QStringLiteral("modes/locked/inner/b.txt"), "b");
    write(QStringLiteral("modes/set-id/c.txt"), "c");
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/modes/empty")));
    const QMap<QString, int> modes{{QStringLiteral("modes/locked"), 0750},
                                   {QStringLiteral("modes/locked/inner"), 0750},
                                   {QStringLiteral("modes/set-id"), 02750},
                                   {QStringLiteral("modes/empty"), 0750}};
    // Every folder its own mode and time, whatever the umask and the clock.
    qint64 when = 1620000000250;
    for (const QString &folder : FileTree::folders(tree).keys()) {
        const QString path = QDir::cleanPath(tree + QLatin1Char('/') + folder);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(modes.value(folder, 0755))), 0) << qPrintable(path);
        ASSERT_TRUE(FileTree::setFolderTime(path, when += 3600 * 1000 + 7)) << qPrintable(path);
    }
    QMap<QString, QString> wanted = FileTree::folders(tree);
    ASSERT_TRUE(wanted.value(QStringLiteral("modes/set-id")).startsWith(QLatin1String("2750"))) << "no set-id bit here";
    wanted[QStringLiteral("modes/set-id")].replace(0, 4, QStringLiteral("0750"));
    const QMap<QString, QByteArray> backedUp = backedUpTree();
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);

    QString wholeTree;
    const QVariantMap all = restoreWholeTree(&wholeTree);
    EXPECT_EQ(all.value(QStringLiteral("completionStatus")).toInt(), 0)
        << qPrintable(all.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString());
    EXPECT_EQ(FileTree::below(wholeTree, readBytes), backedUp);
    EXPECT_EQ(FileTree::folders(wholeTree), wanted);
}

TEST_F(BackupEndToEnd, AStopSignalEndsARunningBackupAsInterruptedBeforeTheEngineExits)
{
    // The transfer engine waits on its first file of the tree. Only the tree's: on a slow machine
    // the stop may come before any engine got to its first file, and an unspent fault would then
    // hold the session log's upload instead.
    w.h.addFault({{"op", "upload"}, {"path", tree + QLatin1Char('/')}, {"action", "hang"}});
    writeTextFile(w.world.bundle.pathForKey(QStringLiteral("EnginePacingFilePath")),
                  "<plist version=\"1.0\"><dict><key>EngineQuietNotice</key><integer>1000</integer></dict></plist>");
    // The cancelled run's transfer engine ends only once its unanswered request gives up.
    w.coordinator->letGoWaitMs = 300000;
    std::atomic<int> exitStatus{-1};
    ZazivurAvevezControllerTestAccess::setProcessExit(controller, [&](int status) { exitStatus = status; });
    auto *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
    link.clear();
    link.send("clientCoreOperation", w.details(0, 0));
    ASSERT_TRUE(spinUntil([&] {
        const auto running = coordinator->getOperationControllerForUser(w.user, 0, w.profile);
        return running && running->opModelData()->operationCurrentState() == QuarvelOperationDataModel::Running;
    }));
    ASSERT_TRUE(spinUntil([&] { return !link.progress(3).isEmpty(); }, 30000))
        << "the application never heard that the transfer waits";

    controller.endOnStopSignal(SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return exitStatus.load() != -1; }, 120000));
    EXPECT_EQ(exitStatus.load(), 0);
    EXPECT_FALSE(coordinator->doesOperationExistForUser(w.user, 0, w.profile)) << "the engine left a backup running";
    // The process ends here: what its connections had not handed to the system is lost.
    for (QTcpSocket *socket : controller.findChildren<QTcpSocket *>())
        socket->abort();
    spinUntil([&] { return !link.progress(6).isEmpty(); }, 5000);
    const QVariantMap completion = link.progress(6).value(QStringLiteral("operationData")).toMap();
    ASSERT_FALSE(completion.isEmpty()) << "no completion reached the application";
    const QString interrupted =
        QStringLiteral("Backup operation interrupted: the engine stopped while it ran. Start it again to complete it.");
    EXPECT_EQ(completion.value(QStringLiteral("completionStatus")).toInt(), 1);
    EXPECT_EQ(completion.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString(),
              QStringLiteral("Unable to continue the operation. \nReason: ") + interrupted);

    // The session log is closed with its end and summary, and the run folder is gone.
    const QString logsRoot = w.home() + QStringLiteral("/.local/share/Quarvel/SessionLogs/New");
    const QFileInfoList logs =
        QDir(logsRoot + QStringLiteral("/Backup")).entryInfoList({QStringLiteral("*[0-9]")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QString log = QString::fromUtf8(readBytes(logs.first().filePath()));
    EXPECT_TRUE(log.contains(QStringLiteral("\nEnd time: "))) << qPrintable(log);
    EXPECT_TRUE(log.contains(interrupted)) << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("cancelled"), Qt::CaseInsensitive)) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("No data from the server for 1 minute(s); still waiting"))) << qPrintable(log);
    const QString summary = QString::fromUtf8(readBytes(logs.first().filePath() + QStringLiteral(".summary")));
    EXPECT_TRUE(summary.contains(QStringLiteral("End time: "))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(interrupted)) << qPrintable(summary);
    // The log view lists the run from the day's records: a failure that says why.
    QStringList records;
    for (QDirIterator it(logsRoot + QStringLiteral("/LOGXML"), {QStringLiteral("*.xml")}, QDir::Files); it.hasNext();)
        records << QString::fromUtf8(readBytes(it.next()));
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().contains(QStringLiteral("<status>Failure</status>"))) << qPrintable(records.first());
    EXPECT_TRUE(records.first().contains(interrupted)) << qPrintable(records.first());
    EXPECT_FALSE(records.first().contains(QStringLiteral("cancelled"), Qt::CaseInsensitive)) << qPrintable(records.first());
    const QString runFolder = QuarvelOperationFolder::runFolderForProfile(w.profile, w.user, QStringLiteral("Backup"));
    ASSERT_FALSE(runFolder.isEmpty());
    QStringList left;
    for (QDirIterator it(runFolder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();)
        left << it.next();
    EXPECT_FALSE(QFileInfo::exists(runFolder)) << qPrintable(left.join(QLatin1Char('\n')));
}

// A transfer engine stopped (SIGSTOP) as it starts writes nothing and never ends on its own: the
// application and the session log hear of the silence within the quiet time while it is still
// stopped, and once it goes on the same backup completes with every file.
TEST_F(BackupEndToEnd, AStoppedTransferEngineIsToldWhileItIsStoppedAndTheBackupCompletesOnceItGoesOn)
{
    // Every transfer engine starts through a script; the first one over a list of the backup's
    // files stops itself before it runs (the session log's upload is another engine run).
    const QString stoppedMark = w.root() + QStringLiteral("/an engine was stopped");
    const QString pidFile = w.root() + QStringLiteral("/stopped engine");
    const QString tableFile = w.world.bundle.bundlePath() + QStringLiteral("/Localizable.plist");
    QVariantMap table = PropertyList::readDictionary(tableFile);
    for (const char *name : {"ExecuterPathVorn", "ExecuterPathDedupVorn"}) {
        const QString key = QString::fromLatin1(name);
        const QString script = w.root() + QLatin1Char('/') + key;
        writeTextFile(script, QStringLiteral("#!/bin/sh\ncase \"$*\" in *--files-from=*/File_*)\n"
                                             "  if mkdir '%1' 2>/dev/null; then echo $$ > '%2'; kill -STOP $$; fi;;\nesac\n"
                                             "exec '%3' \"$@\"\n")
                                  .arg(stoppedMark, pidFile, table.value(key).toString())
                                  .toUtf8());
        ASSERT_TRUE(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                      QFileDevice::ReadOther | QFileDevice::ExeOther));
        table.insert(key, script);
    }
    ASSERT_TRUE(PropertyList::write(tableFile, table));
    reloadZPLocalizedStringTable();
    writeTextFile(w.world.bundle.pathForKey(QStringLiteral("EnginePacingFilePath")),
                  "<plist version=\"1.0\"><dict><key>EngineQuietNotice</key><integer>1000</integer></dict></plist>");
    const auto stateOf = [](pid_t pid) {
        const QByteArray fields = readBytes(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = fields.lastIndexOf(')');
        return close > 0 && close + 2 < fields.size() ? fields.at(close + 2) : '?';
    };

    // Whatever fails below, the stopped engine goes on, so the run can end.
    struct GoOn {
        QString pidFile;
        ~GoOn()
        {
            if (const pid_t pid = readBytes(pidFile).trimmed().toInt(); pid > 0)
                ::kill(pid, SIGCONT);
        }
    } goOn{pidFile};

    link.clear();
    link.send("clientCoreOperation", w.details(0, 0));
    ASSERT_TRUE(spinUntil([&] { return !link.progress(3).isEmpty(); }, 60000))
        << "the application never heard that the transfer waits";
    const pid_t stopped = readBytes(pidFile).trimmed().toInt();
    ASSERT_GT(stopped, 0) << "no transfer engine stopped";
    EXPECT_EQ(stateOf(stopped), 'T') << "heard while the engine was stopped";
    EXPECT_TRUE(sessionLog().contains(QStringLiteral("No data from the server for 1 minute(s); still waiting")))
        << qPrintable(sessionLog());

    ASSERT_EQ(::kill(stopped, SIGCONT), 0);
    ASSERT_TRUE(spinUntil([&] { return !link.progress(6).isEmpty(); }, 120000)) << "the backup never ended";
    const QVariantMap completion = link.progress(6).value(QStringLiteral("operationData")).toMap();
    EXPECT_EQ(completion.value(QStringLiteral("completionStatus")).toInt(), 0)
        << qPrintable(completion.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString());
    expectStoreHoldsTheTree(stored());
}

// The service is unavailable once in the middle of the backup: the engine's run is tried
// again after its wait, and the session log of the run, which ends in success, names the outage
// and its end; the application hears the retry with its reason and its count, and, while the
// engine waits, the run's elapsed time going on.
TEST_F(BackupEndToEnd, AnOutageARetryHealsIsWrittenInTheSessionLogAndToldWithItsReason)
{
    // A retried run goes to the service's second port.
    w.h.stopService();
    ASSERT_TRUE(w.h.startService({QStringLiteral("--extra-port"), QStringLiteral("0")}));
    ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
    const quint16 retryPort = quint16(QJsonDocument::fromJson(readBytes(w.h.store() + QStringLiteral("/service.json")))
                                          [QStringLiteral("ports")].toArray().at(1).toInt());
    ASSERT_NE(retryPort, 0) << "the service names no second port";
    EngineRelaunchRuleTestAccess::setRetryPort(retryPort);
    struct ResetPort {
        ~ResetPort() { EngineRelaunchRuleTestAccess::setRetryPort(EngineRelaunchRule::kRetryPort); }
    } resetPort;
    // A wait of a few seconds: the frames while it lasts must show the time going on.
    writeTextFile(
        w.world.bundle.pathForKey(QStringLiteral("EnginePacingFilePath")),
        "<plist version=\"1.0\"><dict><key>EngineRetryWait</key><integer>3200</integer></dict></plist>");
    w.h.addFault({{"op", "upload"},
                  {"path", "folder 2/level/sub1"},
                  {"action", "unavailable"},
                  {"text", "the service is restarting"},
                  {"count", 1}});
    link.clear();
    link.send("clientCoreOperation", w.details(0, 0));
    ASSERT_TRUE(spinUntil([&] { return !link.progress(6).isEmpty(); }, 20000))
        << "the backup never ended\n"
        << readBytes(w.world.bundle.pathForKey(QStringLiteral("InteractiveTraceFilePath"))).right(8000).toStdString();
    const QVariantMap completion = link.progress(6).value(QStringLiteral("operationData")).toMap();
    EXPECT_EQ(completion.value(QStringLiteral("completionStatus")).toInt(), 0)
        << qPrintable(completion.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString());
    const QString reason =
        link.progress(3).value(QStringLiteral("operationData")).toMap().value(QStringLiteral("retryReason")).toString();
    EXPECT_FALSE(reason.isEmpty()) << "the retry was not told with its reason";
    // Every retry frame: the one retry so far, and the elapsed time of its moment.
    QList<int> elapsed;
    for (const QVariantMap &frame : link.messages()) {
        if (frame.value("type") != QLatin1String("operationProgress") ||
            frame.value("progressType").toInt() != 3)
            continue;
        const QVariantMap data = frame.value("operationData").toMap();
        EXPECT_EQ(data.value("retryCount").toInt(), 1)
            << qPrintable(QJsonDocument::fromVariant(frame).toJson());
        const QStringList hms = data.value("progressData").toMap().value("elapsedtime").toString().split(':');
        ASSERT_EQ(hms.size(), 3) << qPrintable(QJsonDocument::fromVariant(frame).toJson());
        elapsed << hms.at(0).toInt() * 3600 + hms.at(1).toInt() * 60 + hms.at(2).toInt();
    }
    ASSERT_GE(elapsed.size(), 3) << "the wait was not told while it lasted";
    EXPECT_GT(elapsed.last(), elapsed.first()) << "the elapsed time stood still while the engine waited";
    EXPECT_TRUE(std::is_sorted(elapsed.cbegin(), elapsed.cend()));
    const QString log = sessionLog();
    const qsizetype interrupted = log.indexOf(QStringLiteral("The transfer was interrupted and is tried again. Reason: "));
    const qsizetype resumed = log.indexOf(QStringLiteral("The server answers again; the transfer goes on"));
    EXPECT_GE(interrupted, 0) << qPrintable(log);
    EXPECT_GT(resumed, interrupted) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Backup operation completed successfully."))) << qPrintable(log);
    expectStoreHoldsTheTree(stored());
}

// The account is refused in the middle of the backup: the run fails, and its figures give the
// bytes of every file it did send, those of the engines stopped by the failure included.
TEST_F(BackupEndToEnd, AFailedRunCountsTheBytesOfTheFilesItSent)
{
    w.h.addFault({{"op", "upload"}, {"path", "folder 0/level/sub0/file0.txt"}, {"action", "critical"},
                  {"text", "account has been blocked"}, {"count", 1}});
    const QVariantMap completion = backUp();
    EXPECT_EQ(completion.value(QStringLiteral("completionStatus")).toInt(), 1);
    const QVariantMap stats = completion.value(QStringLiteral("statsData")).toMap();
    const QString log = sessionLog();
    static const QRegularExpression done(QStringLiteral("\\[Full Backup\\] \\[[^]]*\\] File: (.*) File size: "));
    qint64 sent = 0;
    qint64 files = 0;
    for (auto it = done.globalMatch(log); it.hasNext(); ++files)
        sent += QFileInfo(it.next().captured(1)).size();
    ASSERT_GT(files, 0) << "nothing was sent before the failure\n" << qPrintable(log);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSuccessForEngine")).toLongLong(), files);
    EXPECT_EQ(stats.value(QStringLiteral("totalBackedUpFileSizeForEngine")).toLongLong(), sent);
}

TEST_F(BackupEndToEnd, ARunWhoseListsCannotBeWrittenFailsAtOnceWithTheReasonAndSendsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "filling a small disk under the engine's run folder needs root to mount it";
    const QString runFolder = QuarvelOperationFolder::runFolderForProfile(w.profile, w.user, QStringLiteral("Backup"));
    ASSERT_FALSE(runFolder.isEmpty());
    // The account's run folders on a disk that is already full: folders can still be made there,
    // no file can be written.
    const QString disk = QFileInfo(runFolder.chopped(1)).path();
    SmallFileSystem full(disk, "16k");
    ASSERT_TRUE(full.isMounted()) << qPrintable(full.error());
    ASSERT_EQ(::chmod(QFile::encodeName(disk).constData(), 0755), 0);
    {
        QFile filler(disk + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

    const QVariantMap completion = backUp();
    // The application shows a failure (1), with the system's reason, not a cancel or a retry.
    EXPECT_EQ(completion.value(QStringLiteral("completionStatus")).toInt(), 1);
    const QString shown = completion.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString();
    EXPECT_TRUE(shown.contains(QStringLiteral("No space left on device"))) << qPrintable(shown);
    EXPECT_TRUE(stored().isEmpty()) << "a transfer engine ran on lists that were never written";
    const QFileInfoList logs = QDir(w.home() + QStringLiteral("/.local/share/Quarvel/SessionLogs/New/Backup"))
                                   .entryInfoList({QStringLiteral("*[0-9]")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QString log = QString::fromUtf8(readBytes(logs.first().filePath()));
    EXPECT_TRUE(log.contains(QStringLiteral("No space left on device"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(runFolder.chopped(1))) << "the reason names the folder: " << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("cancelled"), Qt::CaseInsensitive)) << qPrintable(log);
}

// The user can write to her run's output file: grown to 64 GiB (holes, a line end every 4 MiB)
// while the engine waits on its transfer, it is read no further than a run's limit, and a service
// stop then ends the engine at once instead of after every byte was read.
TEST_F(BackupEndToEnd, AStopSignalEndsTheEngineWhileARunsOutputFileIsGrownHuge)
{
    // The tree's files only, never the session log's upload (as above).
    w.h.addFault({{"op", "upload"}, {"path", tree + QLatin1Char('/')}, {"action", "hang"}});
    w.coordinator->letGoWaitMs = 300000;
    std::atomic<int> exitStatus{-1};
    ZazivurAvevezControllerTestAccess::setProcessExit(controller, [&](int status) { exitStatus = status; });
    auto *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
    link.send("clientCoreOperation", w.details(0, 0));
    const QString runFolder = QuarvelOperationFolder::runFolderForProfile(w.profile, w.user, QStringLiteral("Backup"));
    QString output;
    ASSERT_TRUE(spinUntil([&] {
        QDirIterator it(runFolder, {QStringLiteral("OutData_*.txt")}, QDir::Files, QDirIterator::Subdirectories);
        output = it.hasNext() ? it.next() : QString();
        return !output.isEmpty();
    }, 60000)) << "no transfer engine started";

    const int fd = ::open(QFile::encodeName(output).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << qPrintable(output);
    constexpr qint64 kStep = qint64(4) << 20;
    for (qint64 at = kStep - 1; at < (qint64(64) << 30); at += kStep)
        ASSERT_EQ(::pwrite(fd, "\n", 1, at), 1);
    ::close(fd);

    controller.endOnStopSignal(SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return exitStatus.load() != -1; }, 20000))
        << "the engine still reads the output file instead of ending";
    EXPECT_FALSE(coordinator->doesOperationExistForUser(w.user, 0, w.profile)) << "the engine left a backup running";
}

// The day's record file lies in the user's folder, where she may put a FIFO at its name: the run
// still ends and reaches the application, the trace says what stood there, and a new day file
// holds the run's record.
TEST_F(BackupEndToEnd, AFifoAtTheDayRecordsNameNeitherHoldsTheRunNorLosesItsRecord)
{
    const QString records = w.home() + QStringLiteral("/.local/share/Quarvel/SessionLogs/New/LOGXML");
    ASSERT_TRUE(QDir().mkpath(records));
    // Tomorrow's name too: the run may end after midnight.
    const QDate today = QDate::currentDate();
    QStringList planted;
    for (const QDate &day : {today, today.addDays(1)}) {
        planted << records + QLatin1Char('/') + day.toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral(".xml");
        ASSERT_EQ(::mkfifo(QFile::encodeName(planted.last()).constData(), 0600), 0) << qPrintable(planted.last());
    }

    link.send("clientCoreOperation", w.details(0, 0));
    if (!spinUntil([&] { return !link.progress(6).isEmpty(); }, 120000)) {
        // Let a reader held in open() go, so the engine can be taken down, before the test fails.
        for (const QString &fifo : std::as_const(planted)) {
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        FAIL() << "the run never ended: the engine waited on the FIFO";
    }
    EXPECT_EQ(link.progress(6).value(QStringLiteral("operationData")).toMap().value(QStringLiteral("completionStatus")).toInt(), 0);

    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("--"), true);
    const QString trace = QString::fromUtf8(readBytes(w.world.bundle.pathForKey(QStringLiteral("InteractiveTraceFilePath"))));
    const QString written = QFileInfo(planted.first()).isFile() ? planted.first() : planted.last();
    EXPECT_TRUE(trace.contains(QStringLiteral("Session records %1 could not be read (").arg(written)) &&
                trace.contains(QStringLiteral("a new day file is started")))
        << qPrintable(trace.right(3000));
    ASSERT_TRUE(QFileInfo(written).isFile()) << "no day file was written in place of the FIFO";
    const QString day = QString::fromUtf8(readBytes(written));
    EXPECT_TRUE(day.contains(QStringLiteral("<records>"))) << qPrintable(day);
    EXPECT_EQ(day.count(QStringLiteral("<record>")), 1) << qPrintable(day);
    for (const QString &path : std::as_const(planted))
        QFile::remove(path);
}

// A restore into a home whose disk fills: the session log keeps whole lines and still gets its
// end, its summary says why the run ended, and the same restore completes once there is room.
TEST_F(BackupEndToEnd, ARestoreIntoAHomeThatFillsEndsItsLogAndSummaryWithTheReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "putting the home on a small disk needs root to mount it";
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);

    // The home on a small disk of its own, holding what it held before, with little room left.
    const QString aside = w.root() + QStringLiteral("/home aside");
    const auto copy = [](const QString &from, const QString &to) {
        QDir().mkpath(to);
        return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) == 0;
    };
    ASSERT_TRUE(copy(w.home(), aside));
    SmallFileSystem disk(w.home(), "8m");
    ASSERT_TRUE(disk.isMounted()) << qPrintable(disk.error());
    ASSERT_TRUE(copy(aside, w.home()));
    const QString filler = w.home() + QStringLiteral("/filler");
    // Room for the log's start and a few restored files, not for the tree.
    ASSERT_TRUE(SmallFileSystem::fillLeaving(filler, 400 * 1024));

    const QString into = w.home() + QStringLiteral("/Restored");
    const QVariantList set{QVariantMap{{QStringLiteral("FileName"), remote(tree)},
                                       {QStringLiteral("FileType"), QStringLiteral("Folder")}}};
    const QVariantMap full = restore(set, into);
    EXPECT_EQ(full.value(QStringLiteral("completionStatus")).toInt(), 1);
    const QString shown = full.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString();
    EXPECT_FALSE(shown.isEmpty()) << "the application is told why";

    const QString logs = w.home() + QStringLiteral("/.local/share/Quarvel/SessionLogs/New/Restore");
    const QFileInfoList found = QDir(logs).entryInfoList({QStringLiteral("*[0-9]")}, QDir::Files);
    ASSERT_EQ(found.size(), 1);
    const QString log = QString::fromUtf8(readBytes(found.first().filePath()));
    EXPECT_TRUE(log.contains(QStringLiteral("\nEnd time: "))) << "the log has its end";
    EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("--------------------------------------------------")))
        << "cut at " << log.size() << ": " << qPrintable(log.right(300));
    const QString summary = QString::fromUtf8(readBytes(found.first().filePath() + QStringLiteral(".summary")));
    EXPECT_TRUE(summary.contains(QStringLiteral("Restore operation failed."))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Reason"))) << "the summary says why: " << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Not enough free space on device"))) << qPrintable(summary);
    // The count of files restored is that of the files that stand whole in the target, and every
    // other file is counted failed and named in the session log, however far the engines had got
    // when the disk filled.
    qsizetype whole = 0;
    QStringList unnamed;
    for (const QString &path : std::as_const(expected)) {
        const QString name =
            QFileInfo(tree).fileName() + QLatin1Char('/') + QDir(tree).relativeFilePath(path);
        const QString copy = into + QLatin1Char('/') + name;
        if (QFileInfo::exists(copy) && readBytes(copy) == readBytes(path))
            ++whole;
        else if (!log.contains(name))
            unnamed << name;
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.size() << " files neither restored nor named, first "
                                   << qPrintable(unnamed.value(0));
    EXPECT_TRUE(summary.contains(QStringLiteral("Files considered for restore: %1\n").arg(expected.size())))
        << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Files restored now: %1 ").arg(whole)))
        << whole << "\n"
        << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Files failed to restore: %1").arg(expected.size() - whole)))
        << expected.size() - whole << "\n"
        << qPrintable(summary);
    EXPECT_TRUE(QDir(logs).entryList({QStringLiteral(".*.reserve")}, QDir::Files | QDir::Hidden).isEmpty())
        << "the room kept back is given back";

    // With room again the same restore brings every file back.
    ASSERT_TRUE(QFile::remove(filler));
    QDir(into).removeRecursively();
    const QVariantMap again = restore(set, into);
    EXPECT_EQ(again.value(QStringLiteral("completionStatus")).toInt(), 0);
    QMap<QString, QByteArray> backedUp;
    for (const QString &path : std::as_const(expected))
        backedUp.insert(QDir(tree).relativeFilePath(path), readBytes(path));
    EXPECT_EQ(FileTree::below(into + QLatin1Char('/') + QFileInfo(tree).fileName(), readBytes), backedUp);
}

// A restore's transfer engine that writes far more progress than a restore of its list could, at
// one file of a restored folder: its run is ended once it has handed on what the list allows, the
// application is told the restore failed, and the session log says why and names each file of that
// list it did not bring back; the other files come back whole, and the same restore again brings
// back every file.
TEST_F(BackupEndToEnd, ARestoresTransferEngineThatWritesPastWhatItsListAllowsIsEndedAndLosesNothing)
{
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);
    const QString folder = tree + QStringLiteral("/folder 2/level/sub1");
    floodTheRestoreOf(QStringLiteral("folder 2/level/sub1/file5.txt"));
    const QVariantList set{QVariantMap{{QStringLiteral("FileName"), remote(folder)},
                                       {QStringLiteral("FileType"), QStringLiteral("Folder")}}};
    const QString into = w.root() + QStringLiteral("/restored once");
    const QVariantMap flooded = restore(set, into);
    EXPECT_NE(flooded.value(QStringLiteral("completionStatus")).toInt(), 0);
    EXPECT_FALSE(flooded.value(QStringLiteral("statsData"))
                     .toMap()
                     .value(QStringLiteral("errorString"))
                     .toString()
                     .isEmpty())
        << "the application is told why";
    const QFileInfoList logs =
        QDir(w.home() + QStringLiteral("/.local/share/Quarvel/SessionLogs/New/Restore"))
            .entryInfoList({QStringLiteral("*[0-9]")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QString log = QString::fromUtf8(readBytes(logs.first().filePath()));
    const QRegularExpression ended(QStringLiteral("the transfer engine's output and error files held more "
                                                  "than a run of this list can write \\((\\d+) lines"));
    const QRegularExpressionMatch budget = ended.match(log);
    ASSERT_TRUE(budget.hasMatch()) << qPrintable(log.right(3000));
    EXPECT_LT(budget.captured(1).toLongLong(), 20000)
        << "a dozen small files allow a few thousand lines more";

    QStringList back;
    const QStringList below = expected.filter(folder + QLatin1Char('/'));
    ASSERT_EQ(below.size(), 12);
    for (const QString &file : below) {
        const QString copy = into + QLatin1Char('/') + QFileInfo(folder).fileName() + QLatin1Char('/') +
                             QFileInfo(file).fileName();
        if (QFileInfo::exists(copy) && readBytes(copy) == readBytes(file))
            back << file;
        else
            EXPECT_TRUE(log.contains(QStringLiteral("sub1/") + QFileInfo(file).fileName()))
                << "neither back nor named: " << qPrintable(file) << "\n"
                << qPrintable(log.right(3000));
    }
    EXPECT_FALSE(back.contains(folder + QStringLiteral("/file5.txt")));
    EXPECT_FALSE(back.isEmpty()) << "the other list's files come back";

    const QString again = w.root() + QStringLiteral("/restored again");
    EXPECT_EQ(restore(set, again).value(QStringLiteral("completionStatus")).toInt(), 0);
    for (const QString &file : below)
        EXPECT_EQ(readBytes(again + QStringLiteral("/sub1/") + QFileInfo(file).fileName()), readBytes(file))
            << qPrintable(file);
}

// A file picked on its own, whose transfer engine floods its output: what the run reads of it
// rests on the size the account holds of the file, whatever the restore set claims (nothing, or
// more than any disk): the run is ended after as few bytes as for an honest claim.
TEST_F(BackupEndToEnd, ARestoreSetsClaimOfAFilesSizeNeverWidensWhatTheRunReads)
{
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);
    const QString file = tree + QStringLiteral("/folder 4/level/sub3/file9.txt");
    const QRegularExpression ended(QStringLiteral("the run was ended after (\\d+) lines and (\\d+) bytes"));
    const std::optional<qint64> claims[] = {std::nullopt, qint64(1) << 62, QFileInfo(file).size()};
    for (const std::optional<qint64> &claim : claims) {
        SCOPED_TRACE(claim ? std::to_string(*claim) : std::string("no size"));
        forgetRestoreLogs();
        floodTheRestoreOf(QStringLiteral("folder 4/level/sub3/file9.txt"));
        QVariantMap entry{{QStringLiteral("FileName"), remote(file)},
                          {QStringLiteral("FileType"), QStringLiteral("File")}};
        if (claim)
            entry.insert(QStringLiteral("fileSize"), *claim);
        const QString into = w.root() + QStringLiteral("/restored %1").arg(claim.value_or(-1));
        EXPECT_NE(restore({entry}, into).value(QStringLiteral("completionStatus")).toInt(), 0);
        const QRegularExpressionMatch read = ended.match(restoreLog());
        ASSERT_TRUE(read.hasMatch()) << "the run read all the engine wrote\n"
                                     << qPrintable(restoreLog().right(2000));
        EXPECT_LT(read.captured(2).toLongLong(), qint64(8) << 20);
    }
}

// An older version of one file, picked in the version view, whose transfer engine floods its
// output: what the run reads of it rests on the size the account holds of that version, whatever
// the request claims (nothing, more than any disk, or the truth).
TEST_F(BackupEndToEnd, AVersionRestoresClaimOfItsSizeNeverWidensWhatTheRunReads)
{
    const QString relative = QStringLiteral("folder 4/level/sub3/file9.txt");
    const QString file = tree + QLatin1Char('/') + relative;
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);
    const qint64 first = QFileInfo(file).size();
    ASSERT_NO_FATAL_FAILURE(write(relative, QByteArray("a second version, longer than the first\n").repeated(40)));
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);
    const QRegularExpression ended(QStringLiteral("the run was ended after (\\d+) lines and (\\d+) bytes"));
    const std::optional<double> claims[] = {std::nullopt, double(qint64(1) << 62), double(first)};
    for (const std::optional<double> &claim : claims) {
        SCOPED_TRACE(claim ? std::to_string(*claim) : std::string("no size"));
        forgetRestoreLogs();
        floodTheRestoreOf(relative);
        QVariantMap version{{QStringLiteral("versionRestoreType"), 1},
                            {QStringLiteral("versionForRestore"), 1},
                            {QStringLiteral("versionRestoreFileName"), remote(file)}};
        if (claim)
            version.insert(QStringLiteral("OVersionRestoreFileSizeInBytes"), *claim);
        const QString into = w.root() + QStringLiteral("/version %1").arg(claim.value_or(-1));
        EXPECT_NE(restore({}, into, 6, version).value(QStringLiteral("completionStatus")).toInt(), 0);
        const QRegularExpressionMatch read = ended.match(restoreLog());
        ASSERT_TRUE(read.hasMatch()) << "the run read all the engine wrote\n"
                                     << qPrintable(restoreLog().right(2000));
        EXPECT_LT(read.captured(2).toLongLong(), qint64(8) << 20);
    }
}

// Every file the run writes for its transfer engines before they start, the control files and
// the lists alike: whichever of them the disk has no room for, the run fails at once with the
// system's reason and the folder, and no transfer engine runs.
TEST_F(BackupEndToEnd, EveryFileARunNeedsBeforeItsTransferFailsTheRunAtOnceWhenItCannotBeWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "filling a small disk under the engine's run folder needs root to mount it";
    const QString runFolder = QuarvelOperationFolder::runFolderForProfile(w.profile, w.user, QStringLiteral("Backup"));
    ASSERT_FALSE(runFolder.isEmpty());
    const QString disk = QFileInfo(runFolder.chopped(1)).path();
    QSet<QString> named;
    // Room for none, one or two of the small files: each time another file is the first that fails.
    for (const int pagesLeft : {0, 1, 2, 3}) {
        SCOPED_TRACE(pagesLeft);
        SmallFileSystem full(disk, "64k");
        ASSERT_TRUE(full.isMounted()) << qPrintable(full.error());
        ASSERT_EQ(::chmod(QFile::encodeName(disk).constData(), 0755), 0);
        ASSERT_TRUE(SmallFileSystem::fillLeaving(disk + QStringLiteral("/filler"), pagesLeft * 4096));
        const QVariantMap completion = backUp();
        EXPECT_EQ(completion.value(QStringLiteral("completionStatus")).toInt(), 1);
        const QString shown = completion.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString();
        EXPECT_TRUE(shown.contains(QStringLiteral("No space left on device"))) << qPrintable(shown);
        EXPECT_TRUE(shown.contains(runFolder.chopped(1))) << "the reason names the folder: " << qPrintable(shown);
        EXPECT_TRUE(stored().isEmpty()) << "a transfer engine ran on a run that could not be set up";
        if (shown.contains(QStringLiteral("The control file ")))
            named << shown.section(QStringLiteral("The control file "), 1).section(QLatin1Char(' '), 0, 0);
        else if (shown.contains(QStringLiteral("The list of files")))
            named << QStringLiteral("list");
    }
    EXPECT_GE(named.size(), 2) << "the cases met one file only: " << qPrintable(QStringList(named.values()).join(", "));

    // With room again the next backup carries every file.
    EXPECT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);
    expectStoreHoldsTheTree(stored());
}

// A restore whose run folder's disk fills as the run is set up: whichever of its own files is the
// first that does not fit, its control files, its search's argument file or the output its search
// engine writes, the restore fails at once with the system's reason and the folder, and nothing is
// restored; a search whose output was lost is no search that found nothing. (The argument file of
// its transfer engines is met by the engine pool's tests: here the search's pages are free again
// by then.)
TEST_F(BackupEndToEnd, ARestoreWhoseRunFilesCannotBeWrittenFailsAtOnceWithTheReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "filling a small disk under the engine's run folder needs root to mount it";
    ASSERT_EQ(backUp().value(QStringLiteral("completionStatus")).toInt(), 0);
    const QString runFolder = QuarvelOperationFolder::runFolderForProfile(w.profile, w.user, QStringLiteral("Restore"));
    ASSERT_FALSE(runFolder.isEmpty());
    const QString disk = QFileInfo(runFolder.chopped(1)).path();
    const QString into = w.root() + QStringLiteral("/restored");
    // One small folder: what its search finds fits in a page, so each case meets one file.
    const QString folder = tree + QStringLiteral("/names/deep");
    const QVariantList set{QVariantMap{{QStringLiteral("FileName"), remote(folder)},
                                       {QStringLiteral("FileType"), QStringLiteral("Folder")}}};
    QStringList named;
    // Room for none to three of the small files: each time another file is the first that fails.
    // (With more room the run gets to its transfer, whose engine's own output is another matter.)
    for (const int pagesLeft : {0, 1, 2, 3}) {
        SCOPED_TRACE(pagesLeft);
        SmallFileSystem full(disk, "64k");
        ASSERT_TRUE(full.isMounted()) << qPrintable(full.error());
        ASSERT_EQ(::chmod(QFile::encodeName(disk).constData(), 0755), 0);
        ASSERT_TRUE(SmallFileSystem::fillLeaving(disk + QStringLiteral("/filler"), pagesLeft * 4096));
        const QVariantMap completion = restore(set, into);
        EXPECT_EQ(completion.value(QStringLiteral("completionStatus")).toInt(), 1);
        EXPECT_TRUE(FileTree::below(into, readBytes).isEmpty()) << "a transfer engine ran on a run that could not be set up";
        const QString shown = completion.value(QStringLiteral("statsData")).toMap().value(QStringLiteral("errorString")).toString();
        EXPECT_TRUE(shown.contains(QStringLiteral("No space left on device"))) << qPrintable(shown);
        EXPECT_TRUE(shown.contains(disk + QLatin1Char('/'))) << "the reason names the folder: " << qPrintable(shown);
        named << (shown.contains(QStringLiteral("The argument file ArgData.txt of the search")) ? QStringLiteral("search")
                  : shown.contains(QStringLiteral("The output file OutData.txt of the search"))  ? QStringLiteral("output")
                  : shown.contains(QStringLiteral("The control file "))                        ? QStringLiteral("control")
                                                                                                : shown);
    }
    EXPECT_EQ(named, (QStringList{QStringLiteral("control"), QStringLiteral("control"), QStringLiteral("search"),
                                  QStringLiteral("output")}));

    // With room again the same restore brings every file back.
    QDir(into).removeRecursively();
    ASSERT_EQ(restore(set, into).value(QStringLiteral("completionStatus")).toInt(), 0);
    EXPECT_EQ(FileTree::below(into, readBytes).size(), 1);
}
