// Pulls of propagated data on network return and wake, driven through the reports the engine's
// network watch and sleep watch give.
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "engine/remote/PropagatedDataPulls.h"
#include "common/utility/urlEncode.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

class FakeSession : public ConnectedChannels {
public:
    FakeSession(QString account, QString token, bool polling = true)
        : mAccount(std::move(account)), mToken(std::move(token)), mPolling(polling)
    {
    }
    void setStopOperation(bool) override {}
    bool shouldFollowPollingFlow() const override { return mPolling; }
    QString serverTime() const override { return mToken; }
    QString serverIP() const override { return QStringLiteral("127.0.0.1"); }
    QString userName() const override { return mAccount; }

private:
    QString mAccount;
    QString mToken;
    bool mPolling;
};

class PropagatedDataPullsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry()->addConnChannel(std::make_shared<FakeSession>(QStringLiteral("Amy@Example.com"), QString()), QStringLiteral("p1"));
        registry()->addConnChannel(std::make_shared<FakeSession>(QStringLiteral("Amy@Example.com"), QStringLiteral("T2")), QStringLiteral("p2"));
        registry()->addConnChannel(std::make_shared<FakeSession>(QStringLiteral("Amy@Example.com"), QStringLiteral("T3")), QStringLiteral("p3"));
        registry()->addConnChannel(std::make_shared<FakeSession>(QStringLiteral("web@example.com"), QStringLiteral("T4"), false),
                                   QStringLiteral("p4"));
        PropagatedDataPulls::Hooks hooks;
        hooks.run = [](std::function<void()> work) { work(); };
        hooks.applyAccount = [this](const QString &account, const QString &text, const QString &profile) {
            applied.append(QStringList{account, text, profile}.join(QLatin1Char('|')));
        };
        hooks.applyAdmin = [](const QString &, const QString &, const QString &, const QString &) {};
        hooks.pushToPersistence = [this](const QStringList &profiles) { pushed.append(profiles.join(QLatin1Char(','))); };
        pulls.setHooks(hooks);
        pulls.setPoster([this](const QString &url, const QString &body, URLError *) -> std::optional<QJsonValue> {
            requests.append(url + body);
            return reply;
        });
    }
    void TearDown() override
    {
        for (const char *profile : {"p1", "p2", "p3", "p4"})
            registry()->removeConnChannelsforProfile(QLatin1String(profile));
    }
    static UserDS *registry() { return UserDS::userDsObject(); }
    void report(int reachable) { pulls.networkReachability({{QStringLiteral("Rechability"), reachable}}); }

    PropagatedDataPulls pulls{true};
    QStringList requests;
    QStringList applied;
    QStringList pushed;
    std::optional<QJsonValue> reply = QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("14bc1004")},
                                                  {QStringLiteral("730c560e"), urlEncode::encodePerRequirement(QStringLiteral("lines"))}};
};

} // namespace

TEST_F(PropagatedDataPullsTest, ADropAndReturnMakesOnePullForEachPollingAccount)
{
    // Reachable at start: another reachable report pulls nothing.
    report(1);
    EXPECT_TRUE(requests.isEmpty());
    report(0);
    EXPECT_TRUE(requests.isEmpty());
    report(1);
    // One request for the account, with the values of its first session that has a token, and the
    // data applied to each of its profiles; the web-socket account is not asked.
    ASSERT_EQ(requests.size(), 1);
    const QUrlQuery query(requests.first().section(QLatin1Char('?'), 1));
    EXPECT_TRUE(requests.first().startsWith(QStringLiteral("https://127.0.0.1:")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("cname"), QUrl::FullyDecoded), QStringLiteral("amy@example.com_prop_serv"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("st")), QStringLiteral("T2"));
    EXPECT_EQ(applied, (QStringList{QStringLiteral("Amy@Example.com|lines|p2"), QStringLiteral("Amy@Example.com|lines|p3")}));
    EXPECT_EQ(pushed, QStringList{QStringLiteral("p1,p2,p3,p4")});
    report(1);
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(PropagatedDataPullsTest, AWakeAfterASleepPullsAndAnEmptyReplyAppliesNothing)
{
    pulls.receiveWakeNotification();
    EXPECT_TRUE(requests.isEmpty());
    pulls.receiveSleepNotification();
    reply = QJsonArray();
    pulls.receiveWakeNotification();
    EXPECT_EQ(requests.size(), 1);
    EXPECT_TRUE(applied.isEmpty());
    // Asleep and offline: the wake pulls nothing while the network is away.
    pulls.receiveSleepNotification();
    report(0);
    pulls.receiveWakeNotification();
    EXPECT_EQ(requests.size(), 1);
}
