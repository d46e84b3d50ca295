// The older job path's account-details call against the stand-in service, the reply rules
// (status letters, server fields, the WebDAV host) and the host-pair and default-key lookups.
#include "tests/support/AccountInformation.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/AccountServerLookups.h"
#include "common/platform/TcpPeerCredentials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QString kAccount = QStringLiteral("ann");

class AccountLookups : public ::testing::Test {
protected:
    void start(bool withService)
    {
        LoopbackService::ensureApplication();
        profile = TcpPeerCredentials::userNameForUid(::geteuid());
        QVariantMap overrides{{"ProfileHomeFolderPath", homes.path() + "/%@"},
                              {"AccountServerURL", "https://127.0.0.1:9"}};
        // The sister service's hosts are settings; here they name loopback.
        for (int pair = 1; pair <= 5; ++pair) {
            overrides.insert(QString("OlderWebSiteHost%1").arg(pair), QString("web%1.localhost").arg(pair));
            overrides.insert(QString("OlderAccountServerHost%1").arg(pair), QString("accounts%1.localhost").arg(pair));
        }
        overrides.insert("OlderWebDavHost", "webdav.localhost");
        overrides.insert("OlderSisterDomain", "localhost");
        if (withService) {
            ASSERT_TRUE(service.start());
            overrides.insert(service.bundleOverrides());
            overrides.insert("OlderLocationLookupURL", service.url());
            overrides.insert("ServerLookupURL", service.url());
        }
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine, overrides);
        // The account's information is the copy of the profile signed in with it.
        signedIn = std::make_unique<AccountInformation::SignedIn>(profile);
        userInfo = AccountInformation::path(kAccount, profile);
        ASSERT_TRUE(AccountInformation::write(kAccount, QVariantMap{{"accstat", "old"}}, profile));
        const QString home = homes.path() + '/' + profile;
        marker = StandardPath::standardize(ZPLocalizedString("AccountCanceledFilePath").replace("~", home));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(marker).path()));
        QDir().mkpath(QFileInfo(bundle->pathForKey("DaemonTraceFilePath")).path());
    }
    QString storedStatus() const { return PropertyList::readDictionary(userInfo).value("accstat").toString(); }
    void writeMarker()
    {
        QFile file(marker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir homes;
    LoopbackService service;
    std::unique_ptr<TestBundle> bundle;
    std::unique_ptr<AccountInformation::SignedIn> signedIn;
    QString profile;
    QString userInfo;
    QString marker;
    AccountServerState state;
};

struct ReplyCase {
    const char *name;
    QVariantMap reply;
    bool usable;
    QString status;     // stored afterwards
    bool markerStays;
    QString server;
    std::optional<QString> quotaServer;
};

void PrintTo(const ReplyCase &c, std::ostream *out)
{
    *out << c.name;
}

class AccountReplies : public AccountLookups, public testing::WithParamInterface<ReplyCase> {};

} // namespace

TEST_P(AccountReplies, TheReplyDecidesStatusMarkerAndServers)
{
    const ReplyCase &c = GetParam();
    start(false);
    writeMarker();
    state.serverName = "old.storage";
    state.quotaServerName = "old.quota";
    AccountServerLookups lookups(state, kAccount, profile);
    EXPECT_EQ(lookups.applyAccountDetails(kAccount, c.reply), c.usable);
    EXPECT_EQ(storedStatus(), c.status);
    EXPECT_EQ(QFileInfo::exists(marker), c.markerStays);
    EXPECT_EQ(state.serverName, c.server);
    EXPECT_EQ(state.quotaServerName, c.quotaServer);
}

INSTANTIATE_TEST_SUITE_P(
    Legacy, AccountReplies,
    testing::Values(
        ReplyCase{"ActiveUnlistedTypeKeepsServers", {{"accstat", "Y"}, {"acctype", "OTHER"}, {"server2", "x"}},
                  true, "Y", false, "old.storage", "old.quota"},
        ReplyCase{"CancelledKeepsTheMarker", {{"accstat", "C"}, {"acctype", "QUARVEL"}, {"server2", "x"}},
                  false, "C", true, "old.storage", "old.quota"},
        ReplyCase{"Expired", {{"accstat", "E"}}, false, "E", false, "old.storage", "old.quota"},
        ReplyCase{"Maintenance", {{"accstat", "M"}}, false, "M", false, "old.storage", "old.quota"},
        ReplyCase{"PasswordRefusalStoresNothing", {{"message", "FAILURE"}, {"accstat", "C"}}, false, "old", true,
                  "old.storage", "old.quota"},
        ReplyCase{"UnknownStatusGoesOnWithoutStoring",
                  {{"accstat", "Z"}, {"acctype", "ZPSYNC"}, {"vornsrvrip", "s.example"}, {"vornwebsrvr", "w"}},
                  true, "old", false, "s.example", "w"},
        ReplyCase{"WebDavHostBecomesTheFirstAccountServer",
                  {{"accstat", "Y"}, {"acctype", "ZPWIN"}, {"server2", "s2"}, {"server5", "webdav.localhost"}},
                  true, "Y", false, "s2", "accounts1.localhost"}),
    [](const testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

TEST_F(AccountLookups, TheCallPostsEscapedValuesAndTakesTheServers)
{
    start(true);
    const QString user = "ann&x=1";
    const QString password = "p&w=d %";
    ASSERT_TRUE(service.addAccount(user, password));
    state.isVornUser = true;
    state.useSSL = true;
    AccountServerLookups lookups(state, kAccount, profile);
    ASSERT_TRUE(lookups.getZephaneDetailsForUser(user, password));

    QList<QVariantMap> posts;
    for (const QVariantMap &call : service.journal())
        if (call.value("path") == "/cgi-bin/v1/user-details.cgi")
            posts << call;
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().value("method").toString(), "POST");
    EXPECT_EQ(posts.first().value("contentType").toString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(posts.first().value("body").toByteArray(), "username=ann%26x%3D1&password=p%26w%3Dd%20%25");
    EXPECT_EQ(storedStatus(), "Y");
    EXPECT_EQ(state.serverName, "127.0.0.1");
    EXPECT_EQ(state.userAtServer, user + "@localhost::zephane");

    // A wrong password is refused and stores nothing.
    state.serverName = "kept";
    EXPECT_FALSE(lookups.getZephaneDetailsForUser(user, "wrong"));
    EXPECT_EQ(state.serverName, "kept");
}

TEST_F(AccountLookups, AnUnreachableServerIsNoAccount)
{
    start(false);
    state.isVornUser = true;
    AccountServerLookups lookups(state, kAccount, profile);
    EXPECT_FALSE(lookups.getZephaneDetailsForUser(kAccount, "pw"));
    EXPECT_EQ(storedStatus(), "old");
}

TEST_F(AccountLookups, HostPairsAndTheDefaultKey)
{
    start(false);
    AccountServerLookups lookups(state, kAccount, profile);
    lookups.getServername("web3.localhost"); // pair 3
    EXPECT_EQ(state.quotaServerName, "accounts3.localhost");
    lookups.getServername("web4.localhost"); // pairs 4 and 5 move nothing
    EXPECT_EQ(state.quotaServerName, "accounts3.localhost");
    EXPECT_EQ(AccountServerLookups::getServername1("accounts5.localhost"), "web5.localhost");
    EXPECT_EQ(AccountServerLookups::getServername1("elsewhere"), std::nullopt);

    const QString keyFile = StandardPath::standardize(ZPLocalizedString("DefaultKeyPath").replace("%@", kAccount));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(keyFile).path()));
    EXPECT_FALSE(lookups.isDefaultKeySetForUser(kAccount));
    ASSERT_TRUE(PropertyList::write(keyFile, QVariantMap{{kAccount, "default"}}));
    EXPECT_FALSE(lookups.isDefaultKeySetForUser(kAccount));
    ASSERT_TRUE(PropertyList::write(keyFile, QVariantMap{{kAccount, "DEFAULT"}}));
    EXPECT_TRUE(lookups.isDefaultKeySetForUser(kAccount));
}

TEST_F(AccountLookups, ServerLookupsAgainstTheScripts)
{
    start(true);
    const QString user = "bo b&x";
    const QString password = "p&w=d";
    ASSERT_TRUE(service.addAccount(user, password));
    AccountServerLookups lookups(state, kAccount, profile);

    // An unknown account's location changes nothing but still counts.
    lookups.getLocationAll("nobody");
    EXPECT_EQ(state.serverName, "");
    lookups.getLocationAll(user);
    EXPECT_EQ(state.getLocationAllCallCount, 2);
    EXPECT_EQ(state.serverName, "127.0.0.1");
    EXPECT_EQ(state.quotaServerName, "127.0.0.1");
    EXPECT_EQ(state.userAtServer, user + "@127.0.0.1::zephane");

    state = {};
    EXPECT_FALSE(lookups.fetchServerIP(user, "wrong"));
    EXPECT_EQ(state.quotaServerName, std::nullopt);
    EXPECT_TRUE(lookups.fetchServerIP(user, password));
    EXPECT_EQ(state.serverName, "127.0.0.1");
    EXPECT_EQ(state.quotaServerName, "127.0.0.1");

    // Names and passwords reach the scripts as single encoded values.
    QStringList queries;
    for (const QVariantMap &call : service.journal())
        if (call.value("path").toString().startsWith("/cgi-bin/get_"))
            queries << call.value("method").toString() + ' ' + call.value("query").toString();
    EXPECT_EQ(queries, (QStringList{"GET user=nobody", "GET user=bo%20b%26x",
                                    "GET username=bo%20b%26x&password=wrong",
                                    "GET username=bo%20b%26x&password=p%26w%3Dd"}));

    // Local-server mode answers without asking.
    state = {};
    state.localServer = true;
    EXPECT_TRUE(lookups.fetchServerIP(user, password));
    EXPECT_EQ(state.serverName, "");
}

TEST_F(AccountLookups, UnusableLookupRepliesChangeNothing)
{
    start(false);
    AccountServerLookups lookups(state, kAccount, profile);
    state.serverName = "kept";
    state.quotaServerName = "quota";
    for (const QString reply : {"web.elsewhere s1 a b q1", "web.localhost s1 a b", "web.localhost", "",
                                "xlocalhost s1 a b q1"})
        lookups.applyLocationReply(kAccount, reply);
    EXPECT_EQ(state.serverName, "kept");
    EXPECT_EQ(state.quotaServerName, "quota");
    lookups.applyLocationReply(kAccount, "w.localhost s1 a b webdav.localhost");
    EXPECT_EQ(state.serverName, "s1");
    EXPECT_EQ(state.quotaServerName, "accounts1.localhost");

    // Short lines are no answer; a missing answer drops only the quota server.
    EXPECT_TRUE(lookups.applyServerLookupReply(kAccount, "Vorn Server Hostname: \nshort"));
    EXPECT_EQ(state.serverName, "s1");
    EXPECT_TRUE(lookups.applyServerLookupReply(kAccount, ""));
    EXPECT_EQ(state.quotaServerName, std::nullopt);
    state.serverName.clear();
    EXPECT_FALSE(lookups.applyServerLookupReply(kAccount, "one line only"));
}

// A file counts when it is there and readable; a folder counts as well, a missing path does not.
TEST(AccountLookupsFiles, AValidFileExistsAndIsReadable)
{
    QTemporaryDir folder;
    const QString readable = folder.path() + "/readable";
    const QString closed = folder.path() + "/closed";
    for (const QString &path : {readable, closed}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::setPermissions(closed, QFileDevice::Permissions()));
    EXPECT_TRUE(AccountServerLookups::isValidFile(readable));
    EXPECT_TRUE(AccountServerLookups::isValidFile(folder.path()));
    EXPECT_FALSE(AccountServerLookups::isValidFile(folder.path() + "/missing"));
    EXPECT_FALSE(AccountServerLookups::isValidFile(QString()));
    // Root reads every file: the closed one only counts as unreadable for anyone else.
    EXPECT_EQ(AccountServerLookups::isValidFile(closed), ::geteuid() == 0);
}
