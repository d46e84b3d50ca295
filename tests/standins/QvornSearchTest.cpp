#include "tests/support/QtPrinters.h"
#include "standins/qvornutil/QvornClient.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Search lines by name.
QMap<QString, QMap<QString, QString>> byName(const QStringList &lines)
{
    QMap<QString, QMap<QString, QString>> found;
    for (const QString &line : lines) {
        EXPECT_TRUE(line.startsWith(QLatin1String("<item "))) << line.toStdString();
        const auto a = StandinHarness::reportAttributes(line);
        found.insert(a.value(QStringLiteral("fname")), a);
    }
    return found;
}

struct QvornSearch : ::testing::Test {
    StandinHarness h;
    QString password;
    QString src;
    const QStringList names{QStringLiteral("/docs/a.txt"), QStringLiteral("/docs/sub dir/b & \"c\".txt"),
                            QStringLiteral("/docs/sub dir/\u00fcn\u00efcode.txt"),
                            QStringLiteral("/other/x.txt")};

    void SetUp() override
    {
        ASSERT_TRUE(h.startService());
        h.createAccount(QStringLiteral("alice"), QStringLiteral("pw"));
        password = h.secretFile(QStringLiteral("pw"), QStringLiteral("pw"));
        src = h.path(QStringLiteral("src"));
        for (const QString &name : names)
            TestFiles::write(src + name, name.toUtf8());
        backup();
    }

    void backup()
    {
        QStringList files;
        for (const QString &name : names)
            files.append(src + name);
        const auto run = h.runEngine(
            {QStringLiteral("--files-from=") + h.writeList(QStringLiteral("File_0"), files),
             QStringLiteral("--relative"), QStringLiteral("--xml-output"), QStringLiteral("--encode"),
             QStringLiteral("--password-file=") + password, QStringLiteral("/"),
             QStringLiteral("--port=%1").arg(h.port()), QStringLiteral("alice@127.0.0.1::home/Mac")});
        ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    }

    QString remote(const QString &name) const { return QStringLiteral("/Mac") + src + name; }

    StandinHarness::EngineRun search(const QString &root, const QStringList &extra)
    {
        const QStringList arguments =
            QStringList{QStringLiteral("--timeout=900"), QStringLiteral("--case"),
                        QStringLiteral("--xml-output"), QStringLiteral("--encode")} +
            extra +
            QStringList{QStringLiteral("--proxy="), QStringLiteral("--password-file=") + password,
                        QStringLiteral("--port=%1").arg(h.port()),
                        QStringLiteral("alice@127.0.0.1::home/") + root};
        // The client hands a search its arguments in a file, one per line.
        return h.runEngine(
            {QStringLiteral("--utf8-cmd=") + h.writeList(QStringLiteral("ArgData.txt"), arguments)});
    }

    // The service's own trash request, as the windowed application makes it.
    void trash(const QString &path)
    {
        QvornClient client(h.port(), QvornClient::loadAuthorities(h.store() + QStringLiteral("/tls")), 30,
                           [] { return false; });
        const QJsonObject body{{QStringLiteral("user"), QStringLiteral("alice")},
                               {QStringLiteral("password"), QStringLiteral("pw")},
                               {QStringLiteral("purpose"), QStringLiteral("restore")}};
        const auto session =
            client.post(QStringLiteral("/qvorn/session"), {},
                        QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
        ASSERT_TRUE(session.ok()) << session.body.toStdString();
        client.setToken(session.json().value(QStringLiteral("token")).toString());
        ASSERT_TRUE(client.post(QStringLiteral("/qvorn/trash"), {{QStringLiteral("path"), path}}, {}).ok());
    }
};

} // namespace

TEST_F(QvornSearch, FolderSearchReportsEveryFileBelowItWithItsFields)
{
    const auto run = search(remote(QStringLiteral("/docs")) + QLatin1Char('/'),
                            {QStringLiteral("--search"), QStringLiteral("--file")});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_TRUE(run.errLines.isEmpty());
    const auto found = byName(run.outLines);
    ASSERT_EQ(found.size(), 3) << run.outLines.join(QLatin1Char('\n')).toStdString();
    for (const QString &name : names.mid(0, 3)) {
        const auto record = found.value(remote(name));
        EXPECT_EQ(record.value(QStringLiteral("size")), QString::number(name.toUtf8().size()))
            << name.toStdString();
        EXPECT_EQ(record.value(QStringLiteral("file_ver")), QStringLiteral("1"));
        EXPECT_EQ(record.value(QStringLiteral("in_trash")), QStringLiteral("0"));
        EXPECT_EQ(record.value(QStringLiteral("mod_time")),
                  QFileInfo(src + name).lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
        EXPECT_FALSE(record.value(QStringLiteral("ref_id")).isEmpty());
    }

    // Without "--file" the folders below come too, once each, marked by their closing "/".
    const auto withFolders = search(remote(QStringLiteral("/docs")), {QStringLiteral("--search")});
    ASSERT_EQ(withFolders.exitCode, 0);
    const auto all = byName(withFolders.outLines);
    EXPECT_EQ(all.size(), 4);
    EXPECT_EQ(all.value(remote(QStringLiteral("/docs/sub dir/"))).value(QStringLiteral("restype")),
              QStringLiteral("D"));

    // A name pattern (in its own case, with "--case") searches below the folder it ends.
    const auto pattern =
        search(remote(QStringLiteral("/*code.txt")), {QStringLiteral("--search"), QStringLiteral("--file")});
    EXPECT_EQ(byName(pattern.outLines).keys(),
              QStringList{remote(QStringLiteral("/docs/sub dir/\u00fcn\u00efcode.txt"))});

    // A folder the account does not hold is an empty search, not an error.
    const auto nothing =
        search(remote(QStringLiteral("/gone/")), {QStringLiteral("--search"), QStringLiteral("--file")});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_TRUE(nothing.outLines.isEmpty());
}

TEST_F(QvornSearch, TrashAndSnapshotSearchesSeeWhatTheAccountHeldThen)
{
    QThread::msleep(20);
    const qint64 firstBackupDone = QDateTime::currentMSecsSinceEpoch();
    QThread::msleep(20);
    TestFiles::write(src + names.first(), "a newer a");
    backup();

    const auto now =
        byName(search(remote(QStringLiteral("/docs")), {QStringLiteral("--search"), QStringLiteral("--file")})
                   .outLines);
    EXPECT_EQ(now.value(remote(names.first())).value(QStringLiteral("file_ver")), QStringLiteral("2"));

    const QString edate = QStringLiteral("--snapshot-edate=%1").arg(firstBackupDone * 1000);
    const auto then =
        search(remote(QStringLiteral("/docs")), {QStringLiteral("--all"), QStringLiteral("--snap-shot2"),
                                                 QStringLiteral("--snapshot-sdate=0"), edate});
    ASSERT_EQ(then.exitCode, 0) << then.errText().toStdString();
    const auto snapshot = byName(then.outLines);
    EXPECT_EQ(snapshot.value(remote(names.first())).value(QStringLiteral("file_ver")), QStringLiteral("1"));
    EXPECT_EQ(snapshot.value(remote(names.first())).value(QStringLiteral("size")),
              QString::number(names.first().toUtf8().size()));
    // Before anything was stored the snapshot is empty.
    EXPECT_TRUE(search(remote(QStringLiteral("/docs")),
                       {QStringLiteral("--snap-shot2"), QStringLiteral("--snapshot-edate=0")})
                    .outLines.isEmpty());

    trash(remote(QStringLiteral("/docs/sub dir")));
    const auto live =
        byName(search(remote(QStringLiteral("/docs")), {QStringLiteral("--search"), QStringLiteral("--file")})
                   .outLines);
    EXPECT_EQ(live.keys(), QStringList{remote(names.first())});
    const auto trashed =
        search(remote(QStringLiteral("/docs")), {QStringLiteral("--search"), QStringLiteral("--trash")});
    const auto inTrash = byName(trashed.outLines);
    ASSERT_TRUE(inTrash.contains(remote(names.at(1))));
    EXPECT_EQ(inTrash.value(remote(names.at(1))).value(QStringLiteral("in_trash")), QStringLiteral("1"));
    EXPECT_FALSE(inTrash.contains(remote(names.first())));
}

TEST_F(QvornSearch, FailuresEndWithTheStatusesOfTheOtherRuns)
{
    h.addFault({{QStringLiteral("op"), QStringLiteral("search")},
                {QStringLiteral("action"), QStringLiteral("retry")},
                {QStringLiteral("text"), QStringLiteral("server busy")}});
    const auto busy = search(remote(QStringLiteral("/docs")), {QStringLiteral("--search")});
    EXPECT_EQ(busy.exitCode, 12);
    EXPECT_TRUE(
        busy.errText().contains(QLatin1String("qvorn error: error in qvorn protocol data stream (code 12)")));

    const auto unusable = search(remote(QStringLiteral("/docs")), {QStringLiteral("--snap-shot2")});
    EXPECT_EQ(unusable.exitCode, 1);

    const QString wrong = h.secretFile(QStringLiteral("wrong"), QStringLiteral("nope"));
    const auto refused =
        h.runEngine({QStringLiteral("--search"), QStringLiteral("--xml-output"), QStringLiteral("--encode"),
                     QStringLiteral("--password-file=") + wrong, QStringLiteral("--port=%1").arg(h.port()),
                     QStringLiteral("alice@127.0.0.1::home/Mac")});
    EXPECT_EQ(refused.exitCode, 5);
    EXPECT_TRUE(refused.errText().contains(QLatin1String("password mismatch")));

    // Found files whose lines the disk refused are no search that found nothing.
    const auto lost = search(remote(QStringLiteral("/docs")), {QStringLiteral("--search"), QStringLiteral("--o=/dev/full")});
    EXPECT_EQ(lost.exitCode, 11);
    EXPECT_TRUE(lost.errText().contains(QLatin1String("qvorn error: error in file IO (code 11)"))) << lost.errText().toStdString();
    EXPECT_TRUE(lost.errText().contains(QLatin1String("No space left on device"))) << lost.errText().toStdString();
}

TEST_F(QvornSearch, PagesComeInRowIdOrderAfterTheRowIdsGiven)
{
    const auto all =
        search(remote(QStringLiteral("/")), {QStringLiteral("--search"), QStringLiteral("--file")});
    ASSERT_EQ(all.exitCode, 0) << all.errText().toStdString();
    QList<qint64> ids;
    for (const QString &line : all.outLines)
        ids.append(StandinHarness::reportAttributes(line).value(QStringLiteral("ref_id")).toLongLong());
    std::sort(ids.begin(), ids.end());
    ASSERT_EQ(ids.size(), names.size());
    EXPECT_GT(ids.first(), 0);

    // Pages of two from row id 0, each starting after the last row id of the one before.
    QList<qint64> paged;
    QList<int> pageSizes;
    qint64 after = 0;
    for (int page = 0; page < 4; ++page) {
        const auto run = search(remote(QStringLiteral("/")),
                                {QStringLiteral("--file"), QStringLiteral("--search"),
                                 QStringLiteral("--rowid=%1").arg(after), QStringLiteral("--limit=2")});
        ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
        pageSizes.append(int(run.outLines.size()));
        for (const QString &line : run.outLines) {
            after = StandinHarness::reportAttributes(line).value(QStringLiteral("ref_id")).toLongLong();
            paged.append(after);
        }
    }
    EXPECT_EQ(pageSizes, (QList<int>{2, 2, 0, 0}));
    EXPECT_EQ(paged, ids);

    // Folders page by their own row id; their lines carry no size, version or thumbnail.
    const auto folders = search(remote(QStringLiteral("/docs")),
                                {QStringLiteral("--search"), QStringLiteral("--fld-rowid=0"),
                                 QStringLiteral("--rowid=%1").arg(ids.last()), QStringLiteral("--limit=5")});
    ASSERT_EQ(folders.outLines.size(), 1) << folders.outLines.join('\n').toStdString();
    const auto folder = StandinHarness::reportAttributes(folders.outLines.first());
    EXPECT_EQ(folder.value(QStringLiteral("fname")), remote(QStringLiteral("/docs/sub dir/")));
    EXPECT_EQ(folder.value(QStringLiteral("restype")), QStringLiteral("D"));
    EXPECT_FALSE(folder.value(QStringLiteral("ref_id")).isEmpty());
    for (const char *absent : {"size", "file_ver", "thumb"})
        EXPECT_FALSE(folder.contains(QLatin1String(absent))) << absent;
    EXPECT_TRUE(
        QDateTime::fromString(folder.value(QStringLiteral("mod_time")), QStringLiteral("yyyy/MM/dd HH:mm:ss"))
            .isValid());
}

TEST_F(QvornSearch, PreviousVersionsDescribeAnOlderVersionUnderTheNewestNumber)
{
    // Versions of 11, 8 and 16 bytes; the restore lists count back from the newest number.
    for (const char *content : {"second a", "third and newest"}) {
        TestFiles::write(src + names.first(), content);
        backup();
    }
    const QList<std::pair<int, QString>> cases{{0, "16"}, {1, "8"}, {2, "11"}, {7, "11"}};
    for (const auto &[previous, size] : cases) {
        const auto run =
            search(remote(QStringLiteral("/docs")), {QStringLiteral("--search"), QStringLiteral("--file"),
                                                     QStringLiteral("--prv-versions=%1").arg(previous)});
        ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
        const auto found = byName(run.outLines);
        EXPECT_EQ(found.value(remote(names.first())).value(QStringLiteral("size")), size) << previous;
        EXPECT_EQ(found.value(remote(names.first())).value(QStringLiteral("file_ver")), QStringLiteral("3"));
        // A file of one version reports it whatever the count.
        EXPECT_EQ(found.value(remote(names.at(1))).value(QStringLiteral("file_ver")), QStringLiteral("1"));
    }
}

TEST_F(QvornSearch, AnEmptyFolderIsKeptWithItsModeFoundByTheSearchAndMadeAgainOnRestore)
{
    const QString empty = src + QStringLiteral("/docs/nothing here");
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QFile::setPermissions(empty, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup));
    // A folder that holds a file is no empty folder: only the file is kept.
    const auto run = h.runEngine(
        {QStringLiteral("--files-from=") +
             h.writeList(QStringLiteral("File_1"), {empty, src + QStringLiteral("/docs/sub dir")}),
         QStringLiteral("--relative"), QStringLiteral("--xml-output"), QStringLiteral("--encode"),
         QStringLiteral("--password-file=") + password, QStringLiteral("/"),
         QStringLiteral("--port=%1").arg(h.port()), QStringLiteral("alice@127.0.0.1::home/Mac")});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    EXPECT_EQ(byName(run.outLines).keys(), QStringList{empty.mid(1)}) << run.outLines.join('\n').toStdString();
    EXPECT_EQ(byName(run.outLines).value(empty.mid(1)).value(QStringLiteral("trf_type")), QStringLiteral("FULL"));
    // Sent once: the next backup finds it held.
    const auto again = h.runEngine(
        {QStringLiteral("--files-from=") + h.writeList(QStringLiteral("File_2"), {empty}),
         QStringLiteral("--relative"), QStringLiteral("--xml-output"), QStringLiteral("--encode"),
         QStringLiteral("--password-file=") + password, QStringLiteral("/"),
         QStringLiteral("--port=%1").arg(h.port()), QStringLiteral("alice@127.0.0.1::home/Mac")});
    ASSERT_EQ(again.exitCode, 0) << again.errText().toStdString();
    EXPECT_EQ(byName(again.outLines).value(empty.mid(1)).value(QStringLiteral("trf_type")),
              QStringLiteral("FILE IN SYNC"));

    const auto found = byName(search(remote(QStringLiteral("/docs")), {QStringLiteral("--search")}).outLines);
    EXPECT_EQ(found.value(remote(QStringLiteral("/docs/nothing here/"))).value(QStringLiteral("restype")),
              QStringLiteral("D"));
    EXPECT_TRUE(found.contains(remote(QStringLiteral("/docs/sub dir/"))));
    // "--file" leaves out the folders above files, not an empty folder.
    const auto filesOnly =
        byName(search(remote(QStringLiteral("/docs")), {QStringLiteral("--search"), QStringLiteral("--file")}).outLines);
    EXPECT_TRUE(filesOnly.contains(remote(QStringLiteral("/docs/nothing here/"))));
    EXPECT_FALSE(filesOnly.contains(remote(QStringLiteral("/docs/sub dir/"))));

    const QString into = h.path(QStringLiteral("restored"));
    const QStringList arguments{QStringLiteral("--files-from=") +
                                    h.writeList(QStringLiteral("restore-list"), {empty + QLatin1Char('/'),
                                                                                 src + QStringLiteral("/docs/a.txt")}),
                                QStringLiteral("--xml-output"),
                                QStringLiteral("--encode"),
                                QStringLiteral("--relative"),
                                QStringLiteral("--password-file=") + password,
                                QStringLiteral("--port=%1").arg(h.port()),
                                QStringLiteral("alice@localhost::home//Mac/"),
                                into};
    const auto restored =
        h.runEngine({QStringLiteral("--utf8-cmd=") + h.writeList(QStringLiteral("ArgData_0.txt"), arguments)});
    ASSERT_EQ(restored.exitCode, 0) << restored.errText().toStdString();
    const QFileInfo folder(into + empty);
    ASSERT_TRUE(folder.isDir()) << folder.filePath().toStdString();
    // The owner's and the others' bits as the folder had them (0750).
    EXPECT_EQ((folder.permissions() & 0x7077).toInt(), (QFileInfo(empty).permissions() & 0x7077).toInt());
    EXPECT_FALSE(folder.permissions().testFlag(QFileDevice::WriteGroup));
    EXPECT_TRUE(QFileInfo::exists(into + src + QStringLiteral("/docs/a.txt")));
}

// A plain key that names nothing the account holds is a text matched anywhere in the paths below
// its folder: a file's name, part of it or a folder's name.
TEST_F(QvornSearch, APlainKeyFindsEveryPathThatHoldsIt)
{
    const struct {
        const char *key;
        QStringList found;
    } cases[] = {
        {"/a.txt", {QStringLiteral("/docs/a.txt")}},
        {"/\u00fcn\u00efcode", {QStringLiteral("/docs/sub dir/\u00fcn\u00efcode.txt")}},
        {"/sub dir", {QStringLiteral("/docs/sub dir/b & \"c\".txt"), QStringLiteral("/docs/sub dir/\u00fcn\u00efcode.txt")}},
        {"/nowhere", {}},
    };
    for (const auto &c : cases) {
        const auto run = search(remote(QString::fromUtf8(c.key)), {QStringLiteral("--search"), QStringLiteral("--file")});
        ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
        QStringList expected;
        for (const QString &name : c.found)
            expected << remote(name);
        EXPECT_EQ(byName(run.outLines).keys(), expected) << c.key;
    }
}
