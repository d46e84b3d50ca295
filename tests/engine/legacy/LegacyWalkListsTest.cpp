// Walk-fed and record-fed list files of the older path: batch flushing, size balancing, the FAT32
// rule, restore splits, dedup sync records and the formal end of an empty walk.
#include "tests/support/TestBundle.h"

#include "engine/legacy/LegacyWalkLists.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

QString self()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

QVariantMap record(const QString &path, quint64 size, const QVariantMap &extra = {})
{
    QVariantMap r = extra;
    r.insert(QStringLiteral("FILE_PATH"), path);
    r.insert(QStringLiteral("FILE_SIZE"), size);
    return r;
}

struct LegacyWalkListsTest : ::testing::Test {
    LegacyWalkLists::Settings settings(int listSize = 950)
    {
        LegacyWalkLists::Settings s;
        s.stem = folder.path() + QStringLiteral("/File");
        s.smallStem = folder.path() + QStringLiteral("/File_Wifi");
        s.profile = self();
        s.listSize = listSize;
        return s;
    }
    std::unique_ptr<LegacyWalkLists> make(const LegacyWalkLists::Settings &s)
    {
        LegacyWalkLists::Hooks h;
        h.startEngine = [this](int engine, const QString &list) {
            started << QStringLiteral("%1:%2").arg(engine).arg(QFileInfo(list).fileName());
        };
        h.cancelled = [this] { return cancelled; };
        h.stopped = [] { return false; };
        h.sessionLine = [this](const QString &line) { session << line; };
        h.syncedFile = [this](const QVariantMap &p) { synced << p; };
        h.fail = [this](const QString &m) { failures << m; };
        return std::make_unique<LegacyWalkLists>(s, std::move(h));
    }

    TestBundle bundle;
    QTemporaryDir folder;
    QStringList started;
    QStringList session;
    QList<QVariantMap> synced;
    QStringList failures;
    bool cancelled = false;
};

TEST_F(LegacyWalkListsTest, FoundFilesFlushAtTwiceTheListSize)
{
    struct Case {
        bool local;
        int listSize;
    };
    for (const Case c : {Case{false, 950}, Case{true, 1500}}) {
        started.clear();
        auto s = settings(c.listSize);
        s.stem = folder.path() + (c.local ? "/Local" : "/Online");
        s.localBackup = c.local;
        s.onlineBackup = !c.local;
        auto w = make(s);
        for (int i = 0; i < 2 * c.listSize - 1; ++i)
            w->didFoundFile(QStringLiteral("/d/f%1").arg(i), 10);
        EXPECT_EQ(w->listsWritten(), 0) << c.listSize;
        w->didFoundFile(QStringLiteral("/d/last"), 10);
        // One batch, split into two lists of equal bytes, each starting its engine.
        ASSERT_EQ(w->listsWritten(), 2) << c.listSize;
        EXPECT_EQ(lines(w->listPath(0, false)).size(), c.listSize);
        EXPECT_EQ(lines(w->listPath(1, false)).size(), c.listSize);
        EXPECT_EQ(started, (QStringList{QStringLiteral("1:%1_0").arg(QFileInfo(s.stem).fileName()),
                                        QStringLiteral("2:%1_1").arg(QFileInfo(s.stem).fileName())}));
        EXPECT_EQ(w->filesConsidered(), c.local ? 0u : quint64(2 * c.listSize));
        const auto end = w->didEndCalculation();
        EXPECT_FALSE(end.exitFormally);
        EXPECT_TRUE(end.reportGenerated);
        EXPECT_EQ(end.totalBytes, quint64(20 * c.listSize));
    }
}

TEST_F(LegacyWalkListsTest, FoundFilesGoToTheListWithFewerBytesEachWrittenWhole)
{
    auto w = make(settings(2));
    w->didFoundFile("/big", 100); // a tie goes to engine one
    w->didFoundFile("/s1", 1);
    w->didFoundFile("/s2", 1);
    w->didFoundFile("/s3", 1);
    ASSERT_EQ(w->listsWritten(), 2);
    EXPECT_EQ(lines(w->listPath(0, false)), QStringList{"/big"});
    EXPECT_EQ(lines(w->listPath(1, false)), (QStringList{"/s1", "/s2", "/s3"}));
    EXPECT_EQ(started, (QStringList{"1:File_0", "2:File_1"}));
}

TEST_F(LegacyWalkListsTest, Fat32SkipsFilesOverFourGibibytesOnly)
{
    auto s = settings();
    s.localBackup = true;
    s.fat32 = true;
    auto w = make(s);
    w->didFoundFile("/d/five", 5ULL << 30);
    w->didFoundFile("/d/four", LegacyWalkLists::kFat32Limit);
    w->didEndCalculation();
    EXPECT_EQ(lines(w->listPath(0, false)), QStringList{"/d/four"});
    ASSERT_EQ(session.size(), 1);
    EXPECT_TRUE(session[0].startsWith("[Skipped] File: /d/five, File size: "));
    EXPECT_TRUE(session[0].endsWith("The destination drive format is of FAT32, so it can backup files only up to 4 GB in "
                                    "size."));
    // The same rule for records.
    w->writeRecords({record("/d/big", (5ULL << 30)), record("/d/ok", 1)});
    EXPECT_EQ(session.size(), 2);
}

TEST_F(LegacyWalkListsTest, RecordsAreBalancedByBytes)
{
    auto w = make(settings());
    w->writeRecords({record("/a10", 10), record("/b7", 7), record("/c5", 5), record("/d4", 4)});
    EXPECT_EQ(lines(w->listPath(0, false)), (QStringList{"/a10", "/d4"}));
    EXPECT_EQ(lines(w->listPath(1, false)), (QStringList{"/b7", "/c5"}));
    EXPECT_EQ(started, (QStringList{"1:File_0", "2:File_1"}));
}

TEST_F(LegacyWalkListsTest, RestoreRecordsSplitAtFourThousandLines)
{
    auto s = settings();
    s.restore = true;
    auto w = make(s);
    QList<QVariantMap> records;
    for (int i = 0; i < 8001; ++i)
        records << record(QStringLiteral("/r/%1").arg(i), 1);
    w->writeRecords(records);
    ASSERT_EQ(w->listsWritten(), 3);
    EXPECT_EQ(lines(w->listPath(0, false)).size(), 4000);
    EXPECT_EQ(lines(w->listPath(1, false)).size(), 4000);
    EXPECT_EQ(lines(w->listPath(2, false)), QStringList{"/r/8000"});
    EXPECT_EQ(lines(w->listPath(0, false)).value(1), "/r/2"); // alternating
}

TEST_F(LegacyWalkListsTest, DedupRecordsAlreadyBackedUpOnlyReportSync)
{
    auto s = settings();
    s.accountType = 1;
    s.onlineBackup = true;
    auto w = make(s);
    w->writeRecords({record("/same", 40, {{"BACKUP_STATUS", 0}}),
                     record("/new", 7,
                            {{"BACKUP_STATUS", 1}, {"CHECKSUM_VALUE", "abc"}, {"CHECKSUM_FILELMD", "bad date"},
                             {"CHECKSUM_FILESEEKID", "1"}, {"CHECKSUM_FOLDERSEEKID", "2"},
                             {"CHECKSUM_FULLPATHSEEKID", "3"}}),
                     record("/new", 7, {{"BACKUP_STATUS", 1}})});
    ASSERT_EQ(synced.size(), 1);
    EXPECT_EQ(synced[0].value("transferMode"), "[Sync File]");
    EXPECT_EQ(w->incSuccessCount(), 1);
    EXPECT_EQ(synced[0].value("FILE_SIZE").toULongLong(), 40u);
    EXPECT_EQ(lines(w->listPath(0, false)),
              QStringList{"/new:abc$00000000000000000000$00000000000000000007$1$2$3"});
    EXPECT_EQ(lines(w->listPath(1, false)), QStringList{"/new"});
    // Each path counts once, however often it comes.
    EXPECT_EQ(w->filesConsidered(), 2u);
}

TEST_F(LegacyWalkListsTest, WalkEndsFormallyOrStartsTheSmallFileList)
{
    {
        auto w = make(settings());
        const auto end = w->didEndCalculation();
        EXPECT_TRUE(end.exitFormally); // an empty walk ends, with success when nothing failed
        EXPECT_TRUE(started.isEmpty());
    }
    {
        // Records after the walk's end that make no list fail the job, unless they were in sync.
        auto s = settings();
        s.accountType = 2;
        s.localBackup = true;
        s.fat32 = true;
        auto w = make(s);
        w->didEndCalculation();
        w->writeRecords({record("/s", 1, {{"BACKUP_STATUS", 0}})});
        EXPECT_TRUE(failures.isEmpty());
        auto other = make(s);
        other->didEndCalculation();
        other->writeRecords({record("/huge", 5ULL << 30, {{"BACKUP_STATUS", 1}})});
        EXPECT_EQ(failures, QStringList{LegacyWalkLists::kNoListMessage});
    }
    {
        auto s = settings();
        s.wifiDevice = true;
        s.useEngineTwo = false; // a device not of the maker's own
        auto w = make(s);
        w->didFoundFile("/w/a", LegacyWalkLists::kSmallFileLimit - 1);
        w->didFoundFile("/w/b", 1);
        EXPECT_TRUE(started.isEmpty()); // small lists wait for the walk's end
        const auto end = w->didEndCalculation();
        EXPECT_FALSE(end.exitFormally);
        EXPECT_TRUE(end.smallPhaseStarted);
        EXPECT_EQ(w->listsWritten(), 0);
        EXPECT_EQ(w->smallListsWritten(), 2); // balanced into two lists; engine two stays idle
        EXPECT_EQ(started, QStringList{"1:File_Wifi_0"});
    }
    {
        started.clear();
        auto s = settings();
        s.wifiDevice = true;
        auto w = make(s);
        w->didFoundFile("/w/exact", LegacyWalkLists::kSmallFileLimit); // not small
        w->didEndCalculation();
        EXPECT_EQ(started, QStringList{"1:File_0"});
    }
    {
        cancelled = true;
        auto w = make(settings());
        w->didFoundFile("/c/a", 1);
        const auto end = w->didEndCalculation();
        EXPECT_TRUE(end.exitFormally);
        EXPECT_FALSE(end.reportGenerated);
        EXPECT_EQ(w->listsWritten(), 0);
    }
}

} // namespace
