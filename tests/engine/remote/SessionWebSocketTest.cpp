#include "tests/engine/remote/ConsoleFixture.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/ServerTimeClock.h"
#include "engine/remote/WebSocketChannelConnection.h"
#include "engine/remote/WebSocketChannelSession.h"
#include "common/utility/urlEncode.h"
#include "tests/support/WebSocketChannelConnectionTestAccess.h"

#include <QDateTime>

#include <mutex>

namespace {

// A console session reduced to what the socket asks of it.
class RecordingSession : public WebSocketChannelSession {
public:
    explicit RecordingSession(ServerTimeClock *clock) : mClock(clock) {}
    QString serverTimeToken() const override { return mClock->getServerTime(); }
    void renewServerTime() override
    {
        ++renewals;
        mClock->resetServerTime();
    }
    void setRemoteAccessStarted(bool started) override { remoteAccessStarted = started; }
    bool mayReconnect() const override { return true; }
    void consoleMessage(const QVariantMap &message) override
    {
        std::lock_guard lock(mLock);
        mMessages.append(message);
    }
    QList<QVariantMap> messages() const
    {
        std::lock_guard lock(mLock);
        return mMessages;
    }

    std::atomic<int> renewals{0};
    std::atomic<bool> remoteAccessStarted{true};

private:
    ServerTimeClock *mClock;
    mutable std::mutex mLock;
    QList<QVariantMap> mMessages;
};

class SessionWebSocketTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        clock = std::make_unique<ServerTimeClock>(
            ServerTimeClock::Identity{QLatin1String(kUser), QStringLiteral("prof"), encryptedString(QLatin1String(kPassword)),
                                      QStringLiteral("MID9")},
            true);
        clock->setTickInterval(std::chrono::hours(1));
        // An old token: the service accepts it until the test revokes the tokens given out.
        clock->start(urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch() - 1000));
        session = std::make_shared<RecordingSession>(clock.get());
        const ChannelParams params = ChannelParams::forSessionSocket(
            QStringLiteral("ConsoleUser"), encryptedString(QLatin1String(kPassword)), QStringLiteral("prof"),
            QStringLiteral("127.0.0.1"), RemoteConnectionFormat::serverPort(), QStringLiteral("MID9"),
            QStringLiteral("Test Mac"), QString(), QStringLiteral("127.0.0.1"));
        channel = std::make_unique<WebSocketChannelConnection>(params, session);
        channel->setReconnectDelay(std::chrono::milliseconds(200));
    }

    void TearDown() override
    {
        channel.reset();
        clock.reset();
    }

    std::unique_ptr<ServerTimeClock> clock;
    std::shared_ptr<RecordingSession> session;
    std::unique_ptr<WebSocketChannelConnection> channel;
};

TEST_F(SessionWebSocketTest, ConnectsWithTheUrlHeadersAndOriginAndPingsAtTheAnnouncedInterval)
{
    channel->main();
    ASSERT_TRUE(
        ConsoleStandin::waitFor([&] { return WebSocketChannelConnectionTestAccess::isConnected(*channel); }));
    const QList<QVariantMap> connections = console->journal(QStringLiteral("connections.jsonl"));
    ASSERT_EQ(connections.size(), 1);
    const QVariantMap headers = connections.first().value(QStringLiteral("headers")).toMap();
    EXPECT_EQ(QStringLiteral("wss://127.0.0.1:%1").arg(console->port()) +
                  connections.first().value(QStringLiteral("path")).toString(),
              WebSocketChannelConnectionTestAccess::webSockUrl(*channel));
    EXPECT_EQ(headers.value(QStringLiteral("client")).toString(), RemoteConnectionFormat::clientIdentifier());
    EXPECT_EQ(headers.value(QStringLiteral("cname")).toString(), QStringLiteral("consoleuser"));
    EXPECT_EQ(headers.value(QStringLiteral("pname")).toString(), QStringLiteral("prof"));
    EXPECT_EQ(headers.value(QStringLiteral("mid")).toString(), QStringLiteral("MID9"));
    EXPECT_TRUE(headers.value(QStringLiteral("st")).toBool());
    EXPECT_EQ(connections.first().value(QStringLiteral("origin")).toString(), service.url());

    // The service announced 4 s: a ping every 2 s, each answered with our payload.
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return channel->heartbeatsAnswered() >= 2; }));
    EXPECT_EQ(channel->pingInterval(), 2);
}

TEST_F(SessionWebSocketTest, ARefusedTokenIsRenewedBeforeTheReconnect)
{
    channel->main();
    ASSERT_TRUE(
        ConsoleStandin::waitFor([&] { return WebSocketChannelConnectionTestAccess::isConnected(*channel); }));
    ASSERT_EQ(console->run({QStringLiteral("--revoke"), QStringLiteral("--wait"), QStringLiteral("1")}), 0);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return channel->connectionsOpened() == 2 &&
               WebSocketChannelConnectionTestAccess::isConnected(*channel);
    }));
    EXPECT_EQ(session->renewals.load(), 1);
    EXPECT_EQ(journalCount(QStringLiteral("/quarvel/viewjsp/RemoteLogin.jsp")), 1);
    const QList<QVariantMap> connections = console->journal(QStringLiteral("connections.jsonl"));
    ASSERT_EQ(connections.size(), 2);
    EXPECT_GT(connections.last().value(QStringLiteral("tokenTime")).toLongLong(),
              connections.first().value(QStringLiteral("tokenTime")).toLongLong());
}

TEST_F(SessionWebSocketTest, ReconnectsAfterTheServerDropsButNotAfterTheEnginesStop)
{
    channel->main();
    ASSERT_TRUE(
        ConsoleStandin::waitFor([&] { return WebSocketChannelConnectionTestAccess::isConnected(*channel); }));
    ASSERT_EQ(console->run({QStringLiteral("--drop"), QStringLiteral("--wait"), QStringLiteral("1")}), 0);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return channel->connectionsOpened() == 2 &&
               WebSocketChannelConnectionTestAccess::isConnected(*channel);
    }));
    EXPECT_FALSE(session->remoteAccessStarted.load());
    EXPECT_EQ(session->renewals.load(), 0);
    // The ping timer runs again on the new connection.
    const int answered = channel->heartbeatsAnswered();
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return channel->heartbeatsAnswered() > answered; }));

    channel->clearWebsocketConnection();
    ASSERT_TRUE(ConsoleStandin::waitFor(
        [&] { return !WebSocketChannelConnectionTestAccess::isConnected(*channel); }));
    // Whatever comes, no third connection: the page finds no computer.
    EXPECT_EQ(console->run({QStringLiteral("--user"), QLatin1String(kUser), QStringLiteral("--until"),
                            QStringLiteral("progress"), QStringLiteral("--wait"), QStringLiteral("2")}),
              1);
    EXPECT_EQ(channel->connectionsOpened(), 2);
}

TEST_F(SessionWebSocketTest, ConsoleMessagesReachTheSessionAndProgressNeedsAConnectedPage)
{
    channel->main();
    ASSERT_TRUE(
        ConsoleStandin::waitFor([&] { return WebSocketChannelConnectionTestAccess::isConnected(*channel); }));
    channel->pushDataForChannel(QStringLiteral("progress"), {{QStringLiteral("desc"), QStringLiteral("dropped")}});

    const auto page = console->start({QStringLiteral("--user"), QLatin1String(kUser), QStringLiteral("--profile"),
                                      QStringLiteral("prof"), QStringLiteral("--message"),
                                      QStringLiteral(R"({"channeltype":"info","content":{"cmd":"getsystime"}})"),
                                      QStringLiteral("--until"), QStringLiteral("progress"), QStringLiteral("--wait"),
                                      QStringLiteral("60")});
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return channel->connectedBrowsersCount() == 1; }));
    const auto infoMessage = [&] {
        for (const QVariantMap &m : session->messages())
            if (m.value(QStringLiteral("channeltype")).toString() == QLatin1String("info"))
                return m;
        return QVariantMap();
    };
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !infoMessage().isEmpty(); }));
    const QVariantMap message = infoMessage();
    EXPECT_EQ(message.value(QStringLiteral("channeltype")).toString(), QStringLiteral("info"));
    EXPECT_EQ(message.value(QStringLiteral("content")).toMap().value(QStringLiteral("cmd")).toString(),
              QStringLiteral("getsystime"));

    channel->pushDataForChannel(QStringLiteral("progress"), {{QStringLiteral("desc"), QStringLiteral("shown")}});
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return page->state() == QProcess::NotRunning; }));
    EXPECT_EQ(page->exitCode(), 0);
    const QList<QVariantMap> pushed = ConsoleStandin::pushedLines(page->readAllStandardOutput());
    ASSERT_EQ(pushed.size(), 1);
    EXPECT_EQ(pushed.first().value(QStringLiteral("content")).toMap().value(QStringLiteral("desc")).toString(),
              QStringLiteral("shown"));
    EXPECT_EQ(pushed.first().value(QStringLiteral("bid")).toString(), QStringLiteral("dummy"));
}

// A page that asks for the computer before its session is set up waits for it and then delivers.
TEST_F(SessionWebSocketTest, APageThatCameBeforeTheComputerDeliversOnceItConnects)
{
    const auto page = console->start({QStringLiteral("--user"), QLatin1String(kUser), QStringLiteral("--profile"),
                                      QStringLiteral("prof"), QStringLiteral("--message"),
                                      QStringLiteral(R"({"channeltype":"info","content":{"cmd":"getsystime"}})"),
                                      QStringLiteral("--wait"), QStringLiteral("60")});
    QByteArray errors;
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        errors += page->readAllStandardError();
        return errors.contains("waiting for a computer") || page->state() == QProcess::NotRunning;
    })) << errors.toStdString();
    ASSERT_EQ(page->state(), QProcess::Running) << "the page gave up before the computer came: " << errors.toStdString();
    channel->main();
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        for (const QVariantMap &m : session->messages())
            if (m.value(QStringLiteral("channeltype")).toString() == QLatin1String("info"))
                return true;
        return false;
    }));
}

} // namespace
