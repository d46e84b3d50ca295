// The application's reader of a device's listing database, against a database made on disk.
#include "common/database/LocalListingTables.h"
#include "common/database/QBDatabase.h"
#include "app/foundation/AppLocalListingSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Row {
    QString path;
    qint64 size;
    qint64 version;
    QString date = QStringLiteral("2026/12/01 10:00:00");
};

class AppListingSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mTemp.isValid());
        mFolder = mTemp.path() + QStringLiteral("/device/");
        QDir().mkpath(mFolder);
        QBDatabase db(mFolder + QStringLiteral("ann.zpenc"));
        ASSERT_TRUE(db.open());
        LocalListingTables::configure(db);
        ASSERT_TRUE(LocalListingTables::createTables(db, false));
        const QList<Row> rows{
            {QStringLiteral("/Users/ann/a.txt"), 10, 1},
            {QStringLiteral("/Users/ann/report.doc"), 20, 3},
            {QStringLiteral("/Users/ann/docs/report2.doc"), 30, 1},
            {QStringLiteral("/Users/ann/docs/b.txt"), 40, 5},
            // "_" is no pattern: "/Users/ann_x" is no folder of "/Users/ann"
            {QStringLiteral("/Users/ann_x/report.doc"), 50, 1},
            {QStringLiteral("/Users/ann/gone.txt"), 60, 1, LocalListingTables::kIgnoredDate},
        };
        for (const Row &row : rows) {
            ASSERT_TRUE(LocalListingTables::insertAncestors(db, row.path, false));
            LocalListingTables::FileRow file;
            file.dirId = *LocalListingTables::dirIdOfFolder(db, LocalListingTables::parentOf(row.path));
            file.path = row.path;
            file.date = row.date;
            file.size = row.size;
            file.version = row.version;
            file.folderId = QStringLiteral("F1");
            file.mpc = QStringLiteral("mpc");
            file.encName = QStringLiteral("enc-") + QFileInfo(row.path).fileName();
            ASSERT_TRUE(LocalListingTables::writeFileRow(db, file, false));
        }
        db.close();
    }

    QVariantMap request(QVariantMap extra) const
    {
        extra.insert(QStringLiteral("LDBFolderPath"), mFolder);
        extra.insert(QStringLiteral("UserName"), QStringLiteral("ann"));
        return extra;
    }

    static QStringList names(const LocalListingSource::Answer &answer)
    {
        QStringList list;
        for (const QVariant &item : answer.items)
            list.append(item.toMap().value(QStringLiteral("FileName")).toString());
        list.sort();
        return list;
    }

    QTemporaryDir mTemp;
    QString mFolder;
    AppLocalListingSource mSource;
};

TEST_F(AppListingSource, ListsTheChildrenOfAFolderWithoutIgnoredRows)
{
    const auto answer = mSource.fetchChildrenForPath(request({{QStringLiteral("RootPath"), QStringLiteral("/Users/ann/")}}));
    ASSERT_EQ(answer.kind, LocalListingSource::Answer::Kind::Finished) << qPrintable(answer.error);
    EXPECT_EQ(names(answer), (QStringList{QStringLiteral("/Users/ann/docs/"), QStringLiteral("a.txt"),
                                          QStringLiteral("report.doc")}));
    for (const QVariant &item : answer.items) {
        const QVariantMap map = item.toMap();
        if (map.value(QStringLiteral("FileName")) == QLatin1String("report.doc")) {
            EXPECT_EQ(map.value(QStringLiteral("FileType")), QStringLiteral("F"));
            EXPECT_EQ(map.value(QStringLiteral("FileSize")), QStringLiteral("20"));
            EXPECT_EQ(map.value(QStringLiteral("VersionInfo")), QStringLiteral("3"));
        }
    }
}

TEST_F(AppListingSource, AnswersEachSearchForm)
{
    struct Case {
        const char *what;
        QVariantMap request;
        QStringList expected;
    };
    const QString root = QStringLiteral("/Users/ann");
    const QList<Case> cases{
        {"key search below a folder",
         {{QStringLiteral("opType"), 0}, {QStringLiteral("SearchKey"), QStringLiteral("report")},
          {QStringLiteral("PathRootForSearch"), root}},
         {QStringLiteral("/Users/ann/docs/report2.doc"), QStringLiteral("/Users/ann/report.doc")}},
        {"key search from a context menu stays in the folder",
         {{QStringLiteral("opType"), 0}, {QStringLiteral("SearchKey"), QStringLiteral("report")},
          {QStringLiteral("PathRootForSearch"), root}, {QStringLiteral("isContextualMenuSearch"), QStringLiteral("YES")}},
         {QStringLiteral("/Users/ann/report.doc")}},
        {"a folder's own name holds the key: the folder, then every match below",
         {{QStringLiteral("opType"), 0}, {QStringLiteral("SearchKey"), QStringLiteral("doc")},
          {QStringLiteral("PathRootForSearch"), root}},
         {QStringLiteral("/Users/ann/docs/"), QStringLiteral("/Users/ann/docs/b.txt"),
          QStringLiteral("/Users/ann/docs/report2.doc"), QStringLiteral("/Users/ann/report.doc")}},
        {"from a context menu, the folder and the files directly inside",
         {{QStringLiteral("opType"), 0}, {QStringLiteral("SearchKey"), QStringLiteral("doc")},
          {QStringLiteral("PathRootForSearch"), root}, {QStringLiteral("isContextualMenuSearch"), QStringLiteral("YES")}},
         {QStringLiteral("/Users/ann/docs/"), QStringLiteral("/Users/ann/report.doc")}},
        {"a user's wildcard matches any text, \"_\" only itself",
         {{QStringLiteral("opType"), 0}, {QStringLiteral("SearchKey"), QStringLiteral("re%2.doc")},
          {QStringLiteral("PathRootForSearch"), QStringLiteral("/")}},
         {QStringLiteral("/Users/ann/docs/report2.doc")}},
        {"an underscore is no pattern",
         {{QStringLiteral("opType"), 0}, {QStringLiteral("SearchKey"), QStringLiteral("ann_")},
          {QStringLiteral("PathRootForSearch"), QStringLiteral("/Users")}},
         {QStringLiteral("/Users/ann_x/"), QStringLiteral("/Users/ann_x/report.doc")}},
        {"items inside a folder",
         {{QStringLiteral("opType"), 1}, {QStringLiteral("RootPath"), QStringLiteral("/Users/ann/docs/")}},
         {QStringLiteral("/Users/ann/docs/b.txt"), QStringLiteral("/Users/ann/docs/report2.doc")}},
        {"items newer than a folder version",
         {{QStringLiteral("opType"), 1}, {QStringLiteral("RootPath"), root},
          {QStringLiteral("folderVersionInfo"), QStringLiteral("2")}},
         {QStringLiteral("/Users/ann/docs/b.txt"), QStringLiteral("/Users/ann/report.doc")}},
        {"one item",
         {{QStringLiteral("opType"), 2}, {QStringLiteral("RootPath"), QStringLiteral("/Users/ann/a.txt")}},
         {QStringLiteral("/Users/ann/a.txt")}},
        {"named items of two folders",
         {{QStringLiteral("opType"), 3},
          {QStringLiteral("Paths"), QStringList{QStringLiteral("/Users/ann/a.txt"), QStringLiteral("/Users/ann/docs/b.txt"),
                                                QStringLiteral("/Users/ann/missing.txt")}}},
         {QStringLiteral("/Users/ann/a.txt"), QStringLiteral("/Users/ann/docs/b.txt")}},
        {"items inside several folders",
         {{QStringLiteral("opType"), 4},
          {QStringLiteral("Paths"), QStringList{QStringLiteral("/Users/ann/docs"), QStringLiteral("/Users/ann_x/")}}},
         {QStringLiteral("/Users/ann/docs/b.txt"), QStringLiteral("/Users/ann/docs/report2.doc"),
          QStringLiteral("/Users/ann_x/report.doc")}},
    };
    for (const Case &c : cases) {
        const auto answer = mSource.searchListing(request(c.request));
        ASSERT_EQ(answer.kind, LocalListingSource::Answer::Kind::Finished) << c.what << ": " << qPrintable(answer.error);
        EXPECT_EQ(names(answer), c.expected) << c.what;
    }
    const auto one = mSource.searchListing(
        request({{QStringLiteral("opType"), 2}, {QStringLiteral("RootPath"), QStringLiteral("Users/ann/a.txt")}}));
    ASSERT_EQ(one.items.size(), 1);
    const auto found = mSource.searchListing(request({{QStringLiteral("opType"), 0}, {QStringLiteral("SearchKey"), QStringLiteral("doc")},
                                                      {QStringLiteral("PathRootForSearch"), root}}));
    ASSERT_FALSE(found.items.isEmpty());
    EXPECT_EQ(found.items.first().toMap().value(QStringLiteral("FileType")), QStringLiteral("D"));
    EXPECT_EQ(found.items.first().toMap().value(QStringLiteral("FileSize")), QStringLiteral("-"));
    EXPECT_EQ(found.items.last().toMap().value(QStringLiteral("FileType")), QStringLiteral("F"));
    const QVariantMap record = one.items.first().toMap();
    EXPECT_EQ(record.value(QStringLiteral("encFilename")), QStringLiteral("enc-a.txt"));
    EXPECT_EQ(record.value(QStringLiteral("folderID")), QStringLiteral("F1"));
    EXPECT_EQ(record.value(QStringLiteral("mpcName")), QStringLiteral("mpc"));
}

TEST_F(AppListingSource, PropertiesAndTotals)
{
    const QVariantMap totals = mSource.getProperties(
        request({{QStringLiteral("pathForInfo"), QStringLiteral("/Users/ann")}, {QStringLiteral("isFolder"), false}}));
    EXPECT_EQ(totals.value(QStringLiteral("Status")), QStringLiteral("Success"));
    EXPECT_EQ(totals.value(QStringLiteral("fileSize")).toDouble(), 100.0);
    EXPECT_EQ(totals.value(QStringLiteral("FileCount")), QStringLiteral("4"));
}

TEST_F(AppListingSource, AnUnreadableDatabaseFailsEveryQuestion)
{
    QFile::link(mFolder + QStringLiteral("ann.zpenc"), mFolder + QStringLiteral("bob.zpenc"));
    const QList<QVariantMap> places{
        {{QStringLiteral("LDBFolderPath"), mFolder + QStringLiteral("none/")}, {QStringLiteral("UserName"), QStringLiteral("ann")}},
        // a link is never followed
        {{QStringLiteral("LDBFolderPath"), mFolder}, {QStringLiteral("UserName"), QStringLiteral("bob")}},
        // the user name is no path
        {{QStringLiteral("LDBFolderPath"), mFolder + QStringLiteral("x")}, {QStringLiteral("UserName"), QStringLiteral("../device/ann")}},
    };
    for (QVariantMap place : places) {
        place.insert(QStringLiteral("RootPath"), QStringLiteral("/Users/ann"));
        place.insert(QStringLiteral("opType"), 1);
        EXPECT_EQ(mSource.fetchChildrenForPath(place).kind, LocalListingSource::Answer::Kind::Failed);
        const auto search = mSource.searchListing(place);
        EXPECT_EQ(search.kind, LocalListingSource::Answer::Kind::Failed);
        EXPECT_FALSE(search.error.isEmpty());
        place.insert(QStringLiteral("pathForInfo"), QStringLiteral("/Users/ann"));
        const QVariantMap properties = mSource.getProperties(place);
        EXPECT_EQ(properties.value(QStringLiteral("Status")), QStringLiteral("Failure"));
        EXPECT_EQ(properties.value(QStringLiteral("ErrorMssg")), QStringLiteral("LDB cannot be accessed"));
    }
}

// A listing that opens but whose statements fail (here: no file table) answers with the failure,
// not with the rows that happened to come before it.
TEST_F(AppListingSource, AFailedStatementIsAFailureNotAnEmptyOrPartialAnswer)
{
    {
        QBDatabase db(mFolder + QStringLiteral("carl.zpenc"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate(QStringLiteral(
            "CREATE table zpfolder (DIRID integer primary key autoincrement, NAME char(1024) not null,"
            "FILE_LMD char(256),FILE_SIZE __int64,LEVEL_NO integer DEFAULT 0,UNIQUE(NAME))")));
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO zpfolder (NAME, FILE_LMD) VALUES(?,?)"),
                                     QStringLiteral("'/Users/report/'"),
                                     QStringLiteral("2026/12/01 10:00:00")));
        db.close();
    }
    const QVariantMap place{{QStringLiteral("LDBFolderPath"), mFolder},
                            {QStringLiteral("UserName"), QStringLiteral("carl")}};
    const QList<QVariantMap> questions{
        {{QStringLiteral("opType"), 0},
         {QStringLiteral("SearchKey"), QStringLiteral("report")},
         {QStringLiteral("PathRootForSearch"), QStringLiteral("/")}},
        {{QStringLiteral("opType"), 1}, {QStringLiteral("RootPath"), QStringLiteral("/Users")}},
        {{QStringLiteral("opType"), 3},
         {QStringLiteral("Paths"), QStringList{QStringLiteral("/Users/a.txt")}}},
    };
    for (QVariantMap question : questions) {
        SCOPED_TRACE(question.value(QStringLiteral("opType")).toInt());
        question.insert(place);
        const auto answer = mSource.searchListing(question);
        EXPECT_EQ(answer.kind, LocalListingSource::Answer::Kind::Failed);
        EXPECT_TRUE(answer.error.contains(QStringLiteral("zpfile"))) << answer.error.toStdString();
    }
}

} // namespace
