#include "engine/driver/DriverOutputParser.h"
#include "engine/driver/DriverState.h"
#include "common/account/ZPUtility.h"
#include "common/foundation/QuarvelScheduleItem.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// One engine output record, padded so that its length is exactly `length` when given.
QString recordLine(const QString &name, const char *per, const char *type = "FULL", double size = 1000,
                   double transferred = 100, int length = 0)
{
    QString line = QStringLiteral(R"(<item fname="%1" size="%2" tottrf_sz="%3" per="%4" rate_trf="1.00kB/s" )"
                                  R"(trf_type="%5" offset="1048576" cum_size="0" )")
                       .arg(name)
                       .arg(size, 0, 'f', 0)
                       .arg(transferred, 0, 'f', 0)
                       .arg(QLatin1String(per), QLatin1String(type));
    if (length > 0)
        line += QString(length - line.size() - 2, QLatin1Char(' '));
    return line + QStringLiteral("/>");
}

class DriverOutputParserTest : public ::testing::Test {
protected:
    DriverOutputParser make()
    {
        DriverOutputParser::Hooks hooks;
        hooks.inSyncList = [this](const QString &path) { return syncList.contains(path); };
        hooks.inBackupList = [](const QString &) { return false; };
        hooks.sessionLog = [this](const QString &line) { session << line; };
        hooks.operationMessage = [this](const QString &line) { operation << line; };
        hooks.thumbnail = [this](const QString &path) { thumbnails << path; };
        hooks.listingRecord = [this](const QVariantMap &record, int) { records << record; };
        hooks.sendProgress = [this](const QVariantMap &message, bool) { sent << message; };
        hooks.remoteProgress = [this](const QVariantMap &item) { remote << item; };
        hooks.cancelBackup = [this](const QString &reason) { cancels << reason; };
        hooks.batteryStatus = [] { return QVariantMap{{"batteryButtonStatus", 1}}; };
        hooks.now = [this] { return now; };
        hooks.random = [](quint32, quint32) { return quint32(777); };
        return DriverOutputParser(state, hooks);
    }
    void SetUp() override
    {
        state.mTotalSize = 100000;
        state.ScheduleOpType = "SchOnlineBackup";
        state.CurrentSchedulerUser = "acct";
    }
    DriverState state;
    QStringList syncList, session, cancels, operation, thumbnails;
    QVariantList records, sent, remote;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    const QDateTime started = now.addSecs(-60);
};

TEST_F(DriverOutputParserTest, ModeTexts)
{
    const QList<std::tuple<const char *, bool, const char *>> cases{
        {"FULL", true, "[Full Restore]"},       {"Incremental Restore x", true, "[Incremental Restore]"},
        {"FULL", false, "[Full Backup]"},       {"Incremental Backup", false, "[Incremental Backup]"},
        {"FILE IN SYNC", false, "[Sync File]"}, {"Sync File", true, "[Sync File]"},
        {"Full Backup", true, ""},              {"other", false, ""},
    };
    for (const auto &[type, restore, mode] : cases)
        EXPECT_EQ(DriverOutputParser::modeText(type, restore), mode) << type;
}

TEST_F(DriverOutputParserTest, OnlyLinesOfSeventySixCharactersOrMoreAreRecords)
{
    DriverOutputParser parser = make();
    const auto ofLength = [](int length) {
        const QString head = R"(<item per="100" trf_type="FULL" size="1" fname=")";
        return head + QString(length - head.size() - 3, 'a') + R"("/>)";
    };
    ASSERT_EQ(ofLength(75).size(), 75);
    parser.parseOutput(ofLength(75), 1, started, AccountType::Plain);
    EXPECT_EQ(state.mSuccessCount, 0);
    parser.parseOutput(ofLength(76), 1, started, AccountType::Plain);
    EXPECT_EQ(state.mSuccessCount, 1);
}

TEST_F(DriverOutputParserTest, CompletedFilesAreCountedOnceAndRecorded)
{
    syncList << "/known";
    DriverOutputParser parser = make();
    parser.parseOutput(recordLine("dir/a", "100") + "\n" + recordLine("known", "100") + "\n" +
                           recordLine("s", "100", "FILE IN SYNC", 500) + "\n" + recordLine("b", "40"),
                       1, started, AccountType::Dedup);
    EXPECT_EQ(state.mSuccessCount, 1);
    EXPECT_EQ(state.mTotalBackedupSize, 1000u);
    EXPECT_EQ(state.mTotalSyncSize, 500u);
    EXPECT_EQ(state.fileInSyncCount, 1);
    EXPECT_TRUE(state.mEngineOneBackupFileList.contains("/dir/a"));
    EXPECT_TRUE(state.mTotalSyncFileList.contains("/s"));
    // Each completed "[Full Backup]" offset of 1 MiB adds exactly 1.0.
    EXPECT_DOUBLE_EQ(state.mUsedQuota, 2.0);
    ASSERT_EQ(session.size(), 1);
    EXPECT_TRUE(session[0].startsWith("[Full Backup] [")) << session[0].toStdString();
    EXPECT_TRUE(session[0].contains("] Backed up file: /dir/a File Size: ")) << session[0].toStdString();
    EXPECT_EQ(records.size(), 3);
}

// A completed file of an online job is also a success line of the operation's own log; an image
// a storage account backed up online gets its thumbnail. A local backup has neither.
TEST_F(DriverOutputParserTest, OnlineJobsTellTheOperationsLogAndStorageImagesGetThumbnails)
{
    struct Case {
        const char *name;
        bool restore, local, storage;
        QString operationLine; // with "T" for the time
        QStringList thumbnails;
    };
    const QList<Case> cases{
        {"online storage backup", false, false, true, "Success: [Full Backup] [T] Backed up file: /pics/a.jpg Size: ",
         {"/pics/a.jpg"}},
        {"online rsync backup", false, false, false, "Success: [Full Backup] [T] Backed up file: /pics/a.jpg Size: ", {}},
        {"local backup", false, true, true, "", {}},
        {"restore", true, false, true, "Success: [T] [Full Restore] Restored file: pics/a.jpg Size: ", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        operation.clear();
        thumbnails.clear();
        state.isRestore = c.restore;
        state.mIsLocalBackup = c.local;
        state.mIsVornUser = c.storage;
        DriverOutputParser parser = make();
        parser.parseOutput(recordLine("pics/a.jpg", "100"), 1, started, AccountType::Plain);
        if (c.operationLine.isEmpty()) {
            EXPECT_TRUE(operation.isEmpty()) << operation.join('|').toStdString();
        } else {
            // The time between the brackets is the session log's clock.
            ASSERT_EQ(operation.size(), 1);
            const QString head = c.operationLine.section("[T]", 0, 0);
            const QString tail = c.operationLine.section("[T]", 1);
            EXPECT_TRUE(operation[0].startsWith(head + "[") && operation[0].contains("]" + tail))
                << operation[0].toStdString();
        }
        EXPECT_EQ(thumbnails, c.thumbnails);
    }
}

TEST_F(DriverOutputParserTest, ProgressIsThinnedToOneMessagePerThreeLinesAndQuarterSecond)
{
    DriverOutputParser parser = make();
    const auto feed = [&](int lines) {
        for (int i = 0; i < lines; ++i) {
            parser.parseOutput(recordLine(QString("f%1").arg(i), "10"), 1, started, AccountType::Plain);
            now = now.addMSecs(300);
        }
    };
    feed(7); // lines 1, 4 and 7 build messages, each more than 0.25 s after the last
    EXPECT_EQ(sent.size(), 3);
    now = now.addMSecs(-300);
    const QVariantMap first = sent[0].toMap();
    EXPECT_EQ(first.value("type"), "Progress");
    EXPECT_EQ(first.value("operation"), "SchOnlineBackup");
    EXPECT_EQ(first.value("State"), "InProgress");
    EXPECT_EQ(first.value("UserName"), "acct");
    EXPECT_EQ(first.value("data").toMap().value("filename"), "/f0");

    // Within 0.25 s of the last send the message is kept for a resume but not sent.
    sent.clear();
    for (int i = 0; i < 3; ++i)
        parser.parseOutput(recordLine("g", "10"), 1, started, AccountType::Plain);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(state.scPausestatedata.value("data").toMap().value("filename"), "/g");

    // Paused: nothing is sent.
    state.isPause = true;
    now = now.addSecs(10);
    for (int i = 0; i < 4; ++i)
        parser.parseOutput(recordLine("p", "10"), 1, started, AccountType::Plain);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(DriverOutputParserTest, TheWebConsoleHearsAtMostEveryFiveSeconds)
{
    state.remoteBackupStop = true;
    DriverOutputParser parser = make();
    for (int i = 0; i < 12; ++i) {
        parser.parseOutput(recordLine("f", "10"), 1, started, AccountType::Plain);
        now = now.addSecs(1);
    }
    // At 0 s, then more than 5 s later (6 s), then at 12 s would be the third.
    EXPECT_EQ(remote.size(), 2);
    EXPECT_EQ(remote[0].toMap().value("type"), "Backup");
}

TEST_F(DriverOutputParserTest, PercentageAgainstAnUnknownTotalAndAtTheEnd)
{
    // A local job of unknown total is measured against 2 GiB.
    state.mTotalSize = 0;
    state.mIsLocalBackup = true;
    DriverOutputParser parser = make();
    parser.parseOutput(recordLine("f", "10", "FULL", 1000, 1073741824), 1, started, AccountType::Plain);
    EXPECT_EQ(state.mTotalTransferedBytes1, 1073741824u);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.last().toMap().value("data").toMap().value("percentage"), "50");
    state.mIsLocalBackup = false;

    state.mTotalSize = 1000;
    state.mEngineOneRetryFlag = state.mEngineTwoRetryFlag = true;
    state.mEngineOneRetryInProgress = state.mEngineTwoRetryInProgress = true;
    now = now.addSecs(1);
    parser.parseOutput(recordLine("f", "100", "FULL", 1000, 5000), 1, started, AccountType::Plain);
    EXPECT_FALSE(state.mEngineOneRetryFlag);
    EXPECT_FALSE(state.mEngineTwoRetryInProgress);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last().toMap().value("data").toMap().value("percentage"), "100");
}

TEST_F(DriverOutputParserTest, ALowBatteryCancelsTheScheduledJobOnce)
{
    auto item = std::make_shared<QuarvelScheduleItem>();
    item->setFrequency(2);
    item->setBackupType(0);
    state.gCurrentSchedule = item;
    state.gQuarvelUserName = "acct";
    state.isBatteryPresent = true;
    state.currentCapacity = "15";
    state.batteryDetailsDictionary = {{"acct", QVariantMap{{"batteryPercent", 20}}}};
    DriverOutputParser parser = make();
    for (int i = 0; i < 7; ++i) {
        parser.parseOutput(recordLine("f", "10"), 1, started, AccountType::Plain);
        now = now.addSecs(1);
    }
    EXPECT_EQ(cancels, QStringList{"Backup operation has been cancelled due to low battery.\n"});
    EXPECT_TRUE(sent.isEmpty());
}

} // namespace

// Each output read hands the engine's running total of the list to its session sizes and then
// refreshes the status window's sync strip; a read stopped by a cancel ends at once, strip and all.
TEST_F(DriverOutputParserTest, AnOutputReadSetsTheSessionSizesAndRefreshesTheSyncStrip)
{
    DriverOutputParser::Hooks hooks;
    QList<std::pair<int, double>> sizes;
    int refreshed = 0;
    hooks.sessionSizes = [&](int engine, double transferred, double) { sizes.append({engine, transferred}); };
    hooks.displaySyncStatus = [&] { ++refreshed; };
    hooks.now = [this] { return now; };
    DriverOutputParser parser(state, hooks);
    parser.parseOutput(recordLine("a", "40", "FULL", 1000, 400) + "\n" + recordLine("a", "100", "FULL", 1000, 1000), 2,
                       started, AccountType::Plain);
    EXPECT_EQ(sizes, (QList<std::pair<int, double>>{{2, 400}, {2, 1000}}));
    EXPECT_EQ(refreshed, 1);
    state.mIsBackupCancel = true;
    parser.parseOutput(recordLine("b", "100"), 1, started, AccountType::Plain);
    EXPECT_EQ(sizes.size(), 2);
    EXPECT_EQ(refreshed, 1);
}

namespace {
// The Wi-Fi path's per-file progress: each file counts once (a synced one never), the bytes done
// are the synced and backed-up sizes cut to the total, and only the maker's device gets listing
// records; an online job sends the path and size.
TEST_F(DriverOutputParserTest, WifiDeviceFilesCountOnceAndOnlyTheMakersDeviceKeepsAListing)
{
    state.mTotalSize = 2500;
    state.mEngineOneRetryInProgress = true;
    state.mEngineOneRetryFlag = true;
    state.isPause = true;
    DriverOutputParser parser = make();
    parser.updateWifdUredodProgress(recordLine("a.txt", "100", "FULL", 1000) + "\n" +
                                        recordLine("b.txt", "100", "FILE IN SYNC", 1000) + "\n" +
                                        recordLine("c.txt", "40", "FULL", 1000),
                                    started);
    EXPECT_EQ(state.mSuccessCount, 1) << "the synced file and the unfinished one are not counted";
    EXPECT_EQ(state.mTotalBackedupSize, 1000u);
    EXPECT_EQ(state.mTotalSyncSize, 1000u);
    EXPECT_EQ(state.fileInSyncCount, 0);
    EXPECT_FALSE(state.mEngineOneRetryFlag) << "cleared whatever the retry in progress";
    EXPECT_TRUE(records.isEmpty()) << "not the maker's device";
    EXPECT_EQ(session, QStringList{"[Full Backup] Backed up file: /a.txt File Size: " +
                                   ZPUtility::formatedFileSizeAsString(1000)});
    ASSERT_EQ(sent.size(), 1) << "sent even while paused, one message per three lines";
    const QVariantMap item = sent.last().toMap().value("data").toMap();
    EXPECT_EQ(item.value("percentage"), "40");
    EXPECT_FALSE(item.contains("dedupCompletedFiles"));

    state.isQuarvelWifiDevice = true;
    now = now.addSecs(1);
    parser.updateWifdUredodProgress(recordLine("d.txt", "100", "FULL", 700), started);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].toMap(), (QVariantMap{{"LDBFilePath", "/d.txt"}, {"LDBFileSize", 700.0}}));
    EXPECT_EQ(sent.last().toMap().value("data").toMap().value("percentage"), "100") << "cut to the total";
    state.mIsLocalBackup = true;
    now = now.addSecs(1);
    parser.updateWifdUredodProgress(recordLine("e.txt", "100", "FULL", 10), started);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].toMap().value("LDBFilePath"), "e.txt");
    EXPECT_EQ(records[1].toMap().value("tansferMode"), "[Full Backup]");

    // With no total nothing is shown done and no speed.
    state.mTotalSize = 0;
    state.mBlockCounts = 0;
    now = now.addSecs(1);
    parser.updateWifdUredodProgress(recordLine("f.txt", "100", "FULL", 10), started);
    const QVariantMap last = sent.last().toMap().value("data").toMap();
    EXPECT_EQ(last.value("percentage"), "0");
    EXPECT_FALSE(last.contains("transferSpeed"));
}
} // namespace
