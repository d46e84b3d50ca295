// A session of the polling flow against the stand-in's polling paths: registration, a console
// page opening its channels and the alive pings, a backup started from the progress channel,
// progress items sent one per pass, and a page gone quiet closed again.
#include "ConsoleFixture.h"
#include "remote/AdminConsoleChannel.h"
#include "remote/ConsolePollingFlow.h"
#include "remote/ConsoleSession.h"
#include "remote/RemoteChannelsControl.h"
#include "remote/RemoteEngineServices.h"
#include "remote/PropagationChannel.h"
#include "account/ZPUtility.h"
#include "operations/ProgressChannel.h"
#include "utility/urlEncode.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace {

class Engine : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &details) override
    {
        std::lock_guard lock(mLock);
        mOperations.append(details);
    }
    void sendToProfile(const QVariantMap &, int, const QString &, const QString &, bool) override {}
    bool isNetworkReachable() const override { return true; }
    QList<QVariantMap> operations() const
    {
        std::lock_guard lock(mLock);
        return mOperations;
    }

private:
    mutable std::mutex mLock;
    QList<QVariantMap> mOperations;
};

class ConsolePollingFlowTest : public SignedInConsoleFixture {
protected:
    void SetUp() override
    {
        SignedInConsoleFixture::SetUp();
        // The account's sign-in details do not ask for the web socket: the polling flow.
        const QString details = QDir::cleanPath(homes.path() + QStringLiteral("/details/") + home + QStringLiteral("/LoginDetails.plist"));
        ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("remote_manage_websock_server"), QStringLiteral("no")}}));
        polling = service.storeDir() + QStringLiteral("/console/polling");
        ASSERT_TRUE(QDir().mkpath(polling));
        engine = std::make_shared<Engine>();
        RemoteEngineServices::install(engine);
        ConsolePollingFlow::setPauseScale(0.02);
    }
    void TearDown() override
    {
        SignedInConsoleFixture::TearDown();
        RemoteChannelsControl::instance().stopAll();
        UserDS::userDsObject()->removeAllUsersForPropagation();
        ConsolePollingFlow::setPauseScale(1.0);
        RemoteEngineServices::install(nullptr);
    }
    QVariantMap extraOverrides() const override
    {
        QVariantMap overrides = SignedInConsoleFixture::extraOverrides();
        // The polling paths are served by the service's own HTTPS port.
        overrides.insert(QStringLiteral("RemoteManagePort"), QString::number(service.port()));
        return overrides;
    }

    void leave(const QString &channel, const QJsonObject &reply)
    {
        QFile file(polling + QLatin1Char('/') + channel + QStringLiteral(".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(reply).toJson());
    }
    QList<QVariantMap> requests(const QString &path, const QString &cname) const
    {
        QList<QVariantMap> found;
        for (const QVariantMap &entry : console->journal(QStringLiteral("polling.jsonl")))
            if (entry.value(QStringLiteral("path")).toString() == path && entry.value(QStringLiteral("cname")).toString() == cname)
                found.append(entry);
        return found;
    }
    QJsonObject browsers(qint64 time) const
    {
        const QJsonObject entry{{QStringLiteral("bid"), QStringLiteral("page1")},
                                {QStringLiteral("time"), time},
                                {QStringLiteral("stage"), ZPUtility::machineIDForRemoteMange() + profile}};
        return {{QStringLiteral("type"), QStringLiteral("data")},
                {QStringLiteral("content"), QJsonObject{{QStringLiteral("browser"), QJsonArray{entry}}}}};
    }

    QString polling;
    std::shared_ptr<Engine> engine;
};

} // namespace

TEST_F(ConsolePollingFlowTest, APageOpensItsChannelsStartsABackupAndClosesWhenQuiet)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString account = QLatin1String(kUser);
    const QString mid = ZPUtility::machineIDForRemoteMange();
    leave(account + QStringLiteral("_browser"), browsers(now));
    const QString progressName = account + mid + profile + QStringLiteral("page1_progress");
    leave(progressName, {{QStringLiteral("type"), QStringLiteral("data")},
                         {QStringLiteral("seq"), 1},
                         {QStringLiteral("content"),
                          urlEncode::encodePerRequirement(QStringLiteral("<item backupsetname=\"Default BackupSet_%1\"/>").arg(profile))}});

    auto session = ConsoleSession::create();
    UserDS::userDsObject()->addConnChannel(session, profile);
    session->setParams({{QStringLiteral("userName"), account},
                        {QStringLiteral("profileName"), profile},
                        {QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("passwd"), encryptedString(QLatin1String(kPassword))},
                        {QStringLiteral("RemoteServerTime"), urlEncode::encryptServerTime(now)}});
    ASSERT_TRUE(session->shouldFollowPollingFlow());
    ASSERT_TRUE(session->pollingFlow());

    // Registered on the account's dashboard.
    ASSERT_EQ(requests(QStringLiteral("/cdpush"), account).size(), 1);
    EXPECT_EQ(requests(QStringLiteral("/cdpush"), account).first().value(QStringLiteral("ver")).toString(), QStringLiteral("vorn004"));

    // The fresh page gets its channels, the alive pings start and the account's propagation
    // channel is asked for.
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return session->progressChannels().size() == 1; }));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !requests(QStringLiteral("/push"), account + mid + profile + QStringLiteral("_sysalive")).isEmpty(); }));
    EXPECT_EQ(session->pollingFlow()->connectedBrowsers(), QStringList{QStringLiteral("page1")});
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !requests(QStringLiteral("/sub"), account + QStringLiteral("_prop")).isEmpty(); }));
    EXPECT_TRUE(UserDS::userDsObject()->userPropagation().contains(account));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !requests(QStringLiteral("/sub"), account + mid + profile + QStringLiteral("page1_req")).isEmpty(); }));

    // The console's start command starts the online backup once, however often it is polled.
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return requests(QStringLiteral("/sub"), progressName).size() >= 3; }));
    ASSERT_EQ(engine->operations().size(), 1);
    EXPECT_EQ(engine->operations().first().value(QStringLiteral("operationType")).toInt(), 0);
    EXPECT_EQ(engine->operations().first().value(QStringLiteral("operationData")).toMap().value(QStringLiteral("isRemoteAction")), true);

    // Progress items leave one per pass, in order.
    const auto progress = session->progressChannels().first();
    for (const char *item : {"<item n=\"1\"/>", "<item n=\"2\"/>", "<item n=\"3\"/>"})
        progress->requestQueue().enqueueObject(QLatin1String(item));
    // (Polls after a push go to "push" too, without a content.)
    const auto pushedItems = [&] {
        QStringList texts;
        for (const QVariantMap &entry : requests(QStringLiteral("/push"), progressName))
            if (entry.contains(QStringLiteral("content")))
                texts.append(urlEncode::decodePerRequirement(entry.value(QStringLiteral("content")).toString()));
        return texts;
    };
    // The page's opening cleared any progress left on it: a final stop of both kinds before and
    // after its channels started.
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return pushedItems().size() == 7; }));
    QStringList stops;
    QStringList pushed;
    for (const QString &text : pushedItems()) {
        if (text.contains(QLatin1String("desc=\"?fullstop\"")))
            stops.append(text.section(QLatin1String("opType=\""), 1).section(QLatin1Char('"'), 0, 0));
        else
            pushed.append(text);
    }
    EXPECT_EQ(stops, (QStringList{QStringLiteral("Backup"), QStringLiteral("Restore"), QStringLiteral("Backup"), QStringLiteral("Restore")}));
    EXPECT_EQ(pushed, (QStringList{QStringLiteral("<item n=\"1\"/>"), QStringLiteral("<item n=\"2\"/>"), QStringLiteral("<item n=\"3\"/>")}));

    // The page goes quiet (300 s without a sign): its channels stop and its record is removed.
    leave(account + QStringLiteral("_browser"), browsers(now - 300));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !requests(QStringLiteral("/cbpush"), account + QStringLiteral("_browser")).isEmpty(); }));
    const QVariantMap removal = requests(QStringLiteral("/cbpush"), account + QStringLiteral("_browser")).first();
    EXPECT_EQ(removal.value(QStringLiteral("bid")).toString(), QStringLiteral("page1"));
    EXPECT_EQ(removal.value(QStringLiteral("rm")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(session->progressChannels().isEmpty());
    EXPECT_TRUE(session->pollingFlow()->connectedBrowsers().isEmpty());
}

TEST_F(ConsolePollingFlowTest, TheListFormOfThePageRecordsOpensAndClearsPagesToo)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString account = QLatin1String(kUser);
    const QString stage = ZPUtility::machineIDForRemoteMange() + profile;
    const auto pieces = [&](qint64 time) {
        const QString mine = QStringLiteral("<item browserid=\"page2\" time=\"%1\" stage=\"%2\"/>").arg(time).arg(stage);
        const QString other = QStringLiteral("<item browserid=\"page3\" time=\"%1\" stage=\"elsewhere\"/>").arg(time);
        const QString text = urlEncode::encodePerRequirement(mine) + QStringLiteral("###") + urlEncode::encodePerRequirement(other);
        return QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("data")}, {QStringLiteral("content"), text}}};
    };
    const auto leaveList = [&](const QJsonArray &list) {
        QFile file(polling + QLatin1Char('/') + account + QStringLiteral("_browser.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(list).toJson());
    };
    leaveList(pieces(now));
    auto session = ConsoleSession::create();
    UserDS::userDsObject()->addConnChannel(session, profile);
    session->setParams({{QStringLiteral("userName"), account},
                        {QStringLiteral("profileName"), profile},
                        {QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("passwd"), encryptedString(QLatin1String(kPassword))},
                        {QStringLiteral("RemoteServerTime"), urlEncode::encryptServerTime(now)}});
    // Only the page viewing this computer and profile gets channels.
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return session->progressChannels().size() == 1; }));
    EXPECT_EQ(session->pollingFlow()->connectedBrowsers(), QStringList{QStringLiteral("page2")});
    leaveList(pieces(now - 400));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !requests(QStringLiteral("/clear"), account + QStringLiteral("_browsers")).isEmpty(); }));
    EXPECT_TRUE(session->progressChannels().isEmpty());
    EXPECT_TRUE(requests(QStringLiteral("/cbpush"), account + QStringLiteral("_browser")).isEmpty());
}

TEST(ConsolePollingFreshnessTest, ThreeHundredSecondsMakeAPageStale)
{
    using F = ConsolePollingFlow::Freshness;
    EXPECT_EQ(ConsolePollingFlow::freshness(1000, 1299), F::Fresh);
    EXPECT_EQ(ConsolePollingFlow::freshness(1000, 1300), F::Stale);
    EXPECT_EQ(ConsolePollingFlow::freshness(0, 1300), F::Unknown);
    EXPECT_EQ(ConsolePollingFlow::freshness(1000, 0), F::Unknown);
}

TEST_F(ConsolePollingFlowTest, OneAdminChannelServesAParentsSubAccountsUntilTheLastLeaves)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    signIn(QStringLiteral("127.0.0.1"), true,
           {{QStringLiteral("ParentAccount"), QStringLiteral("boss@example.com")},
            {QStringLiteral("parent_remote_manage_server_https"), QStringLiteral("127.0.0.1")}});
    RemoteChannelsControl &control = RemoteChannelsControl::instance();
    int tokens = 0;
    control.setTokenFetch([&](const QString &, const QString &, const QString &) -> std::optional<QJsonValue> {
        ++tokens;
        return QJsonObject{{QStringLiteral("token"), urlEncode::encryptServerTime(now)}};
    });
    UserDS *registry = UserDS::userDsObject();

    control.startAdminChannelforUser(QLatin1String(kUser), profile);
    ASSERT_EQ(control.adminChannels().size(), 1);
    EXPECT_EQ(control.adminChannels().first()->parentAccountName(), QStringLiteral("boss@example.com"));
    EXPECT_EQ(registry->addedSubAccountsForParentAccount(QStringLiteral("boss@example.com")), QSet<QString>{QLatin1String(kUser)});
    // The parent's policies were pulled once before the channel started, and it registered (its
    // pass, and again for the alerts event of the new installation).
    EXPECT_EQ(requests(QStringLiteral("/sub"), QStringLiteral("boss@example.com_master_prop_serv_grp")).size(), 1);
    EXPECT_GE(requests(QStringLiteral("/cdpush"), QLatin1String(kUser)).size(), 1);

    // A second sub-account of the parent joins the running channel.
    control.startAdminChannelforUser(QStringLiteral("second@example.com"), profile);
    EXPECT_EQ(control.adminChannels().size(), 1);
    EXPECT_EQ(tokens, 2);
    control.stopAdminChannelForUser(QLatin1String(kUser), profile);
    EXPECT_EQ(control.adminChannels().size(), 1);
    control.stopAdminChannelForUser(QStringLiteral("second@example.com"), profile);
    EXPECT_TRUE(control.adminChannels().isEmpty());
    EXPECT_FALSE(registry->adminUsers().contains(QStringLiteral("boss@example.com")));

    // Without an admin server no channel starts.
    signIn(QString(), true, {{QStringLiteral("ParentAccount"), QStringLiteral("boss@example.com")}});
    control.startAdminChannelforUser(QLatin1String(kUser), profile);
    EXPECT_TRUE(control.adminChannels().isEmpty());
    control.setTokenFetch(nullptr);
}

TEST_F(ConsolePollingFlowTest, APropagationChannelStaysWhileAnotherSessionOfTheAccountRemains)
{
    struct Session : ConnectedChannels {
        void setStopOperation(bool) override {}
        QString userName() const override { return QStringLiteral("amy@example.com"); }
    };
    UserDS *registry = UserDS::userDsObject();
    registry->addConnChannel(std::make_shared<Session>(), QStringLiteral("pa"));
    registry->addConnChannel(std::make_shared<Session>(), QStringLiteral("pb"));
    RemoteChannelsControl &control = RemoteChannelsControl::instance();
    control.startPropagationChannel(QStringLiteral("amy@example.com"), QStringLiteral("pa"), QStringLiteral("127.0.0.1"),
                                    QStringLiteral("MID"), QString(), QStringLiteral("b1"),
                                    urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch()), QStringLiteral("127.0.0.1"));
    control.stopPropagationChannelforUser(QStringLiteral("amy@example.com"), QStringLiteral("pa"));
    EXPECT_EQ(control.propagationChannels().size(), 1);
    EXPECT_TRUE(registry->userPropagation().contains(QStringLiteral("amy@example.com")));
    registry->removeConnChannelsforProfile(QStringLiteral("pb"));
    control.stopPropagationChannelforUser(QStringLiteral("amy@example.com"), QStringLiteral("pa"));
    EXPECT_TRUE(control.propagationChannels().isEmpty());
    EXPECT_FALSE(registry->userPropagation().contains(QStringLiteral("amy@example.com")));
    registry->removeConnChannelsforProfile(QStringLiteral("pa"));
}
