// The older quota checks against the service stand-in: totals and used quota reach the account's
// quota file, credentials travel only in form bodies, and a full enough account asks nothing.
#include "tests/support/LoopbackService.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileQuotaFiles.h"
#include "engine/shell/OlderQuotaChecks.h"
#include "engine/shell/OlderScheduleRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kAccount = QStringLiteral("ann");
const QString kPassword = QStringLiteral("p&USER=bob +%");
constexpr qint64 kQuota = 200LL * 1024 * 1024;

class OlderQuota : public testing::Test {
protected:
    void SetUp() override
    {
        LoopbackService::ensureApplication();
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.addAccount(kAccount, kPassword, 0, QString(), kQuota));
        // The quota file is the copy of the profile signed in with the account: this test's own.
        QVariantMap overrides = service.bundleOverrides();
        overrides.insert(QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@"));
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine, overrides);
        const QString profile = QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
        ASSERT_TRUE(QDir().mkpath(homes.path() + QLatin1Char('/') + profile));
        ProfileAccountFiles::installProfileLookup([profile](const QString &) { return QStringList{profile}; });
    }
    void TearDown() override { ProfileAccountFiles::installProfileLookup(nullptr); }

    OlderQuotaChecks checks(const QString &password = kPassword)
    {
        return OlderQuotaChecks({kAccount, password, service.url(), service.url(), service.url()});
    }

    QStringList calls()
    {
        QStringList paths;
        for (const QVariantMap &call : service.journal()) {
            EXPECT_TRUE(call.value("query").toString().isEmpty()) << "no credentials in an address";
            paths << call.value("path").toString();
        }
        return paths;
    }

    LoopbackService service;
    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle;
};

} // namespace

TEST_F(OlderQuota, ARecalculationStoresTheTotalAndTheUsedQuota)
{
    checks().updateQuota();
    const QVariantMap stored = ProfileQuotaFiles::getQuotaDetailsForUser(kAccount);
    EXPECT_DOUBLE_EQ(stored.value("TOTALQUOTASIZE").toDouble(), 200.0);
    EXPECT_EQ(calls(), (QStringList{"/cgi-bin/recalculate_mac.cgi", "/cgi-bin/quarvele_get_zephane_and_quarvel_new"}));

    service.clearJournal();
    checks().updateQuota();
    EXPECT_TRUE(calls().isEmpty()) << "a stored total needs no recalculation";
}

TEST_F(OlderQuota, AWrongPasswordLeavesTheQuotaAsItWas)
{
    ASSERT_TRUE(
        ProfileQuotaFiles::updateQuotaDetails({{"TOTALQUOTASIZE", 50.0}, {"USEDQUOTASIZE", 5.0}}, kAccount));
    checks(QStringLiteral("wrong")).recalculateQuota();
    const QVariantMap stored = ProfileQuotaFiles::getQuotaDetailsForUser(kAccount);
    EXPECT_DOUBLE_EQ(stored.value("TOTALQUOTASIZE").toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(stored.value("USEDQUOTASIZE").toDouble(), 5.0);
}

TEST_F(OlderQuota, TheTotalIsAskedForOnlyWithTenMebibytesFreeOrLess)
{
    struct Case {
        double used;
        bool asks;
    };
    for (const Case &c : {Case{39.6, true}, Case{39.4, false}}) {
        ASSERT_TRUE(ProfileQuotaFiles::updateQuotaDetails(
            {{"TOTALQUOTASIZE", 50.0}, {"USEDQUOTASIZE", c.used}}, kAccount));
        service.clearJournal();
        ControllerAccountFlags::PlanFlags flags;
        // Other credentials in the last sign-in: the server is asked.
        checks().checkForTotalQuota({{"QuarvelUsername", "bob"}}, flags);
        EXPECT_EQ(!calls().isEmpty(), c.asks) << c.used;
        EXPECT_DOUBLE_EQ(
            ProfileQuotaFiles::getQuotaDetailsForUser(kAccount).value("TOTALQUOTASIZE").toDouble(),
            c.asks ? 200.0 : 50.0);
        EXPECT_EQ(flags.personal, c.asks) << "the plan of the reply";
    }
}

// The older runner's account-status question: the state the service keeps for the account, and
// no answer at all (missing password, wrong password) counts as active.
TEST_F(OlderQuota, TheAccountStatusComesFromTheAccountServer)
{
    const auto statusAfter = [this](const char *state) {
        if (state) {
            QProcess cli;
            cli.start(LoopbackService::standinBinary(QStringLiteral("standin-service")),
                      {QStringLiteral("account"), QStringLiteral("--store"), service.storeDir(), QStringLiteral("--user"),
                       kAccount, QStringLiteral("--status"), QLatin1String(state)});
            EXPECT_TRUE(cli.waitForFinished(10000) && cli.exitCode() == 0);
        }
        OlderQuotaChecks::Settings settings{kAccount, kPassword, {}, {}, service.url()};
        return OlderQuotaChecks(settings).isAccountExpiredForUser();
    };
    using Status = OlderQuotaChecks::AccountStatus;
    EXPECT_EQ(statusAfter(nullptr), Status::Active);
    EXPECT_EQ(statusAfter("expired"), Status::Expired);
    EXPECT_EQ(statusAfter("cancelled"), Status::Cancelled);
    EXPECT_EQ(calls(), (QStringList(3, QStringLiteral("/cgi-bin/get_account_status"))));

    service.clearJournal();
    EXPECT_EQ(OlderQuotaChecks({kAccount, QStringLiteral("wrong"), {}, {}, service.url()}).isAccountExpiredForUser(),
              Status::Active);
    EXPECT_EQ(OlderQuotaChecks({kAccount, QString(), {}, {}, service.url()}).isAccountExpiredForUser(), Status::Active);
    EXPECT_EQ(calls().size(), 1) << "without a password nothing is asked";
}

// The older runner asks the account server when the transfer engine refused the sign-in without a
// reason: an expired or cancelled account is reported as such, an active one as a connection fault.
TEST_F(OlderQuota, ARefusedSignInWithoutAReasonIsExplainedByTheAccountServer)
{
    const QDateTime now(QDate(2026, 12, 15), QTime(10, 0));
    QStringList session;
    int scheduleType = 0;
    bool autoSync = false;
    const auto reportAfter = [&](const char *state) {
        session.clear();
        if (state) {
            QProcess cli;
            cli.start(LoopbackService::standinBinary(QStringLiteral("standin-service")),
                      {QStringLiteral("account"), QStringLiteral("--store"), service.storeDir(),
                       QStringLiteral("--user"), kAccount, QStringLiteral("--status"), QLatin1String(state)});
            EXPECT_TRUE(cli.waitForFinished(10000) && cli.exitCode() == 0);
        }
        QuarvelScheduleItem due;
        due.setUsername(kAccount);
        due.setFrequency(2);
        due.setScheduleTime(now.addSecs(-5 * 60));
        due.setStatus(0);
        due.setScheduleType(scheduleType);
        OlderScheduleRunner::Items items{due};
        QStringList alerts;
        OlderScheduleRunner::Services s;
        s.profile = [] { return QStringLiteral("ann"); };
        s.readItems = [&](const QString &) { return std::optional(items); };
        s.updateItems = [&](const QString &,
                            const std::function<bool(OlderScheduleRunner::Items &)> &change) {
            return change(items);
        };
        s.executeScheduledJob = [](const QString &, const QString &, const QuarvelScheduleItem &) {
            return LegacyJobHooks::JobStart{false, QStringLiteral("@ERROR: auth failed on module home"), {}};
        };
        s.alert = [&](const QString &, const QString &message) { alerts << message; };
        s.clock = [&] { return now; };
        s.accountStatus = [this](const QString &account) {
            return OlderQuotaChecks({account, kPassword, {}, {}, service.url()}).isAccountExpiredForUser();
        };
        s.sessionLog = [&](const QString &line) { session << line; };
        s.autoSyncEnabled = [&](const QString &account, const QString &profile) {
            EXPECT_EQ(account, kAccount);
            EXPECT_EQ(profile, QStringLiteral("ann"));
            return autoSync;
        };
        s.sessionLogTime = [] { return QStringLiteral("12-15-2026 10:00:00"); };
        OlderScheduleRunner(std::move(s)).readReferenceFile();
        return alerts;
    };
    const QString connection =
        QStringLiteral("Failed to login to 'ann' account. Possible reason: Ensure that you do "
                       "not have an intermittent internet connection.");
    const auto sessionOf = [&](const char *mode) {
        return QStringList{
            QStringLiteral("Details of Scheduled data: Scheduled Date and time : 2026-12-15 09:55:00 "
                           "Scheduled frequency : Daily"),
            QStringLiteral("Start Time: 12-15-2026 10:00:00\n"), QLatin1String(mode), connection};
    };
    EXPECT_EQ(reportAfter(nullptr), QStringList{connection});
    EXPECT_EQ(session,
              sessionOf("Mode : Scheduled Backup Options : Standard Mode : Compression on transmission, "
                        "Mirroring "));
    // A restore item of an account with automatic sync on says so in its mode line.
    scheduleType = 1;
    autoSync = true;
    EXPECT_EQ(reportAfter(nullptr), QStringList{connection});
    EXPECT_EQ(session,
              sessionOf("Mode : Scheduled Restore Options : Standard Mode : Compression on transmission, "
                        "Mirroring , Autosync enabled"));
    scheduleType = 0;
    EXPECT_EQ(reportAfter("expired"),
              QStringList{"Unable to connect to the server. \nReason: account 'ann' has expired."});
    EXPECT_TRUE(session.isEmpty()) << session.join(u'|').toStdString();
    EXPECT_EQ(reportAfter("cancelled"),
              QStringList{"Unable to connect to the server.\nReason: Account 'ann' has been canceled."});
    EXPECT_TRUE(session.isEmpty()) << session.join(u'|').toStdString();
    EXPECT_EQ(calls(), (QStringList(4, QStringLiteral("/cgi-bin/get_account_status"))));
}
