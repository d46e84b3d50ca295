#include "tests/monitor/shell/MonitorTestSupport.h"

#include "common/platform/StringFormat.h"

#include <QAction>

using namespace monitortest;

namespace {

class SyncControlTest : public MonitorFixture {
protected:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        path("LoggedSyncDetailsUserPath", kAccount);
        PropertyList::write(path("SyncStateFilePath"), QVariantMap{{kAccount, true}});
        signIn({{QStringLiteral("Password"), QStringLiteral("secret")}});
        startPeer();
        makeController();
        controller->awakeFromNib();
        ASSERT_TRUE(peer.waitForFrames(1));
        peer.clearFrames();
    }
    QList<int> codesSent() const
    {
        QList<int> codes;
        for (const QVariantList &m : helperSent)
            codes << m.at(1).toInt();
        return codes;
    }
};

TEST_F(SyncControlTest, StartUpSetsUpTheLinkAndTheMenu)
{
    EXPECT_TRUE(controller->isSyncEnabled());
    EXPECT_EQ(codesSent(), QList<int>{510});
    EXPECT_TRUE(controller->itemWithTag(9165)->isVisible());
    EXPECT_EQ(controller->itemWithTag(91653)->text(), QStringLiteral("Pause"));
}

TEST_F(SyncControlTest, LinkComingUpFollowsWhatTheApplicationChanged)
{
    // Still on: no second start, and the tooltip starts again from "up to date".
    controller->enablePreferences();
    settle();
    EXPECT_EQ(codesSent(), QList<int>{510});
    EXPECT_EQ(controller->syncToolTip(), QStringLiteral("All files are up to date"));

    // Switched off in the application meanwhile: stopped without asking.
    PropertyList::write(path("SyncStateFilePath"), QVariantMap{{kAccount, false}});
    controller->enablePreferences();
    settle();
    EXPECT_FALSE(controller->isSyncEnabled());
    EXPECT_EQ(codesSent(), (QList<int>{510, 506}));
    EXPECT_FALSE(controller->itemWithTag(9165)->isVisible());
    EXPECT_TRUE(alerts.questions.isEmpty());

    // On again and paused: started, and the tooltip says so.
    PropertyList::write(path("SyncStateFilePath"), QVariantMap{{kAccount, true}});
    PropertyList::write(path("LoggedSyncDetailsUserPath", kAccount), QVariantMap{{QStringLiteral("Pause"), true}});
    controller->enablePreferences();
    settle();
    EXPECT_TRUE(controller->isSyncEnabled());
    EXPECT_EQ(codesSent(), (QList<int>{510, 506, 510}));
    EXPECT_EQ(controller->syncToolTip(), QStringLiteral("Paused"));
    EXPECT_EQ(controller->itemWithTag(91653)->text(), QStringLiteral("Resume"));
}

TEST_F(SyncControlTest, PauseFromTheMenuTellsHelperAndEngine)
{
    controller->itemWithTag(91653)->trigger();
    EXPECT_EQ(helperSent.last(), (QVariantList{QStringLiteral("Pause Sync"), 502}));
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(lastFrame(), (QVariantMap{{QStringLiteral("type"), QStringLiteral("6000")},
                                        {QStringLiteral("data"), QString()}}));
    EXPECT_EQ(controller->itemWithTag(91653)->text(), QStringLiteral("Resume"));

    // The helper's 5000 toggles back, and the engine hears nothing of it.
    peer.clearFrames();
    controller->didReceiveIPCMessage(
        {QString(), QStringLiteral("5000"), QStringLiteral("SyncDMx"), QStringLiteral("SyncMDx")},
        VurivevAzoveriController::Source::SyncHelper);
    EXPECT_EQ(helperSent.last(), (QVariantList{QStringLiteral("Resume Sync"), 503}));
    EXPECT_FALSE(peer.waitForFrames(1, 300));
}

TEST_F(SyncControlTest, StoppingFromTheMenuAsksAndSendsNoSecrets)
{
    alerts.answer = 0;
    controller->disableSync(true);
    EXPECT_TRUE(controller->isSyncEnabled());
    EXPECT_TRUE(notifications.posted.isEmpty());

    alerts.answer = 1;
    controller->disableSync(true);
    EXPECT_FALSE(controller->isSyncEnabled());
    EXPECT_EQ(notifications.posted,
              QStringList{ZPLocalizedString(QStringLiteral("disablingSyncFromMonitor"))});
    ASSERT_EQ(codesSent().last(), 506);
    const QVariantMap details = helperSent.last().at(0).toMap();
    EXPECT_EQ(details.value(QStringLiteral("QuarvelUsername")).toString(), kAccount);
    EXPECT_FALSE(details.contains(QStringLiteral("Password")));
    EXPECT_FALSE(PropertyList::readDictionary(path("SyncStateFilePath")).value(kAccount).toBool());
}

TEST_F(SyncControlTest, DisableNotificationStopsWithoutAskingOrPosting)
{
    notifications.hear(ZPLocalizedString(QStringLiteral("EnableDisableSync")),
                       {{QStringLiteral("Operation"), QStringLiteral("DisableSync")}});
    EXPECT_FALSE(controller->isSyncEnabled());
    EXPECT_TRUE(alerts.questions.isEmpty());
    EXPECT_TRUE(notifications.posted.isEmpty());
}

TEST_F(SyncControlTest, StatusItemShowsTheFirstThirtyFiveCharacters)
{
    controller->setStatusMenuToolTipWithMessage(
        QString(), QStringLiteral("Uploading a rather long file name.txt now\nmore"));
    controller->menuWillOpen();
    QAction *status = controller->itemWithTag(91654);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), QStringLiteral("Uploading a rather long file name.t..."));
    controller->setStatusMenuToolTipWithMessage(QString(), QStringLiteral("All files are up to date"));
    controller->menuWillOpen();
    EXPECT_FALSE(status->isVisible());
}

} // namespace

namespace {

TEST_F(SyncControlTest, RecentlyModifiedItemsOpenTheirFolderExceptDeletions)
{
    PropertyList::write(path("SyncFolderReferenceInfoPath"),
                        QVariantMap{{kAccount, QStringLiteral("/sync")}});
    const QString recentFile = StandardPath::standardize(
        StringFormat::format(ZPLocalizedString(QStringLiteral("SyncRecentlyModifiedFileInfoPath")),
                             {StandardPath::homeDirectory(), kAccount}));
    QDir().mkpath(QFileInfo(recentFile).absolutePath());
    PropertyList::write(recentFile,
                        QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("/docs/a.txt")},
                                                 {QStringLiteral("operation"), QStringLiteral(" Modified")}},
                                     QVariantMap{{QStringLiteral("filename"), QStringLiteral("/b.txt")},
                                                 {QStringLiteral("operation"), QStringLiteral(" Deleted")}}});
    controller->menuWillOpen();
    QMenu *sync = controller->itemWithTag(9165)->menu();
    ASSERT_NE(sync, nullptr);
    QMenu *recent = nullptr;
    for (QAction *item : sync->actions())
        if (item->objectName() == QLatin1String("recentlyModifiedItems"))
            recent = item->menu();
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->actions().size(), 2);
    EXPECT_EQ(recent->actions().at(0)->text(), QStringLiteral("a.txt Modified"));
    EXPECT_EQ(recent->actions().at(0)->toolTip(), QStringLiteral("/sync/docs/a.txt"));
    EXPECT_FALSE(recent->actions().at(1)->isEnabled());
    recent->actions().at(0)->trigger();
    recent->actions().at(1)->trigger();
    EXPECT_EQ(opener.files, QStringList{QStringLiteral("/sync/docs")});
}

} // namespace
