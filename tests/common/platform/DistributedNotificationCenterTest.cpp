#include "common/platform/DistributedNotificationCenter.h"
#include "tests/support/EventWait.h"
#include "tests/support/PrivateBus.h"

#include <QDir>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Two programs of one session on a private bus: what one posts, the other hears.
class DistributedNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "common_platform_tests";
            static char *argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        if (!daemon.start())
            GTEST_SKIP() << "dbus-daemon is not installed";
        address = daemon.address();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("poster"));
        QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
        daemon.stop();
    }
    static bool waitFor(const std::function<bool()> &condition)
    {
        QDeadlineTimer deadline(5000);
        while (!condition() && !deadline.hasExpired())
            zptest::serveEvents();
        return condition();
    }

    PrivateBus daemon;
    QString address;
};

TEST_F(DistributedNotificationCenterTest, PostIsHeardByTheObserverOfItsNameOnly)
{
    DistributedNotificationCenter poster(QDBusConnection::connectToBus(address, QStringLiteral("poster")));
    DistributedNotificationCenter listener(
        QDBusConnection::connectToBus(address, QStringLiteral("listener")));
    QStringList heard;
    QVariantMap info;
    listener.addObserver(QStringLiteral("gotPermissionInfo"),
                         [&](const QString &name, const QVariantMap &userInfo) {
                             heard << name;
                             info = userInfo;
                         });
    poster.post(QStringLiteral("somethingElse"));
    poster.post(QStringLiteral("gotPermissionInfo"), {{QStringLiteral("message"), QStringLiteral("done")}});
    ASSERT_TRUE(waitFor([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard, QStringList{QStringLiteral("gotPermissionInfo")});
    EXPECT_EQ(info.value(QStringLiteral("message")).toString(), QStringLiteral("done"));
}

TEST(DistributedNotificationCenterNoBus, PostsNothingAndHearsNothing)
{
    DistributedNotificationCenter center(QDBusConnection(QStringLiteral("none")));
    center.addObserver(QStringLiteral("x"), [](const QString &, const QVariantMap &) { FAIL(); });
    center.post(QStringLiteral("x"));
}

} // namespace
