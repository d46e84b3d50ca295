// The destination's listing database: its file and tables, journals and their merge, the direct
// apply and the queries.
#include "tests/engine/listing/ListingTestSupport.h"

#include "common/database/LocalQVDatabaseWrapper.h"

#include <QFile>

#include <sys/stat.h>

namespace {

QString journalIn(const QString &folder)
{
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.zpt*")}, QDir::Files);
    return names.isEmpty() ? QString() : folder + QLatin1Char('/') + names.first();
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

class ListingDatabaseTest : public ListingFixture {
protected:
    // Opens (creating) the listing of the account in the folder.
    QString open(const QString &dir, const QString &user = QStringLiteral("ann"))
    {
        LocalQVDatabaseWrapper wrapper;
        EXPECT_TRUE(wrapper.initializeDatabaseAtPath(dir, user, true));
        return LocalQVDatabaseWrapper::databasePath(dir, user);
    }

    // One journal with the given inserts and deletes, closed and merged into the folder's listing.
    bool journalAndMerge(const QString &dir, const QList<QVariantList> &inserts,
                         const QStringList &deletes = {}, const QString &user = QStringLiteral("ann"))
    {
        LocalQVDatabaseWrapper writer;
        writer.setMergePacing(0, {});
        EXPECT_TRUE(writer.initializeDatabaseAtPath(dir, user, false));
        for (const QVariantList &r : inserts)
            EXPECT_TRUE(writer.insertRecord(r, false, false));
        for (const QString &path : deletes)
            EXPECT_TRUE(writer.deleteRecord(path, false, false));
        writer.commitTransaction();
        writer.unInitializeDatabase();
        LocalQVDatabaseWrapper merger;
        merger.setMergePacing(0, {});
        return merger.cleanupDatabaseAtPath(dir + QLatin1Char('/'), user);
    }

    QStringList files(const QString &db)
    {
        return column(db, QStringLiteral("SELECT zpfolder.NAME || zpfile.NAME FROM zpfile JOIN zpfolder ON "
                                         "zpfile.DIRID = zpfolder.DIRID ORDER BY 1"));
    }
};

TEST_F(ListingDatabaseTest, OpeningMakesOwnerOnlyFileWithTablesAndOneRootRowOnce)
{
    const QString dir = folder(QStringLiteral("drive/.QuarvelLDB/ann"));
    const QString db = open(dir);
    EXPECT_EQ(modeOf(db), mode_t(0600));
    EXPECT_EQ(modeOf(dir), mode_t(0700));
    open(dir);
    const QVariantList roots = rows(db, QStringLiteral("SELECT NAME, FILE_SIZE, LEVEL_NO FROM zpfolder"));
    ASSERT_EQ(roots.size(), 1);
    EXPECT_EQ(roots[0].toMap().value(QStringLiteral("NAME")), QStringLiteral("'/'"));
    EXPECT_EQ(roots[0].toMap().value(QStringLiteral("FILE_SIZE")), QStringLiteral("1024"));
    EXPECT_EQ(roots[0].toMap().value(QStringLiteral("LEVEL_NO")), QStringLiteral("0"));
    EXPECT_EQ(
        column(
            db,
            QStringLiteral(
                "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite%' ORDER BY 1")),
        QStringList({QStringLiteral("zpfile_indx"), QStringLiteral("zpfolder_indx")}));
    // Keyed: SQLite alone cannot read it.
    QBDatabase plain(db);
    ASSERT_TRUE(plain.openWithOutKey());
    EXPECT_FALSE(plain.executeQuery(QStringLiteral("SELECT count(*) FROM zpfolder")));
    plain.close();

    // The dedup layout keeps a checksum where the plain one keeps a hash value.
    const QString dedupDb = open(folder(QStringLiteral("d")), QStringLiteral("dan"));
    const auto columns = [](const QString &file) {
        QStringList names;
        for (const QVariant &row : rows(file, QStringLiteral("PRAGMA table_info(zpfile)")))
            names.append(row.toMap().value(QStringLiteral("name")).toString());
        return names;
    };
    EXPECT_TRUE(columns(dedupDb).contains(QStringLiteral("CHECKSUM")));
    EXPECT_TRUE(columns(db).contains(QStringLiteral("HASH_VALUE")));
}

TEST_F(ListingDatabaseTest, DedupListingMustLieInANamedFolderBelowLDBNEW)
{
    const QString base = folder(QStringLiteral("drive/QuarvelLocal/LDBNEW/"));
    LocalQVDatabaseWrapper wrapper;
    EXPECT_FALSE(wrapper.initializeDatabaseAtPath(base, QStringLiteral("dan"), true));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("dan.zpenc")));
    EXPECT_FALSE(wrapper.initializeDatabaseAtPath(base, QStringLiteral("dan"), false)) << "no journal either";
    EXPECT_TRUE(wrapper.initializeDatabaseAtPath(base + QStringLiteral("R/"), QStringLiteral("dan"), true));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("R/dan.zpenc")));
}

TEST_F(ListingDatabaseTest, AnOlderDedupNameIsTakenOverAndTheDevicePathsFollow)
{
    const QString top = folder(QStringLiteral("drive/.QuarvelLDB"));
    const QString dir = top + QStringLiteral("/LDBNEW/R");
    const QString old = open(dir, QStringLiteral("dan"));
    ASSERT_TRUE(QFile::rename(old, dir + QStringLiteral("/dan_Dedup.zpenc")));
    QFile list(top + QStringLiteral("/dbpaths.xml"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("<dbpathinfo dbpath=\"/LDBNEW/R/dan_Dedup.zpenc\" />");
    list.close();

    open(dir, QStringLiteral("dan"));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/dan.zpenc")));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/dan_Dedup.zpenc")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), QByteArray("<dbpathinfo dbpath=\"/LDBNEW/R/dan.zpenc\" />"));
}

TEST_F(ListingDatabaseTest, JournalsHaveDistinctFatSafeNamesAndOnlyPlainOnesBecomeMergeable)
{
    const QString dir = folder(QStringLiteral("j"));
    open(dir);
    LocalQVDatabaseWrapper first;
    LocalQVDatabaseWrapper second;
    ASSERT_TRUE(first.initializeDatabaseAtPath(dir, QStringLiteral("ann"), false));
    ASSERT_TRUE(second.initializeDatabaseAtPath(dir, QStringLiteral("ann"), false));
    EXPECT_NE(first.tempFilePath(), second.tempFilePath());
    EXPECT_FALSE(first.tempFilePath().contains(QLatin1Char(':')));
    EXPECT_TRUE(first.tempFilePath().endsWith(QStringLiteral(".zpt.progress")));
    EXPECT_EQ(modeOf(first.tempFilePath()), mode_t(0600));
    first.commitTransaction();
    first.unInitializeDatabase();
    second.commitTransaction();
    second.unInitializeDatabase();
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.zpt")}, QDir::Files).size(), 2);

    LocalQVDatabaseWrapper wifi;
    wifi.setWifdUredodIndex(3);
    ASSERT_TRUE(wifi.initializeDatabaseAtPath(dir, QStringLiteral("ann"), false));
    EXPECT_TRUE(wifi.tempFilePath().endsWith(QStringLiteral(".zpt.wifi_3.progress")));
    wifi.commitTransaction();
    wifi.unInitializeDatabase();
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.zpt.wifi_3")}, QDir::Files).size(), 1);

    // A dedup account's journal keeps its unfinished name, so no merge takes it.
    const QString dedupDir = folder(QStringLiteral("jd"));
    open(dedupDir, QStringLiteral("dan"));
    LocalQVDatabaseWrapper dedup;
    dedup.setIsDedupServer(true);
    ASSERT_TRUE(dedup.initializeDatabaseAtPath(dedupDir, QStringLiteral("dan"), false));
    dedup.commitTransaction();
    dedup.unInitializeDatabase();
    EXPECT_TRUE(journalIn(dedupDir).endsWith(QStringLiteral(".progress")));
    EXPECT_FALSE(
        LocalQVDatabaseWrapper().cleanupDatabaseAtPath(dedupDir + QLatin1Char('/'), QStringLiteral("dan")));
}

TEST_F(ListingDatabaseTest, MergeAddsFoldersUpdatesByVersionRuleAndDeletesByExactName)
{
    const QString dir = folder(QStringLiteral("m"));
    const QString db = open(dir);
    ASSERT_TRUE(journalAndMerge(dir, {record(QStringLiteral("/a/b/c.txt"), 3)}));
    // The ancestors of a file, nearest first, then its own row in its folder.
    EXPECT_EQ(column(db, QStringLiteral("SELECT NAME FROM zpfolder ORDER BY DIRID")),
              QStringList({QStringLiteral("'/'"), QStringLiteral("'/a/b/'"), QStringLiteral("'/a/'")}));
    ASSERT_TRUE(
        journalAndMerge(dir, {record(QStringLiteral("/a/b/d.txt"), 3), record(QStringLiteral("/a/x/e.txt")),
                              record(QStringLiteral("/ab/f.txt")), record(QStringLiteral("/a/bxc.txt")),
                              record(QStringLiteral("/a/b_c.txt")), record(QStringLiteral("/a/B_c.txt"))}));
    EXPECT_EQ(files(db).size(), 7) << "names differing in case are two files";

    // Version rule of an existing row: 1 keeps the stored version, anything else replaces it.
    ASSERT_TRUE(journalAndMerge(
        dir, {record(QStringLiteral("/a/b/c.txt"), 1, 77), record(QStringLiteral("/a/b/d.txt"), 5, 88)}));
    const auto versionAndSize = [&](const QString &name) {
        const QVariantMap row =
            rows(db,
                 QStringLiteral("SELECT FILE_OR_FOLDER, FILE_SIZE, HASH_VALUE FROM zpfile "
                                "WHERE NAME = ?"),
                 {name})
                .value(0)
                .toMap();
        return QStringList{row.value(QStringLiteral("FILE_OR_FOLDER")).toString(),
                           row.value(QStringLiteral("FILE_SIZE")).toString(),
                           row.value(QStringLiteral("HASH_VALUE")).toString()};
    };
    EXPECT_EQ(versionAndSize(QStringLiteral("'c.txt'")),
              QStringList({QStringLiteral("3"), QStringLiteral("77"), QStringLiteral("1234566")}));
    EXPECT_EQ(versionAndSize(QStringLiteral("'d.txt'")),
              QStringList({QStringLiteral("5"), QStringLiteral("88"), QStringLiteral("1234566")}));

    // "_" is a plain character, and a folder delete takes the folder and all below it only.
    ASSERT_TRUE(journalAndMerge(dir, {}, {QStringLiteral("/a/b_c.txt"), QStringLiteral("/a/b/")}));
    EXPECT_EQ(files(db), QStringList({QStringLiteral("'/a/''B_c.txt'"), QStringLiteral("'/a/''bxc.txt'"),
                                      QStringLiteral("'/a/x/''e.txt'"), QStringLiteral("'/ab/''f.txt'")}));
    ASSERT_TRUE(journalAndMerge(dir, {}, {QStringLiteral("/a/")}));
    EXPECT_EQ(files(db), QStringList({QStringLiteral("'/ab/''f.txt'")}));
    EXPECT_EQ(column(db, QStringLiteral("SELECT NAME FROM zpfolder ORDER BY DIRID")),
              QStringList({QStringLiteral("'/'"), QStringLiteral("'/ab/'")}));
}

TEST_F(ListingDatabaseTest, TheLastChangeOfAPathInOneJournalWins)
{
    const QString dir = folder(QStringLiteral("last"));
    const QString db = open(dir);
    ASSERT_TRUE(journalAndMerge(dir, {record(QStringLiteral("/k/keep.txt"))}));
    // Recorded in this order into one journal: the delete replaces the insert of the same path.
    LocalQVDatabaseWrapper writer;
    ASSERT_TRUE(writer.initializeDatabaseAtPath(dir, QStringLiteral("ann"), false));
    ASSERT_TRUE(writer.insertRecord(record(QStringLiteral("/k/gone.txt")), false, false));
    ASSERT_TRUE(writer.deleteRecord(QStringLiteral("/k/gone.txt"), false, false));
    ASSERT_TRUE(writer.deleteRecord(QStringLiteral("/k/keep.txt"), false, false));
    ASSERT_TRUE(writer.insertRecord(record(QStringLiteral("/k/keep.txt"), 9), false, false));
    writer.commitTransaction();
    writer.unInitializeDatabase();
    ASSERT_TRUE(
        LocalQVDatabaseWrapper().cleanupDatabaseAtPath(dir + QLatin1Char('/'), QStringLiteral("ann")));
    EXPECT_EQ(files(db), QStringList({QStringLiteral("'/k/''keep.txt'")}));
    EXPECT_EQ(column(db, QStringLiteral("SELECT FILE_OR_FOLDER FROM zpfile")),
              QStringList({QStringLiteral("9")}));
    EXPECT_TRUE(journalIn(dir).isEmpty()) << "a merged journal goes";
}

TEST_F(ListingDatabaseTest, AJournalThatMeetsALockedListingIsKeptForTheNextMerge)
{
    const QString dir = folder(QStringLiteral("locked"));
    const QString db = open(dir);
    LocalQVDatabaseWrapper writer;
    ASSERT_TRUE(writer.initializeDatabaseAtPath(dir, QStringLiteral("ann"), false));
    ASSERT_TRUE(writer.insertRecord(record(QStringLiteral("/l/one.txt")), false, false));
    writer.commitTransaction();
    writer.unInitializeDatabase();

    QBDatabase holder(db);
    ASSERT_TRUE(holder.open());
    holder.setMaxBusyRetryTimeInterval(0);
    ASSERT_TRUE(holder.beginTransaction());
    ASSERT_TRUE(holder.executeUpdate(QStringLiteral("INSERT INTO zpfolder (NAME) VALUES ('''/held/''')")));
    LocalQVDatabaseWrapper merger;
    EXPECT_TRUE(merger.cleanupDatabaseAtPath(dir + QLatin1Char('/'), QStringLiteral("ann")));
    EXPECT_FALSE(journalIn(dir).isEmpty());
    holder.commit();
    holder.close();

    ASSERT_TRUE(
        LocalQVDatabaseWrapper().cleanupDatabaseAtPath(dir + QLatin1Char('/'), QStringLiteral("ann")));
    EXPECT_EQ(files(db), QStringList({QStringLiteral("'/l/''one.txt'")}));
    EXPECT_TRUE(journalIn(dir).isEmpty());
}

TEST_F(ListingDatabaseTest, QueriesAnswerFromTheListing)
{
    const QString dir = folder(QStringLiteral("q"));
    const QString db = open(dir);
    LocalQVDatabaseWrapper wrapper;
    ASSERT_TRUE(wrapper.initializeDatabaseAtPath(dir, QStringLiteral("ann"), true));
    ASSERT_TRUE(journalAndMerge(
        dir,
        {record(QStringLiteral("/x.txt"), 1), record(QStringLiteral("/Users/a/x/report.pdf"), 3),
         record(QStringLiteral("/Users/a/reports/q1.txt"), 2),
         record(QStringLiteral("/Users/a/other.txt"), 4), record(QStringLiteral("/Users/ab/report.txt"), 5),
         record(QStringLiteral("/hidden/h.txt"), 6, 1, QStringLiteral("0000/00/00 00:00:00"))}));
    const auto names = [](const QVariantList &list) {
        QStringList out;
        for (const QVariant &row : list)
            out.append(row.toMap().value(QStringLiteral("FileName")).toString());
        out.sort();
        return out;
    };

    // Browsing the root: top-level folders (full paths) first, then the root's files.
    const QVariantList root = wrapper.fetchChildrenForPath(QString());
    ASSERT_EQ(root.size(), 3) << names(root).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(root[0].toMap().value(QStringLiteral("FileType")), QStringLiteral("D"));
    EXPECT_EQ(root[2].toMap().value(QStringLiteral("FileName")), QStringLiteral("x.txt"));
    EXPECT_EQ(names(root.mid(0, 2)), QStringList({QStringLiteral("/Users/"), QStringLiteral("/hidden/")}));
    EXPECT_TRUE(wrapper.fetchChildrenForPath(QStringLiteral("hidden")).isEmpty())
        << "ignored rows stay hidden";

    struct Case {
        const char *what;
        QVariantList result;
        QStringList expected;
    };
    const Case cases[] = {
        {"name search below a root",
         wrapper.searchForKeyInsidePath({{QStringLiteral("SearchKey"), QStringLiteral("rep")},
                                         {QStringLiteral("PathRootForSearch"), QStringLiteral("/Users/a")}}),
         {QStringLiteral("/Users/a/reports/"), QStringLiteral("/Users/a/reports/q1.txt"),
          QStringLiteral("/Users/a/x/report.pdf")}},
        {"a folder tree",
         wrapper.searchEncryptedNameInsidePath(QStringLiteral("/Users/a")),
         {QStringLiteral("/Users/a/other.txt"), QStringLiteral("/Users/a/reports/q1.txt"),
          QStringLiteral("/Users/a/x/report.pdf")}},
        {"newer versions below a root, never a sibling that shares its start",
         wrapper.searchEncryptedNameInsidePathForFolderVersion(
             {{QStringLiteral("RootPath"), QStringLiteral("/Users/a")},
              {QStringLiteral("folderVersionInfo"), QStringLiteral("2")}}),
         {QStringLiteral("/Users/a/other.txt"), QStringLiteral("/Users/a/x/report.pdf")}},
        {"several names of one folder, a repeated one once",
         wrapper.searchEncryptedNameForPaths(
             {{QStringLiteral("Users/a"),
               QStringList{QStringLiteral("other.txt"), QStringLiteral("other.txt"),
                           QStringLiteral("missing.txt")}}}),
         {QStringLiteral("/Users/a/other.txt")}},
        {"one file",
         wrapper.searchEncryptedNameForPath(QStringLiteral("Users/ab/report.txt")),
         {QStringLiteral("/Users/ab/report.txt")}},
        {"files directly in folders",
         wrapper.searchEncryptedNameInsidePaths({QStringLiteral("Users/a")}),
         {QStringLiteral("/Users/a/other.txt")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(c.result), c.expected) << c.what;
    const QVariantMap detail =
        wrapper.searchEncryptedNameForPath(QStringLiteral("Users/a/x/report.pdf")).value(0).toMap();
    EXPECT_EQ(detail.value(QStringLiteral("VersionInfo")), QStringLiteral("3"));
    EXPECT_EQ(detail.value(QStringLiteral("encFilename")), QStringLiteral("enc/Users/a/x/report.pdf"));
    EXPECT_EQ(detail.value(QStringLiteral("mpcName")), QStringLiteral("Mac"));
    EXPECT_EQ(detail.value(QStringLiteral("folderID")), QStringLiteral("F1"));

    EXPECT_TRUE(wrapper.doesFileExistOnPortable(QStringLiteral("/x.txt")));
    EXPECT_FALSE(wrapper.doesFileExistOnPortable(QStringLiteral("/hidden/h.txt")));
    const QVariantMap empty = wrapper.getProperties(
        {{QStringLiteral("pathForInfo"), QStringLiteral("/nothing")}, {QStringLiteral("isFolder"), false}});
    EXPECT_EQ(empty.value(QStringLiteral("fileSize")), QStringLiteral("0.0"));
    EXPECT_EQ(empty.value(QStringLiteral("FileCount")), QStringLiteral("0"));
    EXPECT_EQ(empty.value(QStringLiteral("Status")), QStringLiteral("Success"));
    EXPECT_EQ(wrapper
                  .getProperties({{QStringLiteral("pathForInfo"), QStringLiteral("/Users/a")},
                                  {QStringLiteral("isFolder"), false}})
                  .value(QStringLiteral("FileCount")),
              QStringLiteral("3"));
    EXPECT_EQ(wrapper.usedQuotaForUser(dir + QLatin1Char('/'), QStringLiteral("ann")), 51.0);
    const auto all = wrapper.getAllFilesInside(QStringLiteral("/Users/a"));
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->contains(QStringLiteral("/Users/a/x/report.pdf")));
    EXPECT_TRUE(all->contains(QStringLiteral("/Users/a/x/")));
}

// The re-index writes folders with their depth and files under them, files of a folder without a
// row are not written, and the rows are kept by a compaction afterwards, which never makes a
// listing of its own.
TEST_F(ListingDatabaseTest, AReIndexWritesFoldersWithTheirDepthAndTheirFiles)
{
    const QString dir = folder(QStringLiteral("drive/.QuarvelLDB/ann"));
    LocalQVDatabaseWrapper wrapper;
    ASSERT_TRUE(wrapper.initializeDatabaseAtPath(dir, QStringLiteral("ann"), true));
    ASSERT_TRUE(wrapper.initializeReIndex());
    EXPECT_TRUE(wrapper.addFolderToDatabase({{QStringLiteral("FilePath"), QStringLiteral("/Mac/docs")},
                                             {QStringLiteral("FileModificationTime"), QStringLiteral("t")},
                                             {QStringLiteral("FileSize"), QStringLiteral("77")}}));
    const auto file = [](const QString &name, int version) {
        return QVariantMap{{QStringLiteral("FilePath"), name},
                           {QStringLiteral("FileModificationTime"), QStringLiteral("2024/01/02 03:04:05")},
                           {QStringLiteral("FileSize"), 5},
                           {QStringLiteral("VersionNumber"), version},
                           {QStringLiteral("folderID"), QStringLiteral("F1")},
                           {QStringLiteral("mpcName"), QStringLiteral("Mac")},
                           {QStringLiteral("encFilename"), QStringLiteral("e1")}};
    };
    EXPECT_TRUE(wrapper.addFilesToDatabase({file(QStringLiteral("report.txt"), 2), file(QStringLiteral("report.txt"), 3),
                                            file(QStringLiteral("photo.jpg"), 1)},
                                           QStringLiteral("/Mac/docs")));
    EXPECT_FALSE(wrapper.addFilesToDatabase({file(QStringLiteral("lost.txt"), 1)}, QStringLiteral("/Mac/none")));
    ASSERT_TRUE(wrapper.concludeReIndex());

    const QString db = LocalQVDatabaseWrapper::databasePath(dir, QStringLiteral("ann"));
    EXPECT_EQ(column(db, QStringLiteral("SELECT NAME || ' ' || FILE_LMD || ' ' || FILE_SIZE || ' ' || LEVEL_NO "
                                        "FROM zpfolder ORDER BY NAME")),
              QStringList({QStringLiteral("'/'  1024 0"), QStringLiteral("'/Mac/'  1024 2"),
                           QStringLiteral("'/Mac/docs/' t 77 2")}));
    EXPECT_EQ(column(db, QStringLiteral("SELECT NAME || ' ' || FILE_OR_FOLDER || ' ' || THUMB || ' ' || ENC_NAME "
                                        "FROM zpfile ORDER BY NAME")),
              QStringList({QStringLiteral("'photo.jpg' 1 1 e1"), QStringLiteral("'report.txt' 3 0 e1")}));

    QString error;
    EXPECT_TRUE(wrapper.vacuum(QStringLiteral("ann"), folder(QStringLiteral("drive/.QuarvelLDB")),
                               QStringLiteral("ann"), &error))
        << error.toStdString();
    EXPECT_EQ(files(db).size(), 2);
    EXPECT_FALSE(wrapper.vacuum(QStringLiteral("bob"), folder(QStringLiteral("drive/.QuarvelLDB")),
                                QStringLiteral("bob")));
    EXPECT_FALSE(QFile::exists(folder(QStringLiteral("drive/.QuarvelLDB")) + QStringLiteral("/bob/bob.zpenc")));
}

// Renames match names as they stand ("_" is no wildcard) and move a folder's whole tree.
TEST_F(ListingDatabaseTest, RenamesChangeOneFileOrAFolderTree)
{
    const QString dir = folder(QStringLiteral("r"));
    const QString db = open(dir);
    ASSERT_TRUE(journalAndMerge(dir, {record(QStringLiteral("/a/b_c.txt")), record(QStringLiteral("/a/bxc.txt")),
                                      record(QStringLiteral("/a/d/e.txt")), record(QStringLiteral("/ab/f.txt"))}));
    LocalQVDatabaseWrapper wrapper;
    ASSERT_TRUE(wrapper.initializeDatabaseAtPath(dir, QStringLiteral("ann"), true));
    const QVariantMap file{{QStringLiteral("OriginalPath"), QStringLiteral("/a/b_c.txt")},
                           {QStringLiteral("RenamedPath"), QStringLiteral("/a/new.txt")}};
    EXPECT_EQ(wrapper.renameFile(file).value(QStringLiteral("Status")), QStringLiteral("Success"));
    const QVariantMap missing{{QStringLiteral("OriginalPath"), QStringLiteral("/a/none.txt")},
                              {QStringLiteral("RenamedPath"), QStringLiteral("/a/x.txt")}};
    const QVariantMap failed = wrapper.renameFile(missing);
    EXPECT_EQ(failed.value(QStringLiteral("Status")), QStringLiteral("Failure"));
    EXPECT_EQ(failed.value(QStringLiteral("ErrorDesc")), QStringLiteral("Database update failed"));
    EXPECT_EQ(wrapper.renameFolder({{QStringLiteral("OriginalPath"), QStringLiteral("/a")},
                                    {QStringLiteral("RenamedPath"), QStringLiteral("/z")}})
                  .value(QStringLiteral("Status")),
              QStringLiteral("Success"));
    EXPECT_EQ(files(db), QStringList({QStringLiteral("'/ab/''f.txt'"), QStringLiteral("'/z/''bxc.txt'"),
                                      QStringLiteral("'/z/''new.txt'"), QStringLiteral("'/z/d/''e.txt'")}));
}
