#include "tests/engine/shell/ShellFixture.h"

#include "common/platform/PropertyList.h"
#include "engine/shell/IPCFrameReader.h"
#include "engine/shell/LocalMessageConnection.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QFile>
#include <QFileInfo>

#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace shelltest;

namespace {

QVariantMap message(const QString &type, const QVariantMap &data = {})
{
    return {{"type", type}, {"data", data}};
}

} // namespace

TEST_F(ShellTest, PublishesItsLoopbackPortInARootOwnedFileReadableByAll)
{
    startServer();
    const QString path = bundle->pathForKey("TCPPortFile");
    EXPECT_EQ(PropertyList::readDictionary(path),
              (QVariantMap{{"port", qlonglong(controller.listeningPort())}}));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // Loopback only: nothing listens on the machine's other addresses.
    auto client = connect();
    EXPECT_EQ(client->socket.peerAddress(), QHostAddress(QHostAddress::LocalHost));
    ASSERT_TRUE(pumpUntil([&] { return controller.connectedSockets().size() == 1; }));
    const QString trace = daemonTrace(*bundle);
    EXPECT_TRUE(
        trace.contains(QStringLiteral("Accepted new socket with port %1").arg(controller.listeningPort())))
        << trace.toStdString();

    // A port file left world-writable, or by someone else, is replaced by the engine's own.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions(0x7777)));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    startServer();
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(PropertyList::readDictionary(path).value("port").toInt(), controller.listeningPort());

    // A link left in its place is removed, not followed: what it points to stays as it was.
    const QString target = QFileInfo(path).absolutePath() + QStringLiteral("/not-the-port-file");
    {
        QFile other(target);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("kept");
    }
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(target, path));
    startServer();
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(PropertyList::readDictionary(path).value("port").toInt(), controller.listeningPort());
    QFile other(target);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("kept"));
}

TEST_F(ShellTest, ReadsFramesBackToBackAndSplitAcrossWrites)
{
    startServer();
    auto client = connect();
    const QByteArray first = frameOf("clientCoreOperation", QVariantMap{{"n", 1}});
    const QByteArray second = frameOf("bandwidthThrottleChanged", QVariantMap{{"n", 2}});
    const QByteArray third = frameOf("DeduplicationState", QVariantMap{{"n", QString(3000, 'x')}});
    client->sendRaw(first + second); // two frames in one write

    // The third a byte or a few at a time, the header itself split.
    for (qsizetype at = 0; at < third.size();) {
        const qsizetype step = at < 16 ? 3 : 997;
        client->sendRaw(third.mid(at, step));
        at += step;
        pumpFor(5);
    }
    ASSERT_TRUE(handlers->waitFor("deduplicationCheckMethodWithDetails"));
    EXPECT_EQ(handlers->methods(), (QStringList{"receivedCoreOperationMessageWithDetails",
                                                "receivedBandwidthThrottleChangedMessageWithDetails",
                                                "deduplicationCheckMethodWithDetails"}));
    EXPECT_EQ(
        handlers->last("deduplicationCheckMethodWithDetails").argument.toMap().value("n").toString().size(),
        3000);
    EXPECT_EQ(handlers->last("receivedCoreOperationMessageWithDetails").argument.toMap().value("n").toInt(),
              1);
}

// A broken stream closes only its own connection, with one trace line; the client can come back.
TEST_F(ShellTest, BrokenFramesCloseOnlyTheirConnection)
{
    recordSignIn(selfName(), "bystander");
    startServer();
    auto bystander = connect();

    struct Case {
        const char *what;
        QByteArray bytes;
        const char *traced;
    };
    QByteArray oversized(8, '\0');
    qToLittleEndian<quint64>(IPCFrameReader::kMaxFrameLength + 1, oversized.data());
    const std::vector<Case> cases = {
        {"oversized", oversized + "{}", "announced a length of 16777217 bytes"},
        {"zero length", QByteArray(8, '\0'), "announced a length of 0 bytes"},
        {"garbage", frameOf(QByteArray("\x01\x02not json at all")), "is not a JSON object"},
        {"a JSON array", frameOf(QByteArray("[\"PingMessage\"]")), "is not a JSON object"},
        {"a JSON text", frameOf(QByteArray("\"CalculateSize\"")), "is not a JSON object"},
        // Millions of tiny values would hold the engine's thread for seconds while they are parsed.
        {"a wide array", frameOf("{\"type\":\"CalculateSize\",\"data\":[" + QByteArray("0,").repeated(300000) + "0]}"),
         "holds over 250000 values"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto client = connect();
        // A good frame after the broken one in the same write is not handled either.
        client->sendRaw(c.bytes + frameOf("CalculateSize", QVariantMap{{"quarvelUserName", c.what}}));
        EXPECT_TRUE(client->waitForDisconnect());
        EXPECT_FALSE(handlers->methods().contains("CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin"));
    }
    const QString trace = daemonTrace(*bundle);
    EXPECT_EQ(trace.count(QStringLiteral("Closing socket with port")), int(cases.size()))
        << trace.toStdString();
    for (const Case &c : cases)
        EXPECT_TRUE(trace.contains(QString::fromLatin1(c.traced))) << c.traced;
    EXPECT_EQ(trace.count(QStringLiteral("is not a JSON object")), 3);

    // The connection that did nothing wrong is still served, and a reconnecting client is too.
    bystander->send("CalculateSize", QVariantMap{{"quarvelUserName", "bystander"}});
    ASSERT_TRUE(handlers->waitFor("CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin"));
    EXPECT_EQ(handlers->last("CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin").argument.toString(),
              "bystander");
    EXPECT_EQ(bystander->socket.state(), QAbstractSocket::ConnectedState);
    auto again = connect();
    again->send("StopSizeCalculation", QVariantMap());
    EXPECT_TRUE(handlers->waitFor("StopSizeCalculationOfUIDisplay"));
}

TEST_F(ShellTest, ObjectsWithoutATypeAreIgnoredAndTheConnectionStays)
{
    startServer();
    auto client = connect();
    client->sendRaw(frameOf(QByteArray("{\"data\":{}}")) + frameOf(QByteArray("{\"type\":7,\"data\":{}}")) +
                    frameOf("StopSizeCalculation", QString()));
    ASSERT_TRUE(handlers->waitFor("StopSizeCalculationOfUIDisplay"));
    EXPECT_EQ(handlers->calls().size(), 1);
    EXPECT_EQ(client->socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(ShellTest, DisconnectionDropsTheConnectionButKeepsItsBinding)
{
    startServer();
    const QString me = selfName();
    auto client = bound(me, "a@example.com");
    ASSERT_EQ(controller.connectedSockets().size(), 1);
    client->socket.disconnectFromHost();
    ASSERT_TRUE(pumpUntil([&] { return controller.connectedSockets().isEmpty(); }));
    EXPECT_TRUE(daemonTrace(*bundle).contains("Removed socket with port"));
    EXPECT_EQ(UserDS::userDsObject()->userLoggedInProfile(me), "a@example.com");
    // Sending to the gone connection is harmless.
    controller.sendTCPToClientSpecifiedProfileWithData(message("refreshView"), 100, me, "a@example.com");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Who receives what: monitors by profile or all, windowed applications by account, by the console
// user's profile, or by a named profile.
TEST_F(ShellTest, AddressingOfClientsAndMonitors)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, whose clients may bind the profiles of several users";
    startServer();
    auto unbound = connect();
    auto aliceApp = bound("alice", "shared@example.com");
    auto bobApp = bound("bob", "shared@example.com");
    auto carolApp = bound("carol", "carol@example.com");
    auto aliceMonitor = bound("alice", "shared@example.com", true);
    auto bobMonitor = bound("bob", "shared@example.com", true);

    // A client that has not bound still has its messages handled.
    unbound->send("CalculateSize", QVariantMap{{"quarvelUserName", "x"}});
    ASSERT_TRUE(handlers->waitFor("CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin"));

    struct Expect {
        std::function<void()> send;
        QList<Client *> receivers;
    };
    const QList<Client *> all = {unbound.get(),  aliceApp.get(),     bobApp.get(),
                                 carolApp.get(), aliceMonitor.get(), bobMonitor.get()};
    const std::vector<Expect> cases = {
        {[&] { controller.sendDataTagToProfile(message("SetToolTip"), 1, QString()); },
         {aliceMonitor.get(), bobMonitor.get()}},
        {[&] { controller.sendDataTagToProfile(message("SetToolTip"), 1, "bob"); }, {bobMonitor.get()}},
        {[&] { controller.sendDataTagToProfile(message("SetToolTip"), 1, "nobody-bound"); }, {}},
        {[&] {
             controller.sendDataTagToProfileForUser(message("refreshView"), 100, QString(),
                                                    "shared@example.com");
         },
         {aliceApp.get(), bobApp.get()}},
        // With a profile, only the console user's (alice) is ever chosen.
        {[&] {
             controller.sendDataTagToProfileForUser(message("refreshView"), 100, "bob", "shared@example.com");
         },
         {aliceApp.get()}},
        {[&] {
             controller.sendDataTagToProfileForUser(message("refreshView"), 100, "alice",
                                                    "carol@example.com");
         },
         {}},
        {[&] {
             controller.sendTCPToClientSpecifiedProfileWithData(message("refreshView"), 100, "bob",
                                                                "shared@example.com");
         },
         {bobApp.get()}},
        {[&] {
             controller.sendTCPToClientSpecifiedProfileWithData(message("refreshView"), 100, "carol",
                                                                "shared@example.com");
         },
         {}},
        {[&] {
             controller.sendTCPToClientSpecifiedProfileWithData(message("refreshView"), 100, QString(),
                                                                "carol@example.com");
         },
         {carolApp.get()}},
    };
    QMap<Client *, int> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        cases[i].send();
        for (Client *receiver : cases[i].receivers)
            ++expected[receiver];
        for (Client *client : all)
            ASSERT_TRUE(client->waitForFrames(expected.value(client), 2000));
        // and nothing more arrives anywhere
        for (Client *client : all)
            ASSERT_TRUE(drained(*client));
        for (Client *client : all)
            EXPECT_EQ(client->frames().size(), expected.value(client)) << all.indexOf(client);
    }
    EXPECT_EQ(aliceMonitor->frames().constFirst(), message("SetToolTip"));

    // A windowed application that reconnects on its profile gets messages again once it has bound.
    aliceApp.reset();
    auto aliceAgain = connect();
    controller.sendTCPToClientSpecifiedProfileWithData(message("refreshView"), 100, "alice",
                                                       "shared@example.com");
    ASSERT_TRUE(drained(*aliceAgain));
    EXPECT_TRUE(aliceAgain->frames().isEmpty());
    aliceAgain->send("PingMessage",
                     QVariantMap{{"profileName", "alice"}, {"quarvelUserName", "shared@example.com"}});
    ASSERT_TRUE(pumpUntil([&] { return handlers->methods().count("PingMessage") == 4; }));
    controller.sendTCPToClientSpecifiedProfileWithData(message("refreshView"), 100, "alice",
                                                       "shared@example.com");
    EXPECT_TRUE(aliceAgain->waitForFrames(1));
}

// Senders on many threads at once: every frame arrives whole.
TEST_F(ShellTest, FramesOfConcurrentSendersArriveWhole)
{
    startServer();
    const QString me = selfName();
    auto monitor = bound(me, "a@example.com", true);
    constexpr int kThreads = 6;
    constexpr int kEach = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, me] {
            for (int i = 0; i < kEach; ++i)
                controller.sendDataTagToProfile(
                    {{"type", "Progress"},
                     {"data", QVariantMap{{"t", t}, {"fill", QString(500 + 3000 * t, QChar('a' + t))}}}},
                    1, me);
        });
    }
    ASSERT_TRUE(monitor->waitForFrames(kThreads * kEach, 20000));
    for (auto &thread : threads)
        thread.join();
    QMap<int, int> perThread;
    for (const QVariantMap &frame : monitor->frames()) {
        const QVariantMap data = frame.value("data").toMap();
        const int t = data.value("t").toInt();
        EXPECT_EQ(data.value("fill").toString(), QString(500 + 3000 * t, QChar('a' + t)));
        ++perThread[t];
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(perThread.value(t), kEach);
}

TEST_F(ShellTest, TheEnginesOwnClientsAreIdentified)
{
    startServer();
    auto client = bound(selfName(), "a@example.com");
    ASSERT_EQ(controller.connectedSockets().size(), 1);
    const auto connection = controller.connectedSockets().constFirst();
    ASSERT_TRUE(connection->peerUid().has_value());
    EXPECT_EQ(*connection->peerUid(), ::geteuid());
}

// Run as root, a client started as another user may bind only its own profile, and may not name
// anyone else's profile in any message.
TEST_F(ShellTest, AClientOfAnotherUserIsRefusedOtherProfiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the client as another user (uid 65534)";
    // The service accepts the profile's sign-in details for the account it signs in with.
    LoopbackService service;
    acceptSignIn(service, "nobody", "n@example.com", 65534);
    startServer();
    const QByteArray frames =
        frameOf("NormalLogin", QVariantMap{{"profileName", "nobody"}, {"quarvelUserName", "n@example.com"}}) +
        frameOf("PingMessage", QVariantMap{{"profileName", "alice"}, {"quarvelUserName", "a@example.com"}}) +
        frameOf("PingMessage", QVariantMap{{"quarvelUserName", "no-profile@example.com"}}) +
        frameOf("clientCoreOperation", QVariantMap{{"profileName", "alice"}, {"userName", "a@example.com"}}) +
        frameOf("StopSync", QVariantMap{{"profileName", "root"}, {"quarvelUserName", "r@example.com"}}) +
        frameOf("PingMessage", QVariantMap{{"profileName", "nobody"}, {"quarvelUserName", "n@example.com"}}) +
        frameOf("StopSizeCalculation", QVariantMap());
    const quint16 port = controller.listeningPort();

    const pid_t child = sendAsOtherUser(65534, 65534, port, frames);
    ASSERT_GE(child, 0);
    const bool done = handlers->waitFor("StopSizeCalculationOfUIDisplay");
    const QList<Call> calls = handlers->calls();
    const auto connections = controller.connectedSockets();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(done) << "the child's messages never arrived";

    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].method, "NormalLogin");
    EXPECT_EQ(calls[1].method, "PingMessage");
    EXPECT_EQ(calls[1].argument.toMap().value("profileName").toString(), "nobody");
    EXPECT_EQ(calls[2].method, "StopSizeCalculationOfUIDisplay");
    EXPECT_EQ(UserDS::userDsObject()->userLoggedInProfile("nobody"), "n@example.com");
    EXPECT_TRUE(UserDS::userDsObject()->userLoggedInProfile("alice").isNull());
    ASSERT_EQ(connections.size(), 1);
    EXPECT_EQ(connections.constFirst()->peerUid(), std::optional<uid_t>(65534));
    // Even a binding that slipped past the server would not stick.
    UserDS::userDsObject()->addEntryForUser("a@example.com", "alice", connections.constFirst(), true);
    EXPECT_TRUE(UserDS::userDsObject()->userLoggedInProfile("alice").isNull());

    const QString trace = daemonTrace(*bundle);
    EXPECT_EQ(trace.count("Refused "), 4) << trace.toStdString();
    EXPECT_TRUE(trace.contains("Refused clientCoreOperation from nobody (uid 65534)")) << trace.toStdString();
}

// Run as an ordinary user, the same rule holds for the engine's own clients: another user's
// profile stays refused even when it signed in with the account the client names.
TEST_F(ShellTest, AnOrdinaryUserMayBindOnlyItsOwnProfile)
{
    if (::geteuid() == 0)
        GTEST_SKIP()
            << "root may act for every profile; AClientOfAnotherUserIsRefusedOtherProfiles covers this";
    const auto self = LocalMessageConnection(nullptr, ::geteuid()).peerUserName();
    ASSERT_FALSE(self.isEmpty());
    recordSignIns({{"nobody", "x@example.com", 65534}, {self, "me@example.com"}});
    startServer();
    auto client = connect();
    client->send("PingMessage", QVariantMap{{"profileName", "nobody"}, {"quarvelUserName", "x@example.com"}});
    client->send("PingMessage",
                 QVariantMap{{"profileName", "someone-else"}, {"quarvelUserName", "x@example.com"}});
    client->send("PingMessage", QVariantMap{{"profileName", self}, {"quarvelUserName", "me@example.com"}});
    ASSERT_TRUE(handlers->waitFor("PingMessage"));
    EXPECT_EQ(handlers->calls().size(), 1);
    EXPECT_EQ(handlers->last("PingMessage").argument.toMap().value("profileName").toString(), self);
}

TEST_F(ShellTest, RootMayActForAnyProfile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    startServer();
    auto client = bound("carol", "c@example.com");
    EXPECT_EQ(UserDS::userDsObject()->userLoggedInProfile("carol"), "c@example.com");
}

// The port file goes with the engine that wrote it: no program finds a port that nobody serves.
TEST_F(ShellTest, ThePortFileGoesWhenTheEngineStops)
{
    const QString path = bundle->pathForKey("TCPPortFile");
    {
        ZazivurAvevezController engine;
        ASSERT_TRUE(engine.initializeTCPServer());
        ASSERT_TRUE(QFile::exists(path));
    }
    EXPECT_FALSE(QFile::exists(path));
}
