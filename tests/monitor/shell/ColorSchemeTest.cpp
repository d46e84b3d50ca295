// The desktop's colour scheme is followed while the monitor runs: a settings portal's change on the
// session bus reaches the controller through the follower, as the monitor's start wires them.
#include "tests/monitor/shell/FakeSettingsPortal.h"
#include "tests/monitor/shell/MonitorTestSupport.h"
#include "tests/monitor/shell/NotificationService.h"

#include "monitor/shell/MonitorProgressWindow.h"
#include "monitor/theme/ColorSchemeFollower.h"

#include <QPushButton>

using namespace monitortest;

namespace {

class ColorSchemeTest : public MonitorFixture {
protected:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        if (!portal.start())
            GTEST_SKIP() << "dbus-daemon is not installed";
        signIn();
        PropertyList::write(path("AppDefaultSettings"),
                            QVariantMap{{kAccount, QVariantMap{{QStringLiteral("MonochromeMenuIcon"), true}}}});
        makeController();
        controller->awakeFromNib();
        settle();
    }
    FakeSettingsPortal portal;
};

TEST_F(ColorSchemeTest, APortalChangeSwitchesTheLookWhileRunning)
{
    const QDBusConnection bus = portal.clientBus();
    ASSERT_TRUE(bus.isConnected());

    ColorSchemeFollower follower(bus);
    ASSERT_TRUE(follower.isFollowing());
    QObject::connect(&follower, &ColorSchemeFollower::colorSchemeChanged, controller.get(),
                     &VurivevAzoveriController::colorSchemeChanged);
    QList<int> heard;
    QObject::connect(&follower, &ColorSchemeFollower::colorSchemeChanged, [&heard](int scheme) { heard << scheme; });
    QPushButton *stop = controller->progressWindow()->scStopButton;
    const auto face = [stop] { return faceLightness(stop); };

    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1u);
    ASSERT_TRUE(NotificationService::waitFor([&] { return heard.size() == 1; }));
    EXPECT_TRUE(controller->isDarkModeEnabled());
    EXPECT_EQ(item.imageName, QStringLiteral("BlackAndWhiteAppIcon_alt"));
    EXPECT_LT(face(), 110);

    // Other settings, and values the portal does not define, change nothing.
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 2u);
    portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 2u);
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 7u);
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2u);
    ASSERT_TRUE(NotificationService::waitFor([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.last(), 2) << "only the last change was a colour scheme";
    EXPECT_FALSE(controller->isDarkModeEnabled());
    EXPECT_EQ(item.imageName, QStringLiteral("BlackAndWhiteAppIcon")) << "the suffix goes again";
    EXPECT_GT(face(), 200);
}

} // namespace
