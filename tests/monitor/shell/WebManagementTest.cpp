#include "tests/monitor/shell/MonitorTestSupport.h"

#include "common/account/User.h"

#include <QAction>

using namespace monitortest;

namespace {

class WebManagementTest : public MonitorFixture {
protected:
    void startVorn()
    {
        PropertyList::write(path("VornUserDetails", kAccount), QVariantMap{});
        startBound();
    }
    QAction *web() const { return controller->itemWithTag(VurivevAzoveriController::TagWebAccess); }
    QString stored() const
    {
        return PropertyList::readDictionary(controller->webManagementStatePath(kAccount))
            .value(kAccount)
            .toString();
    }
    QVariantMap enableDisable(bool on) const
    {
        return {{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                {QStringLiteral("data"),
                 QVariantMap{{QStringLiteral("Profile"), kProfile},
                             {QStringLiteral("UserName"), kAccount},
                             {QStringLiteral("ChannelType"), QStringLiteral("EnableDisable")},
                             {QStringLiteral("remoteStatus"), on}}}};
    }
};

TEST_F(WebManagementTest, ToggleStoresThenTellsTheEngine)
{
    startVorn();
    web()->setText(QStringLiteral("Enable Web Access"));
    web()->trigger();
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(peer.frames().at(0), enableDisable(true));
    EXPECT_EQ(stored(), QStringLiteral("1"));
    EXPECT_EQ(web()->text(), QStringLiteral("Disable Web Access"));
    EXPECT_FALSE(web()->isChecked());

    // Disabling asks with "No" as the default: "No" changes nothing.
    alerts.answer = 1;
    web()->trigger();
    EXPECT_EQ(alerts.questions.size(), 1);
    EXPECT_FALSE(peer.waitForFrames(2, 300));
    EXPECT_EQ(stored(), QStringLiteral("1"));
    alerts.answer = 0;
    web()->trigger();
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_EQ(peer.frames().at(1), enableDisable(false));
    EXPECT_EQ(stored(), QStringLiteral("0"));
    EXPECT_EQ(web()->text(), QStringLiteral("Enable Web Access"));
}

TEST_F(WebManagementTest, MobileOnlyPlanNeverEnables)
{
    startVorn();
    web()->setText(QStringLiteral("Enable Web Access"));
    User::sharedUser()->setMAccountPlanType(QStringLiteral("MobileOnly"));
    alerts.answer = 0;
    const QString before = stored();
    web()->trigger();
    User::sharedUser()->setMAccountPlanType(QString());
    EXPECT_EQ(alerts.questions.size(), 1);
    EXPECT_EQ(stored(), before);
    EXPECT_FALSE(peer.waitForFrames(1, 300));
    EXPECT_EQ(web()->text(), QStringLiteral("Enable Web Access"));
}

TEST_F(WebManagementTest, ConsoleSwitchStoresWithoutAnswering)
{
    startVorn();
    for (const bool disable : {false, true}) {
        SCOPED_TRACE(disable);
        controller->didReceiveIPCMessage(
            {QStringLiteral("RemoteManage"),
             QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("StartStop")},
                         {QStringLiteral("disable"), disable}}},
            VurivevAzoveriController::Source::Engine);
        EXPECT_EQ(stored(), disable ? QStringLiteral("0") : QStringLiteral("1"));
        EXPECT_EQ(web()->text(),
                  disable ? QStringLiteral("Enable Web Access") : QStringLiteral("Disable Web Access"));
    }
    EXPECT_FALSE(peer.waitForFrames(1, 300));
}

} // namespace

namespace {

TEST_F(WebManagementTest, ASignInClearsThePreviousAccountsRemoteManageMark)
{
    startVorn();
    web()->setText(QStringLiteral("Remote Manage"));
    web()->setChecked(true);
    ASSERT_TRUE(web()->isChecked());
    controller->enablePreferences();
    EXPECT_FALSE(web()->isChecked());
    EXPECT_TRUE(web()->isEnabled());
}

TEST_F(WebManagementTest, RefreshFollowsStoredStateAndTheApplicationsWord)
{
    startVorn();
    struct Case {
        const char *name;
        QString stored, userState, title, storedAfter;
    };
    const Case cases[] = {
        {"enabled", QStringLiteral("1"), QString(), QStringLiteral("Disable Web Access"),
         QStringLiteral("1")},
        {"disabled", QStringLiteral("0"), QString(), QStringLiteral("Enable Web Access"),
         QStringLiteral("0")},
        // The application no longer serves the account: stored off; a Vorn account still may enable.
        {"application gone", QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("Disable Web Access"),
         QStringLiteral("0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PropertyList::write(controller->webManagementStatePath(kAccount), QVariantMap{{kAccount, c.stored}});
        QFile::remove(path("WebmanagementFilePathTemp"));
        if (!c.userState.isEmpty())
            PropertyList::write(
                path("WebmanagementFilePathTemp"),
                QVariantMap{{kAccount, QVariantMap{{QStringLiteral("User_State"), c.userState}}}});
        controller->checkWebmanagementState();
        EXPECT_EQ(web()->text(), c.title);
        EXPECT_EQ(stored(), c.storedAfter);
    }
}

} // namespace

namespace {

// The web-management application's word holds on the toggle: an account it no longer serves is
// refused Remote Manage (the engine hears "off"); a disable consults it too, so stale credentials
// are reported.
TEST_F(WebManagementTest, TheApplicationsStateRefusesOrReportsOnTheToggle)
{
    startBound();
    const QString appState = path("WebmanagementFilePathTemp");
    const auto userState = [&](const QString &state) {
        PropertyList::write(appState,
                            QVariantMap{{kAccount, QVariantMap{{QStringLiteral("User_State"), state}}}});
    };
    web()->setText(QStringLiteral("Remote Manage"));
    web()->setChecked(false);
    userState(QStringLiteral("3"));
    web()->trigger();
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(peer.frames().at(0), enableDisable(false));
    EXPECT_FALSE(web()->isChecked());
    EXPECT_EQ(stored(), QStringLiteral("0"));

    QFile::remove(appState);
    web()->trigger();
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_EQ(peer.frames().at(1), enableDisable(true));
    EXPECT_TRUE(web()->isChecked());
    EXPECT_EQ(stored(), QStringLiteral("1"));

    userState(QStringLiteral("2"));
    alerts.answer = 0; // "Yes", disable
    web()->trigger();
    ASSERT_TRUE(peer.waitForFrames(3));
    EXPECT_EQ(peer.frames().at(2), enableDisable(false));
    EXPECT_EQ(stored(), QStringLiteral("0"));
    ASSERT_EQ(alerts.windows.size(), 1);
    EXPECT_TRUE(alerts.windows.first().startsWith(QStringLiteral("Authentication failed.")));

    // The credentials word refuses only an account stored as on: one already off may come back.
    web()->trigger();
    ASSERT_TRUE(peer.waitForFrames(4));
    EXPECT_EQ(peer.frames().at(3), enableDisable(true));
    EXPECT_EQ(stored(), QStringLiteral("1"));
    EXPECT_EQ(alerts.windows.size(), 1);
}

// The refresh marks continuous protection only for a setting of this account that is on.
TEST_F(WebManagementTest, RefreshMarksContinuousProtectionOfThisAccountOnly)
{
    startVorn();
    QAction *cdp = controller->itemWithTag(VurivevAzoveriController::TagContinuousProtection);
    const QString settings = path("CDPFilePath", kAccount);
    struct Case {
        const char *name;
        QString user, enabled;
        bool checked;
    } cases[] = {
        {"own, on", kAccount, QStringLiteral("1"), true},
        {"another account's", QStringLiteral("other@x.com"), QStringLiteral("1"), false},
        {"own, off", kAccount, QStringLiteral("0"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cdp->setChecked(!c.checked);
        PropertyList::write(settings, QVariantMap{{QStringLiteral("Username"), c.user},
                                                  {QStringLiteral("Enabled"), c.enabled}});
        controller->checkWebmanagementState();
        EXPECT_EQ(cdp->isChecked(), c.checked);
    }
    QFile::remove(settings);
    cdp->setChecked(true);
    controller->checkWebmanagementState();
    EXPECT_FALSE(cdp->isChecked());
}

} // namespace
