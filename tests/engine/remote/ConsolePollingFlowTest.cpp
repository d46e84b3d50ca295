// A session of the polling flow against the stand-in's polling paths: registration, a console
// page opening its channels and the alive pings, a backup started from the progress channel,
// progress items sent one per pass, and a page gone quiet closed again.
#include "engine/remote/ConsolePollingFlow.h"
#include "common/account/ZPUtility.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/utility/urlEncode.h"
#include "engine/operations/ProgressChannel.h"
#include "engine/remote/AdminConsoleChannel.h"
#include "engine/remote/ConsoleRemoteAccess.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/ConsoleSessionResets.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/remote/PropagationChannel.h"
#include "engine/remote/PropagationChannels.h"
#include "engine/remote/RemoteChannelsControl.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteLoginToken.h"
#include "tests/engine/remote/ConsoleSessionResetsTestAccess.h"
#include "tests/engine/remote/ConsoleSessionStarterTestAccess.h"
#include "tests/engine/remote/PollingConsoleFixture.h"
#include "tests/support/ConsolePollingFlowTestAccess.h"
#include "tests/support/RemoteChannelsControlTestAccess.h"

#include <tuple>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

namespace {

using ConsolePollingFlowTest = PollingConsoleFixture;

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
    EXPECT_EQ(ConsolePollingFlowTestAccess::connectedBrowsers(*session->pollingFlow()),
              QStringList{QStringLiteral("page1")});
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
    EXPECT_TRUE(ConsolePollingFlowTestAccess::connectedBrowsers(*session->pollingFlow()).isEmpty());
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
    EXPECT_EQ(ConsolePollingFlowTestAccess::connectedBrowsers(*session->pollingFlow()),
              QStringList{QStringLiteral("page2")});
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
    control.setTokenFetch([&](const QString &, const QString &, const QString &,
                              AdminChannelToken::Outcome *) -> std::optional<QJsonValue> {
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
    EXPECT_FALSE(control.stopAdminChannelForUser(QLatin1String(kUser), profile));
    EXPECT_EQ(control.adminChannels().size(), 1);
    EXPECT_TRUE(control.stopAdminChannelForUser(QStringLiteral("second@example.com"), profile));
    EXPECT_TRUE(control.adminChannels().isEmpty());
    EXPECT_FALSE(registry->adminUsers().contains(QStringLiteral("boss@example.com")));

    // Without an admin server no channel starts.
    signIn(QString(), true, {{QStringLiteral("ParentAccount"), QStringLiteral("boss@example.com")}});
    control.startAdminChannelforUser(QLatin1String(kUser), profile);
    EXPECT_TRUE(control.adminChannels().isEmpty());
    control.setTokenFetch(nullptr);
}

// An adopted sub-account (or "StopAllChannel") leaves its parent with every profile it had, and the
// parent's channel stops once no sub-account is left.
TEST_F(ConsolePollingFlowTest, AStoppedSubAccountLeavesItsParentOnEveryProfile)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString parent = QStringLiteral("boss@example.com");
    signIn(QStringLiteral("127.0.0.1"), true,
           {{QStringLiteral("ParentAccount"), parent},
            {QStringLiteral("parent_remote_manage_server_https"), QStringLiteral("127.0.0.1")}});
    RemoteChannelsControl &control = RemoteChannelsControl::instance();
    control.setTokenFetch([&](const QString &, const QString &, const QString &,
                              AdminChannelToken::Outcome *) -> std::optional<QJsonValue> {
        return QJsonObject{{QStringLiteral("token"), urlEncode::encryptServerTime(now)}};
    });
    UserDS *registry = UserDS::userDsObject();
    control.startAdminChannelforUser(QLatin1String(kUser), profile);
    ASSERT_EQ(control.adminChannels().size(), 1);
    // The account is also a sub-account of the parent on a second profile.
    registry->addSubaccountName(QLatin1String(kUser), QStringLiteral("other"), parent);

    ConsoleRemoteAccess().stopAdminChannelForUser(QLatin1String(kUser));
    EXPECT_TRUE(control.adminChannels().isEmpty());
    EXPECT_FALSE(registry->adminUsers().contains(parent));
    EXPECT_TRUE(registry->profilesForSubAccount(QLatin1String(kUser)).isEmpty());
    control.setTokenFetch(nullptr);
}

TEST_F(ConsolePollingFlowTest, AResetOfTheParentGivesEverySubAccountTheAdminAddressBeforeItsChannelRestarts)
{
    // The engine's side records the address written into each sub-account's sign-in files and
    // whether that sub-account had joined the parent's channel again at that moment.
    struct AddressRecorder : PollingEngine {
        void updateLoginDetailsForUser(const QString &account, const QString &profile, const QString &address) override
        {
            const bool joined = UserDS::userDsObject()->addedSubAccountsForParentAccount(QStringLiteral("boss@example.com")).contains(account);
            written.append(QStringList{account, profile, address, joined ? QStringLiteral("joined") : QStringLiteral("not joined")});
        }
        QList<QStringList> written;
    };
    auto recorder = std::make_shared<AddressRecorder>();
    RemoteEngineServices::install(recorder);

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString parent = QStringLiteral("boss@example.com");
    const QString second = QStringLiteral("second@example.com");
    signIn(QStringLiteral("127.0.0.1"), true,
           {{QStringLiteral("ParentAccount"), parent}, {QStringLiteral("parent_remote_manage_server_https"), QStringLiteral("127.0.0.1")}});
    RemoteChannelsControl &control = RemoteChannelsControl::instance();
    control.setTokenFetch([&](const QString &, const QString &, const QString &,
                              AdminChannelToken::Outcome *) -> std::optional<QJsonValue> {
        return QJsonObject{{QStringLiteral("token"), urlEncode::encryptServerTime(now)}};
    });
    control.startAdminChannelforUser(QLatin1String(kUser), profile);
    control.startAdminChannelforUser(second, profile);
    ASSERT_EQ(control.adminChannels().size(), 1);
    ASSERT_EQ(control.adminChannels().first()->serverIP(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(recorder->written.isEmpty());

    // The admin server moved: the profile's last sign-in names the new address (the other key of
    // the sign-in stays the session's).
    signIn(QStringLiteral("127.0.0.1"), true,
           {{QStringLiteral("ParentAccount"), parent}, {QStringLiteral("parent_remote_manage_server_https"), QStringLiteral("localhost")}});
    control.resetAdminChannelForAdmin(parent, QLatin1String(kUser), profile);

    // Each sub-account's profile got the new address before it joined the restarted channel, so
    // none joins with the old one.
    QList<QStringList> written = recorder->written;
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (QList<QStringList>{{QLatin1String(kUser), profile, QStringLiteral("localhost"), QStringLiteral("not joined")},
                                            {second, profile, QStringLiteral("localhost"), QStringLiteral("not joined")}}));
    // One channel again, for both sub-accounts, on the new address.
    ASSERT_EQ(control.adminChannels().size(), 1);
    EXPECT_EQ(control.adminChannels().first()->parentAccountName(), parent);
    EXPECT_EQ(control.adminChannels().first()->serverIP(), QStringLiteral("localhost"));
    EXPECT_EQ(UserDS::userDsObject()->addedSubAccountsForParentAccount(parent), (QSet<QString>{QLatin1String(kUser), second}));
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
    PropagationChannels::instance().startPropagationChannel(
        QStringLiteral("amy@example.com"), QStringLiteral("pa"), QStringLiteral("127.0.0.1"),
        QStringLiteral("MID"), QString(), QStringLiteral("b1"),
        urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch()), QStringLiteral("127.0.0.1"));
    control.stopPropagationChannelforUser(QStringLiteral("amy@example.com"), QStringLiteral("pa"));
    EXPECT_EQ(RemoteChannelsControlTestAccess::propagationChannels().size(), 1);
    EXPECT_TRUE(registry->userPropagation().contains(QStringLiteral("amy@example.com")));
    registry->removeConnChannelsforProfile(QStringLiteral("pb"));
    control.stopPropagationChannelforUser(QStringLiteral("amy@example.com"), QStringLiteral("pa"));
    EXPECT_TRUE(RemoteChannelsControlTestAccess::propagationChannels().isEmpty());
    EXPECT_FALSE(registry->userPropagation().contains(QStringLiteral("amy@example.com")));
    registry->removeConnChannelsforProfile(QStringLiteral("pa"));
}

// The account's remote-management addresses changed (the daily account refresh wrote them into the
// profile's last sign-in): the profile's session stays on its unchanged server, and the parent's
// admin channel is started when it has none, kept while its server is the same, and moved with
// the parent's server.
TEST_F(ConsolePollingFlowTest, AnAddressChangeStartsTheParentsAdminChannelAndMovesItWithTheParentsServer)
{
    struct Session : ConnectedChannels {
        void setStopOperation(bool stop) override { stopped = stop; }
        QString userName() const override { return QStringLiteral("consoleuser"); }
        QString serverIP() const override { return QStringLiteral("127.0.0.1"); }
        bool stopped = false;
    };
    const auto session = std::make_shared<Session>();
    UserDS::userDsObject()->addConnChannel(session, profile);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    RemoteChannelsControl &control = RemoteChannelsControl::instance();
    control.setTokenFetch([&](const QString &, const QString &, const QString &,
                              AdminChannelToken::Outcome *) -> std::optional<QJsonValue> {
        return QJsonObject{{QStringLiteral("token"), urlEncode::encryptServerTime(now)}};
    });
    ConsoleSessionResetsTestAccess::setBackground([](std::function<void()> work) { work(); });
    const QString parent = QStringLiteral("boss@example.com");
    const auto changed = [&](const QString &parentServer) {
        signIn(QStringLiteral("127.0.0.1"), true,
               {{QStringLiteral("QuarvelUsername"), QLatin1String(kUser)},
                {QStringLiteral("ParentAccount"), parent},
                {QStringLiteral("parent_remote_manage_server_https"), parentServer}});
        ConsoleSessionResets::checkForRemoteManageIpChange(PropertyList::readDictionary(signInFile), profile);
    };

    changed(QStringLiteral("127.0.0.1"));
    ASSERT_EQ(control.adminChannels().size(), 1);
    const auto first = control.adminChannels().first();
    EXPECT_EQ(first->parentAccountName(), parent);
    EXPECT_EQ(first->serverIP(), QStringLiteral("127.0.0.1"));

    changed(QStringLiteral("127.0.0.1"));
    ASSERT_EQ(control.adminChannels().size(), 1);
    EXPECT_EQ(control.adminChannels().first(), first);

    changed(QStringLiteral("localhost"));
    ASSERT_EQ(control.adminChannels().size(), 1);
    EXPECT_NE(control.adminChannels().first(), first);
    EXPECT_EQ(control.adminChannels().first()->serverIP(), QStringLiteral("localhost"));
    EXPECT_EQ(UserDS::userDsObject()->addedSubAccountsForParentAccount(parent), QSet<QString>{QLatin1String(kUser)});
    // The session's own server never moved.
    EXPECT_FALSE(session->stopped);
    EXPECT_EQ(UserDS::userDsObject()->connChannelForProfile(profile), session);

    ConsoleSessionResetsTestAccess::setBackground(nullptr);
    control.setTokenFetch(nullptr);
}

// The network came back: the profile's session is replaced and the account's admin channel, gone
// with the network, is started again.
TEST_F(ConsolePollingFlowTest, TheNetworksReturnReplacesTheSessionAndStartsTheAdminChannelAgain)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    signIn(QStringLiteral("127.0.0.1"), true,
           {{QStringLiteral("ParentAccount"), QStringLiteral("boss@example.com")},
            {QStringLiteral("parent_remote_manage_server_https"), QStringLiteral("127.0.0.1")}});
    RemoteChannelsControl &control = RemoteChannelsControl::instance();
    control.setTokenFetch([&](const QString &, const QString &, const QString &,
                              AdminChannelToken::Outcome *) -> std::optional<QJsonValue> {
        return QJsonObject{{QStringLiteral("token"), urlEncode::encryptServerTime(now)}};
    });
    control.setRestartPause(std::chrono::milliseconds(0));
    ConsoleSessionStarterTestAccess::setReplacePause(std::chrono::milliseconds(10));
    RemoteLoginToken::clearFetchTimes();
    ConsoleSessionResetsTestAccess::setBackground([](std::function<void()> work) { work(); });
    const auto before = startSession(now);
    ASSERT_TRUE(control.adminChannels().isEmpty());

    ConsoleSessionResets::restartRemoteManageAfterNetworkRechability(QLatin1String(kUser), profile);
    const auto after = UserDS::userDsObject()->connChannelForProfile(profile);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_TRUE(before->stopOperation());
    ASSERT_EQ(control.adminChannels().size(), 1);
    EXPECT_EQ(control.adminChannels().first()->parentAccountName(), QStringLiteral("boss@example.com"));

    ConsoleSessionResetsTestAccess::setBackground(nullptr);
    ConsoleSessionStarterTestAccess::setReplacePause(std::chrono::seconds(10));
    control.setRestartPause(std::chrono::seconds(10));
    control.setTokenFetch(nullptr);
}

// A session whose account moved to another console server: the account's propagation channel
// polls the old server, so it stops before the session is replaced.
TEST_F(ConsolePollingFlowTest, ASessionMovingServerStopsTheAccountsPropagationChannel)
{
    PropagationChannels::instance().startPropagationChannel(
        QLatin1String(kUser), profile, QStringLiteral("127.0.0.1"), QStringLiteral("MID"), QString(),
        QStringLiteral("b1"), urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch()),
        QStringLiteral("127.0.0.1"));
    ASSERT_EQ(RemoteChannelsControlTestAccess::propagationChannels().size(), 1);
    int resets = 0;
    ConsoleSessionResetsTestAccess::setBackground([&](std::function<void()>) { ++resets; });
    ConsoleSessionResets::resetPropagationAndRemoteManageChannels(QLatin1String(kUser), profile);
    EXPECT_TRUE(RemoteChannelsControlTestAccess::propagationChannels().isEmpty());
    EXPECT_FALSE(UserDS::userDsObject()->userPropagation().contains(QLatin1String(kUser)));
    EXPECT_EQ(resets, 1);
    ConsoleSessionResetsTestAccess::setBackground(nullptr);
}

// Another computer adopted this one: the account's sessions stop and leave the registry, each
// profile named in the trace; another account's session stays.
TEST_F(ConsolePollingFlowTest, AnAdoptionStopsTheAccountsSessionsAndTracesEachProfile)
{
    struct Session : ConnectedChannels {
        explicit Session(QString account) : account(std::move(account)) {}
        void setStopOperation(bool stop) override { stopped = stop; }
        QString userName() const override { return account; }
        QString account;
        bool stopped = false;
    };
    UserDS *registry = UserDS::userDsObject();
    const auto mine = std::make_shared<Session>(QStringLiteral("amy@example.com"));
    const auto other = std::make_shared<Session>(QStringLiteral("bob@example.com"));
    registry->addConnChannel(mine, QStringLiteral("pa"));
    registry->addConnChannel(other, QStringLiteral("pb"));
    ConsoleRemoteAccess().stopConnectedChannelForUser(QStringLiteral("amy@example.com"));
    EXPECT_TRUE(mine->stopped);
    EXPECT_FALSE(other->stopped);
    EXPECT_FALSE(registry->allConnectedChannels().contains(QStringLiteral("pa")));
    QFile trace(bundle->pathForKey(QStringLiteral("RemoteTraceFile")));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(trace.readAll());
    EXPECT_TRUE(text.contains(
        QStringLiteral("Machine adopted :stopping and removing connected channel for User:amy@example.com in Profile:pa ")))
        << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("User:bob@example.com")));
    registry->removeConnChannelsforProfile(QStringLiteral("pb"));
}

TEST_F(ConsolePollingFlowTest, AChannelStoppedInsideARequestIsGoneWhenTheStopOfAllChannelsReturns)
{
    // The channel's loop is held inside its request: its stop returns at once and the channel is
    // let go later, but never after the stop of all channels (the engine's end, a test's end).
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> inside = entered->get_future();
    auto once = std::make_shared<std::once_flag>();
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    auto returned = std::make_shared<std::atomic<bool>>(false);
    RemoteChannelsControl &control = RemoteChannelsControl::instance();
    RemoteChannelsControlTestAccess::setPoster(
        [entered, once, gate, returned](const QString &, const QString &,
                                        URLError *) -> std::optional<QJsonValue> {
            std::call_once(*once, [&] { entered->set_value(); });
            gate.wait();
            returned->store(true);
            return std::nullopt;
        });
    PropagationChannels::instance().startPropagationChannel(
        QStringLiteral("amy@example.com"), QStringLiteral("pa"), QStringLiteral("127.0.0.1"),
        QStringLiteral("MID"), QString(), QStringLiteral("b1"),
        urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch()), QStringLiteral("127.0.0.1"));
    ASSERT_EQ(RemoteChannelsControlTestAccess::propagationChannels().size(), 1);
    const std::weak_ptr<PropagationChannel> channel =
        RemoteChannelsControlTestAccess::propagationChannels().first();
    inside.wait();
    control.stopPropagationChannelforUser(QStringLiteral("amy@example.com"), QStringLiteral("pa"));
    EXPECT_TRUE(RemoteChannelsControlTestAccess::propagationChannels().isEmpty());
    // The release may already be waiting for the loop, so only the request's end is certain here.
    EXPECT_FALSE(returned->load());
    open.set_value();
    RemoteChannelsControlTestAccess::stopAll();
    EXPECT_TRUE(returned->load());
    EXPECT_TRUE(channel.expired());
    RemoteChannelsControlTestAccess::setPoster(nullptr);
}

TEST_F(ConsolePollingFlowTest, TheDrainSendsThePlainBackupSetAndTheCompressedLogList)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString account = QLatin1String(kUser);
    const QString owner = account + ZPUtility::machineIDForRemoteMange() + profile;
    const QString quarvel = home + QStringLiteral("/.local/share/Quarvel");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/docs")));
    QFile note(home + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    ASSERT_TRUE(QDir().mkpath(quarvel + QLatin1Char('/') + account));
    ASSERT_TRUE(PropertyList::write(quarvel + QLatin1Char('/') + account + QStringLiteral("/Backupset.plist"),
                                    QVariantList{home + QStringLiteral("/docs"), home + QStringLiteral("/notes.txt")}));
    // An empty local set is not sent.
    ASSERT_TRUE(PropertyList::write(quarvel + QLatin1Char('/') + account + QStringLiteral("/LocalBackupset.plist"), QVariantList{}));
    const QString when = QDateTime::currentDateTime().addSecs(-60).toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    const QString records = quarvel + QStringLiteral("/SessionLogs/New/LOGXML");
    ASSERT_TRUE(QDir().mkpath(records));
    QFile log(records + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) +
              QStringLiteral(".xml"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(QStringLiteral("<logs><record>\n<datetime>%1</datetime>\n<uname>%2</uname>\n<files>4</files>\n"
                             "<status>Completed</status>\n<duration>00:01</duration>\n<optype>1</optype>\n"
                             "<lpath>/home/a \"b\"</lpath>\n<logfile>/logs/Backup/1.log</logfile>\n<alert></alert>\n"
                             "<size>1 KB</size>\n<backedupfiles>3</backedupfiles>\n<mpc>Desk</mpc>\n</record></logs>")
                  .arg(when, account)
                  .toUtf8());
    log.close();

    const auto session = startSession(now);
    ASSERT_TRUE(session->pollingFlow());
    const QString onlineSet = owner + QStringLiteral("Default BackupSet_") + profile;
    const QString logChannel = owner.chopped(profile.size()) + QStringLiteral("_log");
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !pushedTo(logChannel).isEmpty(); }));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !pushedTo(onlineSet).isEmpty(); }));
    EXPECT_EQ(pushedTo(onlineSet), QStringList{home + QStringLiteral("/docs/\r\n") + home + QStringLiteral("/notes.txt\r\n")});
    EXPECT_TRUE(requests(QStringLiteral("/push"), owner + QStringLiteral("LocalBackupSet_") + profile).isEmpty());

    // The log list: every record an item line in the list's order, gzip compressed in base64.
    const QStringList logs = pushedTo(logChannel);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(ZPUtilityBase::decompressedStringFromString(logs.first()),
              QStringLiteral("<item optype=\"Backup\" datetime=\"%1\" duration=\"00:01\" status=\"Completed\" files=\"4\" "
                             "type=\"1\" size=\"1 KB\" bkpfiles=\"3\" filename=\"1.log\" mpc=\"Desk\" "
                             "lpath=\"/home/a &quot;b&quot;\" prof=\"%2\"/>\r\n")
                  .arg(when, profile));

    // With no records left the log item is one empty line, not compressed.
    ASSERT_TRUE(QFile::remove(log.fileName()));
    session->addLogChangesToPersistentQueue();
    session->updatePersistentStorage(false);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return pushedTo(logChannel).size() == 2; }));
    EXPECT_EQ(pushedTo(logChannel).last(), QStringLiteral("\r\n"));

    // A change that empties a set is sent, so the console does not keep showing the old set.
    ASSERT_TRUE(PropertyList::write(quarvel + QLatin1Char('/') + account + QStringLiteral("/Backupset.plist"), QVariantList{}));
    session->pushDataToDBForChannelType(QStringLiteral("OnlineBackupSet"));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return pushedTo(onlineSet).size() == 2; }));
    EXPECT_EQ(pushedTo(onlineSet).last(), QString());
}

TEST_F(ConsolePollingFlowTest, OnlyADrainAskedToChecksTheAccountStatusAndTellsTheMonitor)
{
    const QString status = QLatin1String(kUser) + ZPUtility::machineIDForRemoteMange() + profile + QStringLiteral("_accstatus");
    leave(status, {{QStringLiteral("type"), QStringLiteral("file")},
                   {QStringLiteral("content"), urlEncode::encodePerRequirement(QStringLiteral("<item disable=\"1\" block=\"0\"/>"))}});
    const auto session = startSession(QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(session->pollingFlow());
    const auto asked = [&] { return requests(QStringLiteral("/sub"), status).size(); };
    const auto told = [&] {
        QList<QVariantMap> found;
        for (const QVariantMap &message : engine->sent())
            if (message.value(QStringLiteral("type")).toString() == QLatin1String("RemoteManage"))
                found.append(message.value(QStringLiteral("data")).toMap());
        return found;
    };
    const qsizetype before = asked();
    const qsizetype toldBefore = told().size();

    session->updatePersistentStorage(false);
    EXPECT_EQ(asked(), before);
    EXPECT_EQ(told().size(), toldBefore);

    session->updatePersistentStorage(true);
    EXPECT_EQ(asked(), before + 1);
    ASSERT_EQ(told().size(), toldBefore + 1);
    EXPECT_EQ(told().last().value(QStringLiteral("ChannelType")).toString(), QStringLiteral("StartStop"));
    EXPECT_TRUE(told().last().value(QStringLiteral("disable")).toBool());
    EXPECT_FALSE(told().last().value(QStringLiteral("block")).toBool());

    // Only "1" sets either: a missing "disable" leaves it clear, as does a "block" that is not "1".
    for (const auto &[xml, disable, block] :
         {std::tuple{"<item block=\"1\"/>", false, true},
          std::tuple{"<item disable=\"1\" block=\"yes\"/>", true, false}}) {
        leave(status, {{QStringLiteral("type"), QStringLiteral("file")},
                       {QStringLiteral("content"), urlEncode::encodePerRequirement(QLatin1String(xml))}});
        const qsizetype count = told().size();
        session->updatePersistentStorage(true);
        ASSERT_EQ(told().size(), count + 1) << xml;
        EXPECT_EQ(told().last().value(QStringLiteral("disable")).toBool(), disable) << xml;
        EXPECT_EQ(told().last().value(QStringLiteral("block")).toBool(), block) << xml;
    }
}

TEST_F(ConsolePollingFlowTest, WhileAPageIsOpenTheLogListGoesAgainOnlyWhenARecordChanged)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString account = QLatin1String(kUser);
    const QString records = home + QStringLiteral("/.local/share/Quarvel/SessionLogs/New/LOGXML");
    ASSERT_TRUE(QDir().mkpath(records));
    // The first record in yesterday's day file, the second in today's.
    const auto dayFile = [&](const QString &name) {
        const QDate day = QDate::currentDate().addDays(name == QLatin1String("first") ? -1 : 0);
        return records + QLatin1Char('/') + day.toString(QStringLiteral("MM-dd-yyyy")) +
               QStringLiteral(".xml");
    };
    const auto writeRecord = [&](const QString &name) {
        QFile file(dayFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<logs><record>\n<datetime>%1</datetime>\n<uname>%2</uname>\n<optype>1</optype>\n"
                                  "<status>Completed</status>\n<logfile>/logs/Backup/%3.log</logfile>\n</record></logs>")
                       .arg(QDateTime::currentDateTime().addSecs(-60).toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")), account, name)
                       .toUtf8());
        file.close();
    };
    writeRecord(QStringLiteral("first"));
    QFile first(dayFile(QStringLiteral("first")));
    ASSERT_TRUE(first.open(QIODevice::ReadWrite));
    ASSERT_TRUE(first.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    first.close();
    leave(account + QStringLiteral("_browser"), browsers(now));
    const auto session = startSession(now);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return ConsolePollingFlowTestAccess::connectedBrowsers(*session->pollingFlow()).size() == 1;
    }));

    const QString logChannel = account + ZPUtility::machineIDForRemoteMange() + QStringLiteral("_log");
    const auto polls = [&] { return requests(QStringLiteral("/sub"), account + QStringLiteral("_browser")).size(); };
    const auto afterPolls = [&](qsizetype count) {
        const qsizetype from = polls();
        EXPECT_TRUE(ConsoleStandin::waitFor([&] { return polls() >= from + count; }));
        QThreadPool::globalInstance()->waitForDone();
        return pushedTo(logChannel).size();
    };
    // Records that did not change are not sent again at every poll.
    const qsizetype settled = afterPolls(3);
    EXPECT_EQ(afterPolls(3), settled);
    const auto sent = [&](const QString &name) {
        for (const QString &list : pushedTo(logChannel))
            if (ZPUtilityBase::decompressedStringFromString(list).contains(QStringLiteral("filename=\"%1.log\"").arg(name)))
                return true;
        return false;
    };
    EXPECT_TRUE(sent(QStringLiteral("first")));
    // A record written now reaches the open page with its next poll.
    writeRecord(QStringLiteral("second"));
    EXPECT_TRUE(ConsoleStandin::waitFor([&] { return sent(QStringLiteral("second")); }));
}

// The server of the polling flow sends a page's commands as XML items: a status request left on the
// page's command channel is answered on it as an item, through the engine's session and the
// stand-in service.
TEST_F(ConsolePollingFlowTest, APagesItemCommandIsAnsweredAsAnItem)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString account = QLatin1String(kUser);
    const QString commands = account + ZPUtility::machineIDForRemoteMange() + profile + QStringLiteral("page1_websock");
    leave(account + QStringLiteral("_browser"), browsers(now));
    leave(commands, {{QStringLiteral("type"), QStringLiteral("data")},
                     {QStringLiteral("seq"), 1},
                     {QStringLiteral("content"), urlEncode::encodePerRequirement(QStringLiteral("<item channel=\"info\" cmd=\"getlsize\"/>"))}});
    const auto session = startSession(now);
    const auto answers = [&] {
        QStringList texts;
        for (const QVariantMap &entry : requests(QStringLiteral("/websock"), commands))
            if (entry.contains(QStringLiteral("content")))
                texts.append(urlEncode::decodePerRequirement(entry.value(QStringLiteral("content")).toString()));
        return texts;
    };
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !answers().isEmpty(); }));
    const QString answer = answers().first();
    EXPECT_TRUE(answer.startsWith(QStringLiteral("<item ip=\""))) << answer.toStdString();
    EXPECT_TRUE(answer.endsWith(QStringLiteral(" lsize=\"0\"/>"))) << answer.toStdString();
}

// A reply in the service's name may declare an entity and refer to it thousands of times in one
// attribute: 34 KB that the reader would expand to 40 million characters. The item is refused
// unread, with its reason in the trace, and gets no answer.
TEST_F(ConsolePollingFlowTest, AnItemWhoseDocumentTypeDeclaresAnEntityIsRefusedUnread)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString account = QLatin1String(kUser);
    const QString commands =
        account + ZPUtility::machineIDForRemoteMange() + profile + QStringLiteral("page1_websock");
    const QString hostile =
        QStringLiteral(
            "<!DOCTYPE item [<!ENTITY a \"%1\">]><item channel=\"info\" cmd=\"getlsize\" pad=\"%2\"/>")
            .arg(QString(4000, QLatin1Char('x')), QStringLiteral("&a;").repeated(10000));
    leave(account + QStringLiteral("_browser"), browsers(now));
    leave(commands, {{QStringLiteral("type"), QStringLiteral("data")},
                     {QStringLiteral("seq"), 1},
                     {QStringLiteral("content"), urlEncode::encodePerRequirement(hostile)}});
    const auto session = startSession(now);
    const auto traced = [&] {
        QFile trace(bundle->pathForKey(QStringLiteral("RemoteTraceFile")));
        return trace.open(QIODevice::ReadOnly) &&
               QString::fromUtf8(trace.readAll())
                   .contains(
                       QStringLiteral("Websock channel: request not read (refused: it declares an entity)"));
    };
    ASSERT_TRUE(ConsoleStandin::waitFor(traced, 20000));
    for (const QVariantMap &entry : requests(QStringLiteral("/websock"), commands))
        EXPECT_FALSE(entry.contains(QStringLiteral("content"))) << "the refused item was answered";
}
