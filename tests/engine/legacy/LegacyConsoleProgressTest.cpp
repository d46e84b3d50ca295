// A job's console items: preparing items until a backup's walk ends (a restore until its stop),
// and exactly one stop item per progress channel, each channel's queue emptied first.
#include "tests/standins/StandinHarness.h"

#include "engine/foundation/ConnectedChannels.h"
#include "engine/legacy/LegacyConsoleProgress.h"
#include "engine/operations/ProgressChannel.h"

#include <gtest/gtest.h>

namespace {

struct TwoBrowsers : ConnectedChannels {
    void setStopOperation(bool) override {}
    QList<std::shared_ptr<ProgressChannel>> progressChannels() const override { return channels; }
    QList<std::shared_ptr<ProgressChannel>> channels{std::make_shared<ProgressChannel>(),
                                                     std::make_shared<ProgressChannel>()};
};

struct LegacyConsoleProgressTest : ::testing::Test {
    void SetUp() override { StandinHarness::ensureApplication(); }
    LegacyConsoleProgress::Settings settings(bool restore)
    {
        LegacyConsoleProgress::Settings s;
        s.profile = QStringLiteral("p");
        s.user = QStringLiteral("a@b.c");
        s.restore = restore;
        s.session = [this](const QString &profile) -> std::shared_ptr<ConnectedChannels> {
            return profile == QLatin1String("p") && connected ? browsers : nullptr;
        };
        s.walkEnded = [this] { return walkEnded; };
        return s;
    }
    std::shared_ptr<TwoBrowsers> browsers = std::make_shared<TwoBrowsers>();
    bool connected = true;
    bool walkEnded = false;
};

TEST_F(LegacyConsoleProgressTest, BackupPreparesUntilItsWalkEnds)
{
    LegacyConsoleProgress p(settings(false));
    p.startPreparing();
    EXPECT_TRUE(p.isPreparing());
    p.interactivePreparingList();
    for (const auto &c : browsers->channels)
        EXPECT_EQ(c->requestQueue().items(),
                  QStringList{"<item desc=\"MSG_PREP_FILE_LIST\" fname=\"\" type=\"\" fsize=\"\" cumsize=\"\" "
                              "totrfsize=\"\" trfrate=\"\" totpers=\"\" telapse=\"\" tleft=\"\" bckstart=\"0\" "
                              "opType=\"Backup\" username=\"a@b.c\" prgtype=\"1\" />"});
    walkEnded = true;
    p.interactivePreparingList();
    EXPECT_FALSE(p.isPreparing());
    EXPECT_EQ(browsers->channels[0]->requestQueue().count(), 1);
}

TEST_F(LegacyConsoleProgressTest, RestorePreparesUntilStopAndEachChannelGetsOneStop)
{
    walkEnded = true;
    LegacyConsoleProgress p(settings(true));
    p.startPreparing();
    p.interactivePreparingList();
    p.interactivePreparingList();
    EXPECT_TRUE(p.isPreparing());
    EXPECT_EQ(browsers->channels[1]->requestQueue().count(), 2);
    EXPECT_TRUE(p.remoteBackupStop());
    p.stop();
    EXPECT_FALSE(p.isPreparing());
    EXPECT_FALSE(p.remoteBackupStop());
    for (const auto &c : browsers->channels) {
        const QStringList items = c->requestQueue().items();
        ASSERT_EQ(items.size(), 1);
        EXPECT_TRUE(items[0].startsWith("<item desc=\"?stop\""));
        EXPECT_TRUE(items[0].endsWith("opType=\"Restore\" username=\"a@b.c\" prgtype=\"3\" />"));
    }
}

TEST_F(LegacyConsoleProgressTest, WithoutASessionNothingIsQueuedAndTheTimerStillStops)
{
    connected = false;
    LegacyConsoleProgress p(settings(true));
    p.startPreparing();
    p.interactivePreparingList();
    p.stop();
    EXPECT_FALSE(p.isPreparing());
    EXPECT_TRUE(p.remoteBackupStop());
    EXPECT_EQ(browsers->channels[0]->requestQueue().count(), 0);
}

// The first transfer item ends the preparing items (each queue emptied first); a pause empties
// the queues; after the stop item nothing more is queued.
TEST_F(LegacyConsoleProgressTest, TransferItemsEndThePreparingOnesAndNoneFollowTheStop)
{
    walkEnded = true;
    LegacyConsoleProgress p(settings(true));
    p.startPreparing();
    p.interactivePreparingList();
    p.queueItem(QStringLiteral("<item one />"));
    EXPECT_FALSE(p.isPreparing());
    for (const auto &c : browsers->channels)
        EXPECT_EQ(c->requestQueue().items(), QStringList{"<item one />"});
    p.queueItem(QStringLiteral("<item two />"));
    EXPECT_EQ(browsers->channels[0]->requestQueue().count(), 2);
    p.pause();
    EXPECT_EQ(browsers->channels[1]->requestQueue().count(), 0);
    p.stop();
    p.queueItem(QStringLiteral("<item late />"));
    for (const auto &c : browsers->channels) {
        ASSERT_EQ(c->requestQueue().count(), 1);
        EXPECT_TRUE(c->requestQueue().items().first().startsWith("<item desc=\"?stop\""));
    }
}

} // namespace
