#include "tests/monitor/shell/MonitorTestSupport.h"

#include "monitor/status/MonitorIconPainter.h"
#include "monitor/status/MenuIconAnimation.h"

#include <thread>

using namespace monitortest;

namespace {

class IconTest : public MonitorFixture {
protected:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        signIn();
        makeController();
        controller->awakeFromNib();
        settle();
    }
    void monochrome(bool on)
    {
        PropertyList::write(path("AppDefaultSettings"),
                            QVariantMap{{kAccount, QVariantMap{{QStringLiteral("MonochromeMenuIcon"), on}}}});
    }
    void syncOn()
    {
        PropertyList::write(path("SyncStateFilePath"), QVariantMap{{kAccount, true}});
        controller->setSyncEnabled(true);
    }
    void state(int s)
    {
        controller->setStatusMenuIconForState(s);
        settle();
    }
};

TEST_F(IconTest, StatesInColourAndMonochrome)
{
    const struct {
        bool mono;
        int state;
        const char *image;
    } cases[] = {
        {false, 0, "ApplicationIcon"},
        {false, 3, "UpgradeMenuIcon"},
        {false, 2, "PauseMenuIcon"},
        {false, 7, "ApplicationIcon"},
        {true, 0, "BlackAndWhiteAppIcon"},
        {true, 2, "BlackAndWhitePauseMenuIcon"},
        {true, 3, "BlackAndWhiteUpgradeMenuIcon"},
    };
    for (const auto &c : cases) {
        monochrome(c.mono);
        state(c.state);
        EXPECT_EQ(item.imageName, QLatin1String(c.image)) << c.state << " mono " << c.mono;
        EXPECT_TRUE(MonitorIconPainter::isKnown(item.imageName));
        EXPECT_FALSE(MonitorIconPainter::icon(item.imageName).isNull());
    }
    EXPECT_TRUE(controller->isQuotaExceeded());
    controller->resetMonitorUI();
    settle();
    EXPECT_FALSE(controller->isQuotaExceeded());
    EXPECT_EQ(item.alternate, QStringLiteral("BlackAndWhiteClickedMenuAppIcon"));
    for (int i = 1; i <= 5; ++i) {
        EXPECT_FALSE(MonitorIconPainter::icon(QStringLiteral("sync_menucol%1").arg(i)).isNull());
        EXPECT_FALSE(MonitorIconPainter::icon(QStringLiteral("sync_menubw%1").arg(i)).isNull());
    }
    EXPECT_TRUE(MonitorIconPainter::icon(QStringLiteral("NoSuchImage")).isNull());
}

TEST_F(IconTest, PausedStateLeavesTheIconWhileSyncIsOn)
{
    syncOn();
    state(0);
    state(2);
    EXPECT_EQ(item.imageName, QStringLiteral("ApplicationIcon"));
}

TEST_F(IconTest, SyncAnimationStartsOnceAndStopsWhenUpToDate)
{
    syncOn();
    state(0);
    controller->setStatusMenuToolTipWithMessage(QString(), QStringLiteral("Uploading 3 files"));
    settle();
    ASSERT_TRUE(controller->colourAnimation()->isAnimating());
    const int framesSoFar = item.images.size();
    state(4); // already running: not restarted
    EXPECT_EQ(item.images.size(), framesSoFar);

    controller->setStatusMenuToolTipWithMessage(QString(), QStringLiteral("All files are up to date"));
    settle();
    state(0);
    EXPECT_FALSE(controller->isSyncAnimating());
    EXPECT_EQ(item.imageName, QStringLiteral("ApplicationIcon"));
}

TEST_F(IconTest, QuotaExceededKeepsTheAnimationOff)
{
    syncOn();
    state(3);
    controller->setStatusMenuToolTipWithMessage(QString(), QStringLiteral("Uploading 3 files"));
    settle();
    EXPECT_FALSE(controller->isSyncAnimating());
}

TEST_F(IconTest, ToolTipComposition)
{
    const QString fullName = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    syncOn();
    controller->setStatusMenuToolTipWithMessage(QStringLiteral("Backing up"), QStringLiteral("Syncing"));
    EXPECT_EQ(item.tip, QStringLiteral("Backup: Backing up\nSync: Syncing"));

    // Nothing particular on the backup side: the schedule summary stands in.
    const struct {
        QByteArray status;
        QVariantMap next;
        QString summary;
    } cases[] = {
        {"0", {}, QStringLiteral("You have disabled all your scheduled job(s)")},
        {"1", {}, QStringLiteral("You have no scheduled jobs")},
        {"1", {{QStringLiteral("status"), 1}}, QStringLiteral("Scheduled Backup is in progress.")},
        {"1",
         {{QStringLiteral("status"), 0}, {QStringLiteral("scheduleTimeString"), QStringLiteral("Mon 09:00")}},
         QStringLiteral("Your next scheduled job will start on Mon 09:00")},
    };
    for (const auto &c : cases) {
        writeText(path("SchedulerStatusInfoPath"), c.status);
        scheduler.next = c.next;
        controller->setStatusMenuToolTipWithMessage(fullName, QStringLiteral("Syncing"));
        EXPECT_EQ(item.tip, QStringLiteral("Backup: %1\nSync: Syncing").arg(c.summary));
    }

    // A one-character sync text is no sync text.
    controller->setStatusMenuToolTipWithMessage(QStringLiteral("Backing up"), QStringLiteral("x"));
    EXPECT_EQ(controller->syncToolTip(), QStringLiteral("Syncing"));

    controller->setStatusMenuToolTipWithMessage(QStringLiteral("Backing up"),
                                                QStringLiteral("The account has been cancelled"));
    EXPECT_EQ(item.tip, QStringLiteral("%1 \nYour account has been cancelled").arg(fullName));
    EXPECT_TRUE(QFile::exists(path("CancelledAccountInfoPath", kAccount)));

    // Sync off: the backup text alone.
    controller->setSyncEnabled(false);
    controller->setStatusMenuToolTipWithMessage(QStringLiteral("Backing up"), QString());
    EXPECT_EQ(item.tip, QStringLiteral("Backing up"));
}

TEST_F(IconTest, ToolTipFromAnotherThreadLandsOnTheMainThread)
{
    std::thread worker(
        [this] { controller->setStatusMenuToolTipWithMessage(QStringLiteral("from a thread"), QString()); });
    worker.join();
    EXPECT_NE(item.tip, QStringLiteral("from a thread"));
    settle();
    EXPECT_EQ(item.tip, QStringLiteral("from a thread"));
}

} // namespace
