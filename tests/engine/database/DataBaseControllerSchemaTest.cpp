#include "tests/engine/database/ControllerFixture.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {
const QString kFolderDedup =
    "CREATE TABLE zpfolder (DIRID integer primary key autoincrement, NAME char(1024) not null,FILE_LMD "
    "char(256),"
    "FILE_SIZE __int64,LEVEL_NO integer DEFAULT 0,SEEK_ID char(50),SYNC_DATE char(50),MPC_NAME char(1024),"
    "UNIQUE(NAME))";
const QString kFolderOther =
    "CREATE TABLE zpfolder (DIRID integer primary key autoincrement, NAME char(1024) not null,FILE_LMD "
    "char(256),"
    "FILE_SIZE __int64,LEVEL_NO integer DEFAULT 0,SEEK_ID char(50),SYNC_DATE char(50),MPC_NAME char(1024), "
    "UNIQUE(NAME,MPC_NAME))";
const QString kFile =
    "CREATE TABLE zpfile (FILEID integer primary key autoincrement, DIRID integer not null, NAME char(1024) "
    "not "
    "null,FILE_LMD char(256),FILE_SIZE __int64,FILE_OR_FOLDER integer DEFAULT 0,BKSET_LMD char(50), "
    "SYNC_DATE "
    "char(50),BACKUP_STATUS integer DEFAULT 0,BKSET_NAME char(50),HASH_VALUE char(80),THUMB integer DEFAULT "
    "0,EXCLUDED integer DEFAULT 0,CONSIDERED integer DEFAULT 0 ,SEEK_ID char(50),FULLPATHSEEK_ID "
    "char(50),LINK_CONSIDERED integer DEFAULT 0,CDP_CONSIDERED integer DEFAULT 0,foreign key (DIRID) "
    "references "
    "zpfolder (DIRID),UNIQUE(dirid, name, bkset_name))";
const QString kCleanup =
    "CREATE TABLE zpfile_cleanup (FILEID integer primary key autoincrement, DIRID integer not null, NAME "
    "char(1024) not null,FILE_LMD char(256),FILE_SIZE __int64,FILE_OR_FOLDER integer DEFAULT 0,BKSET_LMD "
    "char(50), SYNC_DATE char(50),BACKUP_STATUS integer DEFAULT 0,BKSET_NAME char(50),HASH_VALUE "
    "char(80),THUMB integer DEFAULT 0,EXCLUDED integer DEFAULT 0,CONSIDERED integer DEFAULT 0 ,SEEK_ID "
    "char(50),FULLPATHSEEK_ID char(50),foreign key (DIRID) references zpfolder (DIRID),UNIQUE(dirid, name, "
    "bkset_name))";
const QString kChecksum = "CREATE TABLE zpchecksum (HASH_VALUE char(80) primary key, BACKUP_STATUS integer "
                          "DEFAULT 1,FULLPATHSEEK_ID "
                          "char(50),DIR_NAME char(50),FILE_NAME char(50),VERSION integer DEFAULT 0)";
const QString kCdpTemp =
    "CREATE TABLE cdp_temp (FILE_PATH char(1024) primary key, FILE_LMD char(256), FILE_SIZE "
    "__int64, BKSET_NAME char(50), THUMB integer DEFAULT 0, UPDATED_NAME char(256), "
    "UPDATE_TYPE integer )";

QMap<QString, QString> schema(const std::shared_ptr<QBDatabaseQueue> &queue)
{
    QMap<QString, QString> objects;
    queue->inDatabase([&](QBDatabase *db) {
        auto rs = db->executeQuery("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL");
        while (rs && rs->next())
            objects.insert(rs->stringForColumnIndex(0), rs->stringForColumnIndex(1));
    });
    return objects;
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}
} // namespace

class DataBaseControllerSchemaTest : public ControllerFixture {};

TEST_F(DataBaseControllerSchemaTest, FirstStartOfADedupAccountCreatesEveryFileAndTable)
{
    auto controller = make(true, 1);
    const QString dir = folder(true);
    EXPECT_EQ(controller->dbPath(), dir + "/bob.zp");
    EXPECT_EQ(controller->cleanupDBPath(), dir + "/bob_ac.zp");
    EXPECT_EQ(controller->cdpDbPath(), dir + "/cdptemp_bob.zp");
    EXPECT_EQ(controller->dbPath_Prev(), dir + "/bob_previous.zp");

    for (const auto &queue : {controller->qbdbq(), controller->cleanupQbDbQ()}) {
        const auto objects = schema(queue);
        EXPECT_EQ(objects.value("zpfolder"), kFolderDedup);
        EXPECT_EQ(objects.value("zpfile"), kFile);
        EXPECT_EQ(objects.value("zpfile_cleanup"), kCleanup);
        EXPECT_EQ(objects.value("zpchecksum"), kChecksum);
        EXPECT_EQ(objects.value("zpfolder_indx"), "CREATE INDEX zpfolder_indx ON zpfolder (NAME)");
        EXPECT_EQ(objects.value("zpfile_indx"), "CREATE INDEX zpfile_indx ON zpfile (NAME)");
        const QVariantList folders = rows(queue, "SELECT NAME, FILE_SIZE, LEVEL_NO FROM zpfolder");
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(folders[0].toMap().value("NAME"), "'/'");
        EXPECT_EQ(folders[0].toMap().value("FILE_SIZE").toInt(), 1024);
        EXPECT_EQ(folders[0].toMap().value("LEVEL_NO").toInt(), 0);
    }
    EXPECT_EQ(schema(controller->cdpQbDbQ()).value("cdp_temp"), kCdpTemp);

    // Owner-only, never world-writable.
    EXPECT_EQ(modeOf(dir), mode_t(0700));
    for (const QString &file : {controller->dbPath(), controller->cleanupDBPath(), controller->cdpDbPath()})
        EXPECT_EQ(modeOf(file), mode_t(0600)) << file.toStdString();
}

TEST_F(DataBaseControllerSchemaTest, FirstStartOfOtherAccountsHasNoRootRowChecksumTableOrJournal)
{
    for (int type : {0, 3}) {
        auto controller = make(false, type);
        const auto objects = schema(controller->qbdbq());
        EXPECT_EQ(objects.value("zpfolder"), kFolderOther);
        EXPECT_EQ(objects.value("zpfile"), kFile);
        EXPECT_FALSE(objects.contains("zpchecksum"));
        EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt(), 0);
        EXPECT_EQ(controller->cdpQbDbQ(), nullptr);
        EXPECT_FALSE(QFileInfo::exists(folder(false) + "/cdptemp_bob.zp"));
        EXPECT_FALSE(controller->updateCDPChangesDuringBackupWithDetailsForProfileNameForBackupType(
            {QVariantMap{{"Type", "Delete"}, {"filePath", "/x"}}}, kProfile, kOnline));
        EXPECT_TRUE(controller->fetchCdp_tempDataForUpdateType(4, kProfile, kOnline).isEmpty());
        controller.reset();
        QDir(folder(false)).removeRecursively();
    }
}

TEST_F(DataBaseControllerSchemaTest, DedupTypeTwoHasNoChecksumTable)
{
    auto controller = make(true, 2);
    EXPECT_FALSE(schema(controller->qbdbq()).contains("zpchecksum"));
}

TEST_F(DataBaseControllerSchemaTest, SecondStartCreatesNothingAndAnOldMainFileBecomesTheCleanupFile)
{
    {
        auto controller = make(true, 2);
        exec(controller->qbdbq(), "INSERT INTO zpfolder (NAME) VALUES ('marker')");
    }
    {
        // The cleanup file is there now: the main file stays and nothing is created again.
        auto controller = make(true, 2);
        EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder WHERE NAME = 'marker'").toInt(),
                  1);
        EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt(), 2);
    }
    ASSERT_TRUE(QFile::remove(folder(true) + "/bob_ac.zp"));
    auto controller = make(true, 2);
    EXPECT_EQ(
        value(controller->cleanupQbDbQ(), "SELECT COUNT(*) FROM zpfolder WHERE NAME = 'marker'").toInt(), 1);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT COUNT(*) FROM zpfolder").toInt(), 1); // a fresh main file
}

TEST_F(DataBaseControllerSchemaTest, PreviousStateCopyOfADedupAccount)
{
    {
        auto controller = make(true, 2);
        controller->addFilestoDBWithFilePathDetails({fileDetail(makeFile("p/one.txt"))}, kProfile, kOnline);
    }
    auto controller = make(true, 2);
    ASSERT_NE(controller->qbdbq_prev(), nullptr);
    EXPECT_EQ(value(controller->qbdbq_prev(), "SELECT COUNT(*) FROM zpfile").toInt(), 1);
    EXPECT_EQ(modeOf(controller->dbPath_Prev()), mode_t(0600));
    // The copy takes status changes of its own.
    EXPECT_TRUE(controller->updateStatusinCacheDBForFilePaths({{"input_data", QStringList{data("p/one.txt")}},
                                                               {"profile", kProfile},
                                                               {"backupType", kOnline},
                                                               {"input_data1", false}}));
    EXPECT_EQ(value(controller->qbdbq_prev(), "SELECT BACKUP_STATUS FROM zpfile").toInt(), 0);
    EXPECT_EQ(value(controller->qbdbq(), "SELECT BACKUP_STATUS FROM zpfile").toInt(), 1);
}

TEST_F(DataBaseControllerSchemaTest, OtherAccountsDropAPreviousStateCopy)
{
    QDir().mkpath(folder(false));
    QFile stale(folder(false) + "/bob_previous.zp");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    auto controller = make(false, 0);
    EXPECT_FALSE(stale.exists());
    EXPECT_EQ(controller->qbdbq_prev(), nullptr);
    EXPECT_TRUE(controller->updateStatusinCacheDBForFilePaths({}));
}

TEST_F(DataBaseControllerSchemaTest, ALinkInPlaceOfTheDatabaseFolderIsRefused)
{
    const QString parent = bundle.home() + "/.local/share/Quarvel/bob";
    QDir().mkpath(parent);
    QDir().mkpath(bundle.root() + "/elsewhere");
    ASSERT_TRUE(QFile::link(bundle.root() + "/elsewhere", parent + "/LDB_NEW"));
    auto controller = make(true, 2);
    EXPECT_EQ(controller->qbdbq(), nullptr);
    EXPECT_TRUE(QDir(bundle.root() + "/elsewhere").isEmpty());
    EXPECT_FALSE(controller->addFilestoDBWithFilePathDetails({fileDetail("/x/y")}, kProfile, kOnline));
}

TEST_F(DataBaseControllerSchemaTest, ALinkInPlaceOfADatabaseFileIsRefused)
{
    QDir().mkpath(folder(true));
    const QString target = bundle.root() + "/target.db";
    QFile(target).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(target, folder(true) + "/bob_ac.zp"));
    auto controller = make(true, 2);
    EXPECT_NE(controller->qbdbq(), nullptr);
    EXPECT_EQ(controller->cleanupQbDbQ(), nullptr);
    EXPECT_EQ(QFileInfo(target).size(), 0);
}
