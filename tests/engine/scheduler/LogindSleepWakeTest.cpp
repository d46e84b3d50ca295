// Sleep, wake and power-off through a private bus on which a fake logind answers: the engine's
// sleep watcher holds a delay lock, lets it go once the scheduler arranged the wake, and takes it
// again after the wake; the scheduler's power requests reach logind as Suspend and PowerOff, and
// the system's sleep settings are read there.
#include "tests/engine/scheduler/SchedulerFixture.h"
#include "tests/support/EventWait.h"

#include "common/platform/SystemSleepWatcher.h"
#include "engine/scheduler/SchedulePower.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/StandInLogind.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Item = QuarvelScheduleItem;

bool pumpUntil(const std::function<bool()> &done, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        zptest::serveEvents();
        QThread::msleep(5);
    }
    return true;
}

} // namespace

TEST(LogindSleepWake, DelayLockWakeAndPowerRequestsGoThroughTheBus)
{
    SchedulerWorld w; // makes the application as well
    PrivateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const QString address = bus.address();
    ASSERT_FALSE(address.isEmpty());

    // The fake answers on a thread of its own: the engine side's calls block theirs.
    QThread logindThread;
    StandInLogind logind;
    logind.moveToThread(&logindThread);
    logindThread.start();
    QDBusConnection logindSide = QDBusConnection::connectToBus(address, QStringLiteral("fake-logind"));
    ASSERT_TRUE(logindSide.registerService(SystemSleepWatcher::kLogin1Service));
    ASSERT_TRUE(logindSide.registerVirtualObject(SystemSleepWatcher::kLogin1Path, &logind));
    QDBusConnection engineSide = QDBusConnection::connectToBus(address, QStringLiteral("engine-side"));

    ASSERT_TRUE(PropertyList::write(w.profilePath(QStringLiteral("ApplicationUserDefault.plist")),
                                    QVariantMap{{w.user, QVariantMap{{"SleepWakeupModeKey", true}}}}));
    const QDateTime real = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    w.setNow(real);
    const Item next = w.item(Item::Daily, real.addSecs(3 * 3600));
    w.write({next});
    auto scheduler = w.makeScheduler();

    {
        SystemSleepWatcher watcher;
        watcher.setHoldsDelayInhibitor(true);
        watcher.setWillSleep([&] { scheduler->wakeSystemForUpcomingScheduleOperation(); });
        watcher.setDidWake([&] { scheduler->resetScheduledSleep(); });
        ASSERT_TRUE(watcher.start(engineSide, SystemSleepWatcher::kLogin1Service));
        EXPECT_TRUE(watcher.holdsInhibitor());

        const auto announce = [&](bool sleeping) {
            QDBusMessage signal = QDBusMessage::createSignal(SystemSleepWatcher::kLogin1Path,
                                                             SystemSleepWatcher::kLogin1Manager,
                                                             QStringLiteral("PrepareForSleep"));
            signal << sleeping;
            ASSERT_TRUE(logindSide.send(signal));
        };
        announce(true);
        ASSERT_TRUE(pumpUntil([&] { return !watcher.holdsInhibitor(); }));
        ASSERT_EQ(w.power->wakes.size(), 1);
        EXPECT_EQ(w.power->wakes.first(), next.scheduleTime());
        EXPECT_TRUE(scheduler->didWakeUpSystemFromSleepDuringBackup());

        // Woken early by the user: the arranged wake no longer puts the machine back to sleep.
        announce(false);
        ASSERT_TRUE(pumpUntil([&] { return watcher.holdsInhibitor(); }));
        EXPECT_FALSE(scheduler->didWakeUpSystemFromSleepDuringBackup());
    }
    EXPECT_EQ(logind.callLines().filter(QStringLiteral("Inhibit sleep delay")).size(), 2);

    // Root's own requests go to logind as they are, never interactively; the system's sleep
    // settings are logind's idle action and time.
    LogindSchedulePower power(address, SystemSleepWatcher::kLogin1Service);
    const Result<ChildUser> root = ChildUser::forName(QStringLiteral("root"));
    ASSERT_TRUE(root) << qPrintable(root.error());
    QString error;
    EXPECT_EQ(power.sleepAfter(0, root.value(), &error), SchedulePower::SleepResult::Success)
        << qPrintable(error);
    EXPECT_TRUE(power.powerOff(root.value(), &error)) << qPrintable(error);
    EXPECT_TRUE(logind.callLines().contains(QStringLiteral("Suspend false")));
    EXPECT_TRUE(logind.callLines().contains(QStringLiteral("PowerOff false")));
    logind.setIdleSettings(
        std::make_pair(QStringLiteral("suspend"), quint64(20 * 60 * 1000000ULL + 59000000)));
    const std::optional<SleepSettings> settings = power.sleepSettings(&error);
    ASSERT_TRUE(settings) << qPrintable(error);
    EXPECT_EQ(settings->idleAction, QStringLiteral("suspend"));
    EXPECT_EQ(settings->sleepTimerMinutes(), 20);
    EXPECT_EQ(settings->description(), "{\n    IdleAction = suspend;\n    IdleActionUSec = 1259000000;\n}");
    logind.setIdleSettings(std::nullopt);
    EXPECT_FALSE(power.sleepSettings(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("IdleAction"))) << qPrintable(error);

    logindSide.unregisterObject(SystemSleepWatcher::kLogin1Path);
    logindThread.quit();
    logindThread.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("engine-side"));
}
