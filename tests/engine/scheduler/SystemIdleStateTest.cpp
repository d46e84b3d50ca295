#include "tests/support/TestBundle.h"
#include "engine/scheduler/SystemIdleState.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

TEST(SystemIdleStateTest, TheMarkerExistsExactlyWhileIdleAndEveryChangeRefreshesTheBandwidth)
{
    QTemporaryDir homes;
    const QString profile = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    TestBundle bundle(MainBundle::Application::Engine,
                      {{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")}});
    int refreshes = 0;
    QString console = profile;
    SystemIdleState state({[&] { return console; }, [&] { ++refreshes; }});
    const QString marker = SystemIdleState::markerPath(profile);
    ASSERT_TRUE(marker.startsWith(homes.path() + QLatin1Char('/') + profile + QLatin1Char('/'))) << marker.toStdString();
    ASSERT_TRUE(QDir().mkpath(homes.path() + QLatin1Char('/') + profile));

    state.timerBeginsIdling();
    EXPECT_TRUE(state.isSystemInIdleState());
    EXPECT_TRUE(QFileInfo::exists(marker)) << marker.toStdString();
    EXPECT_EQ(QFileInfo(marker).size(), 0);
    state.timerFinishedIdling();
    EXPECT_FALSE(state.isSystemInIdleState());
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(refreshes, 2);

    // Nobody at the console: no marker anywhere, the bandwidth is still refreshed.
    console.clear();
    state.timerBeginsIdling();
    EXPECT_TRUE(state.isSystemInIdleState());
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(refreshes, 3);
}

} // namespace
