#include "tests/app/shell/RecordingViews.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/EventWait.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/RecordingEnginePeer.h"
#include "tests/support/TestBundle.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "app/foundation/AppListingUpdaters.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/shell/QVMainController.h"
#include "app/shell/QVQuotaStore.h"
#include "app/shell/QVSignInBridge.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>
#include <QMenu>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kAccount = QStringLiteral("alice");

struct ScriptedPresenter : QVAlertPresenter {
    QList<int> answers;
    QList<QVAlertRequest> shown;
    int present(const QVAlertRequest &request) override
    {
        shown.append(request);
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
};

QString myName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("nobody");
}

// The monitor's notices, handed in by the test.
struct ArrivingCenter : DistributedNotificationCenter {
    ArrivingCenter() : DistributedNotificationCenter(QDBusConnection(QStringLiteral("none"))) {}
    void arrive(const QString &name, const QVariantMap &info = {}) { deliver(name, info); }
};

class MainControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::ensureApplication();
        qputenv("ZP_CONSOLE_USER", myName().toLocal8Bit());
        User::sharedUser()->setUserName(kAccount);
        User::sharedUser()->setVornUser(true);
        User::sharedUser()->setMIsSubAccount(false);
        QVSupportFileManager::idFileManager()->setQuarvelUserName(kAccount);
        ZPUtilityBase::setTabViewPlanType(0);
        makeController();
    }

    void TearDown() override
    {
        controller.reset();
        qunsetenv("ZP_CONSOLE_USER");
    }

    void makeController(bool root = false)
    {
        QVMainControllerOptions options;
        options.isRoot = [root] { return root; };
        options.exitProcess = [this](int status) { exits << status; };
        options.launchMonitor = [this] { ++monitorLaunches; };
        options.relaunch = [this] { ++relaunches; };
        options.runDetached = [this](const QString &program, const QStringList &arguments) {
            commands << QStringList{program} + arguments;
        };
        options.expectedPortFileOwner = ::geteuid();
        options.useSystemBus = false;
        options.notifications = &notices;
        options.wifiName = [this] { return wifiName; };
        options.fullDiskAccessGate = fullDiskAccessGate;
        options.hasFullDiskAccess = [this] { return appHasAccess; };
        options.clock = [this] { return nowMs; };
        options.openURL = [this](const QUrl &url) { urls << url; };
        options.searchView = [this](QVMainController &) {
            QVListPageParts parts;
            parts.page = new QWidget;
            parts.search = [this](const QString &key, const QString &root, bool localDisk) {
                searches << QStringLiteral("%1|%2|%3").arg(key, root).arg(localDisk);
            };
            return parts;
        };
        options.reconnectSchedule = [this](int delay, std::function<void()> work) {
            delays << delay;
            pending.append(std::move(work));
        };
        controller = std::make_unique<QVMainController>(options);
        controller->setSignInHandler(&views.signIn);
        controller->setAlertPresenter(&presenter);
        if (!root) {
            ASSERT_TRUE(controller->awakeFromNib());
            controller->setViews(views.set());
        }
        views.log.calls.clear();
    }

    void dispatch(const QVariantList &message) { controller->didReceiveIPCMessage(message); }

    QVariantMap progress(int operationType, int detailedType, int startType = 0,
                         const QString &user = kAccount, int progressType = 1)
    {
        return {{QStringLiteral("type"), QStringLiteral("operationProgress")},
                {QStringLiteral("operationType"), operationType},
                {QStringLiteral("operationDetailedType"), detailedType},
                {QStringLiteral("operationStartType"), startType},
                {QStringLiteral("userName"), user},
                {QStringLiteral("progressType"), progressType}};
    }

    void runPending()
    {
        auto work = std::move(pending);
        pending.clear();
        for (auto &w : work)
            w();
    }

    void writeLoginDetails()
    {
        const QString path = QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::LoginDetailsFilePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(PropertyList::write(path, QVariantMap{{QStringLiteral("Username"), kAccount}}));
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    recording::Views views;
    ScriptedPresenter presenter;
    ArrivingCenter notices;
    std::unique_ptr<QVMainController> controller;
    QList<int> exits;
    QList<int> delays;
    QList<std::function<void()>> pending;
    int monitorLaunches = 0;
    int relaunches = 0;
    QList<QStringList> commands;
    QString wifiName;
    bool fullDiskAccessGate = false;
    bool appHasAccess = true;
    qint64 nowMs = 1000000;
    QList<QUrl> urls;
    QStringList searches;
};

struct DispatchCase {
    const char *name;
    QVariantList message;
    QStringList calls;
};

TEST_F(MainControllerTest, DispatchReachesTheRightViews)
{
    const QVariantMap online{{QStringLiteral("backuptype"), QStringLiteral("Online")},
                             {QStringLiteral("fileSize"), QStringLiteral("2 KB")}};
    const auto remote = [](QVariantMap data) { return QVariantList{QStringLiteral("RemoteManage"), data}; };
    const auto scanning = [](const char *type, const char *state) {
        return QVariantList{QStringLiteral("scanningStatus"),
                            QVariantMap{{QStringLiteral("backuptype"), QLatin1String(type)},
                                        {QStringLiteral("state"), QLatin1String(state)}}};
    };
    const QString adopted =
        QStringLiteral("You have been logged out as this computer has been replaced by another computer.");
    const DispatchCase cases[] = {
        {"ScanningLabel",
         {QStringLiteral("ScanningLabel")},
         {"backupset.startScanning(Synchronizing files ...)"}},
        {"UpdateFileCount online",
         {QStringLiteral("UpdateFileCount"), online},
         {R"(backupset.updateFileCount({"backuptype":"Online","fileSize":"2 KB"}))"}},
        {"UpdateFileCount local",
         {QStringLiteral("UpdateFileCount"),
          QVariantMap{{QStringLiteral("backuptype"), QStringLiteral("Local")},
                      {QStringLiteral("fileSize"), 1}}},
         {}},
        {"UpdateFileCount delete",
         {QStringLiteral("UpdateFileCount"), QVariantMap{{QStringLiteral("deleteAction"), 1}}},
         {"backup.closeBackupsetWindow()"}},
        {"enumDisplayFile",
         {QStringLiteral("enumDisplayFile"), QVariantList{QStringLiteral("/home/a/f"), online}},
         {"backup.showEnumerationProgressWithDetails(/home/a/f,1)",
          R"(backupset.updateFileCount({"backuptype":"Online","fileSize":"2 KB"}))"}},
        {"updateTimerDetails",
         {QStringLiteral("updateTimerDetails"), QVariantMap{{QStringLiteral("next"), 5}}},
         {R"(backup.updateTimerDetails({"next":5}))"}},
        {"scanning start",
         scanning("Online", "start"),
         {"backup.setIsBackupsetEnumerationInProgress(1)",
          "backup.showEnumerationProgressWithDetails(none,1)", "backupset.startScanning(Scanning...)",
          "exclude.loadTableViews()"}},
        {"scanning stop",
         scanning("Online", "stop"),
         {"backup.setIsBackupsetEnumerationInProgress(0)", "backupset.stopScanning()",
          "backup.showEnumerationProgressWithDetails(none,0)", "exclude.loadTableViews()"}},
        {"scanning dbCleaning",
         scanning("Online", "dbCleaning"),
         {"backup.setInitializingDBStatus()", "exclude.loadTableViews()"}},
        {"scanning other state", scanning("Online", "paused"), {"exclude.loadTableViews()"}},
        {"scanning of a local set", scanning("Local", "start"), {}},
        {"refreshView",
         {QStringLiteral("refreshView")},
         {"tree.refreshLocalView()", "tree.loadDataFromDisk()", "backupset.readBackupSetFromFile()",
          "backup.setIsBackupsetEnumerationInProgress(1)",
          "backup.showEnumerationProgressWithDetails(none,1)"}},
        {"logoutOnAdopt",
         {QStringLiteral("logoutOnAdopt"), QVariantMap{{QStringLiteral("UserName"), kAccount}}},
         {"signIn.DisconnectAccount()", "signIn.resetLoginWindowIfComputerIsAdopted(" + adopted + ")"}},
        {"logoutOnAdopt for another account",
         {QStringLiteral("logoutOnAdopt"), QVariantMap{{QStringLiteral("UserName"), QStringLiteral("bob")}}},
         {}},
        {"logoutOnMachineDelete",
         {QStringLiteral("logoutOnMachineDelete"), QVariantMap{{QStringLiteral("UserName"), kAccount}}},
         {"tree.setTreeViewController()", "signIn.setIsMachineDeletedFromWeb(1)",
          "signIn.DisconnectAccount()",
          "signIn.resetLoginWindowIfComputerIsAdopted(You have been logged out as this computer has been "
          "deleted)",
          "tree.initializeTreeView()", "signIn.setIsMachineDeletedFromWeb(0)", "sync.setSyncStatus(0)"}},
        {"StopSyncOnLogout",
         {QStringLiteral("StopSyncOnLogout"), QVariantMap{{QStringLiteral("UserName"), kAccount}}},
         {"sync.setSyncStatus(0)"}},
        {"StopSyncOnLogout for another account",
         {QStringLiteral("StopSyncOnLogout"),
          QVariantMap{{QStringLiteral("UserName"), QStringLiteral("bob")}}},
         {}},
        {"InvalidDeviceId",
         {QStringLiteral("InvalidDeviceId")},
         {"restore.checkForDevicesAndSHowAdoptWindowIsLoginTime(0)"}},
        {"SchedulerViewUpdate",
         {QStringLiteral("SchedulerViewUpdate")},
         {"scheduler.setSchedulerUIOnSelectionChange()", "scheduler.lockSchedulerDetails()"}},
        {"archiveCleanup FetchStart",
         {QStringLiteral("archiveCleanup"),
          QVariantMap{{QStringLiteral("state"), QStringLiteral("FetchStart")}}},
         {}},
        {"archiveCleanup FetchComplete while not running",
         {QStringLiteral("archiveCleanup"),
          QVariantMap{{QStringLiteral("state"), QStringLiteral("FetchComplete")}}},
         {}},
        {"archiveCleanup Error",
         {QStringLiteral("archiveCleanup"), QVariantMap{{QStringLiteral("state"), QStringLiteral("Error")}}},
         {"backup.setIsArchiveCleanupRunning(0)", "backup.orderOutFirstWindow()"}},
        {"versionRestore start",
         {QStringLiteral("versionRestore"), QVariantMap{}, QStringLiteral("s"), kAccount,
          QStringLiteral("versionWillStart"), QStringLiteral("/restore/here"), QStringLiteral("p")},
         {"restore.willStartVersionRestoreforPath(none,none,/restore/here)"}},
        {"versionRestore finish",
         {QStringLiteral("versionRestore"), QVariantMap{}, QStringLiteral("s"), kAccount,
          QStringLiteral("versionDidFinish"), QStringLiteral("/d"), QStringLiteral("prof")},
         {"restore.didFinishVersionRestoreforPath(none,none,/d,prof,none)"}},
        {"versionRestore cancel",
         {QStringLiteral("versionRestore"), QVariantMap{}, QStringLiteral("s"), kAccount,
          QStringLiteral("VersiondidCancel")},
         {"restore.versionRestoreDidCancel(none)"}},
        {"versionRestore of another account",
         {QStringLiteral("versionRestore"), QVariantMap{}, QStringLiteral("s"), QStringLiteral("bob"),
          QStringLiteral("versionWillStart"), QStringLiteral("/d")},
         {}},
        {"RemoteManage lock of the backup sets",
         remote({{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")},
                 {QStringLiteral("tabType"), QStringLiteral("bck")}}),
         {"backup.checkFoOnlineBackupsetLock()", "local.checkFoLocalBackupsetLock()"}},
        {"RemoteManage lock of every tab",
         remote({{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")},
                 {QStringLiteral("tabType"), QStringLiteral("AllTabs")}}),
         {"backup.checkFoOnlineBackupsetLock()", "local.checkFoLocalBackupsetLock()",
          "scheduler.lockSchedulerDetails()", "settings.lockDetails()", "exclude.lockExcludeDetails()",
          "settings.updatePeriodicCleanupLock()"}},
        {"RemoteManage periodic cleanup lock",
         remote({{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")},
                 {QStringLiteral("tabType"), QStringLiteral("periodic_Cleanup")}}),
         {"settings.updatePeriodicCleanupLock()"}},
        {"RemoteManage scheduler",
         remote({{QStringLiteral("ChannelType"), QStringLiteral("Scheduler")}}),
         {"scheduler.setSchedulerUIOnSelectionChange()", "scheduler.lockSchedulerDetails()"}},
        {"RemoteManage archivecleanup",
         remote({{QStringLiteral("ChannelType"), QStringLiteral("archivecleanup")}}),
         {"settings.loadPrefrences()"}},
        {"RemoteManage StartStop",
         remote({{QStringLiteral("ChannelType"), QStringLiteral("StartStop")}}),
         {"scheduler.setIsDirtyWindow(0)", "settings.setIsDirtyWindow(0)",
          "signIn.showLoginAsDiffUserButton()", "signIn.blockProfile()"}},
        {"RemoteManage online set",
         remote({{QStringLiteral("ChannelType"), QStringLiteral("OnlineBackupSet")}}),
         {"tree.refreshLocalView()", "tree.remoteLoadDataFromDisk()", "tree.reloadData()",
          "backupset.readBackupSetFromFile()", "backupset.reloadBackupsetView()",
          "backup.checkFoOnlineBackupsetLock()", "local.checkFoLocalBackupsetLock()"}},
        {"RemoteManage restore tree without a device",
         remote({{QStringLiteral("ChannelType"), QStringLiteral("RefreshRestoreTreeView")}}),
         {"restore.refresh()"}},
        {"RemoteManage unknown channel",
         remote({{QStringLiteral("ChannelType"), QStringLiteral("Elsewhere")}}),
         {}},
        {"PingMessage answer", {QStringLiteral("PingMessage"), QVariantMap{}}, {}},
        {"unknown type", {QStringLiteral("SomethingNew"), QVariantMap{}}, {}},
        {"empty list", {}, {}},
    };
    for (const DispatchCase &c : cases) {
        SCOPED_TRACE(c.name);
        views.log.calls.clear();
        dispatch(c.message);
        zptest::serveEvents();
        EXPECT_EQ(views.log.calls, c.calls);
    }
}

// What other views ask of the shell: a background request without a set takes the online view's
// set; the restore view leaves a shown snapshot (unless its restore runs) and is shown again; the
// sync view goes off after an adoption; the backup container shows its choice again.
TEST_F(MainControllerTest, ViewRequestsReachTheirViews)
{
    views.backup.set = QStringList{QStringLiteral("/home/alice/Documents")};
    controller->notifyDaemonWithOpCode(QStringLiteral("bckp"), std::nullopt);
    const QVariantMap requests = PropertyList::readDictionary(QVAccountFiles::catalogue(QVAccountFiles::BGFilePath));
    EXPECT_EQ(requests.value(QStringLiteral("Users")).toStringList(), QStringList{kAccount});
    EXPECT_EQ(requests.value(kAccount).toMap().value(QStringLiteral("backupset")).toStringList(), views.backup.set);

    struct Case {
        const char *name;
        bool dedup, shown, restoring;
        QStringList calls;
    };
    const Case cases[] = {
        {"dedup snapshot shown", true, true, false, {"restore.backButtonAction(1)", "restore.reloadData()"}},
        {"snapshot restore running", true, true, true, {"restore.reloadData()"}},
        {"no snapshot shown", true, false, false, {"restore.reloadData()"}},
        {"not a dedup server", false, true, false, {"restore.reloadData()"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZPUtilityBase::setUserTypeWithDedupState(c.dedup);
        views.restore.snapshotShown = c.shown;
        views.restore.snapshotRestoreRunning = c.restoring;
        views.log.calls.clear();
        controller->reloadRemoteView();
        EXPECT_EQ(views.log.calls, c.calls);
    }
    ZPUtilityBase::setUserTypeWithDedupState(false);

    views.log.calls.clear();
    controller->stopSyncOnMachineAdopt();
    controller->resetBackupFrame();
    EXPECT_EQ(views.log.calls, (QStringList{"sync.setSyncStatus(0)", "container.resetBackupViewFrame()"}));
}

// A change to the account (a backup's end, a rename) is listed in the restore view at once, but
// never under a restore that uses the tree: then the sidebar keeps it for the next time the
// restore page shows with no restore running.
TEST_F(MainControllerTest, ARestoreListingRefreshWaitsForTheRestoreAndItsPage)
{
    using T = QVTabViewController;
    controller->refreshViewForPrivateCloud();
    QVTabViewController *tabs = controller->mTabViewController();
    ASSERT_TRUE(tabs->selectItem(T::kBackup));
    const auto refreshes = [&] { return views.log.of(QStringLiteral("restore.refresh")).size(); };

    controller->refreshRestoreOnlineView();
    EXPECT_EQ(refreshes(), 1);

    views.restore.running = true;
    controller->refreshRestoreOnlineView();
    EXPECT_EQ(refreshes(), 1);
    ASSERT_TRUE(tabs->selectItem(T::kRestore));
    EXPECT_EQ(refreshes(), 1) << "the restore still runs";
    ASSERT_TRUE(tabs->selectItem(T::kBackup));

    views.restore.running = false;
    ASSERT_TRUE(tabs->selectItem(T::kRestore));
    EXPECT_EQ(refreshes(), 2);
    ASSERT_TRUE(tabs->selectItem(T::kBackup));
    ASSERT_TRUE(tabs->selectItem(T::kRestore));
    EXPECT_EQ(refreshes(), 2) << "one request, one refresh";
}

// Opening the sync view is its item's click: the page shows (which the view takes as the click),
// and a page already shown is told directly.
TEST_F(MainControllerTest, OpeningTheSyncViewIsItsItemsClick)
{
    controller->refreshViewForPrivateCloud();
    QVTabViewController *tabs = controller->mTabViewController();
    ASSERT_TRUE(tabs->itemTitles().contains(QVTabViewController::kSync));
    ASSERT_TRUE(tabs->selectItem(QVTabViewController::kBackup));
    controller->displaySyncView();
    EXPECT_EQ(tabs->selectedTitle(), QVTabViewController::kSync);
    EXPECT_TRUE(views.log.of(QStringLiteral("sync.syncClicked")).isEmpty());
    controller->displaySyncView();
    EXPECT_EQ(views.log.of(QStringLiteral("sync.syncClicked")),
              QStringList{QStringLiteral("sync.syncClicked()")});
}

TEST_F(MainControllerTest, ConsoleChannelsReadTheAccountsFiles)
{
    const QString folder = StandardPath::standardize(
        ZPLocalizedString(QStringLiteral("UserFolder")).replace(QStringLiteral("%@"), kAccount));
    QDir().mkpath(folder);
    const auto writeText = [](const QString &path, const QByteArray &text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    const auto remote = [&](const char *channel) {
        views.log.calls.clear();
        dispatch({QStringLiteral("RemoteManage"),
                  QVariantMap{{QStringLiteral("ChannelType"), QLatin1String(channel)}}});
        return views.log.calls;
    };
    // Missing files give empty texts.
    EXPECT_EQ(remote("LogChannel"),
              (QStringList{"local.setLocalBackupUI()", "restore.addDestinationsToPopupButton()"}));
    // The drive a console chose, in the file the engine writes it to.
    QVSupportFileManager *files = QVSupportFileManager::idFileManager();
    writeText(files->pathForApplicationFile(ApplicationFile::DestinationDrivePath),
              "/media/me/Backup Disk\n");
    writeText(folder + QStringLiteral("/RestorePath"), "/home/me/Restored");
    EXPECT_EQ(remote("LogChannel"),
              (QStringList{"local.setLocalBackupUI(Backup Disk)", "restore.addDestinationsToPopupButton()"}));
    EXPECT_EQ(remote("RestoreChannel"), QStringList{"restore.setRestoreDestination(/home/me/Restored)"});

    // The console's local set replaces the local set file; a copy that cannot be read as a list
    // (missing, unreadable for this user, broken) leaves the set alone.
    const QString set = files->pathForApplicationFile(ApplicationFile::LocalBackupsetPath),
                  temporary = files->pathForApplicationFile(ApplicationFile::TempLocalBackupsetPath);
    QDir().mkpath(QFileInfo(set).absolutePath());
    QDir().mkpath(QFileInfo(temporary).absolutePath());
    ASSERT_TRUE(PropertyList::write(set, QVariantList{QStringLiteral("/old")}));
    remote("LocalBackupSet");
    EXPECT_EQ(PropertyList::read(set).toList(), QVariantList{QStringLiteral("/old")}) << "no copy";
    writeText(temporary, "<plist><array><string>/half");
    remote("LocalBackupSet");
    EXPECT_EQ(PropertyList::read(set).toList(), QVariantList{QStringLiteral("/old")}) << "a broken copy";
    ASSERT_TRUE(PropertyList::write(temporary, QVariantList{QStringLiteral("/new")}));
    remote("LocalBackupSet");
    EXPECT_EQ(PropertyList::read(set).toList(), QVariantList{QStringLiteral("/new")});
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_EQ(views.log.calls.first(), QStringLiteral("localTree.refreshLocalView()"));
}

TEST_F(MainControllerTest, ArchiveCleanupFetchCompleteWhileRunningFetchesTheFiles)
{
    views.backup.archiveCleanup = true;
    dispatch({QStringLiteral("archiveCleanup"),
              QVariantMap{{QStringLiteral("state"), QStringLiteral("FetchComplete")}}});
    EXPECT_EQ(views.log.calls, QStringList{"backup.fetchFilesAndDisplayForArchiveCleanup()"});
    views.log.calls.clear();
    dispatch(
        {QStringLiteral("archiveCleanup"), QVariantMap{{QStringLiteral("state"), QStringLiteral("Error")}}});
    // The first window closes after the handler, from the event loop.
    EXPECT_EQ(views.log.calls, QStringList{"backup.setIsArchiveCleanupRunning(0)"});
    QCoreApplication::processEvents();
    EXPECT_EQ(views.log.calls.last(), QStringLiteral("backup.orderOutFirstWindow()"));
}

TEST_F(MainControllerTest, LegacyProgressPreparesEachJobOnceAndPassesEveryPair)
{
    const auto message = [](const QString &user, const QString &job, int n) {
        return QVariantList{QStringLiteral("Progress"), QVariantMap{{QStringLiteral("n"), n}},
                            QStringLiteral("state"), user, job};
    };
    dispatch(message(kAccount, QStringLiteral("SchOnlineBackup"), 1));
    dispatch(message(kAccount, QStringLiteral("SchOnlineBackup"), 2));
    EXPECT_EQ(monitorLaunches, 1);
    EXPECT_EQ(views.log.calls, (QStringList{"backup.setProgressValueWithJobType(SchOnlineBackup)",
                                            "backup.setMInteractiveOperation(0)", "backup.setMOtherClient(1)",
                                            R"(backup.didreceiveProgressMessage({"n":1},state))",
                                            R"(backup.didreceiveProgressMessage({"n":2},state))"}));

    // The network-drive jobs reach the same view, marked as network-drive backups.
    const struct {
        const char *job;
        bool interactive;
    } networkJobs[] = {{"IntNetworkDriveBackup", true}, {"SchNetworkDriveBackup", false}};
    for (const auto &n : networkJobs) {
        SCOPED_TRACE(n.job);
        views.log.calls.clear();
        const QString job = QString::fromLatin1(n.job);
        dispatch(message(kAccount, job, 6));
        EXPECT_EQ(views.log.calls, (QStringList{"backup.setIsNetworkDriveBackup(1)",
                                                "backup.setProgressValueWithJobType(" + job + ")",
                                                QStringLiteral("backup.setMInteractiveOperation(%1)").arg(int(n.interactive)),
                                                "backup.setMOtherClient(1)",
                                                R"(backup.didreceiveProgressMessage({"n":6},state))"}));
    }

    views.log.calls.clear();
    dispatch(message(QStringLiteral("bob"), QStringLiteral("IntBackup"), 3));
    views.signIn.disconnected = true;
    dispatch(message(kAccount, QStringLiteral("IntBackup"), 4));
    EXPECT_TRUE(views.log.calls.isEmpty());
    views.signIn.disconnected = false;

    dispatch({QStringLiteral("Progress"), QVariantMap{{QStringLiteral("isDedupTrashRestore"), true}},
              QStringLiteral("s"), kAccount, QStringLiteral("IntRestore")});
    EXPECT_EQ(views.log.calls,
              (QStringList{"restore.setIsTrashTreeViewRestoreRunning(1)", "restore.setMOtherClient(1)",
                           "restore.setMIsLocalDiskRestore(0)", "restore.setIsInteractive(1)",
                           "restore.updateRestoreSet()",
                           R"(restore.didreceiveProgressMessage({"isDedupTrashRestore":true},s))"}));
    EXPECT_TRUE(controller->mTabViewController()->mIsTrashTreeViewRestoreProgress());

    views.log.calls.clear();
    dispatch(message(kAccount, QStringLiteral("UnknownJob"), 5));
    EXPECT_TRUE(views.log.calls.isEmpty());
    EXPECT_TRUE(controller->currentProcess().contains(QStringLiteral("UnknownJob")));
}

struct RouteCase {
    int operationType;
    int detailedType;
    int versionRestoreType;
    const char *target;
};

TEST_F(MainControllerTest, OperationProgressIsNamedByDetailedTypeAndRoutedToItsView)
{
    const RouteCase cases[] = {
        {0, 0, 0, "backup.didReceiveOperationProgress(1)"},
        {0, 1, 0, "backup.didReceiveOperationProgress(1)"},
        {2, 2, 0, "restore.didReceiveOperationProgress(1)"},
        {2, 3, 0, "restore.didReceiveOperationProgress(1)"},
        {2, 4, 0, "restore.didReceiveOperationProgress(1)"},
        {2, 5, 0, "restore.didReceiveOperationProgress(1)"},
        {2, 6, 1, "restore.didReceiveOperationProgressForVersion(1)"},
        {2, 7, 0, "restore.didReceiveOperationProgress(1)"},
        {1, 8, 0, "local.didReceiveOperationProgress(1)"},
        {1, 9, 0, "local.didReceiveOperationProgress(1)"},
        {3, 10, 0, "restore.didReceiveOperationProgress(1)"},
        {3, 11, 0, "restore.didReceiveOperationProgress(1)"},
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.detailedType);
        views.log.calls.clear();
        QVariantMap message = progress(c.operationType, c.detailedType);
        if (c.versionRestoreType)
            message.insert(QStringLiteral("operationData"),
                           QVariantMap{{QStringLiteral("versionRestoreType"), c.versionRestoreType}});
        controller->didReceiveIPCMessageOperationForProgress(message);
        EXPECT_TRUE(controller->currentProcess().contains(QVMainController::jobNames().at(c.detailedType)));
        ASSERT_FALSE(views.log.calls.isEmpty());
        EXPECT_EQ(views.log.calls.last(), QLatin1String(c.target));
    }
    EXPECT_EQ(controller->currentProcess(), QVMainController::jobNames());
}

TEST_F(MainControllerTest, FirstProgressOfAScheduledNetworkDriveBackupPreparesTheViewOnce)
{
    controller->didReceiveIPCMessageOperationForProgress(progress(0, 1, 1));
    EXPECT_EQ(monitorLaunches, 1);
    EXPECT_EQ(views.log.calls,
              (QStringList{"backup.setProgressValueWithJobType(Online)", "backup.setMInteractiveOperation(1)",
                           "backup.setMOtherClient(1)", "backup.setIsNetworkDriveBackup(1)",
                           "backup.setIsNetworkDriveBackupRunning(1)", "backup.setMInteractiveOperation(0)",
                           "backup.didReceiveOperationProgress(1)"}));
    views.log.calls.clear();
    controller->didReceiveIPCMessageOperationForProgress(progress(0, 1, 1, kAccount, 2));
    EXPECT_EQ(views.log.calls, QStringList{"backup.didReceiveOperationProgress(2)"});

    views.log.calls.clear();
    controller->didReceiveIPCMessageOperationForProgress(progress(3, 10, 1));
    EXPECT_EQ(views.log.calls,
              (QStringList{"restore.setIsTrashTreeViewRestoreRunning(0)", "restore.setMOtherClient(1)",
                           "restore.setMIsLocalDiskRestore(1)", "restore.setIsInteractive(0)",
                           "restore.updateRestoreSet()", "restore.didReceiveOperationProgress(1)"}));

    controller->removeJob(QStringLiteral("OnlineBackupNetworkDriveOp"));
    EXPECT_FALSE(controller->currentProcess().contains(QStringLiteral("OnlineBackupNetworkDriveOp")));
}

TEST_F(MainControllerTest, OperationProgressOfAnotherAccountOrWhileSignedOutOrUnknownIsDropped)
{
    controller->didReceiveIPCMessageOperationForProgress(progress(0, 0, 0, QStringLiteral("bob")));
    views.signIn.disconnected = true;
    controller->didReceiveIPCMessageOperationForProgress(progress(0, 0));
    views.signIn.disconnected = false;
    controller->didReceiveIPCMessageOperationForProgress(progress(0, 12));
    controller->didReceiveIPCMessageOperationForProgress(progress(0, -1));
    QVariantMap noType = progress(0, 0);
    noType.remove(QStringLiteral("operationDetailedType"));
    controller->didReceiveIPCMessageOperationForProgress(noType);
    EXPECT_TRUE(views.log.calls.isEmpty());
    EXPECT_TRUE(controller->currentProcess().isEmpty());
}

TEST_F(MainControllerTest, RestoreTreeRefreshSelectsTheFirstDeviceWhenTheIdIsUnknown)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    views.restore.devices = {QVariantList{QStringLiteral("d1"), QStringLiteral("One")},
                             QVariantList{QStringLiteral("d2"), QStringLiteral("Two")}};
    const auto refresh = [&](const char *device) {
        views.log.calls.clear();
        dispatch({QStringLiteral("RemoteManage"),
                  QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("RefreshRestoreTreeView")},
                              {QStringLiteral("device_id"), QLatin1String(device)},
                              {QStringLiteral("nick_name"), QStringLiteral("Nick")}}});
        return views.log.calls.filter(QStringLiteral("setOnlineSelectedIndex"));
    };
    EXPECT_EQ(refresh("d2"), QStringList{"restore.setOnlineSelectedIndex(1)"});
    EXPECT_EQ(refresh("d9"), QStringList{"restore.setOnlineSelectedIndex(0)"});
    EXPECT_EQ(views.log.calls.last(), QStringLiteral("restore.refresh()"));
    ZPUtilityBase::setUserTypeWithDedupState(false);
}

TEST_F(MainControllerTest, EncryptionAlertActsOnlyOnTheDefaultButton)
{
    for (int answer : {0, -1, 1}) {
        SCOPED_TRACE(answer);
        views.log.calls.clear();
        presenter.answers = {answer};
        dispatch({QStringLiteral("IncorrectEncryptionKey")});
        ASSERT_FALSE(presenter.shown.isEmpty());
        EXPECT_EQ(
            presenter.shown.last().message,
            QStringLiteral(
                "Unable to continue the operation as the private encryption key verification has failed."));
        EXPECT_EQ(presenter.shown.last().title, ZPLocalizedString(QStringLiteral("ApplicationFullName")));
        EXPECT_EQ(views.log.of(QStringLiteral("signIn.setEncryptionAcceptanceView")).size(),
                  answer == 1 ? 1 : 0);
        EXPECT_EQ(views.log.of(QStringLiteral("backup.setControlsStatus(0)")).size(), answer == 1 ? 1 : 0);
        EXPECT_EQ(controller->isEncyptionVerificationFailed(), answer == 1);
    }
}

TEST_F(MainControllerTest, BackupUnderwayAlertHidesTheMiniProgressOnlyOnTheDefaultButton)
{
    auto *mini = controller->mTabViewController()->mBackupMiniProgressBox;
    controller->mTabViewController()->setBackupMiniProgressHidden(false);
    presenter.answers = {0};
    dispatch({QStringLiteral("BackupWillRestart")});
    EXPECT_FALSE(mini->isHidden());
    presenter.answers = {1};
    dispatch({QStringLiteral("BackupWillRestart")});
    EXPECT_TRUE(mini->isHidden());
    EXPECT_EQ(presenter.shown.last().message, QStringLiteral("Backup is about to restart.Try later."));
}

TEST_F(MainControllerTest, StartedAsRootEndsBeforeTouchingAnyFile)
{
    const QString marker = bundle.pathForKey(QStringLiteral("ThinClientFilePath"));
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    makeController(true);
    EXPECT_FALSE(controller->awakeFromNib());
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_EQ(controller->mainWindow(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST_F(MainControllerTest, StartUpWritesItsFilesAndLeavesTheSignInPanelShown)
{
    EXPECT_FALSE(QFileInfo::exists(bundle.pathForKey(QStringLiteral("ThinClientFilePath"))));
    EXPECT_EQ(PropertyList::readDictionary(bundle.pathForKey(QStringLiteral("RunCLUCommand"))),
              (QVariantMap{{QStringLiteral("shouldRunCLUCommand"), 0}}));
    const QVariantMap preferences =
        PropertyList::readDictionary(bundle.pathForKey(QStringLiteral("ApplicationPreferenceFile")));
    EXPECT_EQ(preferences.value(QStringLiteral("NSWindow Frame MainWindow")).toString(),
              controller->mainWindow()->frameText());
    EXPECT_EQ(preferences.value(QStringLiteral("AppleLanguages")).toStringList().size(), 4);
    EXPECT_EQ(controller->operationTypeDict().value(QStringLiteral("Local Delete")), QStringLiteral("16"));
    EXPECT_FALSE(controller->operationTypeDict().values().contains(QStringLiteral("11")));
    EXPECT_EQ(controller->LoggedInprofileName(), myName());

    QVTabViewController *tabs = controller->mTabViewController();
    EXPECT_TRUE(QVTabViewControllerTestAccess::isLoginPanelShown(*tabs));
    EXPECT_TRUE(tabs->mainBGView->isHidden());
    EXPECT_TRUE(tabs->mLoginButton->isHidden());
    EXPECT_TRUE(tabs->mQuotaLable->isHidden());
    EXPECT_FALSE(tabs->mTableView->isEnabled());
    EXPECT_EQ(tabs->selectedTitle(), QVTabViewController::kBackup);

    // The sign-in window's own panel takes the slot once it is there.
    struct PanelSignIn : recording::SignIn {
        using SignIn::SignIn;
        QWidget panel;
        QWidget *mNewLoginView() override { return &panel; }
    } withPanel{views.log, QStringLiteral("signIn")};
    controller->setSignInHandler(&withPanel);
    controller->setLoginWindow();
    EXPECT_EQ(tabs->loginPanel(), &withPanel.panel);
    controller->setSignInHandler(&views.signIn);
    controller->setLoginWindow();
}

TEST_F(MainControllerTest, ALeftoverSyncHelperIsStoppedOnlyWithoutAnEarlierSignIn)
{
    // The fixture's start-up had no last sign-in details.
    EXPECT_EQ(commands, (QList<QStringList>{{"systemctl", "--user", "stop", "quarvel-sync-helper.service"}}));
    ASSERT_TRUE(PropertyList::write(bundle.pathForKey(QStringLiteral("LastUserLoginDetailsFilePath")),
                                    QVariantMap{{QStringLiteral("QuarvelUsername"), kAccount}}));
    commands.clear();
    makeController();
    EXPECT_TRUE(commands.isEmpty());
}

TEST_F(MainControllerTest, ALogsRequestShowsTheLogsViewInsteadOfTheSignInPanel)
{
    // The request is the user's own, in the user's application folder.
    const QString root = StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationUserFolderPath")));
    QDir().mkpath(root);
    QFile request(root + QStringLiteral("/ViewLogsInQuarvel"));
    ASSERT_TRUE(request.open(QIODevice::WriteOnly));
    request.close();
    views.log.calls.clear();
    controller->setLoginWindow();
    QWidget *panel = controller->mTabViewController()->loginPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("Logs"));
    EXPECT_TRUE(views.log.of(QStringLiteral("updateUserTextfield")).isEmpty());

    // The end of a sign-in asks the same of the window that the sign-in uncovered.
    controller->loginSuccessfulWithDetails({}, {});
    ASSERT_FALSE(QVTabViewControllerTestAccess::isLoginPanelShown(*controller->mTabViewController()));
    QVSignInBridge bridge(controller.get());
    static_cast<QVSignInHost &>(bridge).showLogsView();
    EXPECT_EQ(controller->mTabViewController()->loginPanel(), panel);
    EXPECT_TRUE(QVTabViewControllerTestAccess::isLoginPanelShown(*controller->mTabViewController()));
}

TEST_F(MainControllerTest, TheLastAccountIsFilledIntoTheSignInPanel)
{
    const QString last = bundle.pathForKey(QStringLiteral("LastUserLoginDetailsFilePath"));
    ASSERT_TRUE(
        PropertyList::write(last, QVariantMap{{QStringLiteral("Username"), QStringLiteral("carol")}}));
    controller->setLoginWindow();
    EXPECT_EQ(views.log.of(QStringLiteral("updateUserTextfield")),
              QStringList{"signIn.updateUserTextfield(carol)"});
}

struct OrderCase {
    const char *name;
    bool vorn;
    int planType;
    bool privateCloud;
    bool dedup;
    bool newDatabase;
    QStringList order;
    bool dedupTrash;
};

TEST_F(MainControllerTest, SidebarOrderFollowsTheAccountKind)
{
    using T = QVTabViewController;
    const QStringList withSync = {T::kBackup, T::kRestore, T::kScheduler, T::kSync,
                                  T::kSettings, T::kSearch,  T::kTrash,     T::kLocalBackup};
    const QStringList syncFirst = {T::kSync,     T::kBackup, T::kRestore, T::kScheduler,
                                   T::kSettings, T::kSearch, T::kTrash,   T::kLocalBackup};
    const QStringList seven = {T::kBackup, T::kRestore, T::kScheduler,  T::kSettings,
                               T::kSearch, T::kTrash,   T::kLocalBackup};
    const OrderCase cases[] = {
        {"storage-service account", true, 0, false, false, false, withSync, false},
        {"plan type 1", true, 1, false, false, false, syncFirst, false},
        {"private cloud", true, 0, true, false, false, seven, false},
        {"private cloud, plan type 1", true, 1, true, false, false, seven, false},
        {"rsync account", false, 0, false, false, false, seven, false},
        {"dedup account", false, 0, false, true, false, seven, true},
        {"server with the new database", true, 0, false, false, true, withSync, true},
    };
    QWidget *standardTrash = nullptr;
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        User::sharedUser()->setVornUser(c.vorn);
        User::sharedUser()->setIsNewDBVornUser(c.newDatabase);
        ZPUtilityBase::setUserTypeWithDedupState(c.dedup);
        ZPUtilityBase::setTabViewPlanType(c.planType);
        const QString path = QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::LoginDetailsFilePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVariantMap details{{QStringLiteral("Username"), kAccount}};
        if (c.privateCloud)
            details.insert(QStringLiteral("vornsrvrport"), QStringLiteral("443"));
        ASSERT_TRUE(PropertyList::write(path, details));
        controller->refreshViewForPrivateCloud();
        QVTabViewController *tabs = controller->mTabViewController();
        EXPECT_EQ(tabs->itemTitles(), c.order);
        EXPECT_EQ(tabs->mTabView->count(), c.order.size());
        EXPECT_EQ(controller->sidebarShowsDedupTrash(), c.dedupTrash);
        // The two trash entries are different pages; exactly one of them is in the sidebar.
        QWidget *trash = tabs->mTabView->widget(int(c.order.indexOf(T::kTrash)));
        if (!c.dedupTrash && !standardTrash)
            standardTrash = trash;
        EXPECT_EQ(trash == standardTrash, !c.dedupTrash);
    }
    ZPUtilityBase::setUserTypeWithDedupState(false);
    User::sharedUser()->setIsNewDBVornUser(false);
}

TEST_F(MainControllerTest, TheEnginesDatabaseAnswerRebuildsTheSidebar)
{
    struct Case {
        const char *name;
        QString out;
        QString err;
        int status;
        bool newDatabase;
    };
    const Case cases[] = {
        {"new database", R"(<item message="SUCCESS" desc="new db"/>)", "", 0, true},
        {"old database", R"(<item message="SUCCESS" desc="old db"/>)", "", 0, false},
        {"failure, not success", R"(<item message="FAILED" desc="new db"/>)", "", 0, false},
        {"engine error", R"(<item message="SUCCESS" desc="new db"/>)", "qvorn error: connection refused", 10,
         false},
        {"no output", "", "", 0, false},
    };
    const QString engine = bundle.table().value(QStringLiteral("ExecuterPathVorn")).toString();
    QDir().mkpath(QFileInfo(engine).absolutePath());
    User::sharedUser()->setVornUser(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile script(engine);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\necho '%1'\n[ -n '%2' ] && echo '%2' >&2\nexit %3\n")
                         .arg(c.out, c.err)
                         .arg(c.status)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A stale answer of an earlier sign-in never survives the new question.
        User::sharedUser()->setIsNewDBVornUser(true);
        controller->fetchServerDBTypeForVornUserWithDetails({});
        EXPECT_FALSE(User::sharedUser()->isNewDBVornUser());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !QVMainControllerTestAccess::isServerDatabaseQueryRunning(*controller); }, 60000));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(User::sharedUser()->isNewDBVornUser(), c.newDatabase);
        EXPECT_EQ(controller->sidebarShowsDedupTrash(), c.newDatabase);
        EXPECT_TRUE(controller->sidebarHasSyncView());
    }
    User::sharedUser()->setIsNewDBVornUser(false);
}

TEST_F(MainControllerTest, AWifiChangeSwapsTheStorageDevicesOfTheNetworks)
{
    struct Step {
        QString network; // null: none known
        QStringList calls;
        QString current;
    };
    const Step steps[] = {
        {QString(), {}, QString()},
        {"home", {"local.removeWifiDeviceFromList()", "local.addWifiDeviceToList(home)"}, "home"},
        {"", {"local.removeWifiDeviceFromList(home)", "local.addWifiDeviceToList()"}, ""},
        {"office", {"local.removeWifiDeviceFromList()", "local.addWifiDeviceToList(office)"}, "office"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.network.toStdString());
        views.log.calls.clear();
        wifiName = step.network;
        controller->serializeNotification();
        EXPECT_EQ(views.log.calls, step.calls);
        EXPECT_EQ(controller->currentSSID(), step.current);
    }
}

TEST_F(MainControllerTest, SignedInItemsShowAfterSignInAndUpgradeStaysHiddenForSubAccounts)
{
    QVTabViewController *tabs = controller->mTabViewController();
    controller->mainWindow()->show();
    controller->loginSuccessfulWithDetails({{QStringLiteral("SubAccount"), QStringLiteral("true")}}, {});
    EXPECT_FALSE(QVTabViewControllerTestAccess::isLoginPanelShown(*tabs));
    for (QWidget *item : std::initializer_list<QWidget *>{
             tabs->mainBGView, tabs->mLoginButton, tabs->mQuotaLable, tabs->mSearchField,
             tabs->mViewLogsButton, tabs->mOnlineHelpButton, tabs->mQuotaTriggerView})
        EXPECT_FALSE(item->isHidden()) << qPrintable(item->objectName());
    EXPECT_TRUE(tabs->mUpgradeButton->isHidden());
    EXPECT_TRUE(tabs->mTableView->isEnabled());
    controller->setTabViewControllerItems(true);
    EXPECT_TRUE(tabs->mSearchField->isHidden());
    EXPECT_TRUE(tabs->mainBGView->isHidden());
}

// At sign-in a dedup server's online set gives up its network-drive paths (an older installation
// kept them there); the controller remembers whether any moved, which times the online set's walk.
TEST_F(MainControllerTest, ADedupSignInSplitsTheNetworkDrivePathsOutOfTheOnlineSet)
{
    const struct {
        bool dedup, moved, split, separated;
    } cases[] = {{true, true, true, true}, {true, false, true, false}, {false, true, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "dedup " << c.dedup << " moved " << c.moved);
        ZPUtilityBase::setUserTypeWithDedupState(c.dedup);
        views.backup.networkPathsInOnlineSet = c.moved;
        views.log.calls.clear();
        controller->loginSuccessfulWithDetails({}, {});
        EXPECT_EQ(views.log.calls.contains(QStringLiteral("backup.seprateNetworkDriveData()")), c.split);
        EXPECT_EQ(controller->isNetworkDriveDataSeprated(), c.separated);
    }
    ZPUtilityBase::setUserTypeWithDedupState(false);
}

TEST_F(MainControllerTest, EverySidebarControlDoesItsAction)
{
    using T = QVTabViewController;
    QVTabViewController *tabs = controller->mTabViewController();
    controller->mainWindow()->show();
    controller->loginSuccessfulWithDetails({}, {});
    // The user's own folder, where the user's monitor takes its requests.
    const QString rootFolder = QVSupportFileManager::idFileManager()->pathForApplicationFile(
        ApplicationFile::ApplicationUserFolderPath);
    ASSERT_TRUE(QDir().mkpath(rootFolder));
    const QString viewLogsFile = rootFolder + "/viewLogs";
    const auto type = [tabs](const QString &text) {
        tabs->mSearchField->setText(text);
        QTest::keyClick(tabs->mSearchField, Qt::Key_Return);
    };
    const auto helpPage = [this] { return urls.isEmpty() ? QString() : urls.last().path(); };
    struct Case {
        const char *name;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"search field searches the account by name and shows the search view",
         [&] { type(QStringLiteral("report")); },
         [&] {
             EXPECT_EQ(searches, QStringList{QStringLiteral("report|/|0")});
             EXPECT_EQ(tabs->selectedTitle(), T::kSearch);
         }},
        {"search field offering the local disk searches it",
         [&] {
             tabs->mSearchField->setPlaceholderText(QStringLiteral("Search your local disk"));
             type(QStringLiteral("photo"));
             tabs->mSearchField->setPlaceholderText(QStringLiteral("Search"));
         },
         [&] { EXPECT_EQ(searches, QStringList{QStringLiteral("photo||1")}); }},
        {"an empty search field searches nothing", [&] { type(QStringLiteral("  ")); },
         [&] { EXPECT_TRUE(searches.isEmpty()); }},
        {"the account button's menu signs out",
         [&] {
             ASSERT_NE(tabs->mLoginButton->menu(), nullptr);
             tabs->mLoginButton->menu()->actions().first()->trigger();
         },
         [&] { EXPECT_EQ(views.log.of(QStringLiteral("DisconnectAccount")).size(), 1); }},
        {"show sign-in signs out to the sign-in panel", [&] { tabs->mShowLoginPanelButton->click(); },
         [&] { EXPECT_EQ(views.log.of(QStringLiteral("DisconnectAccount")).size(), 1); }},
        {"view logs asks the monitor for its log window",
         [&] { tabs->mViewLogsButton->click(); },
         [&] {
             QFile request(viewLogsFile);
             ASSERT_TRUE(request.open(QIODevice::ReadOnly));
             EXPECT_EQ(request.readAll(), QByteArray("ViewLogs"));
             ASSERT_EQ(commands.size(), 1);
             EXPECT_EQ(commands.first().first(), ZPLocalizedString(QStringLiteral("MonitorExecPath")));
         }},
        {"help on the restore view opens the restore help page",
         [&] {
             tabs->selectItem(T::kRestore);
             tabs->mOnlineHelpButton->click();
         },
         [&] { EXPECT_EQ(helpPage(), QStringLiteral("/help/Mac/restore.htm")); }},
        {"help on the scheduler opens the scheduler help page",
         [&] {
             tabs->selectItem(T::kScheduler);
             tabs->mOnlineHelpButton->click();
         },
         [&] { EXPECT_EQ(helpPage(), QStringLiteral("/help/Mac/scheduler.htm")); }},
        {"upgrade asks the account server and says so when it cannot open the page",
         [&] { tabs->mUpgradeButton->click(); },
         [&] {
             // Nothing listens at the table's account server on 127.0.0.1.
             EXPECT_TRUE(RecordingEnginePeer::waitFor([&] {
                 return !presenter.shown.isEmpty() || !urls.isEmpty();
             }, 20000));
             ASSERT_EQ(presenter.shown.size(), 1);
             EXPECT_TRUE(presenter.shown.first().message.contains(QStringLiteral("upgrade page could not be opened")));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        searches.clear();
        urls.clear();
        commands.clear();
        presenter.shown.clear();
        views.log.calls.clear();
        QFile::remove(viewLogsFile);
        c.act();
        c.check();
    }
}

TEST_F(MainControllerTest, AQuotaWithoutAKnownTotalNeverReadsZeroBytes)
{
    QVTabViewController *tabs = controller->mTabViewController();
    const qint64 mib = 1024LL * 1024;
    tabs->setQuotaLineAtSignIn({{QStringLiteral("QuarvelQuotaUsed"), 533 * mib}}, QStringLiteral("Personal"), false);
    EXPECT_TRUE(tabs->mQuotaLable->text().startsWith(QStringLiteral("Used space: "))) << tabs->mQuotaLable->text().toStdString();
    tabs->setQuotaLineAtSignIn({}, QStringLiteral("Personal"), false);
    EXPECT_EQ(tabs->mQuotaLable->text(), QStringLiteral("Calculating Quota..."));
    tabs->VornQuotaCalculationDidFinishSuccessfully(
        {{QStringLiteral("totalquota"), QStringLiteral("0")}, {QStringLiteral("usedquota"), QString::number(533 * mib)}});
    EXPECT_TRUE(tabs->mQuotaLable->text().startsWith(QStringLiteral("Used space: "))) << tabs->mQuotaLable->text().toStdString();
    EXPECT_FALSE(QVQuotaStore::usedText(533.55, 0).contains(QStringLiteral("0 bytes")));
    EXPECT_TRUE(QVQuotaStore::usedText(533.55, 1024).endsWith(QStringLiteral(" used")));
}

TEST_F(MainControllerTest, SignInButtonAndQuotaLine)
{
    QVTabViewController *tabs = controller->mTabViewController();
    tabs->setLoginButtonTitle(QStringLiteral("short@example.com"));
    EXPECT_TRUE(tabs->mLoginButton->toolTip().isEmpty());
    const QString longName = QStringLiteral("a.rather.long.account.name@example.com");
    tabs->setLoginButtonTitle(longName);
    EXPECT_EQ(tabs->mLoginButton->toolTip(), longName);

    const qint64 gib = 1024LL * 1024 * 1024;
    tabs->setQuotaLineAtSignIn(
        {{QStringLiteral("QuarvelQuota"), 10 * gib}, {QStringLiteral("QuarvelQuotaUsed"), 5 * gib}},
        QStringLiteral("Personal"), false);
    EXPECT_TRUE(tabs->mQuotaLable->text().endsWith(QStringLiteral(" used")));
    EXPECT_EQ(tabs->mQuotaProgressIndicator->value(), 50);
    tabs->setQuotaLineAtSignIn(
        {{QStringLiteral("QuarvelQuota"), 10 * gib}, {QStringLiteral("QuarvelQuotaUsed"), 5 * gib}},
        QStringLiteral("MobileOnly"), false);
    EXPECT_TRUE(tabs->mQuotaLable->text().startsWith(QStringLiteral("Used space: ")));
    tabs->setQuotaLineAtSignIn({{QStringLiteral("QuarvelQuota"), 10 * gib}}, QStringLiteral("Personal"),
                               true);
    EXPECT_EQ(tabs->mQuotaLable->text(), QStringLiteral("Calculating Quota..."));
    tabs->setQuotaLineAtSignIn({{QStringLiteral("QuarvelQuota"), 10 * gib}}, QStringLiteral("Personal"),
                               false);
    EXPECT_TRUE(tabs->mQuotaLable->text().startsWith(QStringLiteral("Quota : ")));
    EXPECT_EQ(tabs->mQuotaLable->toolTip(), tabs->mQuotaLable->text());

    tabs->setPercentage(140);
    EXPECT_EQ(tabs->mQuotaProgressIndicator->value(), 100);
    tabs->setPercentage(-5);
    EXPECT_EQ(tabs->mQuotaProgressIndicator->value(), 100);
}

TEST_F(MainControllerTest, ClicksInTheWindowCloseTheVisualHelpOutsideItsButton)
{
    QVTabViewController *tabs = controller->mTabViewController();
    controller->mainWindow()->show();
    controller->loginSuccessfulWithDetails({}, {});
    tabs->visualHelpButton->show();
    tabs->setDisplayingVisualHelp(true);
    QTest::mouseClick(tabs->visualHelpButton, Qt::LeftButton);
    EXPECT_TRUE(tabs->isDisplayingVisualHelp());
    views.log.calls.clear();
    QTest::mouseClick(tabs->mSearchField, Qt::RightButton);
    EXPECT_FALSE(tabs->isDisplayingVisualHelp());
    EXPECT_EQ(views.log.calls, (QStringList{"signIn.closeDisconnectWindow()", "local.hideAndShowVisualHelp(1)"}));
}

TEST_F(MainControllerTest, TheFirstSignInGuideShowsTheLocalTabsHelpImagesOnlyWhenAskedFor)
{
    QVTabViewController *tabs = controller->mTabViewController();
    controller->mainWindow()->show();
    views.log.calls.clear();
    // A guide without the local tab's part leaves the tab's images alone.
    controller->displayGuide(true);
    EXPECT_TRUE(tabs->isDisplayingVisualHelp());
    EXPECT_TRUE(tabs->visualHelpButton->isVisibleTo(tabs));
    EXPECT_TRUE(views.log.of("local.").isEmpty());

    controller->setShouldShowLocalVisualHelp(true);
    controller->displayGuide(true);
    controller->displayGuide(false);
    EXPECT_FALSE(tabs->isDisplayingVisualHelp());
    EXPECT_FALSE(tabs->visualHelpButton->isVisibleTo(tabs));
    EXPECT_EQ(views.log.of("local."),
              (QStringList{"local.hideAndShowVisualHelp(0)", "local.hideAndShowVisualHelp(1)"}));
}

TEST_F(MainControllerTest, LogOutStopsOnlyThisProfilesInteractiveWork)
{
    const auto job = [](const QString &profile, int type, int start) {
        return QVariantMap{{QStringLiteral("profileName"), profile},
                           {QStringLiteral("operationType"), type},
                           {QStringLiteral("operationStartType"), start}};
    };
    const QVariantList jobs{job(myName(), 0, 1), // scheduled online backup: keeps running
                            job(myName(), 2, 1), // a scheduled restore is stopped all the same
                            job(myName(), 1, 0), // interactive local backup
                            job(QStringLiteral("other"), 0, 0)};
    ASSERT_TRUE(PropertyList::write(
        bundle.pathForKey(QStringLiteral("CurrentJobs")),
        QVariantMap{{kAccount, jobs}, {QStringLiteral("bob"), QVariantList{job(myName(), 0, 0)}}}));
    controller->profileLogut();
    EXPECT_EQ(views.log.calls, (QStringList{"restore.stopProcess()", "local.stopLocalBackup()"}));
}

// The restore view's two-step verification window on screen keeps the main window open.
TEST_F(MainControllerTest, AnOpenTwoStepVerificationKeepsTheWindowOpen)
{
    views.restore.twoStepVisible = true;
    EXPECT_FALSE(controller->windowShouldClose());
    views.restore.twoStepVisible = false;
}

TEST_F(MainControllerTest, LanguageRequestsForAnotherSessionAreIgnored)
{
    EXPECT_EQ(QVMainController::languageOrder(QStringLiteral("it")), (QStringList{"en", "fr", "de", "es"}));
    EXPECT_EQ(QVMainController::languageOrder(QStringLiteral("de")), (QStringList{"de", "en", "fr", "es"}));
    // The monitor's notice, as the application hears it.
    const QString notice = ZPLocalizedString(QStringLiteral("changeLanguage"));
    notices.arrive(notice, {{QStringLiteral("someone-else"), 1}, {QStringLiteral("language"), QStringLiteral("fr")}});
    EXPECT_EQ(relaunches, 0);
    notices.arrive(notice, {{myName(), 1}, {QStringLiteral("language"), QStringLiteral("fr")}});
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(PropertyList::readDictionary(bundle.pathForKey(QStringLiteral("ApplicationPreferenceFile")))
                  .value(QStringLiteral("AppleLanguages"))
                  .toStringList(),
              (QStringList{"fr", "en", "es", "de"}));
}

// The monitor's advanced view ticks or unticks a Time Machine folder: the online tree adds or
// removes it, the word being the user information's key.
TEST_F(MainControllerTest, TheMonitorsTimeMachineNoticeReachesTheOnlineTree)
{
    const QString notice = ZPLocalizedString(QStringLiteral("TimeMachineFileBackup"));
    notices.arrive(notice, {{QStringLiteral("add"), QStringLiteral("/Volumes/TM/Backups.backupdb")}});
    notices.arrive(notice, {{QStringLiteral("Remove"), QStringLiteral("/Volumes/TM/Backups.backupdb")}});
    EXPECT_EQ(views.log.of(QStringLiteral("TimeMachine")),
              (QStringList{"tree.addRemoveTimeMachineFilesToBackupSet(add,{\"add\":\"/Volumes/TM/Backups.backupdb\"})",
                           "tree.addRemoveTimeMachineFilesToBackupSet(Remove,{\"Remove\":\"/Volumes/TM/Backups.backupdb\"})"}));
}

class LinkedControllerTest : public MainControllerTest {
protected:
    void SetUp() override
    {
        MainControllerTest::SetUp();
        ASSERT_TRUE(peer.start(bundle.pathForKey(QStringLiteral("TCPPortFile"))));
        controller->loginSuccessfulWithDetails({}, {});
        ASSERT_TRUE(peer.waitForFrames(1));
        ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return controller->connected(); }));
        peer.clearFrames();
        views.log.calls.clear();
    }

    RecordingEnginePeer peer;
};

TEST_F(LinkedControllerTest, BindsOnConnectAndAfterTheSessionBecomesActiveAgain)
{
    controller->profileSwitchHandle();
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(
        peer.frames().first(),
        (QVariantMap{{QStringLiteral("type"), QStringLiteral("PingMessage")},
                     {QStringLiteral("data"), QVariantMap{{QStringLiteral("profileName"), myName()},
                                                          {QStringLiteral("quarvelUserName"), kAccount}}}}));
    EXPECT_EQ(controller->profileNameBeforeLockingScreen(), myName());
}

TEST_F(LinkedControllerTest, QuittingStopsTheSizeCalculationAndARunningReIndex)
{
    for (const bool dedup : {false, true}) {
        SCOPED_TRACE(dedup ? "dedup server" : "other account");
        peer.clearFrames();
        views.log.calls.clear();
        ZPUtilityBase::setUserTypeWithDedupState(dedup);
        controller->setIsReIndexInProgress(dedup);
        controller->applicationWillTerminate();
        ASSERT_TRUE(peer.waitForFrames(1));
        EXPECT_EQ(peer.frames().first(),
                  (QVariantMap{{QStringLiteral("type"), QStringLiteral("StopSizeCalculation")},
                               {QStringLiteral("data"),
                                QVariantMap{{QStringLiteral("profileName"), controller->LoggedInprofileName()},
                                            {QStringLiteral("quarvelUserName"), kAccount},
                                            {QStringLiteral("userType"), dedup ? 1 : 0}}}}));
        EXPECT_EQ(views.log.of(QStringLiteral("stopReIndexing")).size(), dedup ? 1 : 0);
    }
    ZPUtilityBase::setUserTypeWithDedupState(false);
    controller->setIsReIndexInProgress(false);
}

// A service answer that this computer's device is unknown (another computer adopted it) signs the
// account out through the sign-in window and turns sync off; once signed out it does nothing.
TEST_F(LinkedControllerTest, AnAdoptedComputerSignsOutAndStopsSyncOnce)
{
    controller->logoutOnMachineAdopt();
    EXPECT_EQ(views.log.calls, (QStringList{"signIn.logoutOnMachineAdopt()", "sync.setSyncStatus(0)"}));
    views.log.calls.clear();
    views.signIn.disconnected = true;
    controller->logoutOnMachineAdopt();
    EXPECT_TRUE(views.log.calls.isEmpty()) << views.log.calls.join(',').toStdString();
    views.signIn.disconnected = false;
}

TEST_F(LinkedControllerTest, ProtectedFolderAccessIsNeverAskedWithoutTheGate)
{
    appHasAccess = false;
    controller->shouldCheckFullDiskAccess();
    EXPECT_TRUE(views.log.of(QStringLiteral("FullDiskAccess")).isEmpty());
    EXPECT_EQ(controller->fullDiskAccessTimer(), nullptr);
}

TEST_F(LinkedControllerTest, ProtectedFolderAccessPollWithTheGateOn)
{
    controller.reset();
    fullDiskAccessGate = true;
    appHasAccess = false;
    makeController();
    controller->loginSuccessfulWithDetails({}, {});
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return controller->connected(); }));
    const QVariantMap poll{{QStringLiteral("type"), QStringLiteral("FullDiskAccess")},
                           {QStringLiteral("data"),
                            QVariantMap{{QStringLiteral("profileName"), controller->LoggedInprofileName()},
                                        {QStringLiteral("quarvelUserName"), kAccount}}}};
    const auto polls = [&] {
        int n = 0;
        for (const QVariantMap &frame : peer.frames())
            n += frame.value(QStringLiteral("type")) == QStringLiteral("FullDiskAccess");
        return n;
    };
    peer.clearFrames();
    views.log.calls.clear();

    // The end of a sign-in without access: the guide window may show again after an earlier
    // skip, and opens; it starts the 5-s poll.
    controller->checkFullDiskAccessAtSignIn();
    EXPECT_EQ(views.log.calls, (QStringList{"backup.setForcefullyClosedFDAWindow(0)",
                                            "backup.presentFullDiskAccessWindow()"}));
    EXPECT_TRUE(controller->hasFullDiskAccessLimit());
    controller->startFullDiskTimer(5);
    ASSERT_NE(controller->fullDiskAccessTimer(), nullptr);
    EXPECT_EQ(controller->fullDiskAccessTimer()->interval(), 5000);
    // The poll's steps are taken by hand below: on a slow machine the timer's own step could land
    // among the frames counted.
    controller->fullDiskAccessTimer()->stop();
    controller->sendFullDiskAccess();
    // The link's own ping may come first: the poll is found among the frames.
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return polls() == 1; }));
    for (const QVariantMap &frame : peer.frames())
        if (frame.value(QStringLiteral("type")) == QStringLiteral("FullDiskAccess"))
            EXPECT_EQ(frame, poll);

    // The engine has access but the application has not: nothing changes but the trace of the answer.
    views.log.calls.clear();
    const auto answersTraced = [&] {
        return nettest::appInterfaceTrace(bundle).count(QStringLiteral("Received FullDiskAccessCheck message in Drive"));
    };
    const qsizetype tracedBefore = answersTraced();
    dispatch({QStringLiteral("FullDiskAccessCheck"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), "YES"}}});
    EXPECT_TRUE(views.log.calls.isEmpty());
    EXPECT_EQ(answersTraced(), tracedBefore + 1);
    EXPECT_NE(controller->fullDiskAccessTimer(), nullptr);
    // The engine lacks it: the guide window again.
    dispatch({QStringLiteral("FullDiskAccessCheck"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), "NO"}}});
    EXPECT_EQ(views.log.calls, QStringList{"backup.presentFullDiskAccessWindow()"});

    // 301 s after the sign-in the next step stops the poll without sending.
    peer.clearFrames();
    nowMs += 301 * 1000;
    controller->sendFullDiskAccess();
    EXPECT_EQ(controller->fullDiskAccessTimer(), nullptr);
    EXPECT_FALSE(controller->hasFullDiskAccessLimit());
    controller->sendFullDiskAccess(); // no limit any more: this one goes out
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(polls(), 1);

    // Both sides have access: the poll stops at once and the window closes.
    appHasAccess = true;
    controller->startFullDiskAccessLimit();
    controller->startFullDiskTimer(5);
    views.log.calls.clear();
    dispatch({QStringLiteral("FullDiskAccessCheck"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), "YES"}}});
    EXPECT_EQ(views.log.calls, QStringList{"backup.closeFullDiskAccessWindow()"});
    EXPECT_EQ(controller->fullDiskAccessTimer(), nullptr);
    EXPECT_FALSE(controller->hasFullDiskAccessLimit());
}

TEST_F(LinkedControllerTest, ADropResetsTheViewsOnceAndTheLinkComesBack)
{
    views.backup.running = true;
    views.restore.running = true;
    controller->didReceiveIPCMessageOperationForProgress(progress(0, 0));
    ASSERT_FALSE(controller->currentProcess().isEmpty());
    views.log.calls.clear();

    peer.stop(); // the engine goes away: the listening port too
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !controller->connected(); }));
    EXPECT_TRUE(controller->daemonRestarted());
    EXPECT_TRUE(controller->currentProcess().isEmpty());
    EXPECT_EQ(views.log.calls,
              (QStringList{"settings.setMpcNameEnabled(1)", "backup.resetView()", "restore.resetView()",
                           "backup.updateTimerDetails(none)", "backup.setFileNameDisplayForEnumHidden(1)"}));
    EXPECT_EQ(delays, QList<int>{1000});

    // The next attempt fails as well: no second reset, a longer wait.
    views.log.calls.clear();
    runPending();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return delays.size() == 2; }));
    EXPECT_EQ(delays, (QList<int>{1000, 2000}));
    EXPECT_TRUE(views.log.calls.isEmpty());

    // The engine is back on a new port: the link binds again.
    ASSERT_TRUE(peer.start(bundle.pathForKey(QStringLiteral("TCPPortFile"))));
    runPending();
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(peer.frames().first().value(QStringLiteral("type")).toString(), QStringLiteral("PingMessage"));
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return controller->connected(); }));

    // A drop after that connection resets the views again.
    peer.drop();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !controller->connected(); }));
    EXPECT_EQ(views.log.of(QStringLiteral("resetView")).size(), 2);
    EXPECT_EQ(delays.last(), 1000);
}

// A first sign-in learns its local-backup destination only after the main window took over: the
// destination's listing updater is made then, so a dedup account's local deletions reach the
// engine from that sign-in on, not only after a restart.
TEST_F(LinkedControllerTest, TheDestinationChosenAtAFirstSignInGetsAListingUpdaterThatReachesTheEngine)
{
    // Signed in (SetUp) with no destination known yet.
    ASSERT_TRUE(QVSupportFileManager::idFileManager()->destinationDrive().isEmpty());
    ZPUtilityBase::setUserTypeWithDedupState(true);
    const QString drive = bundle.root() + QStringLiteral("/Backup Drive");
    ASSERT_TRUE(QDir().mkpath(drive));
    QVSupportFileManager::idFileManager()->setDestinationDrive(drive, nullptr);
    controller->showDestinationAtSignIn(drive);
    peer.clearFrames();

    AppLocalListingUpdater::sharedDBManager()->addFileToDelete(QStringLiteral("/Documents/a.txt"));
    ASSERT_TRUE(peer.waitForFrames(1));
    const QVariantMap frame = peer.frames().first();
    ASSERT_EQ(frame.value(QStringLiteral("type")).toString(), QStringLiteral("DeleteFilesFromDB"));
    EXPECT_EQ(frame.value(QStringLiteral("data")).toMap().value(QStringLiteral("deleteArray")).toStringList(),
              QStringList{QStringLiteral("/Documents/a.txt")});
    ZPUtilityBase::setUserTypeWithDedupState(false);
}

TEST_F(LinkedControllerTest, EngineMessagesArriveThroughTheLink)
{
    peer.send(QStringLiteral("ScanningLabel"), QVariantMap{});
    peer.sendMessage({{QStringLiteral("type"), QStringLiteral("operationProgress")},
                      {QStringLiteral("data"), progress(0, 0)}});
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return views.log.calls.size() >= 5; }));
    EXPECT_EQ(views.log.calls.first(), QStringLiteral("backupset.startScanning(Synchronizing files ...)"));
    EXPECT_EQ(views.log.calls.last(), QStringLiteral("backup.didReceiveOperationProgress(1)"));
}

TEST_F(LinkedControllerTest, MessagesTheShellSends)
{
    const QVariantMap details{{QStringLiteral("operationType"), 0},
                              {QStringLiteral("operationDetailedType"), 0},
                              {QStringLiteral("actionType"), 0}};
    EXPECT_FALSE(
        controller->sendDataToDaemonForCoreOperationWithDetails(CoreOperationRequest::fromDetails(details)));
    writeLoginDetails();
    EXPECT_TRUE(
        controller->sendDataToDaemonForCoreOperationWithDetails(CoreOperationRequest::fromDetails(details)));
    controller->updateDetailsServer(QStringLiteral("Scheduler"));
    controller->updateDetailsServer(QStringLiteral("Settings"));
    controller->sendLogReportDetailsToDaemonWithDetails(
        {{QStringLiteral("operationType"), QStringLiteral("Backup")}});
    User::sharedUser()->setMIsSubAccount(true);
    controller->sendLogReportDetailsToDaemonWithDetails(
        {{QStringLiteral("operationType"), QStringLiteral("Backup")}});
    ASSERT_TRUE(peer.waitForFrames(4));
    const QList<QVariantMap> frames = peer.frames();
    ASSERT_EQ(frames.size(), 4);

    EXPECT_EQ(frames[0].value(QStringLiteral("type")).toString(), QStringLiteral("clientCoreOperation"));
    QVariantMap expected = details;
    expected.insert(QStringLiteral("profileName"), myName());
    expected.insert(QStringLiteral("userName"), kAccount);
    expected.insert(QStringLiteral("operationStartType"), 0);
    expected.insert(QStringLiteral("serverType"), 0);
    QVariantMap sent = frames[0].value(QStringLiteral("data")).toMap();
    if (details.value(QStringLiteral("actionType")).toInt() == 0) {
        EXPECT_FALSE(sent.take(QStringLiteral("requestId")).toString().isEmpty()) << "a start carries its token";
    }
    EXPECT_EQ(sent, expected);

    EXPECT_EQ(frames[1].value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("Profile"), myName()},
                           {QStringLiteral("UserName"), kAccount},
                           {QStringLiteral("ChannelType"), QStringLiteral("Scheduler")},
                           {QStringLiteral("BackupType"), QStringLiteral("online")}}));
    EXPECT_FALSE(frames[2].value(QStringLiteral("data")).toMap().contains(QStringLiteral("BackupType")));
    // Only the sub-account's report went out.
    EXPECT_EQ(frames[3].value(QStringLiteral("type")).toString(), QStringLiteral("LogReports"));
    EXPECT_EQ(frames[3].value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("operationType"), QStringLiteral("Backup")},
                           {QStringLiteral("profileName"), myName()},
                           {QStringLiteral("userName"), kAccount}}));
}

// Started in a desktop session without logind (a bare X server), the seat names nobody: the
// application still speaks for the user it runs as, or the engine refuses every request.
TEST_F(LinkedControllerTest, RequestsSpeakForTheUserTheApplicationRunsAsWhateverHoldsTheSeat)
{
    qunsetenv("ZP_CONSOLE_USER");
    writeLoginDetails();
    EXPECT_TRUE(controller->sendDataToDaemonForCoreOperationWithDetails(
        CoreOperationRequest::fromDetails({{QStringLiteral("operationType"), 0},
                                           {QStringLiteral("operationDetailedType"), 0},
                                           {QStringLiteral("actionType"), 0}})));
    controller->updateDetailsServer(QStringLiteral("Scheduler"));
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_EQ(peer.frames()[0].value(QStringLiteral("data")).toMap().value(QStringLiteral("profileName")), myName());
    EXPECT_EQ(peer.frames()[1].value(QStringLiteral("data")).toMap().value(QStringLiteral("Profile")), myName());
}

TEST_F(LinkedControllerTest, PreferencesReloadAfterSignInAndTheConsoleIsToldOfEveryChannel)
{
    const QString consoleCopy =
        ZPLocalizedString(QStringLiteral("UserFolder")).replace(QStringLiteral("%@"), kAccount);
    const QString copyPath =
        StandardPath::standardize(consoleCopy) + QStringLiteral("/DriveDefaultsSettings.Plist");
    QDir().mkpath(QFileInfo(copyPath).absolutePath());
    ASSERT_TRUE(PropertyList::write(copyPath, QVariantMap{{QStringLiteral("ShowHiddenFilesKey "), 1}}));
    const QString preferences = bundle.pathForKey(QStringLiteral("ApplicationPreferenceFile"));
    const QString frame = PropertyList::readDictionary(preferences)
                              .value(QStringLiteral("NSWindow Frame MainWindow"))
                              .toString();

    controller->reloadPreferences();
    EXPECT_EQ(views.log.calls,
              (QStringList{"backup.checkFoOnlineBackupsetLock()", "local.checkFoLocalBackupsetLock()",
                           "scheduler.resetUI()", QStringLiteral("scheduler.onLoginSuccessForUser(%1)").arg(kAccount),
                           "settings.resetUI()", "exclude.lockExcludeDetails()",
                           "settings.showSettingsContainer()", "settings.loadPrefrences()",
                           "exclude.loadExcludeSet()", "exclude.saveExcludePreference()",
                           "settings.mpcNamefromFile()", "settings.lockDetails()", "advance.loadPrefrences()",
                           "network.loadPrefrences()", "settings.saveSettings()"}));
    const QVariantMap installed = PropertyList::readDictionary(preferences);
    EXPECT_EQ(installed.value(QStringLiteral("ShowHiddenFilesKey ")).toInt(), 1);
    EXPECT_EQ(installed.value(QStringLiteral("NSWindow Frame MainWindow")).toString(), frame);

    controller->sendval();
    ASSERT_TRUE(peer.waitForFrames(5));
    QStringList channels;
    for (const QVariantMap &frame : peer.framesOfType(QStringLiteral("RemoteManage")))
        channels
            << frame.value(QStringLiteral("data")).toMap().value(QStringLiteral("ChannelType")).toString();
    EXPECT_EQ(channels,
              (QStringList{"OnlineBackupSet", "LocalBackupSet", "Settings", "Scheduler", "archivecleanup"}));
}

TEST_F(LinkedControllerTest, SignOutOnComputerDeletionFoundHereTellsTheEngine)
{
    controller->performLogoutOnComputerDelete();
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_EQ(peer.frames()[0], (QVariantMap{{QStringLiteral("type"), QStringLiteral("StopSync")},
                                             {QStringLiteral("data"),
                                              QVariantMap{{QStringLiteral("quarvelUserName"), kAccount},
                                                          {QStringLiteral("profileName"), myName()}}}}));
    EXPECT_EQ(peer.frames()[1], (QVariantMap{{QStringLiteral("type"), QStringLiteral("MachineDelete")},
                                             {QStringLiteral("data"),
                                              QVariantMap{{QStringLiteral("quarvelUserName"), kAccount}}}}));
}

} // namespace
