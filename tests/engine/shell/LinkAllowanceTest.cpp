#include "tests/engine/shell/ShellFixture.h"

#include "tests/support/TestUsers.h"

#include "engine/shell/LinkLimits.h"
#include "engine/shell/LocalMessageConnection.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "tests/support/ZazivurAvevezControllerTestAccess.h"

#include <QFile>

#include <vector>

using namespace shelltest;

namespace {

// The start of a frame that announces `length` bytes of body and brings `sent` of them.
QByteArray unfinishedFrame(quint64 length, qsizetype sent)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint64>(length, bytes.data());
    return bytes + QByteArray(sent, ' ');
}

// A client connected as another user of the machine.
std::unique_ptr<QTcpSocket> connectedAs(const TestUser &user, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    EXPECT_TRUE(socket->setSocketDescriptor(TestUsers::connectAs(user, port)));
    return socket;
}

qint64 heldBytes(const ZazivurAvevezController &controller)
{
    qint64 bytes = 0;
    for (const auto &connection : controller.connectedSockets())
        bytes += connection->reader().bufferedBytes();
    return bytes;
}

} // namespace

TEST(LinkLimitsTest, ProfileNamesAreUserNames)
{
    const std::vector<std::pair<QString, bool>> cases = {
        {"alice", true},
        {"a.b-c_d9", true},
        {"HOST$", true},
        {QString(32, 'x'), true},
        {QString(33, 'x'), false},
        {"", false},
        {QString::fromUtf8("alice\0bob", 9), false},
        {"../root", false},
        {"a/b", false},
        {".", false},
        {"..", false},
        {"-rf", false},
        {"$", false},
        {"a$b", false},
        {"two words", false},
        {"line\nbreak", false},
        {"name:0", false},
        {QString::fromUtf8("émile"), false},
    };
    for (const auto &[name, valid] : cases)
        EXPECT_EQ(LinkLimits::isProfileName(name), valid) << name.toStdString();
}

// A profile no user name can be is refused whoever sends it, root included: a name lookup would
// cut it at a NUL and a path would climb out with it.
TEST_F(ShellTest, MessagesNamingAProfileThatCannotBeAUserAreRefused)
{
    startServer();
    auto client = connect();
    const QStringList names = {QString::fromUtf8("alice\0evil", 10), "../alice", "alice/..", "al ice"};
    for (const QString &name : names) {
        client->send("PingMessage", QVariantMap{{"profileName", name}, {"quarvelUserName", "a@example.com"}});
        client->send("CalculateSize", QVariantMap{{"profile", name}, {"quarvelUserName", "x"}});
    }
    client->send("StopSizeCalculation", QVariantMap());
    ASSERT_TRUE(handlers->waitFor("StopSizeCalculationOfUIDisplay"));
    EXPECT_EQ(handlers->methods(), QStringList{"StopSizeCalculationOfUIDisplay"});
    EXPECT_EQ(daemonTrace(*bundle).count("the profile is no user name"), 2 * names.size());
    EXPECT_EQ(client->socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(ShellTest, AFrameLeftUnfinishedEndsItsConnection)
{
    LinkLimits limits;
    limits.unfinishedFrameIdleMs = 300;
    ZazivurAvevezControllerTestAccess::setLinkLimits(controller, limits);
    recordSignIn(selfName(), "slow");
    startServer();

    auto stalled = connect();
    stalled->sendRaw(unfinishedFrame(1000, 10));
    ASSERT_TRUE(stalled->waitForDisconnect(5000));
    EXPECT_TRUE(daemonTrace(*bundle).contains("a frame stayed unfinished for over 300 ms"));
    EXPECT_TRUE(pumpUntil([&] { return controller.connectedSockets().isEmpty(); }));

    // A slow sender that keeps coming within the wait is served, and its connection stays.
    auto slow = connect();
    const QByteArray frame = frameOf("CalculateSize", QVariantMap{{"quarvelUserName", "slow"}});
    for (qsizetype at = 0; at < frame.size(); at += 10) {
        slow->sendRaw(frame.mid(at, 10));
        pumpFor(100);
    }
    ASSERT_TRUE(handlers->waitFor("CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin"));
    // The wait for the rest of a frame would have ended the connection by now.
    ASSERT_TRUE(timersDue(limits.unfinishedFrameIdleMs));
    EXPECT_TRUE(drained(*slow));
    EXPECT_EQ(slow->socket.state(), QAbstractSocket::ConnectedState);
}

// Many connections each holding part of a large frame: the user's total stays under its allowance,
// however the bytes are spread, and the connections past the cap are turned away.
TEST_F(ShellTest, AUserHoldsNoMoreThanItsAllowance)
{
    LinkLimits limits;
    limits.maxConnectionsPerUser = 4;
    limits.maxBufferedBytesPerUser = 600 * 1024;
    ZazivurAvevezControllerTestAccess::setLinkLimits(controller, limits);
    startServer();

    // Each client sends at once, as many applications asking for a backup at one moment do.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(connect());
        clients.back()->send("NoSuchMessage", QVariantMap{{"profileName", selfName()}});
    }
    ASSERT_TRUE(pumpUntil([&] { return controller.connectedSockets().size() == 4; }));
    // Each client turned away hears why before the close, and nothing else.
    for (const size_t refused : {4, 5}) {
        EXPECT_TRUE(clients[refused]->waitForDisconnect());
        const QList<QVariantMap> frames = clients[refused]->frames();
        ASSERT_EQ(frames.size(), 1) << refused;
        EXPECT_EQ(frames[0].value("type"), QStringLiteral("operationError"));
        const QVariantMap why = frames[0].value("data").toMap();
        EXPECT_EQ(why.value("requestType"), QStringLiteral("connection"));
        EXPECT_TRUE(why.value("reason").toString().contains("at most 4 connections of one user"))
            << why.value("reason").toString().toStdString();
    }
    EXPECT_EQ(daemonTrace(*bundle).count("holds 4 connections already"), 2);

    // Four frames of 16 MiB begun, 250 KiB of each sent: the third and the fourth would pass the allowance.
    for (int i = 0; i < 4; ++i)
        clients[size_t(i)]->sendRaw(unfinishedFrame(IPCFrameReader::kMaxFrameLength, 250 * 1024));
    ASSERT_TRUE(pumpUntil([&] {
        int gone = 0;
        for (int i = 0; i < 4; ++i)
            gone += clients[size_t(i)]->socket.state() == QAbstractSocket::UnconnectedState;
        return gone == 2;
    }));
    EXPECT_LE(heldBytes(controller), limits.maxBufferedBytesPerUser);
    EXPECT_TRUE(daemonTrace(*bundle).contains("bytes of unfinished frames (at most 614400)"));

    // A closed connection gives its place back.
    ASSERT_TRUE(pumpUntil([&] { return controller.connectedSockets().size() == 2; }));
    auto again = connect();
    again->send("StopSizeCalculation", QVariantMap());
    EXPECT_TRUE(handlers->waitFor("StopSizeCalculationOfUIDisplay"));
}

// The allowance is the user's own: another user's connections and bytes do not count against it.
TEST_F(ShellTest, OneUsersConnectionsLeaveOthersServed)
{
    QString why;
    const auto a = TestUsers::first(&why);
    const auto b = TestUsers::second(&why);
    if (!a || !b)
        GTEST_SKIP() << why.toStdString();
    LinkLimits limits;
    limits.maxConnectionsPerUser = 2;
    limits.maxBufferedBytesPerUser = 100 * 1024;
    ZazivurAvevezControllerTestAccess::setLinkLimits(controller, limits);
    startServer();
    const quint16 port = controller.listeningPort();

    std::vector<std::unique_ptr<QTcpSocket>> attacker;
    for (int i = 0; i < 3; ++i)
        attacker.push_back(connectedAs(*a, port));
    for (int i = 0; i < 2; ++i) {
        attacker[size_t(i)]->write(unfinishedFrame(1024 * 1024, 90 * 1024));
        attacker[size_t(i)]->flush();
    }
    ASSERT_TRUE(pumpUntil([&] { return attacker[2]->state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(pumpUntil([&] {
        return attacker[0]->state() == QAbstractSocket::UnconnectedState ||
               attacker[1]->state() == QAbstractSocket::UnconnectedState;
    }));

    // B connects twice and sends as much as A could, and is served.
    auto first = connectedAs(*b, port);
    auto second = connectedAs(*b, port);
    first->write(unfinishedFrame(1024 * 1024, 90 * 1024));
    first->flush();
    second->write(frameOf("StopSizeCalculation", QVariantMap()));
    second->flush();
    ASSERT_TRUE(handlers->waitFor("StopSizeCalculationOfUIDisplay"));
    // The engine has read all that B's first connection sent, and keeps it.
    EXPECT_TRUE(pumpUntil([&] {
        const auto end = engineEndOf(controller, first->localPort());
        return end && end->reader().bufferedBytes() >= 90 * 1024;
    }));
    EXPECT_EQ(first->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(second->state(), QAbstractSocket::ConnectedState);
}

// A peer that never reads its answers is dropped once they pass its allowance: the engine never
// keeps more than that waiting for it, and serves the others as before.
TEST_F(ShellTest, APeerThatDoesNotReadIsDropped)
{
    LinkLimits limits;
    limits.maxUnreadBytesPerConnection = 2 * 1024 * 1024;
    ZazivurAvevezControllerTestAccess::setLinkLimits(controller, limits);
    startServer();

    auto stalled = connect();
    stalled->socket.setReadBufferSize(4096);
    ASSERT_TRUE(pumpUntil([&] { return controller.connectedSockets().size() == 1; }));
    const auto connection = controller.connectedSockets().first();
    const QByteArray answer = frameOf("answer", QVariantMap{{"fill", QString(256 * 1024, 'x')}});
    qint64 mostWaiting = 0;
    for (int i = 0; i < 400 && !connection->hasOverflowed(); ++i) {
        connection->writeData(answer, 0);
        if (QTcpSocket *socket = connection->socket())
            mostWaiting = qMax(mostWaiting, socket->bytesToWrite());
        pumpFor(5);
    }
    ASSERT_TRUE(connection->hasOverflowed());
    EXPECT_LE(mostWaiting, limits.maxUnreadBytesPerConnection);
    EXPECT_TRUE(pumpUntil([&] { return controller.connectedSockets().isEmpty(); }));
    EXPECT_TRUE(daemonTrace(*bundle).contains("unread (at most 2097152)"));

    auto reader = connect();
    reader->send("StopSizeCalculation", QVariantMap());
    EXPECT_TRUE(handlers->waitFor("StopSizeCalculationOfUIDisplay"));
}
