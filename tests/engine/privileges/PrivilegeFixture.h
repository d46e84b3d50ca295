#pragma once

#include "tests/engine/operations/CoordinatorTestSupport.h"
#include "tests/support/LinkTestClient.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestUsers.h"

#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/shell/ClientBindingMessageHandler.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/LocalMessageConnection.h"
#include "engine/shell/ProfileAccounts.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "tests/support/ClientBindingMessageHandlerTestAccess.h"
#include "tests/support/UserDSTestAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace privilegetest {

using coordinatortest::pumpUntil;

// An operation controller that reports its progress the way the real ones do: to the applications
// of the account, and for a scheduled operation to the monitors as well.
class ReportingController : public coordinatortest::FakeController {
public:
    using FakeController::FakeController;
    void resendLastProgress() override
    {
        FakeController::resendLastProgress();
        report();
    }
    void report()
    {
        const QVariantMap message{{"type", "operationProgress"},
                                  {"operationType", operationType},
                                  {"progressType", 1},
                                  {"userName", user->userName()},
                                  {"profileName", profileName()},
                                  {"operationStartType", data->operationStartType()},
                                  {"operationData", QVariantMap{{"fileName", "/private/of/the/owner.txt"}}}};
        UserDS *registry = UserDS::userDsObject();
        registry->sendDataTagToProfileForUser(message, 0, QString(), user->userName());
        if (data->operationStartType() == 1)
            registry->sendDataTagToProfile(message, 0, QString());
    }
};

// A user of the machine with its profile's home below the test's folder, and the connections its
// windowed application and monitor make to the engine as that user.
struct Player {
    TestUser user;
    QString home;
    QString account;
    LinkTestClient app;
    LinkTestClient monitor;

    QString profile() const { return user.name; }
    QString accountFolderOfProfile() const { return home + "/.local/share/Quarvel/" + account; }
    QVariantMap names() const { return {{"profileName", profile()}, {"quarvelUserName", account}}; }
};

// The engine's controller with its real binding and operation routing, serving its link on a free
// port of 127.0.0.1; the operations themselves are reporting stand-ins. Two ordinary users, A and B,
// each with a home of their own and one account on the stand-in service, which checks sign-ins.
class PrivilegeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        const auto first = TestUsers::first(&why);
        const auto second = first ? TestUsers::second(&why) : std::nullopt;
        if (!first || !second)
            GTEST_SKIP() << why.toStdString();
        LoopbackService::ensureApplication();
        ASSERT_TRUE(service.start());
        a.account = "a@example.com";
        b.account = "b@example.com";
        ASSERT_TRUE(service.addAccount(a.account, passwordOf(a.account)));
        ASSERT_TRUE(service.addAccount(b.account, passwordOf(b.account)));
        qputenv("ZP_CONSOLE_USER", "");
        // The registry outlives each test's controller: bindings of earlier tests go.
        UserDSTestAccess::dropAllEntries(*UserDS::userDsObject());
        QVariantMap overrides = service.bundleOverrides();
        overrides.insert("ProfileHomeFolderPath", homes.path() + "/%@");
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine, overrides);
        bundle->pathForKey("DaemonTraceFilePath");
        TestUsers::allowTraversal(homes.path());
        a.user = *first;
        b.user = *second;
        for (Player *player : {&a, &b}) {
            player->home = homes.path() + "/" + player->profile();
            ASSERT_TRUE(makeOwnedFolders(player->user, player->home, {".local", "share", "Quarvel"}));
        }

        controller = std::make_unique<ZazivurAvevezController>();
        installClientBinding(*controller);
        if (auto binding =
                std::static_pointer_cast<ClientBindingMessageHandler>(controller->messageHandlers().binding))
            ClientBindingMessageHandlerTestAccess::setTimings(
                *binding,
                {/*cdpInitialiseDelayMs*/ 600000, /*accountSwitchWaitMs*/ 10, /*syncCheckDelayMs*/ 600000});
        installCoreOperations(*controller);
        auto *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
        QuarvelCoreOperationsCoordinatorTestAccess::setWaitStep(*coordinator, std::chrono::milliseconds(40));
        QuarvelCoreOperationsCoordinatorTestAccess::setOperationControllerFactory(
            *coordinator, [this](qint32 type) {
                auto made = std::make_shared<ReportingController>(type);
                std::lock_guard lock(operationsLock);
                operations.append(made);
                return made;
            });
        ASSERT_TRUE(controller->initializeTCPServer());
    }
    void TearDown() override
    {
        // The coordinator outlives the test: the operations left in its slots are handed back, or
        // the next test's start for the same account would find its slot taken, and its factory,
        // which holds this fixture, goes back to the engine's own.
        auto *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
        QuarvelCoreOperationsCoordinatorTestAccess::setOperationControllerFactory(*coordinator, nullptr);
        QList<std::shared_ptr<ReportingController>> made;
        {
            std::lock_guard lock(operationsLock);
            made = operations;
        }
        const auto inSlot = [coordinator](const std::shared_ptr<ReportingController> &operation) {
            return coordinator->getOperationControllerForUser(operation->user->userName(),
                                                              operation->operationType,
                                                              operation->profileName()) == operation;
        };
        for (const auto &operation : std::as_const(made))
            if (inSlot(operation))
                operation->complete();
        EXPECT_TRUE(std::none_of(made.cbegin(), made.cend(), inSlot)) << "an operation kept its slot";
        // The coordinator lets them go through the main thread's queue. Sign-in checks ask the
        // service from the pool and then record the profile: every one ends while this test's
        // folders are still the configured ones, however slow the machine.
        QCoreApplication::sendPostedEvents();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Makes each folder from `base` down, each the user's own.
    static bool makeOwnedFolders(const TestUser &user, const QString &base, const QStringList &below)
    {
        QString folder = base;
        if (!TestUsers::makeOwnedFolder(user, folder))
            return false;
        for (const QString &name : below) {
            folder += "/" + name;
            if (!TestUsers::makeOwnedFolder(user, folder))
                return false;
        }
        return true;
    }
    static QString passwordOf(const QString &account) { return "secret-of-" + account; }
    // The sign-in details the windowed application leaves in the profile's folder of the account,
    // with the account's password (scrambled as the application stores it) unless another is given.
    static bool writeSignInDetails(const Player &player, const QString &account, const QString &password = {})
    {
        const QString folder = player.home + "/.local/share/Quarvel/" + account;
        return TestUsers::makeOwnedFolder(player.user, folder) &&
               TestUsers::writeOwnedFile(player.user, folder + "/LoginDetails.plist",
                                         PropertyList::toData(QVariantMap{
                                             {"QuarvelUsername", account},
                                             {"Username", account},
                                             {"Password", encryptedString(password.isEmpty() ? passwordOf(account)
                                                                                             : password)}}));
    }
    // Connects the player's application (and monitor) as the player's user.
    bool connect(Player &player)
    {
        return player.app.adopt(TestUsers::connectAs(player.user, controller->listeningPort())) &&
               player.monitor.adopt(TestUsers::connectAs(player.user, controller->listeningPort()));
    }
    // The legitimate road: sign-in details, sign-in, then both bindings.
    void signInAndBind(Player &player)
    {
        ASSERT_TRUE(writeSignInDetails(player, player.account));
        ASSERT_TRUE(connect(player));
        player.app.send("NormalLogin", player.names());
        player.app.send("PingMessage", player.names());
        player.monitor.send("PingFromMonitor", player.names());
        ASSERT_TRUE(pumpUntil([&] {
            UserDS *registry = UserDS::userDsObject();
            return registry->socketOnProfile(player.profile()) &&
                   registry->MonitorSocketOnProfile(player.profile());
        })) << player.profile().toStdString()
            << "\n"
            << daemonTrace().toStdString();
        ASSERT_TRUE(controller->profileAccounts().owns(player.profile(), player.account));
    }
    QVariantMap operationRequest(const Player &asProfile, const QString &account, int action,
                                 int startType = 0) const
    {
        return {{"userName", account},
                {"profileName", asProfile.profile()},
                {"operationType", 0},
                {"operationDetailedType", 0},
                {"operationStartType", startType},
                {"actionType", action},
                {"serverType", 0},
                {"operationData", QVariantMap{{"cancelType", 6}}}};
    }
    QString daemonTrace() const
    {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("--"), true);
        QFile file(bundle->pathForKey("DaemonTraceFilePath"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool traceShows(const QString &text) const
    {
        return pumpUntil([&] { return daemonTrace().contains(text); });
    }
    // The engine has done all the players asked before now, and all it wrote to them has arrived.
    // Each connection's messages are handled in order (a user's wait behind the check of its
    // sign-in): a message with no handler here, sent behind them, leaves its trace line last. Then
    // the work handed to the pool ends, and a marker written behind the engine's answers on each
    // link comes through.
    void settle()
    {
        const QString probe = QStringLiteral("No handler for FireBackupTimer");
        for (Player *player : {&a, &b}) {
            for (LinkTestClient *client : {&player->app, &player->monitor}) {
                if (!client->isConnected())
                    continue;
                const qsizetype before = daemonTrace().count(probe);
                client->send("FireBackupTimer", {});
                ASSERT_TRUE(pumpUntil([&] { return daemonTrace().count(probe) > before; }, 15000))
                    << "a message sent by " << player->profile().toStdString() << " was not handled";
            }
        }
        ASSERT_TRUE(pumpUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000));
        QCoreApplication::sendPostedEvents();
        static int serial = 0;
        for (Player *player : {&a, &b}) {
            for (LinkTestClient *client : {&player->app, &player->monitor}) {
                if (!client->isConnected())
                    continue;
                std::shared_ptr<LocalMessageConnection> end;
                for (const auto &connection : controller->connectedSockets())
                    if (connection->socket() && connection->socket()->peerPort() == client->localPort())
                        end = connection;
                if (!end)
                    continue; // the engine dropped it: nothing more comes
                const QVariantMap marker{{"type", "test-marker"}, {"data", QString::number(++serial)}};
                end->writeData(UserDS::frameForMessage(marker), 0);
                ASSERT_TRUE(pumpUntil([&] { return client->takeMarker(marker); }));
            }
        }
    }
    static QList<QVariantMap> ofType(LinkTestClient &client, const QString &type)
    {
        QList<QVariantMap> found;
        for (const QVariantMap &message : client.messages()) {
            if (message.value("type").toString() == type)
                found.append(message);
        }
        return found;
    }

    QTemporaryDir homes;
    LoopbackService service;
    std::unique_ptr<TestBundle> bundle;
    std::unique_ptr<ZazivurAvevezController> controller;
    std::shared_ptr<ReportingController> operation(int index)
    {
        std::lock_guard lock(operationsLock);
        return index < operations.size() ? operations.at(index) : nullptr;
    }

    std::mutex operationsLock;
    QList<std::shared_ptr<ReportingController>> operations;
    Player a;
    Player b;
};

// B signs in and its backup runs; then A signs in with an account of its own.
class BackupOfBTest : public PrivilegeTest {
protected:
    void SetUp() override
    {
        PrivilegeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        signInAndBind(b);
        b.app.send("clientCoreOperation", operationRequest(b, b.account, 0));
        ASSERT_TRUE(pumpUntil([&] { return operation(0) && operation(0)->wasBegun(); }));
        backupOfB = operation(0);
        signInAndBind(a);
    }

    std::shared_ptr<ReportingController> backupOfB;
};

inline uid_t ownerOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

inline mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace privilegetest
