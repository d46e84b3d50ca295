#include "tests/engine/operations/CoordinatorTestSupport.h"

#include "common/platform/PropertyList.h"
#include "common/platform/RtcWakeAlarm.h"
#include "common/platform/SystemSleepWatcher.h"
#include "common/platform/TcpPeerCredentials.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/CurrentJobsFile.h"
#include "engine/operations/ScheduleOperationFollowUp.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/shell/ClientBindingMessages.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/DeduplicationChecks.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "tests/support/LinkFrame.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RtcWakeAlarmTestAccess.h"

#include <QDir>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTcpSocket>

#include <unistd.h>

using namespace coordinatortest;

namespace {

// The neighbours the routing reaches: enumeration restarts and the binding of a client.
class Neighbours : public EnumerationMessages, public DeduplicationChecks, public ClientBindingMessages {
public:
    void handleEnumeration(const QVariantMap &) override {}
    void deleteFilesDB(const QVariantMap &) override {}
    void handleDeleteFilesFromDB(const IPCMessage &) override {}
    void excludeSettingsChanged(const QVariantMap &) override {}
    void handleBackupSetChanged(const QVariantMap &) override {}
    void handleLocalReIndexing(const QVariantMap &) override {}
    void startEnumeration(const QVariantMap &details) override { enumerations.append(details); }
    void deduplicationCheckMethodWithDetails(const QVariantMap &) override {}
    void reStartEnumerationForUser(const QString &user) override { restarts.append(user); }
    void handlePingMessage(const QVariantMap &data,
                           const std::shared_ptr<LocalMessageSocket> &connection) override
    {
        UserDS::userDsObject()->addEntryForUser(data.value("quarvelUserName").toString(),
                                                data.value("profileName").toString(), connection, true);
        ++pings;
    }
    void handlePingFromMonitor(const QVariantMap &, const std::shared_ptr<LocalMessageSocket> &) override {}
    void handleLogout(const QVariantMap &) override {}
    void handleAutoLogin(const QVariantMap &) override {}
    void handleNormalLogin(const QVariantMap &) override {}

    QList<QVariantMap> enumerations;
    QStringList restarts;
    int pings = 0;
};

class SleepScheduler : public ScheduleOperationFollowUp {
public:
    void resetSchedulerFlagOnScheduleOperationCompletion() override {}
    void resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap &) override {}
    void scheduleOperationCompletedWithDetails(const QVariantMap &) override {}
    bool shouldPreventSystemSleepForOngoingScheduleOperation() override { return preventSleep; }
    void wakeSystemForUpcomingScheduleOperation() override { calls.append("wakeForSchedule"); }
    void resetScheduledSleep() override { calls.append("resetSleep"); }
    QStringList calls;
    bool preventSleep = false;
};

class RoutingTest : public CoordinatorTest {
protected:
    RoutingTest()
    {
        neighbours = std::make_shared<Neighbours>();
        controller.messageHandlers().enumeration = neighbours;
        controller.messageHandlers().deduplication = neighbours;
        controller.messageHandlers().binding = neighbours;
        installCoreOperations(controller);
    }

    // Starts an operation straight through the coordinator and answers its controller.
    std::shared_ptr<FakeController> running(const QVariantMap &details)
    {
        const int before = log.count();
        coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(details),
                                                     details.value("operationStartType").toInt());
        EXPECT_EQ(log.count(), before + 1);
        return log.at(before);
    }

    ZazivurAvevezController controller;
    std::shared_ptr<Neighbours> neighbours;
};

QVariantMap withExtraSetting(QVariantMap details, const QVariantList &settings)
{
    details["operationData"] = QVariantMap{{"extraOperationSetting", settings}};
    return details;
}

} // namespace

TEST_F(RoutingTest, ClientRequestOverTheLocalLinkStartsPausesAndStopsTheAccountsOperation)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, whose applications may bind a profile to an account it never signed in with";
    ASSERT_TRUE(controller.initializeTCPServer());
    const QString self = TcpPeerCredentials::userNameForUid(::geteuid());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, controller.listeningPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write(LinkFrame::encode("PingMessage", {{"profileName", self}, {"quarvelUserName", "carol"}}));
    ASSERT_TRUE(pumpUntil([&] { return neighbours->pings == 1; }));

    client.write(LinkFrame::encode("clientCoreOperation", request("carol", 0, 0, 0, self)));
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 1; }));
    EXPECT_TRUE(log.at(0)->wasBegun());
    EXPECT_EQ(log.at(0)->begun.value("userName"), "carol");

    QVariantMap pause = request("carol", 0, 0, 0, self);
    pause["actionType"] = 1;
    client.write(LinkFrame::encode("clientCoreOperation", pause));
    QVariantMap stop = request("carol", 0, 0, 0, self);
    stop["actionType"] = 3;
    client.write(LinkFrame::encode("clientCoreOperation", stop));
    ASSERT_TRUE(pumpUntil([&] { return log.at(0)->cancelRequests().size() == 1; }));
    EXPECT_EQ(log.at(0)->pauseRequests(), QList<bool>{true});

    // Another account than the one signed in on the profile is refused.
    QVariantMap foreign = request("mallory", 2, 2, 0, self);
    client.write(LinkFrame::encode("clientCoreOperation", foreign));
    ASSERT_TRUE(pumpUntil(
        [&] { return daemonTrace().contains("Refusing clientCoreOperation for account mallory"); }));
    EXPECT_EQ(log.count(), 1);
    EXPECT_TRUE(
        interactiveTrace().contains("Received Message related top core operation from client With details"));
}

// A second backup of the account is refused to the client that asked alone: the client whose
// backup runs must not take the error for its own.
TEST_F(RoutingTest, AKeptSecondBackupIsAnsweredOnlyToItsSender)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, whose applications may bind a profile to an account it never signed in with";
    ASSERT_TRUE(controller.initializeTCPServer());
    const QString self = TcpPeerCredentials::userNameForUid(::geteuid());
    QTcpSocket running;
    QTcpSocket asking;
    for (QTcpSocket *client : {&running, &asking}) {
        client->connectToHost(QHostAddress::LocalHost, controller.listeningPort());
        ASSERT_TRUE(client->waitForConnected(5000));
        client->write(LinkFrame::encode("PingMessage", {{"profileName", self}, {"quarvelUserName", "dave"}}));
    }
    ASSERT_TRUE(pumpUntil([&] { return neighbours->pings == 2; }));
    running.write(LinkFrame::encode("clientCoreOperation", request("dave", 0, 0, 0, self)));
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 1; }));

    asking.write(LinkFrame::encode("clientCoreOperation", request("dave", 0, 0, 0, self)));
    QByteArray askingBytes;
    QList<QVariantMap> askingAnswers;
    QStringList askingTypes;
    ASSERT_TRUE(pumpUntil([&] {
        askingBytes += asking.readAll();
        for (const QVariantMap &frame : LinkFrame::takeWhole(askingBytes)) {
            askingTypes << frame.value("type").toString();
            if (frame.value("type") == QStringLiteral("operationQueued"))
                askingAnswers << frame.value("data").toMap();
        }
        return !askingAnswers.isEmpty();
    }));
    // The answer is the first word the asking client hears: no start frame came before it.
    EXPECT_EQ(askingTypes.first(), QStringLiteral("operationQueued")) << qPrintable(askingTypes.join(", "));
    EXPECT_TRUE(askingAnswers.first().value("reason").toString().contains("already runs"));
    EXPECT_EQ(askingAnswers.first().value("userName"), QStringLiteral("dave"));
    EXPECT_EQ(log.count(), 1);

    // The running backup's client heard nothing of it (a ping round makes sure all is read).
    running.write(LinkFrame::encode("PingMessage", {{"profileName", self}, {"quarvelUserName", "dave"}}));
    ASSERT_TRUE(pumpUntil([&] { return neighbours->pings == 3; }));
    QByteArray runningBytes = running.readAll();
    for (const QVariantMap &frame : LinkFrame::takeWhole(runningBytes))
        EXPECT_NE(frame.value("type"), QStringLiteral("operationQueued"))
            << "the answer reached the other client";
    log.at(0)->complete();
    // The kept backup runs once the first has ended.
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 2 && log.at(1)->wasBegun(); }));
    log.at(1)->complete();
}

TEST_F(RoutingTest, ActionsOutsideTheTableDoNothing)
{
    QVariantMap odd = request("carol", 0, 0);
    odd["actionType"] = 7;
    receivedCoreOperationMessageWithDetails(controller, odd);
    EXPECT_EQ(log.count(), 0);
}

TEST_F(RoutingTest, LocalBackupMakesWayForTheRequestedOnlineBackup)
{
    const auto local = running(request("carol", 1, 8));
    receivedCoreOperationMessageWithDetails(controller, withExtraSetting(request("carol", 0, 0), {1, 0}));
    ASSERT_EQ(local->cancelRequests().size(), 1);
    const QVariantMap stop = local->cancelRequests()[0];
    EXPECT_EQ(stop.value("operationType"), 1);
    EXPECT_EQ(stop.value("actionType"), 3);
    EXPECT_EQ(stop.value("operationData").toMap().value("cancelType"), 6);
    EXPECT_FALSE(
        QuarvelCoreOperationsCoordinatorTestAccess::pendingOperationForUser(*coordinator(), "carol", "alice")
            .isEmpty());

    local->complete();
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 2 && log.at(1)->wasBegun(); }));
    EXPECT_EQ(log.at(1)->data->operationType(), 0);
}

TEST_F(RoutingTest, RequestToClearTheWayStartsAtOnceWhenNothingRuns)
{
    receivedCoreOperationMessageWithDetails(controller, withExtraSetting(request("carol", 0, 0), {0}));
    EXPECT_EQ(log.count(), 1);
    EXPECT_TRUE(log.at(0)->wasBegun());
}

TEST_F(RoutingTest, ContinuousBackupIsStoppedForAnInteractiveOneButNotForARestore)
{
    const auto continuous = running(request("carol", 0, 0, 2));
    EXPECT_TRUE(isVornCDPBackupRunning(controller, request("carol", 0, 0)));
    EXPECT_FALSE(doesBackupRestoreOperationExistForUser(controller, "carol", "alice"))
        << "continuous protection does not count";

    receivedCoreOperationMessageWithDetails(controller, request("carol", 2, 2));
    EXPECT_EQ(log.count(), 2) << "a restore starts beside it";
    EXPECT_TRUE(continuous->cancelRequests().isEmpty());
    EXPECT_TRUE(doesBackupRestoreOperationExistForUser(controller, "carol", "alice"));

    receivedCoreOperationMessageWithDetails(controller, request("carol", 0, 0));
    ASSERT_EQ(continuous->cancelRequests().size(), 1);
    const QVariantMap stop = continuous->cancelRequests()[0];
    EXPECT_EQ(stop.value("operationStartType"), 2);
    EXPECT_EQ(stop.value("operationData").toMap().value("cancelType"), 6);
    EXPECT_TRUE(interactiveTrace().contains("Stopped Vorn CDP backup operation"));
    continuous->complete();
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 3 && log.at(2)->wasBegun(); }));
    EXPECT_EQ(log.at(2)->data->operationStartType(), 0);
}

TEST_F(RoutingTest, SettingsChangeStopsAndRestartsOnlyInteractiveOnlineBackups)
{
    const QVariantMap change{{"userName", "carol"}, {"profileName", "alice"}, {"cancelType", 5}};

    // Interactive: stopped, enumerated again, started again once it ended.
    const auto interactive = running(request("carol", 0, 0));
    stopBackupAndRestartEnumerationAndBackupWithDetails(controller, change);
    ASSERT_EQ(interactive->cancelRequests().size(), 1);
    EXPECT_EQ(interactive->cancelRequests()[0].value("operationData").toMap().value("cancelType"), 5);
    ASSERT_EQ(neighbours->enumerations.size(), 1);
    EXPECT_EQ(neighbours->enumerations[0],
              (QVariantMap{{"Username", "carol"}, {"Profile", "alice"}, {"BackupsetType", "Online"}}));
    interactive->complete();
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 2 && log.at(1)->wasBegun(); }));
    EXPECT_EQ(log.at(1)->data->operationStartType(), 0);
    log.at(1)->complete();

    // Scheduled: stopped and enumerated, not restarted.
    const auto scheduled = running(request("carol", 0, 0, 1));
    stopBackupAndRestartEnumerationAndBackupWithDetails(controller, change);
    EXPECT_EQ(scheduled->cancelRequests().size(), 1);
    EXPECT_TRUE(
        QuarvelCoreOperationsCoordinatorTestAccess::pendingOperationForUser(*coordinator(), "carol", "alice")
            .isEmpty());
    scheduled->complete();

    // Local and network-drive backups go on; the enumeration restarts.
    const auto local = running(request("carol", 1, 8));
    stopBackupAndRestartEnumerationAndBackupWithDetails(controller, change);
    EXPECT_TRUE(local->cancelRequests().isEmpty());
    EXPECT_EQ(neighbours->enumerations.size(), 3);
    local->complete();
    const auto networkDrive = running(request("carol", 0, 1));
    stopBackupAndRestartEnumerationAndBackupWithDetails(
        controller, {{"userName", "carol"}, {"profileName", "alice"}, {"cancelType", 9}});
    EXPECT_TRUE(networkDrive->cancelRequests().isEmpty());
    EXPECT_EQ(neighbours->restarts, QStringList{"carol"}) << "processor-usage changes restart differently";
}

TEST_F(RoutingTest, DeviceDeletionStopsEveryOperationOfTheProfile)
{
    const auto backup = running(request("carol", 0, 0));
    const auto restore = running(request("carol", 2, 2));
    stopAllCoreOperationsForUser(controller, "carol", "alice");
    // Both backup types look at the same slot.
    EXPECT_EQ(backup->cancelRequests().size(), 2);
    EXPECT_EQ(restore->cancelRequests().size(), 2);
    for (const QVariantMap &stop : backup->cancelRequests() + restore->cancelRequests())
        EXPECT_EQ(stop.value("operationData").toMap().value("cancelType"), 8);
}

TEST_F(RoutingTest, BandwidthChangesAndProgressReachTheRunningControllers)
{
    const auto carol = running(request("carol", 0, 0));
    const auto restore = running(request("carol", 2, 2));
    const auto dave = running(request("dave", 1, 8, 0, "bob"));
    receivedBandwidthThrottleChangedMessageWithDetails(controller,
                                                       {{"userName", "carol"}, {"profileName", "bob"}});
    EXPECT_EQ(carol->bandwidthChanges, 0) << "another profile's backup";
    receivedBandwidthThrottleChangedMessageWithDetails(controller,
                                                       {{"userName", "carol"}, {"profileName", "alice"}});
    EXPECT_EQ(carol->bandwidthChanges, 1);
    updateBandwidthThrottleAfterSystemIdleForAllCurrentBackupOperation(controller);
    EXPECT_EQ(carol->bandwidthChanges, 2);
    EXPECT_EQ(dave->bandwidthChanges, 1);
    EXPECT_EQ(restore->bandwidthChanges, 0);

    sendProgressForOngoingCoreOperationToUser(controller, "carol", "bob");
    EXPECT_EQ(carol->progressResends, 0) << "the account's operations on another profile";
    sendProgressForOngoingCoreOperationToUser(controller, "carol", "alice");
    EXPECT_EQ(carol->progressResends, 1);
    EXPECT_EQ(restore->progressResends, 1);
    EXPECT_TRUE(doesOperationExistForUser(controller, "dave", "bob"));
    EXPECT_FALSE(doesOperationExistForUser(controller, "dave", "alice"));
}

TEST_F(RoutingTest, EngineRunsAskTheCoordinatorWhetherTheirOperationStillExists)
{
    EXPECT_FALSE(QuarvelEngineRunnerServices::doesOperationExist("carol", 0, "alice"));
    const auto backup = running(request("carol", 0, 0));
    EXPECT_TRUE(QuarvelEngineRunnerServices::doesOperationExist("carol", 0, "alice"));
    EXPECT_FALSE(QuarvelEngineRunnerServices::doesOperationExist("carol", 0, "bob"));
    backup->complete();
    EXPECT_FALSE(QuarvelEngineRunnerServices::doesOperationExist("carol", 0, "alice"));
}

// ---------------------------------------------------------------------------------------------
// Sleep

class SleepTest : public CoordinatorTest {
protected:
    SleepTest()
    {
        scheduler = std::make_shared<SleepScheduler>();
        coordinator()->setScheduler(scheduler);
        alarm = RtcWakeAlarm::alarmFilePath();
    }
    // logind says the machine goes to sleep and wakes again, several times back to back: every
    // sleep sets the scheduler for its next item, every wake puts it back, in the order logind
    // said them. Sent before the main loop runs, the burst spans the moment the loop starts, when
    // a bus connection held back until then could let a wake overtake its sleep.
    void sleepsAndWakesReachTheSchedulerInOrder(const QDBusConnection &logindSide)
    {
        QStringList expected;
        for (int cycle = 0; cycle < 20; ++cycle) {
            for (const bool start : {true, false}) {
                QDBusMessage signal = QDBusMessage::createSignal(
                    SystemSleepWatcher::kLogin1Path, SystemSleepWatcher::kLogin1Manager, "PrepareForSleep");
                signal << start;
                ASSERT_TRUE(logindSide.send(signal));
            }
            expected << "wakeForSchedule" << "resetSleep";
        }
        EXPECT_TRUE(pumpUntil([&] { return scheduler->calls.size() == expected.size(); }));
        EXPECT_EQ(scheduler->calls, expected);
    }
    void giveTheMachineAnAlarm()
    {
        QDir().mkpath(QFileInfo(alarm).path());
        QFile file(alarm);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void setSleepWakeMode(const QString &profile, const QString &user, bool on)
    {
        const QString settings = homeOf(profile) + "/.local/share/Quarvel/ApplicationUserDefault.plist";
        QDir().mkpath(QFileInfo(settings).path());
        ASSERT_TRUE(
            PropertyList::write(settings, QVariantMap{{user, QVariantMap{{"SleepWakeupModeKey", on}}}}));
    }

    std::shared_ptr<SleepScheduler> scheduler;
    QString alarm;
};

TEST_F(SleepTest, RunningBackupWithWakeModeSchedulesAWakeInsteadOfTheSchedulersOne)
{
    giveTheMachineAnAlarm();
    setSleepWakeMode("alice", "carol", true);
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    coordinator()->manageSystemSleepForCoreOperationsForNotification(
        QuarvelCoreOperationsCoordinator::kWillSleepNotification);
    EXPECT_TRUE(scheduler->calls.isEmpty());
    const QDateTime wake = RtcWakeAlarmTestAccess::pendingWake();
    ASSERT_TRUE(wake.isValid());
    EXPECT_GE(wake.toSecsSinceEpoch(), before + 40);
    EXPECT_LE(wake.toSecsSinceEpoch(), before + 42);
    EXPECT_TRUE(interactiveTrace().contains("Waking system due to ongoing interactive backup operation 1"));

    coordinator()->manageSystemSleepForCoreOperationsForNotification(
        QuarvelCoreOperationsCoordinator::kDidWakeNotification);
    EXPECT_EQ(scheduler->calls, QStringList{"resetSleep"});
}

TEST_F(SleepTest, WithoutWakeModeTheSchedulerWakesForItsNextItem)
{
    setSleepWakeMode("alice", "carol", false);
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    coordinator()->manageSystemSleepForCoreOperationsForNotification(
        QuarvelCoreOperationsCoordinator::kWillSleepNotification);
    EXPECT_EQ(scheduler->calls, QStringList{"wakeForSchedule"});

    scheduler->calls.clear();
    scheduler->preventSleep = true;
    setSleepWakeMode("alice", "carol", true);
    coordinator()->manageSystemSleepForCoreOperationsForNotification(
        QuarvelCoreOperationsCoordinator::kWillSleepNotification);
    EXPECT_TRUE(scheduler->calls.isEmpty()) << "a running schedule decides alone";
    EXPECT_FALSE(RtcWakeAlarmTestAccess::pendingWake().isValid());
}

TEST_F(SleepTest, MachineWithoutWakeAlarmSkipsTheWakeAndSaysSo)
{
    setSleepWakeMode("alice", "carol", true);
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    EXPECT_TRUE(coordinator()->shouldPreventSleepForOngoingInteractiveOperation());
    EXPECT_TRUE(interactiveTrace().contains("Waking system due to ongoing interactive backup operation 0"));
    EXPECT_TRUE(daemonTrace().contains("is skipped: this machine has no wake alarm"));
}

TEST_F(SleepTest, WakeAlarmReplacesThePendingOneAndRefusesPastTimes)
{
    giveTheMachineAnAlarm();
    const QDateTime first = QDateTime::currentDateTime().addSecs(300);
    ASSERT_TRUE(coordinator()->didWakeSystemOnDate(first));
    QFile file(alarm);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray::number(first.toSecsSinceEpoch()) + "\n")
        << "cleared with 0, then set: the last write stays";
    EXPECT_FALSE(coordinator()->didWakeSystemOnDate(QDateTime::currentDateTime().addSecs(-5)));
}

TEST_F(SleepTest, LogindSleepSignalReachesTheCoordinator)
{
    PrivateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const QString address = bus.address();
    ASSERT_FALSE(address.isEmpty());
    {
        QDBusConnection engineSide = QDBusConnection::connectToBus(address, "engine-side");
        QDBusConnection logindSide = QDBusConnection::connectToBus(address, "logind-side");
        SystemSleepWatcher watcher;
        watcher.setWillSleep([] {
            coordinator()->manageSystemSleepForCoreOperationsForNotification(
                QuarvelCoreOperationsCoordinator::kWillSleepNotification);
        });
        watcher.setDidWake([] {
            coordinator()->manageSystemSleepForCoreOperationsForNotification(
                QuarvelCoreOperationsCoordinator::kDidWakeNotification);
        });
        ASSERT_TRUE(watcher.start(engineSide, QString()));
        // The bus takes the watcher's match rule in order with this call, so the signals below
        // cannot overtake it on a busy machine.
        ASSERT_TRUE(
            engineSide.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
        sleepsAndWakesReachTheSchedulerInOrder(logindSide);
    }
    QDBusConnection::disconnectFromBus("engine-side");
    QDBusConnection::disconnectFromBus("logind-side");
    bus.stop();
}

// The engine's own watcher, as the engine installs it on the system bus, hands logind's sleep and
// wake to the coordinator through the controller's handlers. libdbus reads the system bus's address
// once per process, so an earlier test's use of the system bus would keep a private one out: the
// test opens the watcher's named connection on the private bus first, and the engine's install
// finds it by that name.
TEST_F(SleepTest, TheEnginesWatcherOnTheSystemBusHandsSleepAndWakeOn)
{
    PrivateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const QString address = bus.address();
    ASSERT_FALSE(address.isEmpty());
    {
        const QString watcherName = SystemSleepWatcher::kBusConnectionName;
        // An earlier engine's watcher may have left its failed connection under that name.
        QDBusConnection::disconnectFromBus(watcherName);
        ASSERT_TRUE(QDBusConnection::connectToBus(address, watcherName).isConnected());
        QDBusConnection logindSide = QDBusConnection::connectToBus(address, "logind-side");
        ASSERT_TRUE(logindSide.registerService(SystemSleepWatcher::kLogin1Service));
        ZazivurAvevezController controller;
        installCoreOperations(controller);
        QDBusConnection watch(SystemSleepWatcher::kBusConnectionName);
        ASSERT_TRUE(watch.isConnected()) << "the watcher did not reach the bus put in the system bus's place";
        // The watcher's match rule is in before the bus answers this call on the same connection.
        ASSERT_TRUE(watch.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
        sleepsAndWakesReachTheSchedulerInOrder(logindSide);
    }
    QDBusConnection::disconnectFromBus(SystemSleepWatcher::kBusConnectionName);
    QDBusConnection::disconnectFromBus("logind-side");
    bus.stop();
}

// Pause, resume and stop are read once where the link's message arrives: a malformed one is refused
// with its reason and never reaches the running operation; a good one reaches it with its data.
TEST_F(RoutingTest, APauseOrStopIsCheckedWhereItArrivesAndReachesTheOperationTyped)
{
    UserDS::userDsObject()->addEntryForUser("carol", "alice", nullptr, true);
    const auto backup = running(request("carol", 0, 0));
    const auto router = controller.messageHandlers().coreOperations;
    ASSERT_TRUE(router);
    const auto action = [](int actionType, const QVariant &operationData) {
        QVariantMap details = request("carol", 0, 0);
        details["actionType"] = actionType;
        details["operationData"] = operationData;
        return details;
    };
    struct Case {
        const char *name;
        QVariantMap details;
        const char *reason;
    };
    const QList<Case> refused{
        {"stop with a cancel type as text", action(3, QVariantMap{{"cancelType", "six"}}), "\"cancelType\""},
        {"pause with data that is no dictionary", action(1, "paused"),
         "\"operationData\" is not a dictionary"},
        {"resume with a fractional action",
         [&] {
             QVariantMap details = action(2, QVariantMap());
             details["actionType"] = 2.5;
             return details;
         }(),
         "\"actionType\" is not a number"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        router->receivedCoreOperationMessage(c.details, nullptr);
        const QString trace = daemonTrace();
        const qsizetype at =
            trace.lastIndexOf("Answered clientCoreOperation with an error: The request is malformed");
        ASSERT_GE(at, 0);
        EXPECT_TRUE(trace.mid(at).section('\n', 0, 0).contains(QString::fromLatin1(c.reason)))
            << qPrintable(trace.mid(at).section('\n', 0, 0));
    }
    EXPECT_TRUE(backup->cancelRequests().isEmpty());
    EXPECT_TRUE(backup->pauseRequests().isEmpty());

    router->receivedCoreOperationMessage(action(1, QVariantMap()), nullptr);
    router->receivedCoreOperationMessage(action(2, QVariantMap()), nullptr);
    router->receivedCoreOperationMessage(action(3, QVariantMap{{"cancelType", 6}}), nullptr);
    EXPECT_EQ(backup->pauseRequests(), (QList<bool>{true, false}));
    ASSERT_EQ(backup->cancelRequests().size(), 1);
    EXPECT_EQ(backup->cancelRequests()[0].value("operationData").toMap().value("cancelType"), 6);
    UserDS::userDsObject()->removeUserOnLogout("carol", "alice");
}
