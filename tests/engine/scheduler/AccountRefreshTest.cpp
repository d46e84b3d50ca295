// The daily account refresh a scheduled start makes, driven by the watcher's tick against the
// stand-in service: what the sign-in files and the account information get, and what a blocked
// account loses.
#include "tests/support/AccountInformation.h"
#include "tests/support/LoopbackService.h"
#include "tests/engine/scheduler/SchedulerFixture.h"

#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

using Item = QuarvelScheduleItem;

struct AccountRefresh : testing::Test {
    SchedulerWorld w;
    LoopbackService service;

    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        QVariantMap table = w.bundle.table();
        table.insert(QStringLiteral("ProfileHomeFolderPath"), w.bundle.root() + QStringLiteral("/homes/%@"));
        table.insert(service.bundleOverrides());
        table.insert(QStringLiteral("OlderWebDavHost"), QStringLiteral("webdav.localhost"));
        table.insert(QStringLiteral("OlderLocationLookupURL"), service.url());
        ASSERT_TRUE(PropertyList::write(w.bundle.bundlePath() + QStringLiteral("/Localizable.plist"), table));
        reloadZPLocalizedStringTable();
        ASSERT_TRUE(PropertyList::write(w.bundle.pathForKey(QStringLiteral("RootMachineInfoPath")),
                                        QVariantMap{{QStringLiteral("machineId"), QStringLiteral("refresh-machine")}}));
        ASSERT_TRUE(service.addAccount(w.user, QStringLiteral("pw")));
        w.services->startedRecently = false;
        ASSERT_TRUE(AccountInformation::write(w.user, QVariantMap{{QStringLiteral("accstat"), QStringLiteral("Y")}},
                                              w.profile));
        ASSERT_TRUE(PropertyList::write(loginDetails(), QVariantMap{{QStringLiteral("QuarvelPassword"),
                                                                     encryptedString(QStringLiteral("pw"))}}));
        w.write({w.item(Item::Daily, w.now.addSecs(-30))});
    }

    void account(const QStringList &options)
    {
        QProcess cli;
        cli.start(LoopbackService::standinBinary(QStringLiteral("standin-service")),
                  QStringList{QStringLiteral("account"), QStringLiteral("--store"), service.storeDir(),
                              QStringLiteral("--user"), w.user} +
                      options);
        ASSERT_TRUE(cli.waitForFinished(10000) && cli.exitCode() == 0) << cli.readAllStandardError().constData();
    }
    QString loginDetails() const { return w.profilePath(w.user + QStringLiteral("/LoginDetails.plist")); }
    QString lastSignIn() const { return w.profilePath(QStringLiteral("LastUserLoginDetails.plist")); }
    void tick()
    {
        auto scheduler = w.makeScheduler();
        scheduler->readSchedulerSettingPlist();
        // The refresh never holds the job back.
        ASSERT_EQ(w.services->startsSeen().size(), 1);
    }
};

} // namespace

// A sync-kind account: both sign-in files get its servers, host aliases and the web host in place
// of the sister service's WebDAV host; the account information gets the sync servers.
TEST_F(AccountRefresh, TheSignInFilesAndTheAccountInformationGetTheServers)
{
    account({QStringLiteral("--acctype"), QStringLiteral("ZPSYNC"), QStringLiteral("--quota-server"),
             QStringLiteral("webdav.localhost")});
    tick();
    for (const QString &file : {loginDetails(), lastSignIn()}) {
        SCOPED_TRACE(file.toStdString());
        const QVariantMap d = PropertyList::readDictionary(file);
        EXPECT_EQ(d.value("UserAtServer").toString(), w.user + "@localhost::zephane");
        EXPECT_EQ(d.value("serverName").toString(), "localhost");
        EXPECT_EQ(d.value("serverIP").toString(), "127.0.0.1");
        EXPECT_EQ(d.value("quotaServername").toString(), "127.0.0.1");
        EXPECT_EQ(d.value("webServerName").toString(), "127.0.0.1");
        EXPECT_EQ(d.value("localhost").toString(), "localhost");  // the storage host's alias
        EXPECT_EQ(d.value("127.0.0.1").toString(), "localhost");  // the web host's alias
        EXPECT_EQ(d.value(w.user).toString(), "localhost");       // the account's storage host
    }
    EXPECT_EQ(PropertyList::readDictionary(loginDetails()).value("QuarvelPassword").toString(),
              encryptedString("pw"));
    const QVariantMap info = PropertyList::readDictionary(AccountInformation::path(w.user, w.profile));
    EXPECT_EQ(info.value("vornsrvrip").toString(), "127.0.0.1");
    EXPECT_EQ(info.value("vornsrvr").toString(), "localhost");
    EXPECT_EQ(info.value("vornwebsrvr").toString(), "localhost");
    EXPECT_EQ(info.value("vornwebsrvrip").toString(), "webdav.localhost");
    EXPECT_EQ(info.value("datacenter").toString(), "loopback");
    EXPECT_EQ(info.value("accstat").toString(), "Y");
    const auto items = w.read();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().quotaServername(), "127.0.0.1");
    EXPECT_EQ(items.first().serverName(), "localhost");
}

// A cancelled account drops this computer's trusted-device state; an active one keeps it.
TEST_F(AccountRefresh, ACancelledAccountLosesItsTrustedDevice)
{
    struct Case {
        const char *status;
        int trustAfter;
    };
    for (const Case &c : {Case{"cancelled", 0}, Case{"active", 1}}) {
        SCOPED_TRACE(c.status);
        account({QStringLiteral("--status"), QLatin1String(c.status)});
        QDir().mkpath(QFileInfo(ZPLoggerSupport::stringWithFormat(ZPLocalizedString("macInfoPath"), {w.user, "x"}))
                          .absolutePath());
        ZPUtilityBase::updateTrustInfoForUser(w.user, 1);
        ASSERT_EQ(ZPUtilityBase::readTrustInfoForUser(w.user), 1);
        w.services->starts.clear();
        w.write({w.item(Item::Daily, w.now.addSecs(-30))});
        tick();
        EXPECT_EQ(ZPUtilityBase::readTrustInfoForUser(w.user), c.trustAfter);
    }
}
