// The account mirror's full rebuild from one whole-account search (the stand-in transfer engine and
// service on 127.0.0.1, or a scripted engine), and the join of an account's database with its copy.
#include "tests/engine/operations/OperationsTestSupport.h"
#include "tests/support/NetworkTestSupport.h"

#include "standins/service/ServiceFileStore.h"
#include "tests/standins/StandinHarness.h"

#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QBResultSet.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/database/QVDatabaseComparator.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/QVAccountServerDBDownloader.h"
#include "engine/listing/QVServerDatabaseDownloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

namespace {

qint64 fileRows(const QString &mirror)
{
    qint64 n = -1;
    auto queue = QBDatabaseQueue::databaseQueueWithPath(mirror);
    if (!queue)
        return n;
    queue->inDatabase([&](QBDatabase *db) {
        auto rs = db->executeQuery(QStringLiteral("SELECT COUNT(*) FROM zpfile"));
        if (rs && rs->next())
            n = rs->longLongIntForColumnIndex(0);
    });
    return n;
}

// A search output line of the engine for one stored file.
QString searchLine(int i, bool withChecksum = true)
{
    const QString checksum =
        withChecksum ? QStringLiteral(R"(checksum="%1" )").arg(i, 32, 16, QLatin1Char('0')) : QString();
    return QStringLiteral(R"(<item fname="/Users/a/Documents/rebuild/some-longer-name-%1.txt" %2)"
                          R"(version="1" repo_number="1" soft_link="0" ref_id="%3" fullpath_seekid="fp%1"/>)")
        .arg(i)
        .arg(checksum)
        .arg(1000 + i);
}

class AccountMirrorRebuild : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        w.user = QStringLiteral("rebuild%1").arg(++serial());
        w.h.createAccount(w.user, "pw", 1, {QStringLiteral("--computer"), QStringLiteral("device-1=Mac")});
        UserDS *registry = UserDS::userDsObject();
        registry->setShouldUpdateDedupType(true);
        registry->setUserType(AccountType::DedupDBFetch, w.user);
        registry->setShouldUpdateDedupType(false);
        w.writeSignIn();
        w.writeLastSignIn();
        w.writeDeviceInfo("device-1");
        installServerDatabaseMirrors(*registry);
        tempFolder = ProfileAccountFiles::path(QStringLiteral("UserFolder"), w.profile, w.user) +
                     QStringLiteral("/Operation/AccountServerDBDownload");
        marker = QVServerDatabaseDownloader::markerPath(w.user, false);
    }
    void TearDown() override
    {
        if (engineReplaced) {
            EXPECT_TRUE(PropertyList::write(tablePath(), table));
            reloadZPLocalizedStringTable();
        }
        UserDS::userDsObject()->setServerDatabaseControllerFactory(nullptr);
    }

    static int &serial()
    {
        static int n = 0;
        return n;
    }

    void storeFiles(int count)
    {
        ServiceFileStore store(w.h.store());
        ServiceBucket &bucket = store.bucket(w.user, "device-1");
        for (int i = 0; i < count; ++i) {
            const QString md5 = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
            bucket.put(QStringLiteral("/Users/a/Documents/folder%1/file-%2.txt").arg(i % 7).arg(i), md5, md5,
                       10, 1000, 0644);
        }
    }

    QString tablePath() const { return w.world.bundle.bundlePath() + "/Localizable.plist"; }

    // The transfer engine of the table becomes the shell script.
    void replaceEngine(const QString &script)
    {
        const QString path = w.root() + "/" + w.user + "-engine";
        ASSERT_TRUE(SafeFile::replace(path, ("#!/bin/sh\n" + script).toUtf8(), 0755));
        table = PropertyList::readDictionary(tablePath());
        QVariantMap changed = table;
        changed.insert("ExecuterPathDedupVorn", path);
        ASSERT_TRUE(PropertyList::write(tablePath(), changed));
        reloadZPLocalizedStringTable();
        engineReplaced = true;
    }

    // Runs main() on a thread of its own, as a queue would, and waits for the end of the rebuild.
    void rebuild(QVAccountServerDBDownloader &downloader)
    {
        bool finished = false;
        downloader.setFinishedHandler([&] { finished = true; });
        std::thread queueThread([&] { downloader.main(); });
        queueThread.join();
        ASSERT_TRUE(spinUntil([&] { return finished; }, 60000));
    }

    QString mirror() const { return QVServerDatabaseController::accountMirrorPathForUser(w.user); }
    QString trace() const { return nettest::daemonTrace(w.world.bundle); }

    OperationWorld w{true};
    QString tempFolder;
    QString marker;
    QVariantMap table;
    bool engineReplaced = false;
};

TEST_F(AccountMirrorRebuild, NineThousandRowsGoIn4000sAndTheRestAtTheEndThenMarkerAndFolderGo)
{
    storeFiles(9000);
    QVAccountServerDBDownloader downloader(w.user, w.profile);
    bool markerDuringRun = false;
    bool finished = false;
    downloader.setFinishedHandler([&] { finished = true; });
    std::thread queueThread([&] { downloader.main(); });
    queueThread.join();
    // The marker stands while the run goes on (its end is reported a second after the engine ends).
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(marker) || finished; }));
    markerDuringRun = QFileInfo::exists(marker) && QFileInfo(tempFolder).isDir();
    ASSERT_TRUE(spinUntil([&] { return finished; }, 60000));

    EXPECT_TRUE(markerDuringRun);
    EXPECT_EQ(fileRows(mirror()), 9000);
    const QString traced = trace();
    // 8,000 went in during the run; 1,000 were left for its end.
    EXPECT_TRUE(
        traced.contains("FinishedOfEngine for server Account DB Recreation: 1000 cumulative Count:9000"))
        << traced.right(2000).toStdString();
    EXPECT_FALSE(traced.contains("Got error for search while recreating Server Account DB"));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(tempFolder));
    // The account's folder keeps its owner's modes: nothing in it was opened to everyone.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(tempFolder).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
    // No secret stands on the command line the trace shows.
    EXPECT_FALSE(traced.contains(QStringLiteral("--password-file=/")));
}

TEST_F(AccountMirrorRebuild, AnErrorTextRemovesMarkerAndFolderAtOnceAndTheRunStillInsertsItsRecords)
{
    // The engine writes two rows and an error, waits until the marker and the temporary folder are
    // gone, then writes three rows more (the last without a checksum, which still counts) and a
    // line too short to be a row, and ends.
    QString script =
        QStringLiteral("printf '%s\\n' '%1' '%2'\n"
                       "echo 'qvorn error: some files vanished (code 24)' >&2\n"
                       "i=0\n"
                       "while [ -e '%3' ] || [ -e '%4' ]; do\n"
                       "  i=$((i+1)); [ $i -gt 400 ] && { echo 'still there' >&2; exit 3; }\n"
                       "  /bin/sleep 0.05\n"
                       "done\n"
                       "printf '%s\\n' '%5' '%6' '%7' '%8'\n")
            .arg(searchLine(1), searchLine(2), marker, tempFolder, searchLine(3), searchLine(4),
                 searchLine(5, false), QStringLiteral(R"(<item fname="/short.txt" checksum="ab"/>)"));
    replaceEngine(script);
    QVAccountServerDBDownloader downloader(w.user, w.profile);
    rebuild(downloader);

    const QString traced = trace();
    EXPECT_TRUE(
        traced.contains("Got error for search while recreating Server Account DB = qvorn error: some files"));
    EXPECT_TRUE(traced.contains("Got error for search while recreating Server Account DB pending: "));
    EXPECT_FALSE(traced.contains("still there")) << "the marker or the folder outlived the error text";
    EXPECT_TRUE(traced.contains("FinishedOfEngine for server Account DB Recreation: 5 cumulative Count:5"))
        << traced.right(2000).toStdString();
    EXPECT_EQ(fileRows(mirror()), 5);
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(tempFolder));
}

TEST_F(AccountMirrorRebuild, AFailedInsertIsTraced)
{
    storeFiles(3);
    auto controller = UserDS::userDsObject()->serverAccountDatabaseControllerForUser(w.user, w.profile);
    ASSERT_TRUE(controller);
    controller->setShouldStopAccountDBOperation(true);
    QVAccountServerDBDownloader downloader(w.user, w.profile);
    rebuild(downloader);
    controller->setShouldStopAccountDBOperation(false);

    EXPECT_TRUE(trace().contains(
        QStringLiteral("Server Account DB Failed to insert in DB for user: %1 in profile: %2")
            .arg(w.user, w.profile)));
    EXPECT_EQ(fileRows(mirror()), 0);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(AccountMirrorRebuild, ARebuildThatCannotStartRunsNoEngineAndLeavesARunningDownloadsMarker)
{
    storeFiles(3);
    struct Case {
        const char *why;
        std::function<void(QVAccountServerDBDownloader &)> prepare;
    };
    const QList<Case> cases{
        {"cancelled", [](QVAccountServerDBDownloader &d) { d.cancel(); }},
        {"no sign-in details",
         [this](QVAccountServerDBDownloader &) {
             QFile::remove(w.profilePath(QStringLiteral("LoginDetailsFilePath")));
         }},
        {"no device", [this](QVAccountServerDBDownloader &) { w.writeDeviceInfo(QString()); }},
    };
    // An account download of the mirror is under way.
    QDir().mkpath(QFileInfo(marker).path());
    ASSERT_EQ(SafeFile::create(marker, QByteArray()), SafeFile::Result::Written);
    for (const Case &c : cases) {
        QVAccountServerDBDownloader downloader(w.user, w.profile);
        c.prepare(downloader);
        bool finished = false;
        downloader.setFinishedHandler([&] { finished = true; });
        downloader.main();
        EXPECT_TRUE(finished) << c.why;
        EXPECT_TRUE(QFileInfo::exists(marker)) << c.why;
        EXPECT_FALSE(QFileInfo::exists(tempFolder)) << c.why;
    }
    EXPECT_FALSE(trace().contains("StartedOfEngine for server Account DB Recreation"));
}

// ---- The comparison ----

class DatabaseComparison : public testing::Test {
protected:
    void SetUp() override
    {
        folder = ProfileAccountFiles::path(QStringLiteral("LDB_NEW_Folder"), w.profile, w.user);
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_TRUE(QDir().mkpath(folder));
        database = folder + "/" + w.user + ".zp";
        copy = folder + "/" + w.user + "copy.zp";
    }

    // A backup-state database whose file rows are {name, checksum}.
    static void write(const QString &path, const QList<QPair<QString, QString>> &files)
    {
        QBDatabase db(path);
        ASSERT_TRUE(db.openWithOutKey());
        ASSERT_TRUE(db.executeUpdate(QStringLiteral(
            "CREATE TABLE zpfile (FILEID integer primary key autoincrement, DIRID integer, NAME char(1024), "
            "FILE_LMD char(256), FILE_SIZE __int64, HASH_VALUE char(80), SEEK_ID char(50), FULLPATHSEEK_ID "
            "char(50))")));
        for (const auto &[name, checksum] : files)
            ASSERT_TRUE(db.executeUpdate(
                QStringLiteral("INSERT INTO zpfile (DIRID, NAME, FILE_LMD, FILE_SIZE, HASH_VALUE, "
                               "SEEK_ID, FULLPATHSEEK_ID) VALUES (1, ?, ?, ?, ?, ?, ?)"),
                name, "lmd-" + name, 10, checksum, "s-" + name, "f-" + checksum));
        db.close();
    }

    QVariantList compare() const
    {
        QVDatabaseComparator comparator;
        comparator.SetUserName(w.user, w.profile);
        return comparator.compareClientServerDataBaseWithPath("/ignored/a.zp", "/ignored/b.zp");
    }

    OperationWorld w;
    QString folder;
    QString database;
    QString copy;
};

TEST_F(DatabaseComparison, RowsOfTheDatabaseWhoseNameTheCopyHoldsComeBackWithTheDatabasesValues)
{
    write(database, {{"'a.txt'", "c-a"}, {"'b.txt'", "c-b"}, {"'c.txt'", "c-c"}});
    write(copy, {{"'b.txt'", "other"}, {"'c.txt'", "c-c"}, {"'d.txt'", "c-d"}});
    QMap<QString, QVariantMap> byName;
    for (const QVariant &row : compare())
        byName.insert(row.toMap().value("NAME").toString(), row.toMap());
    EXPECT_EQ(byName.keys(), (QStringList{"'b.txt'", "'c.txt'"}));
    const QVariantMap expected{{"NAME", "'b.txt'"},      {"FILE_LMD", "lmd-'b.txt'"},
                               {"FILE_SIZE", "10"},      {"HASH_VALUE", "c-b"},
                               {"SEEK_ID", "s-'b.txt'"}, {"FULLPATHSEEK_ID", "f-c-b"}};
    EXPECT_EQ(byName.value("'b.txt'"), expected);
}

TEST_F(DatabaseComparison, AFileThatCannotBeOpenedOrAttachedGivesNoRowsAndIsNotCreated)
{
    struct Case {
        const char *why;
        bool withDatabase;
        bool withCopy;
        QByteArray copyBytes; // a copy that is no database
    };
    const QList<Case> cases{{"no database", false, true, {}},
                            {"no copy", true, false, {}},
                            {"the copy is no database", true, false, QByteArray(4096, 'x')}};
    for (const Case &c : cases) {
        QFile::remove(database);
        QFile::remove(copy);
        if (c.withDatabase)
            write(database, {{"'a.txt'", "c-a"}});
        if (c.withCopy)
            write(copy, {{"'a.txt'", "c-a"}});
        if (!c.copyBytes.isEmpty()) {
            ASSERT_TRUE(SafeFile::replace(copy, c.copyBytes));
        }
        EXPECT_TRUE(compare().isEmpty()) << c.why;
        EXPECT_EQ(QFileInfo::exists(database), c.withDatabase) << c.why;
        EXPECT_EQ(QFileInfo::exists(copy), c.withCopy || !c.copyBytes.isEmpty()) << c.why;
    }
}

} // namespace
