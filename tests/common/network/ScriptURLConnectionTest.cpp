#include "common/network/ScriptURLConnection.h"
#include "tests/support/NetworkFixture.h"

#include <memory>

namespace {

class ScriptURLConnectionTest : public NetworkFixture {};

// Counts the outcomes and keeps the last one.
struct Recorder : ScriptURLConnectionDelegate {
    void ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection) override
    {
        ++outcomes;
        body = data;
        status = connection->response().statusCode();
        if (destroyOnOutcome)
            owned.reset();
    }
    void connectionFailedWithError(const URLError &e, ScriptURLConnection *) override
    {
        ++outcomes;
        error = e;
        if (destroyOnOutcome)
            owned.reset();
    }
    int outcomes = 0;
    QByteArray body;
    int status = 0;
    URLError error;
    bool destroyOnOutcome = false;
    std::unique_ptr<ScriptURLConnection> owned;
};

QStringList paths(const QList<QVariantMap> &journal)
{
    QStringList out;
    for (const QVariantMap &entry : journal)
        out << entry.value("path").toString();
    return out;
}

} // namespace

TEST_F(ScriptURLConnectionTest, RequestTwiceThenTheRetryRequestThenTheDelegate)
{
    service.addFault({{"op", "webapi"},
                      {"path", "/vorn/"},
                      {"action", "reply"},
                      {"status", 500},
                      {"text", "down"},
                      {"count", 0}});
    ScriptURLConnection connection(post("/vorn/getAccountQuota"), post("/vorn/getUsedQuota"));
    Recorder recorder;
    connection.setDelegate(&recorder);
    connection.startLoading();
    ASSERT_TRUE(nettest::waitFor([&] { return recorder.outcomes > 0; }));
    nettest::waitFor([] { return false; }, 300); // nothing further may come
    EXPECT_EQ(recorder.outcomes, 1);
    EXPECT_EQ(paths(service.journal()),
              QStringList({"/vorn/getAccountQuota", "/vorn/getAccountQuota", "/vorn/getUsedQuota"}));
    // The final answer goes to the delegate whatever its status.
    EXPECT_EQ(recorder.status, 500);
    EXPECT_EQ(recorder.body, QByteArray("down"));
}

TEST_F(ScriptURLConnectionTest, MissingRetryRequestReportsTheFirstOutcome)
{
    service.addFault({{"op", "webapi"},
                      {"path", "/vorn/"},
                      {"action", "reply"},
                      {"status", 500},
                      {"text", "down"},
                      {"count", 0}});
    ScriptURLConnection connection(post("/vorn/getAccountQuota"), std::nullopt);
    EXPECT_EQ(connection.retryCount(), 4);
    Recorder recorder;
    connection.setDelegate(&recorder);
    connection.startLoading();
    ASSERT_TRUE(nettest::waitFor([&] { return recorder.outcomes > 0; }));
    EXPECT_EQ(received("/vorn/getAccountQuota"), 1);
    EXPECT_EQ(recorder.status, 500);
}

TEST_F(ScriptURLConnectionTest, WithoutRetryRequestTheRequestIsSentThreeTimes)
{
    service.addFault({{"op", "webapi"},
                      {"path", "/vorn/"},
                      {"action", "reply"},
                      {"status", 503},
                      {"text", "busy"},
                      {"count", 2}});
    ScriptURLConnection connection(post("/vorn/getUsedQuota"));
    Recorder recorder;
    connection.setDelegate(&recorder);
    connection.startLoading();
    ASSERT_TRUE(nettest::waitFor([&] { return recorder.outcomes > 0; }));
    EXPECT_EQ(received("/vorn/getUsedQuota"), 3);
    EXPECT_EQ(recorder.status, 200);
    EXPECT_TRUE(recorder.body.contains("<tree"));
}

TEST_F(ScriptURLConnectionTest, FailuresEndInOneFailureOutcomeAndTheWrapperMayGoWithIt)
{
    service.addFault({{"op", "webapi"}, {"path", "/vorn/"}, {"action", "hang"}, {"count", 0}});
    URLRequest request = post("/vorn/getUsedQuota");
    request.setTimeoutInterval(1);
    Recorder recorder;
    recorder.destroyOnOutcome = true;
    recorder.owned = std::make_unique<ScriptURLConnection>(request, request);
    recorder.owned->setDelegate(&recorder);
    recorder.owned->startLoading();
    ASSERT_TRUE(nettest::waitFor([&] { return recorder.outcomes > 0; }));
    nettest::waitFor([] { return false; }, 300);
    EXPECT_EQ(recorder.outcomes, 1);
    EXPECT_FALSE(recorder.error.isNull());
    EXPECT_FALSE(recorder.owned);
    EXPECT_EQ(received("/vorn/getUsedQuota"), 3);
    EXPECT_EQ(nettest::appInterfaceTrace(*bundle).count("Connection failed on retry error:"), 3);
}

TEST(ScriptURLConnectionFormat, JsonOnlyForTheJsonFormat)
{
    ScriptURLConnection connection;
    EXPECT_FALSE(connection.isOutPutInJSONFormat());
    connection.setOutPutFormat(ScriptURLConnection::XMLFORMAT);
    EXPECT_FALSE(connection.isOutPutInJSONFormat());
    connection.setOutPutFormat(QStringLiteral("JSONFORMAT"));
    EXPECT_TRUE(connection.isOutPutInJSONFormat());
    connection.appendData("ab");
    connection.appendData("c");
    EXPECT_EQ(connection.data(), QByteArray("abc"));
}
