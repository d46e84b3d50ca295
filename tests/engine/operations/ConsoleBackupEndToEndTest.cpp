// A backup started on the web console, end to end: the engine with all its parts opens the
// profile's console session on sign-in, the stand-in console page asks for a backup of the online
// set, and the engine's own backup road carries the set to the stand-in service.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "tests/support/ConsoleStandin.h"
#include "tests/support/LinkTestClient.h"
#include "standins/service/ServiceFileStore.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsolePollingFlow.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/remote/RemoteChannelsControl.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/WebSocketChannelConnection.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/utility/urlEncode.h"
#include "tests/support/RemoteChannelsControlTestAccess.h"
#include "tests/support/WebSocketChannelConnectionTestAccess.h"
#include "tests/support/ConsolePollingFlowTestAccess.h"

#include <QThreadPool>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

struct ConsoleBackupEndToEnd : testing::Test {
    OperationWorld w{true};
    std::unique_ptr<ZazivurAvevezController> controller;
    std::unique_ptr<ConsoleStandin> console;
    QString tree;

    // The console's older polling flow (HTTPS requests to the service's own port) in place of
    // the session web socket.
    virtual bool pollingFlow() const { return false; }

    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        console = std::make_unique<ConsoleStandin>(w.h.store());
        ASSERT_NE(console->port(), 0);
        // Every service host of the table, the console's port and its authority are the stand-in's.
        QVariantMap table = PropertyList::readDictionary(w.world.bundle.bundlePath() + QStringLiteral("/Localizable.plist"));
        const QString url = QStringLiteral("https://127.0.0.1:%1").arg(w.h.port());
        for (const char *key : {"PingServerURL", "WebSiteURL", "AccountWebServerURL", "SyncStorageServerURL", "SyncWebServerURL"})
            table.insert(QLatin1String(key), url);
        table.insert(QStringLiteral("PinnedRootCertificatePath"), w.h.store() + QStringLiteral("/tls/ca.pem"));
        table.insert(QStringLiteral("RemoteManagePort"), QString::number(pollingFlow() ? w.h.port() : console->port()));
        ASSERT_TRUE(PropertyList::write(w.world.bundle.bundlePath() + QStringLiteral("/Localizable.plist"), table));
        reloadZPLocalizedStringTable();
        RemoteLoginToken::clearFetchTimes();

        w.writeSignIn();
        // The account's details ask for the web-socket flow of the console (or not).
        const QString details = w.profilePath(QStringLiteral("LoginDetailsFilePath"));
        QVariantMap detailsMap = PropertyList::readDictionary(details);
        detailsMap.insert(QStringLiteral("remote_manage_websock_server"), pollingFlow() ? QStringLiteral("no") : QStringLiteral("yes"));
        ASSERT_TRUE(PropertyList::write(details, detailsMap));
        const QString lastSignIn = w.home() + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(lastSignIn).path()));
        ASSERT_TRUE(PropertyList::write(lastSignIn, QVariantMap{{QStringLiteral("Username"), w.user},
                                                                {QStringLiteral("Password"), encryptedString(QStringLiteral("pw"))},
                                                                {QStringLiteral("isVorn"), true},
                                                                {QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                                                                {QStringLiteral("vornsrvrport"), w.h.port()}}));
        tree = w.home() + QStringLiteral("/Documents");
        for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt"), QStringLiteral("sub/deeper/c.txt")}) {
            const QString path = tree + QLatin1Char('/') + name;
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8() + " from the console's backup\n");
        }
        w.writeBackupSet({tree});

        controller = std::make_unique<ZazivurAvevezController>();
        controller->setPartsInstaller(installEngineParts);
        controller->awakeFromNib();
        // The machine's network watch is not asked here: loopback is all this test needs.
        controller->setIsNetworkRechable(true);
    }

    void TearDown() override
    {
        if (const auto session = UserDS::userDsObject()->connChannelForProfile(w.profile))
            session->setStopOperation(true);
        UserDS::userDsObject()->removeConnChannelsforProfile(w.profile);
        controller.reset();

        // Dashboard and log pushes run on the pool; none may outlive the test's world.
        QThreadPool::globalInstance()->waitForDone();
    }

    std::shared_ptr<ConsoleSession> session() const
    {
        return std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(w.profile));
    }

    QStringList storedPaths() const
    {
        ServiceFileStore store(w.h.store());
        QStringList paths;
        for (const ServiceBucket::Entry &entry : store.bucket(w.user, QStringLiteral("home")).list(QStringLiteral("/"), true, false))
            if (entry.path.startsWith(QLatin1Char('/') + w.computer + QLatin1Char('/')))
                paths << entry.path.mid(w.computer.size() + 1);
        paths.sort();
        return paths;
    }
};

TEST_F(ConsoleBackupEndToEnd, TheConsolesBackupAndRestoreCarryTheOnlineSetToTheServiceAndBack)
{
    // The profile's sign-in opens its console session.
    ConsoleSessionStarter::resetRemoteOnLogin(w.user, w.profile);
    ASSERT_TRUE(spinUntil([&] {
        const auto current = session();
        return current && current->socket() &&
               WebSocketChannelConnectionTestAccess::isConnected(*current->socket());
    })) << [] {
        QFile trace(ZPLocalizedString(QStringLiteral("RemoteTraceFile")));
        return trace.open(QIODevice::ReadOnly) ? trace.readAll().right(3000).toStdString() : std::string("no trace");
    }();
    const QString start = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("channeltype"), QStringLiteral("progress")},
                                  {QStringLiteral("content"),
                                   QJsonObject{{QStringLiteral("backupsetname"), QStringLiteral("Default BackupSet_") + w.profile}}}})
            .toJson(QJsonDocument::Compact));
    ASSERT_EQ(console->run({QStringLiteral("--user"), w.user, QStringLiteral("--profile"), w.profile, QStringLiteral("--message"), start,
                            QStringLiteral("--wait"), QStringLiteral("1")}),
              0);
    const QStringList expected{tree + QStringLiteral("/a.txt"), tree + QStringLiteral("/sub/b.txt"),
                               tree + QStringLiteral("/sub/deeper/c.txt")};
    EXPECT_TRUE(spinUntil([&] { return storedPaths() == expected; }, 120000)) << qPrintable(storedPaths().join(QLatin1Char(',')));
    // The run ends and lets the profile's backup slot go.
    EXPECT_TRUE(spinUntil([&] {
        return !QuarvelCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(w.user, 0, w.profile);
    }));

    // The console restores the backed-up folder into a folder of the profile's user, byte for byte.
    const QString destination = w.home() + QStringLiteral("/Restored");
    ASSERT_TRUE(QDir().mkpath(destination));
    const QString restore = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("channeltype"), QStringLiteral("restore")},
                                  {QStringLiteral("content"),
                                   QJsonObject{{QStringLiteral("path"), destination},
                                               {QStringLiteral("content"), QLatin1Char('/') + w.computer + tree + QStringLiteral("/\r\n")}}}})
            .toJson(QJsonDocument::Compact));
    ASSERT_EQ(console->run({QStringLiteral("--user"), w.user, QStringLiteral("--profile"), w.profile, QStringLiteral("--message"), restore,
                            QStringLiteral("--wait"), QStringLiteral("1")}),
              0);
    const auto restored = [&] {
        QStringList same;
        for (const QString &original : expected) {
            QFile back(destination + QStringLiteral("/Documents/") + QDir(tree).relativeFilePath(original));
            QFile source(original);
            if (back.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly) && back.readAll() == source.readAll())
                same << original;
        }
        return same == expected;
    };
    EXPECT_TRUE(spinUntil(restored, 120000));
    EXPECT_TRUE(spinUntil([&] {
        return !QuarvelCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(w.user, 2, w.profile);
    }));
}

TEST_F(ConsoleBackupEndToEnd, AComputerDeletedOnTheConsoleStopsItsBackupThenForgetsTheAccount)
{
    ConsoleSessionStarter::resetRemoteOnLogin(w.user, w.profile);
    ASSERT_TRUE(spinUntil([&] {
        const auto current = session();
        return current && current->socket() &&
               WebSocketChannelConnectionTestAccess::isConnected(*current->socket());
    }));
    const auto send = [&](const QString &type, const QJsonObject &content) {
        const QString message = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("channeltype"), type}, {QStringLiteral("content"), content}})
                .toJson(QJsonDocument::Compact));
        return console->run({QStringLiteral("--user"), w.user, QStringLiteral("--profile"), w.profile, QStringLiteral("--message"),
                             message, QStringLiteral("--wait"), QStringLiteral("1")});
    };
    // The service is busy for every run, so the backup keeps waiting to retry until it is stopped.
    w.h.addFault({{"op", "session"}, {"user", w.user}, {"action", "retry"}, {"text", "service busy"}, {"count", 0}});
    ASSERT_EQ(send(QStringLiteral("progress"), {{QStringLiteral("backupsetname"), QStringLiteral("Default BackupSet_") + w.profile}}), 0);
    const auto running = [&] {
        return QuarvelCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(w.user, 0, w.profile);
    };
    ASSERT_TRUE(spinUntil(running));
    const QString lastSignIn = w.home() + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist");
    const auto current = session();
    ASSERT_TRUE(current);
    // Another computer's deletion changes nothing here.
    ASSERT_EQ(send(QStringLiteral("deletecomputer"), {{QStringLiteral("cname"), w.user},
                                                      {QStringLiteral("pname"), w.profile},
                                                      {QStringLiteral("mid"), QStringLiteral("another-machine")},
                                                      {QStringLiteral("hname"), current->machineName()}}),
              0);
    ASSERT_EQ(send(QStringLiteral("deletecomputer"), {{QStringLiteral("cname"), w.user},
                                                      {QStringLiteral("pname"), w.profile},
                                                      {QStringLiteral("mid"), current->macID()},
                                                      {QStringLiteral("hname"), current->machineName()}}),
              0);
    // The backup stops first; then the sign-in goes, the session ends and the deletion is recorded.
    EXPECT_TRUE(spinUntil([&] { return !running(); }, 60000));
    EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(lastSignIn); }, 60000));
    EXPECT_TRUE(spinUntil([&] { return !UserDS::userDsObject()->connChannelForProfile(w.profile); }));
    EXPECT_TRUE(ZPUtility::isMachineDeletedForUser(w.user, w.profile));
    EXPECT_TRUE(storedPaths().isEmpty());
}

TEST_F(ConsoleBackupEndToEnd, TheApplicationsChannelStopEndsTheSessionAndItsMachineDeleteForgetsTheAccount)
{
    ConsoleSessionStarter::resetRemoteOnLogin(w.user, w.profile);
    ASSERT_TRUE(spinUntil([&] {
        const auto current = session();
        return current && current->socket() &&
               WebSocketChannelConnectionTestAccess::isConnected(*current->socket());
    }));
    LinkTestClient application;
    ASSERT_TRUE(application.connectToEngine(controller->listeningPort()));
    const QString lastSignIn = w.home() + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist");

    // Stopping the channels ends the session but keeps the account signed in.
    application.send(QStringLiteral("StopAllChannel"), {{QStringLiteral("Profile"), w.profile}, {QStringLiteral("UserName"), w.user}});
    EXPECT_TRUE(spinUntil([&] { return !UserDS::userDsObject()->connChannelForProfile(w.profile); }));
    EXPECT_TRUE(QFileInfo::exists(lastSignIn));
    EXPECT_FALSE(ZPUtility::isMachineDeletedForUser(w.user, w.profile));

    // The application signing out of a deleted computer has the account's files removed. The
    // session comes back as at a later sign-in: the token's two-minute fetch guard is not at stake.
    RemoteLoginToken::clearFetchTimes();
    ConsoleSessionStarter::resetRemoteOnLogin(w.user, w.profile);
    ASSERT_TRUE(spinUntil([&] { return session() != nullptr; }));
    application.send(QStringLiteral("MachineDelete"), {{QStringLiteral("profileName"), w.profile}, {QStringLiteral("quarvelUserName"), w.user}});
    EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(lastSignIn); }, 60000));
    EXPECT_TRUE(spinUntil([&] { return !UserDS::userDsObject()->connChannelForProfile(w.profile); }));
    EXPECT_TRUE(ZPUtility::isMachineDeletedForUser(w.user, w.profile));
}

TEST_F(ConsoleBackupEndToEnd, AConsoleBlockReachesTheProfilesMonitorAndSignsTheApplicationOut)
{
    LinkTestClient monitor;
    LinkTestClient application;
    ASSERT_NE(controller->listeningPort(), 0);
    ASSERT_TRUE(monitor.connectToEngine(controller->listeningPort()));
    ASSERT_TRUE(application.connectToEngine(controller->listeningPort()));
    monitor.send(QStringLiteral("PingFromMonitor"), {{QStringLiteral("profileName"), w.profile}, {QStringLiteral("quarvelUserName"), w.user}});
    application.send(QStringLiteral("PingMessage"), {{QStringLiteral("profileName"), w.profile}, {QStringLiteral("quarvelUserName"), w.user}});
    ASSERT_TRUE(spinUntil([&] { return UserDS::userDsObject()->socketOnProfile(w.profile) != nullptr; }));
    const QString lastSignIn = w.home() + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist");
    QVariantMap signIn = PropertyList::readDictionary(lastSignIn);
    signIn.insert(QStringLiteral("RememberDetails"), 1);
    ASSERT_TRUE(PropertyList::write(lastSignIn, signIn));

    ConsoleSessionStarter::resetRemoteOnLogin(w.user, w.profile);
    ASSERT_TRUE(spinUntil([&] {
        const auto current = session();
        return current && current->socket() &&
               WebSocketChannelConnectionTestAccess::isConnected(*current->socket());
    }));
    const QString block = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("channeltype"), QStringLiteral("startstop")},
                                  {QStringLiteral("content"), QJsonObject{{QStringLiteral("blc"), 1}}}})
            .toJson(QJsonDocument::Compact));
    ASSERT_EQ(console->run({QStringLiteral("--user"), w.user, QStringLiteral("--profile"), w.profile, QStringLiteral("--message"), block,
                            QStringLiteral("--wait"), QStringLiteral("1")}),
              0);
    // The session's start tells the monitor its state too; the block is the one that blocks.
    const auto startStop = [](LinkTestClient &client) {
        for (const QVariantMap &message : client.messages()) {
            const QVariantMap data = message.value(QStringLiteral("data")).toMap();
            if (message.value(QStringLiteral("type")).toString() == QLatin1String("RemoteManage") &&
                data.value(QStringLiteral("ChannelType")).toString() == QLatin1String("StartStop") &&
                data.value(QStringLiteral("block")).toBool())
                return data;
        }
        return QVariantMap();
    };
    ASSERT_TRUE(spinUntil([&] { return !startStop(monitor).isEmpty() && !startStop(application).isEmpty(); }));
    EXPECT_FALSE(startStop(monitor).value(QStringLiteral("disable")).toBool());
    EXPECT_EQ(startStop(application).value(QStringLiteral("loginStatus")).toString(), QStringLiteral("Logout"));
    // The blocked profile no longer signs in by itself.
    EXPECT_EQ(PropertyList::readDictionary(lastSignIn).value(QStringLiteral("RememberDetails")).toInt(), 0);
    UserDS::userDsObject()->blockForProfile(w.profile, false, w.user);
}

struct ConsolePollingBackupEndToEnd : ConsoleBackupEndToEnd {
    bool pollingFlow() const override { return true; }
    void SetUp() override
    {
        ConsolePollingFlowTestAccess::setPauseScale(0.05);
        ConsoleBackupEndToEnd::SetUp();
        polling = w.h.store() + QStringLiteral("/console/polling");
        ASSERT_TRUE(QDir().mkpath(polling));
    }
    void TearDown() override
    {
        ConsoleBackupEndToEnd::TearDown();
        RemoteChannelsControlTestAccess::stopAll();
        UserDS::userDsObject()->removeAllUsersForPropagation();
        ConsolePollingFlowTestAccess::setPauseScale(1.0);
    }
    // What the console page leaves on a channel for the computer's next poll.
    void leave(const QString &channel, const QJsonObject &reply) const
    {
        QFile file(polling + QLatin1Char('/') + channel + QStringLiteral(".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(reply).toJson());
    }
    // The decoded contents the computer pushed to a channel, in order.
    QStringList pushedTo(const QString &channel) const
    {
        QStringList texts;
        for (const QVariantMap &entry : console->journal(QStringLiteral("polling.jsonl")))
            if (entry.value(QStringLiteral("path")).toString() == QLatin1String("/push") &&
                entry.value(QStringLiteral("cname")).toString() == channel && entry.contains(QStringLiteral("content")))
                texts.append(urlEncode::decodePerRequirement(entry.value(QStringLiteral("content")).toString()));
        return texts;
    }

    QString polling;
};

TEST_F(ConsolePollingBackupEndToEnd, AConsolePageStartsTheBackupAndSeesItsEndAndItsLogRecord)
{
    // A console page viewing this computer and profile asks for a backup of the online set.
    const QString account = ZPUtility::modifyZephaneUserName(w.user);
    const QString owner = account + ZPUtility::machineIDForRemoteMange() + w.profile;
    const QJsonObject page{{QStringLiteral("bid"), QStringLiteral("page1")},
                           {QStringLiteral("time"), QDateTime::currentSecsSinceEpoch()},
                           {QStringLiteral("stage"), ZPUtility::machineIDForRemoteMange() + w.profile}};
    leave(account + QStringLiteral("_browser"), {{QStringLiteral("type"), QStringLiteral("data")},
                                                 {QStringLiteral("content"), QJsonObject{{QStringLiteral("browser"), QJsonArray{page}}}}});
    const QString progress = owner + QStringLiteral("page1_progress");
    leave(progress, {{QStringLiteral("type"), QStringLiteral("data")},
                     {QStringLiteral("seq"), 1},
                     {QStringLiteral("content"), urlEncode::encodePerRequirement(
                                                     QStringLiteral("<item backupsetname=\"Default BackupSet_%1\"/>").arg(w.profile))}});

    ConsoleSessionStarter::resetRemoteOnLogin(w.user, w.profile);
    ASSERT_TRUE(spinUntil([&] {
        const auto current = session();
        return current && current->pollingFlow() && !current->progressChannels().isEmpty();
    }));
    const QStringList expected{tree + QStringLiteral("/a.txt"), tree + QStringLiteral("/sub/b.txt"),
                               tree + QStringLiteral("/sub/deeper/c.txt")};
    EXPECT_TRUE(spinUntil([&] { return storedPaths() == expected; }, 120000)) << qPrintable(storedPaths().join(QLatin1Char(',')));
    EXPECT_TRUE(spinUntil([&] {
        return !QuarvelCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(w.user, 0, w.profile);
    }));

    // The page's progress ends with the backup's stop item (the page's opening cleared it with
    // "?fullstop" items before).
    EXPECT_TRUE(spinUntil([&] {
        const QStringList items = pushedTo(progress);
        return !items.isEmpty() && items.last().contains(QLatin1String("desc=\"?stop\""));
    }, 60000)) << qPrintable(pushedTo(progress).join(QLatin1Char('\n')));
    // The finished backup's record reaches the console's log list.
    EXPECT_TRUE(spinUntil([&] {
        for (const QString &list : pushedTo(account + ZPUtility::machineIDForRemoteMange() + QStringLiteral("_log")))
            if (ZPUtilityBase::decompressedStringFromString(list).contains(QLatin1String("<item optype=\"Backup\"")))
                return true;
        return false;
    }, 60000));
}

} // namespace
