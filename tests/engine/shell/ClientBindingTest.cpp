#include "tests/engine/shell/ShellFixture.h"

#include "engine/driver/DriverState.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/MachineAdoption.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/LookupCounts.h"
#include "common/platform/PropertyList.h"
#include "engine/shell/ClientBindingMessageHandler.h"
#include "tests/support/ClientBindingMessageHandlerTestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <sys/stat.h>

using namespace shelltest;

namespace {

QVariantMap message(const QString &type, const QVariant &data = QVariantMap())
{
    return {{"type", type}, {"data", data}};
}

QList<QVariantMap> ofType(Client &client, const QString &type)
{
    QList<QVariantMap> found;
    for (const QVariantMap &frame : client.frames()) {
        if (frame.value("type").toString() == type)
            found.append(frame);
    }
    return found;
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

QString traceOf(const TestBundle &bundle, const char *key)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("--"), true);
    QFile file(bundle.pathForKey(QString::fromLatin1(key)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class NamedChannel : public ConnectedChannels {
public:
    explicit NamedChannel(QString user) : mUser(std::move(user)) {}
    void setStopOperation(bool) override {}
    QString userName() const override { return mUser; }

private:
    QString mUser;
};

// The real handler of the binding messages, its neighbours recording what reaches them, over a
// real server; the profile is the account running the tests, whose clients may always bind it.
class ClientBindingTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        me = selfName();
        home = homes.path() + "/" + me;
        ASSERT_TRUE(QDir().mkpath(home));
        appFolder = home + "/.local/share/Quarvel";
        installClientBinding(controller, hooks());
        handler = std::static_pointer_cast<ClientBindingMessageHandler>(controller.messageHandlers().binding);
        ASSERT_TRUE(handler);
        ClientBindingMessageHandlerTestAccess::setTimings(
            *handler, {cdpInitialiseDelayMs, /*accountSwitchWaitMs*/ 60, /*syncCheckDelayMs*/ 30});
        ClientBindingMessageHandlerTestAccess::setClock(*handler, [this] { return now; });
        UserDS::userDsObject()->setDatabaseControllerFactory(
            [this](const QString &user, const QString &profile, bool) {
                handlers->record("dbControllerForUser", QStringList{user, profile});
                return std::shared_ptr<DataBaseController>();
            });
        startServer();
    }
    // Sign-in checks in the pool record profiles when they end: before this test's folders go.
    // The factory above holds this fixture: a later test in the same process must not reach it.
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        UserDS::userDsObject()->setDatabaseControllerFactory(nullptr);
    }

    ClientBindingHooks hooks()
    {
        auto r = handlers;
        ClientBindingHooks h;
        h.resetRemoteOnLoginForUser = [r](auto u, auto p) {
            r->record("resetRemoteOnLoginForUser", QStringList{u, p});
        };
        h.pullLockDetailsForUser = [r](auto u, auto p) {
            r->record("pullLockDetailsForUser", QStringList{u, p});
        };
        h.resetAdminChannelForAdmin = [r](auto a, auto s, auto p) {
            r->record("resetAdminChannelForAdmin", QStringList{a, s, p});
        };
        h.stopPropagationChannelforUser = [r](auto u, auto p) {
            r->record("stopPropagationChannelforUser", QStringList{u, p});
        };
        h.stopAndStartAdminChannelforUser = [r](auto u, auto p, auto previous) {
            r->record("stopAndStartAdminChannelforUser", QStringList{u, p, previous});
        };
        h.sendLastActivityStatusNotificationWithErrorString = [r](auto e, auto u, auto p) {
            r->record("sendLastActivityStatusNotificationWithErrorString", QStringList{e, u, p});
        };
        h.hasAdminConsoleOperationOnOtherServer = [this](auto admin, auto server) {
            handlers->record("adminConsoleQueue", QStringList{admin, server});
            return admin == adminWithConsoleOperation && server != "https://old.example.com";
        };
        h.validateUser = [this](const QVariantMap &) { return validUser; };
        h.legacyJobState = [this] { return legacy; };
        h.UserpauseState = [r](auto u) { r->record("UserpauseState", u); };
        h.UserRetryState = [r](auto u) { r->record("UserRetryState", u); };
        h.cdpWatcherUser = [this] { return cdpWatcher; };
        h.stopCDPController = [r] { r->record("stopCDPController"); };
        h.timerCallForInitilazeCDP = [r](auto d) { r->record("timerCallForInitilazeCDP", d); };
        h.sendScanningStatus = [r](auto type, auto p, auto u, bool stop, bool db) {
            r->record("sendScanningStatus", QVariantList{type, p, u, stop, db});
        };
        h.updateFileDetailsClient = [r](auto p, auto u, auto type, bool cdp) {
            r->record("updateFileDetailsClient", QVariantList{p, u, type, cdp});
        };
        h.updateUI = [r](auto d) { r->record("updateUI", d); };
        h.getLastIndexAndUpdate = [r](auto u, auto p) {
            r->record("getLastIndexAndUpdate", QStringList{u, p});
        };
        h.callForPerformSyncCheck = [r](auto d) { r->record("callForPerformSyncCheck", d); };
        h.stopAllOperationsForUser = [r](auto u, auto p) {
            r->record("stopAllOperationsForUser", QStringList{u, p});
        };
        return h;
    }

    int count(const QString &method) const { return int(handlers->methods().count(method)); }
    // Sign-ins of several accounts on the profile need root (see recordSignIn).
    static constexpr const char *kSeveralAccounts =
        "needs root: the profile signs in with several accounts, and an ordinary user's engine records each "
        "only once the account service accepted it";
    QVariantMap login(const QString &user, QVariantMap extra = {})
    {
        extra.insert("quarvelUserName", user);
        extra.insert("profileName", me);
        return extra;
    }
    // Sends a message on the connection and waits until the database of the account was asked for,
    // which every sign-in message does last on the main thread.
    void signIn(Client &client, const QString &type, const QVariantMap &data)
    {
        const int before = count("dbControllerForUser");
        client.send(type, data);
        ASSERT_TRUE(pumpUntil([&] { return count("dbControllerForUser") > before; })) << type.toStdString();
    }
    QString accountFolder(const QString &user) const
    {
        return bundle->relocated("/var/lib/Quarvel/Users") + "/" + user;
    }

    static constexpr int cdpInitialiseDelayMs = 60;
    QString me;
    QString home;
    QString appFolder;
    std::shared_ptr<ClientBindingMessageHandler> handler;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    ClientBindingHooks::LegacyJobState legacy;
    QString cdpWatcher;
    bool validUser = true;
    QString adminWithConsoleOperation;
};

} // namespace

TEST_F(ClientBindingTest, PingBindsTheWindowedApplicationUntilLogout)
{
    recordSignIn(me, "a@example.com");
    ASSERT_TRUE(QDir().mkpath(appFolder));
    ASSERT_TRUE(QFile::setPermissions(appFolder, QFileDevice::Permissions(0x7777)));
    auto monitor = connect();
    monitor->send("PingFromMonitor", QVariantMap{{"profileName", me}, {"quarvelUserName", "a@example.com"}});
    ASSERT_TRUE(pumpUntil([&] { return ofType(*monitor, "ResetProfileUser").size() == 1; }));
    auto app = connect();
    const QVariantMap ping{{"profileName", me}, {"quarvelUserName", "a@example.com"}};
    app->send("PingMessage", ping);
    app->send("PingMessage", ping);

    // Every ping, a repeated one too, is echoed to the monitors with an empty text as data.
    ASSERT_TRUE(pumpUntil([&] { return ofType(*monitor, "PingMessage").size() == 2; }));
    for (const QVariantMap &echo : ofType(*monitor, "PingMessage"))
        EXPECT_EQ(echo.value("data"), QVariant(QString())) << "an empty text, not an object";
    ASSERT_TRUE(pumpUntil([&] { return ofType(*monitor, "ResetProfileUser").size() == 3; }));
    EXPECT_EQ(ofType(*monitor, "ResetProfileUser").last().value("data").toMap(),
              (QVariantMap{{me, "a@example.com"}}));

    // The new client is brought up to date: legacy states, zero counts, lock details.
    ASSERT_TRUE(app->waitForFrames(2));
    const QVariantMap lock = ofType(*app, "RemoteManage").value(0).value("data").toMap();
    EXPECT_EQ(lock.value("ChannelType"), "UpdateLockDetails");
    EXPECT_EQ(lock.value("UserName"), "a@example.com");
    EXPECT_EQ(lock.value("tabType"), "AllTabs");
    EXPECT_TRUE(lock.contains("profile"));
    EXPECT_EQ(handlers->last("UserpauseState").argument, "a@example.com");
    EXPECT_EQ(handlers->last("UserRetryState").argument, "a@example.com");
    EXPECT_EQ(handlers->last("updateFileDetailsClient").argument,
              (QVariantList{me, "a@example.com", "Online", false}));
    EXPECT_FALSE(handlers->methods().contains("sendScanningStatus"));
    // The application folder is the profile user's alone, never world-writable.
    EXPECT_EQ(modeOf(appFolder), 0700u);

    const int refreshes = int(ofType(*app, "refreshView").size());
    controller.sendTCPToClientSpecifiedProfileWithData(message("refreshView"), 1, me, "a@example.com");
    ASSERT_TRUE(pumpUntil([&] { return ofType(*app, "refreshView").size() == refreshes + 1; }));

    app->send("Logout", ping);
    ASSERT_TRUE(handlers->waitFor("StopSizeCalculationOfUIDisplay"));
    EXPECT_FALSE(handlers->methods().contains("stopAllOperationsForUser")) << "not a thin client";
    controller.sendTCPToClientSpecifiedProfileWithData(message("refreshView"), 1, me, "a@example.com");
    controller.sendDataTagToProfile(message("SetToolTip"), 1, me);
    ASSERT_TRUE(pumpUntil([&] { return ofType(*monitor, "SetToolTip").size() == 1; }));
    ASSERT_TRUE(drained(*app));
    EXPECT_EQ(ofType(*app, "refreshView").size(), refreshes + 1) << "a signed-out application gets nothing";
    EXPECT_EQ(UserDS::userDsObject()->userLoggedInProfile(me), "a@example.com");
}

TEST_F(ClientBindingTest, MonitorGetsTheLegacyJobStateAndItsParkedMessageOnce)
{
    legacy = {true, false, true, "IntBackup", "a@example.com", me};
    recordSignIns({{me, "a@example.com"}, {"someone-else", "x@example.com"}});
    controller.setMonitorEnableDisable(
        {{me, message("SetPermisson", QVariantMap{{"n", 1}})}, {"someone-else", message("SetPermisson")}});

    auto first = connect();
    first->send("PingFromMonitor",
                QVariantMap{{"profileName", me}, {"quarvelUserName", "a@example.com"}, {"inProgress", "1"}});
    ASSERT_TRUE(pumpUntil([&] { return ofType(*first, "SetPermisson").size() == 1; }));
    const QList<QVariantMap> progress = ofType(*first, "Progress");
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress[0], (QVariantMap{{"type", "Progress"},
                                        {"data", QString()},
                                        {"operation", "IntBackup"},
                                        {"State", "Start"},
                                        {"UserName", "a@example.com"}}));
    EXPECT_EQ(progress[1].value("State"), "InProgress");
    EXPECT_EQ(progress[1].value("data").toMap(), (QVariantMap{{"Pause", "pause"}}));
    EXPECT_EQ(ofType(*first, "SetPermisson")[0].value("data").toMap(), (QVariantMap{{"n", 1}}));
    EXPECT_EQ(controller.monitorEnableDisable().keys(), QStringList{"someone-else"});
    EXPECT_EQ(ClientBindingMessageHandlerTestAccess::incompleteInprogress(*handler),
              (QVariantMap{{"a@example.com: " + me, "1"}}));

    // A stored pause message is sent as it was, with the pause mark added; the parked message is
    // not sent twice.
    legacy.progressStarted = true;
    {
        std::lock_guard lock(controller.driverState().lock());
        controller.driverState().scPausestatedata = {{"type", "Progress"},
                                                     {"data", QVariantMap{{"fileName", "/x"}}},
                                                     {"operation", "IntRestore"},
                                                     {"State", "InProgress"},
                                                     {"UserName", "b@example.com"}};
    }
    auto second = connect();
    second->send("PingFromMonitor", QVariantMap{{"profileName", me}, {"quarvelUserName", "a@example.com"}});
    ASSERT_TRUE(pumpUntil([&] { return ofType(*second, "ResetProfileUser").size() == 1; }));
    ASSERT_TRUE(drained(*second));
    const QList<QVariantMap> again = ofType(*second, "Progress");
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].value("operation"), "IntRestore");
    EXPECT_EQ(again[0].value("data").toMap(), (QVariantMap{{"fileName", "/x"}, {"Pause", "pause"}}));
    EXPECT_TRUE(ofType(*second, "SetPermisson").isEmpty());

    // A windowed application that binds while the legacy job runs tells every monitor.
    auto app = bound(me, "a@example.com");
    ASSERT_TRUE(pumpUntil([&] { return ofType(*second, "SetToolTip").size() == 1; }));
    EXPECT_EQ(ofType(*second, "ScheduledBackupStatus").value(0).value("data").toMap(),
              (QVariantMap{{"message", "Start"}}));
    EXPECT_EQ(ofType(*second, "SetToolTip")[0].value("data").toMap(),
              (QVariantMap{{"message", "Scheduled Backup is in progress."}}));

    // The monitor of another profile hears nothing of the job, and sees only its own profile's
    // entry of the profile-to-account table.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the rest needs root, whose clients may bind the profiles of several users";
    auto other = connect();
    other->send("PingFromMonitor",
                QVariantMap{{"profileName", "someone-else"}, {"quarvelUserName", "x@example.com"}});
    ASSERT_TRUE(pumpUntil([&] { return ofType(*other, "ResetProfileUser").size() == 1; }));
    auto secondApp = bound(me, "a@example.com");
    ASSERT_TRUE(pumpUntil([&] { return ofType(*second, "SetToolTip").size() == 2; }));
    ASSERT_TRUE(drained(*other));
    EXPECT_TRUE(ofType(*other, "Progress").isEmpty());
    EXPECT_TRUE(ofType(*other, "SetToolTip").isEmpty());
    EXPECT_TRUE(ofType(*other, "ScheduledBackupStatus").isEmpty());
    EXPECT_TRUE(ofType(*other, "PingMessage").isEmpty());
    EXPECT_EQ(ofType(*other, "ResetProfileUser").last().value("data").toMap(),
              (QVariantMap{{"someone-else", "x@example.com"}}));
}

// The adoption mark is the engine's own root-only file: a monitor learns the state when it binds and
// when it changes, and the account's sign-in on this computer ends the adoption.
TEST_F(ClientBindingTest, TheMonitorIsToldTheAdoptionAndASignInEndsIt)
{
    const QString account = "a@example.com";
    const auto adoptionOf = [&](Client &client) { return ofType(client, "MachineAdoptStatus"); };
    ASSERT_TRUE(QDir().mkpath(accountFolder(account)));
    ASSERT_TRUE(MachineAdoption::mark(account));
    recordSignIn(me, account);
    auto monitor = connect();
    monitor->send("PingFromMonitor", QVariantMap{{"profileName", me}, {"quarvelUserName", account}});
    ASSERT_TRUE(pumpUntil([&] { return adoptionOf(*monitor).size() == 1; }));
    EXPECT_EQ(adoptionOf(*monitor).first().value("data").toMap(),
              (QVariantMap{{"UserName", account}, {"IsMachineAdopted", true}}));

    // Either kind of sign-in ends it: the application asks after every one.
    int told = 1;
    for (const char *kind : {"NormalLogin", "AutoLogin"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(MachineAdoption::mark(account));
        auto app = connect();
        signIn(*app, kind, login(account, {{"userType", 0}}));
        EXPECT_FALSE(MachineAdoption::isAdopted(account));
        ++told;
        ASSERT_TRUE(pumpUntil([&] { return adoptionOf(*monitor).size() == told; }));
        EXPECT_EQ(adoptionOf(*monitor).last().value("data").toMap().value("IsMachineAdopted"), false);
        EXPECT_EQ(handlers->last("resetRemoteOnLoginForUser").argument, (QStringList{account, me}));
    }

    // A monitor of an account never adopted hears that too, so it never keeps a stale state.
    if (::geteuid() != 0)
        GTEST_SKIP() << kSeveralAccounts;
    auto other = connect();
    other->send("PingFromMonitor", QVariantMap{{"profileName", me}, {"quarvelUserName", "b@example.com"}});
    ASSERT_TRUE(pumpUntil([&] { return adoptionOf(*other).size() == 1; }));
    EXPECT_EQ(adoptionOf(*other).first().value("data").toMap().value("IsMachineAdopted"), false);
}

TEST_F(ClientBindingTest, AutoLoginWithinTenSecondsSkipsTheRemoteReset)
{
    recordSignIn(me, "a@example.com");
    auto app = connect();
    const QVariantMap data = login("a@example.com", {{"Time", "Second"}});
    signIn(*app, "AutoLogin", data);
    EXPECT_EQ(count("resetRemoteOnLoginForUser"), 1);
    EXPECT_EQ(count("pullLockDetailsForUser"), 1);

    now = now.addSecs(3);
    signIn(*app, "AutoLogin", data);
    EXPECT_EQ(count("resetRemoteOnLoginForUser"), 1);
    EXPECT_EQ(count("pullLockDetailsForUser"), 1);
    EXPECT_EQ(count("sendLastActivityStatusNotificationWithErrorString"), 2);
    EXPECT_TRUE(traceOf(*bundle, "RemoteTraceFile")
                    .contains("AutoLogin less than 10 seconds found for user "
                              "a@example.com profile " +
                              me));

    // Only a sign-in handled in full renews the window: 30 s after the first counts as new.
    now = now.addSecs(27);
    signIn(*app, "AutoLogin", data);
    EXPECT_EQ(count("resetRemoteOnLoginForUser"), 2);
    EXPECT_EQ(count("pullLockDetailsForUser"), 2);
    EXPECT_EQ(ClientBindingMessageHandlerTestAccess::autoLoginDetails(*handler)
                  .value("a@example.com_" + me)
                  .toDateTime(),
              now);

    // Another account on the same profile has a window of its own.
    if (::geteuid() != 0)
        GTEST_SKIP() << kSeveralAccounts;
    signIn(*app, "AutoLogin", login("b@example.com", {{"Time", "Second"}}));
    EXPECT_EQ(count("resetRemoteOnLoginForUser"), 3);
}

TEST_F(ClientBindingTest, AutoLoginStartsContinuousBackupOnlyWhenNotRightAfterStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kSeveralAccounts;
    struct Case {
        const char *user;
        QVariantMap extra;
        bool initialises;
    };
    const std::vector<Case> cases = {
        {"second@example.com", {{"Time", "Second"}}, false},
        {"late@example.com", {}, true},
        {"other-time@example.com", {{"Time", "First"}}, true},
        {"plain@example.com", {{"userType", 0}}, true},
    };
    cdpWatcher = "watched@example.com";
    auto app = connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        const int before = count("timerCallForInitilazeCDP");
        const int stops = count("stopCDPController");
        signIn(*app, "AutoLogin", login(c.user, c.extra));
        ASSERT_TRUE(timersDue(cdpInitialiseDelayMs));
        EXPECT_EQ(count("timerCallForInitilazeCDP"), before + (c.initialises ? 1 : 0));
        if (c.initialises) {
            EXPECT_EQ(handlers->last("timerCallForInitilazeCDP").argument.toMap(),
                      (QVariantMap{{"UserName", c.user}, {"Profile", me}}));
            EXPECT_EQ(handlers->last("timerCallForInitilazeCDP").thread, "main");
        }
        // A late dedup sign-in stops the watcher of another account first.
        const bool dedup = !c.extra.contains("userType");
        EXPECT_EQ(count("stopCDPController"), stops + (dedup && c.initialises ? 1 : 0));
    }
}

TEST_F(ClientBindingTest, AutoLoginResetsTheAdminChannelWhenTheConsoleServerMoved)
{
    recordSignIn(me, "sub@example.com");
    ASSERT_TRUE(QDir().mkpath(appFolder));
    ASSERT_TRUE(
        PropertyList::write(appFolder + "/LastUserLoginDetails.plist",
                            QVariantMap{{"QuarvelUsername", "sub@example.com"},
                                        {"ParentAccount", "admin@example.com"},
                                        {"parent_remote_manage_server_https", "https://new.example.com"},
                                        {"remote_manage_server_https", "https://old.example.com"}}));
    struct Case {
        const char *what;
        bool valid;
        QString adminWithOperation;
        bool resets;
    };
    const std::vector<Case> cases = {
        {"operation on another server", true, "admin@example.com", true},
        {"no operation of the admin", true, "someone@example.com", false},
        {"details refused", false, "admin@example.com", false},
    };
    auto app = connect();
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        validUser = c.valid;
        adminWithConsoleOperation = c.adminWithOperation;
        const int pulls = count("pullLockDetailsForUser");
        now = now.addSecs(60 * ++round);
        signIn(*app, "AutoLogin", login("sub@example.com", {{"Time", "Second"}}));
        if (c.resets) {
            ASSERT_TRUE(handlers->waitFor("resetAdminChannelForAdmin"));
            const Call reset = handlers->last("resetAdminChannelForAdmin");
            EXPECT_EQ(reset.argument, (QStringList{"admin@example.com", "sub@example.com", me}));
            EXPECT_EQ(reset.thread, "other");
            EXPECT_EQ(handlers->last("adminConsoleQueue").argument,
                      (QStringList{"admin@example.com", "https://new.example.com"}));
        }
        EXPECT_EQ(count("pullLockDetailsForUser"), pulls + (c.resets ? 0 : 1));
    }
    EXPECT_EQ(count("resetAdminChannelForAdmin"), 1);
}

TEST_F(ClientBindingTest, NormalLoginRecordsTheAccountType)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kSeveralAccounts;
    struct Case {
        const char *user;
        QVariantMap extra;
        int type;
    };
    const std::vector<Case> cases = {
        {"dedup-on@example.com", {{"userType", 1}, {"dedup_enabled", true}}, 1},
        {"dedup-off@example.com", {{"userType", 1}, {"dedup_enabled", false}}, 2},
        {"dedup-unsaid@example.com", {{"userType", 1}}, 2},
        {"plain@example.com", {{"userType", 0}}, 0},
        {"plain-dedup@example.com", {{"userType", 0}, {"dedup_enabled", true}}, 1},
    };
    auto app = connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        signIn(*app, "NormalLogin", login(c.user, c.extra));
        EXPECT_EQ(UserDS::userDsObject()->typeOfUser(c.user), AccountType(c.type));
    }
}

TEST_F(ClientBindingTest, NormalLoginOfAnotherAccountHandsTheProfileOver)
{
    ASSERT_TRUE(QDir().mkpath(appFolder));
    const QString statusFile = appFolder + "/lastOperationStatus.plist";
    ASSERT_TRUE(PropertyList::write(statusFile, QVariantMap{{"status", "done"}}));
    UserDS::userDsObject()->addConnChannel(std::make_shared<NamedChannel>("a@example.com"), me);
    auto app = bound(me, "b@example.com");

    signIn(*app, "NormalLogin", login("b@example.com", {{"userType", 0}}));
    EXPECT_EQ(handlers->last("stopPropagationChannelforUser").argument, (QStringList{"a@example.com", me}));
    EXPECT_EQ(handlers->last("resetRemoteOnLoginForUser").argument, (QStringList{"b@example.com", me}));
    ASSERT_TRUE(handlers->waitFor("stopAndStartAdminChannelforUser"));
    EXPECT_FALSE(QFile::exists(statusFile)) << "the previous account's last status goes";
    const Call restart = handlers->last("stopAndStartAdminChannelforUser");
    EXPECT_EQ(restart.argument, (QStringList{"b@example.com", me, "a@example.com"}));
    EXPECT_EQ(restart.thread, "other");
    ASSERT_TRUE(pumpUntil([&] { return ofType(*app, "RemoteManage").size() == 2; }));
    ASSERT_TRUE(handlers->waitFor("timerCallForInitilazeCDP"));
    EXPECT_FALSE(handlers->methods().contains("startEnumeration")) << "not a dedup account";

    // The same account signing in again keeps its channels and its status file.
    UserDS::userDsObject()->addConnChannel(std::make_shared<NamedChannel>("b@example.com"), me);
    ASSERT_TRUE(PropertyList::write(statusFile, QVariantMap{{"status", "done"}}));
    signIn(*app, "NormalLogin", login("b@example.com", {{"userType", 0}}));
    // The handler decides on the main thread before the database is asked for; its work in the
    // pool ends here.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(count("stopAndStartAdminChannelforUser"), 1);
    EXPECT_EQ(count("stopPropagationChannelforUser"), 1);
    EXPECT_TRUE(QFile::exists(statusFile));
}

TEST_F(ClientBindingTest, NormalLoginTakesOverOrStartsTheProfilesEnumeration)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kSeveralAccounts;
    struct Case {
        const char *what;
        QString user;
        int userType;            // 0 plain, 1 dedup
        QString enumerationUser; // empty: none registered
        bool startsEnumeration;
        bool keepsController;
    };
    const std::vector<Case> cases = {
        {"dedup, none yet", "d1@example.com", 1, {}, true, false},
        {"dedup, the account's own", "d2@example.com", 1, "d2@example.com", false, true},
        {"dedup, another account's", "d3@example.com", 1, "x@example.com", true, true},
        {"plain, another account's", "p1@example.com", 0, "x@example.com", false, false},
        {"plain, the account's own", "p2@example.com", 0, "p2@example.com", false, true},
    };
    UserDS *registry = UserDS::userDsObject();
    auto app = connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        registry->removeEnumerationControllerForProfile(me, "Online");
        std::shared_ptr<DedupFileEnumeration> enumeration;
        if (!c.enumerationUser.isEmpty()) {
            enumeration = std::make_shared<DedupFileEnumeration>();
            enumeration->setUserName(c.enumerationUser);
            enumeration->setProfileName(me);
            registry->addEnumerationController(enumeration, me, c.enumerationUser, "Online");
        }
        const int starts = count("startEnumeration");
        const int syncChecks = count("callForPerformSyncCheck");
        const int lastIndexCalls = count("getLastIndexAndUpdate");
        QVariantMap extra{{"userType", c.userType}};
        if (c.userType == 1)
            extra.insert("dedup_enabled", true);
        signIn(*app, "NormalLogin", login(c.user, extra));

        EXPECT_EQ(count("startEnumeration"), starts + (c.startsEnumeration ? 1 : 0));
        if (c.startsEnumeration) {
            const QVariantMap details = handlers->last("startEnumeration").argument.toMap();
            EXPECT_EQ(details.value("BackupsetType"), "Online");
            EXPECT_EQ(details.value("quarvelUserName"), c.user);
            EXPECT_EQ(handlers->last("updateUI").argument.toMap(), details);
        }
        EXPECT_EQ(registry->getEnumerationControllerForProfile(me, c.user, "Online") == enumeration,
                  c.keepsController || !enumeration);
        if (enumeration && !c.keepsController) {
            EXPECT_TRUE(enumeration->isStopped());
        }
        const bool takesOver = c.userType == 1 && !c.enumerationUser.isEmpty() && c.enumerationUser != c.user;
        EXPECT_EQ(count("getLastIndexAndUpdate"), lastIndexCalls + (takesOver ? 1 : 0));
        if (c.userType == 1) {
            ASSERT_TRUE(pumpUntil([&] { return count("callForPerformSyncCheck") > syncChecks; }));
            EXPECT_EQ(handlers->last("callForPerformSyncCheck").thread, "other");
        }
    }
    EXPECT_EQ(handlers->last("getLastIndexAndUpdate").argument, (QStringList{"d3@example.com", me}));
    EXPECT_EQ(count("getLastIndexAndUpdate"), 1);
}

TEST_F(ClientBindingTest, SharedFoldersStayTheProfileUsersAndNeverFollowLinks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kSeveralAccounts;
    auto app = connect();
    // The account's machine-wide folder is made the engine's, owner-only; one left world-writable is
    // narrowed.
    signIn(*app, "AutoLogin", login("a@example.com", {{"Time", "Second"}}));
    EXPECT_TRUE(QFileInfo(accountFolder("a@example.com")).isDir());
    EXPECT_EQ(modeOf(accountFolder("a@example.com")), 0700u);
    ASSERT_TRUE(QDir().mkpath(accountFolder("b@example.com")));
    ASSERT_TRUE(QFile::setPermissions(accountFolder("b@example.com"), QFileDevice::Permissions(0x7777)));
    signIn(*app, "NormalLogin", login("b@example.com", {{"userType", 0}}));
    EXPECT_EQ(modeOf(accountFolder("b@example.com")), 0700u);

    // An account name that would leave the accounts' folder shares nothing.
    const QString users = bundle->relocated("/var/lib/Quarvel/Users");
    const mode_t usersMode = modeOf(users);
    for (const QString &name : {QStringLiteral("../escape"), QStringLiteral(".."), QString()}) {
        SCOPED_TRACE(name.toStdString());
        signIn(*app, "AutoLogin", login(name, {{"Time", "Second"}}));
        now = now.addSecs(60);
    }
    EXPECT_FALSE(QFileInfo::exists(bundle->relocated("/var/lib/Quarvel/escape")));
    EXPECT_EQ(modeOf(users), usersMode);

    // A link in place of the application folder is left alone, and so is where it points.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::setPermissions(elsewhere.path(), QFileDevice::Permissions(0x7777)));
    ASSERT_TRUE(PropertyList::write(elsewhere.path() + "/lastOperationStatus.plist", QVariantMap{{"k", 1}}));
    ASSERT_TRUE(QDir(appFolder).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(home + "/.local/share"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), appFolder));
    auto bindingApp = bound(me, "c@example.com");
    EXPECT_EQ(modeOf(elsewhere.path()), 0777u);
    EXPECT_TRUE(QFileInfo(appFolder).isSymLink());
    EXPECT_TRUE(traceOf(*bundle, "DaemonTraceFilePath").contains("Could not give folder " + appFolder));

    // Nor does an account switch remove the status file through it.
    UserDS::userDsObject()->addConnChannel(std::make_shared<NamedChannel>("c@example.com"), me);
    signIn(*app, "NormalLogin", login("d@example.com", {{"userType", 0}}));
    ASSERT_TRUE(handlers->waitFor("stopAndStartAdminChannelforUser"));
    EXPECT_TRUE(QFile::exists(elsewhere.path() + "/lastOperationStatus.plist"));
}

// A sign-in asks the machine about its profile once and passes what it learnt on. What is left:
// the context's home and account, the sign-in record the engine keeps of the profile (checked
// before the handler runs: its home and account, once each) and the console user's name (a home).
// Before, a sign-in took 4 homes, 17 paths and 21 reads.
TEST_F(ClientBindingTest, ASignInLooksItsProfileUpOnce)
{
    auto app = bound(me, "b@example.com");
    QThreadPool::globalInstance()->waitForDone();
    const long homes = LookupCounts::homes, accounts = LookupCounts::machineAccounts;
    const long paths = LookupCounts::standardizedPaths, reads = LookupCounts::configurationReads;
    signIn(*app, "NormalLogin", login("b@example.com", {{"userType", 0}}));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_LE(LookupCounts::homes - homes, 3);
    EXPECT_LE(LookupCounts::machineAccounts - accounts, 2);
    EXPECT_LE(LookupCounts::standardizedPaths - paths, 16);
    EXPECT_LE(LookupCounts::configurationReads - reads, 20);
    // The folder the context named is still made, the user's alone.
    EXPECT_EQ(modeOf(appFolder + "/b@example.com"), 0700u);
}
