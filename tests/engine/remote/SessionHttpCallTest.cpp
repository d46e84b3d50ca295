#include "ConsoleFixture.h"
#include "remote/SessionHttpCall.h"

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

TEST_F(SessionHttpCallTest, ARefusedConnectionGivesNothingWithTheTransportError)
{
    service.stop();
    URLError error;
    EXPECT_FALSE(SessionHttpCall::httpsCall(service.url() + kPath, QStringLiteral("?a=1"), &error));
    EXPECT_FALSE(error.isNull());
}

} // namespace
