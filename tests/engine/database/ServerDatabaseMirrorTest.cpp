#include "tests/support/TestBundle.h"

#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QBResultSet.h"
#include "engine/database/QVServerDatabaseController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Mirrors of an account of its own (profile "alice") in the test's relocated mirror folder.
class ServerDatabaseMirror : public ::testing::Test {
protected:
    ServerDatabaseMirror()
    {
        static int serial = 0;
        user = QStringLiteral("bob%1").arg(++serial);
    }

    std::unique_ptr<QVServerDatabaseController> open(bool repository)
    {
        bundle.pathForKey("DeduplicationTraceFilePath");
        auto controller = std::make_unique<QVServerDatabaseController>(user, "alice");
        controller->setHomeFolder(bundle.home());
        EXPECT_TRUE(repository ? controller->initializeRepoServerDatabase(true)
                               : controller->initializeAccountServerDatabase(true));
        return controller;
    }

    static QVariantList rows(const QString &path, const QString &sql)
    {
        QVariantList result;
        auto queue = QBDatabaseQueue::databaseQueueWithPath(path);
        EXPECT_NE(queue, nullptr);
        queue->inDatabase([&](QBDatabase *db) {
            auto rs = db->executeQuery(sql);
            EXPECT_NE(rs, nullptr) << db->lastErrorMessage().toStdString();
            while (rs && rs->next())
                result.append(rs->resultDictionary());
        });
        return result;
    }

    static QStringList column(const QString &path, const QString &sql)
    {
        QStringList values;
        for (const QVariant &row : rows(path, sql))
            values.append(row.toMap().first().toString());
        return values;
    }

    static QVariantMap record(const QString &path, const QString &checksum, const QString &seek,
                              const QVariantMap &extra = {})
    {
        QVariantMap r{{"FILE_PATH", path}, {"CHECKSUM", checksum}, {"FULLPATH_SEEKID", seek}, {"VERSION", "2"}};
        r.insert(extra);
        return r;
    }

    QString makeFile(const QString &relative, const QByteArray &bytes = "12345")
    {
        const QString path = bundle.root() + "/data/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    TestBundle bundle{MainBundle::Application::Engine};
    QString user;
};

TEST_F(ServerDatabaseMirror, ANewMirrorHoldsTheRootFolderOnlyAndReopeningKeepsIt)
{
    auto account = open(false);
    const QString path = account->accountDBPath();
    EXPECT_EQ(path, QVServerDatabaseController::accountMirrorPathForUser(user));
    EXPECT_TRUE(path.endsWith("/" + user + "_account.zp"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
              QFile::Permissions());
    EXPECT_EQ(column(path, "SELECT NAME FROM zpfolder"), QStringList{"'/'"});
    EXPECT_TRUE(column(path, "SELECT NAME FROM zpfile").isEmpty());
    EXPECT_TRUE(account->addFilesToServerDBWithFilePathDetails({record("/x.txt", "c", "s")}, "alice", "Online", 0));
    account.reset();

    auto again = open(false);
    EXPECT_EQ(column(path, "SELECT NAME FROM zpfolder"), QStringList{"'/'"});
    EXPECT_EQ(column(path, "SELECT NAME FROM zpfile"), QStringList{"'x.txt'"});
    EXPECT_EQ(column(path, "PRAGMA journal_mode"), QStringList{"wal"});
}

TEST_F(ServerDatabaseMirror, InsertsMakeMissingAncestorsDeepestFirstAndFillTheRow)
{
    auto account = open(false);
    const QString path = account->accountDBPath();
    const QString file = makeFile("b/c.png");
    const QString folder = QFileInfo(file).path();
    ASSERT_TRUE(account->updateDataIntoAccountDB(
        {record(file, "sum1", "seek1", {{"SOFT_LINK", "0"}, {"REF_ID", "77"}, {"REPO_NUMBER", "4"}})}));

    QStringList expected{"'/'"};
    QStringList ancestors;
    for (QString p = folder; p != "/"; p = QFileInfo(p).path())
        ancestors.append("'" + p + "/'");
    EXPECT_EQ(column(path, "SELECT NAME FROM zpfolder ORDER BY DIRID"), expected + ancestors);

    const QVariantMap row = rows(path, "SELECT * FROM zpfile").value(0).toMap();
    EXPECT_EQ(row.value("NAME"), "'c.png'");
    EXPECT_EQ(row.value("BACKUP_STATUS").toInt(), 1);
    EXPECT_EQ(row.value("BKSET_NAME"), "Default Backupset");
    EXPECT_EQ(row.value("HASH_VALUE"), "sum1");
    EXPECT_EQ(row.value("FULLPATHSEEK_ID"), "seek1");
    EXPECT_EQ(row.value("THUMB").toString(), "1");
    EXPECT_EQ(row.value("VERSION").toInt(), 2);
    EXPECT_EQ(row.value("REF_ID"), "77");
    EXPECT_EQ(row.value("REPO_NUMBER"), "4");
    EXPECT_EQ(row.value("FILE_SIZE").toLongLong(), 5);
    EXPECT_EQ(row.value("BKSET_LMD"), "NA");

    // A sibling adds no folder; a file under "/" goes under the root row; defaults fill the rest.
    const int folders = column(path, "SELECT NAME FROM zpfolder").size();
    ASSERT_TRUE(account->updateDataIntoAccountDB({record(makeFile("b/d.txt"), "sum2", "seek2"),
                                                  record("/top-level-file", "sum3", "seek3")}));
    EXPECT_EQ(column(path, "SELECT NAME FROM zpfolder").size(), folders);
    EXPECT_EQ(column(path, "SELECT zpfolder.NAME FROM zpfile JOIN zpfolder USING (DIRID) WHERE "
                           "zpfile.NAME = '''top-level-file'''"),
              QStringList{"'/'"});
    const QVariantMap plain = rows(path, "SELECT * FROM zpfile WHERE HASH_VALUE = 'sum3'").value(0).toMap();
    EXPECT_EQ(plain.value("REF_ID"), "0");
    EXPECT_EQ(plain.value("REPO_NUMBER"), "NA");
    EXPECT_EQ(plain.value("SOFT_LINK"), "");
    EXPECT_EQ(plain.value("THUMB").toString(), "0");
}

TEST_F(ServerDatabaseMirror, FileSizeComesFromTheRecordOnlyWhenTheLocalFileExists)
{
    auto account = open(false);
    const QString present = makeFile("p.bin", "123");
    ASSERT_TRUE(account->updateDataIntoAccountDB({record(present, "a", "1", {{"fileSize", 900}}),
                                                  record(bundle.root() + "/gone.bin", "b", "2", {{"fileSize", 900}})}));
    EXPECT_EQ(column(account->accountDBPath(), "SELECT FILE_SIZE FROM zpfile ORDER BY FILEID"),
              (QStringList{"900", ""}));
}

TEST_F(ServerDatabaseMirror, ASecondInsertOfARowUpdatesItInTheAccountButAddsNewContentInTheRepository)
{
    struct Case {
        bool repository;
        QString secondChecksum;
        QStringList checksums;
    };
    const QList<Case> cases{{false, "new", {"new"}}, {true, "new", {"old", "new"}}, {true, "old", {"old"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.repository ? "repository" : "account");
        auto mirror = open(c.repository);
        const QString path = c.repository ? mirror->repoDBPath() : mirror->accountDBPath();
        mirror->addFilesToServerDBWithFilePathDetails(
            {record("/r/f.txt", "old", "seek", {{"SOFT_LINK", "1"}, {"VERSION", "1"}})}, "alice", "Online",
            int(c.repository));
        EXPECT_TRUE(mirror->addFilesToServerDBWithFilePathDetails(
            {record("/r/f.txt", c.secondChecksum, "seek", {{"VERSION", "5"}})}, "alice", "Online",
            int(c.repository)));
        EXPECT_EQ(column(path, "SELECT HASH_VALUE FROM zpfile ORDER BY FILEID"), c.checksums);
        EXPECT_EQ(column(path, "SELECT VERSION FROM zpfile WHERE HASH_VALUE = '" + c.secondChecksum + "'"),
                  QStringList{"5"});
        EXPECT_EQ(column(path, "SELECT SOFT_LINK FROM zpfile WHERE HASH_VALUE = '" + c.secondChecksum + "'"),
                  QStringList{""});
        mirror.reset();
        QFile::remove(path);
    }
}

TEST_F(ServerDatabaseMirror, WritesRefuseEmptyListsAndUnknownMirrors)
{
    auto account = open(false);
    EXPECT_FALSE(account->addFilesToServerDBWithFilePathDetails({}, "alice", "Online", 0));
    EXPECT_FALSE(account->addFilesToServerDBWithFilePathDetails({record("/a", "c", "s")}, "alice", "Online", 2));
    account->setShouldStopAccountDBOperation(true);
    EXPECT_FALSE(account->updateDataIntoAccountDB({record("/a", "c", "s")}));
    EXPECT_TRUE(column(account->accountDBPath(), "SELECT NAME FROM zpfile").isEmpty());
}

TEST_F(ServerDatabaseMirror, LinkSourceLookUpsSkipLinkedRowsAndNeedTheAccountRow)
{
    const QString odd = "x\") OR 1=1 --";
    auto account = open(false);
    ASSERT_TRUE(account->updateDataIntoAccountDB({record("/d/one", "c1", "s1"),
                                                  record("/d/linked", "c2", "s2", {{"SOFT_LINK", 1}}),
                                                  record("/d/three", "c3", "s3"),
                                                  record("/d/" + odd, odd, "s4")}));
    const QVariantMap found =
        account->fetchRecordsFromAccountDBForChecksums({"c1", "c2", "c3", "nope", odd}, "alice", "Online");
    EXPECT_EQ(found.keys(), (QStringList{"c1", "c3", odd}));
    EXPECT_EQ(found.value("c1").toMap().value("FILE_PATH"), "/d/one");
    EXPECT_EQ(found.value("c1").toMap().value("VERSION").toInt(), 2);
    EXPECT_EQ(found.value(odd).toMap().value("FILE_PATH"), "/d/" + odd);

    auto repo = open(true);
    ASSERT_TRUE(repo->addFilesToServerDBWithFilePathDetails(
        {record("/d/one", "c1", "s1", {{"REPO_NUMBER", "9"}}), record("/d/linked", "c2", "s2", {{"SOFT_LINK", "1"}}),
         record("/elsewhere", "c3", "not-in-account", {{"REPO_NUMBER", "3"}})},
        "alice", "Online", 1));
    const QVariantMap stored =
        repo->fetchMatchedRecordsFromAccountDBAndRepoDBForChecksums({"c1", "c2", "c3"}, "alice", "Online");
    EXPECT_EQ(stored.keys(), QStringList{"c1"});
    EXPECT_EQ(stored.value("c1").toMap().value("REPO_NUMBER"), "9");
    EXPECT_EQ(stored.value("c1").toMap().value("FILE_PATH"), "/d/one");

    account.reset();
    QFile::remove(QVServerDatabaseController::accountMirrorPathForUser(user));
    EXPECT_TRUE(repo->fetchMatchedRecordsFromAccountDBAndRepoDBForChecksums({"c1"}, "alice", "Online").isEmpty());
}

TEST_F(ServerDatabaseMirror, TheSyncLookUpMarksHeldEntriesInPlace)
{
    auto account = open(false);
    ASSERT_TRUE(account->updateDataIntoAccountDB({record("/s/a", "h1", "p1"), record("/s/b", "NA", "p2")}));
    QVariantMap entries{
        {"h1_p1", QVariantMap{{"CHECKSUM_VALUE", "h1"}, {"CHECKSUM_FILENAME", "/local/a"}, {"BACKUP_STATUS", 1}}},
        {"NA_p2", QVariantMap{{"CHECKSUM_VALUE", "NA"}, {"CHECKSUM_FILENAME", "/local/b"}, {"BACKUP_STATUS", 1}}},
        {"h9_p9", QVariantMap{{"CHECKSUM_VALUE", "h9"}, {"CHECKSUM_FILENAME", "/local/c"}, {"BACKUP_STATUS", 1}}}};
    EXPECT_EQ(account->fetchMatchedFilesFromDBWith("alice", entries, "Online"), QStringList{"/local/a"});
    EXPECT_EQ(entries.value("h1_p1").toMap().value("BACKUP_STATUS").toInt(), 0);
    EXPECT_EQ(entries.value("h1_p1").toMap().value("CONSIDERED").toInt(), 1);
    EXPECT_EQ(entries.value("NA_p2").toMap().value("BACKUP_STATUS").toInt(), 1);
    EXPECT_FALSE(entries.value("h9_p9").toMap().contains("CONSIDERED"));
}

TEST_F(ServerDatabaseMirror, RemovalsOfCleanupAndIndexRuns)
{
    auto account = open(false);
    const QString path = account->accountDBPath();
    ASSERT_TRUE(account->updateDataIntoAccountDB({record("/a/x", "1", "s1"), record("/a/b/y", "2", "s2"),
                                                  record("/ab/z", "3", "s3"), record("/c/w", "4", "s4"),
                                                  record("/c/v", "5", "s5"), record("/e/u", "6", "s6")}));

    account->removeDeletedFilesFromAccountDBZpfile_cleanup({"/a/", "/c/w", ""}, "alice", "Online");
    // Queued: the next waited write runs after it.
    ASSERT_TRUE(account->updateRecordsAccountDBForIndexingWithFiles({QVariantMap{{"fullPathSeekID", "s5"}}},
                                                                    "alice", "Online"));
    EXPECT_EQ(column(path, "SELECT NAME FROM zpfile ORDER BY FILEID"), (QStringList{"'z'", "'u'"}));
    EXPECT_TRUE(column(path, "SELECT NAME FROM zpfolder").contains("'/a/b/'"));

    EXPECT_TRUE(account->updateRecordsInZpfolderAndZpfileForFolderPaths({"/e/", "/nowhere"}, "alice", "Online"));
    EXPECT_EQ(column(path, "SELECT NAME FROM zpfile"), QStringList{"'z'"});
    EXPECT_FALSE(column(path, "SELECT NAME FROM zpfolder").contains("'/e/'"));
    EXPECT_TRUE(account->updateRecordsInZpfolderAndZpfileForFolderPaths({}, "alice", "Online"));
}

} // namespace

// A mirror pointed at another file writes there from then on; a path that opens nothing keeps it.
// Records prepared for an insert carry the local file's date and the defaults of a new row.
TEST_F(ServerDatabaseMirror, AMirrorMovedToAnotherFileAndRecordsPreparedForAnInsert)
{
    auto account = open(false);
    const QString first = account->accountDBPath();
    user += QStringLiteral("x");
    auto other = open(false);
    const QString second = other->accountDBPath();
    other.reset();
    EXPECT_FALSE(account->updateAccountTempPath(QString()));
    ASSERT_TRUE(account->updateAccountTempPath(second));
    EXPECT_EQ(account->accountDBPath(), second);
    EXPECT_TRUE(account->updateDataIntoAccountDB({record("/moved.txt", "c", "s")}));
    EXPECT_EQ(column(second, "SELECT NAME FROM zpfile"), QStringList{"'moved.txt'"});
    EXPECT_TRUE(column(first, "SELECT NAME FROM zpfile").isEmpty());

    const QString local = makeFile("dated.txt");
    const QVariantList prepared = QVServerDatabaseController::updateRecordsForDBInsert(
        {record(local, "c", "s"), record(bundle.root() + "/data/none.txt", "d", "t")});
    ASSERT_EQ(prepared.size(), 2);
    const QVariantMap held = prepared[0].toMap();
    EXPECT_EQ(held.value("FILELMD"), QVServerDatabaseController::getFileDetails(local).value("LMD"));
    EXPECT_FALSE(held.value("FILELMD").toString().isEmpty());
    EXPECT_EQ(held.value("REF_ID").toInt(), 0);
    EXPECT_EQ(held.value("REPO_NUMBER"), "NA");
    EXPECT_FALSE(held.value("SAVE_TIME").toString().isEmpty());
    EXPECT_EQ(held.value("CHECKSUM"), "c");
    EXPECT_TRUE(prepared[1].toMap().value("FILELMD").toString().isEmpty());
}
