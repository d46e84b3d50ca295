#include "tests/engine/operations/CurrentJobsFileTestAccess.h"
#include "tests/engine/shell/ShellFixture.h"

#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/NotificationCenter.h"
#include "engine/operations/CurrentJobsFile.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/ListingMessages.h"
#include "engine/shell/OlderControllerPaths.h"
#include "tests/support/UserDSTestAccess.h"
#include "tests/support/ZazivurAvevezControllerTestAccess.h"

#include <QFile>

#include <stdexcept>
#include <vector>

using namespace shelltest;

namespace {

class RecordingRebuilder : public ArchiveCleanupDBRecreateController {
public:
    void InitializeArchiveCleanupDBRecreation() override { started = true; }
    bool started = false;
};

// Every name the engine knows, spelled as the clients send it, with its code.
const std::vector<std::pair<const char *, unsigned>> kMessageTable = {
    {"OpenDesktopNotification", 0},
    {"ShowDesktopNotification", 1},
    {"SetToolTip", 2},
    {"PingMessage", 3},
    {"ScheduledBackupStatus", 4},
    {"OpenWindowforUpgrade", 5},
    {"OpenWindowToViewFile", 6},
    {"SetPauseState", 7},
    {"SetResumeState", 8},
    {"SetPermisson", 9},
    {"InProgressLog", 10},
    {"BackupRestore", 11},
    {"StopLocalBackupAndRestartOnlineBackup", 12},
    {"ScThrottlechanged", 13},
    {"PingFromMonitor", 14},
    {"Logout", 15},
    {"LocalReIndexDatabase", 16},
    {"StopLocalReIndexDatabase", 17},
    {"RemoteManage", 19},
    {"AutoLogin", 20},
    {"NormalLogin", 21},
    {"FullDiskAccess", 22},
    {"LogReports", 23},
    {"RegisterAlerts", 24},
    {"Enumeration", 25},
    {"FileEnumeration", 26},
    {"DeleteOperation", 27},
    {"DeleteFilesFromDB", 28},
    {"ExcludeChanged", 29},
    {"EnumerationNow", 30},
    {"SaveRootDeviceInfo", 31},
    {"ArchiveCleanup", 32},
    {"FireBackupTimer", 33},
    {"BackupSetChanged", 34},
    {"ResetBackupStatus", 35},
    {"clientCoreOperation", 37},
    {"bandwidthThrottleChanged", 38},
    {"CDPTimer", 39},
    {"StopSizeCalculation", 40},
    {"CalculateSize", 41},
    {"RecreateArchiveCleanupDB", 42},
    {"LocalReIndexing", 43},
    {"StopAllChannel", 44},
    {"logoutOnMachineDelete", 45},
    {"DeduplicationState", 47},
    {"FDAMessage", 48},
    {"MachineDelete", 49},
    {"StopSync", 50},
    {"CancelBackup", 51},
    {"ShowProgress", 52},
    {"viewWasClicked", 53},
    {"syncPauseResume", 54},
    {"SendFailureErrorReport", 55},
};

// The listing upkeep knows one finished re-index: the account's listing for one profile.
class OneReIndexedListing : public ListingMessages {
public:
    OneReIndexedListing(QString profile, QString account, QString listing)
        : mProfile(std::move(profile)), mAccount(std::move(account)), mListing(std::move(listing))
    {
    }
    bool deleteFilesFromLocalListing(const QVariantMap &, const QString &) override { return false; }
    bool queueAccountForRefresh(const QString &, const QStringList &, const QString &, const QString &) override
    {
        return false;
    }
    void startListingPoll() override {}
    void startLocalReIndex(const QVariantMap &, const QString &, std::function<void(const QVariantMap &)>) override {}
    void stopLocalReIndex(const QVariantMap &, const QString &) override {}
    QString reIndexedListing(const QVariantMap &data, const QString &senderProfile) const override
    {
        // A peer acts only for its own profile.
        const QString named = data.value("Profile").toString();
        const QString profile = senderProfile.isEmpty() || named == senderProfile ? named : QString();
        return profile == mProfile && data.value("UserName").toString() == mAccount ? mListing : QString();
    }

private:
    QString mProfile, mAccount, mListing;
};

} // namespace

TEST(MessageTable, NamesAndCodes)
{
    EXPECT_EQ(kMessageTable.size(), 53u);
    for (const auto &[name, code] : kMessageTable)
        EXPECT_EQ(ZazivurAvevezController::messageEnum(QString::fromLatin1(name)), code) << name;
    for (const char *other : {"SetPermission", "6000", "pingmessage", "PingMessage ", "", "ResetProfileUser",
                              "UpdateLoginItem", "operationProgress"})
        EXPECT_EQ(ZazivurAvevezController::messageEnum(QString::fromLatin1(other)), 0u) << other;
}

// Each message the clients send reaches its handler over a real connection, with the data the
// handler is given.
TEST_F(ShellTest, EveryMessageReachesItsHandler)
{
    // An ordinary user's engine takes a message naming an account only from a profile its record
    // shows signed in with it; the table signs the profile out midway and names two accounts.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, whose clients' messages reach their handlers for any account";
    startServer();
    controller.setGQuarvelUserName("acct@example.com");
    controller.messageHandlers().listing =
        std::make_shared<OneReIndexedListing>(selfName(), "u@example.com", "/engine/listing.zpenc");
    std::shared_ptr<RecordingRebuilder> rebuilder;
    ZazivurAvevezController *delegate = nullptr;
    QVariantMap rebuildDetails;
    controller.setArchiveCleanupDBRecreateControllerFactory(
        [&](const QVariantMap &details, ZazivurAvevezController *from) {
            rebuildDetails = details;
            delegate = from;
            rebuilder = std::make_shared<RecordingRebuilder>();
            return rebuilder;
        });
    QList<QVariantMap> notices;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        "logOperationStatus", nullptr, [&](const Notification &n) { notices.append(n.userInfo); });

    const QString me = selfName();
    const QVariantMap who{{"profileName", me}, {"quarvelUserName", "u@example.com"}};
    const QVariantMap whoUpper{{"Profile", me}, {"UserName", "u@example.com"}};
    struct Case {
        const char *name;
        QVariant data;
        const char *method;
        QVariant argument; // what the handler must have been given
        const char *thread = "main";
    };
    std::vector<Case> cases = {
        {"PingMessage", who, "PingMessage", who},
        {"PingFromMonitor", who, "PingFromMonitor", who},
        {"Logout", who, "Logout", who},
        {"AutoLogin", who, "AutoLogin", who},
        {"NormalLogin", who, "NormalLogin", who},
        {"SetPermisson", QString(), "setPermission", QVariant()},
        {"BackupRestore", whoUpper, "checkForBackup", whoUpper},
        {"StopLocalBackupAndRestartOnlineBackup", whoUpper, "stopLocalBackupAndStartOnlineBackup",
         QStringList{"u@example.com", me}},
        {"ScThrottlechanged", 40, "bandwidthThrottleVaclueChange", 40},
        {"RemoteManage", QVariantMap{{"Profile", me}, {"ChannelType", "Settings"}}, "invokeConnectedChannels",
         QVariantMap{{"Profile", me}, {"ChannelType", "Settings"}, {"hadChannel", false}}, "other"},
        {"Enumeration", QVariantMap{{"type", "NormalEnumeration"}}, "Enumeration",
         QVariantMap{{"type", "NormalEnumeration"}}},
        {"DeleteOperation", whoUpper, "deleteFilesDB", whoUpper},
        {"DeleteFilesFromDB", whoUpper, "DeleteFilesFromDB",
         QVariantList{"DeleteFilesFromDB", whoUpper, true}},
        {"ExcludeChanged", whoUpper, "excludeSettingsChanged", whoUpper},
        {"SaveRootDeviceInfo", QVariantMap{{"DeviceInfo", QVariantMap{{"device_id", "d1"}}}},
         "saveDeviceInfoWithDict", QVariantMap{{"device_id", "d1"}}},
        {"ArchiveCleanup", QVariantMap{{"state", "start"}}, "performArchiveCleanup",
         QVariantMap{{"state", "start"}}},
        {"FireBackupTimer", QVariantMap{{"StartBackupTimer", true}}, "initiateBackupTimer",
         QVariantMap{{"StartBackupTimer", true}}},
        {"BackupSetChanged", QVariantMap{{"ChangeType", "Local"}}, "BackupSetChanged",
         QVariantMap{{"ChangeType", "Local"}}},
        {"ResetBackupStatus", whoUpper, "resetBackupStatusForAllFilesForUserProfile", whoUpper},
        {"clientCoreOperation", QVariantMap{{"operationType", 0}}, "receivedCoreOperationMessageWithDetails",
         QVariantMap{{"operationType", 0}}},
        {"bandwidthThrottleChanged", QVariantMap{{"value", 7}},
         "receivedBandwidthThrottleChangedMessageWithDetails", QVariantMap{{"value", 7}}},
        {"CDPTimer", QVariantMap{{"userName", "u@example.com"}}, "receivedCDPUpdateMessageWithDetails",
         QVariantMap{{"userName", "u@example.com"}}},
        {"StopSizeCalculation", who, "StopSizeCalculationOfUIDisplay", QVariant()},
        {"CalculateSize", who, "CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin", "u@example.com"},
        // The windowed application names the account "UserName"; the handler gets both, and the
        // listing of the engine's own re-index in place of the path the message names.
        {"LocalReIndexing", QVariantMap{{"Profile", me}, {"UserName", "u@example.com"}, {"DBPath", "/x"}},
         "LocalReIndexing",
         QVariantMap{{"Profile", me},
                     {"UserName", "u@example.com"},
                     {"DBPath", "/engine/listing.zpenc"},
                     {"quarvelUserName", "u@example.com"}}},
        {"StopAllChannel", whoUpper, "stopConnectedChannelForUser", "u@example.com", "other"},
        {"DeduplicationState", QVariantMap{{"Deduplication", true}}, "deduplicationCheckMethodWithDetails",
         QVariantMap{{"Deduplication", true}}},
        // A peer's deletion reaches its own profile (and those signed in with the account) only.
        {"MachineDelete", who, "removeAllSettingFilesForUser", QVariantList{"u@example.com", false, QStringList{me}}},
        {"StopSync", who, "stopSyncForUser", QStringList{"u@example.com", me}},
        // Nothing the peer sends becomes the cancel's reason.
        {"CancelBackup", QVariantMap{{"Reason", "mine"}}, "cancelBackupProcess", QVariant()},
        {"ShowProgress", QVariantMap(), "showProgress", QVariant()},
    };
    cases.push_back({"FullDiskAccess", who, "CheckFullDiskAccessPermissionOfDaemon", who});
    cases.push_back({"FDAMessage", who, "senndFDAMessageToMonitor", who});

    auto client = connect();
    for (const Case &c : cases)
        client->send(c.name, c.data);
    client->send("LogReports",
                 QVariantMap{{"userName", "u"}, {"profileName", me}, {"operationType", "Restore"}});
    client->send("RegisterAlerts",
                 QVariantMap{{"ProfileName", me}, {"UserName", "u"}, {"Data", QVariantList{}}});
    client->send("RecreateArchiveCleanupDB", QVariantMap{{"ProfileName", me}, {"UserName", "u@example.com"}});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(handlers->waitFor(c.method));
        const Call call = handlers->last(c.method);
        EXPECT_EQ(call.argument, c.argument);
        EXPECT_EQ(call.thread, QString::fromLatin1(c.thread));
    }
    ASSERT_TRUE(handlers->waitFor("stopAdminChannelForUser"));
    EXPECT_EQ(handlers->last("stopAdminChannelForUser").argument.toString(), "u@example.com");
    // One handler per message, nothing twice.
    EXPECT_EQ(handlers->calls().size(), int(cases.size()) + 1);

    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0], (QVariantMap{{"UserName", "u"}, {"ProfileName", me}, {"Type", "LastActivity"}}));
    EXPECT_EQ(
        notices[1],
        (QVariantMap{
            {"ProfileName", me}, {"UserName", "u"}, {"Data", QVariantList{}}, {"Type", "RegisterAlerts"}}));
    NotificationCenter::defaultCenter().removeObserver(token);

    ASSERT_TRUE(rebuilder);
    EXPECT_TRUE(rebuilder->started);
    EXPECT_EQ(delegate, &controller);
    EXPECT_EQ(rebuildDetails.value("UserName").toString(), "u@example.com");
    EXPECT_EQ(UserDSTestAccess::archiveCleanupDBRecreateControllerForProfile(*UserDS::userDsObject(), me,
                                                                             "u@example.com"),
              rebuilder);
    EXPECT_TRUE(daemonTrace(*bundle).contains("FireBackupTimer Message Received = "));
}

TEST_F(ShellTest, NamesTheEngineDoesNotHandleAreDropped)
{
    startServer();
    auto client = connect();
    for (const char *name :
         {"OpenDesktopNotification", "ShowDesktopNotification", "SetToolTip", "ScheduledBackupStatus",
          "OpenWindowforUpgrade", "OpenWindowToViewFile", "SetPauseState", "SetResumeState", "InProgressLog",
          "FileEnumeration", "EnumerationNow", "logoutOnMachineDelete", "SetPermission", "6000",
          "pingMessage", "ResetProfileUser", "UpdateLoginItem"})
        client->send(name, QVariantMap{{"profileName", selfName()}, {"quarvelUserName", "u"}});
    client->send("StopSizeCalculation", QVariantMap());
    ASSERT_TRUE(handlers->waitFor("StopSizeCalculationOfUIDisplay"));
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(drained(*client));
    EXPECT_EQ(handlers->methods(), QStringList{"StopSizeCalculationOfUIDisplay"});
    EXPECT_TRUE(client->frames().isEmpty()) << "no message is ever answered with an error";
}

TEST_F(ShellTest, SetPermissonWaitsForAnAccount)
{
    startServer();
    auto client = connect();
    QElapsedTimer sent;
    sent.start();
    client->send("SetPermisson", QString());
    ASSERT_TRUE(handled(*client));
    EXPECT_FALSE(handlers->methods().contains("setPermission")) << "no account yet: it runs 5 seconds later";
    EXPECT_TRUE(handlers->waitFor("setPermission", 15000));
    // A timer may fire a little early, never much.
    EXPECT_GE(sent.elapsed(), 4500);
}

TEST_F(ShellTest, AFailingOrMissingHandlerDoesNotStopTheServer)
{
    class Throwing : public CoreOperationRouting {
    public:
        void receivedCoreOperationMessageWithDetails(const QVariantMap &) override
        {
            throw std::runtime_error("operation details unreadable");
        }
        void receivedBandwidthThrottleChangedMessageWithDetails(const QVariantMap &) override {}
    };
    controller.messageHandlers().coreOperations = std::make_shared<Throwing>();
    controller.messageHandlers().deduplication = nullptr;
    startServer();
    auto client = connect();
    client->send("clientCoreOperation", QVariantMap());
    client->send("DeduplicationState", QVariantMap());
    client->send("StopSizeCalculation", QVariantMap());
    ASSERT_TRUE(handlers->waitFor("StopSizeCalculationOfUIDisplay"));
    const QString trace = daemonTrace(*bundle);
    EXPECT_TRUE(trace.contains("clientCoreOperation Exception rasied operation details unreadable"))
        << trace.toStdString();
    EXPECT_TRUE(trace.contains("No handler for DeduplicationState")) << trace.toStdString();
}

TEST_F(ShellTest, StartUpServesAndHooksTheRegistry)
{
    EXPECT_EQ(ZazivurAvevezControllerTestAccess::sharedObj(), nullptr);
    // A job an earlier engine recorded and never removed.
    ASSERT_TRUE(CurrentJobsFile::addJob("acct@example.com", {{"profileName", selfName()},
                                                             {"operationType", 0},
                                                             {"operationDetailedType", 0},
                                                             {"operationStartType", 1}}));
    ASSERT_FALSE(CurrentJobsFileTestAccess::readAll().isEmpty());
    controller.setPartsInstaller(installEngineParts);
    controller.awakeFromNib();
    EXPECT_EQ(ZazivurAvevezControllerTestAccess::sharedObj(), &controller);
    EXPECT_TRUE(CurrentJobsFileTestAccess::readAll().isEmpty());
    EXPECT_NE(controller.listeningPort(), 0);
    EXPECT_EQ(controller.applicationFilePathRoot(),
              bundle->table().value("ApplicationRootFolderPath").toString());

    // The registry now makes each account's backup-state database, opened, once.
    const auto database = UserDS::userDsObject()->dbControllerForUser("acct@example.com", selfName());
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(UserDS::userDsObject()->dbControllerForUser("acct@example.com", selfName()), database);

    // And its in-process notices reach the notification centre.
    QList<QVariantMap> notices;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        "logOperationStatus", nullptr, [&](const Notification &n) { notices.append(n.userInfo); });
    UserDS::userDsObject()->blockForProfile(selfName(), true, "acct@example.com");
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].value("Type").toString(), "BlockProfile");
}

// "LocalReIndexing" opens the listing the engine's own re-index wrote: a message for an account
// or a profile without one reaches nothing, and a path the message names is never taken.
TEST_F(ShellTest, ALocalReIndexingOpensOnlyTheEnginesOwnListing)
{
    startServer();
    const QString me = selfName();
    recordSignIn(me, "u@example.com");
    controller.messageHandlers().listing =
        std::make_shared<OneReIndexedListing>(me, "u@example.com", "/engine/listing.zpenc");
    auto client = connect();
    client->send("LocalReIndexing",
                 QVariantMap{{"Profile", me}, {"UserName", "other@example.com"}, {"DBPath", "/tmp/foreign.zpenc"}});
    client->send("LocalReIndexing", QVariantMap{{"Profile", "someone-else"},
                                                {"UserName", "u@example.com"},
                                                {"DBPath", "/tmp/foreign.zpenc"}});
    client->send("LocalReIndexing",
                 QVariantMap{{"Profile", me}, {"UserName", "u@example.com"}, {"DBPath", "/tmp/foreign.zpenc"}});
    client->send("CalculateSize", QVariantMap{{"profileName", me}, {"quarvelUserName", "u@example.com"}});
    ASSERT_TRUE(handlers->waitFor("CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin"));
    ASSERT_EQ(handlers->methods().count("LocalReIndexing"), 1);
    EXPECT_EQ(handlers->last("LocalReIndexing").argument.toMap().value("DBPath").toString(), "/engine/listing.zpenc");
}

TEST_F(ShellTest, TheSkippedEnumerationAndTheEnumerationSettingsStopReachTheirHandlers)
{
    startSkippedEnumeration(controller, "u@example.com", ownProfile());
    ASSERT_TRUE(handlers->waitFor("startEnumeration"));
    EXPECT_EQ(
        handlers->last("startEnumeration").argument,
        (QVariantMap{{"Username", "u@example.com"}, {"Profile", ownProfile()}, {"BackupsetType", "Online"}}));

    // No text reason: the cancel tells its usual texts.
    stopBackupDueToEnumSetting(controller);
    ASSERT_TRUE(handlers->waitFor("cancelBackupProcess"));
    EXPECT_EQ(handlers->last("cancelBackupProcess").argument, QVariant());
}
