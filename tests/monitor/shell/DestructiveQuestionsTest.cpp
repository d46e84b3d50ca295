// The monitor's questions whose answer stops, disables or drops something, asked in real alert
// boxes and answered at the desktop: Escape and the close box give the harmless answer and change
// nothing, each button does what it says.
#include "tests/support/DesktopAlertUser.h"
#include "tests/monitor/shell/MonitorTestSupport.h"

#include "common/account/User.h"
#include "monitor/shell/MonitorAlerts.h"

#include <QAction>

using namespace monitortest;

namespace {

class DestructiveQuestionsTest : public MonitorFixture {
protected:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        PropertyList::write(path("SyncStateFilePath"), QVariantMap{{kAccount, true}});
        PropertyList::write(path("VornUserDetails", kAccount), QVariantMap{});
        startBound();
        alerts.desktop = &desktop;
    }
    QAction *web() const { return controller->itemWithTag(VurivevAzoveriController::TagWebAccess); }
    MessageBoxMonitorAlerts desktop;
};

TEST_F(DestructiveQuestionsTest, OnlyAClickOnTheDestructiveAnswerActs)
{
    struct Case {
        const char *name;
        std::function<void()> prepare, ask;
        // Whether the thing the question is about has gone (disabled, stopped, signed out).
        std::function<bool()> acted;
        const char *safe, *destructive;
    };
    const Case cases[] = {
        {"Remote Manage off", [this] { web()->setText(QStringLiteral("Disable Web Access")); },
         [this] { web()->trigger(); },
         [this] {
             // The engine hears of it only when it is disabled.
             return peer.waitForFrames(1, 300) &&
                    peer.frames().last().value(QStringLiteral("type")) == QStringLiteral("RemoteManage");
         },
         "No", "Yes"},
        {"sync stop", [] {}, [this] { controller->disableSync(true); },
         [this] { return !controller->isSyncEnabled(); }, "No", "Yes"},
        {"sign out", [] {}, [this] { controller->onLogout(true); },
         [this] { return !QFile::exists(path("LastUserLoginDetailsFilePath")); }, "No", "Yes"},
        {"continuous protection on", [] { User::sharedUser()->setMAccountPlanType(QString()); },
         [this] { controller->ContinuousDataProtectionSelected(); },
         [this] {
             return PropertyList::readDictionary(path("CDPFilePath", kAccount)).value(QStringLiteral("Enabled")) ==
                    QStringLiteral("1");
         },
         "No", "Yes"},
    };
    using Way = DesktopAlertUser::Way;
    for (const Case &c : cases) {
        for (const Way way : {Way::Escape, Way::CloseBox, Way::Click}) {
            const bool destroy = way == Way::Click;
            SCOPED_TRACE(std::string(c.name) + " way " + std::to_string(int(way)));
            // Each round starts from a fresh monitor in the signed-in state.
            TearDown();
            SetUp();
            c.prepare();
            DesktopAlertUser user;
            bool actedWhileOpen = true;
            const QString button = QString::fromLatin1(destroy ? c.destructive : c.safe);
            user.answerNext(way, button, [&] { actedWhileOpen = c.acted(); });
            c.ask();
            ASSERT_TRUE(user.shown);
            EXPECT_FALSE(user.stayedOpen);
            EXPECT_EQ(user.answered, button);
            EXPECT_FALSE(actedWhileOpen);
            EXPECT_EQ(c.acted(), destroy);
        }
    }
}

// A plan that allows no computer backups offers the upgrade: Escape and the close box answer
// "Close" and open no page.
TEST_F(DestructiveQuestionsTest, EscapeOnTheUpgradeOffersOpensNoPage)
{
    using Way = DesktopAlertUser::Way;
    User::sharedUser()->setMAccountPlanType(QStringLiteral("MobileOnly"));
    struct Case {
        const char *name;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"Remote Manage", [this] { controller->webManagement(); }},
        {"continuous protection", [this] { controller->ContinuousDataProtectionSelected(); }},
    };
    for (const Case &c : cases) {
        for (const Way way : {Way::Escape, Way::CloseBox}) {
            SCOPED_TRACE(std::string(c.name) + " way " + std::to_string(int(way)));
            opener.urls.clear();
            started.clear();
            DesktopAlertUser user;
            user.answerNext(way, QStringLiteral("Close"));
            c.ask();
            ASSERT_TRUE(user.shown);
            EXPECT_TRUE(user.message.startsWith(QStringLiteral("Your current plan allows data backup only from mobiles.")))
                << user.message.toStdString();
            EXPECT_FALSE(user.stayedOpen);
            EXPECT_EQ(user.answered, QStringLiteral("Close"));
            EXPECT_TRUE(opener.urls.isEmpty());
            EXPECT_TRUE(started.isEmpty());
        }
    }
    User::sharedUser()->setMAccountPlanType(QString());
}

} // namespace
