#include "tests/engine/privileges/PrivilegeFixture.h"

using namespace privilegetest;

// The monitor starts with the session, before the windowed application signs in: its binding waits
// for the profile's sign-in with the account it names, and no longer.
class MonitorEarlyBindingTest : public PrivilegeTest {};

TEST_F(MonitorEarlyBindingTest, AMonitorThatPingedBeforeTheSignInIsBoundByItAndHearsItsProfile)
{
    ASSERT_TRUE(writeSignInDetails(a, a.account));
    ASSERT_TRUE(writeSignInDetails(b, b.account));
    ASSERT_TRUE(connect(a));
    ASSERT_TRUE(connect(b));
    // A's monitor first; B's monitor names A's account on B's own profile.
    a.monitor.send("PingFromMonitor", a.names());
    b.monitor.send("PingFromMonitor", {{"profileName", b.profile()}, {"quarvelUserName", a.account}});
    ASSERT_TRUE(traceShows(QStringLiteral("PingFromMonitor for account \"%1\" on profile \"%2\"")
                               .arg(a.account, b.profile())));
    UserDS *registry = UserDS::userDsObject();
    EXPECT_FALSE(registry->MonitorSocketOnProfile(a.profile()));

    // The application signs in afterwards and binds itself as it always does.
    a.app.send("NormalLogin", a.names());
    a.app.send("PingMessage", a.names());
    ASSERT_TRUE(pumpUntil([&] { return registry->MonitorSocketOnProfile(a.profile()) != nullptr; }))
        << daemonTrace().toStdString();
    // What the engine tells the profile's monitors (a scheduled job's notification) reaches it.
    a.monitor.clear();
    controller->sendDataTagToProfile({{"type", "ShowDesktopNotification"}, {"data", QVariantMap{{"x", 1}}}}, 1,
                                     a.profile());
    ASSERT_TRUE(pumpUntil([&] { return !ofType(a.monitor, "ShowDesktopNotification").isEmpty(); }));

    // B signs in with its own account: B's monitor, which named A's, stays unbound.
    b.app.send("NormalLogin", b.names());
    ASSERT_TRUE(pumpUntil([&] { return controller->profileAccounts().owns(b.profile(), b.account); }));
    b.app.send("PingMessage", b.names());
    ASSERT_TRUE(pumpUntil([&] { return registry->socketOnProfile(b.profile()) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_FALSE(registry->MonitorSocketOnProfile(b.profile()));
    EXPECT_EQ(registry->userLoggedInProfile(b.profile()), b.account);
}
