#include "tests/monitor/shell/MonitorTestSupport.h"

#include "common/account/User.h"

#include <QAction>

using namespace monitortest;

namespace {

class ContinuousProtectionTest : public MonitorFixture {
protected:
    // The item is offered to Vorn accounts only.
    void startVorn()
    {
        PropertyList::write(path("VornUserDetails", kAccount), QVariantMap{});
        startBound();
    }
    QAction *cdp() const
    {
        return controller->itemWithTag(VurivevAzoveriController::TagContinuousProtection);
    }
    QVariantMap stored() const { return PropertyList::readDictionary(path("CDPFilePath", kAccount)); }
    QStringList frameTypes() const
    {
        QStringList types;
        for (const QVariantMap &frame : peer.frames())
            types << frame.value(QStringLiteral("type")).toString();
        return types;
    }
};

TEST_F(ContinuousProtectionTest, YesSendsTheTimerOnlyOnARealChange)
{
    startVorn();
    ASSERT_FALSE(cdp()->isChecked());
    controller->onCDPYesButton();
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_TRUE(cdp()->isChecked());
    EXPECT_EQ(stored().value(QStringLiteral("Enabled")).toString(), QStringLiteral("1"));
    EXPECT_EQ(stored().value(QStringLiteral("Username")).toString(), kAccount);
    EXPECT_EQ(peer.frames().at(0),
              (QVariantMap{{QStringLiteral("type"), QStringLiteral("CDPTimer")},
                           {QStringLiteral("data"), QVariantMap{{QStringLiteral("profileName"), kProfile},
                                                                {QStringLiteral("userName"), kAccount}}}}));
    EXPECT_EQ(peer.frames().at(1),
              (QVariantMap{{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                           {QStringLiteral("data"),
                            QVariantMap{{QStringLiteral("Profile"), kProfile},
                                        {QStringLiteral("ChannelType"), QStringLiteral("Settings")}}}}));
    EXPECT_EQ(notifications.posted, QStringList{QStringLiteral("LoadPreferences")});

    // Another program already enabled it: the mark follows, but the engine hears no timer change.
    peer.clearFrames();
    cdp()->setChecked(false);
    controller->onCDPYesButton();
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_FALSE(peer.waitForFrames(2, 300));
    EXPECT_EQ(frameTypes(), QStringList{QStringLiteral("RemoteManage")});
    EXPECT_TRUE(cdp()->isChecked());
    EXPECT_EQ(notifications.posted.size(), 2);
}

TEST_F(ContinuousProtectionTest, PeriodicCheckFollowsTheFileAndTheLock)
{
    startVorn();
    struct Case {
        const char *name;
        QVariantMap settings;
        QVariantMap lock;
        bool checked, enabled;
    };
    const Case cases[] = {
        {"on, unlocked",
         {{QStringLiteral("Enabled"), QStringLiteral("1")}},
         {{QStringLiteral("chk_cdp"), false}},
         true,
         true},
        {"on, locked",
         {{QStringLiteral("Enabled"), QStringLiteral("1")}},
         {{QStringLiteral("chk_cdp"), true}},
         true,
         false},
        {"off, locked",
         {{QStringLiteral("Enabled"), QStringLiteral("0")}},
         {{QStringLiteral("chk_cdp"), true}},
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PropertyList::write(path("CDPFilePath", kAccount), c.settings);
        PropertyList::write(path("lockDetailsPath", kAccount), c.lock);
        controller->checkAndUpdateCDPState();
        EXPECT_EQ(cdp()->isChecked(), c.checked);
        EXPECT_EQ(cdp()->isEnabled(), c.enabled);
    }
    // Without files the mark stays and the item is not locked by a stale state.
    QFile::remove(path("CDPFilePath", kAccount));
    QFile::remove(path("lockDetailsPath", kAccount));
    cdp()->setEnabled(true);
    controller->checkAndUpdateCDPState();
    EXPECT_FALSE(cdp()->isChecked());
    EXPECT_TRUE(cdp()->isEnabled());
}

TEST_F(ContinuousProtectionTest, ChoosingTheItemAsksFirst)
{
    startVorn();
    // Declined: nothing stored, nothing sent.
    alerts.answer = 0;
    cdp()->trigger();
    EXPECT_EQ(alerts.questions.size(), 1);
    EXPECT_TRUE(alerts.questions.first().startsWith(QStringLiteral("On enabling this option")));
    EXPECT_FALSE(cdp()->isChecked());
    EXPECT_FALSE(QFile::exists(path("CDPFilePath", kAccount)));
    EXPECT_FALSE(peer.waitForFrames(1, 300));
    // Confirmed: switched on.
    alerts.answer = 1;
    cdp()->trigger();
    EXPECT_TRUE(cdp()->isChecked());
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_EQ(frameTypes(), (QStringList{QStringLiteral("CDPTimer"), QStringLiteral("RemoteManage")}));

    // A mobile-only plan only offers the upgrade.
    User::sharedUser()->setMAccountPlanType(QStringLiteral("MobileOnly"));
    alerts.questions.clear();
    alerts.answer = 0;
    cdp()->trigger();
    User::sharedUser()->setMAccountPlanType(QString());
    ASSERT_EQ(alerts.questions.size(), 1);
    EXPECT_TRUE(alerts.questions.first().startsWith(QStringLiteral("Your current plan allows")));
    EXPECT_FALSE(cdp()->isChecked());
}

} // namespace
