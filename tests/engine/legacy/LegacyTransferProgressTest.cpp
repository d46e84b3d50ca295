#include "tests/support/TestBundle.h"

#include "engine/legacy/LegacyTransferProgress.h"

#include <gtest/gtest.h>

namespace {

// An element line of the engine, padded past the length below which lines are ignored.
QString line(const QString &name, const QString &per, const QString &type = "FULL", qint64 size = 100,
             qint64 moved = 100, const QString &rate = "1.00MB/s")
{
    QString text = QString("<item fname=\"%1\" size=\"%2\" per=\"%3\" trf_type=\"%4\" tottrf_sz=\"%5\" "
                           "cum_size=\"0\" rate_trf=\"%6\" />")
                       .arg(name)
                       .arg(size)
                       .arg(per, type)
                       .arg(moved)
                       .arg(rate);
    return text.leftJustified(80, ' ');
}

class LegacyTransferProgressTest : public ::testing::Test {
protected:
    LegacyTransferProgress make(bool restore = false, bool rsync = false)
    {
        LegacyTransferProgress::Settings settings;
        settings.restore = restore;
        settings.rsync = rsync;
        settings.user = "acct";
        settings.now = [this] { return clock; };
        settings.random = [](quint32, quint32) { return 777u; };
        return LegacyTransferProgress(settings);
    }
    TestBundle bundle;
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
};

} // namespace

TEST_F(LegacyTransferProgressTest, CountsFilesOnceAndDeliversEveryThirdLineAndEveryFinishedFile)
{
    LegacyTransferProgress progress = make();
    progress.updateCounters([](auto &c) { c.totalBytes = 1000; });
    // A short line changes nothing, not even the delivery count.
    EXPECT_TRUE(progress.updateProgress(QString("<item fname=\"a\" per=\"50\" />"), 1).deliveries.isEmpty());
    EXPECT_EQ(progress.counters().blockCount, 0);

    const QStringList lines{line("a", "10"), line("a", "20"), line("a", "30"), line("a", "40"),
                            line("a", "100.00"), line("a", "100"), line("b", "99.999")};
    const auto batch = progress.updateProgress(lines.join('\n'), 1);
    // Delivered: the first line, the fourth (third after it), both finishing lines.
    ASSERT_EQ(batch.deliveries.size(), 4);
    EXPECT_EQ(batch.deliveries[0].value("currentFilePercent"), "10");
    EXPECT_EQ(batch.deliveries[1].value("currentFilePercent"), "40");
    EXPECT_EQ(batch.deliveries[2].value("currentFilePercent"), "100.00");
    EXPECT_EQ(batch.deliveries[2].value("fileTransferedStatus"), "Done");
    EXPECT_EQ(batch.deliveries[2].value("filename"), "/a");
    EXPECT_EQ(batch.deliveries[2].value("tansferMode"), "[Full Backup]");
    // "100.00" is 100; the same file finished again is not counted again; 99.999 is not done.
    const auto counters = progress.counters();
    EXPECT_EQ(counters.successCount, 1);
    EXPECT_EQ(counters.totalBackedupSize, 100u);
    EXPECT_EQ(progress.counters().succesFileCount(), 1);
    EXPECT_EQ(progress.counters().succesFileCount(), 1);
    EXPECT_TRUE(counters.engineFileList[0].contains("/a") || counters.engineFileList[1].contains("/a"));
    EXPECT_FALSE(counters.engineFileList[0].contains("/b") || counters.engineFileList[1].contains("/b"));

    // A sync line counts as already present once, then only as seen.
    progress.updateProgress(line("c", "100", "FILE IN SYNC", 50, 0) + "\n" + line("c", "100", "FILE IN SYNC", 50, 0), 2);
    progress.updateProgress(line("a", "100", "Sync File"), 2);
    const auto after = progress.counters();
    EXPECT_EQ(after.syncFilesCountTheFly, 3);
    EXPECT_EQ(after.incSuccessCount, 1);
    EXPECT_EQ(after.totalSyncSize, 50u);

    // Paused: the numbers move on, nothing is delivered.
    progress.setPaused(true);
    EXPECT_TRUE(progress.updateProgress(line("d", "100"), 1).deliveries.isEmpty());
    EXPECT_EQ(progress.counters().successCount, 2);
}

// Small files staged for a Wi-Fi device reach it only through their delivery: a file finished
// while the job is paused is still delivered, a line of a file under way is not.
TEST_F(LegacyTransferProgressTest, AStagedSmallFileFinishedWhilePausedIsStillDelivered)
{
    LegacyTransferProgress::Settings settings;
    settings.localBackup = true;
    settings.deviceSmallFiles = true;
    settings.user = "acct";
    settings.now = [this] { return clock; };
    LegacyTransferProgress progress(settings);
    progress.updateCounters([](auto &c) { c.totalBytes = 1000; });
    progress.setPaused(true);
    EXPECT_TRUE(progress.updateProgress(line("a", "10"), 1).deliveries.isEmpty());
    const auto batch = progress.updateProgress(line("a", "100"), 1);
    ASSERT_EQ(batch.deliveries.size(), 1);
    EXPECT_EQ(batch.deliveries[0].value("fileTransferedStatus"), "Done");
    EXPECT_TRUE(batch.deliveries[0].contains("encFilename"));
}

TEST_F(LegacyTransferProgressTest, PercentageTimesAndTheConsoleItems)
{
    LegacyTransferProgress progress = make();
    // Nothing listed yet: 0 % out of the stand-in total, five seconds left, a stand-in rate.
    auto first = progress.updateProgress(line("a", "10", "FULL", 100, 0, "0.00kB/s"), 1);
    ASSERT_EQ(first.deliveries.size(), 1);
    EXPECT_EQ(first.deliveries[0].value("percentage"), "0");
    EXPECT_EQ(first.deliveries[0].value("estimatedTime"), "00:00:05");
    EXPECT_EQ(first.deliveries[0].value("speed"), "777kB/s");
    EXPECT_TRUE(first.deliveries[0].value("transferSpeed").toString().endsWith("out of 1.05 GB"))
        << first.deliveries[0].value("transferSpeed").toString().toStdString();
    EXPECT_EQ(first.deliveries[0].value("VersionNumber"), "-1");
    // Within 5 s of the start no console item.
    EXPECT_TRUE(first.consoleItems.isEmpty());

    progress.updateCounters([](auto &c) { c.totalBytes = 1000; });
    clock = clock.addSecs(10);
    auto second = progress.updateProgress(line("a", "100", "FULL", 100, 996), 1);
    ASSERT_EQ(second.deliveries.size(), 1);
    EXPECT_EQ(second.deliveries[0].value("percentage"), "99");
    EXPECT_EQ(second.deliveries[0].value("elapsedtime"), "00:00:10");
    ASSERT_EQ(second.consoleItems.size(), 1);
    EXPECT_TRUE(second.consoleItems[0].startsWith("<item desc=\"\" fname=\"/a\" type=\"1\" fsize=\"100\" "
                                                  "cumsize=\"996\" totrfsize=\"1000\" "))
        << second.consoleItems[0].toStdString();
    EXPECT_TRUE(second.consoleItems[0].endsWith("opType=\"Backup\" username=\"acct\" prgtype=\"1\" />"));

    // Within 5 s of the last item: none; later but with a lower percentage: none.
    clock = clock.addSecs(3);
    EXPECT_TRUE(progress.updateProgress(line("b", "100", "FULL", 10, 1000), 2).consoleItems.isEmpty());
    progress.updateCounters([](auto &c) { c.totalBytes = 100000; });
    clock = clock.addSecs(6);
    EXPECT_TRUE(progress.updateProgress(line("c", "100", "FULL", 10, 10), 2).consoleItems.isEmpty());
    // At 100 % the shown bytes are the total exactly.
    progress.updateCounters([](auto &c) { c.totalBytes = 1000; });
    clock = clock.addSecs(6);
    auto full = progress.updateProgress(line("d", "100", "FULL", 10, 5000), 2);
    ASSERT_EQ(full.deliveries.size(), 1);
    EXPECT_EQ(full.deliveries[0].value("RemoteCumulativeSize"), "1000");
    EXPECT_EQ(full.deliveries[0].value("percentage"), "100");
    EXPECT_EQ(full.consoleItems.size(), 1);
    // Once the console's progress is stopped, no items.
    progress.setRemoteBackupStop(false);
    clock = clock.addSecs(6);
    EXPECT_TRUE(progress.updateProgress(line("e", "100"), 1).consoleItems.isEmpty());
}

// An engine's next run (its next list, or a retry) counts its bytes from zero: the percentage
// keeps what the earlier runs moved and does not fall back.
TEST_F(LegacyTransferProgressTest, AnEnginesNextRunAddsToWhatItsEarlierRunsMoved)
{
    LegacyTransferProgress progress = make();
    progress.updateCounters([](auto &c) { c.totalBytes = 1000; });
    progress.engineRunStarted(1);
    EXPECT_EQ(progress.updateProgress(line("a", "100", "FULL", 400, 400), 1)
                  .deliveries.value(0)
                  .value("percentage"),
              "40");
    progress.engineRunStarted(1);
    const auto next = progress.updateProgress(line("b", "100", "FULL", 300, 300), 1);
    EXPECT_EQ(next.deliveries.value(0).value("percentage"), "70");
    EXPECT_EQ(progress.counters().totalTransferedBytes, 700u);
    // The other engine's runs are its own.
    progress.engineRunStarted(2);
    EXPECT_EQ(progress.updateProgress(line("c", "100", "FULL", 100, 100), 2)
                  .deliveries.value(0)
                  .value("percentage"),
              "80");
}

// An rsync account's job and a storage account's job shown side by side: the first measures its
// percentage against the stand-in total while its size is unknown, has no 99 % hold, counts sizes
// in binary units and names the rate in "transferSpeed".
TEST_F(LegacyTransferProgressTest, AnRsyncJobShowsItsOwnPercentageSizesAndRate)
{
    struct Case {
        bool rsync;
        qint64 listed;
        qint64 moved;
        const char *percentage;
        const char *filesize;
        const char *transferSpeed;
    };
    const Case cases[] = {
        {false, 0, 526870912, "0", "2.05 KB", "0 bytes out of 1.05 GB"},
        {true, 0, 526870912, "50", "2 KB", "502.46 MB out of 1004.93 MB (1.00MB/s)"},
        {false, 1000, 996, "99", "2.05 KB", "996 bytes out of 1 KB"},
        {true, 1000, 996, "100", "2 KB", "996 bytes out of 1000 bytes (1.00MB/s)"},
    };
    for (const Case &c : cases) {
        LegacyTransferProgress progress = make(false, c.rsync);
        progress.updateCounters([&](auto &n) { n.totalBytes = c.listed; });
        const auto batch = progress.updateProgress(line("a", "100", "FULL", 2048, c.moved), 1);
        ASSERT_EQ(batch.deliveries.size(), 1);
        const QVariantMap &shown = batch.deliveries[0];
        const std::string what = (c.rsync ? "rsync " : "storage ") + std::to_string(c.listed);
        EXPECT_EQ(shown.value("percentage").toString().toStdString(), c.percentage) << what;
        EXPECT_EQ(shown.value("filesize").toString().toStdString(), c.filesize) << what;
        EXPECT_EQ(shown.value("transferSpeed").toString().toStdString(), c.transferSpeed) << what;
    }
}

TEST_F(LegacyTransferProgressTest, RestoresKeepNamesAndLabelIncrementalFilesApart)
{
    LegacyTransferProgress progress = make(true);
    auto batch = progress.updateProgress(line("Users/a/f", "100", "INCREMENTAL"), 1);
    ASSERT_EQ(batch.deliveries.size(), 1);
    EXPECT_EQ(batch.deliveries[0].value("filename"), "Users/a/f");
    EXPECT_EQ(batch.deliveries[0].value("tansferMode"), "[Incremental Restore]");
    EXPECT_EQ(progress.counters().fileIncSyncedSuccess, "Users/a/f");
    EXPECT_TRUE(progress.counters().fileSyncedSuccess.isEmpty());
}

// A file the account already holds: the job's numbers as they stand, done bytes clamped to the
// total, no speed without a total, nothing while paused.
TEST_F(LegacyTransferProgressTest, AHeldFileShowsTheJobsNumbersAsTheyStand)
{
    LegacyTransferProgress progress = make();
    const QVariantMap held{{"FILE_PATH", "/a/held.txt"}, {"FILE_SIZE", 300}, {"transferMode", "[Sync File]"}};

    std::optional<QVariantMap> empty = progress.syncedFileRecord(held);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->value("percentage").toString(), "0") << "no total yet";
    EXPECT_FALSE(empty->contains("transferSpeed"));
    EXPECT_FALSE(empty->contains("RemoteTransferSpeed"));
    EXPECT_EQ(empty->value("tansferMode").toString(), "[Sync File]");
    EXPECT_EQ(empty->value("filename").toString(), "/a/held.txt");

    progress.updateCounters([](LegacyTransferProgress::Counters &c) {
        c.totalBytes = 1000;
        c.totalSyncSize = 900;
        c.transferedBytes[0] = 600; // more than the total: the shown bytes stop at it
        c.filesConsideredforOp = 4;
        c.filesConsideredforBackup = 10;
        c.incSuccessCount = 3;
        c.successCount = 2;
    });
    clock = clock.addSecs(3725);
    const std::optional<QVariantMap> full = progress.syncedFileRecord(held);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->value("percentage").toString(), "100");
    EXPECT_EQ(full->value("RemoteCumulativeSize").toString(), "1000");
    EXPECT_EQ(full->value("RemoteTotalSize").toString(), "1000");
    EXPECT_EQ(full->value("RemoteTransferSpeed").toString(), "777kB/s");
    EXPECT_EQ(full->value("elapsedtime").toString(), "01:02:05");
    EXPECT_EQ(full->value("totalFileCount").toString(), "4");
    EXPECT_EQ(full->value("dedupCompletedFiles").toString(), "5");
    EXPECT_EQ(full->value("dedupRemainingFiles").toString(), "5") << "of the backup's ten files";

    progress.setPaused(true);
    EXPECT_FALSE(progress.syncedFileRecord(held));
}
