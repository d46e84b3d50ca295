// The stand-in engine's account runs as the windowed application and the tray monitor start them:
// quota, properties, folder size, versions, rename, put back and the trash's own delete, each
// checked by the exact element lines it writes.
#include "tests/support/QtPrinters.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Attributes = QMap<QString, QString>;

QList<Attributes> elements(const QStringList &lines)
{
    QList<Attributes> out;
    for (const QString &line : lines) {
        EXPECT_TRUE(line.startsWith(QLatin1String("<item "))) << line.toStdString();
        out.append(StandinHarness::reportAttributes(line));
    }
    return out;
}

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

struct QvornAccountRuns : ::testing::Test {
    StandinHarness h;
    QString password;
    QString src;
    const QByteArray newest = "the third and newest text";

    void SetUp() override
    {
        ASSERT_TRUE(h.startService());
        h.createAccount(QStringLiteral("alice"), QStringLiteral("pw"), 0,
                        {QStringLiteral("--quota"), QStringLiteral("1000000")});
        password = h.secretFile(QStringLiteral("pw"), QStringLiteral("pw"));
        src = h.path(QStringLiteral("src"));
        TestFiles::write(src + "/docs/a.txt", "a1");
        TestFiles::write(src + "/docs/b.txt", "bbbb");
        TestFiles::write(src + "/docs/photo.jpg", "jpeg bytes");
        backup({"/docs/a.txt", "/docs/b.txt", "/docs/photo.jpg"});
        TestFiles::write(src + "/docs/a.txt", "a2 longer");
        backup({"/docs/a.txt"});
        TestFiles::write(src + "/docs/a.txt", newest);
        backup({"/docs/a.txt"});
    }

    void backup(const QStringList &names)
    {
        QStringList files;
        for (const QString &name : names)
            files.append(src + name);
        const auto run =
            h.runEngine({"--files-from=" + h.writeList("File_0", files), "--relative", "--xml-output",
                         "--encode", "--password-file=" + password, "/",
                         QStringLiteral("--port=%1").arg(h.port()), "alice@127.0.0.1::home/Mac"});
        ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    }

    QString remote(const QString &name) const { return "/Mac" + src + name; }

    // The client's common head, the run's own options, the port and the place.
    StandinHarness::EngineRun run(const QStringList &own, const QString &place = QStringLiteral("home/"))
    {
        return h.runEngine(
            QStringList{"--encode", "--password-file=" + password, "--xml-output"} + own +
            QStringList{QStringLiteral("--port=%1").arg(h.port()), "alice@127.0.0.1::" + place});
    }
};

} // namespace

TEST_F(QvornAccountRuns, QuotaGivesTheStoredBytesFilesAndQuota)
{
    const QString used = QString::number(QByteArray(newest).size() + 4 + 10);
    const auto live = run({"--get-quota", "--timeout=900"});
    ASSERT_EQ(live.exitCode, 0) << live.errText().toStdString();
    ASSERT_EQ(live.outLines.size(), 1);
    EXPECT_EQ(elements(live.outLines).first(),
              (Attributes{{"quota_used", used}, {"files_count", "3"}, {"totalquota", "1000000"}}));

    // The quota file's form: the used bytes, a blank and more text.
    const auto fromFile = run({"--quota-fromfile", "--timeout=900"});
    ASSERT_EQ(fromFile.exitCode, 0);
    EXPECT_EQ(elements(fromFile.outLines).first().value("quota_used"), used + " bytes");

    // Error phrases come from the fault plan, as the real engine writes them.
    h.addFault({{"op", "quota"},
                {"action", "engine-error"},
                {"text", "qvorn: account is under maintenance"},
                {"exit", 5}});
    const auto maintenance = run({"--get-quota", "--timeout=900"});
    EXPECT_EQ(maintenance.exitCode, 5);
    EXPECT_TRUE(maintenance.outLines.isEmpty());
    EXPECT_TRUE(maintenance.errText().contains("account is under maintenance"));
}

TEST_F(QvornAccountRuns, PropertiesComeOneAttributePerLine)
{
    const QDateTime mtime = QFileInfo(src + "/docs/a.txt").lastModified();
    const auto file = run({"--timeout=900", "--properties"}, "home" + remote("/docs/a.txt"));
    ASSERT_EQ(file.exitCode, 0) << file.errText().toStdString();
    QStringList keys;
    for (const Attributes &a : elements(file.outLines)) {
        ASSERT_EQ(a.size(), 1);
        keys.append(a.firstKey());
    }
    EXPECT_EQ(keys, (QStringList{"create_time", "mod_time", "access_time", "size", "files_count"}));
    const auto lines = elements(file.outLines);
    EXPECT_EQ(lines.at(1).value("mod_time"), timeText(mtime));
    EXPECT_EQ(lines.at(3).value("size"), QString::number(newest.size()));
    EXPECT_EQ(lines.at(4).value("files_count"), "1");
    EXPECT_LE(lines.at(0).value("create_time"), lines.at(2).value("access_time"));

    // A folder totals the newest versions below it.
    const auto folder = elements(run({"--timeout=900", "--properties"}, "home" + remote("/docs")).outLines);
    ASSERT_EQ(folder.size(), 5);
    EXPECT_EQ(folder.at(3).value("size"), QString::number(newest.size() + 4 + 10));
    EXPECT_EQ(folder.at(4).value("files_count"), "3");

    const auto missing = run({"--timeout=900", "--properties"}, "home" + remote("/none"));
    EXPECT_EQ(missing.exitCode, 23);
    EXPECT_TRUE(missing.outLines.isEmpty());
    EXPECT_TRUE(missing.errText().contains("No such file or directory"));
    EXPECT_TRUE(missing.errText().contains("qvorn error:"));
}

TEST_F(QvornAccountRuns, FolderSizeNowAndInASnapshot)
{
    const auto now = run({"-v", "--get-size", "--timeout=900"}, "home" + remote("/docs"));
    ASSERT_EQ(now.exitCode, 0) << now.errText().toStdString();
    EXPECT_EQ(
        elements(now.outLines),
        (QList<Attributes>{{{"folder_size", QString::number(newest.size() + 14)}, {"files_count", "3"}}}));

    // A snapshot before a later backup counts the files and versions of its time.
    QThread::msleep(20);
    const qint64 beforeFourth = QDateTime::currentMSecsSinceEpoch();
    QThread::msleep(20);
    TestFiles::write(src + "/docs/a.txt", "x");
    TestFiles::write(src + "/docs/c.txt", "cc");
    backup({"/docs/a.txt", "/docs/c.txt"});
    const auto then = run({"--timeout=900", "--snap-shot2", "--snapshot-sdate=0",
                           QStringLiteral("--snapshot-edate=%1").arg(beforeFourth * 1000), "--folder-size"},
                          "home" + remote("/docs"));
    ASSERT_EQ(then.exitCode, 0) << then.errText().toStdString();
    EXPECT_EQ(
        elements(then.outLines),
        (QList<Attributes>{{{"folder_size", QString::number(newest.size() + 14)}, {"files_count", "3"}}}));
    const auto empty = run({"--get-size", "--timeout=900"}, "home" + remote("/none"));
    EXPECT_EQ(elements(empty.outLines), (QList<Attributes>{{{"folder_size", "0"}, {"files_count", "0"}}}));
}

TEST_F(QvornAccountRuns, VersionsComeNewestFirst)
{
    const auto run3 =
        run({"--version-info", "--no-relative", "--timeout=900"}, "home" + remote("/docs/a.txt"));
    ASSERT_EQ(run3.exitCode, 0) << run3.errText().toStdString();
    const auto lines = elements(run3.outLines);
    ASSERT_EQ(lines.size(), 3);
    QStringList versions;
    QStringList sizes;
    for (const Attributes &a : lines) {
        versions.append(a.value("ver"));
        sizes.append(a.value("size"));
        EXPECT_TRUE(QDateTime::fromString(a.value("mod_time"), "yyyy/MM/dd HH:mm:ss").isValid());
    }
    EXPECT_EQ(versions, (QStringList{"3", "2", "1"}));
    EXPECT_EQ(sizes, (QStringList{QString::number(newest.size()), "9", "2"}));

    const auto missing =
        run({"--version-info", "--no-relative", "--timeout=900"}, "home" + remote("/docs/none.txt"));
    EXPECT_EQ(missing.exitCode, 23);
    EXPECT_TRUE(missing.errText().contains("No such file or directory"));
}

TEST_F(QvornAccountRuns, RenameReportsEachPairAndMovesTheFile)
{
    const QString from = remote("/docs/photo.jpg");
    const QString to = remote("/docs/renamed.jpg");
    const QString list = h.writeList(
        "QuarvelRenameList", {"--O=" + from, "--N=" + to, "--O=" + from + "_THSML", "--N=" + to + "_THSML",
                              "--O=" + remote("/docs/b.txt"), "--N=" + remote("/docs/a.txt")});
    const auto renamed = run({"-v", "--rename2", "--timeout=90", "--files-from=" + list}, "zephane");
    ASSERT_EQ(renamed.exitCode, 0) << renamed.errText().toStdString();
    EXPECT_FALSE(renamed.errText().contains("qvorn error:"));
    const QList<Attributes> expected{
        {{"op_status", "success"}, {"oldname", from}, {"newname", to}, {"desc", ""}},
        {{"op_status", "failed"},
         {"oldname", from + "_THSML"},
         {"newname", to + "_THSML"},
         {"desc", "No such file or directory"}},
        {{"op_status", "failed"},
         {"oldname", remote("/docs/b.txt")},
         {"newname", remote("/docs/a.txt")},
         {"desc", "File exists"}},
    };
    EXPECT_EQ(elements(renamed.outLines), expected);
    const auto versions = run({"--version-info", "--timeout=900"}, "home" + to);
    EXPECT_EQ(versions.outLines.size(), 1) << versions.errText().toStdString();

    // A list that is not made of pairs is a usage error before anything moves.
    const auto odd = run({"--rename2", "--files-from=" + h.writeList("Odd", {"--O=" + to})}, "zephane");
    EXPECT_EQ(odd.exitCode, 1);
    EXPECT_TRUE(odd.outLines.isEmpty());
}

TEST_F(QvornAccountRuns, DeletePutBackAndEmptyTrash)
{
    const QString a = remote("/docs/a.txt");
    const QString b = remote("/docs/b.txt");
    const QString gone = remote("/docs/gone.txt");
    const auto deleted = run({"--delete-items", "--no-relative", "--timeout=900",
                              "--files-from=" + h.writeList("DeleteFiles.txt", {a, b})},
                             "home/");
    ASSERT_EQ(deleted.exitCode, 0) << deleted.errText().toStdString();

    const auto back = run({"--moveto-original", "--no-relative", "--timeout=900",
                           "--files-from=" + h.writeList("MoveFiles.txt", {a, gone})});
    EXPECT_EQ(back.exitCode, 23);
    EXPECT_EQ(elements(back.outLines), (QList<Attributes>{{{"op", "moved"}, {"fname", a}},
                                                          {{"tot_items_moved", "1"}, {"op_end", "1"}}}));
    EXPECT_TRUE(back.errText().contains("IOERROR [" + gone + "] Reason: No such file or directory"))
        << back.errText().toStdString();

    // Both trash deletes remove for good: nothing is left to put back.
    for (const char *option : {"--empty-trash", "--deletefrom-trash"}) {
        SCOPED_TRACE(option);
        if (QLatin1String(option) == QLatin1String("--deletefrom-trash")) {
            ASSERT_EQ(run({"--delete-items", "--files-from=" + h.writeList("D2", {a})}).exitCode, 0);
        }
        const QString item = QLatin1String(option) == QLatin1String("--empty-trash") ? b : a;
        const auto emptied =
            run({option, "--timeout=900", "--files-from=" + h.writeList("Trash.txt", {item, gone})});
        EXPECT_EQ(emptied.exitCode, 23);
        EXPECT_EQ(elements(emptied.outLines),
                  (QList<Attributes>{{{"op", "deleted"}, {"fname", item}}, {{"tot_items_deleted", "1"}}}));
        EXPECT_TRUE(emptied.errText().contains("IOERROR [" + gone + "] Reason: No such file or directory"));
        const auto again = run({"--moveto-original", "--files-from=" + h.writeList("M2", {item})});
        EXPECT_EQ(again.exitCode, 23);
    }
    const auto quota = elements(run({"--get-quota"}).outLines);
    ASSERT_EQ(quota.size(), 1);
    EXPECT_EQ(quota.first().value("files_count"), "1");
}

// An empty folder kept on its own goes where its folder goes: renamed with it, into the trash and
// back, and out of the trash for good; wherever it is, a search names it and a restore makes it
// with its mode.
TEST_F(QvornAccountRuns, AnEmptyFolderMovesWithItsFolderThroughRenameTrashAndPurge)
{
    const QString empty = src + "/docs/void";
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QFile::setPermissions(empty, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner));
    backup({"/docs/void"});
    const QString moved = "/Mac" + src + "/moved";
    // The search's folder lines below `folder`, in the trash or not.
    const auto folderLines = [&](const QString &folder, bool trash) {
        const auto found =
            run(trash ? QStringList{"--search", "--trash", "--file"} : QStringList{"--search", "--file"},
                "home" + folder);
        EXPECT_EQ(found.exitCode, 0) << found.errText().toStdString();
        QStringList folders;
        for (const Attributes &a : elements(found.outLines))
            if (a.value("restype") == "D")
                folders.append(a.value("fname"));
        return folders;
    };
    ASSERT_EQ(folderLines(remote("/docs"), false), QStringList{remote("/docs/void/")});

    const auto renamed = run(
        {"--rename2", "--files-from=" + h.writeList("Rename", {"--O=" + remote("/docs"), "--N=" + moved})},
        "zephane");
    ASSERT_EQ(renamed.exitCode, 0) << renamed.errText().toStdString();
    EXPECT_TRUE(folderLines(remote("/docs"), false).isEmpty());
    EXPECT_EQ(folderLines(moved, false), QStringList{moved + "/void/"});
    const QString into = h.path("restored");
    const auto made =
        h.runEngine({"--files-from=" + h.writeList("Restore", {moved + "/void/"}), "--xml-output", "--encode",
                     "--relative", "--password-file=" + password, QStringLiteral("--port=%1").arg(h.port()),
                     "alice@localhost::home//", into});
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    const QFileInfo folder(into + moved + "/void");
    ASSERT_TRUE(folder.isDir()) << folder.filePath().toStdString();
    EXPECT_EQ((folder.permissions() & 0x7077).toInt(),
              int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    ASSERT_EQ(
        run({"--delete-items", "--no-relative", "--files-from=" + h.writeList("Delete", {moved})}).exitCode,
        0);
    EXPECT_TRUE(folderLines(moved, false).isEmpty());
    EXPECT_EQ(folderLines(moved, true), QStringList{moved + "/void/"});
    ASSERT_EQ(
        run({"--moveto-original", "--no-relative", "--files-from=" + h.writeList("Back", {moved})}).exitCode,
        0);
    EXPECT_EQ(folderLines(moved, false), QStringList{moved + "/void/"});
    EXPECT_TRUE(folderLines(moved, true).isEmpty());

    // Purged with its folder: neither the account nor the trash holds it any more.
    ASSERT_EQ(
        run({"--delete-items", "--no-relative", "--files-from=" + h.writeList("Delete", {moved})}).exitCode,
        0);
    ASSERT_EQ(run({"--deletefrom-trash", "--files-from=" + h.writeList("Purge", {moved})}).exitCode, 0);
    EXPECT_TRUE(folderLines(moved, true).isEmpty());
    EXPECT_TRUE(folderLines(moved, false).isEmpty());
    EXPECT_EQ(run({"--moveto-original", "--files-from=" + h.writeList("Back", {moved})}).exitCode, 23);
}

TEST(QvornAccountRunsDedup, EachComputerAnswersForItselfAndTheQuotaForAll)
{
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("bob", "pw", 1);
    const QString password = h.secretFile("pw", "pw");
    const QString src = h.path("src");
    TestFiles::write(src + "/one.txt", "one");
    TestFiles::write(src + "/two.txt", "second");
    const auto common = [&](const QString &device) {
        return QStringList{"--xml-output", "--encode", "--password-file=" + password, "--device-id=" + device,
                           QStringLiteral("--port=%1").arg(h.port())};
    };
    for (const auto &[device, file] : {std::pair{"DEV1", "/one.txt"}, std::pair{"DEV2", "/two.txt"}}) {
        const auto run = h.runEngine(
            common(device) + QStringList{"--files-from=" + h.writeList("F", {src + file}), "--relative",
                                         "--nick-name=Mac", "/", "bob@127.0.0.1::home"},
            30000, "qvornutil-dedup");
        ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    }
    const auto quota = h.runEngine(common("DEV1") + QStringList{"--get-quota", "bob@127.0.0.1::home/"});
    EXPECT_EQ(elements(quota.outLines).value(0).value("quota_used"), "9");
    EXPECT_EQ(elements(quota.outLines).value(0).value("files_count"), "2");

    // The account's computers, asked for without being one of them (a computer about to adopt).
    const auto devices = h.runEngine(QStringList{"--xml-output", "--encode", "--password-file=" + password,
                                                 "--list-device", QStringLiteral("--port=%1").arg(h.port()),
                                                 "bob@127.0.0.1::home/"});
    ASSERT_EQ(devices.exitCode, 0) << devices.errText().toStdString();
    EXPECT_EQ(elements(devices.outLines), (QList<Attributes>{{{"device_id", "DEV1"}, {"nick_name", "Mac"}},
                                                            {{"device_id", "DEV2"}, {"nick_name", "Mac"}}}));

    const auto mine =
        h.runEngine(common("DEV2") + QStringList{"--version-info", "bob@127.0.0.1::home" + src + "/two.txt"});
    EXPECT_EQ(elements(mine.outLines).value(0).value("size"), "6") << mine.errText().toStdString();
    const auto other =
        h.runEngine(common("DEV1") + QStringList{"--version-info", "bob@127.0.0.1::home" + src + "/two.txt"});
    EXPECT_EQ(other.exitCode, 23);
    const auto unknown =
        h.runEngine(common("DEV9") + QStringList{"--properties", "bob@127.0.0.1::home" + src});
    EXPECT_EQ(unknown.exitCode, 5);
    EXPECT_TRUE(unknown.errText().contains("Invalid device id"));
}

TEST_F(QvornAccountRuns, DatabaseKindFollowsTheAccountsFlag)
{
    const auto old = run({"--db-type"});
    ASSERT_EQ(old.exitCode, 0) << old.errText().toStdString();
    EXPECT_EQ(elements(old.outLines), (QList<Attributes>{{{"message", "SUCCESS"}, {"desc", "old db"}}}));

    h.createAccount(QStringLiteral("alice"), QStringLiteral("pw"), 0, {QStringLiteral("--new-db"), QStringLiteral("1")});
    const auto now = run({"--db-type"});
    ASSERT_EQ(now.exitCode, 0) << now.errText().toStdString();
    EXPECT_EQ(elements(now.outLines), (QList<Attributes>{{{"message", "SUCCESS"}, {"desc", "new db"}}}));
}

// Registering this computer on a dedup account: a new device under a free name, listed afterwards;
// a name another computer has (in any case) is refused with the text the client looks for, and a
// storage account keeps no computers.
TEST(QvornAccountRunsDedup, CreateBucketRegistersTheComputerUnderAFreeName)
{
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("bob", "pw", 1, {"--computer", "DEV1=Desk"});
    h.createAccount("carl", "pw", 0);
    const QString password = h.secretFile("pw", "pw");
    const auto create = [&](const QString &user, const QString &nick) {
        return h.runEngine(QStringList{"--create-bucket", "--timeout=900", "--nick-name=" + nick, "--uid=MACHINE-1",
                                       "--os=Linux 6", "--location=Home", "--bucket-type=D", "--xml-output",
                                       "--encode", "--password-file=" + password,
                                       QStringLiteral("--port=%1").arg(h.port()), user + "@127.0.0.1::home/"});
    };
    const auto made = create("bob", "Desk 2");
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    const QList<Attributes> answer = elements(made.outLines);
    ASSERT_EQ(answer.size(), 1);
    EXPECT_EQ(answer[0].value("message"), "SUCCESS");
    EXPECT_EQ(answer[0].value("nick_name"), "Desk 2");
    const QString device = answer[0].value("device_id");
    EXPECT_FALSE(device.isEmpty());

    const auto devices = h.runEngine(QStringList{"--xml-output", "--encode", "--password-file=" + password,
                                                 "--list-device", QStringLiteral("--port=%1").arg(h.port()),
                                                 "bob@127.0.0.1::home/"});
    EXPECT_EQ(elements(devices.outLines), (QList<Attributes>{{{"device_id", "DEV1"}, {"nick_name", "Desk"}},
                                                            {{"device_id", device}, {"nick_name", "Desk 2"}}}));

    for (const char *taken : {"Desk", "desk 2"}) {
        const auto refused = create("bob", QString::fromLatin1(taken));
        EXPECT_NE(refused.exitCode, 0) << taken;
        EXPECT_TRUE(refused.outLines.isEmpty()) << taken;
        EXPECT_TRUE(refused.errText().contains("Nickname already exists")) << refused.errText().toStdString();
    }
    const auto storage = create("carl", "Desk 3");
    EXPECT_NE(storage.exitCode, 0);
    EXPECT_FALSE(storage.errText().isEmpty());
}
