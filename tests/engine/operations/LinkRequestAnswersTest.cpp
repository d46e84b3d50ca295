// Requests on the engine's local link as the applications send them: every backup or restore request
// is answered on the connection that sent it, and every application of a profile hears the
// profile's progress, however many of them are connected.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "tests/support/LinkTestClient.h"
#include "engine/foundation/UserDS.h"
#include "engine/shell/ClientBindingMessages.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

class Binding : public ClientBindingMessages {
public:
    void handlePingMessage(const QVariantMap &data,
                           const std::shared_ptr<LocalMessageSocket> &connection) override
    {
        UserDS::userDsObject()->addEntryForUser(data.value("quarvelUserName").toString(),
                                                data.value("profileName").toString(), connection, true);
    }
    void handlePingFromMonitor(const QVariantMap &, const std::shared_ptr<LocalMessageSocket> &) override {}
    void handleLogout(const QVariantMap &) override {}
    void handleAutoLogin(const QVariantMap &) override {}
    void handleNormalLogin(const QVariantMap &) override {}
};

QList<QVariantMap> ofType(LinkTestClient &client, const char *type)
{
    QList<QVariantMap> found;
    for (const QVariantMap &message : client.messages())
        if (message.value(QStringLiteral("type")) == QLatin1String(type))
            found << message;
    return found;
}

int completions(LinkTestClient &client)
{
    int count = 0;
    for (const QVariantMap &message : ofType(client, "operationProgress"))
        count += message.value(QStringLiteral("progressType")).toInt() == 6;
    return count;
}

struct LinkRequestAnswers : testing::Test {
    OperationWorld w;
    ZazivurAvevezController controller;
    std::unique_ptr<LinkTestClient> first = std::make_unique<LinkTestClient>();
    LinkTestClient second;

    void SetUp() override
    {
        // An engine run by an ordinary user binds only a profile its record shows signed in with
        // the account.
        if (::geteuid() != 0) {
            ASSERT_NO_FATAL_FAILURE(w.writeSignIn());
        }
        controller.messageHandlers().binding = std::make_shared<Binding>();
        installCoreOperations(controller);
        ASSERT_TRUE(controller.initializeTCPServer());
        for (LinkTestClient *client : {first.get(), &second}) {
            ASSERT_TRUE(client->connectToEngine(controller.listeningPort()));
            client->send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});
        }
        ASSERT_TRUE(
            spinUntil([&] { return UserDS::userDsObject()->socketsOnProfile(w.profile, true).size() == 2; }));
    }
    // The registry outlives the engine of the test: the next test counts only its own connections.
    void TearDown() override { UserDS::userDsObject()->removeUserOnLogout(w.user, w.profile); }

    QString daemonTrace() const
    {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("end"), true);
        QFile file(w.world.bundle.pathForKey(QStringLiteral("DaemonTraceFilePath")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace

TEST_F(LinkRequestAnswers, RequestsTheEngineCannotTakeAreAnsweredOnTheirConnection)
{
    struct Case {
        const char *name;
        QVariantMap request;
        const char *reason;
        bool nothingRuns = false;
    };
    const QVariantMap valid = w.details(0, 0);
    const auto with = [&valid](const QString &key, const QVariant &value) {
        QVariantMap request = valid;
        request.insert(key, value);
        return request;
    };
    const auto without = [&valid](const QString &key) {
        QVariantMap request = valid;
        request.remove(key);
        return request;
    };
    // Root's engine takes any account its applications name, and the coordinator refuses one the
    // profile is not signed in with; an ordinary user's engine refuses it at the link.
    const bool root = ::geteuid() == 0;
    const char *notSignedIn = root ? "is not signed in with account mallory"
                                   : "The account is not the one the profile signed in with";
    const char *notSignedInLong = root ? "is not signed in with account mmmm"
                                       : "The account is not the one the profile signed in with";
    const QList<Case> cases{
        {"type as text", with("operationType", "zero"), "\"operationType\" is not a number"},
        {"type out of range", with("operationType", 99), "\"operationType\" is not a number"},
        {"fractional action", with("actionType", 0.5), "\"actionType\" is not a number"},
        {"data not a dictionary", with("operationData", "text"), "\"operationData\" is not a dictionary"},
        {"no action", without("actionType"), "\"actionType\" is missing"},
        {"no account", without("userName"), "\"userName\" is missing"},
        {"another account", with("userName", "mallory"), notSignedIn},
        {"stop of nothing", with("actionType", 3), "No operation of that type runs", true},
        {"an account name of a million characters", with("userName", QString(1000000, 'm')), notSignedInLong},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        first->clear();
        first->send("clientCoreOperation", c.request);
        ASSERT_TRUE(spinUntil([&] { return !ofType(*first, "operationError").isEmpty(); }, 10000));
        const QVariantMap data = ofType(*first, "operationError").first().value("data").toMap();
        EXPECT_EQ(data.value("requestType"), QStringLiteral("clientCoreOperation"));
        EXPECT_TRUE(data.value("reason").toString().contains(QString::fromLatin1(c.reason)))
            << qPrintable(data.value("reason").toString());
        // Only the stop of nothing tells the application that nothing runs.
        EXPECT_EQ(data.value("operationRunning"), c.nothingRuns ? QVariant(false) : QVariant());
        EXPECT_TRUE(daemonTrace().contains(QStringLiteral("Answered clientCoreOperation with an error: ") +
                                           data.value("reason").toString()));
        EXPECT_EQ(ofType(*first, "operationProgress").size(), 0) << "nothing was started";
        // Nothing the peer sent comes back at more than a name's length.
        EXPECT_LT(data.value("reason").toString().size() + data.value("userName").toString().size(), 2048);
    }
    // The answers went to the connection that asked, not to the profile's other application.
    EXPECT_TRUE(ofType(second, "operationError").isEmpty());
}

TEST_F(LinkRequestAnswers, EveryApplicationOfTheProfileHearsItsProgressUntilItCloses)
{
    // No sign-in details: the run fails at once, which is all the progress this needs.
    second.send("clientCoreOperation", w.details(0, 0));
    ASSERT_TRUE(spinUntil([&] { return completions(*first) == 1 && completions(second) == 1; }, 10000));

    first.reset();
    ASSERT_TRUE(
        spinUntil([&] { return UserDS::userDsObject()->socketsOnProfile(w.profile, true).size() == 1; }));
    second.send("clientCoreOperation", w.details(2, 2));
    EXPECT_TRUE(spinUntil([&] { return completions(second) == 2; }, 10000));
    EXPECT_EQ(UserDS::userDsObject()->userLoggedInProfile(w.profile), w.user);
}
