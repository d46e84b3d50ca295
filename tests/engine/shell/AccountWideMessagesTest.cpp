#include "tests/engine/shell/ShellFixture.h"

#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace shelltest;

// A stop of a job the older path does not run goes to the operation coordinator, for the account
// on the sender's profile; other "BackupRestore" requests stay on the older path.
TEST_F(ShellTest, BackupRestoreStopReachesTheCoordinatorUnlessTheOlderPathRunsTheJob)
{
    startServer();
    const QString me = selfName();
    recordSignIn(me, "u@example.com");
    const auto stopOf = [&](const char *jobType) {
        return QVariantMap{{"Profile", me},
                           {"UserName", "u@example.com"},
                           {"mpcName", "/desk"},
                           {"State", "Stop"},
                           {"JobType", jobType}};
    };
    struct Case {
        const char *jobType;
        int operationType;
    };
    auto client = connect();
    for (const Case &c : {Case{"IntBackup", 0}, Case{"IntLocalBackup", 1}, Case{"IntRestore", 2}}) {
        SCOPED_TRACE(c.jobType);
        handlers->clear();
        client->send("BackupRestore", stopOf(c.jobType));
        ASSERT_TRUE(handlers->waitFor("receivedCoreOperationMessageWithDetails"));
        EXPECT_EQ(handlers->last("receivedCoreOperationMessageWithDetails").argument,
                  (QVariantMap{{"profileName", me},
                               {"userName", "u@example.com"},
                               {"operationType", c.operationType},
                               {"actionType", 3},
                               {"operationStartType", 0}}));
        EXPECT_EQ(handlers->calls().size(), 1);
    }

    // An unknown job type stops nothing; the older path's own job and a request that is no stop
    // go to the older path.
    handlers->clear();
    client->send("BackupRestore", stopOf("IntSomething"));
    client->send("BackupRestore",
                 QVariantMap{{"Profile", me}, {"UserName", "u@example.com"}, {"State", "Start"}});
    ASSERT_TRUE(handlers->waitForCount("checkForBackup", 1));
    handlers->legacyJobRunning = true;
    client->send("BackupRestore", stopOf("IntBackup"));
    ASSERT_TRUE(handlers->waitForCount("checkForBackup", 2));
    handlers->legacyJobRunning = false;
    EXPECT_EQ(handlers->calls().size(), 2);
    EXPECT_TRUE(daemonTrace(*bundle).contains("unknown job type \"IntSomething\""));
}

// A moved throttle of the windowed application reaches the coordinator's backup of the account as
// "bandwidthThrottleChanged" does, and the older path as before.
TEST_F(ShellTest, BackupRestoreBandwidthChangeReachesTheCoordinatorAndTheOlderPath)
{
    startServer();
    const QString me = selfName();
    recordSignIn(me, "u@example.com");
    auto client = connect();
    client->send("BackupRestore", QVariantMap{{"Profile", me},
                                              {"mpcName", "/desk"},
                                              {"UserName", "u@example.com"},
                                              {"JobType", "IntBackup"},
                                              {"State", "BandwidthChanged"},
                                              {"Bandwidthvalue", 40}});
    ASSERT_TRUE(handlers->waitFor("receivedBandwidthThrottleChangedMessageWithDetails"));
    EXPECT_EQ(handlers->last("receivedBandwidthThrottleChangedMessageWithDetails").argument,
              (QVariantMap{{"profileName", me}, {"userName", "u@example.com"}}));
    ASSERT_TRUE(handlers->waitForCount("checkForBackup", 1));
}

// Run as root, a client of another user may ask for size calculations, channel stops and the
// removal of settings only for the account its own profile signed in with.
TEST_F(ShellTest, AccountWideRequestsNameTheProfilesOwnAccount)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the client as another user (uid 65534)";
    // The service accepts the profile's sign-in details: only then is the account the profile's.
    LoopbackService service;
    acceptSignIn(service, "nobody", "n@example.com", 65534);
    startServer();
    const QVariantMap own{{"profileName", "nobody"}, {"quarvelUserName", "n@example.com"}};
    const QByteArray frames =
        frameOf("NormalLogin", own) +
        // Refused: no account, another account, or a second account under another key.
        frameOf("MachineDelete", QVariantMap{{"profileName", "nobody"}}) +
        frameOf("CalculateSize",
                QVariantMap{{"profileName", "nobody"}, {"quarvelUserName", "v@example.com"}}) +
        frameOf("StopAllChannel", QVariantMap{{"Profile", "nobody"},
                                              {"quarvelUserName", "n@example.com"},
                                              {"UserName", "v@example.com"}}) +
        // Taken: the profile's own account.
        frameOf("StopAllChannel", QVariantMap{{"Profile", "nobody"}, {"UserName", "n@example.com"}}) +
        frameOf("MachineDelete", own) + frameOf("CalculateSize", own) +
        frameOf("StopSizeCalculation", QVariantMap());
    const quint16 port = controller.listeningPort();

    const pid_t child = sendAsOtherUser(65534, 65534, port, frames);
    ASSERT_GE(child, 0);
    const bool done =
        handlers->waitFor("StopSizeCalculationOfUIDisplay") && handlers->waitFor("stopAdminChannelForUser");
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(done) << "the child's messages never arrived";

    QStringList methods;
    for (const Call &call : handlers->calls())
        methods << call.method;
    methods.sort();
    EXPECT_EQ(methods, (QStringList{"CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin", "NormalLogin",
                                    "StopSizeCalculationOfUIDisplay", "removeAllSettingFilesForUser",
                                    "stopAdminChannelForUser", "stopConnectedChannelForUser"}));
    EXPECT_EQ(handlers->last("stopConnectedChannelForUser").argument.toString(), "n@example.com");
    // The deletion reaches the sender's own profile, the one signed in with the account, only.
    EXPECT_EQ(handlers->last("removeAllSettingFilesForUser").argument,
              QVariant(QVariantList{"n@example.com", false, QStringList{"nobody"}}));
    const QString trace = daemonTrace(*bundle);
    EXPECT_TRUE(trace.contains("the message names no account")) << trace.toStdString();
    EXPECT_TRUE(trace.contains("the message names two accounts")) << trace.toStdString();
    EXPECT_EQ(trace.count("Refused "), 3) << trace.toStdString();
}
