// The monitor's questions whose answer stops, disables or drops something, asked in real alert
// boxes and answered at the desktop: Escape and the close box change nothing, each button does what
// it says.
#include "DesktopAlertUser.h"
#include "MonitorTestSupport.h"

#include "shell/MonitorAlerts.h"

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

TEST_F(DestructiveQuestionsTest, OnlyTheClickedAnswerActs)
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
    };
    for (const Case &c : cases) {
        for (const bool destroy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (destroy ? ": destructive answer" : ": safe answer"));
            // Each round starts from a fresh monitor in the signed-in state.
            TearDown();
            SetUp();
            c.prepare();
            DesktopAlertUser user;
            bool actedWhileOpen = true;
            user.answerNext(QString::fromLatin1(destroy ? c.destructive : c.safe),
                            [&] { actedWhileOpen = c.acted(); });
            c.ask();
            ASSERT_TRUE(user.shown);
            EXPECT_TRUE(user.stayedOpen);
            EXPECT_FALSE(actedWhileOpen);
            EXPECT_EQ(c.acted(), destroy);
        }
    }
}

} // namespace
