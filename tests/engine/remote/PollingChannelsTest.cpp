// The polling flow's channels: reply reading, the command channel's path and query, sequence
// de-duplication, and the clocks that end with their channel.
#include "engine/remote/PollReply.h"
#include "engine/remote/PropagationChannel.h"
#include "engine/remote/RequestChannel.h"
#include "engine/remote/WebSockChannel.h"
#include "common/utility/urlEncode.h"
#include "engine/remote/ServerTimeClock.h"
#include "tests/engine/remote/ServerTimeClockTestAccess.h"
#include "tests/engine/remote/WebSockChannelTestAccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>

namespace {

ChannelParams params()
{
    return ChannelParams(QStringLiteral("User@Example.com"), QStringLiteral("alice"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("4443"), QStringLiteral("MID1"), QStringLiteral("box"), QStringLiteral("b7"),
                         QStringLiteral("127.0.0.1"));
}

QJsonValue json(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

QJsonValue data(qint64 seq, const QString &text, const char *kindKey = "type")
{
    return QJsonObject{{QLatin1String(kindKey), QLatin1String(QByteArrayView(kindKey) == "type" ? "data" : "35fabc48")},
                       {QStringLiteral("seq"), seq},
                       {QStringLiteral("content"), urlEncode::encodePerRequirement(text)}};
}

// A server that answers from a script and records what it was sent.
struct ScriptedServer {
    struct Request {
        QString url;
        QString body;
    };
    std::deque<std::optional<QJsonValue>> replies;
    QList<Request> requests;

    PollingChannel::Poster poster()
    {
        return [this](const QString &url, const QString &body, URLError *) -> std::optional<QJsonValue> {
            requests.append({url, body});
            if (replies.empty())
                return std::nullopt;
            auto reply = replies.front();
            replies.pop_front();
            return reply;
        };
    }
    QString lastPath() const { return requests.last().url.section(QLatin1Char('/'), -1); }
    QString lastQuery(const QString &key) const
    {
        return QUrlQuery(requests.last().body.mid(1)).queryItemValue(key, QUrl::FullyDecoded);
    }
};

struct RecordingOwner : PollingChannelOwner {
    QString pollingServerTime() const override { return QStringLiteral("TOKEN"); }
    void parsePolledData(const QString &text) override { items.append(text); }
    QString parsePolledCommand(const QString &text) override
    {
        commands.append(text);
        return answer;
    }
    QStringList items;
    QStringList commands;
    QString answer;
};

} // namespace

TEST(PollReplyTest, KindsSequencesAndShapes)
{
    struct Case {
        const char *reply;
        std::optional<PollReply::Kind> kind;
        qint64 sequence;
    };
    const Case cases[] = {
        {R"({"type":"data","seq":4,"content":""})", PollReply::Kind::Data, 4},
        {R"({"870a8a4e":"35fabc48","7a36226d":9,"seq":4})", PollReply::Kind::Data, 9},
        // A hidden sequence of 0 falls back to "seq".
        {R"({"870a8a4e":"35fabc48","7a36226d":0,"seq":4})", PollReply::Kind::Data, 4},
        {R"({"870a8a4e":"cff2ca4a","seq":"12"})", PollReply::Kind::Acknowledged, 12},
        {R"({"870a8a4e":"4008"})", PollReply::Kind::Acknowledged, 0},
        {R"({"type":"noop","seq":3})", PollReply::Kind::Acknowledged, 3},
        {R"({"870a8a4e":"14bc1004"})", PollReply::Kind::File, 0},
        {R"({"type":"file"})", PollReply::Kind::File, 0},
        {R"({"870a8a4e":"4001"})", PollReply::Kind::AuthFailed, 0},
        {R"({"type":"user authentication failed"})", PollReply::Kind::AuthFailed, 0},
        {R"({"type":"something"})", PollReply::Kind::Other, 0},
        // Only a list's first element counts.
        {R"([{"type":"ok","seq":2},{"type":"data","seq":7}])", PollReply::Kind::Acknowledged, 2},
        // Numbers past a 64-bit integer read as none: the sequence falls back or stays 0.
        {R"({"type":"data","seq":1e300})", PollReply::Kind::Data, 0},
        {R"({"870a8a4e":"35fabc48","7a36226d":-1e19,"seq":5})", PollReply::Kind::Data, 5},
        {R"({"870a8a4e":1e300,"type":"noop","seq":9.3e18})", PollReply::Kind::Acknowledged, 0},
        {R"([])", std::nullopt, 0},
        {R"([3])", std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        const auto reply = PollReply::read(json(c.reply));
        ASSERT_EQ(reply.has_value(), c.kind.has_value());
        if (!reply)
            continue;
        EXPECT_EQ(reply->kind, *c.kind);
        EXPECT_EQ(reply->sequence, c.sequence);
    }
    EXPECT_FALSE(PollReply::read(std::nullopt));
    // The hidden content key wins over "content".
    const auto both = PollReply::read(QJsonObject{{QStringLiteral("730c560e"), urlEncode::encodePerRequirement(QStringLiteral("a"))},
                                                  {QStringLiteral("content"), urlEncode::encodePerRequirement(QStringLiteral("b"))}});
    EXPECT_EQ(both->decoded(), QStringLiteral("a"));
}

TEST(WebSockChannelTest, PathAndQueryFollowTheAnswers)
{
    ScriptedServer server;
    auto owner = std::make_shared<RecordingOwner>();
    WebSockChannel channel(params(), owner);
    channel.setPoster(server.poster());
    const QString name = QStringLiteral("user@example.comMID1aliceb7_websock");
    EXPECT_EQ(channel.channelName(), name);

    // First request: "sub"; a command with an answer makes the next one "websock" carrying it.
    owner->answer = QStringLiteral("<item status=\"ok\"/>");
    server.replies.push_back(data(5, QStringLiteral("<item cmd=\"getsystime\"/>")));
    channel.cycle();
    EXPECT_EQ(server.lastPath(), QStringLiteral("sub"));
    EXPECT_EQ(server.lastQuery(QStringLiteral("cname")), name);
    EXPECT_EQ(server.lastQuery(QStringLiteral("st")), QStringLiteral("TOKEN"));
    EXPECT_EQ(owner->commands, QStringList{QStringLiteral("<item cmd=\"getsystime\"/>")});
    EXPECT_EQ(channel.operationType(), QStringLiteral("websock"));
    EXPECT_EQ(WebSockChannelTestAccess::sequence(channel), 5);

    // The answer goes out; the server's acknowledgement switches to "websockr", query unchanged.
    server.replies.push_back(json(R"({"type":"ok","seq":6})"));
    channel.cycle();
    EXPECT_EQ(server.lastPath(), QStringLiteral("websock"));
    EXPECT_EQ(urlEncode::decodePerRequirement(server.lastQuery(QStringLiteral("content"))), owner->answer);
    EXPECT_EQ(channel.operationType(), QStringLiteral("websockr"));
    EXPECT_TRUE(WebSockChannelTestAccess::httpsMakeUrl(channel).contains(QStringLiteral("&content=")));
    EXPECT_EQ(WebSockChannelTestAccess::sequence(channel), 6);

    // The same data again is not executed twice.
    server.replies.push_back(data(6, QStringLiteral("<again/>")));
    channel.cycle();
    EXPECT_EQ(owner->commands.size(), 1);

    // No reply drops the sequence to 0, so an old number is taken again.
    channel.cycle();
    EXPECT_EQ(WebSockChannelTestAccess::sequence(channel), 0);
    EXPECT_EQ(channel.operationType(), QStringLiteral("websockr"));
    owner->answer.clear();
    server.replies.push_back(data(6, QStringLiteral("<item cmd=\"setdrive\"/>")));
    channel.cycle();
    EXPECT_EQ(owner->commands.size(), 2);
    // An empty answer goes back to the plain query on "websockr".
    EXPECT_EQ(channel.operationType(), QStringLiteral("websockr"));
    EXPECT_EQ(WebSockChannelTestAccess::httpsMakeUrl(channel),
              QStringLiteral("?cname=%1&seq=1").arg(PollingChannel::escaped(name)));
}

TEST(WebSockChannelTest, UnreachableChannelsSendNothing)
{
    ScriptedServer server;
    auto owner = std::make_shared<RecordingOwner>();
    WebSockChannel command(params(), owner);
    RequestChannel request(params(), owner);
    PropagationChannel propagation(params());
    for (PollingChannel *channel : std::initializer_list<PollingChannel *>{&command, &request, &propagation}) {
        channel->setPoster(server.poster());
        channel->setRemoteReachability(false);
    }
    EXPECT_EQ(command.cycle(), std::chrono::seconds(30));
    EXPECT_EQ(request.cycle(), std::chrono::seconds(5));
    EXPECT_EQ(propagation.cycle(), std::chrono::seconds(5));
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST(RequestChannelTest, RepeatedDataIsAppliedOnce)
{
    ScriptedServer server;
    auto owner = std::make_shared<RecordingOwner>();
    RequestChannel channel(params(), owner);
    channel.setPoster(server.poster());
    server.replies.push_back(data(3, QStringLiteral("one"), "870a8a4e"));
    server.replies.push_back(data(3, QStringLiteral("one"), "870a8a4e"));
    server.replies.push_back(json(R"({"870a8a4e":"cff2ca4a","7a36226d":4})"));
    server.replies.push_back(data(3, QStringLiteral("two")));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(channel.cycle(), std::chrono::seconds(5));
    EXPECT_EQ(owner->items, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(server.lastPath(), QStringLiteral("sub"));
    EXPECT_EQ(server.lastQuery(QStringLiteral("cname")), QStringLiteral("user@example.comMID1aliceb7_req"));
    EXPECT_EQ(server.lastQuery(QStringLiteral("cl")), QStringLiteral("1"));
}

TEST(PropagationChannelTest, NewDataGoesToTheAccountsProfilesAndTheClockEndsWithTheChannel)
{
    ScriptedServer server;
    auto channel = std::make_unique<PropagationChannel>(params());
    channel->setPoster(server.poster());
    QStringList applied;
    channel->setApplier([&](const QString &account, const QString &text, const QStringList &) { applied.append(account + ":" + text); });
    channel->clock().setTickInterval(std::chrono::milliseconds(5));
    channel->propagationServerTime(urlEncode::encryptServerTime(1700000000));
    server.replies.push_back(data(8, QStringLiteral("<item type=\"set\"/>")));
    server.replies.push_back(data(8, QStringLiteral("<item type=\"set\"/>")));
    channel->cycle();
    channel->cycle();
    EXPECT_EQ(applied, QStringList{QStringLiteral("User@Example.com:<item type=\"set\"/>")});
    EXPECT_EQ(server.lastQuery(QStringLiteral("cname")), QStringLiteral("user@example.com_prop"));
    // The channel's own clock stamps its requests.
    EXPECT_GE(urlEncode::decrtyptServerTime(server.lastQuery(QStringLiteral("st"))).toLongLong(), 1700000000);

    // A running channel stops within its pause, and its clock with it.
    channel->setPauseScale(1.0);
    channel->start();
    ASSERT_TRUE(ServerTimeClockTestAccess::isRunning(channel->clock()));
    channel->setStopOperation(true);
    channel->join();
    EXPECT_FALSE(channel->isRunning());
    EXPECT_FALSE(ServerTimeClockTestAccess::isRunning(channel->clock()));
}

TEST(PollingChannelTest, AChannelWhoseLastOwnerLetsGoInsideItsOwnCycleEndsWithoutWaitingForItself)
{
    // A console command handled by a channel's loop may end the session that owns the channel.
    struct SelfEnding : PollingChannel {
        using PollingChannel::PollingChannel;
        ~SelfEnding() override { endLoop(); }
        std::chrono::milliseconds cycle() override
        {
            gate.wait();
            const auto done = ended;
            owner->reset();
            // The channel is gone: only what the cycle holds itself may be touched.
            done->set_value();
            return std::chrono::milliseconds(0);
        }
        QString startLine() const override { return QStringLiteral("start"); }
        QString stopLine() const override { return QStringLiteral("stop"); }
        std::shared_ptr<SelfEnding> *owner = nullptr;
        std::shared_future<void> gate;
        std::shared_ptr<std::promise<void>> ended = std::make_shared<std::promise<void>>();
    };
    std::promise<void> open;
    auto channel = std::make_shared<SelfEnding>(params());
    std::weak_ptr<SelfEnding> watch = channel;
    channel->owner = &channel;
    channel->gate = open.get_future().share();
    std::future<void> ended = channel->ended->get_future();
    channel->start();
    open.set_value();
    ended.wait();
    EXPECT_TRUE(watch.expired());
}
