// The queued access to a destination's listing, and the path forms of the listings.
#include "tests/engine/listing/ListingTestSupport.h"

#include "common/database/ListingPaths.h"
#include "engine/listing/LocalListingQueue.h"

#include <QFile>

#include <sys/stat.h>

class ListingQueueTest : public ListingFixture {};

TEST_F(ListingQueueTest, BatchesInsertUpdateAndDeleteThroughTheQueue)
{
    const QString db = folder(QStringLiteral("new/folder/ann.zpenc"));
    auto queue = LocalListingQueue::make(db, false, {});
    ASSERT_TRUE(queue);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(db).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(column(db, QStringLiteral("SELECT NAME FROM zpfolder")), QStringList({QStringLiteral("'/'")}));

    queue->updateLocalDatabase({record(QStringLiteral("/a/b/c.txt"), 2), record(QStringLiteral("/x.txt"))},
                               0);
    queue->updateLocalDatabase(QVariantList{QVariant(record(QStringLiteral("/a/b/c.txt"), 4, 99))}, 0);
    EXPECT_EQ(
        column(db, QStringLiteral("SELECT zpfolder.NAME || zpfile.NAME || zpfile.FILE_OR_FOLDER || ' ' || "
                                  "zpfile.FILE_SIZE FROM zpfile JOIN zpfolder USING (DIRID) ORDER BY 1")),
        QStringList({QStringLiteral("'/''x.txt'2 10"), QStringLiteral("'/a/b/''c.txt'4 99")}));

    const auto found = queue->selectQueryLocalDatabase(
        {{QStringLiteral("operationType"), 5}, {QStringLiteral("data"), QStringLiteral("/a")}});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(found->first().toMap().value(QStringLiteral("FileName")), QStringLiteral("/a/b/c.txt"));
    for (int type : {1, 6})
        EXPECT_FALSE(queue->selectQueryLocalDatabase({{QStringLiteral("operationType"), type}})) << type;

    queue->updateLocalDatabase(QVariantList{QStringLiteral("/a/")}, 1);
    EXPECT_EQ(column(db, QStringLiteral("SELECT NAME FROM zpfile")),
              QStringList({QStringLiteral("'x.txt'")}));

    // The same file again: nothing is added.
    queue.reset();
    ASSERT_TRUE(LocalListingQueue::make(db, false, {}));
    EXPECT_EQ(column(db, QStringLiteral("SELECT count(*) FROM zpfolder")),
              QStringList({QStringLiteral("1")}));
}

TEST_F(ListingQueueTest, DedupRecordsStoreChecksumsAndOneWithoutUpdatesTheRow)
{
    const QString db = folder(QStringLiteral("drive/.QuarvelLDB/LDBNEW/R/dan.zpenc"));
    auto queue = LocalListingQueue::make(db, true, {});
    ASSERT_TRUE(queue);
    const auto dedupRecord = [](const QString &path, const QString &checksum, qint64 size) {
        QVariantList r = record(path, 2, size);
        r.insert(1, checksum);
        return QVariant(r);
    };
    const auto files = [&] {
        return column(db,
                      QStringLiteral("SELECT zpfolder.NAME || zpfile.NAME FROM zpfile JOIN zpfolder USING "
                                     "(DIRID) ORDER BY 1"));
    };
    queue->localDBInsertOperation({dedupRecord(QStringLiteral("/R/a/one.txt"), QStringLiteral("c1"), 1),
                                   dedupRecord(QStringLiteral("/R/a/none.txt"), QString(), 2),
                                   dedupRecord(QStringLiteral("/x.txt"), QStringLiteral("c3"), 3)});
    EXPECT_EQ(files(), QStringList({QStringLiteral("'/''x.txt'"), QStringLiteral("'/R/a/''one.txt'")}))
        << "a record without checksum adds no row; a root file lands in '/'";
    queue->localDBInsertOperation({dedupRecord(QStringLiteral("/R/a/one.txt"), QString(), 50)});
    EXPECT_EQ(column(db, QStringLiteral("SELECT FILE_SIZE || ' ' || CHECKSUM FROM zpfile WHERE NAME = ?"),
                     {QStringLiteral("'one.txt'")}),
              QStringList({QStringLiteral("50 c1")}));
    queue->localDBDeleteOperation({QStringLiteral("/R/")});
    EXPECT_EQ(files(), QStringList({QStringLiteral("'/''x.txt'")}));
}

TEST_F(ListingQueueTest, ALinkOrAFileOfAnotherKindIsNeverOpened)
{
    const QString target = folder(QStringLiteral("elsewhere.db"));
    QFile(target).open(QIODevice::WriteOnly);
    QDir().mkpath(folder(QStringLiteral("l")));
    ASSERT_TRUE(QFile::link(target, folder(QStringLiteral("l/ann.zpenc"))));
    EXPECT_FALSE(LocalListingQueue::make(folder(QStringLiteral("l/ann.zpenc")), false, {}));
    QFile plain(folder(QStringLiteral("l/bob.zpenc")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write(QByteArray(4096, 'x'));
    plain.close();
    EXPECT_FALSE(LocalListingQueue::make(folder(QStringLiteral("l/bob.zpenc")), false, {}));
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

TEST(ListingPaths, StoredFormsAndBack)
{
    struct Case {
        QString path;
        ListingPaths::StoredForm options;
        QString stored;
        QString back;
    };
    const Case cases[] = {
        {QStringLiteral("/Users/ann/it's.txt"),
         {},
         QStringLiteral("\\\\Users\\ann\\it''s.txt"),
         QStringLiteral("/Users/ann/it's.txt")},
        {QStringLiteral("/"), {}, QStringLiteral("\\\\"), QStringLiteral("/")},
        {QStringLiteral("/Users/ann/a\\b.txt"),
         {.vornMarker = true},
         QStringLiteral("\\\\Users\\ann\\a!%b.txt"),
         QStringLiteral("/Users/ann/a\\b.txt")},
        {QStringLiteral("/Users/ann/a.txt"),
         {.computerFolder = QStringLiteral("MacBook")},
         QStringLiteral("\\\\MacBook\\Users\\ann\\a.txt"),
         QStringLiteral("/MacBook/Users/ann/a.txt")},
        {QStringLiteral("//x"), {}, QStringLiteral("\\\\x"), QStringLiteral("/x")},
        {QStringLiteral("//x"), {.autosync = true}, QStringLiteral("\\\\\\x"), QStringLiteral("//x")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ListingPaths::storedForm(c.path, c.options), c.stored) << c.path.toStdString();
        EXPECT_EQ(ListingPaths::macPath(c.stored, c.options.vornMarker), c.back) << c.stored.toStdString();
    }
    // Without the marker a backslash in a name does not come back.
    EXPECT_NE(ListingPaths::macPath(ListingPaths::storedForm(QStringLiteral("/a\\b"), {}), false),
              QStringLiteral("/a\\b"));

    EXPECT_EQ(ListingPaths::onlineUpdaterPath(QStringLiteral("/Users/a/it's"), QStringLiteral("/Mac"), false),
              QStringLiteral("\\\\Mac\\Users\\a\\it''s"));
    EXPECT_EQ(ListingPaths::onlineUpdaterPath(QStringLiteral("/a\\b"), QString(), true),
              QStringLiteral("\\\\a!%b"));
    EXPECT_EQ(ListingPaths::localUpdaterPath(QStringLiteral("/Users/a.txt"), QStringLiteral("Mac"), false),
              QStringLiteral("/Mac/Users/a.txt"));
    EXPECT_EQ(ListingPaths::localUpdaterPath(QStringLiteral("/Users/a.txt"), QStringLiteral("R1"), true),
              QStringLiteral("/R1/Users/a.txt"));

    EXPECT_EQ(ListingPaths::addingComputerFolder(QStringLiteral("/a"), false, QStringLiteral("M")),
              QStringLiteral("/a"));
    EXPECT_EQ(ListingPaths::addingComputerFolder(QStringLiteral("/a"), true, QStringLiteral("M")),
              QStringLiteral("/M/a"));
    EXPECT_EQ(ListingPaths::removingComputerFolder(QStringLiteral("/M/a/b"), true), QStringLiteral("/a/b"));
    EXPECT_EQ(ListingPaths::removingComputerFolder(QStringLiteral("/M/a/b"), false),
              QStringLiteral("/M/a/b"));
    EXPECT_EQ(ListingPaths::removingComputerFolder(QStringLiteral("/"), true), QStringLiteral("/"));
}
