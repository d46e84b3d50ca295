// The admin channel against the stand-in's polling paths: registrations per sub-account and
// profile, status events, policy data taken once, and a refused token renewed.
#include "tests/support/ConsoleStandin.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/remote/AdminChannelToken.h"
#include "engine/remote/AdminConsoleChannel.h"
#include "engine/remote/RemoteLoginToken.h"
#include "common/utility/urlEncode.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

class AdminConsoleChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.addAccount(QStringLiteral("boss@example.com"), QStringLiteral("boss-pass")));
        ASSERT_TRUE(service.addAccount(QStringLiteral("sub@example.com"), QStringLiteral("sub-pass")));
        console = std::make_unique<ConsoleStandin>(service);
        QVariantMap overrides = service.bundleOverrides();
        overrides.insert(QStringLiteral("RemoteManagePort"), QString::number(service.port()));
        // Profiles' homes (their status files) lie in the test's own folder.
        ASSERT_TRUE(homes.isValid());
        overrides.insert(QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@"));
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine, overrides);
        bundle->pathForKey(QStringLiteral("RemoteTraceFile"));
        polling = service.storeDir() + QStringLiteral("/console/polling");
        ASSERT_TRUE(QDir().mkpath(polling));
    }

    std::unique_ptr<AdminConsoleChannel> channel()
    {
        const ChannelParams params(QStringLiteral("sub@example.com"), QStringLiteral("p1"), QStringLiteral("127.0.0.1"),
                                   QString::number(service.port()), QStringLiteral("MID9"), QStringLiteral("box"), QString(),
                                   QStringLiteral("127.0.0.1"));
        auto made = std::make_unique<AdminConsoleChannel>(params, QStringLiteral("boss@example.com"));
        AdminConsoleChannel::Hooks hooks;
        hooks.subAccounts = [](const QString &) {
            return QMap<QString, QStringList>{{QStringLiteral("sub@example.com"), {QStringLiteral("p1"), QStringLiteral("p2")}},
                                              {QStringLiteral("other@example.com"), {QStringLiteral("p3")}}};
        };
        hooks.applyPolicy = [this](const QString &parent, const QString &text) { applied.append(parent + ":" + text); };
        hooks.renewToken = [this](const QString &parent) {
            ++renewals;
            return RemoteLoginToken::tokenOf(
                AdminChannelToken::fetch(QStringLiteral("sub@example.com"), encryptedString(QStringLiteral("sub-pass")), parent));
        };
        hooks.accountStatus = [](const QString &, const QString &alive) { return alive + QStringLiteral("_1"); };
        made->setHooks(hooks);
        made->setRegisterInterval(std::chrono::hours(1));
        made->setAuthFailurePause(std::chrono::milliseconds(10));
        return made;
    }

    void write(const QString &name, const QByteArray &text)
    {
        QFile file(polling + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QList<QVariantMap> requests(const QString &path) const
    {
        QList<QVariantMap> found;
        for (const QVariantMap &entry : console->journal(QStringLiteral("polling.jsonl")))
            if (entry.value(QStringLiteral("path")).toString() == path)
                found.append(entry);
        return found;
    }

    QTemporaryDir homes;
    LoopbackService service;
    std::unique_ptr<ConsoleStandin> console;
    std::unique_ptr<TestBundle> bundle;
    QString polling;
    QStringList applied;
    int renewals = 0;
};

} // namespace

TEST_F(AdminConsoleChannelTest, RegistersEverySubAccountProfileAndEventsOfItsAccountsOnly)
{
    auto admin = channel();
    admin->adminPropagationServerTime(urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch()));
    QList<QVariantMap> sent = requests(QStringLiteral("/cdpush"));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent.at(0).value(QStringLiteral("aname")).toString(), QStringLiteral("boss@example.com"));
    EXPECT_EQ(sent.at(2).value(QStringLiteral("cname")).toString(), QStringLiteral("sub@example.com"));
    EXPECT_EQ(sent.at(0).value(QStringLiteral("ver")).toString(), QStringLiteral("vorn004"));
    EXPECT_EQ(sent.at(0).value(QStringLiteral("as")).toString(), QStringLiteral(" "));
    EXPECT_FALSE(sent.at(0).contains(QStringLiteral("la")));

    admin->logOperationStatus({{QStringLiteral("UserName"), QStringLiteral("stranger@example.com")},
                               {QStringLiteral("ProfileName"), QStringLiteral("p9")},
                               {QStringLiteral("Type"), QStringLiteral("LastActivity")}});
    EXPECT_EQ(requests(QStringLiteral("/cdpush")).size(), 3);
    // The parent itself counts; a last-activity event carries "la".
    admin->logOperationStatus({{QStringLiteral("UserName"), QStringLiteral("boss@example.com")},
                               {QStringLiteral("ProfileName"), QStringLiteral("p4")},
                               {QStringLiteral("Type"), QStringLiteral("LastActivity")}});
    sent = requests(QStringLiteral("/cdpush"));
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent.last().value(QStringLiteral("pname")).toString(), QStringLiteral("p4"));
    EXPECT_TRUE(sent.last().contains(QStringLiteral("la")));

    // Unreachable: nothing is registered.
    admin->setRemoteReachability(false);
    EXPECT_EQ(admin->registerAdminUser(), 0);
}

// A sub-account's backup status and alerts reach the parent's dashboard through the channel's own
// record of them: a polling-flow session keeps none.
TEST_F(AdminConsoleChannelTest, ABackupsStatusAndItsAlertReachTheParentsDashboard)
{
    const QString user = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    ASSERT_TRUE(QDir().mkpath(homes.path() + QLatin1Char('/') + user));
    auto admin = channel();
    AdminConsoleChannel::Hooks hooks;
    hooks.subAccounts = [user](const QString &) { return QMap<QString, QStringList>{{QStringLiteral("sub@example.com"), {user}}}; };
    hooks.applyPolicy = [](const QString &, const QString &) {};
    hooks.renewToken = [](const QString &) { return QString(); };
    hooks.accountStatus = [](const QString &, const QString &alive) { return alive + QStringLiteral("_0"); };
    admin->setHooks(hooks);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    admin->adminPropagationServerTime(urlEncode::encryptServerTime(now));
    const auto status = [&](const QString &code, const QString &alert) {
        QVariantMap data{{QStringLiteral("Status"), code}};
        if (!alert.isEmpty())
            data.insert(QStringLiteral("AlertString"), alert);
        admin->logOperationStatus({{QStringLiteral("UserName"), QStringLiteral("sub@example.com")},
                                   {QStringLiteral("ProfileName"), user},
                                   {QStringLiteral("Type"), QStringLiteral("BackupStatus")},
                                   {QStringLiteral("Data"), data}});
        return requests(QStringLiteral("/cdpush")).last();
    };

    // The status is stamped with the channel's server time (its clock may have ticked on).
    const auto stampedAfterStart = [now](const QString &lbs, const QString &code) {
        return lbs.endsWith(QLatin1Char('_') + code) && lbs.section(QLatin1Char('_'), 0, 0).toLongLong() >= now;
    };
    QVariantMap sent = status(QStringLiteral("1_0"), QStringLiteral("Your account has been blocked"));
    EXPECT_TRUE(stampedAfterStart(sent.value(QStringLiteral("lbs")).toString(), QStringLiteral("1_0")));
    EXPECT_EQ(urlEncode::decodePerRequirement(sent.value(QStringLiteral("as")).toString()),
              QStringLiteral("<item type=\"1\" errcode=\"106\"/>"));
    EXPECT_GE(sent.value(QStringLiteral("la")).toString().toLongLong(), now);
    // A backup that succeeds clears its alert.
    sent = status(QStringLiteral("0_0"), QString());
    EXPECT_TRUE(stampedAfterStart(sent.value(QStringLiteral("lbs")).toString(), QStringLiteral("0_0")));
    EXPECT_EQ(sent.value(QStringLiteral("as")).toString(), QStringLiteral(" "));
}

TEST_F(AdminConsoleChannelTest, ARefusedTokenIsRenewedAndPolicyDataIsTakenOnce)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The service refuses tokens older than ten minutes ago; the channel starts with an older one.
    write(QStringLiteral("refused-before"), QByteArray::number(now - 600));
    auto admin = channel();
    admin->adminPropagationServerTime(urlEncode::encryptServerTime(now - 3600));
    admin->cycle();
    EXPECT_EQ(admin->retryCountForAuthFail(), 1);
    EXPECT_EQ(renewals, 1);
    EXPECT_GE(urlEncode::decrtyptServerTime(admin->serverTime()).toLongLong(), now - 600);

    const QJsonObject policy{{QStringLiteral("870a8a4e"), QStringLiteral("35fabc48")},
                             {QStringLiteral("7a36226d"), 0},
                             {QStringLiteral("seq"), 3},
                             {QStringLiteral("730c560e"), urlEncode::encodePerRequirement(QStringLiteral("policy-lines"))}};
    write(QStringLiteral("boss@example.com_master_prop_grp.json"), QJsonDocument(policy).toJson());
    admin->cycle();
    admin->cycle();
    EXPECT_EQ(applied, QStringList{QStringLiteral("boss@example.com:policy-lines")});
    EXPECT_EQ(requests(QStringLiteral("/sub")).last().value(QStringLiteral("cname")).toString(),
              QStringLiteral("boss@example.com_master_prop_grp"));

    // Later refusals count on; each is renewed after the pause.
    write(QStringLiteral("refused-before"), QByteArray::number(now + 100000));
    admin->cycle();
    EXPECT_EQ(admin->retryCountForAuthFail(), 2);
    EXPECT_EQ(renewals, 2);
}

TEST(AdminConsoleAlertsTest, EachCodeOnceWithItsType)
{
    const QVariantMap file{{QStringLiteral("AlertsArray"), QVariantList{201, 103}},
                           {QStringLiteral("BackupAlerts"), QVariantList{201}}};
    EXPECT_EQ(AdminConsoleChannel::alertItems(file),
              QStringLiteral("<item type=\"1\" errcode=\"103\"/><item type=\"2\" errcode=\"201\"/>"));
    EXPECT_EQ(AdminConsoleChannel::alertItems({}), QString());
}
