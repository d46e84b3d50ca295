#include "common/platform/SystemIdleNotifier.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(SystemIdleNotifierTest, IdlingBeginsContinuesAndEndsWithTheInputIdleTime)
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "common_platform_tests";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    SystemIdleNotifier notifier(60);
    std::optional<qint64> idle;
    QStringList calls;
    notifier.setIdleSource([&] { return idle; });
    notifier.setBeginsIdling([&] { calls << "begins"; });
    notifier.setContinuesIdling([&] { calls << "continues"; });
    notifier.setFinishedIdling([&] { calls << "finished"; });
    notifier.start();
    EXPECT_EQ(notifier.nextCheckMilliseconds(), 60000);

    struct Step {
        std::optional<qint64> idle;
        const char *call; // "" for none
        bool idleAfter;
        int nextMs;
    };
    const Step steps[] = {
        {std::nullopt, "", false, 60000}, // logind not reachable: active
        {59, "", false, 60000},
        {60, "begins", true, 1000},
        {61, "", true, 1000},
        {119, "", true, 1000},
        {120, "continues", true, 1000},
        {2, "", true, 1000},
        {1, "finished", false, 60000}, // back: a full interval before the next look
        {0, "", false, 60000},
    };
    for (const Step &step : steps) {
        calls.clear();
        idle = step.idle;
        notifier.check();
        EXPECT_EQ(calls, step.call[0] ? QStringList{QLatin1String(step.call)} : QStringList()) << step.idle.value_or(-1);
        EXPECT_EQ(notifier.isIdle(), step.idleAfter) << step.idle.value_or(-1);
        EXPECT_EQ(notifier.nextCheckMilliseconds(), step.nextMs) << step.idle.value_or(-1);
    }
    notifier.invalidate();
}

TEST(SystemIdleNotifierTest, NoBusNoIdleTime)
{
    EXPECT_FALSE(SystemIdleNotifier::idleSecondsFromLogind(QDBusConnection(QStringLiteral("not connected"))).has_value());
}

} // namespace
