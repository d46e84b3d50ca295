#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestBundle.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "app/shell/QVSyncAccount.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kAccount = QStringLiteral("Sync.User@example.com");
const QString kPassword = QStringLiteral("sync pass&1");

struct RecordingSyncTab : QVSyncAccountHost {
    QStringList calls;
    QList<QPair<QString, QVariantMap>> signals_;
    void stopSyncActivateAnimationWithError(const QString &text) override { calls << "stop:" + text; }
    void loadSyncWindowWithButtonOption(const QString &option) override { calls << "window:" + option; }
    void handleSyncEnable() override { calls << "handleSyncEnable"; }
    void enableSync() override { calls << "enableSync"; }
    void disableSyncInCaseOfLoginFail(bool fromLogin) override
    {
        calls << QString("disable:%1").arg(fromLogin);
    }
    void showSyncEnableError() override { calls << "showSyncEnableError"; }
    void removeFolderFromSideBar() override { calls << "removeFolderFromSideBar"; }
    void displayFolderOnSidebar() override { calls << "displayFolderOnSidebar"; }
    void displaySyncView() override { calls << "displaySyncView"; }
    void restartSyncHelper() override { calls << "restartSyncHelper"; }
    void postSessionSignal(const QString &name, const QVariantMap &info) override
    {
        signals_.append({name, info});
    }
};

QString file(const char *key, const QString &account = QString())
{
    return QVAccountFiles::setting(QString::fromLatin1(key), account);
}

class SyncAccountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shelltest::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.addAccount(kAccount, kPassword));
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Windowed, service.bundleOverrides());
        bundle->pathForKey("AppInterfaceTraceFilePath");
        home = QDir::homePath();
        ZPUtilityBase::setTabViewPlanType(0);
        sync = std::make_unique<QVSyncAccount>(tab,
                                               QVSyncAccount::Account{kAccount, kPassword, QString(), true});
    }

    void waitForReplies() { QTRY_VERIFY_WITH_TIMEOUT(!QVSyncAccountTestAccess::isWaiting(*sync), 20000); }
    int calls(const QString &path) const
    {
        int count = 0;
        for (const QVariantMap &call : service.journal())
            count += call.value("path").toString() == path;
        return count;
    }
    // Signs in to sync the way the user's "Activate" does: creation, then the sync sign-in.
    void activate()
    {
        sync->performSyncLogin();
        waitForReplies();
        ASSERT_EQ(tab.calls, QStringList{"window:Activate"});
        tab.calls.clear();
        sync->createSyncUser();
        waitForReplies();
    }

    LoopbackService service;
    std::unique_ptr<TestBundle> bundle;
    RecordingSyncTab tab;
    std::unique_ptr<QVSyncAccount> sync;
    QString home;
};

TEST_F(SyncAccountTest, TheSyncFolderIsNamedByWhatIsRecordedAndWhatExists)
{
    const QString lower = kAccount.toLower();
    const QString cloud = home + "/Cloud-Drive";
    const QString elsewhere = home + "/elsewhere";
    struct Case {
        const char *name;
        QVariantMap references;
        QStringList existing;
        QString location;
        QString expected;
    };
    const Case cases[] = {
        {"nothing recorded or on disk", {}, {}, {}, cloud},
        {"own suffixed folder exists, nothing recorded", {}, {cloud + "_" + lower}, {}, cloud + "_" + lower},
        {"another account recorded the home folder",
         {{"other@example.com", cloud}},
         {},
         {},
         cloud + "_" + lower},
        {"recorded for this account",
         {{"other@example.com", cloud}, {lower, home + "/mine"}},
         {},
         {},
         home + "/mine"},
        {"recorded under another location",
         {{lower, home + "/mine/Cloud-Drive"}},
         {},
         elsewhere,
         elsewhere + "/Cloud-Drive"},
        {"recorded under the asked location",
         {{lower, elsewhere + "/Cloud-Drive"}},
         {},
         elsewhere,
         elsewhere + "/Cloud-Drive"},
        {"others recorded, the base exists",
         {{"other@example.com", home + "/x"}},
         {cloud},
         {},
         cloud + "_" + lower},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(cloud).removeRecursively();
        QDir(cloud + "_" + lower).removeRecursively();
        QFile::remove(file("SyncFolderReference"));
        if (!c.references.isEmpty()) {
            ASSERT_TRUE(PropertyList::write(file("SyncFolderReference"), c.references));
        }
        for (const QString &folder : c.existing)
            ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(sync->syncContainerPathForUser("ignored", c.location), c.expected);
    }
}

TEST_F(SyncAccountTest, ActivatingCreatesTheSyncAccountAndWritesTheFilesWithTheRepliesValues)
{
    activate();
    EXPECT_EQ(calls("/quarvele/appjsp/QVELiteSyncAccountConfigure.jsp"), 1);
    EXPECT_EQ(calls("/cgi-bin/v1/user-details.cgi"), 2);
    EXPECT_EQ(calls("/sc/cgi-bin/get_qvsync_vorn_details_xml_ip.cgi"), 1);
    // Started by the user, not by the sign-in: the tab turns sync on.
    EXPECT_EQ(tab.calls, QStringList{"enableSync"});

    const QString lower = kAccount.toLower();
    const QVariantMap details = PropertyList::readDictionary(file("SyncDetailsFilePath", kAccount));
    EXPECT_EQ(details.value("Quarvel username").toString(), lower);
    EXPECT_EQ(decryptedString(details.value("Quarvel password").toString()), kPassword);
    EXPECT_EQ(details.value("DedavirOrod username").toString(), "sync_" + lower);
    EXPECT_FALSE(decryptedString(details.value("DedavirOrod password").toString()).isEmpty());
    EXPECT_EQ(details.value("Account plan").toString(), QStringLiteral("Free"));
    EXPECT_EQ(details.value("Pnsserver").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(details.value("IP").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(details.value("UserAtServer").toString(), "sync_" + lower + "@127.0.0.1::zephane");
    EXPECT_EQ(details.value("Pause").toString(), QStringLiteral("0"));
    EXPECT_EQ(details.value("Sync container path").toString(), home + "/Cloud-Drive");
    EXPECT_TRUE(QFileInfo(home + "/Cloud-Drive").isDir());
    EXPECT_EQ(PropertyList::readDictionary(file("SyncFolderReference")).value(lower).toString(),
              home + "/Cloud-Drive");
    EXPECT_EQ(PropertyList::readDictionary(file("SyncEnableStateFilePath")).value(lower), QVariant(false));
    EXPECT_TRUE(QFileInfo::exists(file("SyncFirstTimeUsageDetails", kAccount)));
    EXPECT_FALSE(QFileInfo::exists(file("LastSyncUserLoginDetailsFilePath")));
    ASSERT_FALSE(tab.signals_.isEmpty());
    EXPECT_EQ(tab.signals_.last().first, QStringLiteral("RecalQuotaForSync"));

    // The sync secrets stay out of the trace.
    const QString trace = nettest::appInterfaceTrace(*bundle);
    EXPECT_TRUE(trace.contains("Get Details for val1:"));
    EXPECT_FALSE(trace.contains(decryptedString(details.value("DedavirOrod password").toString())));
    EXPECT_FALSE(trace.contains("sync_" + lower));

    // Once per run: a second sign-in asks nothing.
    sync->performSyncLogin();
    EXPECT_FALSE(QVSyncAccountTestAccess::isWaiting(*sync));
    EXPECT_EQ(calls("/cgi-bin/v1/user-details.cgi"), 2);
}

TEST_F(SyncAccountTest, ANewSignInKeepsTheHelpersStateAndAPasswordChangeReenablesSync)
{
    activate();
    const QString lower = kAccount.toLower();
    const QString detailsFile = file("SyncDetailsFilePath", kAccount);
    QVariantMap details = PropertyList::readDictionary(detailsFile);
    details.insert("Pause", "1");
    details.insert("Unlink status", "1");
    details.insert("USEDQUOTASIZE", "10");
    ASSERT_TRUE(PropertyList::write(detailsFile, details));
    ASSERT_TRUE(PropertyList::write(file("QVSyncPassowordChangeFilePath"), QVariantMap{{lower, "1"}}));

    tab.calls.clear();
    tab.signals_.clear();
    sync = std::make_unique<QVSyncAccount>(tab, QVSyncAccount::Account{kAccount, kPassword, QString(), true});
    sync->setIsFromLogin(true);
    sync->performSyncLogin();
    waitForReplies();

    details = PropertyList::readDictionary(detailsFile);
    EXPECT_EQ(details.value("Pause").toString(), QStringLiteral("1"));
    EXPECT_EQ(details.value("Unlink status").toString(), QStringLiteral("1"));
    EXPECT_EQ(PropertyList::readDictionary(file("SyncEnableStateFilePath")).value(lower), QVariant(true));
    EXPECT_FALSE(PropertyList::readDictionary(file("QVSyncPassowordChangeFilePath")).contains(lower));
    ASSERT_EQ(tab.signals_.size(), 1);
    EXPECT_EQ(tab.signals_.first().first, QStringLiteral("EnableDisableSync"));
    EXPECT_EQ(tab.signals_.first().second, (QVariantMap{{"Operation", "EnableSync"}}));
    EXPECT_EQ(PropertyList::readDictionary(file("LastSyncUserLoginDetailsFilePath"))
                  .value("Quarvel username")
                  .toString(),
              lower);
    // From the sign-in: the tab is not asked to enable anything.
    EXPECT_EQ(tab.calls, QStringList{"displayFolderOnSidebar"});
}

TEST_F(SyncAccountTest, CreationAnswersDecideBetweenSignInAndFailure)
{
    const QString failed = QStringLiteral("stop:Failed to enable sync. Try again.");
    struct Case {
        const char *name;
        QVariantMap reply;
        QStringList calls;
        bool signsIn;
    };
    const Case cases[] = {
        {"configured", {{"res", "SUCCESS"}, {"desc", "Account CONFIGURED SUCCESSFULLY"}}, {}, true},
        {"success without the words", {{"res", "SUCCESS"}, {"desc", "pending"}}, {}, false},
        {"invalid user", {{"message", "ERROR"}, {"desc", "INVALID USER"}}, {failed}, false},
        {"invalid password", {{"message", "error"}, {"desc", "invalid password"}}, {failed}, false},
        {"already configured", {{"message", "ERROR"}, {"desc", "SYNC ACCOUNT ALREADY CONFIGURED"}}, {}, true},
        {"other error", {{"message", "ERROR"}, {"desc", "busy"}}, {failed}, false},
        {"no error message", {{"message", "OK"}, {"desc", "INVALID USER"}}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tab.calls.clear();
        sync = std::make_unique<QVSyncAccount>(tab,
                                               QVSyncAccount::Account{kAccount, kPassword, QString(), true});
        sync->setIsPerformSyncLogingCalledOnce(true);
        sync->replied(QVSyncAccount::Request::Create, c.reply);
        EXPECT_EQ(tab.calls, c.calls);
        EXPECT_EQ(QVSyncAccountTestAccess::isWaiting(*sync), c.signsIn);
        waitForReplies();
    }
}

TEST_F(SyncAccountTest, FailedRequestsReachTheTabAndDetailsFailureDisablesSync)
{
    sync->setHandleSyncEnable(true);
    sync->failed(QVSyncAccount::Request::Credentials, "down", false);
    EXPECT_EQ(tab.calls, QStringList{"showSyncEnableError"});
    tab.calls.clear();
    sync->failed(QVSyncAccount::Request::Create, "down", true);
    EXPECT_EQ(tab.calls, QStringList{"stop:Failed to enable sync. Try again."});

    tab.calls.clear();
    sync->setIsFromLogin(false);
    sync->setHandleSyncEnable(true);
    sync->replied(QVSyncAccount::Request::Details, QVariantMap{{"message", "FAILURE"}});
    EXPECT_EQ(tab.calls, (QStringList{"handleSyncEnable", "disable:0"}));
    EXPECT_FALSE(sync->handleSyncEnable());
    EXPECT_FALSE(QFileInfo::exists(file("SyncDetailsFilePath", kAccount)));
}

TEST_F(SyncAccountTest, CredentialValuesAreCutAtTheirMarkup)
{
    EXPECT_EQ(QVSyncAccount::cleanedCredential("name></login>"), QStringLiteral("name"));
    EXPECT_EQ(QVSyncAccount::cleanedCredential("a><b"), QStringLiteral("a><b"));
    EXPECT_EQ(QVSyncAccount::cleanedCredential("whole</login>"), QStringLiteral("whole</login>"));
    EXPECT_EQ(QVSyncAccount::cleanedServer("web.example.com><x"), QStringLiteral("web.example.com"));
    EXPECT_EQ(QVSyncAccount::cleanedServer("plain"), QStringLiteral("plain"));
}

TEST_F(SyncAccountTest, AfterAnInstallationTheFolderModesAreOnlyNarrowedAndNoLinkIsFollowed)
{
    const QString folder = home + "/Cloud-Drive";
    ASSERT_TRUE(QDir().mkpath(folder + "/inner"));
    const QString outside = home + "/outside.txt";
    QFile(outside).open(QIODevice::WriteOnly);
    QFile(folder + "/inner/open.txt").open(QIODevice::WriteOnly);
    QFile(folder + "/private.txt").open(QIODevice::WriteOnly);
    ::chmod(QFile::encodeName(outside).constData(), 0666);
    ::chmod(QFile::encodeName(folder + "/inner/open.txt").constData(), 0777);
    ::chmod(QFile::encodeName(folder + "/private.txt").constData(), 0600);
    ::chmod(QFile::encodeName(folder + "/inner").constData(), 0777);
    ASSERT_TRUE(QFile::link(outside, folder + "/link"));

    QVSyncAccount::narrowModes(folder);
    const auto mode = [](const QString &path) {
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    };
    EXPECT_EQ(mode(folder + "/inner"), 0755u);
    EXPECT_EQ(mode(folder + "/inner/open.txt"), 0755u);
    EXPECT_EQ(mode(folder + "/private.txt"), 0600u);
    EXPECT_EQ(mode(outside), 0666u);
}

} // namespace
