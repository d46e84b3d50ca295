// Account validation of the older job path: the dry login runs with their fall-back from the SSL
// tunnel, the engine's exit line, and the hourly and daily login-script rules with the refreshed
// servers written into the schedule list and the login details.
#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/AccountServerLookups.h"
#include "engine/shell/LegacyLoginScripts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kAccount = QStringLiteral("ann");
const QString kPassword = QStringLiteral("pw&=1");

class LoginScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoopbackService::ensureApplication();
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.addAccount(kAccount, kPassword));
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine, service.bundleOverrides());
        QDir().mkpath(QFileInfo(bundle->pathForKey("DaemonTraceFilePath")).path());
        settings.clock = [this] { return now; };
        settings.detailsCall = [this](const QString &user, const QString &password) {
            state.isVornUser = true; // the password is sent as given
            return AccountServerLookups(state, user, QString()).getZephaneDetailsForUser(user, password);
        };
        settings.loginOutputPath = dir.filePath("login");
        settings.scheduleFile = dir.filePath("schedules");
        settings.preferenceFile = dir.filePath("preferences");
        settings.localServerFile = dir.filePath("ipAddress.txt");
        settings.loginDetailsPath = [this](const QString &user) { return dir.filePath(user + "-details"); };
        settings.lastLoginDetailsPath = dir.filePath("last-details");
        settings.scriptPassword = kPassword;
        settings.currentZephaneUserName = kAccount;
    }
    int detailCalls() const
    {
        int calls = 0;
        for (const QVariantMap &entry : service.journal())
            calls += entry.value("path") == "/cgi-bin/v1/user-details.cgi";
        return calls;
    }
    void writeLoginOutput(const QString &text)
    {
        QFile file(settings.loginOutputPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    void writeSchedule()
    {
        QuarvelScheduleItem item;
        item.setUsername(kAccount + ": someone");
        item.setQuarvelUserName(kAccount);
        ASSERT_TRUE(QuarvelScheduleFile(settings.scheduleFile).write({item}));
        ASSERT_TRUE(PropertyList::write(settings.loginDetailsPath(kAccount), QVariantMap{{"QuarvelUsername", kAccount}}));
    }

    QTemporaryDir dir;
    LoopbackService service;
    std::unique_ptr<TestBundle> bundle;
    AccountServerState state;
    LegacyLoginScripts::Settings settings;
    QDateTime now = QDateTime(QDate(2026, 12, 1), QTime(8, 0));
};

} // namespace

TEST_F(LoginScripts, TheExitLineDecidesTheLogin)
{
    LegacyLoginScripts scripts(state, settings);
    EXPECT_FALSE(scripts.isLoginSuccess()) << "no output file";
    struct Case {
        const char *output;
        bool success;
    };
    for (const Case &c : {Case{"sent 10 bytes\n_exit_cleanup(code=0, file=main.c, line=1): about to call exit(0)\n", true},
                          Case{"_exit_cleanup(code=5, file=main.c, line=1): about to call exit(5)\n", false},
                          Case{"_exit_cleanup(code=0\n", true},
                          Case{"_exit_cleanup()\n_exit_cleanup(code=0, x)\n", true},
                          Case{"@ERROR: auth failed on module zephane\n", false}}) {
        writeLoginOutput(c.output);
        EXPECT_EQ(scripts.isLoginSuccess(), c.success) << c.output;
    }
    writeLoginOutput("\n\nconnection established\n");
    EXPECT_TRUE(scripts.isVornLoginSuccess());
    writeLoginOutput("connection established\n@ERROR: Connection failed. Reason: failed to locate server root\n");
    EXPECT_FALSE(scripts.isVornLoginSuccess());
}

TEST_F(LoginScripts, RsyncLoginFallsBackFromTheTunnelAtTheFourthTry)
{
    struct Run {
        QStringList arguments;
        QString password;
    };
    QList<Run> runs;
    int tunnels = 0;
    state.useSSL = true;
    state.serverName = "storage.local";
    settings.launchTunnel = [&] { return ++tunnels > 0; };
    settings.loginRun = [&](const QStringList &arguments, const QMap<QString, QString> &environment) {
        runs << Run{arguments, environment.value("RSYNC_PASSWORD")};
        writeLoginOutput(runs.size() == 5 ? "_exit_cleanup(code=0, file=main.c)\n"
                                          : "_exit_cleanup(code=10, file=io.c)\n");
    };
    ASSERT_TRUE(PropertyList::write(settings.preferenceFile, QVariantMap{{"SKeyL", true}, {"Other", 1}}));
    qunsetenv("RSYNC_PASSWORD");
    LegacyLoginScripts scripts(state, settings);
    EXPECT_TRUE(scripts.isValidUser(kAccount));

    ASSERT_EQ(runs.size(), 5);
    EXPECT_EQ(tunnels, 3);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QStringList expected =
            attempt < 3 ? QStringList{"-n", "-vvv", "-t", "-z", "--timeout=60", "--port=43720", "ann@localhost::zephane"}
                        : QStringList{"-n", "-vvv", "-t", "-z", "--timeout=60", "--port=4437", "ann@127.0.0.1::zephane"};
        EXPECT_EQ(runs.at(attempt).arguments, expected) << attempt;
        EXPECT_EQ(runs.at(attempt).password, kPassword);
    }
    EXPECT_FALSE(state.useSSL);
    EXPECT_EQ(PropertyList::readDictionary(settings.preferenceFile),
              (QVariantMap{{"SKeyL", false}, {"Other", 1}}));
    EXPECT_TRUE(qgetenv("RSYNC_PASSWORD").isEmpty()) << "the password stays in the children's environment";
    // One login-script call after the first failure; the later ones fall within the minute. Its
    // server replaced the direct target's.
    EXPECT_EQ(detailCalls(), 1);
}

TEST_F(LoginScripts, AFirstRunThatSucceedsCallsNoScript)
{
    settings.loginRun = [&](const QStringList &, const QMap<QString, QString> &) {
        writeLoginOutput("_exit_cleanup(code=0, file=main.c)\n");
    };
    LegacyLoginScripts scripts(state, settings);
    EXPECT_TRUE(scripts.isValidUser(kAccount));
    EXPECT_EQ(detailCalls(), 0);
}

TEST_F(LoginScripts, TheDailyCallWaitsMoreThan1440MinutesAndRefreshesSchedulesAndDetails)
{
    writeSchedule();
    const QDateTime start = now;
    LegacyLoginScripts scripts(state, settings);
    EXPECT_TRUE(scripts.makeScriptCallPerDay(kAccount));
    EXPECT_EQ(detailCalls(), 1);
    EXPECT_TRUE(scripts.makeScriptCallPerDay("someone else")) << "one call per job";
    EXPECT_EQ(detailCalls(), 1);

    const auto items = QuarvelScheduleFile(settings.scheduleFile).read();
    ASSERT_TRUE(items && items->size() == 1);
    EXPECT_EQ(items->first().serverName(), "127.0.0.1");
    EXPECT_EQ(items->first().quotaServername(), "127.0.0.1");
    EXPECT_EQ(items->first().userAtServer(), "ann@localhost::zephane");
    const QVariantMap details = PropertyList::readDictionary(settings.loginDetailsPath(kAccount));
    EXPECT_EQ(details.value("serverName"), "127.0.0.1");
    EXPECT_EQ(details.value("quotaServername"), "127.0.0.1");
    EXPECT_EQ(details.value("UserAtServer"), "ann@127.0.0.1::zephane");
    EXPECT_EQ(details.value("QuarvelUsername"), kAccount);
    EXPECT_EQ(QFileInfo(settings.loginDetailsPath(kAccount)).permissions() & QFile::WriteOther, 0);

    for (const auto &[minutes, calls] : {std::pair{1440, 1}, std::pair{1441, 2}}) {
        scripts.startJob();
        now = start.addSecs(minutes * 60);
        EXPECT_TRUE(scripts.makeScriptCallPerDay(kAccount));
        EXPECT_EQ(detailCalls(), calls) << minutes;
    }
}

TEST_F(LoginScripts, TheHourlyCallAndTheLocationCount)
{
    const QDateTime start = now;
    LegacyLoginScripts scripts(state, settings);
    EXPECT_TRUE(scripts.makeScriptCall(kAccount));
    EXPECT_EQ(detailCalls(), 1);
    for (const auto &[minutes, calls] : {std::pair{59, 1}, std::pair{60, 2}}) {
        scripts.startJob();
        now = start.addSecs(minutes * 60);
        EXPECT_TRUE(scripts.makeScriptCall(kAccount));
        EXPECT_EQ(detailCalls(), calls) << minutes;
    }
    // A move of the account forces the next call.
    scripts.startJob();
    scripts.setSpecialErrorOnAccountMove(true);
    EXPECT_TRUE(scripts.makeScriptCall(kAccount));
    EXPECT_EQ(detailCalls(), 3);

    // After a location lookup an account never called is not called by either rule.
    state.getLocationAllCallCount = 1;
    scripts.startJob();
    EXPECT_TRUE(scripts.makeScriptCall("newcomer"));
    scripts.startJob();
    EXPECT_TRUE(scripts.makeScriptCallPerDay("newcomer"));
    EXPECT_EQ(detailCalls(), 3);

    // A refused call answers NO.
    settings.scriptPassword = "wrong";
    LegacyLoginScripts refused(state, settings);
    state.getLocationAllCallCount = 0;
    EXPECT_FALSE(refused.makeScriptCallPerDay(kAccount));
}

TEST_F(LoginScripts, StorageAccountValidation)
{
    state.isVornUser = true;
    LegacyLoginScripts scripts(state, settings);
    EXPECT_TRUE(scripts.isValidUser(QString()));
    EXPECT_EQ(detailCalls(), 0);

    EXPECT_FALSE(scripts.isValidVornUser()) << "no storage server known";
    EXPECT_FALSE(scripts.isValidUserFlag());
    state.serverName = "storage.local";
    QFile local(settings.localServerFile);
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("vorn");
    local.close();
    EXPECT_TRUE(scripts.isValidVornUser());
    EXPECT_FALSE(state.localServer);
    EXPECT_EQ(scripts.portArgument(), "--port=443");
    EXPECT_EQ(state.userAtServer, "ann@storage.local::zephane");
    ASSERT_TRUE(local.open(QIODevice::WriteOnly | QIODevice::Truncate));
    local.write("127.0.0.1");
    local.close();
    EXPECT_TRUE(scripts.isValidVornUser());
    EXPECT_TRUE(state.localServer);
    EXPECT_EQ(scripts.portArgument(), "--port=873");
}
