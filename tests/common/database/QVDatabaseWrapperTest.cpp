#include "tests/support/QtPrinters.h"

#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QVDatabaseWrapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A stored path: two backslashes, then the components joined by backslashes.
QString stored(const QString &slashPath)
{
    return "\\\\" + QString(slashPath).replace('/', '\\');
}

struct Row {
    QString path;
    QString lmd = "2024-01-01";
    qint64 size = 1;
    bool folder = false;
    QString operation = "INSERT";
    QVariant bkset = "b";
    QVariant sync = "s";
};

struct MainRow {
    QString lmd;
    qint64 size = 0;
    QString bkset;
    QString sync;
};

class FileList : public ::testing::Test {
protected:
    // The merge joins folder and name without a separator, so the folder ends with one.
    QString folder() const { return mDir.path() + "/"; }
    QString mainPath() const { return folder() + "alice.zp"; }

    void makeMain(const QList<Row> &rows, bool sixColumns = false) const
    {
        QBDatabase db(mainPath());
        ASSERT_TRUE(db.openWithOutKey());
        if (sixColumns) {
            ASSERT_TRUE(
                db.executeUpdate("CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD "
                                 "char(256),FILE_SIZE __int64, ENC_METHOD char(3), ENC_PSWD char(300), "
                                 "FILE_OR_FOLDER bool)"));
            for (const Row &r : rows)
                ASSERT_TRUE(db.executeUpdate("INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?)", r.path, r.lmd,
                                             r.size, "", "", r.folder));
            return;
        }
        ASSERT_TRUE(db.executeUpdate(QVDatabaseWrapper::kCreateMainTable));
        for (const Row &r : rows)
            ASSERT_TRUE(db.executeUpdate("INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?,?,?)", r.path, r.lmd,
                                         r.size, "", "", r.folder, r.bkset, r.sync));
    }

    // A finished progress file, written directly (the wrapper's sessions wait a second each).
    QString writeJournal(const QString &name, const QList<Row> &rows) const
    {
        const QString path = folder() + name + ".zpt";
        QBDatabase db(path);
        EXPECT_TRUE(db.openWithOutKey());
        EXPECT_TRUE(db.executeUpdate(QVDatabaseWrapper::kCreateProgressTable));
        for (const Row &r : rows)
            EXPECT_TRUE(db.executeUpdate("INSERT INTO FILE_TABLE_TEMP VALUES(?,?,?,?,?,?,?,?,?)", r.path,
                                         r.lmd, r.size, "", "", r.folder, r.operation, r.bkset, r.sync));
        db.close();
        return path;
    }

    QMap<QString, MainRow> mainRows() const
    {
        QBDatabase db(mainPath());
        EXPECT_TRUE(db.openWithOutKey());
        QMap<QString, MainRow> rows;
        auto rs = db.executeQuery("SELECT * FROM FILE_TABLE");
        while (rs && rs->next())
            rows.insert(rs->stringForColumn("FILEPATH"),
                        {rs->stringForColumn("FILE_LMD"), rs->longForColumn("FILE_SIZE"),
                         rs->stringForColumn("BKSET_LMD"), rs->stringForColumn("SYNC_DATE")});
        return rows;
    }

    QStringList mainPaths() const { return mainRows().keys(); }

    QTemporaryDir mDir;
};

} // namespace

TEST_F(FileList, ProgressSessionsGetTheirOwnFilesAndOnlyFinishedOnesAreMerged)
{
    QVDatabaseWrapper first;
    QString error;
    QString firstPath;
    ASSERT_TRUE(first.initializeDatabaseAtPathFor1000(folder(), "alice", false, &error, &firstPath))
        << error.toStdString();
    EXPECT_TRUE(firstPath.endsWith(" +0000.zpt.progress")) << firstPath.toStdString();
    EXPECT_TRUE(QFileInfo::exists(firstPath));
    const QVariantList record{stored("home/a.txt"), "2024-02-02", qint64(5), "A", "P", false, "b1", "s1"};
    EXPECT_TRUE(first.insertRecord(record, false, false, &error));
    error.clear();
    EXPECT_FALSE(first.insertRecord(record, false, false, &error));
    EXPECT_TRUE(error.contains("UNIQUE", Qt::CaseInsensitive)) << error.toStdString();
    error.clear();
    EXPECT_FALSE(first.insertRecord(record.mid(0, 7), false, false, &error)) << "a short record is refused";
    EXPECT_TRUE(error.isEmpty());
    first.unInitializeDatabase(nullptr);
    EXPECT_FALSE(QFileInfo::exists(firstPath));
    EXPECT_TRUE(QFileInfo::exists(firstPath.chopped(9)));

    QVDatabaseWrapper second;
    ASSERT_TRUE(second.initializeDatabaseAtPath(folder(), "alice", false, &error));
    EXPECT_NE(second.tempFilePath(), firstPath);
    EXPECT_TRUE(second.insertRecord({stored("home/b.txt"), "d", qint64(1), "", "", false, "NA", "NA"}, false,
                                    false, nullptr));
    second.closeDatabase();

    // The session still being written stays; the finished one is merged and goes.
    QVDatabaseWrapper merger;
    EXPECT_TRUE(merger.cleanupDatabaseAtPath(folder(), "alice", &error)) << error.toStdString();
    EXPECT_EQ(mainPaths(), QStringList{stored("home/a.txt")});
    EXPECT_EQ(mainRows().value(stored("home/a.txt")).bkset, "b1");
    EXPECT_FALSE(QFileInfo::exists(firstPath.chopped(9)));
    EXPECT_TRUE(QFileInfo::exists(second.tempFilePath()));
    EXPECT_FALSE(merger.cleanupDatabaseAtPath(folder(), "alice", nullptr));
}

TEST_F(FileList, ListingModeReportsAnExistingTableOnlyWhenAskedAndRefusesDeletes)
{
    makeMain({{stored("a")}});
    QVDatabaseWrapper wrapper;
    QString error;
    EXPECT_FALSE(wrapper.initializeDatabaseAtPath(mDir.path(), "alice", true, &error));
    EXPECT_TRUE(error.contains("already exists")) << error.toStdString();
    EXPECT_TRUE(wrapper.initializeDatabaseAtPath(mDir.path(), "alice", true, nullptr));
    EXPECT_TRUE(
        wrapper.insertRecord({stored("b"), "d", qint64(2), "", "", false, "NA", "NA"}, false, true, nullptr));
    EXPECT_FALSE(wrapper.deleteRecord(stored("a"), false, true, &error));
    EXPECT_FALSE(wrapper.insertValues({1, 2, 3}, "FILE_TABLE; DROP TABLE FILE_TABLE", nullptr));
    wrapper.closeDatabase();
    EXPECT_EQ(mainPaths(), (QStringList{stored("a"), stored("b")}));
}

TEST_F(FileList, MergeRunsInsertsThenDeletesThenUpdatesThenRenames)
{
    makeMain({{stored("f/old")}, {stored("g/a"), "old-date", 1}, {stored("d/keep")}});
    // Written in the opposite order to the one the merge applies.
    writeJournal("2024-01-01 10:00:00 +0000", {{stored("g"), stored("h"), 0, true, "RENAME"},
                                               {stored("g/a"), "new-date", 5, false, "UPDATE"},
                                               {stored("f") + "\\", "NA", 0, false, "DELETE"},
                                               {stored("f/new1"), "d", 1, false, "INSERT"},
                                               {stored("g/b"), "d", 2, false, "INSERT"}});
    QVDatabaseWrapper wrapper;
    EXPECT_TRUE(wrapper.cleanupDatabaseAtPath(folder(), "alice", nullptr));
    const auto rows = mainRows();
    EXPECT_EQ(rows.keys(), (QStringList{stored("d/keep"), stored("h/a"), stored("h/b")}));
    EXPECT_EQ(rows.value(stored("h/a")).lmd, "new-date");
    EXPECT_EQ(rows.value(stored("h/a")).size, 5);
}

TEST_F(FileList, FolderRenameMovesTheFolderAndItsDescendantsOnly)
{
    makeMain({{stored("g"), "d", 0, true},
              {stored("g/a")},
              {stored("g/sub/deep")},
              {stored("gx/c")},
              {stored("g_sibling/c")},
              {stored("G/upper")},
              // A non-Vorn account keeps a backslash of a name as it is: file "\r" in folder "r".
              {stored("r") + "\\\\r"}});
    writeJournal("2024-01-01 10:00:00 +0000",
                 {{stored("g") + "\\", stored("moved/g") + "\\", 0, true, "RENAME"},
                  {stored("r"), stored("t"), 0, true, "RENAME"}});
    QVDatabaseWrapper wrapper;
    EXPECT_TRUE(wrapper.cleanupDatabaseAtPath(folder(), "alice", nullptr));
    QStringList expected{stored("moved/g"),    stored("moved/g/a"),   stored("moved/g/sub/deep"),
                         stored("gx/c"),       stored("g_sibling/c"), stored("G/upper"),
                         stored("t") + "\\\\r"};
    expected.sort();
    EXPECT_EQ(mainPaths(), expected);
}

TEST_F(FileList, FileRenameAndUpdateMatchQuotesAsStored)
{
    // The stored form doubles quotes; the merge matches them as they are.
    makeMain({{stored("it''s/a")}, {stored("b")}});
    writeJournal("2024-01-01 10:00:00 +0000", {{stored("it''s/a"), stored("it''s/z"), 0, false, "RENAME"},
                                               {stored("b"), "later", 9, false, "UPDATE"},
                                               {stored("absent"), "x", 3, false, "UPDATE"}});
    QVDatabaseWrapper wrapper;
    EXPECT_TRUE(wrapper.cleanupDatabaseAtPath(folder(), "alice", nullptr));
    const auto rows = mainRows();
    EXPECT_EQ(rows.keys(), (QStringList{stored("b"), stored("it''s/z")}));
    EXPECT_EQ(rows.value(stored("b")).lmd, "later");
    EXPECT_EQ(rows.value(stored("b")).size, 9);
}

TEST_F(FileList, SixColumnTableGetsTheTwoDateColumnsAndInsertsOfKnownPathsUpdateThem)
{
    makeMain({{stored("old")}, {stored("known"), "d1", 1}}, true);
    writeJournal("2024-01-01 10:00:00 +0000",
                 {{stored("new"), "d2", 2, false, "INSERT", "b2", "s2"},
                  {stored("known"), "d3", 3, false, "INSERT", QVariant(), "s3"}});
    QVDatabaseWrapper wrapper;
    EXPECT_TRUE(wrapper.cleanupDatabaseAtPath(folder(), "alice", nullptr));
    QBDatabase db(mainPath());
    ASSERT_TRUE(db.openWithOutKey());
    auto rs = db.executeQuery("SELECT * FROM FILE_TABLE");
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->columnCount(), 8);
    rs->close();
    const auto rows = mainRows();
    EXPECT_EQ(rows.value(stored("old")).bkset, "NA");
    EXPECT_EQ(rows.value(stored("old")).sync, "NA");
    EXPECT_EQ(rows.value(stored("new")).bkset, "b2");
    EXPECT_EQ(rows.value(stored("new")).sync, "s2");
    EXPECT_EQ(rows.value(stored("known")).lmd, "d3");
    EXPECT_EQ(rows.value(stored("known")).size, 3);
    EXPECT_EQ(rows.value(stored("known")).bkset, "NA");
    EXPECT_EQ(rows.value(stored("known")).sync, "s3");
}

TEST_F(FileList, AJournalIsDeletedOnlyOnceItsMergeCommitted)
{
    makeMain({{stored("a")}});
    const QString journal = writeJournal("2024-01-01 10:00:00 +0000", {{stored("b")}});
    QFile corrupt(folder() + "2024-01-01 09:00:00 +0000.zpt");
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray(4096, 'x'));
    corrupt.close();
    {
        // Another connection holds the main database: the merge cannot commit.
        QBDatabase holder(mainPath());
        ASSERT_TRUE(holder.openWithOutKey());
        ASSERT_TRUE(holder.beginTransaction());
        QVDatabaseWrapper wrapper;
        QString error;
        EXPECT_FALSE(wrapper.cleanupDatabaseAtPath(folder(), "alice", &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(journal));
        holder.rollback();
    }
    QVDatabaseWrapper wrapper;
    EXPECT_TRUE(wrapper.cleanupDatabaseAtPath(folder(), "alice", nullptr));
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_EQ(mainPaths(), (QStringList{stored("a"), stored("b")}));
    EXPECT_TRUE(corrupt.exists()) << "a journal that cannot be read is kept, not thrown away";
}

TEST_F(FileList, PatternsMatchPercentUnderscoreAndCaseLiterally)
{
    makeMain({{stored("p%/f"), "d", 1},
              {stored("pzz/f"), "d", 2},
              {stored("A/f"), "d", 4},
              {stored("a/f"), "d", 8},
              {stored("a_b/f"), "d", 16},
              {stored("axb/f"), "d", 32}});
    writeJournal("2024-01-01 10:00:00 +0000", {{stored("p%") + "\\", "NA", 0, false, "DELETE"},
                                               {stored("A") + "\\", "NA", 0, false, "DELETE"}});
    QVDatabaseWrapper wrapper;
    EXPECT_TRUE(wrapper.cleanupDatabaseAtPath(folder(), "alice", nullptr));
    EXPECT_EQ(mainPaths(), (QStringList{stored("a/f"), stored("a_b/f"), stored("axb/f"), stored("pzz/f")}));

    qint64 count = -1;
    EXPECT_EQ(wrapper.getFolderSize(folder(), stored("a_b"), &count, "alice", false, nullptr), 16.0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(wrapper.usedQuotaForUser("alice", folder(), "alice", "/", false, nullptr), 8.0 + 16 + 32 + 2);

    wrapper.openDatabaseAtPath(mDir.path(), "alice.zp", nullptr);
    QString path;
    QStringList walked;
    for (bool found = wrapper.findFirst({}, "*", &path, nullptr, nullptr, nullptr, false, nullptr); found;
         found = wrapper.findNext({}, "*", &path, nullptr, nullptr, nullptr, false, nullptr))
        walked.append(path);
    EXPECT_EQ(walked, (QStringList{stored("a/f"), stored("a_b/f"), stored("axb/f"), stored("pzz/f")}));
    QString size;
    QString error;
    EXPECT_TRUE(wrapper.findFirst({}, stored("a_b*"), &path, nullptr, &size, nullptr, false, nullptr));
    EXPECT_EQ(path, stored("a_b/f"));
    EXPECT_EQ(size, "16");
    EXPECT_FALSE(wrapper.findNext({}, {}, &path, nullptr, nullptr, nullptr, false, &error));
    EXPECT_EQ(error, "No Records");
}

TEST_F(FileList, EmptyOrMissingMainTableHasNoQuota)
{
    QVDatabaseWrapper wrapper;
    QString error;
    EXPECT_EQ(wrapper.usedQuotaForUser("alice", folder(), "alice", "/", false, &error), 0.0);
    EXPECT_FALSE(error.isEmpty()) << "a missing database is reported, not made";
    EXPECT_FALSE(QFileInfo::exists(mainPath()));
    makeMain({});
    EXPECT_EQ(wrapper.usedQuotaForUser("alice", folder(), "alice", "/", false, nullptr), 0.0);
}

TEST(FileListScramble, KeepsSeparatorsAndLengthAndComesBack)
{
    const QString paths[] = {"\\\\Users\\it''s\\a/b.txt",
                             QString::fromUtf8("\\\\r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x98\x80"),
                             QString("\\\\ \x20!\"#$%&()*+,-.09:;<=>?@AZ[]^_`az{|}~"),
                             QString(QChar(0xD7FF)) + QChar(0xE000) + QChar(0xFFFF) + QChar(0x0001)};
    for (const QString &path : paths) {
        const QString scrambled = QVDatabaseWrapper::encryptPath(path);
        EXPECT_EQ(scrambled.size(), path.size());
        EXPECT_NE(scrambled, path);
        EXPECT_EQ(QVDatabaseWrapper::decryptPath(scrambled), path);
        for (qsizetype i = 0; i < path.size(); ++i) {
            const QChar c = path.at(i);
            if (c == '\'' || c == '/' || c == '\\' || c.isSurrogate())
                EXPECT_EQ(scrambled.at(i), c);
            else
                EXPECT_FALSE(scrambled.at(i) == '\'' || scrambled.at(i) == '/' || scrambled.at(i) == '\\' ||
                             scrambled.at(i).isSurrogate());
        }
        EXPECT_EQ(QString::fromUtf8(scrambled.toUtf8()), scrambled) << "scrambled text stays valid UTF-16";
    }
    EXPECT_EQ(QVDatabaseWrapper::encryptPath("a"), "h");
}
