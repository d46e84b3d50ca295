// The database-fetch list creator: the byte-balanced split into four lists, the paging of the
// backup-state database into batches of 4,000, and what never reaches a list.
#include "tests/engine/lists/ListsTestSupport.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/lists/QuarvelDBFetchBackupProcessFileCreator.h"
#include "engine/lists/QuarvelDBFetchDedupFlows.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
QVariantMap record(const QString &path, qint64 size)
{
    return {{"FILE_PATH", path}, {"FILE_SIZE", size}};
}

struct DBFetchCreator : testing::Test {
    ListsWorld world;
    RecordingListDelegate delegate;
    std::shared_ptr<QuarvelDBFetchBackupProcessFileCreator> creator =
        std::make_shared<QuarvelDBFetchBackupProcessFileCreator>();
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();
    QString folder;

    void SetUp() override
    {
        folder = world.w.root() + "/Operation/Backup/";
        QDir().mkpath(folder);
        data->setOperationNameForTrace("OnlineBackup");
        creator->setDelegate(&delegate);
        creator->setOperationData(data);
        creator->setUserName(world.w.user);
        creator->setProfileName(world.w.profile);
        creator->setPathForOperationFolder(folder);
        creator->setTimings(fastListTimings());
        creator->setFlows(QuarvelDBFetchDedupFlows::make());
    }
    void TearDown() override
    {
        UserDS::userDsObject()->removeEnumerationControllerForProfile(world.w.profile, "Online");
    }
    QStringList list(qint64 index) const { return readList(folder + QString("File_%1").arg(index)); }
    // Every listed line, list by list.
    QList<QStringList> allLists()
    {
        QList<QStringList> lists;
        for (const auto &reported : delegate.lists)
            lists.append(list(reported.index));
        return lists;
    }
    qsizetype lineCount()
    {
        qsizetype lines = 0;
        for (const QStringList &l : allLists())
            lines += l.size();
        return lines;
    }
};
} // namespace

TEST_F(DBFetchCreator, FourRecordsFillTheFourListsAndAFifthGoesToTheLightest)
{
    creator->splitFileListWithFilesArray(
        {record("/a", 10), record("/b", 20), record("/c", 30), record("/d", 40), record("/e", 5)});
    ASSERT_EQ(delegate.lists.size(), 4);
    EXPECT_EQ(list(0), (QStringList{"/a", "/e"}));
    EXPECT_EQ(list(1), QStringList{"/b"});
    EXPECT_EQ(list(2), QStringList{"/c"});
    EXPECT_EQ(list(3), QStringList{"/d"});
    EXPECT_EQ(creator->processFilesCreatedCount(), 4u);
}

TEST_F(DBFetchCreator, AClosedListLeavesTheFirstListWaitingUntilAllOthersAreClosed)
{
    // One heavy file makes list 1 the heaviest; the rest go round lists 2 to 4 until list 2 is full.
    QVariantList records{record("/heavy", 1000000)};
    for (int i = 1; i < 4000; ++i)
        records.append(record(QString("/f%1").arg(i), 1));
    creator->splitFileListWithFilesArray(records);
    ASSERT_EQ(delegate.lists.size(), 4);
    // Written in the order they filled: list 2, 3, 4, then list 1 with its heavy file.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list(i).size(), 1000) << i;
    EXPECT_EQ(list(0).first(), "/f1");
    EXPECT_EQ(list(3).first(), "/heavy");
    EXPECT_EQ(list(3).at(1), "/f3001") << "after list 2 closed, list 1 waited for lists 3 and 4";
    EXPECT_EQ(list(2).last(), "/f3000");
}

TEST_F(DBFetchCreator, DedupSplitListsChecksumLinesOnlyAndCountsSyncedFiles)
{
    data->setServerType(1);
    const QVariantMap pending{{"FILE_PATH", "/p"},
                              {"FILE_SIZE", 12},
                              {"CHECKSUM_VALUE", "abc"},
                              {"CHECKSUM_FILELMD", "bad date"},
                              {"BACKUP_STATUS", 1},
                              {"CHECKSUM_FILESEEKID", "s"},
                              {"CHECKSUM_FOLDERSEEKID", "fs"},
                              {"CHECKSUM_FULLPATHSEEKID", "p:/p"}};
    QVariantMap synced = pending;
    synced.insert("FILE_PATH", "/synced");
    synced.insert("BACKUP_STATUS", 0);
    QVariantMap noChecksum = pending;
    noChecksum.insert("FILE_PATH", "/no-checksum");
    noChecksum.insert("CHECKSUM_VALUE", "");
    QVariantMap newline = pending;
    newline.insert("FILE_PATH", "/two\nlines");
    creator->splitFileListWithFilesArrayForDedupUser({pending, synced, noChecksum, newline});
    ASSERT_EQ(delegate.lists.size(), 1);
    EXPECT_EQ(list(0), QStringList{"/p:abc$" + QString(20, '0') + "$" + QString(18, '0') + "12$s$fs$p:/p"});
    EXPECT_EQ(delegate.syncCounted, QStringList{"/synced"});
}

TEST_F(DBFetchCreator, AStopDuringASplitWritesNothingMore)
{
    creator->stopProcessFileCreation();
    creator->splitFileListWithFilesArray({record("/a", 1)});
    EXPECT_TRUE(delegate.lists.isEmpty());
}

TEST_F(DBFetchCreator, PendingRowsAreSplitByTheThousandsAtEveryFourThousand)
{
    // {rows in the database, lists expected}
    const QList<std::pair<int, int>> cases{{3999, 4}, {4000, 4}, {4001, 5}};
    for (const auto &[rows, lists] : cases) {
        SCOPED_TRACE(rows);
        world.database()->deleteAllRecordsforProfileName(world.w.profile, "Online");
        delegate.lists.clear();
        delegate.completions = 0;
        creator = std::make_shared<QuarvelDBFetchBackupProcessFileCreator>();
        SetUp();
        QStringList paths;
        for (int i = 0; i < rows; ++i)
            paths.append(world.data(QString("r%1/f%2").arg(rows).arg(i, 5, 10, QChar('0'))));
        world.addPlainRows(paths);
        creator->startProcessFileCreation();
        EXPECT_EQ(delegate.completions, 1);
        EXPECT_EQ(delegate.lists.size(), lists);
        EXPECT_EQ(lineCount(), rows);
        for (const QStringList &l : allLists())
            EXPECT_LE(l.size(), 1000);
        EXPECT_EQ(creator->totalFilesFetchFromDB(), quint64(rows));
        // The totals come from the database once the enumeration is over.
        EXPECT_EQ(creator->totalFilesConsidered(), quint64(rows));
        EXPECT_EQ(creator->totalFileSizeConsidered(), quint64(rows) * 10);
    }
}

TEST_F(DBFetchCreator, APlainAccountNeverListsAPathNoListCanCarry)
{
    world.addPlainRows({world.data("ok.txt"), world.data("two\nlines.txt"), world.data("car\rriage.txt"),
                        world.data("holds 27\u03b1/\u00df20.txt"), world.data("bad \ufffd.txt")});
    creator->startProcessFileCreation();
    ASSERT_EQ(delegate.lists.size(), 1);
    EXPECT_EQ(list(0), QStringList{world.data("ok.txt")});
    // Also when such a record reaches the split.
    creator->splitFileListWithFilesArray({record("/two\nlines", 1), record("/one", 1)});
    ASSERT_EQ(delegate.lists.size(), 2);
    EXPECT_EQ(list(1), QStringList{"/one"});
}

TEST_F(DBFetchCreator, ADedupAccountListsPendingRowsAndShowsSyncedOnes)
{
    setAccountType(AccountType::DedupDBFetch, world.w.user);
    ASSERT_EQ(UserDS::userDsObject()->typeOfUser(world.w.user), AccountType::DedupDBFetch);
    data->setServerType(1);
    world.addDedupRows({{world.data("d/pending"), "c1", 1, 7},
                        {world.data("d/synced"), "c2", 0, 9},
                        {world.data("d/empty-checksum"), "", 1, 3}});
    creator->startProcessFileCreation();
    setAccountType(AccountType::Plain, world.w.user);
    EXPECT_EQ(delegate.completions, 1);
    ASSERT_EQ(delegate.lists.size(), 1);
    ASSERT_EQ(list(0).size(), 1);
    EXPECT_TRUE(list(0).first().startsWith(world.data("d/pending") + ":c1$"));
    EXPECT_EQ(delegate.synced, QStringList{world.data("d/synced")});
}

namespace {
// An enumeration that reports itself running until told otherwise.
class RunningEnumeration : public DedupFileEnumeration {
public:
    bool isEnumerationProgress() const override
    {
        ++asked;
        return running;
    }
    std::atomic<bool> running{true};
    // How often the listing asked: it asks again only after it has dealt with the page before.
    mutable std::atomic<int> asked{0};
};
} // namespace

TEST_F(DBFetchCreator, ListingEndsOnlyAtTheSecondEmptyPageAfterTheEnumeration)
{
    auto enumeration = std::make_shared<RunningEnumeration>();
    UserDS::userDsObject()->addEnumerationController(enumeration, world.w.profile, world.w.user, "Online");
    std::thread listing([&] { creator->startProcessFileCreation(); });
    // Rows that arrive while the enumeration runs are listed as they come.
    world.addPlainRows({world.data("e/1")});
    // The row's page must be dealt with while the enumeration still runs, however slowly the
    // listing's thread goes: two questions after the row was taken, its totals are counted.
    ASSERT_TRUE(spinUntil([&] { return creator->rowOffset() > 0; }, 20000));
    const int askedAtRow = enumeration->asked;
    ASSERT_TRUE(spinUntil([&] { return enumeration->asked >= askedAtRow + 2; }, 20000));
    EXPECT_EQ(delegate.completions, 0);
    enumeration->running = false;
    listing.join();
    EXPECT_EQ(delegate.completions, 1);
    EXPECT_TRUE(creator->isBackupInitiatedWhenEnumInProgress());
    EXPECT_EQ(lineCount(), 1);
    // The finished enumeration of an account without deduplication is let go.
    EXPECT_EQ(
        UserDS::userDsObject()->getEnumerationControllerForProfile(world.w.profile, world.w.user, "Online"),
        nullptr);
}

TEST_F(DBFetchCreator, ACancelDuringAPauseEndsTheListingWithoutCompletion)
{
    world.addPlainRows({world.data("p/1")});
    data->setOperationCurrentState(QuarvelOperationDataModel::Paused);
    std::thread listing([&] { creator->startProcessFileCreation(); });
    // The listing says so when it meets the pause, before it fetches a page: the cancel below
    // comes during the pause, not before the listing has begun.
    const auto trace = [&] {
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("--"), true);
        QFile file(world.w.world.bundle.pathForKey("InteractiveTraceFilePath"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(spinUntil(
        [&] { return trace().contains("[OnlineBackup] The listing waits while the operation is paused"); }, 20000));
    EXPECT_TRUE(delegate.lists.isEmpty());
    data->setOperationCurrentState(QuarvelOperationDataModel::Cancelled);
    listing.join();
    EXPECT_EQ(delegate.completions, 0);
    EXPECT_TRUE(delegate.lists.isEmpty());
}

TEST_F(DBFetchCreator, WithoutAnEmptyPagePauseTheListingWaitsForTheNoticesOfTheWalk)
{
    QuarvelDBFetchTimings timings = fastListTimings();
    timings.emptyPagePause = std::chrono::milliseconds(0);
    // A notice the listing missed would hold it here far beyond the test's own limit.
    timings.rowNoticeLimit = std::chrono::hours(1);
    creator->setTimings(timings);
    auto enumeration = std::make_shared<RunningEnumeration>();
    UserDS::userDsObject()->addEnumerationController(enumeration, world.w.profile, world.w.user, "Online");
    std::thread listing([&] { creator->startProcessFileCreation(); });
    // The listing has met the empty table and waits.
    ASSERT_TRUE(spinUntil([&] { return enumeration->asked > 0; }, 20000));
    world.addPlainRows({world.data("n/1"), world.data("n/2")});
    ASSERT_TRUE(spinUntil([&] { return creator->rowOffset() > 0; }, 20000));
    EXPECT_EQ(delegate.completions, 0);
    // The walk's end, as a real walk announces it.
    enumeration->running = false;
    world.database()->announceChange();
    listing.join();
    EXPECT_EQ(delegate.completions, 1);
    EXPECT_EQ(lineCount(), 2);
}
