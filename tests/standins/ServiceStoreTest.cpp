#include "tests/support/QtPrinters.h"
#include "standins/service/ServiceAccountBook.h"
#include "standins/service/ServiceBucket.h"
#include "standins/shared/StandinDigest.h"
#include "standins/service/ServiceFileStore.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {
struct BucketFixture : ::testing::Test {
    QTemporaryDir dir;
    QString journal() const { return dir.filePath(QStringLiteral("home.journal")); }
};
} // namespace

TEST_F(BucketFixture, VersionsGrowOnlyWhenContentOrDateChanges)
{
    ServiceBucket bucket(journal());
    EXPECT_EQ(
        bucket.put(QStringLiteral("/Mac/a.txt"), QStringLiteral("b1"), QStringLiteral("m1"), 5, 1000, 0644)
            .kind,
        ServiceBucket::PutKind::Full);
    EXPECT_EQ(
        bucket.put(QStringLiteral("/Mac/a.txt"), QStringLiteral("b1"), QStringLiteral("m1"), 5, 1000, 0644)
            .kind,
        ServiceBucket::PutKind::InSync);
    EXPECT_EQ(
        bucket.put(QStringLiteral("/Mac/a.txt"), QStringLiteral("b2"), QStringLiteral("m2"), 6, 2000, 0600)
            .kind,
        ServiceBucket::PutKind::Incremental);
    // The same content touched later is a new version as well.
    EXPECT_EQ(
        bucket.put(QStringLiteral("/Mac/a.txt"), QStringLiteral("b2"), QStringLiteral("m2"), 6, 3000, 0600)
            .kind,
        ServiceBucket::PutKind::Incremental);
    const ServiceBucket::Entry *entry = bucket.file(QStringLiteral("/Mac/a.txt"));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->versions.size(), 3);
    EXPECT_EQ(entry->latest().number, 3);
    EXPECT_EQ(bucket.version(QStringLiteral("/Mac/a.txt"), 1, false)->md5, QStringLiteral("m1"));
    EXPECT_EQ(bucket.version(QStringLiteral("/Mac/a.txt"), 0, false)->mtimeMs, 3000);
    EXPECT_EQ(bucket.version(QStringLiteral("/Mac/a.txt"), 9, false), nullptr);

    // Without versions the newest one is replaced in place.
    bucket.put(QStringLiteral("/Mac/a.txt"), QStringLiteral("b3"), QStringLiteral("m3"), 7, 4000, 0600,
               false);
    EXPECT_EQ(bucket.file(QStringLiteral("/Mac/a.txt"))->versions.size(), 3);
    EXPECT_EQ(bucket.file(QStringLiteral("/Mac/a.txt"))->latest().md5, QStringLiteral("m3"));
    EXPECT_EQ(bucket.file(QStringLiteral("/Mac/a.txt"))->latest().number, 3);
}

TEST_F(BucketFixture, KeepsOnlyTheNewestVersions)
{
    ServiceBucket bucket(journal(), 3);
    for (int i = 1; i <= 5; ++i)
        bucket.put(QStringLiteral("/f"), QStringLiteral("b%1").arg(i), QStringLiteral("m%1").arg(i), i, i,
                   0644);
    const auto &versions = bucket.file(QStringLiteral("/f"))->versions;
    ASSERT_EQ(versions.size(), 3);
    EXPECT_EQ(versions.first().number, 3);
    EXPECT_EQ(versions.last().number, 5);
    EXPECT_EQ(bucket.version(QStringLiteral("/f"), 2, false), nullptr);
}

TEST_F(BucketFixture, TrashTakesFoldersWholeAndPutBackLeavesTakenPlaces)
{
    ServiceBucket bucket(journal());
    for (const char *path : {"/Mac/docs/a.txt", "/Mac/docs/sub/b.txt", "/Mac/docs2/c.txt", "/Mac/e.txt"})
        bucket.put(QString::fromUtf8(path), QStringLiteral("b"), QStringLiteral("m"), 1, 1, 0644);
    EXPECT_EQ(bucket.moveToTrash(QStringLiteral("/Mac/docs")), 2);
    EXPECT_EQ(bucket.file(QStringLiteral("/Mac/docs/a.txt")), nullptr);
    EXPECT_NE(bucket.file(QStringLiteral("/Mac/docs2/c.txt")), nullptr)
        << "a sibling with a longer name stays";
    EXPECT_NE(bucket.trashed(QStringLiteral("/Mac/docs/sub/b.txt")), nullptr);
    EXPECT_EQ(bucket.list(QStringLiteral("/Mac/docs"), true, true).size(), 2);
    EXPECT_EQ(bucket.list(QStringLiteral("/Mac/docs"), false, true).size(), 1);
    EXPECT_EQ(bucket.moveToTrash(QStringLiteral("/Mac/none")), 0);

    // A new file took the place of a trashed one: that one stays in the trash.
    bucket.put(QStringLiteral("/Mac/docs/a.txt"), QStringLiteral("n"), QStringLiteral("n"), 2, 2, 0644);
    EXPECT_EQ(bucket.putBack(QStringLiteral("/Mac/docs")), 1);
    EXPECT_EQ(bucket.file(QStringLiteral("/Mac/docs/a.txt"))->latest().md5, QStringLiteral("n"));
    EXPECT_NE(bucket.trashed(QStringLiteral("/Mac/docs/a.txt")), nullptr);
    EXPECT_NE(bucket.file(QStringLiteral("/Mac/docs/sub/b.txt")), nullptr);
}

TEST_F(BucketFixture, UsedBytesFollowEveryChangeOfWhatIsHeld)
{
    auto held = std::make_unique<ServiceBucket>(journal());
    ServiceBucket &bucket = *held;
    const auto put = [&](const char *path, const char *md5, qint64 size, qint64 mtime, bool keep = true) {
        bucket.put(QString::fromUtf8(path), QStringLiteral("b"), QString::fromLatin1(md5), size, mtime, 0644, keep);
    };
    EXPECT_EQ(bucket.usedBytes(), 0);
    put("/Mac/docs/a.txt", "a1", 100, 1);
    put("/Mac/docs/sub/b.txt", "b1", 20, 1);
    put("/Mac/e.txt", "e1", 3, 1);
    EXPECT_EQ(bucket.usedBytes(), 123);
    // Each step: what it does and the sum of the newest versions outside the trash afterwards.
    const std::vector<std::pair<std::function<void()>, qint64>> steps{
        {[&] { put("/Mac/docs/a.txt", "a2", 40, 2); }, 63},        // a new version counts as its size
        {[&] { put("/Mac/docs/a.txt", "a2", 40, 2); }, 63},        // the same file again changes nothing
        {[&] { put("/Mac/e.txt", "e2", 7, 2, false); }, 67},       // a version replaced in place
        {[&] { bucket.moveToTrash(QStringLiteral("/Mac/docs")); }, 7},
        {[&] { put("/Mac/docs/a.txt", "a3", 5, 3); }, 12},         // a new file where a trashed one was
        {[&] { bucket.putBack(QStringLiteral("/Mac/docs")); }, 32}, // the place taken stays taken
        {[&] { bucket.rename(QStringLiteral("/Mac/e.txt"), QStringLiteral("/Mac/f.txt")); }, 32},
        {[&] { bucket.moveToTrash(QStringLiteral("/Mac/f.txt")); bucket.purge(QStringLiteral("/Mac/f.txt")); }, 25},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].first();
        EXPECT_EQ(bucket.usedBytes(), steps[i].second) << "after step " << i;
    }
    held.reset();
    ServiceBucket reopened(journal());
    ASSERT_TRUE(reopened.load());
    EXPECT_EQ(reopened.usedBytes(), 25);
}

// A link request finds content by its checksum: the file outside the trash that holds it in any of
// its versions, the first by path, wherever trash, put back and rename took it.
TEST_F(BucketFixture, ContentIsFoundByChecksumWhereverItsFileWent)
{
    auto held = std::make_unique<ServiceBucket>(journal(), 2);
    ServiceBucket &bucket = *held;
    const auto put = [&](const char *path, const char *md5, qint64 mtime, bool keep = true) {
        bucket.put(QString::fromUtf8(path), QStringLiteral("b"), QString::fromLatin1(md5), 1, mtime, 0644, keep);
    };
    const auto holder = [](ServiceBucket &b, const char *md5) {
        const ServiceBucket::Entry *entry = b.findByChecksum(QString::fromLatin1(md5));
        return entry ? entry->path : QStringLiteral("none");
    };
    put("/Mac/docs/a.txt", "a1", 1);
    put("/Mac/e.txt", "e1", 1);
    // Each step: what it does, then a checksum and the path found for it afterwards.
    struct Step {
        std::function<void()> change;
        const char *md5;
        const char *found;
    };
    const std::vector<Step> steps{
        {[&] { put("/Mac/docs/a.txt", "a2", 2); }, "a1", "/Mac/docs/a.txt"}, // an older version holds it
        {[&] { put("/Mac/c.txt", "a1", 1); }, "a1", "/Mac/c.txt"},          // the first path holding it
        {[&] { bucket.moveToTrash(QStringLiteral("/Mac/c.txt")); }, "a1", "/Mac/docs/a.txt"},
        {[&] { bucket.moveToTrash(QStringLiteral("/Mac/docs")); }, "a2", "none"},
        {[&] { bucket.putBack(QStringLiteral("/Mac/docs")); }, "a2", "/Mac/docs/a.txt"},
        {[&] { bucket.rename(QStringLiteral("/Mac/docs"), QStringLiteral("/Mac/papers")); }, "a1", "/Mac/papers/a.txt"},
        {[&] { put("/Mac/papers/a.txt", "a3", 3); }, "a1", "none"}, // the oldest version dropped
        {[&] { put("/Mac/e.txt", "e2", 2, false); }, "e1", "none"},        // a version replaced in place
        {[&] { put("/Mac/e.txt", "e3", 3); }, "e2", "/Mac/e.txt"},
        {[&] { bucket.putBack(QStringLiteral("/Mac/c.txt")); }, "a1", "/Mac/c.txt"},
        {[&] { bucket.moveToTrash(QStringLiteral("/Mac/c.txt")); bucket.purge(QStringLiteral("/Mac/c.txt")); }, "a1", "none"},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].change();
        EXPECT_EQ(holder(bucket, steps[i].md5), QString::fromLatin1(steps[i].found)) << "after step " << i;
    }
    held.reset();
    // The same answers from the index as kept, as made again from the journal, and as an index
    // written before the checksums had a table of their own leaves it.
    const std::vector<std::pair<const char *, std::function<void()>>> indexes{
        {"kept", [] {}},
        {"made again", [&] { ASSERT_TRUE(QFile::remove(journal() + QStringLiteral(".index"))); }},
        {"older", [&] {
             sqlite3 *db = nullptr;
             ASSERT_EQ(sqlite3_open(QFile::encodeName(journal() + QStringLiteral(".index")).constData(), &db), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(db, "DROP TABLE checksums", nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(db);
         }},
    };
    for (const auto &[name, prepare] : indexes) {
        prepare();
        ServiceBucket reopened(journal(), 2);
        ASSERT_TRUE(reopened.load()) << name;
        EXPECT_EQ(holder(reopened, "a2"), QStringLiteral("/Mac/papers/a.txt")) << name;
        EXPECT_EQ(holder(reopened, "e2"), QStringLiteral("/Mac/e.txt")) << name;
        EXPECT_EQ(holder(reopened, "a1"), QStringLiteral("none")) << name;
    }
    // A reader beside the service makes the checksums on its first search: the service's puts
    // keep them from then on.
    ASSERT_TRUE(QFile::remove(journal() + QStringLiteral(".index")));
    ServiceBucket service(journal(), 2);
    ServiceBucket reader(journal(), 2);
    service.put(QStringLiteral("/Mac/new.txt"), QStringLiteral("b"), QStringLiteral("n1"), 1, 1, 0644);
    service.commit();
    EXPECT_EQ(holder(reader, "n1"), QStringLiteral("/Mac/new.txt"));
    reader.commit();
    service.put(QStringLiteral("/Mac/later.txt"), QStringLiteral("b"), QStringLiteral("n2"), 1, 1, 0644);
    service.commit();
    EXPECT_EQ(holder(reader, "n2"), QStringLiteral("/Mac/later.txt"));
}

TEST_F(BucketFixture, PagesOfAFolderJoinToItsWholeListing)
{
    ServiceBucket bucket(journal());
    // "/Mac/docs b" and "/Mac/docs.txt" sort between "/Mac/docs" and "/Mac/docs/": they are no part
    // of the folder, yet the folder's later files still are.
    for (const char *path : {"/Mac/docs", "/Mac/docs b/x.txt", "/Mac/docs.txt", "/Mac/docs/a.txt",
                             "/Mac/docs/b.txt", "/Mac/docs/sub/c.txt", "/Mac/docs/z.txt", "/Mac/e.txt"})
        bucket.put(QString::fromUtf8(path), QStringLiteral("b"), QStringLiteral("m"), 1, 1, 0644);
    for (const QString &folder : {QStringLiteral("/Mac/docs"), QStringLiteral("/")}) {
        QStringList whole;
        for (const ServiceBucket::Entry &entry : bucket.list(folder, true, false))
            whole.append(entry.path);
        for (qsizetype limit : {1, 2, 3, 100}) {
            QStringList paged;
            QString after;
            for (int guard = 0; guard < 20; ++guard) {
                const QList<ServiceBucket::Entry> page = bucket.listPage(folder, false, after, limit);
                EXPECT_LE(page.size(), limit);
                for (const ServiceBucket::Entry &entry : page)
                    paged.append(entry.path);
                if (page.size() < limit)
                    break;
                after = page.constLast().path;
            }
            EXPECT_EQ(paged, whole) << folder.toStdString() << " in pages of " << limit;
        }
    }
    EXPECT_EQ(bucket.list(QStringLiteral("/Mac/docs"), true, false).size(), 5);
    EXPECT_TRUE(bucket.listPage(QStringLiteral("/Mac/docs"), true, QString(), 10).isEmpty());
}

TEST_F(BucketFixture, JournalReplayRestoresFilesTrashAndSeekIds)
{
    QString seekId;
    {
        ServiceBucket bucket(journal());
        bucket.put(QStringLiteral("/a/x"), QStringLiteral("b1"), QStringLiteral("m1"), 1, 1, 0644);
        bucket.put(QStringLiteral("/a/x"), QStringLiteral("b2"), QStringLiteral("m2"), 2, 2, 0644);
        bucket.put(QStringLiteral("/a/y"), QStringLiteral("b3"), QStringLiteral("m3"), 3, 3, 0600);
        bucket.moveToTrash(QStringLiteral("/a/y"));
        seekId = bucket.file(QStringLiteral("/a/x"))->fullPathSeekId;
    }
    // A line cut short by a crash is dropped; what came before it stands.
    QFile file(journal());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("{\"op\":\"put\",\"path\":\"/a/z");
    file.close();

    ServiceBucket reloaded(journal());
    ASSERT_TRUE(reloaded.load());
    ASSERT_NE(reloaded.file(QStringLiteral("/a/x")), nullptr);
    EXPECT_EQ(reloaded.file(QStringLiteral("/a/x"))->versions.size(), 2);
    EXPECT_EQ(reloaded.file(QStringLiteral("/a/x"))->fullPathSeekId, seekId);
    EXPECT_EQ(reloaded.file(QStringLiteral("/a/y")), nullptr);
    ASSERT_NE(reloaded.trashed(QStringLiteral("/a/y")), nullptr);
    EXPECT_EQ(reloaded.trashed(QStringLiteral("/a/y"))->latest().mode, 0600);
    EXPECT_EQ(reloaded.file(QStringLiteral("/a/z")), nullptr);
    EXPECT_EQ(reloaded.findByChecksum(QStringLiteral("m1"))->path, QStringLiteral("/a/x"));
    EXPECT_EQ(reloaded.usedBytes(), 2);
}

// A torn line in the middle of the journal (a write cut short by a full disk, with records
// written after it) costs only itself: every whole record after it stands, one glued to its torn
// start included, and a bucket that goes on from a torn end starts a line of its own.
TEST_F(BucketFixture, ATornJournalLineCostsOnlyItselfAndLaterRecordsStand)
{
    const auto record = [](const char *path) {
        return QByteArray(R"({"blob":"b","keep":true,"md5":"m","mode":420,"mtime":1,"op":"put","path":")") + path +
               R"(","size":1,"stored":1})";
    };
    {
        QFile file(journal());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(record("/a/before") + '\n');
        file.write(R"({"blob":"b","keep":true,"md5":"m","mo)" "\n");           // torn, then mended
        file.write(R"({"blob":"b","keep":tr)" + record("/a/glued") + '\n');   // torn, glued to a whole one
        file.write(record("/a/after") + '\n');
        file.write(R"({"blob":"b","op":"put","path":"/a/tail)");                // torn at the end
    }
    {
        ServiceBucket bucket(journal());
        ASSERT_TRUE(bucket.load());
        EXPECT_EQ(bucket.damagedLines(), 3);
        for (const char *path : {"/a/before", "/a/glued", "/a/after"})
            EXPECT_NE(bucket.file(QString::fromLatin1(path)), nullptr) << path;
        EXPECT_EQ(bucket.fileCount(), 3);
        const ServiceBucket::PutResult put =
            bucket.put(QStringLiteral("/a/new"), QStringLiteral("b"), QStringLiteral("n"), 2, 2, 0644);
        EXPECT_TRUE(bucket.settled(put.ticket));
    }
    // Made again from the journal alone: the record written after the torn end is whole.
    ASSERT_TRUE(QFile::remove(journal() + QStringLiteral(".index")));
    ServiceBucket reloaded(journal());
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(reloaded.fileCount(), 4);
    ASSERT_NE(reloaded.file(QStringLiteral("/a/new")), nullptr);
    EXPECT_EQ(reloaded.file(QStringLiteral("/a/new"))->latest().md5, QStringLiteral("n"));
}

// A bucket opened again goes on numbering where it stopped, and a change that reached the journal
// but not its index (a crash between the two) is there after the next load.
TEST_F(BucketFixture, ReopenedBucketsKeepNumberingAndTakeInWhatOnlyTheJournalHolds)
{
    QSet<qint64> rowIds;
    QSet<QString> seekIds;
    const auto note = [&](const ServiceBucket &bucket, const QString &path) {
        const ServiceBucket::Entry *entry = bucket.file(path);
        ASSERT_NE(entry, nullptr) << path.toStdString();
        EXPECT_FALSE(rowIds.contains(entry->rowId)) << path.toStdString();
        EXPECT_FALSE(seekIds.contains(entry->fileSeekId)) << path.toStdString();
        rowIds.insert(entry->rowId);
        seekIds.insert(entry->fileSeekId);
        const qint64 folderRow = bucket.folderRowId(QFileInfo(path).path());
        EXPECT_GT(folderRow, 0);
        rowIds.insert(folderRow);
    };
    {
        ServiceBucket bucket(journal());
        bucket.put(QStringLiteral("/a/x"), QStringLiteral("b1"), QStringLiteral("m1"), 1, 1, 0644);
        note(bucket, QStringLiteral("/a/x"));
    }
    {
        ServiceBucket bucket(journal());
        ASSERT_TRUE(bucket.load());
        EXPECT_EQ(bucket.file(QStringLiteral("/a/x"))->latest().md5, QStringLiteral("m1"));
        bucket.put(QStringLiteral("/b/y"), QStringLiteral("b2"), QStringLiteral("m2"), 2, 2, 0644);
        note(bucket, QStringLiteral("/b/y"));
    }
    QFile file(journal());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(R"({"blob":"b3","keep":true,"md5":"m3","mode":420,"mtime":3,"op":"put","path":"/c/z","size":3,"stored":3})"
               "\n");
    file.close();
    ServiceBucket reloaded(journal());
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(reloaded.fileCount(), 3);
    EXPECT_EQ(reloaded.usedBytes(), 6);
    ASSERT_NE(reloaded.file(QStringLiteral("/c/z")), nullptr);
    EXPECT_EQ(reloaded.findByChecksum(QStringLiteral("m3"))->path, QStringLiteral("/c/z"));
    reloaded.put(QStringLiteral("/d/w"), QStringLiteral("b4"), QStringLiteral("m4"), 4, 4, 0644);
    note(reloaded, QStringLiteral("/d/w"));
}

// A store opened beside the running service (a test reading what a backup stored, while the service
// still takes the session log) waits for the change in hand: it neither reads half of it nor makes
// the index again under the service.
TEST_F(BucketFixture, ALoadBesideAChangeInHandWaitsForItAndSeesAllOfIt)
{
    ServiceBucket writer(journal());
    for (int i = 0; i < 10; ++i)
        writer.put(QStringLiteral("/docs/f%1").arg(i), QStringLiteral("b%1").arg(i), QStringLiteral("m%1").arg(i), 1, 1, 0644);
    // The change is not committed yet: the journal holds ten lines the index has not marked.
    std::atomic<qint64> seen{-1};
    std::thread reader([&] {
        ServiceBucket beside(journal());
        seen = beside.fileCount();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    writer.put(QStringLiteral("/docs/last"), QStringLiteral("bl"), QStringLiteral("ml"), 1, 1, 0644);
    writer.commit();
    reader.join();
    EXPECT_EQ(seen.load(), 11);
    // The writer's own index was left whole.
    EXPECT_EQ(writer.fileCount(), 11);
    ServiceBucket after(journal());
    EXPECT_EQ(after.fileCount(), 11);
}

TEST_F(BucketFixture, JournalLinesAreThoseQJsonDocumentWrites)
{
    // Lines written by hand must stay the bytes older stores hold: each equals what QJsonDocument
    // makes of the same record.
    ServiceBucket bucket(journal());
    bucket.put(QStringLiteral("/Mac/\"odd\"\\ name\t\u00e9.txt"), QStringLiteral("b1"), QStringLiteral("m1"),
               12, 1700000000123, 0640, true,
               {QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("3-7")});
    bucket.put(QStringLiteral("/Mac/plain"), QStringLiteral("b2"), QStringLiteral("m2"), 0, -5, 0644, false);
    bucket.putFolder(QStringLiteral("/Mac/empty"), 0755, 99);
    QFile file(journal());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4);
    for (qsizetype i = 0; i < 3; ++i) {
        const QJsonObject record = QJsonDocument::fromJson(lines.at(i)).object();
        ASSERT_FALSE(record.isEmpty()) << lines.at(i).constData();
        EXPECT_EQ(lines.at(i), QJsonDocument(record).toJson(QJsonDocument::Compact));
    }
    EXPECT_EQ(
        QJsonDocument::fromJson(lines.at(0)).object().value(QStringLiteral("fullPathSeekId")).toString(),
        QStringLiteral("3-7"));
    EXPECT_FALSE(QJsonDocument::fromJson(lines.at(1)).object().contains(QStringLiteral("fileSeekId")));
}

TEST(ServiceBucketPaths, NormalizeRefusesClimbingPaths)
{
    // Paths already in normal form come back as they are; all others are rebuilt or refused.
    struct Case {
        QString in;
        QString out;
        bool ok;
    };
    const Case cases[] = {
        {QStringLiteral("/Mac/a b/c.txt"), QStringLiteral("/Mac/a b/c.txt"), true},
        {QStringLiteral("/x"), QStringLiteral("/x"), true},
        {QStringLiteral("/Mac/.hidden/..x"), QStringLiteral("/Mac/.hidden/..x"), true},
        {QStringLiteral("Mac/a"), QStringLiteral("/Mac/a"), true},
        {QStringLiteral("/Mac//a"), QStringLiteral("/Mac/a"), true},
        {QStringLiteral("/Mac/a/"), QStringLiteral("/Mac/a"), true},
        {QStringLiteral("/Mac/./a"), QString(), false},
        {QStringLiteral("/Mac/a/.."), QString(), false},
        {QStringLiteral("/.."), QString(), false},
        {QStringLiteral("//"), QString(), false},
    };
    for (const Case &c : cases) {
        bool caseOk = !c.ok;
        const QString out = ServiceBucket::normalize(c.in, &caseOk);
        EXPECT_EQ(caseOk, c.ok) << c.in.toStdString();
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.in.toStdString();
        }
    }

    bool ok = false;
    EXPECT_EQ(ServiceBucket::normalize(QStringLiteral("//Mac//a/"), &ok), QStringLiteral("/Mac/a"));
    EXPECT_TRUE(ok);
    ServiceBucket::normalize(QStringLiteral("/Mac/../etc"), &ok);
    EXPECT_FALSE(ok);
    ServiceBucket::normalize(QStringLiteral("/"), &ok);
    EXPECT_FALSE(ok);
}

TEST(ServiceFileStore, KeepsEqualContentOnceAndFindsItInAnyBucket)
{
    QTemporaryDir dir;
    ServiceFileStore store(dir.path());
    const ServiceBlobStore::Info first = store.blobs().addBytes("same bytes");
    const ServiceBlobStore::Info second = store.blobs().addBytes("same bytes");
    EXPECT_EQ(first.sha256, second.sha256);
    EXPECT_TRUE(store.blobs().contains(first.sha256));
    store.bucket(QStringLiteral("bob"), QStringLiteral("DEV-1"))
        .put(QStringLiteral("/x"), first.sha256, first.md5, first.size, 1, 0644);
    store.bucket(QStringLiteral("bob"), QStringLiteral("../../escape"))
        .put(QStringLiteral("/y"), first.sha256, first.md5, first.size, 1, 0644);
    QStringList names = store.bucketNames(QStringLiteral("bob"));
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("../../escape"), QStringLiteral("DEV-1")}));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escape.journal"))));
    QString bucket;
    ASSERT_NE(store.findByChecksum(QStringLiteral("bob"), first.md5, &bucket), nullptr);
    EXPECT_EQ(store.usedBytes(QStringLiteral("bob")), 2 * first.size);
}

TEST(ServiceFileStore, ContentsStoredFromMemoryAtOnceLandWholeAndAlone)
{
    QTemporaryDir dir;
    ServiceBlobStore blobs(dir.path());
    // Several uploads at once, some of the same content, as a backup's connections store them.
    const QList<QByteArray> contents{QByteArray(300000, 'a'), QByteArray("small"), QByteArray(70000, 'z')};
    std::vector<std::thread> writers;
    std::vector<ServiceBlobStore::Info> stored(12);
    for (size_t i = 0; i < stored.size(); ++i)
        writers.emplace_back([&, i] {
            const QByteArray &content = contents.at(qsizetype(i % contents.size()));
            stored[i] = blobs.addHashedBytes(content, ServiceBlobStore::hashBytes(content));
        });
    for (std::thread &writer : writers)
        writer.join();
    for (size_t i = 0; i < stored.size(); ++i) {
        const QByteArray &content = contents.at(qsizetype(i % contents.size()));
        ASSERT_TRUE(stored[i].isValid()) << i;
        QFile blob(blobs.pathOf(stored[i].sha256));
        ASSERT_TRUE(blob.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(blob.readAll(), content) << i;
        EXPECT_EQ(blob.permissions() &
                      (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions())
            << i;
    }
    // Nothing but the blobs themselves is left beside them.
    QStringList names;
    QDirIterator it(dir.filePath(QStringLiteral("blobs")), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QFileInfo(it.next()).fileName());
    names.sort();
    QStringList expected;
    for (const QByteArray &content : contents)
        expected.append(ServiceBlobStore::hashBytes(content).sha256);
    expected.sort();
    EXPECT_EQ(names, expected);
}

TEST(ServiceAccountBook, KeepsDigestsAndSeesChangesMadeBehindItsBack)
{
    QTemporaryDir dir;
    ServiceAccountBook book(dir.path());
    ServiceAccountBook::Account account;
    account.user = QStringLiteral("Alice");
    account.passwordDigest = ServiceAccountBook::digest(QStringLiteral("s3cret"));
    account.type = 1;
    account.computers.append({QStringLiteral("D1"), QStringLiteral("Mac"), false});
    book.put(account);
    ASSERT_TRUE(book.save());
    QFile file(book.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("s3cret"));
    EXPECT_EQ(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    ServiceAccountBook other(dir.path());
    ASSERT_TRUE(other.reloadIfChanged());
    const ServiceAccountBook::Account *found = other.find(QStringLiteral("ALICE"));
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(ServiceAccountBook::matches(found->passwordDigest, QStringLiteral("s3cret")));
    EXPECT_FALSE(ServiceAccountBook::matches(found->passwordDigest, QStringLiteral("s3cret ")));
    EXPECT_FALSE(ServiceAccountBook::matches(QStringLiteral("garbage"), QStringLiteral("s3cret")));
    EXPECT_EQ(found->computers.value(0).nickName, QStringLiteral("Mac"));

    account.status = QStringLiteral("blocked");
    book.put(account);
    ASSERT_TRUE(book.save());
    ASSERT_TRUE(other.reloadIfChanged());
    EXPECT_EQ(ServiceAccountBook::statusText(other.find(QStringLiteral("alice"))->status),
              QStringLiteral("account has been blocked"));
    EXPECT_EQ(other.accounts().size(), 1);
}

TEST(ServiceAccountBook, ASecretThatVerifiedOnceOpensOnlyItsOwnDigest)
{
    const QString first = ServiceAccountBook::digest(QStringLiteral("old pass"));
    // Asked again and again, as every run's session asks.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ServiceAccountBook::matches(first, QStringLiteral("old pass")));
    EXPECT_FALSE(ServiceAccountBook::matches(first, QStringLiteral("old pas")));
    // The password changed: the old one no longer opens the account, the new one does.
    const QString second = ServiceAccountBook::digest(QStringLiteral("new pass"));
    EXPECT_FALSE(ServiceAccountBook::matches(second, QStringLiteral("old pass")));
    EXPECT_TRUE(ServiceAccountBook::matches(second, QStringLiteral("new pass")));
    EXPECT_FALSE(ServiceAccountBook::matches(first, QStringLiteral("new pass")));
    // The same secret under another salt is another pair, checked in full.
    const QString resalted = ServiceAccountBook::digest(QStringLiteral("old pass"));
    QString tampered = resalted;
    tampered[tampered.size() - 1] = tampered.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_TRUE(ServiceAccountBook::matches(resalted, QStringLiteral("old pass")));
    EXPECT_FALSE(ServiceAccountBook::matches(tampered, QStringLiteral("old pass")));
}

// A chunk that could not be written is taken back from the upload's digests, so the chunk sent
// again is hashed once; a copy taken before stands apart from what is added to the digest after.
TEST(StandinDigestTest, BytesTakenBackLeaveTheDigestAsItWasBefore)
{
    for (const StandinDigest::Kind kind : {StandinDigest::Kind::Sha256, StandinDigest::Kind::Md5}) {
        StandinDigest digest(kind);
        digest.addData("head-");
        const std::unique_ptr<StandinDigest> before = digest.copy();
        digest.addData("chunk that failed to be written");
        digest.restore(*before);
        digest.addData("chunk sent again");
        before->addData("other");
        EXPECT_EQ(digest.result(), StandinDigest::hash("head-chunk sent again", kind));
        EXPECT_EQ(before->result(), StandinDigest::hash("head-other", kind));
    }
}
