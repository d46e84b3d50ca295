// The stand-in engine's local-device runs ("--portable"): backups to a folder standing in for a
// mounted disk and restores from it, with the arguments the engine's tables give such runs.
#include "tests/standins/ControlFileReads.h"
#include "tests/support/QtPrinters.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The finished files of the report lines: name to transfer type.
QMap<QString, QString> finished(const QStringList &lines)
{
    QMap<QString, QString> types;
    for (const QString &line : lines) {
        const auto a = StandinHarness::reportAttributes(line);
        if (a.value(QStringLiteral("per")) == QLatin1String("100"))
            types.insert(a.value(QStringLiteral("fname")), a.value(QStringLiteral("trf_type")));
    }
    return types;
}

void writeFile(const QString &path, const QByteArray &content, qint64 mtime = 1600000000)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

qint64 mtimeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

QStringList filesBelow(const QString &folder)
{
    QStringList found;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();)
        found << it.next().mid(folder.size());
    found.sort();
    return found;
}

struct QvornLocalDevice : ::testing::Test {
    StandinHarness h;
    QString src = h.path(QStringLiteral("src"));
    QString volume = h.path(QStringLiteral("media/Backup Drive"));
    QString device = volume + QStringLiteral("/Quarvel/Mac");
    const QStringList names{QStringLiteral("/docs/plain.txt"), QStringLiteral("/docs/with space.txt"),
                            QStringLiteral("/docs/\"quoted\" 'name'.txt"),
                            QStringLiteral("/docs/100% sure.txt"),
                            QStringLiteral("/docs/\u00e9t\u00e9/\u00fcber \u65e5\u672c.txt")};

    void SetUp() override
    {
        QDir().mkpath(volume);
        for (int i = 0; i < names.size(); ++i)
            writeFile(src + names.at(i), QByteArray(700 * 1024 * i + 1, char('a' + i)), 1600000000 + i);
    }

    // The local backup's arguments as the backup table and the pool give them.
    QStringList backupArguments(const QString &list, const QStringList &extra = {}) const
    {
        return QStringList{QStringLiteral("--files-from=") + list,
                           QStringLiteral("--add-progress"),
                           QStringLiteral("--encode"),
                           QStringLiteral("--bw-file=") + h.path(QStringLiteral("throttle")),
                           QStringLiteral("--temp=") + h.root(),
                           QStringLiteral("--xml-output"),
                           QStringLiteral("--no-versions"),
                           QStringLiteral("--def-local=1"),
                           QStringLiteral("--enc-opt"),
                           QStringLiteral("--portable"),
                           QStringLiteral("--portable-dest=") + device + QLatin1Char('/'),
                           QStringLiteral("/"),
                           QStringLiteral("--relative")} +
               extra +
               QStringList{QStringLiteral("--port=10900"),
                           QStringLiteral("carol@storage.example::home") + device};
    }

    // The local restore's: the source is the device folder and the list's base folder.
    QStringList restoreArguments(const QString &list, const QString &base, const QString &into,
                                 const QString &relative = QStringLiteral("--relative")) const
    {
        return {QStringLiteral("--files-from=") + list,
                relative,
                QStringLiteral("--add-progress"),
                QStringLiteral("--encode"),
                QStringLiteral("--xml-output"),
                QStringLiteral("--no-versions"),
                QStringLiteral("--def-local=1"),
                QStringLiteral("--enc-opt"),
                QStringLiteral("--portable"),
                QStringLiteral("--mask-name"),
                QStringLiteral("--portable-dest=") + device + QLatin1Char('/'),
                QStringLiteral("--port=10900"),
                QStringLiteral("carol@storage.example::home") + device + QLatin1Char('/') + base,
                into};
    }

    QStringList absolute(const QStringList &relative) const
    {
        QStringList paths;
        for (const QString &name : relative)
            paths << src + name;
        return paths;
    }
};

} // namespace

TEST_F(QvornLocalDevice, BacksUpUnderTheAbsolutePathsAndRestoresByteForByte)
{
    const QString list =
        h.writeList(QStringLiteral("list"), absolute(names) << src + QStringLiteral("/gone.txt"));
    const auto first = h.runEngine(backupArguments(list));
    EXPECT_EQ(first.exitCode, 23) << first.errText().toStdString();
    EXPECT_EQ(first.errLines,
              (QStringList{QStringLiteral("IOERROR [%1/gone.txt], : No such file or directory (2)").arg(src),
                           QStringLiteral("qvorn error: some files could not be transferred (code 23)")}));
    QMap<QString, QString> expected;
    for (const QString &path : absolute(names)) {
        expected.insert(path, QStringLiteral("FULL"));
        EXPECT_EQ(TestFiles::readOrMissing(device + path), TestFiles::readOrMissing(path))
            << path.toStdString();
        EXPECT_EQ(mtimeOf(device + path), mtimeOf(path)) << path.toStdString();
    }
    EXPECT_EQ(finished(first.outLines), expected);
    // A finished line says where the file lies on the device and its checksum.
    const auto line = StandinHarness::reportAttributes(first.outLines.last());
    EXPECT_EQ(line.value(QStringLiteral("enc_name")), src + names.last());
    EXPECT_EQ(line.value(QStringLiteral("chk")).size(), 32);
    EXPECT_EQ(filesBelow(device).size(), names.size()) << "no temporary files are left";

    // Unchanged files are in sync; a changed one is sent again over the old copy.
    writeFile(src + names.first(), "changed", 1700000000);
    const auto second = h.runEngine(backupArguments(h.writeList(QStringLiteral("list2"), absolute(names))));
    EXPECT_EQ(second.exitCode, 0) << second.errText().toStdString();
    for (const QString &path : absolute(names))
        expected.insert(path, QStringLiteral("FILE IN SYNC"));
    expected.insert(src + names.first(), QStringLiteral("INCREMENTAL"));
    EXPECT_EQ(finished(second.outLines), expected);
    EXPECT_EQ(TestFiles::readOrMissing(device + src + names.first()), QByteArray("changed"));

    // A restore of the "docs" folder brings the files back below the restore location.
    QStringList relative;
    for (const QString &name : names)
        relative << name.mid(QStringLiteral("/docs/").size());
    const QString into = h.path(QStringLiteral("restored/Mac/"));
    const auto restore = h.runEngine(restoreArguments(
        h.writeList(QStringLiteral("restore"), QStringList(relative) << QStringLiteral("missing.txt")),
        src.mid(1) + QStringLiteral("/docs/"), into));
    EXPECT_EQ(restore.exitCode, 23) << restore.errText().toStdString();
    EXPECT_TRUE(
        restore.errText().contains(QStringLiteral("IOERROR [missing.txt], : No such file or directory")))
        << restore.errText().toStdString();
    QMap<QString, QString> restored;
    for (const QString &name : relative) {
        restored.insert(name, QStringLiteral("FULL"));
        EXPECT_EQ(TestFiles::readOrMissing(into + name),
                  TestFiles::readOrMissing(src + QStringLiteral("/docs/") + name))
            << name.toStdString();
        EXPECT_EQ(mtimeOf(into + name), mtimeOf(src + QStringLiteral("/docs/") + name)) << name.toStdString();
    }
    EXPECT_EQ(finished(restore.outLines), restored);

    // Without "--relative" only the names arrive, and a version suffix names the one copy.
    const QString flat = h.path(QStringLiteral("flat-into"));
    const auto plain = h.runEngine(restoreArguments(
        h.writeList(QStringLiteral("flat-list"), {relative.last() + QStringLiteral("_ZPVER001")}),
        src.mid(1) + QStringLiteral("/docs/"), flat, QStringLiteral("--no-relative")));
    EXPECT_EQ(plain.exitCode, 0) << plain.errText().toStdString();
    EXPECT_EQ(filesBelow(flat), QStringList{QStringLiteral("/\u00fcber \u65e5\u672c.txt")});
}

TEST_F(QvornLocalDevice, ACancelDuringAPauseLeavesNoPartialFile)
{
    writeFile(h.path(QStringLiteral("throttle")), "-1");
    const QString cancel = h.path(QStringLiteral("intCancel"));
    writeFile(cancel, "1");
    QString out;
    QString err;
    auto engine = h.startEngine(backupArguments(h.writeList(QStringLiteral("list"), absolute(names)),
                                                {QStringLiteral("--chk-cancel=") + cancel}),
                                &out, &err);
    // Seen twice in the loop that watches the throttle file: the run would have copied by now.
    ControlFileReads throttle(h.path(QStringLiteral("throttle")));
    ASSERT_TRUE(throttle.touchAndWaitForRead()) << err.toStdString();
    ASSERT_TRUE(throttle.touchAndWaitForRead()) << err.toStdString();
    EXPECT_FALSE(engine->waitForFinished(0)) << "a paused run waits";
    EXPECT_TRUE(filesBelow(volume).isEmpty()) << "nothing is copied while paused";
    writeFile(cancel, "3");
    ASSERT_TRUE(engine->waitForFinished(10000));
    EXPECT_EQ(engine->exitCode(), 20);
    EXPECT_TRUE(filesBelow(volume).isEmpty()) << filesBelow(volume).join(QLatin1Char(',')).toStdString();
}

TEST_F(QvornLocalDevice, RefusesMissingDevicesAndForeignPlaces)
{
    const QString list = h.writeList(QStringLiteral("list"), absolute(names));
    struct Case {
        const char *what;
        QStringList arguments;
        int exit;
        const char *error;
    };
    QStringList noDestination = backupArguments(list);
    noDestination.removeIf([](const QString &a) { return a.startsWith(QLatin1String("--portable-dest=")); });
    QStringList unplugged = backupArguments(list);
    unplugged.replaceInStrings(volume, h.path(QStringLiteral("media/Unplugged")));
    const Case cases[] = {
        {"no device folder", noDestination, 1, "--portable needs a device folder"},
        {"volume not mounted", unplugged, 11, "device is not connected"},
        {"restore from outside the device",
         {QStringLiteral("--files-from=") + list, QStringLiteral("--portable"),
          QStringLiteral("--portable-dest=") + device + QLatin1Char('/'), QStringLiteral("--port=1"),
          QStringLiteral("carol@storage.example::home") + src, h.path(QStringLiteral("into"))},
         1,
         "is not on the device"},
    };
    for (const Case &c : cases) {
        const auto run = h.runEngine(c.arguments);
        EXPECT_EQ(run.exitCode, c.exit) << c.what;
        EXPECT_TRUE(run.errText().contains(QLatin1String(c.error)))
            << c.what << ": " << run.errText().toStdString();
        EXPECT_TRUE(run.outLines.isEmpty()) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(h.path(QStringLiteral("into"))));
}

TEST_F(QvornLocalDevice, FollowsNoLinkPlantedOnTheDevice)
{
    // A folder of the device's tree replaced by a link to somewhere else: nothing is written there,
    // and nothing is read through it.
    const QString elsewhere = h.path(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    QDir().mkpath(QFileInfo(device + src).absolutePath());
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(device + src).constData()), 0);
    const auto backup = h.runEngine(backupArguments(h.writeList(QStringLiteral("list"), absolute(names))));
    EXPECT_EQ(backup.exitCode, 23);
    EXPECT_EQ(backup.errLines.size(), names.size() + 1) << backup.errText().toStdString();
    EXPECT_TRUE(backup.errText().contains(QStringLiteral("is not a folder")))
        << backup.errText().toStdString();
    EXPECT_TRUE(filesBelow(elsewhere).isEmpty());

    writeFile(elsewhere + QStringLiteral("/docs/secret.txt"), "not on the device");
    const QString into = h.path(QStringLiteral("into"));
    const auto restore =
        h.runEngine(restoreArguments(h.writeList(QStringLiteral("r"), {QStringLiteral("secret.txt")}),
                                     src.mid(1) + QStringLiteral("/docs/"), into));
    EXPECT_EQ(restore.exitCode, 23);
    EXPECT_TRUE(filesBelow(into).isEmpty());
}

TEST_F(QvornLocalDevice, DeleteRemovesFilesAndFoldersWithoutFollowingLinks)
{
    ASSERT_EQ(h.runEngine(backupArguments(h.writeList(QStringLiteral("list"), absolute(names)))).exitCode, 0);
    const QString outside = h.path(QStringLiteral("outside/keep.txt"));
    writeFile(outside, "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(QFileInfo(outside).absolutePath()).constData(),
                        QFile::encodeName(device + src + QStringLiteral("/docs/link")).constData()),
              0);
    // The items as the device's listing names them: "/<folder>/<name>" below the device folder.
    const QStringList items{src + names.first(), src + QStringLiteral("/docs/\u00e9t\u00e9"),
                            src + QStringLiteral("/docs/link"), src + QStringLiteral("/docs/link/keep.txt"),
                            src + QStringLiteral("/docs/none.txt")};
    const auto run = h.runEngine(
        {QStringLiteral("--delete-items"), QStringLiteral("--timeout=900"), QStringLiteral("--xml-output"),
         QStringLiteral("--encode"), QStringLiteral("--enc-opt"), QStringLiteral("--mask-name"),
         QStringLiteral("--portable"), QStringLiteral("--def-local=1"),
         QStringLiteral("--portable-dest=") + device, QStringLiteral("--port=10900"),
         QStringLiteral("--files-from=") + h.writeList(QStringLiteral("Delete-1"), items),
         QStringLiteral("carol@storage.example::home") + device + QLatin1Char('/')});
    EXPECT_EQ(run.exitCode, 23);
    QStringList deleted;
    for (const QString &line : run.outLines)
        deleted << StandinHarness::reportAttributes(line).value(QStringLiteral("fname"));
    EXPECT_EQ(deleted, (QStringList{items.at(0), items.at(1), items.at(2), QString()}));
    EXPECT_EQ(
        StandinHarness::reportAttributes(run.outLines.last()).value(QStringLiteral("tot_items_deleted")),
        QStringLiteral("3"));
    EXPECT_TRUE(run.errText().contains(
        QStringLiteral("IOERROR [%1] Reason: No such file or directory").arg(items.at(3))));
    EXPECT_TRUE(run.errText().contains(
        QStringLiteral("IOERROR [%1] Reason: No such file or directory").arg(items.at(4))));
    EXPECT_EQ(TestFiles::readOrMissing(outside), QByteArray("keep"));
    EXPECT_EQ(filesBelow(device).size(), names.size() - 2);
}

// An empty folder of the set is listed on its own: it is made on the device with its mode and
// reported as an item of no bytes, in sync on the next run.
TEST_F(QvornLocalDevice, AnEmptyFolderIsMadeOnceWithItsModeAndReported)
{
    const QString empty = src + QStringLiteral("/docs/empty folder");
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QFile::setPermissions(empty, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup));
    const QStringList listed = absolute({names.first()}) << empty;
    const auto first = h.runEngine(backupArguments(h.writeList(QStringLiteral("list"), listed)));
    EXPECT_EQ(first.exitCode, 0) << first.errText().toStdString();
    EXPECT_EQ(finished(first.outLines),
              (QMap<QString, QString>{{listed.first(), QStringLiteral("FULL")}, {empty, QStringLiteral("FULL")}}));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(device + empty).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0750u);

    const auto second = h.runEngine(backupArguments(h.writeList(QStringLiteral("list2"), listed)));
    EXPECT_EQ(second.exitCode, 0) << second.errText().toStdString();
    EXPECT_EQ(finished(second.outLines), (QMap<QString, QString>{{listed.first(), QStringLiteral("FILE IN SYNC")},
                                                                 {empty, QStringLiteral("FILE IN SYNC")}}));
}
