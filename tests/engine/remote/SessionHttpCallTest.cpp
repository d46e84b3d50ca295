#include "tests/engine/remote/ConsoleFixture.h"
#include "engine/remote/SessionHttpCall.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using SessionHttpCallTest = ConsoleFixture;

const QString kPath = QStringLiteral("/quarvel/viewjsp/RemoteLogin.jsp");

TEST_F(SessionHttpCallTest, RepliesAreReadAsJsonWhateverTheirTopLevel)
{
    struct Case {
        const char *name;
        QString body;
        bool answered;
        bool array;
    };
    const QList<Case> cases{
        {"object", QStringLiteral(R"({"type":"ok"})"), true, false},
        {"array", QStringLiteral(R"([{"type":"noop"}])"), true, true},
        {"not JSON", QStringLiteral("<html>"), false, false},
    };
    for (const Case &c : cases) {
        service.addFault({{"op", "webapi"}, {"path", kPath}, {"action", "reply"}, {"status", 200}, {"text", c.body}, {"count", 1}});
        URLError error;
        const auto reply = SessionHttpCall::httpsCall(service.url() + kPath, QStringLiteral("?cname=a&st=1"), &error);
        EXPECT_EQ(reply.has_value(), c.answered) << c.name;
        if (reply)
            EXPECT_EQ(reply->isArray(), c.array) << c.name;
        else
            EXPECT_EQ(error.domain(), QStringLiteral("JSON")) << c.name;
    }
    // The body went out as given, its "?" included, as a form.
    const QVariantMap last = service.journal().last();
    EXPECT_EQ(last.value(QStringLiteral("body")).toByteArray(), QByteArray("?cname=a&st=1"));
    EXPECT_EQ(last.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/x-www-form-urlencoded"));
}

// The plain GET (no channel uses it today) reads its reply the same way and sends no body.
TEST_F(SessionHttpCallTest, ThePlainGetReadsJsonRepliesAndGivesNothingForOthers)
{
    const QString path = QStringLiteral("/quarvel/app/getRemoteIP");
    service.addFault({{"op", "webapi"}, {"path", path}, {"action", "reply"}, {"status", 200}, {"text", R"({"type":"ok"})"}, {"count", 1}});
    const auto reply = SessionHttpCall::websockHttpCall(service.url() + path);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->toObject().value(QStringLiteral("type")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(service.journal().last().value(QStringLiteral("method")).toString(), QStringLiteral("GET"));

    service.addFault({{"op", "webapi"}, {"path", path}, {"action", "reply"}, {"status", 200}, {"text", "<html>"}, {"count", 1}});
    EXPECT_FALSE(SessionHttpCall::httpCall(service.url() + path));
}

TEST_F(SessionHttpCallTest, ARefusedConnectionGivesNothingWithTheTransportError)
{
    service.stop();
    URLError error;
    EXPECT_FALSE(SessionHttpCall::httpsCall(service.url() + kPath, QStringLiteral("?a=1"), &error));
    EXPECT_FALSE(error.isNull());
}

} // namespace
