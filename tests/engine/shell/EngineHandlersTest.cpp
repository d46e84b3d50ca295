#include "tests/support/AccountInformation.h"
#include "tests/engine/shell/ShellFixture.h"

#include "engine/shell/ProfileAccounts.h"
#include "tests/support/TestFiles.h"

#include "common/categories/ZephaneExtension.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/database/DataBaseController.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/StartBackupTimerRecord.h"
#include "engine/listing/ListingLifecycle.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/remote/PropagatedDataPulls.h"
#include "common/platform/NotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "engine/shell/BackupSetSizeTrigger.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/EnumerationMessageHandler.h"
#include "engine/shell/EnumerationShellServices.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/ListingShellServices.h"
#include "engine/shell/PerAccountRequestHandler.h"
#include "engine/shell/ServerDatabaseOrchestration.h"
#include "engine/shell/StopOperationHandler.h"
#include "engine/shell/VolumeEvents.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <mutex>

using namespace shelltest;

namespace {

// The engine's own handlers of the enumeration, per-account and stop messages, reached over the
// link as the clients reach them.
class EngineHandlersTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        loadAppFilePath(controller);
        services = std::make_shared<EnumerationShellServices>(controller);
        enumeration = std::make_shared<EnumerationMessageHandler>(controller, services);
        enumeration->setTimings({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
        perAccount = std::make_shared<PerAccountRequestHandler>(controller);
        ZazivurAvevezController::MessageHandlers &h = controller.messageHandlers();
        h.enumeration = enumeration;
        h.perAccount = perAccount;
        h.stopOperations = std::make_shared<StopOperationHandler>(controller);
        // The accounts' backup-state databases, as start-up makes them.
        UserDS::userDsObject()->setDatabaseControllerFactory(
            [this](const QString &user, const QString &profile, bool isDedupUser) {
                DataBaseController::AccountServices accountServices;
                accountServices.homeFolder = homes.path() + "/" + profile;
                auto database = std::make_shared<DataBaseController>(user, profile, accountServices);
                database->initializeMainDataBase(isDedupUser);
                return database;
            });
        startServer();
    }
    // The factory above holds this fixture: a later test in the same process must not reach it.
    void TearDown() override { UserDS::userDsObject()->setDatabaseControllerFactory(nullptr); }
    // Frames of the type the client has received so far.
    static QList<QVariantMap> framesOf(Client &client, const QString &type, QList<QVariantMap> *all)
    {
        all->append(client.frames());
        QList<QVariantMap> found;
        for (const QVariantMap &frame : *all)
            if (frame.value("type").toString() == type)
                found.append(frame.value("data").toMap());
        return found;
    }
    void writeSignIn(const QString &profile, const QString &user)
    {
        const QString path = homes.path() + "/" + profile + "/.local/share/Quarvel/LastUserLoginDetails.plist";
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"Username", user}, {"QuarvelUsername", user}}));
    }

    std::shared_ptr<EnumerationShellServices> services;
    std::shared_ptr<EnumerationMessageHandler> enumeration;
    std::shared_ptr<PerAccountRequestHandler> perAccount;
};

TEST_F(EngineHandlersTest, FullDiskAccessIsAnsweredYesToTheProfileAndTheMonitors)
{
    auto app = bound(ownProfile(), "a@example.com");
    auto monitor = bound(ownProfile(), "a@example.com", true);
    app->send("FullDiskAccess", QVariantMap{{"profileName", ownProfile()}, {"quarvelUserName", "a@example.com"}});
    app->send("FDAMessage", QVariantMap{{"profileName", ownProfile()}, {"quarvelUserName", "a@example.com"}});
    QList<QVariantMap> appFrames;
    QList<QVariantMap> monitorFrames;
    ASSERT_TRUE(pumpUntil([&] {
        return framesOf(*app, "FullDiskAccessCheck", &appFrames).size() >= 1 &&
               framesOf(*app, "FDAMessage", &appFrames).size() >= 1 &&
               framesOf(*monitor, "FDAMessage", &monitorFrames).size() >= 1;
    }));
    EXPECT_EQ(framesOf(*app, "FullDiskAccessCheck", &appFrames).first().value("IsDaemonFullDiskAccess"), "YES");
    EXPECT_EQ(framesOf(*monitor, "FDAMessage", &monitorFrames).first().value("IsDaemonFullDiskAccess"), "YES");
}

TEST_F(EngineHandlersTest, StopSyncReachesTheOtherProfilesOfTheAccountOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, whose clients may bind the profiles of several users";
    controller.setHomeDirProfile({{homes.path() + "/" + ownProfile(), ownProfile()},
                                  {homes.path() + "/bob", "bob"},
                                  {homes.path() + "/carol", "carol"}});
    recordSignIns({{ownProfile(), "shared@example.com"}, {"bob", "shared@example.com"}, {"carol", "other@example.com"}});
    writeSignIn(ownProfile(), "shared@example.com");
    writeSignIn("bob", "shared@example.com");
    writeSignIn("carol", "other@example.com");
    auto alice = bound(ownProfile(), "shared@example.com");
    auto bob = bound("bob", "shared@example.com");
    auto carol = bound("carol", "other@example.com");
    alice->send("StopSync", QVariantMap{{"quarvelUserName", "shared@example.com"}, {"profileName", ownProfile()}});
    QList<QVariantMap> bobFrames;
    ASSERT_TRUE(pumpUntil([&] { return !framesOf(*bob, "StopSyncOnLogout", &bobFrames).isEmpty(); }));
    EXPECT_EQ(framesOf(*bob, "StopSyncOnLogout", &bobFrames).first(),
              (QVariantMap{{"UserName", "shared@example.com"}, {"Profile", "bob"}}));
    ASSERT_TRUE(drained(*alice));
    ASSERT_TRUE(drained(*carol));
    QList<QVariantMap> others;
    EXPECT_TRUE(framesOf(*alice, "StopSyncOnLogout", &others).isEmpty());
    EXPECT_TRUE(framesOf(*carol, "StopSyncOnLogout", &others).isEmpty());
}

TEST_F(EngineHandlersTest, DeviceInfoOfASecondAccountKeepsTheFirst)
{
    // An ordinary user's clients store the device information of their profile's own account only.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, whose clients may store the device information of any account";
    auto app = bound(ownProfile(), "a@example.com");
    app->send("SaveRootDeviceInfo", QVariantMap{{"DeviceInfo", QVariantMap{{"a@example.com", QVariantMap{{"id", "1"}}}}}});
    app->send("SaveRootDeviceInfo", QVariantMap{{"DeviceInfo", QVariantMap{{"b@example.com", QVariantMap{{"id", "2"}}}}}});
    const QString path = pathForApplicationFile(controller, EngineFile::RootDeviceInfoPath);
    ASSERT_TRUE(pumpUntil([&] { return PropertyList::readDictionary(path).size() == 2; }));
    EXPECT_EQ(PropertyList::readDictionary(path).value("a@example.com").toMap().value("id"), "1");
}

TEST_F(EngineHandlersTest, ArchiveCleanupStartTellsTheApplicationBeforeTheFetch)
{
    // Without a cleanup controller the fetch only leaves its trace line (start-up may have installed one).
    UserDS::userDsObject()->setArchiveCleanupControllerFactory({});
    auto app = bound(ownProfile(), "a@example.com");
    app->send("ArchiveCleanup", QVariantMap{{"Profile", ownProfile()}, {"UserName", "a@example.com"}, {"state", "start"}});
    QList<QVariantMap> frames;
    ASSERT_TRUE(pumpUntil([&] { return !framesOf(*app, "archiveCleanup", &frames).isEmpty(); }));
    EXPECT_EQ(framesOf(*app, "archiveCleanup", &frames).first().value("state"), "FetchStart");
    perAccount->waitForQueuedWork();
    EXPECT_TRUE(daemonTrace(*bundle).contains("Archive cleanup of user a@example.com in profile " + ownProfile()));
}

TEST_F(EngineHandlersTest, DeleteWithoutAnIdleWalkAsksForCountsAndRestartsTheWalk)
{
    auto app = bound(ownProfile(), "a@example.com");
    app->send("DeleteOperation", QVariantMap{{"BackupsetType", "Online"},
                                             {"Profile", ownProfile()},
                                             {"UserName", "a@example.com"},
                                             {"Delete", QVariantList{homes.path() + "/" + ownProfile() + "/gone"}}});
    QList<QVariantMap> frames;
    ASSERT_TRUE(pumpUntil([&] { return !framesOf(*app, "UpdateFileCount", &frames).isEmpty(); }));
    const QVariantMap count = framesOf(*app, "UpdateFileCount", &frames).first();
    EXPECT_EQ(count.value("deleteAction"), "deleteAction");
    EXPECT_FALSE(count.contains("fileCount"));
    // The walk starts again: the database is emptied first, which the application sees.
    ASSERT_TRUE(pumpUntil([&] {
        for (const QVariantMap &status : framesOf(*app, "scanningStatus", &frames))
            if (status.value("state") == "dbCleaning")
                return true;
        return false;
    }));
    enumeration->waitForRestarts();
}

TEST_F(EngineHandlersTest, EnumerationsAreOffWhileTheDedupStatusSaysSo)
{
    controller.setGQuarvelUserName("a@example.com");
    const QString status = services->dedupStatusFilePath();
    ASSERT_FALSE(status.isEmpty());
    QDir().mkpath(QFileInfo(status).path());
    ASSERT_TRUE(PropertyList::write(status, QVariantMap{{"EnumerationStatus", "0"}}));
    auto app = bound(ownProfile(), "a@example.com");
    app->send("Enumeration", QVariantMap{{"type", "NormalEnumeration"},
                                         {"Username", "a@example.com"},
                                         {"Profile", ownProfile()},
                                         {"BackupsetType", "Online"}});
    enumeration->updateFileDetailsClient(ownProfile(), "a@example.com", "Online", false);
    ASSERT_TRUE(handled(*app));
    enumeration->waitForRestarts();
    ASSERT_TRUE(drained(*app));
    QList<QVariantMap> frames;
    EXPECT_TRUE(framesOf(*app, "scanningStatus", &frames).isEmpty());
    EXPECT_TRUE(framesOf(*app, "UpdateFileCount", &frames).isEmpty());
    EXPECT_EQ(UserDS::userDsObject()->getEnumerationControllerForProfile(ownProfile(), "a@example.com", "Online"), nullptr);
}

TEST_F(EngineHandlersTest, CalculateSizeNamesTheAccountInBothFlagFiles)
{
    const QString user = "a@example.com";
    const QString online = ZPLoggerSupport::stringWithFormat(bundle->table().value("BackupsetSizeFlagPath").toString(), {user});
    const QString local =
        ZPLoggerSupport::stringWithFormat(bundle->table().value("LocalBackupsetSizeFlagPath").toString(), {user});
    QDir().mkpath(QFileInfo(online).path());
    auto app = bound(ownProfile(), user);
    app->send("CalculateSize", QVariantMap{{"quarvelUserName", user}});
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(online) && QFileInfo::exists(local); }));
    EXPECT_EQ(TestFiles::read(online), "a@example.com");
    EXPECT_EQ(TestFiles::read(local), "a@example.com");
}

TEST_F(EngineHandlersTest, SizeRequestsOfTheApplicationReachBothBackgroundCalculators)
{
    // The request asks for every item of both sets, its stop for the unknown ones only.
    const auto trigger = std::make_shared<BackupSetSizeTrigger>(BackupSetSizeTrigger::Services{});
    BackupSetSizeTrigger::setInstalled(trigger);
    const auto allOf = [&](bool value) {
        return trigger->shouldCalculateSizeForUIDisplay(false) == value &&
               trigger->shouldCalculateSizeForUIDisplay(true) == value;
    };
    ASSERT_TRUE(allOf(false));
    const QString user = "a@example.com";
    QDir().mkpath(QFileInfo(ZPLoggerSupport::stringWithFormat(
                                bundle->table().value("BackupsetSizeFlagPath").toString(), {user}))
                      .path());
    auto app = bound(ownProfile(), user);
    app->send("CalculateSize", QVariantMap{{"quarvelUserName", user}});
    EXPECT_TRUE(pumpUntil([&] { return allOf(true); }));
    app->send("StopSizeCalculation", QVariantMap());
    EXPECT_TRUE(pumpUntil([&] { return allOf(false); }));
}

class RecordingVolumes : public VolumeEvents {
public:
    void volumeMounted(const QString &path) override { events.append("+" + path); }
    void volumeUnmounted(const QString &path) override { events.append("-" + path); }
    QStringList events;
};

// The engine as production starts it answers the clients' messages through its own parts: each
// message below leaves something a client or the profile sees, which a part that only traced the
// message (or none at all) would not.
TEST_F(ShellTest, ProductionStartAnswersTheClientsMessagesThroughItsParts)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the engine acts for a profile that signed in with no account only for "
                        "root's clients";
    ZazivurAvevezController production;
    production.setPartsInstaller(installEngineParts);
    production.awakeFromNib();
    EXPECT_NE(QuarvelCoreOperationsCoordinator::sharedCoordinator()->daemonController(), nullptr);
    const QString user = "p@example.com";
    QDir().mkpath(QFileInfo(ZPLoggerSupport::stringWithFormat(
                                bundle->table().value("BackupsetSizeFlagPath").toString(), {user}))
                      .path());
    const auto sizes = BackupSetSizeTrigger::installed();
    ASSERT_NE(sizes, nullptr);
    const auto sizesAskedFor = [&](bool value) {
        return sizes->shouldCalculateSizeForUIDisplay(false) == value &&
               sizes->shouldCalculateSizeForUIDisplay(true) == value;
    };
    ASSERT_TRUE(sizesAskedFor(false));

    Client client(production.listeningPort());
    const QVariantMap data{{"profileName", selfName()}, {"Profile", selfName()}, {"quarvelUserName", user}};
    // Core operations: a request without an operation is answered with the reason.
    client.send("clientCoreOperation", data);
    ASSERT_TRUE(pumpUntil([&] {
        for (const QVariantMap &frame : client.frames())
            if (frame.value("type") == "operationError" &&
                frame.value("data").toMap().value("requestType") == "clientCoreOperation")
                return true;
        return false;
    }));
    // Per-account requests: the root device information is stored, and the sizes are asked for
    // and stopped.
    client.send("SaveRootDeviceInfo",
                QVariantMap{{"DeviceInfo", QVariantMap{{user, QVariantMap{{"id", "7"}}}}}});
    const QString deviceInfo = pathForApplicationFile(production, EngineFile::RootDeviceInfoPath);
    EXPECT_TRUE(pumpUntil(
        [&] { return PropertyList::readDictionary(deviceInfo).value(user).toMap().value("id") == "7"; }));
    client.send("CalculateSize", QVariantMap{{"quarvelUserName", user}});
    EXPECT_TRUE(pumpUntil([&] { return sizesAskedFor(true); }));
    client.send("StopSizeCalculation", QVariantMap());
    EXPECT_TRUE(pumpUntil([&] { return sizesAskedFor(false); }));
}

// The account-database retry of a production start is the controller's own timer: the one it
// holds, re-arms and reports, every 1,800 s.
TEST_F(ShellTest, ProductionStartArmsTheControllersAccountDatabaseTimer)
{
    ZazivurAvevezController production;
    production.setPartsInstaller(installEngineParts);
    production.awakeFromNib();
    const QPointer<QTimer> timer = production.accountDBDownloadTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1800 * 1000);
}

// A restart within five minutes of the last start counts the network as reachable without asking;
// the pulls of propagated data take the start's answer, so the first reachable report after such a
// start pulls nothing, and a console session started later reads the same answer.
TEST_F(ShellTest, ProductionStartGivesItsReachabilityToThePullsOfPropagatedData)
{
    const QString record = bundle->pathForKey("RemoteLoginCount");
    ASSERT_TRUE(PropertyList::write(
        record, QVariantMap{{"lastTimeDaemonStarted", QDateTime::currentDateTime().addSecs(-30)}}));
    ZazivurAvevezController production;
    production.setPartsInstaller(installEngineParts);
    production.awakeFromNib();
    EXPECT_TRUE(production.isNetworkRechable());
    EXPECT_TRUE(PropagatedDataPulls::instance().isNetworkRechable());
}

// "FireBackupTimer" keeps the profile's start-backup record on the dedup account that asked last,
// with its continuous-protection flag; a plain account's request leaves its profile without one.
TEST_F(ShellTest, ProductionStartKeepsEachProfilesBackupTimerRecordOnItsLastDedupAccount)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the engine acts for a profile that signed in with no account only for "
                        "root's clients";
    ZazivurAvevezController production;
    production.setPartsInstaller(installEngineParts);
    production.awakeFromNib();
    UserDS *registry = UserDS::userDsObject();
    registry->setUserType(AccountType::Dedup, "first@example.com");
    registry->setUserType(AccountType::DedupDBFetch, "second@example.com");
    registry->setUserType(AccountType::Plain, "plain@example.com");
    const QString me = selfName();
    const auto recordOf = [&](const QString &profile) {
        return std::dynamic_pointer_cast<StartBackupTimerRecord>(registry->GetTimerDataForProfileName(profile));
    };

    Client client(production.listeningPort());
    const auto fire = [&](const QString &profile, const QString &user, bool isCDP) {
        client.send("FireBackupTimer", QVariantMap{{"profileName", profile}, {"userName", user}, {"isCDP", isCDP}});
    };
    fire("plain-profile", "plain@example.com", true);
    fire(me, "first@example.com", true);
    ASSERT_TRUE(pumpUntil([&] { return recordOf(me) != nullptr; }));
    EXPECT_EQ(recordOf(me)->username(), "first@example.com");
    EXPECT_TRUE(recordOf(me)->isCDPEvent());
    EXPECT_EQ(registry->GetTimerDataForProfileName("plain-profile"), nullptr);

    // The same account again changes only the flag; another account takes the profile's record.
    const auto first = recordOf(me);
    fire(me, "first@example.com", false);
    ASSERT_TRUE(pumpUntil([&] { return !first->isCDPEvent(); }));
    EXPECT_EQ(recordOf(me), first);
    fire(me, "second@example.com", true);
    ASSERT_TRUE(pumpUntil([&] { return recordOf(me) != first; }));
    EXPECT_EQ(recordOf(me)->username(), "second@example.com");
    EXPECT_TRUE(recordOf(me)->isCDPEvent());
}

// A sign-in of the application is the account's last activity on the console's dashboard: the
// engine as production starts it posts it for the signed-in account and profile.
TEST_F(ShellTest, ASignInReachesTheConsoleDashboardAsTheAccountsLastActivity)
{
    recordSignIn(selfName(), "p@example.com");
    ZazivurAvevezController production;
    production.setPartsInstaller(installEngineParts);
    production.awakeFromNib();
    QList<QVariantMap> posted;
    std::mutex lock;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("logOperationStatus"), nullptr, [&](const Notification &notification) {
            std::lock_guard guard(lock);
            posted.append(notification.userInfo);
        });
    Client client(production.listeningPort());
    client.send("AutoLogin", QVariantMap{{"profileName", selfName()}, {"quarvelUserName", "p@example.com"}, {"Time", "Second"}});
    const auto lastActivity = [&] {
        std::lock_guard guard(lock);
        for (const QVariantMap &info : posted)
            if (info.value("Type") == "LastActivity" && info.value("UserName") == "p@example.com" &&
                info.value("ProfileName") == selfName())
                return true;
        return false;
    };
    pumpUntil(lastActivity, 15000);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(lastActivity());
    EXPECT_FALSE(daemonTrace(*bundle).contains("sendLastActivityStatusNotificationWithErrorString skipped"));
}

// A monitor of the profile that binds while the driver's scheduled job runs paused hears of the
// job as the driver keeps it: its start with the job's operation and account, then its last
// progress marked paused.
TEST_F(ShellTest, AMonitorBindingDuringAPausedDriverJobHearsTheJobAsTheDriverKeepsIt)
{
    recordSignIn(selfName(), "p@example.com");
    ZazivurAvevezController production;
    production.setPartsInstaller(installEngineParts);
    production.awakeFromNib();
    const QVariantMap last{{"type", "Progress"},
                           {"data", QVariantMap{{"fileName", "/x"}}},
                           {"operation", "SchBackup"},
                           {"State", "InProgress"},
                           {"UserName", "p@example.com"}};
    {
        DriverState &state = production.driverState();
        std::lock_guard lock(state.lock());
        auto item = std::make_shared<QuarvelScheduleItem>();
        item->setProfileName(selfName());
        state.gCurrentSchedule = item;
        state.mISScheduleBackup = true;
        state.CurrentSchedulerUser = "p@example.com";
        state.ScheduleOpType = "SchBackup";
        state.isPause = true;
        state.scPausestatedata = last;
    }
    production.setMIsRunning(true);
    Client monitor(production.listeningPort());
    monitor.send("PingFromMonitor",
                 QVariantMap{{"profileName", selfName()}, {"quarvelUserName", "p@example.com"}});
    QList<QVariantMap> progress;
    ASSERT_TRUE(pumpUntil([&] {
        progress.clear();
        for (const QVariantMap &frame : monitor.frames())
            if (frame.value("type") == "Progress")
                progress.append(frame);
        return progress.size() == 2;
    }));
    production.setMIsRunning(false);
    EXPECT_EQ(progress[0], (QVariantMap{{"type", "Progress"},
                                        {"data", QString()},
                                        {"operation", "SchBackup"},
                                        {"State", "Start"},
                                        {"UserName", "p@example.com"}}));
    EXPECT_EQ(progress[1].value("data").toMap(), (QVariantMap{{"fileName", "/x"}, {"Pause", "pause"}}));
}

TEST_F(ShellTest, VolumesOfTheWatchReachTheInstalledHandler)
{
    auto volumes = std::make_shared<RecordingVolumes>();
    controller.messageHandlers().volumes = volumes;
    controller.volumesChangedMountedNotification("/media/alice/Disk");
    controller.volumesChangedUnMountedNotification("/media/alice/Disk");
    EXPECT_EQ(volumes->events, (QStringList{"+/media/alice/Disk", "-/media/alice/Disk"}));
}

} // namespace

namespace {

// A tmpfs mounted below the volumes root and unmounted again reaches the engine's handler.
TEST_F(ShellTest, MountAndUnmountBelowTheVolumesRootAreSeen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString volumes = homes.path() + "/media";
    const QString disk = volumes + "/" + ownProfile() + "/Disk";
    QDir().mkpath(disk);
    rebuildBundleWith({{"VolumesRootPath", volumes}, {"MountInfoFilePath", "/proc/self/mountinfo"}});
    auto recording = std::make_shared<RecordingVolumes>();
    controller.messageHandlers().volumes = recording;
    controller.monitorVolumes();

    QProcess mount;
    mount.start("mount", {"-t", "tmpfs", "-o", "size=1m", "zptest", disk});
    ASSERT_TRUE(mount.waitForFinished(10000));
    if (mount.exitCode() != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here: " << mount.readAllStandardError().toStdString();
    const bool mounted = pumpUntil([&] { return recording->events.contains("+" + disk); });
    QProcess umount;
    umount.start("umount", {disk});
    ASSERT_TRUE(umount.waitForFinished(10000));
    ASSERT_EQ(umount.exitCode(), 0);
    EXPECT_TRUE(mounted);
    EXPECT_TRUE(pumpUntil([&] { return recording->events.contains("-" + disk); }));
    EXPECT_EQ(recording->events, (QStringList{"+" + disk, "-" + disk}));
}

} // namespace

namespace {

TEST_F(EngineHandlersTest, RemoteAddressIsWrittenToAllThreeFilesOnlyWhenItChanged)
{
    const QString me = selfName();
    const QString user = "r@example.com";
    const QString home = homes.path() + "/" + me;
    const QString last = home + "/.local/share/Quarvel/LastUserLoginDetails.plist";
    const QString details = ZPLoggerSupport::stringWithFormat(bundle->table().value("LoginDetailsFilePath").toString(), {home, user});
    const QString info = AccountInformation::path(user, me);
    for (const QString &path : {last, details, info})
        QDir().mkpath(QFileInfo(path).path());
    const QString key = "parent_remote_manage_server_https";
    ASSERT_TRUE(PropertyList::write(last, QVariantMap{{"QuarvelUsername", user}, {key, "https://old"}}));
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{key, "https://new"}}));
    ASSERT_TRUE(PropertyList::write(info, QVariantMap{{key, "https://new"}}));

    perAccount->updateLoginDetailsForUser(user, me, "https://new");
    for (const QString &path : {last, details, info})
        EXPECT_EQ(PropertyList::readDictionary(path).value(key), "https://new") << path.toStdString();
    EXPECT_EQ(PropertyList::readDictionary(last).value("QuarvelUsername"), user);

    // The same address everywhere: nothing is written.
    const QDateTime before = QFileInfo(info).lastModified();
    QFile::remove(details);
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{key, "https://new"}}));
    perAccount->updateLoginDetailsForUser(user, me, "https://new");
    EXPECT_EQ(QFileInfo(info).lastModified(), before);
    // Another account's details are left alone.
    perAccount->updateLoginDetailsForUser("other@example.com", me, "https://third");
    EXPECT_EQ(PropertyList::readDictionary(info).value(key), "https://new");
}

} // namespace

namespace {

TEST_F(EngineHandlersTest, FinishedBackupQueuesTheAccountOnceAndTheListingPollRefreshesIt)
{
    const QString me = selfName();
    const QString user = "u@example.com";
    // The queue names an account the profile signed in with.
    LoopbackService service;
    acceptSignIn(service, me, user, ::geteuid());
    ASSERT_EQ(controller.profileAccounts().signIn(me, user), QString());
    const QString request = homes.path() + "/" + me + "/.local/share/Quarvel/BG.plist";
    QDir().mkpath(QFileInfo(request).path());
    // Without the listing upkeep nothing is queued.
    controller.notifyDaemonWithOpCode("bckp", {"/home/a"}, user, me);
    EXPECT_FALSE(QFileInfo::exists(request));

    auto listing = std::make_shared<ListingShellServices>(controller);
    controller.messageHandlers().listing = listing;
    controller.notifyDaemonWithOpCode("bckp", {"/home/a"}, user, me);
    controller.notifyDaemonWithOpCode("dscn", {"/home/b"}, user, me);
    const QVariantMap stored = PropertyList::readDictionary(request);
    EXPECT_EQ(stored.value("Users").toStringList(), QStringList{user});
    EXPECT_EQ(stored.value(user).toMap(), (QVariantMap{{"OpCode", "bckp"}, {"backupset", QVariantList{"/home/a"}}}));

    // The poll of the console user's queue refreshes the account (a dedup account: no listing of
    // its own to merge or rebuild) and takes it out of the queue.
    const auto fileOf = [&](const char *key) {
        return ZPLoggerSupport::stringWithFormat(bundle->table().value(key).toString(), {user});
    };
    const AccountInformation::SignedIn signedIn(me);
    ASSERT_TRUE(AccountInformation::write(user, QVariantMap{{"dedup", "on"}}, me));
    QDir().mkpath(QFileInfo(fileOf("LDBDetailsFilePath")).path());
    ASSERT_TRUE(PropertyList::write(fileOf("LDBDetailsFilePath"),
                                    QVariantMap{{"Password", encryptedString("secret")}, {"IsScheduleBackupRun", true}}));
    qputenv("ZP_CONSOLE_USER", me.toUtf8());
    listing->lifecycle().poll();
    listing->lifecycle().waitForRefresh();
    qunsetenv("ZP_CONSOLE_USER");
    EXPECT_TRUE(PropertyList::readDictionary(request).value("Users").toStringList().isEmpty());
    const QVariantMap details = PropertyList::readDictionary(fileOf("LDBDetailsFilePath"));
    EXPECT_EQ(details.value("IsScheduleBackupRun"), false);
    EXPECT_EQ(details.value("isLDBOperationInProgress"), false);

    // The older job path names no set: the account's backup set of the profile is stored, not an
    // empty one.
    const QString older = "older@example.com";
    const QString olderSet = ZPLoggerSupport::stringWithFormat(bundle->table().value("BackupsetPath").toString(),
                                                               {homes.path() + "/" + me, older});
    QDir().mkpath(QFileInfo(olderSet).path());
    ASSERT_TRUE(PropertyList::write(olderSet, QStringList{"/home/docs", "/home/photos"}));
    controller.notifyDaemonWithOpCode("bckp", {}, older, me);
    EXPECT_EQ(PropertyList::readDictionary(request).value(older).toMap().value("backupset").toStringList(),
              (QStringList{"/home/docs", "/home/photos"}));
}

TEST_F(EngineHandlersTest, TheMagicFileMarkerHoldsTheSystemInformationUploadBack)
{
    const QString me = selfName();
    EXPECT_TRUE(ListingShellServices::systemInfoUpload(me)) << "no marker: the file is uploaded";
    const QString marker = homes.path() + "/" + me + "/.local/share/Quarvel/MagicFile.plist";
    QDir().mkpath(QFileInfo(marker).path());
    ASSERT_TRUE(PropertyList::write(marker, QVariantMap{}));
    EXPECT_FALSE(ListingShellServices::systemInfoUpload(me)) << "the profile's marker holds the upload back";
    // Another profile's marker does not.
    EXPECT_TRUE(ListingShellServices::systemInfoUpload("bob"));
}

// The continuous backup stops only for the account it watches.
TEST_F(EngineHandlersTest, TheContinuousBackupStopsForItsOwnAccountOnly)
{
    struct Watch : QuarvelVornCDPBackupController {
        void receivedCDPUpdateMessageWithDetails(const QVariantMap &) override {}
        void stopCDPController() override { ++stops; }
        QString watchedUserName() const override { return QStringLiteral("cdp@example.com"); }
        int stops = 0;
    };
    const auto watch = std::make_shared<Watch>();
    controller.setVornCDPBackupController(watch);
    for (const QString &user : {QString(), QStringLiteral("other@example.com")})
        controller.stopCDPControllerForUser(user);
    EXPECT_EQ(watch->stops, 0);
    controller.stopCDPControllerForUser(QStringLiteral("cdp@example.com"));
    EXPECT_EQ(watch->stops, 1);
}

// The engine's stop of an account's running operation is a stop request of the routing with the
// engine's own cancellation.
TEST_F(EngineHandlersTest, AStopOfTheRunningOperationIsTheRoutingsStopWithTheEnginesCancellation)
{
    controller.stopOnGoingProcessForUserWithDetails(2, ownProfile(), "a@example.com");
    const QVariantMap request = handlers->last("receivedCoreOperationMessageWithDetails").argument.toMap();
    EXPECT_EQ(request.value("actionType"), 3);
    EXPECT_EQ(request.value("operationType"), 2);
    EXPECT_EQ(request.value("profileName"), ownProfile());
    EXPECT_EQ(request.value("userName"), "a@example.com");
    EXPECT_EQ(request.value("operationData").toMap().value("cancelType"), 6);
}

TEST_F(EngineHandlersTest, AdoptionOfThisComputerSignsTheAccountOutOnlyForItsOwnDeviceId)
{
    const QString user = "adopt@example.com";
    const QString deviceInfo = ZPLoggerSupport::stringWithFormat(bundle->table().value("DeviceInfoPath").toString(), {user});
    const QString mark = ZPLoggerSupport::stringWithFormat(bundle->table().value("MachineAdoptStatus").toString(), {user});
    QDir().mkpath(QFileInfo(deviceInfo).path());
    ASSERT_TRUE(PropertyList::write(deviceInfo, QVariantMap{{"device_id", "D1"}}));
    auto app = bound(ownProfile(), user);
    // The account's server-database mirror of this computer.
    controller.messageHandlers().dedupStartup = std::make_shared<ServerDatabaseOrchestration>();
    const QString mirror = QVServerDatabaseController::accountMirrorPathForUser(user);
    QDir().mkpath(QFileInfo(mirror).path());
    TestFiles::write(mirror, "mirror");

    controller.stopAllOperationOnMachineAdoptforUser(user, "OTHER");
    EXPECT_FALSE(QFileInfo::exists(mark));
    EXPECT_TRUE(QFileInfo::exists(mirror));
    EXPECT_TRUE(daemonTrace(*bundle).contains("Device id doesn't match.Hence, not stopping channels"));

    controller.stopAllOperationOnMachineAdoptforUser(user, "D1");
    EXPECT_EQ(PropertyList::readDictionary(mark).value("IsMachineAdopted"), "YES");
    EXPECT_FALSE(QFileInfo::exists(mirror));
    QList<QVariantMap> frames;
    ASSERT_TRUE(pumpUntil([&] { return !framesOf(*app, "logoutOnAdopt", &frames).isEmpty(); }));
    EXPECT_EQ(framesOf(*app, "logoutOnAdopt", &frames).first(), (QVariantMap{{"UserName", user}}));
    EXPECT_TRUE(pumpUntil([&] { return handlers->last("stopConnectedChannelForUser").method == "stopConnectedChannelForUser"; }));
}

} // namespace
