#include "tests/app/onlinebackup/OnlineBackupTestSupport.h"
#include "tests/app/shell/RecordingViews.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/DesktopAlertUser.h"
#include "tests/support/EscapingPresenter.h"
#include "tests/support/FullDiskAccessWindowTestAccess.h"
#include "tests/support/RecordingEnginePeer.h"
#include "tests/support/TreeModelTestAccess.h"
#include "tests/support/TreeTicks.h"

#include "app/foundation/AppOnlineLogController.h"
#include "app/foundation/ServiceWebPage.h"
#include "app/onlinebackup/ArchiveCleanupDeleteSession.h"
#include "app/onlinebackup/ArchiveCleanupPreparation.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/CircularProgress.h"
#include "app/onlinebackup/DedupBackupContainerViewController.h"
#include "app/onlinebackup/ExcludeViewController.h"
#include "app/onlinebackup/LocalTreeViewController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "app/settings/ArchiveCleanupSection.h"
#include "app/settings/SettingsTab.h"
#include "app/settings/SettingsViewController.h"
#include "app/shell/QVMainController.h"
#include "app/views/QVAlertPresenter.h"
#include "common/account/ZPUtility.h"
#include "common/database/QBDatabase.h"
#include "common/database/QVDatabaseWrapper.h"
#include "common/foundation/BandwidthSettingsStore.h"
#include "common/foundation/GeneralSettingsStore.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/ui/FullDiskAccessWindow.h"
#include "common/ui/NetworkViewController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QThreadPool>
#include <QTreeView>
#include <QUrl>

#include <thread>

#include <gtest/gtest.h>

#include <tuple>

#include <pwd.h>
#include <unistd.h>

namespace {

// The tab's full-disk-access window as a user meets it, and its skip button clicked.
QDialog *fullDiskAccessWindow(const QObject *view)
{
    const auto *access = view->findChild<FullDiskAccessWindow *>();
    return access ? FullDiskAccessWindowTestAccess::window(*access) : nullptr;
}

void clickSkipFullDiskAccess(const QObject *view)
{
    QDialog *window = fullDiskAccessWindow(view);
    ASSERT_NE(window, nullptr);
    auto *skip = window->findChild<QPushButton *>(QStringLiteral("skipFullDisakAccessBtn"));
    ASSERT_NE(skip, nullptr);
    skip->click();
}

using namespace onlinebackuptest;

QString myName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("nobody");
}

struct ScriptedPresenter : QVAlertPresenter {
    QList<int> answers;
    QStringList shown;
    // The words the user clicks as a link before answering.
    QString clickLink;
    // Runs as each alert shows, before it is answered.
    std::function<void()> onPresent;
    int present(const QVAlertRequest &request) override
    {
        shown << request.message;
        if (onPresent)
            onPresent();
        if (!clickLink.isEmpty() && request.link == clickLink && request.linkActivated)
            request.linkActivated();
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
};

// The application's host with the neighbours a test decides.
struct ScriptedHost : QVMainControllerBackupHost {
    using QVMainControllerBackupHost::QVMainControllerBackupHost;
    // The ends of sessions handed to the shell.
    QStringList sessions;
    void sessionLogsUploadWithOperationsDetails(const QVariantMap &summary) override
    {
        sessions << QStringLiteral("upload ") + summary.value(QStringLiteral("opType")).toString();
    }
    void sendSessionLogInformationWithOperation(const QString &operation, qint64 total, qint64 sync,
                                                const QString &log, const QString &duration,
                                                bool dash) override
    {
        sessions << QStringLiteral("record %1 %2 %3 %4 %5 %6")
                        .arg(operation)
                        .arg(total)
                        .arg(sync)
                        .arg(log)
                        .arg(duration.isEmpty() ? QStringLiteral("none") : QStringLiteral("timed"))
                        .arg(dash);
    }
    bool localRunning = false, scheduled = false, vorn = true;
    QString plan;
    QVariantMap quota;
    QStringList calls;
    bool isLocalBackupRunning() const override { return localRunning; }
    bool fullDiskAccessGate = false;
    bool isFullDiskAccessWindowAllowed() const override { return fullDiskAccessGate; }
    bool isScheduleBackupInProgressForUser(const QString &) const override { return scheduled; }
    bool onlineSchedule = false;
    bool isOnlineScheduleBackupUnderway() const override { return onlineSchedule; }
    QString planType() const override { return plan; }
    bool isVornUser() const override { return vorn; }
    QVariantMap getQuotaDetails() const override { return quota; }
    void upgrade() override { calls << QStringLiteral("upgrade"); }
    void displaySchedulerView() override { calls << QStringLiteral("scheduler"); }
    void displayOnlineScheduler() override { calls << QStringLiteral("online scheduler"); }
    void openURL(const QString &url) override { calls << url; }
    void startProgram(const QString &program, const QStringList &) override
    {
        calls << QStringLiteral("start ") + program;
    }
    void shouldCheckFullDiskAccess() override { calls << QStringLiteral("check access"); }
    void checkForDevicesAndShowAdoptWindow(bool) override { calls << QStringLiteral("devices"); }
    void logoutOnMachineAdopt() override { calls << QStringLiteral("adopted elsewhere"); }
    void ShowAlertForEncryptionVerification() override { calls << QStringLiteral("key"); }
    void updateUserInfoWthAccountStatus(const QString &status) override
    {
        calls << QStringLiteral("status ") + status;
    }
    void setPreferencesLockedForBackup(bool locked) override
    {
        calls << (locked ? QStringLiteral("lock preferences") : QStringLiteral("unlock preferences"));
    }
    void setNetworkDriveScheduleDuringOverInstallation() override
    {
        calls << QStringLiteral("network schedule");
    }
    void signOutForAccountCancel() override { calls << QStringLiteral("account cancelled"); }
    void performLogoutOnComputerDelete() override { calls << QStringLiteral("computer deleted"); }
    // The background request list the engine reads, by operation code and set.
    QStringList notified;
    void notifyDaemonWithOpCode(const QString &code, const std::optional<QStringList> &set) override
    {
        notified << code + (set ? QStringLiteral(" ") + set->join(QLatin1Char(',')) : QString());
    }
    struct Pane : BackupsetViewControllerInterface {
        QList<QVariantMap> counts;
        QStringList reads;
        void updateFileCount(const QVariantMap &count) override { counts << count; }
        void readBackupSetFromFile(const QString &path) override { reads << path; }
    } pane;
    BackupsetViewControllerInterface *backupsetPane() override { return &pane; }
    void postSessionSignal(const QString &name, const QVariantMap &info) override
    {
        calls << name + QStringLiteral(" ") + info.value(QStringLiteral("Status")).toString();
    }
};

// The dedup state that lets enumeration requests through: a dedup account whose first walk is done.
void makeDedupAccount(bool finished = true)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    const QString status =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::UserStatusForDedup);
    QDir().mkpath(QFileInfo(status).absolutePath());
    ASSERT_TRUE(
        PropertyList::write(status, QVariantMap{{QStringLiteral("EnumerationStatus"),
                                                 finished ? QStringLiteral("1") : QStringLiteral("0")}}));
}

// The monitor's notices, handed in by the test.
struct ArrivingCenter : DistributedNotificationCenter {
    ArrivingCenter() : DistributedNotificationCenter(QDBusConnection(QStringLiteral("none"))) {}
    void arrive(const QString &name, const QVariantMap &info = {}) { deliver(name, info); }
};

class BackupViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        qputenv("ZP_CONSOLE_USER", myName().toLocal8Bit());
        prepareVolumes();
        User::sharedUser()->setVornUser(true);
        ZPUtilityBase::setTabViewPlanType(0);
        QVMainControllerOptions options;
        options.isRoot = [] { return false; };
        options.exitProcess = [](int) {};
        options.launchMonitor = [] {};
        options.relaunch = [] {};
        options.runDetached = [](const QString &, const QStringList &) {};
        options.expectedPortFileOwner = ::geteuid();
        options.useSystemBus = false;
        options.notifications = &notices;
        if (withSettingsTab)
            options.settingsTab = &SettingsTab::makeTab;
        options.backupTab = [this](QVMainController &c, ProgressViewController *progress) {
            host = std::make_unique<ScriptedHost>(c);
            container = new DedupBackupContainerViewController(*host);
            view = new BackupViewController(*host, progress, container);
            container->setBackupViewController(view);
            return QVBackupTabParts{container, view, container};
        };
        controller = std::make_unique<QVMainController>(options);
        controller->setSignInHandler(&views.signIn);
        controller->setAlertPresenter(&presenter);
        ASSERT_TRUE(controller->awakeFromNib());
        const QString details = QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::LoginDetailsFilePath);
        QDir().mkpath(QFileInfo(details).absolutePath());
        ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("Username"), kAccount}}));
        ASSERT_TRUE(peer.start(bundle.pathForKey(QStringLiteral("TCPPortFile"))));
        controller->loginSuccessfulWithDetails({}, {});
        ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return controller->connected(); }));
        ASSERT_TRUE(peer.waitForFrames(1));
        peer.clearFrames();
    }

    void TearDown() override
    {
        controller.reset();
        qunsetenv("ZP_CONSOLE_USER");
        ZPUtilityBase::setUserTypeWithDedupState(false);
    }

    void writeSet(const QStringList &paths)
    {
        ASSERT_TRUE(BackupSetFiles::writeArray(
            QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath),
            paths));
    }

    // The data of every "clientCoreOperation" frame received, after letting the link deliver.
    QList<QVariantMap> coreFrames(int expected)
    {
        peer.waitFor(
            [&] { return peer.framesOfType(QStringLiteral("clientCoreOperation")).size() >= expected; },
            expected ? 5000 : 300);
        QList<QVariantMap> data;
        for (const QVariantMap &frame : peer.framesOfType(QStringLiteral("clientCoreOperation"))) {
            QVariantMap request = frame.value(QStringLiteral("data")).toMap();
            // A start carries the token the application knows its run by; the rest is the request.
            if (request.value(QStringLiteral("actionType")).toInt() == 0) {
                EXPECT_FALSE(request.take(QStringLiteral("requestId")).toString().isEmpty());
            }
            data << request;
        }
        return data;
    }

    QVariantMap request(int action, int detailed = 0, const QVariantMap &operationData = {})
    {
        return {
            {QStringLiteral("operationType"), 0},      {QStringLiteral("operationDetailedType"), detailed},
            {QStringLiteral("actionType"), action},    {QStringLiteral("operationData"), operationData},
            {QStringLiteral("profileName"), myName()}, {QStringLiteral("userName"), kAccount},
            {QStringLiteral("operationStartType"), 0}, {QStringLiteral("serverType"), 0}};
    }

    QVariantMap progress(int type, const QVariantMap &operationData = {}, const QVariantMap &extra = {})
    {
        QVariantMap message =
            RecordingEnginePeer::progressMessage({0, 0, kAccount, myName()}, type, operationData);
        message.insert(extra);
        return message;
    }

    void deliver(const QVariantMap &message)
    {
        controller->didReceiveIPCMessageOperationForProgress(message);
    }

    // The real settings tab beside the backup tab.
    bool withSettingsTab = false;
    TestBundle bundle{MainBundle::Application::Windowed};
    recording::Views views;
    ScriptedPresenter presenter;
    RecordingEnginePeer peer;
    ArrivingCenter notices;
    std::unique_ptr<ScriptedHost> host;
    DedupBackupContainerViewController *container = nullptr;
    BackupViewController *view = nullptr;
    std::unique_ptr<QVMainController> controller;
};

TEST_F(BackupViewTest, BackupNowBranchesSendTheRightFrameOrNone)
{
    const QVariantMap stopOthers{{QStringLiteral("extraOperationSetting"), QVariantList{0}}};
    struct Case {
        const char *name;
        bool localRunning, scheduled, ownRunning;
        QString plan;
        bool overQuota;
        QList<int> answers;
        int alerts;
        QVariantMap operationData; // of the frame sent
        bool sent;
        bool networkDrive = false; // the running backup is the network-drive kind
        bool onlineScheduler = false;
    };
    const Case cases[] = {
        {"nothing runs", false, false, false, {}, false, {}, 0, {}, true},
        {"network-drive backup runs, schedule", false, false, true, {}, false, {1}, 1, {}, false, true, true},
        {"network-drive backup runs, not now", false, false, true, {}, false, {0}, 1, {}, false, true, false},
        {"own backup runs", false, false, true, {}, false, {}, 1, {}, false},
        {"local backup runs, yes", true, false, false, {}, false, {1}, 1, stopOthers, true},
        {"local backup runs, no", true, false, false, {}, false, {0}, 1, {}, false},
        {"scheduled backup runs, yes", false, true, false, {}, false, {1}, 1, stopOthers, true},
        {"scheduled backup runs, no", false, true, false, {}, false, {0}, 1, {}, false},
        {"mobile-only plan", false, false, false, QStringLiteral("MobileOnly"), false, {0}, 1, {}, false},
        {"rsync account over quota", false, false, false, {}, true, {0}, 1, {}, false},
    };
    writeSet({QStringLiteral("/etc/hosts")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearFrames();
        presenter.shown.clear();
        presenter.answers = c.answers;
        host->localRunning = c.localRunning;
        host->scheduled = c.scheduled;
        host->plan = c.plan;
        host->vorn = !c.overQuota;
        host->quota = {{QStringLiteral("USEDQUOTASIZE"), 10}, {QStringLiteral("TOTALQUOTASIZE"), 5}};
        view->setMBackupRunning(c.ownRunning);
        view->setIsNetworkDriveBackup(c.networkDrive);
        host->calls.clear();
        view->backupNow();
        EXPECT_EQ(presenter.shown.size(), c.alerts)
            << presenter.shown.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(host->calls.contains(QStringLiteral("online scheduler")), c.onlineScheduler);
        view->setIsNetworkDriveBackup(false);
        const QList<QVariantMap> frames = coreFrames(c.sent ? 1 : 0);
        if (c.sent) {
            ASSERT_EQ(frames.size(), 1);
            EXPECT_EQ(frames.first(), request(0, 0, c.operationData));
        } else {
            EXPECT_TRUE(frames.isEmpty());
        }
        EXPECT_FALSE(view->isStopLocalBackup()) << "the flag travels once";
        view->setMBackupRunning(false);
    }
}

// The questions that stop a running backup, in real boxes: Escape and the close box answer "No" and
// send nothing; "Yes" starts the backup with the others stopped.
TEST_F(BackupViewTest, StopItAndStartBackupTakesOnlyAClickOnYes)
{
    QVMessageBoxPresenter desktop(view);
    controller->setAlertPresenter(&desktop);
    writeSet({QStringLiteral("/etc/hosts")});
    const QVariantMap stopOthers{{QStringLiteral("extraOperationSetting"), QVariantList{0}}};
    using Way = DesktopAlertUser::Way;
    struct Case {
        const char *name;
        bool localRunning;
        Way way;
        const char *button;
        bool sent;
    };
    const Case cases[] = {{"local backup runs, Escape", true, Way::Escape, "No", false},
                          {"local backup runs, close box", true, Way::CloseBox, "No", false},
                          {"local backup runs, Yes", true, Way::Click, "Yes", true},
                          {"scheduled backup runs, Escape", false, Way::Escape, "No", false},
                          {"scheduled backup runs, Yes", false, Way::Click, "Yes", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearFrames();
        host->localRunning = c.localRunning;
        host->scheduled = !c.localRunning;
        DesktopAlertUser user;
        qsizetype framesWhileOpen = -1;
        user.answerNext(c.way, QString::fromLatin1(c.button),
                        [&] { framesWhileOpen = coreFrames(0).size(); });
        view->startBackupImmdtly()->click();
        ASSERT_TRUE(user.shown);
        EXPECT_TRUE(user.message.startsWith(c.localRunning
                                                ? QStringLiteral("Local Backup is in progress.")
                                                : QStringLiteral("Online Scheduled Backup is in progress.")))
            << user.message.toStdString();
        EXPECT_TRUE(user.message.contains(QStringLiteral("Would you like to stop it and start Backup?")));
        EXPECT_FALSE(user.stayedOpen);
        EXPECT_EQ(user.answered, QString::fromLatin1(c.button));
        EXPECT_EQ(framesWhileOpen, 0);
        const QList<QVariantMap> frames = coreFrames(c.sent ? 1 : 0);
        if (c.sent) {
            EXPECT_EQ(frames, QList<QVariantMap>{request(0, 0, stopOthers)});
        } else {
            EXPECT_TRUE(frames.isEmpty());
        }
        view->setMBackupRunning(false);
    }
    controller->setAlertPresenter(&presenter);
}

// Every question of the online tab in a real box answered with Escape: the box closes on the
// harmless answer, and nothing is sent, stopped, opened or added to the set.
TEST_F(BackupViewTest, EscapeOnEachQuestionOfTheTabTakesTheHarmlessAnswer)
{
    EscapingPresenter desktop(view);
    controller->setAlertPresenter(&desktop);
    QDir().mkpath(bundle.home() + QStringLiteral("/Documents"));
    view->mFileSysController()->setHomeFolder(bundle.home());
    const QStringList set{QStringLiteral("/etc/hosts")};
    const QString setFile =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath);
    ASSERT_TRUE(BackupSetFiles::writeArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                               ApplicationFile::networkDriveBackupSetPath),
                                           set));
    struct Case {
        const char *name;
        std::function<void()> prepare, act;
        const char *question; // its first words
        const char *harmless;
    };
    const auto backupNow = [&] { view->startBackupImmdtly()->click(); };
    const auto networkDriveNow = [&] { view->backupMappedDriveNow(); };
    const Case cases[] = {
        {"Backup Now, local backup runs", [&] { host->localRunning = true; }, backupNow,
         "Local Backup is in progress. Would you like to stop it", "No"},
        {"Backup Now, scheduled backup runs", [&] { host->scheduled = true; }, backupNow,
         "Online Scheduled Backup is in progress. Would you like to stop it", "No"},
        {"Backup Now, network-drive backup runs",
         [&] {
             view->setMBackupRunning(true);
             view->setIsNetworkDriveBackup(true);
         },
         [&] { view->backupNow(); },
         "Network and External drive backup is in progress. Would you like to schedule", "No"},
        {"Backup Now, mobile-only plan", [&] { host->plan = QStringLiteral("MobileOnly"); }, backupNow,
         "Your current plan allows data backup only from mobiles.", "Close"},
        {"Backup Now, over quota",
         [&] {
             host->vorn = false;
             host->quota = {{QStringLiteral("USEDQUOTASIZE"), 10}, {QStringLiteral("TOTALQUOTASIZE"), 5}};
         },
         backupNow, "You have utilized the allocated storage space.", "Cancel"},
        {"Backup Now, empty set", [&] { writeSet({}); }, backupNow,
         "There are no files / folders selected for backup.", "No"},
        {"network-drive Backup Now, mobile-only plan", [&] { host->plan = QStringLiteral("MobileOnly"); },
         networkDriveNow, "Your current plan allows data backup only from mobiles.", "Close"},
        {"network-drive Backup Now, a backup runs", [&] { view->setMBackupRunning(true); }, networkDriveNow,
         "Backup is in progress. Would you like to schedule Network and External drive backup?", "No"},
        {"network-drive Backup Now, local backup runs", [&] { host->localRunning = true; }, networkDriveNow,
         "Local Backup is in progress. Would you like to stop it", "No"},
        {"a run ends over quota", [] {},
         [&] {
             view->didreceiveProgressMessage({QVariantMap{}, QStringLiteral("FailWithOverQuota")});
         },
         "You have utilized the allocated storage space.", "Continue"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeSet(set);
        host->localRunning = host->scheduled = false;
        host->vorn = true;
        host->plan.clear();
        host->calls.clear();
        view->setMBackupRunning(false);
        view->setIsNetworkDriveBackup(false);
        c.prepare();
        const QStringList before = BackupSetFiles::readArray(setFile);
        peer.clearFrames();
        desktop.seen.clear();
        c.act();
        ASSERT_NO_FATAL_FAILURE(desktop.expectOneQuestionAnsweredHarmlessly(c.question, c.harmless));
        EXPECT_TRUE(coreFrames(0).isEmpty());
        // No upgrade, scheduler or web page was opened.
        for (const QString &call : host->calls)
            EXPECT_TRUE(call != QLatin1String("upgrade") && !call.contains(QLatin1String("scheduler")) &&
                        !call.startsWith(QLatin1String("http")))
                << call.toStdString();
        EXPECT_EQ(BackupSetFiles::readArray(setFile), before);
    }
    view->setMBackupRunning(false);
    view->setIsNetworkDriveBackup(false);
    controller->setAlertPresenter(&presenter);
}

TEST_F(BackupViewTest, BackupNowWithTheEngineDownFailsAtOnceAndTheButtonSendsAgain)
{
    writeSet({QStringLiteral("/etc/hosts")});
    const QString portFile = bundle.pathForKey(QStringLiteral("TCPPortFile"));
    peer.stop();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !controller->connected(); }));

    view->startBackupImmdtly()->click();
    // Answered before the click returns: nothing waits for an engine that is not there.
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(presenter.shown.first().contains(QStringLiteral("could not be started")))
        << presenter.shown.first().toStdString();
    EXPECT_TRUE(view->progressArea()->isHidden());
    EXPECT_TRUE(view->startBackupImmdtly()->isEnabled());
    EXPECT_FALSE(view->mBackupRunning());

    // The engine is back: the same button sends the request.
    ASSERT_TRUE(peer.start(portFile));
    controller->connectToDaemon();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return controller->connected(); }));
    peer.clearFrames();
    presenter.shown.clear();
    view->startBackupImmdtly()->click();
    EXPECT_EQ(coreFrames(1), QList<QVariantMap>{request(0)});
    EXPECT_TRUE(presenter.shown.isEmpty()) << presenter.shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(view->progressArea()->isHidden());
}

TEST_F(BackupViewTest, NetworkDriveBackupNowSendsItsOwnKindOrOffersTheScheduler)
{
    const QVariantMap stopOthers{{QStringLiteral("extraOperationSetting"), QVariantList{0}}};
    struct Case {
        const char *name;
        bool localRunning, scheduled, ownRunning;
        QString plan;
        QList<int> answers;
        int alerts;
        bool sent;
        QVariantMap operationData;
        QString call; // recorded on the host, if any
    };
    const Case cases[] = {
        {"nothing runs, quota not asked", false, false, false, {}, {}, 0, true, {}, {}},
        {"a backup of the view runs, schedule",
         false,
         false,
         true,
         {},
         {1},
         1,
         false,
         {},
         QStringLiteral("scheduler")},
        {"a backup of the view runs, no", false, false, true, {}, {0}, 1, false, {}, {}},
        {"local backup runs, yes", true, false, false, {}, {1}, 1, true, stopOthers, {}},
        {"scheduled backup runs, no", false, true, false, {}, {0}, 1, false, {}, {}},
        {"mobile-only plan, upgrade",
         false,
         false,
         false,
         QStringLiteral("MobileOnly"),
         {1},
         1,
         false,
         {},
         QStringLiteral("upgrade")},
    };
    ASSERT_TRUE(BackupSetFiles::writeArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                               ApplicationFile::networkDriveBackupSetPath),
                                           {QStringLiteral("/etc/hosts")}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearFrames();
        presenter.shown.clear();
        presenter.answers = c.answers;
        host->calls.clear();
        host->localRunning = c.localRunning;
        host->scheduled = c.scheduled;
        host->plan = c.plan;
        host->vorn = false; // over quota: the network-drive start does not look
        host->quota = {{QStringLiteral("USEDQUOTASIZE"), 10}, {QStringLiteral("TOTALQUOTASIZE"), 5}};
        view->setMBackupRunning(c.ownRunning);
        view->backupMappedDriveNow();
        EXPECT_EQ(presenter.shown.size(), c.alerts)
            << presenter.shown.join(QStringLiteral(" | ")).toStdString();
        const QList<QVariantMap> frames = coreFrames(c.sent ? 1 : 0);
        if (c.sent) {
            ASSERT_EQ(frames.size(), 1);
            EXPECT_EQ(frames.first(), request(0, 1, c.operationData));
        } else {
            EXPECT_TRUE(frames.isEmpty());
        }
        EXPECT_EQ(host->calls.contains(c.call), !c.call.isEmpty())
            << host->calls.join(QStringLiteral(" | ")).toStdString();
        view->setMBackupRunning(false);
    }
}

// Both continuous-protection checks read the running-jobs array; the dedup one also needs the
// account's deduplication switched on, the other a dedup account.
TEST_F(BackupViewTest, ContinuousProtectionChecksReadTheRunningJobs)
{
    const QString jobs = StandardPath::standardize(ZPLocalizedString(QStringLiteral("CurrentJobs")));
    const QString dedupSettings =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("DeduplicationSettingFilePath"))
                                      .replace(QStringLiteral("%@"), kAccount));
    QDir().mkpath(QFileInfo(jobs).absolutePath());
    QDir().mkpath(QFileInfo(dedupSettings).absolutePath());
    struct Case {
        const char *name;
        bool dedupUser;
        int deduplicationEnabled; // -1: no settings file
        QVariant entry;           // the account's value in the running-jobs file; invalid: no file
        bool ofDedup, ofNonDedup;
    };
    const QVariantList cdpJob{QVariantMap{{QStringLiteral("operationStartType"), 2}}};
    const Case cases[] = {
        {"no file", true, 1, QVariant(), false, false},
        {"continuous job, deduplicating dedup account", true, 1, cdpJob, true, true},
        {"continuous job, deduplication off", true, 0, cdpJob, false, true},
        {"continuous job, no deduplication settings", true, -1, cdpJob, false, true},
        {"continuous job, not dedup", false, 1, cdpJob, true, false},
        {"interactive job only", true, 1,
         QVariantList{QVariantMap{{QStringLiteral("operationStartType"), 0}}}, false, false},
        {"entry is not an array", true, 1, QVariantMap{{QStringLiteral("operationStartType"), 2}}, false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(jobs);
        QFile::remove(dedupSettings);
        if (c.entry.isValid()) {
            ASSERT_TRUE(PropertyList::write(jobs, QVariantMap{{kAccount, c.entry}}));
        }
        if (c.deduplicationEnabled >= 0) {
            ASSERT_TRUE(PropertyList::write(
                dedupSettings,
                QVariantMap{{QStringLiteral("deduplicationEnabled"), c.deduplicationEnabled}}));
        }
        ZPUtilityBase::setUserTypeWithDedupState(c.dedupUser);
        EXPECT_EQ(view->isCDPOfDedup(), c.ofDedup);
        EXPECT_EQ(view->isCDPOfNonDedup(), c.ofNonDedup);
    }
    QFile::remove(jobs);
    QFile::remove(dedupSettings);
}

TEST_F(BackupViewTest, AnEmptySetOffersTheDefaultSetUnlessLocked)
{
    QDir().mkpath(bundle.home() + QStringLiteral("/Documents"));
    view->mFileSysController()->setHomeFolder(bundle.home());
    writeSet({});
    presenter.answers = {1, 0}; // take the default set, but do not start now
    view->backupNow();
    EXPECT_EQ(presenter.shown.size(), 2);
    EXPECT_TRUE(coreFrames(0).isEmpty());
    ASSERT_TRUE(peer.waitFor([&] { return peer.framesOfType(QStringLiteral("RemoteManage")).size() == 2; }));
    EXPECT_EQ(BackupSetFiles::readArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                  ApplicationFile::BackupsetPath)),
              QStringList{bundle.home() + QStringLiteral("/Documents")});

    writeSet({});
    presenter.shown.clear();
    view->setIsChangeButtonLocked(true);
    view->backupNow();
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_EQ(coreFrames(1), QList<QVariantMap>{request(0)});
}

TEST_F(BackupViewTest, PauseResumeAndStopEachSendOneRequest)
{
    view->setIsNetworkDriveBackup(true);
    view->pauseProcess(nullptr);
    view->resumeProcess(nullptr);
    view->stopProcess(nullptr);
    EXPECT_EQ(coreFrames(3), (QList<QVariantMap>{request(1, 1), request(2, 1), request(3, 1)}));
    EXPECT_FALSE(view->isPaused());

    peer.clearFrames();
    view->sendScheduleStopForUser(QStringLiteral("bob"));
    QVariantMap stop = request(3, 1);
    stop.insert(QStringLiteral("userName"), QStringLiteral("bob"));
    EXPECT_EQ(coreFrames(1), QList<QVariantMap>{stop});
}

TEST_F(BackupViewTest, RunningJobsCountOnlyInteractiveOnlineBackupsOfThisProfile)
{
    const QString jobsFile = bundle.pathForKey(QStringLiteral("CurrentJobs"));
    const auto job = [](int detailed, int start) {
        return QVariantMap{{QStringLiteral("operationType"), 0},
                           {QStringLiteral("operationDetailedType"), detailed},
                           {QStringLiteral("operationStartType"), start},
                           {QStringLiteral("profileName"), myName()}};
    };
    struct Case {
        const char *name;
        QVariant jobs;
        bool running;
    };
    const Case cases[] = {
        {"an interactive online backup", QVariantList{job(0, 0)}, true},
        {"a network-drive backup", QVariantList{job(1, 0)}, false},
        {"continuous protection without dedup", QVariantList{job(0, 2)}, false},
        {"not an array", QVariantMap{{QStringLiteral("x"), 1}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PropertyList::write(jobsFile, QVariantMap{{kAccount, c.jobs}}));
        EXPECT_EQ(view->isAnyBackupRinning(), c.running);
    }
}

// After sign-out the view shows no totals, ring, scan line or progress pane, and nothing starts.
TEST_F(BackupViewTest, SignOutLeavesNothingShownRunningOrStartable)
{
    deliver(progress(0));
    deliver(progress(2));
    view->startBackupImmdtly()->setEnabled(true);
    view->totalBackupSize()->show();
    view->setFileNameDisplayForEnumHidden(false);
    ASSERT_FALSE(view->progressArea()->isHidden());
    view->resetViewOnSignOut();
    EXPECT_TRUE(view->progressArea()->isHidden());
    EXPECT_TRUE(view->totalBackupSize()->isHidden());
    EXPECT_FALSE(view->startBackupImmdtly()->isEnabled());
    EXPECT_TRUE(view->findChild<QLabel *>(QStringLiteral("fileNameDisplayForEnum"))->isHidden());
    EXPECT_TRUE(view->findChild<QWidget *>(QStringLiteral("customProgressBtn"))->isHidden());
}

TEST_F(BackupViewTest, ProgressDrivesThePanelAndTheTabBar)
{
    ProgressViewController *panel = view->mProgressViewController();
    QVTabViewController *tab = controller->mTabViewController();
    deliver(progress(0));
    EXPECT_TRUE(view->mBackupRunning());
    EXPECT_FALSE(view->startBackupImmdtly()->isEnabled());
    const QVariantMap data{{QStringLiteral("enumCompleted"), true},
                           {QStringLiteral("progressData"),
                            QVariantMap{{QStringLiteral("percentage"), 0},
                                        {QStringLiteral("filename"), QStringLiteral("/etc/hosts")},
                                        {QStringLiteral("filesize"), QStringLiteral("1 KB")},
                                        {QStringLiteral("tansferMode"), QStringLiteral("SYNCing")},
                                        {QStringLiteral("totalFileCount"), 7}}}};
    deliver(progress(2));
    deliver(progress(1, data));
    EXPECT_EQ(QVTabViewControllerTestAccess::backupMiniPercentage(*tab), QStringLiteral("0 %"));
    EXPECT_EQ(panel->progressBar()->value(), 0);
    EXPECT_EQ(panel->filePathLabel()->text(), QStringLiteral(" /etc/hosts  (1 KB)"));
    EXPECT_EQ(view->totalFileCount(), 7);

    QVariantMap more = data;
    more[QStringLiteral("progressData")] = QVariantMap{{QStringLiteral("percentage"), 42}};
    deliver(progress(1, more));
    EXPECT_EQ(QVTabViewControllerTestAccess::backupMiniPercentage(*tab), QStringLiteral("42 %"));
    EXPECT_EQ(panel->progressBar()->value(), 42);

    deliver(progress(4));
    EXPECT_TRUE(view->isPaused());
    deliver(progress(5));
    EXPECT_FALSE(view->isPaused());

    // After the user's stop, file progress is ignored.
    panel->stopButton()->click();
    more[QStringLiteral("progressData")] = QVariantMap{{QStringLiteral("percentage"), 90}};
    deliver(progress(1, more));
    EXPECT_EQ(QVTabViewControllerTestAccess::backupMiniPercentage(*tab), QStringLiteral("42 %"));
}

// "Preparing file list..." goes once a file moves, and the bar shows once a report says the
// engine's lists are complete, whether or not its separate notice arrived.
TEST_F(BackupViewTest, TheHeadingGoesWhenAFileMovesAndTheBarWhenTheListsAreComplete)
{
    ProgressViewController *panel = view->mProgressViewController();
    struct Case {
        const char *name;
        bool listsComplete;
        int percent;
    };
    const Case cases[] = {{"a file moves while the lists grow", false, 0},
                          {"the lists are complete", true, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deliver(progress(0));
        ASSERT_EQ(panel->messageLabel()->text(), QStringLiteral("Preparing file list..."));
        QVariantMap data{{QStringLiteral("progressData"),
                          QVariantMap{{QStringLiteral("percentage"), QStringLiteral("10")},
                                      {QStringLiteral("filename"), QStringLiteral("/home/a/photo.raw")},
                                      {QStringLiteral("filesize"), QStringLiteral("512 KB")}}}};
        if (c.listsComplete)
            data.insert(QStringLiteral("enumCompleted"), true);
        deliver(progress(1, data));
        EXPECT_TRUE(panel->messageLabel()->text().isEmpty()) << panel->messageLabel()->text().toStdString();
        EXPECT_EQ(panel->progressBar()->value(), c.percent);
        deliver(progress(6, {{QStringLiteral("completionStatus"), 2}}));
    }
}

// A job paused while its file list is made says it is paused, with a bar that stands still
// instead of the busy one and "Preparing file list..."; resumed, the preparing look comes back.
TEST_F(BackupViewTest, APausedJobIsNotShownAsPreparing)
{
    ProgressViewController *panel = view->mProgressViewController();
    const auto busy = [&] { return panel->progressBar()->isHidden(); };
    deliver(progress(0));
    ASSERT_EQ(panel->messageLabel()->text(), QStringLiteral("Preparing file list..."));
    ASSERT_TRUE(busy());
    deliver(progress(4));
    EXPECT_EQ(panel->statusLabel()->text(), QStringLiteral("Backup paused"));
    EXPECT_NE(panel->messageLabel()->text(), QStringLiteral("Preparing file list..."));
    EXPECT_FALSE(busy());
    deliver(progress(5));
    EXPECT_EQ(panel->messageLabel()->text(), QStringLiteral("Preparing file list..."));
    EXPECT_TRUE(busy());
    // Files move: the bar shows and stays through a pause and its resume.
    deliver(progress(1, {{QStringLiteral("enumCompleted"), true},
                         {QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), 30}}}}));
    ASSERT_FALSE(busy());
    deliver(progress(4));
    deliver(progress(5));
    EXPECT_FALSE(busy());
    EXPECT_EQ(panel->statusLabel()->text(), QStringLiteral("Backup progress"));
}

// A run that ends while paused (stopped from the tray, or its end overtaking a late Pause) leaves
// nothing paused behind: the next run's first file says "Backup progress" and offers Pause.
TEST_F(BackupViewTest, ARunThatEndsPausedLeavesTheNextRunGoing)
{
    ProgressViewController *panel = view->mProgressViewController();
    deliver(progress(0));
    deliver(progress(1, {{QStringLiteral("enumCompleted"), true},
                         {QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), 30}}}}));
    deliver(progress(4));
    ASSERT_EQ(panel->statusLabel()->text(), QStringLiteral("Backup paused"));
    deliver(progress(6, {{QStringLiteral("completionStatus"), 2}}));

    deliver(progress(0));
    deliver(progress(1, {{QStringLiteral("enumCompleted"), true},
                         {QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), 10}}}}));
    EXPECT_EQ(panel->statusLabel()->text(), QStringLiteral("Backup progress"));
    EXPECT_EQ(panel->pauseButton()->text(), QStringLiteral("Pause"));
}

// A long path on the progress panel is shortened to the width the window has: it never widens
// the window, and the whole path stays at hand in the tooltip.
TEST_F(BackupViewTest, ALongFilePathNeverWidensTheWindow)
{
    QWidget *window = controller->mainWindow();
    window->show();
    ProgressViewController *panel = view->mProgressViewController();
    deliver(progress(0));
    QCoreApplication::processEvents();
    const int narrowest = window->minimumSizeHint().width();
    const QString path = QStringLiteral("/home/ann") +
                         QStringLiteral("/a-rather-long-folder-name").repeated(40) +
                         QStringLiteral("/photo-04.raw");
    deliver(progress(1, {{QStringLiteral("progressData"),
                          QVariantMap{{QStringLiteral("filename"), path},
                                      {QStringLiteral("filesize"), QStringLiteral("1 KB")}}}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->minimumSizeHint().width(), narrowest);
    QLabel *line = panel->filePathLabel();
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width());
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("photo-04.raw  (1 KB)"))) << line->text().toStdString();
    EXPECT_TRUE(line->toolTip().contains(path));
}

TEST_F(BackupViewTest, ThePanelShowsARateTheFilesShareAndThePause)
{
    ProgressViewController *panel = view->mProgressViewController();
    QVTabViewController *tab = controller->mTabViewController();
    deliver(progress(0));
    deliver(progress(2));
    const QString mibPerSecond = ZPUtilityBase::formatedFileSizeAsString(1048576) + "/s";
    struct Case {
        const char *name;
        QVariantMap data;
        QString speed;    // the Speed line afterwards
        QString estimate; // the Estimated time line afterwards
        int percent;      // the bar afterwards
        QString message;  // the heading afterwards
    };
    const Case cases[] = {
        {"the first file's report measures nothing: 25 bytes after 2 s of start-up are no rate, "
         "and the estimate stretched from them is not shown",
         {{"percentage", "0"},
          {"RemoteCumulativeSize", "25"},
          {"elapsedtime", "00:00:02"},
          {"estimatedTime", "09:59:49"}},
         "",
         "",
         0,
         ""},
        {"one second on is too short to tell",
         {{"percentage", "0"},
          {"RemoteCumulativeSize", "1048601"},
          {"elapsedtime", "00:00:03"},
          {"estimatedTime", "00:00:30"}},
         "",
         "",
         0,
         ""},
        {"the bytes done are no rate: 10 MiB more in 10 s",
         {{"percentage", "0"},
          {"transferSpeed", "10.00 MB out of 20.00 MB"},
          {"RemoteCumulativeSize", "10485785"},
          {"elapsedtime", "00:00:12"},
          {"estimatedTime", "00:00:10"}},
         mibPerSecond,
         "00:00:10",
         0,
         ""},
        {"files done while the bytes barely moved",
         {{"percentage", "0"}, {"dedupCompletedFiles", "150"}, {"dedupRemainingFiles", "50"}},
         mibPerSecond,
         "00:00:10",
         75,
         ""},
        {"no time yet keeps the rate shown",
         {{"percentage", "80"}, {"RemoteCumulativeSize", "5"}, {"elapsedtime", "00:00:00"}},
         mibPerSecond,
         "00:00:10",
         80,
         ""},
    };
    for (const Case &c : cases) {
        panel->setMessage(QStringLiteral("Preparing file list..."));
        SCOPED_TRACE(c.name);
        deliver(progress(1, {{QStringLiteral("progressData"), c.data}}));
        EXPECT_EQ(panel->speedLabel()->text(), c.speed);
        EXPECT_EQ(panel->estimatedTimeLabel()->text(), c.estimate);
        EXPECT_EQ(panel->progressBar()->value(), c.percent);
        EXPECT_EQ(panel->messageLabel()->text(), c.message);
    }
    EXPECT_EQ(QVTabViewControllerTestAccess::backupMiniPercentage(*tab), QStringLiteral("80 %"));
    EXPECT_EQ(panel->completedFilesLabel()->text(), QStringLiteral("150"));

    deliver(progress(4));
    EXPECT_EQ(panel->statusLabel()->text(), QStringLiteral("Backup paused"));
    deliver(progress(1, {{QStringLiteral("progressData"), QVariantMap{{"percentage", "81"}}}}));
    EXPECT_EQ(panel->statusLabel()->text(), QStringLiteral("Backup paused"));
    deliver(progress(5));
    EXPECT_EQ(panel->statusLabel()->text(), QStringLiteral("Backup progress"));
}

TEST_F(BackupViewTest, TheSummaryTextAndItsSuppressions)
{
    const QVariantMap stats{{QStringLiteral("startTime"), QStringLiteral("dec 15, 2026 10:00 am")},
                            {QStringLiteral("endTime"), QStringLiteral("Dec 15, 2026 10:05 AM")},
                            {QStringLiteral("fileCountConsideredForEngine"), 5},
                            {QStringLiteral("fileCountSyncForEngine"), 2},
                            {QStringLiteral("fileCountSuccessForEngine"), 3},
                            {QStringLiteral("fileCountFailureForEngine"), 0},
                            {QStringLiteral("totalBackedUpFileSizeForEngine"), 2048}};
    const auto done = [&](int status, const QVariantMap &s, const QVariantMap &extra = {}) {
        return progress(6,
                        {{QStringLiteral("completionStatus"), status},
                         {QStringLiteral("shouldShowDisplaySummary"), true},
                         {QStringLiteral("statsData"), s}},
                        extra);
    };
    deliver(progress(0));
    deliver(done(0, stats));
    EXPECT_FALSE(view->mBackupRunning());
    EXPECT_TRUE(controller->currentProcess().isEmpty());
    EXPECT_TRUE(view->mBackupCancelPanel()->isVisible());
    EXPECT_EQ(view->mBackupSummaryTextView()->toPlainText(),
              QStringLiteral(
                  "Start Time: DEC 15, 2026 10:00 AM \n"
                  "End  Time: Dec 15, 2026 10:05 AM \n\n"
                  "Files considered for backup: 5 \n"
                  "Files already present* in your account: 2 \n"
                  "Files backed up now: 3, Size: %1 \n"
                  "\n\n* If files are in Trash, they may be restored directly to the account if the files "
                  "match your backup set items during backup. These files will be included in the 'Files "
                  "already present' count.\n")
                  .arg(ZPUtilityBase::formatedFileSizeAsString(2048)));
    EXPECT_TRUE(controller->mTabViewController()->displayRefreshGuide());

    // "View Log" asks the monitor for the logs (it does not run here: the request is left for it
    // and it is started) and closes the summary; "Close" only closes it.
    host->calls.clear();
    view->mBackupCancelPanel()->findChild<QPushButton *>(QStringLiteral("summaryViewLogButton"))->click();
    EXPECT_FALSE(view->mBackupCancelPanel()->isVisible());
    // (A monitor of another test run of this user would hear the request on the session bus.)
    const QStringList started{QStringLiteral("start ") +
                              ZPLocalizedString(QStringLiteral("MonitorExecPath"))};
    const QStringList posted{ZPLocalizedString(QStringLiteral("ViewLogs")) + QStringLiteral(" ")};
    EXPECT_TRUE(host->calls == started || host->calls == posted)
        << host->calls.join(QStringLiteral(" | ")).toStdString();
    if (host->calls == started) {
        EXPECT_EQ(TestFiles::read(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                      ApplicationFile::ApplicationUserFolderPath) +
                                  QStringLiteral("/viewLogs")),
                  QByteArray("ViewLogs"));
    }
    view->displaySummaryWithStatistics(stats);
    ASSERT_TRUE(view->mBackupCancelPanel()->isVisible());
    host->calls.clear();
    view->mBackupCancelPanel()->findChild<QPushButton *>(QStringLiteral("summaryCloseButton"))->click();
    EXPECT_FALSE(view->mBackupCancelPanel()->isVisible());
    EXPECT_TRUE(host->calls.isEmpty());

    // A cancellation for a changed set shows nothing; the next completion shows again.
    view->mBackupCancelPanel()->hide();
    deliver(done(2, stats, {{QStringLiteral("IsBackupSetChange"), true}}));
    EXPECT_FALSE(view->mBackupCancelPanel()->isVisible());
    deliver(done(2, stats));
    EXPECT_TRUE(view->mBackupCancelPanel()->isVisible());
}

TEST_F(BackupViewTest, FailuresTakeTheirRoads)
{
    struct Case {
        const char *name;
        QString error;
        int startType;
        QString call;
        int alerts;
        bool summary;
    };
    const Case cases[] = {
        {"cancelled account", QStringLiteral("Account has been cancelled"), 0, QStringLiteral("status C"), 0,
         true},
        {"device", QStringLiteral("INVALID Device ID"), 0, QStringLiteral("devices"), 0, false},
        {"key", QStringLiteral("Encryption verification failed"), 0, QStringLiteral("key"), 0, false},
        {"quota", QStringLiteral("Quota exceeded"), 0, {}, 1, false},
        {"quota of continuous protection", QStringLiteral("Quota exceeded"), 3, {}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host->calls.clear();
        presenter.shown.clear();
        presenter.answers = {0};
        view->mBackupCancelPanel()->hide();
        deliver(progress(0));
        deliver(
            progress(6,
                     {{QStringLiteral("completionStatus"), 1},
                      {QStringLiteral("shouldShowDisplaySummary"), true},
                      {QStringLiteral("statsData"), QVariantMap{{QStringLiteral("errorString"), c.error}}}},
                     {{QStringLiteral("operationStartType"), c.startType}}));
        if (!c.call.isEmpty()) {
            EXPECT_TRUE(host->calls.contains(c.call)) << host->calls.join(QStringLiteral(",")).toStdString();
        }
        EXPECT_EQ(presenter.shown.size(), c.alerts);
        EXPECT_EQ(view->mBackupCancelPanel()->isVisible(), c.summary);
        EXPECT_FALSE(view->mBackupRunning());
    }
}

TEST_F(BackupViewTest, ExcludingFromTheContextMenuWritesTheSettingAndTellsTheEngine)
{
    const QString settings =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::AppDefaultSettings);
    QDir().mkpath(QFileInfo(settings).absolutePath());
    ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{kAccount, QVariantMap{}}}));
    const QString folder = SelectionPaths::volumesRoot() + QStringLiteral("/Backup/docs");
    QDir().mkpath(folder);
    FileSystemController *tree = view->mFileSysController();
    tree->refreshLocalView();
    tree->fetchMore({});
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    TreeViewNode *volume =
        tree->mController().nodeForPath(SelectionPaths::volumesRoot() + QStringLiteral("/Backup"));
    ASSERT_NE(volume, nullptr);
    tree->fetchMore(tree->indexForNode(volume));
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    TreeViewNode *node = tree->mController().nodeForPath(folder);
    ASSERT_NE(node, nullptr);

    std::unique_ptr<QMenu> menu(tree->contextMenu(node, false, nullptr));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Exclude this folder from backup"));
    EXPECT_EQ(menu->actions()[2]->objectName(), QStringLiteral("getFolderSize"));
    menu->actions()[1]->trigger();
    EXPECT_TRUE(node->isExcluded);
    EXPECT_EQ(
        PropertyList::readDictionary(settings).value(kAccount).toMap().value("User specified Exclusion"),
        (QVariantMap{{folder, 1}}));
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("ExcludeChanged")).isEmpty(); }));
    EXPECT_EQ(peer.framesOfType(QStringLiteral("ExcludeChanged")).first(),
              (QVariantMap{{"type", "ExcludeChanged"},
                           {"data", QVariantMap{{"Profile", myName()}, {"UserName", kAccount}}}}));

    // Excluded, the entry offers its removal; a running backup or the administrator's lock disables it.
    menu.reset(tree->contextMenu(node, true, nullptr));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Remove this folder from exclude"));
    EXPECT_FALSE(menu->actions()[1]->isEnabled());

    // The outline's own menu keeps the entry off while the set is being counted.
    auto *outline = view->findChild<QTreeView *>(QStringLiteral("onlineOutline"));
    ASSERT_NE(outline, nullptr);
    container->resize(800, 600);
    container->show();
    const QModelIndex row = tree->indexForNode(volume);
    ASSERT_TRUE(row.isValid());
    for (bool counting : {false, true}) {
        SCOPED_TRACE(counting);
        view->setIsBackupsetEnumerationInProgress(counting);
        qDeleteAll(outline->findChildren<QMenu *>());
        emit outline->customContextMenuRequested(outline->visualRect(row).center());
        const QList<QMenu *> menus = outline->findChildren<QMenu *>();
        ASSERT_EQ(menus.size(), 1);
        EXPECT_EQ(menus.first()->actions()[1]->isEnabled(), !counting);
        menus.first()->close();
    }
    view->setIsBackupsetEnumerationInProgress(false);

    // A dedup account's exclusion change has its set counted again.
    makeDedupAccount();
    peer.clearFrames();
    tree->excludefilePath(node);
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("Enumeration")).isEmpty(); }));
    EXPECT_EQ(peer.framesOfType(QStringLiteral("Enumeration"))
                  .first()
                  .value(QStringLiteral("data"))
                  .toMap()
                  .value(QStringLiteral("ExcludeSettings")),
              QVariant(QStringLiteral("1")));
}

TEST_F(BackupViewTest, ASetFileThatCannotBeWrittenIsReportedAndNothingElseIsTouched)
{
    const QString set =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath);
    QFile::remove(set);
    ASSERT_TRUE(QDir().mkpath(set)); // a folder where the file should be
    QFile::remove(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetSizePath));
    view->mFileSysController()->mController().setMBackupSet({SelectionPaths::bootVolumePath() + "/etc"});
    view->mFileSysController()->saveDataToDisk();
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(presenter.shown.first().contains(set));
    EXPECT_FALSE(QFileInfo::exists(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetSizePath)));
}

TEST_F(BackupViewTest, TheOlderProgressMessagesEndInTheOldSummaryOrTheQuotaAlert)
{
    const QVariantMap mine{{"Profile", myName()},
                           {"StartTime", "12-15-2026-10-00-00"},
                           {"filesConsideredForBackup", 3},
                           {"succesFileCount", 1},
                           {"TotalBackedupSize", 10}};
    view->didreceiveProgressMessage({QVariantMap{}, QStringLiteral("Start")});
    EXPECT_TRUE(view->mBackupRunning());
    EXPECT_FALSE(controller->mTabViewController()->mBackupMiniProgressBox->isHidden());
    view->didreceiveProgressMessage({mine, QStringLiteral("Cancel")});
    EXPECT_FALSE(view->mBackupRunning());
    const QString text = view->mBackupSummaryTextView()->toPlainText();
    EXPECT_TRUE(text.startsWith("Start Time: 12-15-2026-10-00-00 \nEnd  Time: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Files considered for backup: 3 \n")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(
        "\nUnable to continue the operation. \nReason: Backup operation cancelled by the user."))
        << text.toStdString();

    presenter.shown.clear();
    view->didreceiveProgressMessage({QVariantMap{{"isTimerBackup", 1}}, QStringLiteral("FailWithOverQuota")});
    EXPECT_TRUE(presenter.shown.isEmpty());
    presenter.answers = {0};
    view->didreceiveProgressMessage({QVariantMap{}, QStringLiteral("FailWithOverQuota")});
    EXPECT_EQ(presenter.shown.size(), 1);
}

TEST_F(BackupViewTest, TheLogNoticeCarriesTheSessionLog)
{
    writeSet({QStringLiteral("/etc/hosts")});
    view->backupNow();
    ASSERT_FALSE(view->mBackupSessionFilePath().isEmpty());
    EXPECT_TRUE(view->mBackupSessionErrorsFilePath().endsWith(QStringLiteral("_info")));
    view->postLogNotification(QStringLiteral("Backup"), QString(), QStringLiteral("Success"), QString(),
                              QDateTime());
    EXPECT_TRUE(host->calls.contains(QStringLiteral("logNotification Success")));
}

TEST_F(BackupViewTest, ADropDuringARunOfADedupAccountAsksWhetherToRestartWithTheChange)
{
    const QString folder = SelectionPaths::volumesRoot() + QStringLiteral("/Backup/docs");
    QDir().mkpath(folder);
    const QString status =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::UserStatusForDedup);
    // Continuous protection runs: a job of that kind and deduplication on.
    const QString jobs = StandardPath::standardize(ZPLocalizedString(QStringLiteral("CurrentJobs")));
    const QString dedupSettings =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("DeduplicationSettingFilePath"))
                                      .replace(QStringLiteral("%@"), kAccount));
    QDir().mkpath(QFileInfo(status).absolutePath());
    QDir().mkpath(QFileInfo(jobs).absolutePath());
    QDir().mkpath(QFileInfo(dedupSettings).absolutePath());
    ASSERT_TRUE(PropertyList::write(dedupSettings, QVariantMap{{QStringLiteral("deduplicationEnabled"), 1}}));
    const QString question =
        QStringLiteral("Backupset content is changed during ongoing backup operation. Do you "
                       "like to restart backup with existing change?");
    struct Case {
        const char *name;
        bool dedup;
        const char *enumeration; // "EnumerationStatus" of the dedup state file
        bool cdp, running;
        int answer;
        bool asked, accepted, enumNow;
    };
    const Case cases[] = {
        {"not a dedup account", false, "1", false, true, 0, false, true, false},
        {"dedup state not reached", true, "0", false, true, 0, false, true, false},
        {"idle, no protection", true, "1", false, false, 0, false, true, false},
        {"continuous protection on", true, "1", true, true, 0, false, true, true},
        {"running, user agrees", true, "1", false, true, 1, true, true, true},
        {"running, user declines", true, "1", false, true, 0, true, false, false},
        {"running, dialog closed", true, "1", false, true, -1, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZPUtilityBase::setUserTypeWithDedupState(c.dedup);
        ASSERT_TRUE(
            PropertyList::write(status, QVariantMap{{QStringLiteral("EnumerationStatus"), c.enumeration}}));
        QFile::remove(jobs);
        if (c.cdp) {
            ASSERT_TRUE(PropertyList::write(
                jobs, QVariantMap{
                          {kAccount, QVariantList{QVariantMap{{QStringLiteral("operationStartType"), 2}}}}}));
        }
        FileSystemController *tree = view->mFileSysController();
        tree->mController().setMBackupSet({});
        tree->refreshLocalView();
        view->setMBackupRunning(c.running);
        view->setEnumNow(!c.enumNow); // the check must set it either way
        presenter.shown.clear();
        presenter.answers = {c.answer};
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(folder)});
        EXPECT_EQ(tree->dropMimeData(&mime, Qt::CopyAction, -1, -1, {}), c.accepted);
        EXPECT_EQ(presenter.shown, c.asked ? QStringList{question} : QStringList{});
        EXPECT_EQ(tree->mController().getMaskedBackupSet().contains(folder), c.accepted);
        if (c.dedup && QString::fromLatin1(c.enumeration) != QLatin1String("0")) {
            EXPECT_EQ(view->enumNow(), c.enumNow);
        }
    }
    QFile::remove(jobs);
    QFile::remove(dedupSettings);
}

QStringList asSorted(QStringList list)
{
    list.sort();
    return list;
}

TEST_F(BackupViewTest, TheRingFollowsThePercentageAndTheRunLocksThePreferences)
{
    view->fileNameDisplayForEnum()->show();
    view->timerInfoButton()->show();
    view->timerInfoButton()->setToolTip(QStringLiteral("next backup"));
    deliver(progress(0));
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("lock preferences")});
    EXPECT_TRUE(view->fileNameDisplayForEnum()->isHidden());
    EXPECT_TRUE(view->timerInfoButton()->isHidden());
    EXPECT_TRUE(view->timerInfoButton()->toolTip().isEmpty());

    auto percent = [](int value) {
        return QVariantMap{
            {QStringLiteral("enumCompleted"), true},
            {QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), value}}}};
    };
    deliver(progress(2));
    deliver(progress(1, percent(0)));
    EXPECT_TRUE(view->customProgressBtn()->isHidden());
    deliver(progress(1, percent(37)));
    EXPECT_FALSE(view->customProgressBtn()->isHidden());
    EXPECT_FALSE(view->backupIsinProgressBtn()->isHidden());
    EXPECT_EQ(view->customProgressBtn()->progress(), 37);
    EXPECT_TRUE(view->circularProgressMappedDriveBtn()->isHidden());

    deliver(progress(6, {{QStringLiteral("completionStatus"), 0}}));
    EXPECT_TRUE(view->customProgressBtn()->isHidden());
    EXPECT_TRUE(view->backupIsinProgressBtn()->isHidden());
    EXPECT_EQ(view->customProgressBtn()->progress(), 0);
    EXPECT_EQ(host->calls.last(), QStringLiteral("unlock preferences"));

    // A network-drive run fills the network-drive pane's ring.
    QVariantMap network = progress(0);
    network[QStringLiteral("operationDetailedType")] = 1;
    deliver(network);
    network[QStringLiteral("progressType")] = 2;
    deliver(network);
    network = progress(1, percent(12));
    network[QStringLiteral("operationDetailedType")] = 1;
    deliver(network);
    EXPECT_EQ(view->circularProgressMappedDriveBtn()->progress(), 12);
    EXPECT_TRUE(view->customProgressBtn()->isHidden());
}

TEST_F(BackupViewTest, EnumerationRequestsCarryTheirKindAndReason)
{
    const QString folder = SelectionPaths::volumesRoot() + QStringLiteral("/Backup/docs");
    struct Case {
        const char *name;
        QStringList files;
        bool enumNow, fromSettings;
        QVariantMap expected; // beyond Profile, UserName and BackupsetType
        bool scanning, zeroCount, fromSettingsAfter;
    };
    const auto kind = [](const char *type) {
        return QVariantMap{{QStringLiteral("type"), QString::fromLatin1(type)}};
    };
    QVariantMap exclusionNow = kind("EnumerationNow");
    exclusionNow.insert(QStringLiteral("ExcludeSettings"), QStringLiteral("1"));
    QVariantMap exclusionFiles = kind("fileEnumeration");
    exclusionFiles.insert(QStringLiteral("ExcludeSettings"), QStringLiteral("1"));
    exclusionFiles.insert(QStringLiteral("fileEnumeration"), QVariantList{QStringLiteral("ExcludeSettings")});
    QVariantMap changed = kind("EnumerationNow");
    changed.insert(QStringLiteral("changeBackupSet"), QStringLiteral("yes"));
    QVariantMap firstLogin = kind("NormalEnumeration");
    firstLogin.insert(QStringLiteral("FirstTimeLogin"), QStringLiteral("yes"));
    QVariantMap adoption = kind("NormalEnumeration");
    adoption.insert(QStringLiteral("NewBucketOrAdoption"), QStringLiteral("1"));
    QVariantMap onePath = kind("fileEnumeration");
    onePath.insert(QStringLiteral("fileEnumeration"), QVariantList{folder});
    const QStringList twoReasons{QStringLiteral("FirstTimeLogin"), QStringLiteral("ExcludeSettings")};
    QVariantMap reasons = kind("fileEnumeration");
    reasons.insert(QStringLiteral("fileEnumeration"), QVariant(twoReasons).toList());
    const Case cases[] = {
        {"ordinary", {}, false, false, kind("NormalEnumeration"), true, true, false},
        {"after a change during a run", {}, true, false, changed, true, true, false},
        {"exclusion from the settings",
         {QStringLiteral("ExcludeSettings")},
         true,
         true,
         exclusionNow,
         false,
         false,
         false},
        {"exclusion without enumNow",
         {QStringLiteral("ExcludeSettings")},
         false,
         false,
         exclusionFiles,
         false,
         false,
         false},
        {"first sign-in", {QStringLiteral("FirstTimeLogin")}, false, false, firstLogin, true, true, false},
        {"adoption", {QStringLiteral("NewBucketOrAdoption")}, false, false, adoption, true, true, false},
        {"one path", {folder}, false, false, onePath, true, false, false},
        {"two reasons are paths", twoReasons, false, false, reasons, true, false, false},
    };
    makeDedupAccount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearFrames();
        host->pane.counts.clear();
        view->setIsBackupsetEnumerationInProgress(false);
        view->setEnumNow(c.enumNow);
        view->setIsCallFromSetting(c.fromSettings);
        view->secondsTimer()->start(60000);
        view->startEnumerationForFiles(c.files);
        ASSERT_TRUE(
            peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("Enumeration")).isEmpty(); }));
        QVariantMap expected{{QStringLiteral("Profile"), myName()},
                             {QStringLiteral("UserName"), kAccount},
                             {QStringLiteral("BackupsetType"), QStringLiteral("Online")}};
        expected.insert(c.expected);
        EXPECT_EQ(
            peer.framesOfType(QStringLiteral("Enumeration")).first().value(QStringLiteral("data")).toMap(),
            expected);
        EXPECT_EQ(view->isBackupsetEnumerationInProgress(), c.scanning);
        const QVariantMap zero{{QStringLiteral("fileCount"), qint64(0)},
                               {QStringLiteral("fileSize"), QStringLiteral("0.0 bytes")}};
        EXPECT_EQ(host->pane.counts, c.zeroCount ? QList<QVariantMap>{zero} : QList<QVariantMap>{});
        EXPECT_EQ(view->isCallFromSetting(), c.fromSettingsAfter);
        EXPECT_FALSE(view->enumNow());
        EXPECT_EQ(view->secondsTimer()->isActive(), !(c.enumNow && c.scanning));
    }

    // From a worker thread the request still goes out, through the view's thread.
    peer.clearFrames();
    std::thread([&] { view->startEnumerationForFiles({}); }).join();
    EXPECT_TRUE(peer.waitFor([&] { return peer.framesOfType(QStringLiteral("Enumeration")).size() == 1; }));

    // Accounts that are not dedup, or whose first walk is not done, never ask.
    for (bool dedup : {false, true}) {
        peer.clearFrames();
        if (dedup)
            makeDedupAccount(false);
        else
            ZPUtilityBase::setUserTypeWithDedupState(false);
        view->startEnumerationForFiles({});
        peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("Enumeration")).isEmpty(); }, 300);
        EXPECT_TRUE(peer.framesOfType(QStringLiteral("Enumeration")).isEmpty());
    }
}

TEST_F(BackupViewTest, TheSizeFileResetKeepsOnlyWhetherEachPathIsAFile)
{
    makeDedupAccount();
    const QString root = SelectionPaths::volumesRoot() + QStringLiteral("/Backup");
    QDir().mkpath(root + QStringLiteral("/folder"));
    TestFiles::write(root + QStringLiteral("/file.txt"), "x");
    const QVariantMap details{{QStringLiteral("FileCount"), QStringLiteral("4")},
                              {QStringLiteral("Size"), 9}};
    QVariantMap gone = details;
    gone.insert(QStringLiteral("IsFile"), QStringLiteral("1"));
    const QString sizes =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::DedupBackupsetSize);
    ASSERT_TRUE(PropertyList::write(sizes, QVariantMap{{root + QStringLiteral("/folder"), details},
                                                       {root + QStringLiteral("/file.txt"), details},
                                                       {root + QStringLiteral("/gone"), gone},
                                                       {root + QStringLiteral("/gone2"), details}}));
    view->deletePlistData();
    const QVariantMap expected{
        {root + QStringLiteral("/folder"), QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("0")}}},
        {root + QStringLiteral("/file.txt"), QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("1")}}},
        {root + QStringLiteral("/gone"), QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("1")}}},
        {root + QStringLiteral("/gone2"), QVariantMap{}}};
    EXPECT_EQ(PropertyList::readDictionary(sizes), expected);
}

TEST_F(BackupViewTest, ScanningTextShowsOnlyWhileTheSetIsWalked)
{
    QVTabViewController *tab = controller->mTabViewController();
    tab->mTableView->setCurrentRow(0);
    QLabel *field = tab->mBackupTimerDisplay;
    const QVariantMap details{
        {QStringLiteral("fileName"), QStringLiteral("/home/alice/Documents/report.txt")}};

    view->setIsBackupsetEnumerationInProgress(false);
    view->showEnumerationProgressWithDetails(details, true);
    EXPECT_EQ(field->text(), QStringLiteral(" "));

    view->setIsBackupsetEnumerationInProgress(true);
    view->showEnumerationProgressWithDetails(details, true);
    EXPECT_FALSE(field->isHidden());
    EXPECT_EQ(field->toolTip(), details.value(QStringLiteral("fileName")).toString());
    EXPECT_TRUE(field->text().startsWith(QStringLiteral("<b>Scanning :</b> ")));
    EXPECT_TRUE(field->text().contains(QStringLiteral("report.txt")));

    // The scan stopped: the field goes.
    view->showEnumerationProgressWithDetails({}, false);
    EXPECT_TRUE(field->isHidden());

    // Another tab chosen: nothing shows.
    tab->mTableView->setCurrentRow(1);
    view->showEnumerationProgressWithDetails(details, true);
    EXPECT_TRUE(field->isHidden());
    EXPECT_EQ(field->text(), QStringLiteral(" "));

    // "Initializing..." goes to the container's field while a network drive is in the set.
    tab->mTableView->setCurrentRow(0);
    ASSERT_TRUE(PropertyList::write(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::ExpendCollapse),
        QVariantMap{{QStringLiteral("IsMappedDriveSelectedForBackup"), QStringLiteral("YES")},
                    {QStringLiteral("IsExpanded"), QStringLiteral("YES")}}));
    view->mappedDriveAdded();
    EXPECT_TRUE(view->mappedDriveIsAdded());
    view->setInitializingDBStatus();
    EXPECT_EQ(container->mBackupTimerDisplayButton()->text(), QStringLiteral("<b>Initializing...</b>"));
    EXPECT_FALSE(field->isHidden());
}

TEST_F(BackupViewTest, TheDefaultSetOfADedupAccountIsWalkedBeforeItsBackup)
{
    makeDedupAccount();
    QDir().mkpath(bundle.home() + QStringLiteral("/Documents"));
    view->mFileSysController()->setHomeFolder(bundle.home());
    writeSet({});
    presenter.answers = {1, 0};
    view->backupNow();
    ASSERT_TRUE(peer.waitFor([&] { return peer.framesOfType(QStringLiteral("RemoteManage")).size() == 2; }));
    const QList<QVariantMap> walks = peer.framesOfType(QStringLiteral("Enumeration"));
    ASSERT_EQ(walks.size(), 1);
    EXPECT_EQ(walks.first().value(QStringLiteral("data")).toMap().value(QStringLiteral("type")),
              QStringLiteral("NormalEnumeration"));
}

TEST_F(BackupViewTest, NetworkDrivePathsLeaveTheOnlineSetAndTheSchedulerFollows)
{
    const QString drive = SelectionPaths::volumesRoot() + QStringLiteral("/Backup");
    view->mFileSysController()->files().setNetworkDriveTest(
        [&](const QString &path) { return SelectionPaths::isSameOrBelow(path, drive); });
    writeSet({QStringLiteral("/etc"), drive + QStringLiteral("/docs")});
    view->seprateNetworkDriveData();
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("network schedule")});
    EXPECT_EQ(BackupSetFiles::readArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                  ApplicationFile::BackupsetPath)),
              QStringList{QStringLiteral("/etc")});
    EXPECT_EQ(BackupSetFiles::readArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                  ApplicationFile::networkDriveBackupSetPath)),
              QStringList{drive + QStringLiteral("/docs")});

    host->calls.clear();
    view->seprateNetworkDriveData();
    EXPECT_TRUE(host->calls.isEmpty());
}

// The location timer's set-up after a sign-in lets the progress panel show its status rows,
// unless the panel is still preparing a file list.
// The account set-up gives the file trees the account that signed in: what they save is marked
// as that account's for the engine's size pass.
TEST_F(BackupViewTest, TheAccountSetUpGivesTheTreesTheSignedInAccount)
{
    const QString flagFile =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetSizeFlagPath);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(flagFile).absolutePath()));
    view->initializers();
    view->mFileSysController()->setSizeCalculationFlagForFiles({QStringLiteral("/etc/hosts")});
    QFile flag(flagFile);
    ASSERT_TRUE(flag.open(QIODevice::ReadOnly));
    EXPECT_EQ(flag.readAll(), host->accountName().toUtf8());
    EXPECT_FALSE(host->accountName().isEmpty());
}

TEST_F(BackupViewTest, TheAccountSetUpShowsTheProgressStatusUnlessThePanelPreparesItsList)
{
    ProgressViewController *panel = view->mProgressViewController();
    ASSERT_NE(panel, nullptr);
    auto *status = panel->findChild<QWidget *>(QStringLiteral("progressStatus"));
    ASSERT_NE(status, nullptr);
    panel->startIndeterminateProgressIndicator();
    view->initializers();
    EXPECT_TRUE(status->isHidden());
    panel->stopIndeterminateProgressIndicator();
    view->initializers();
    EXPECT_FALSE(status->isHidden());
}

TEST_F(BackupViewTest, TheLocationLineNamesTheAccountFolderUntilTheAccountDisconnects)
{
    User::sharedUser()->setMPCName(QStringLiteral("/Alices-Laptop"));
    view->initializers();
    EXPECT_TRUE(view->backupLocationTimer()->isActive());
    EXPECT_EQ(view->locationPrefixLabel()->text(),
              QStringLiteral("Application is configured to backup to '"));
    EXPECT_EQ(view->locationFolderLabel()->text(), QStringLiteral("Alices-Laptop"));
    EXPECT_TRUE(view->backupLocationButton()->isEnabled());

    // A long name is cut in its middle.
    const QString longName = QStringLiteral("A-very-long-computer-folder-name-that-never-ends-%1")
                                 .arg(QString(40, QLatin1Char('x')));
    User::sharedUser()->setMPCName(QLatin1Char('/') + longName);
    view->updateOpLabel();
    EXPECT_TRUE(view->locationFolderLabel()->text().contains(QChar(0x2026)));
    EXPECT_EQ(view->locationFolderLabel()->toolTip(), longName);

    // Within a second of a disconnect the line is empty and its button gone.
    views.signIn.disconnected = true;
    EXPECT_TRUE(
        RecordingEnginePeer::waitFor([&] { return view->locationFolderLabel()->text().isEmpty(); }, 3000));
    EXPECT_TRUE(view->backupLocationButton()->isHidden());
    EXPECT_FALSE(view->backupLocationButton()->isEnabled());
    views.signIn.disconnected = false;

    // Editing shows the field and stops the refresh; the plan "Unlimited" keeps the button off.
    view->editBackupLocation();
    EXPECT_FALSE(view->locationTextField()->isHidden());
    EXPECT_FALSE(view->backupLocationTimer()->isActive());
    host->plan = QStringLiteral("Unlimited");
    view->backupInitialise();
    EXPECT_FALSE(view->backupLocationButton()->isEnabled());
}

TEST_F(BackupViewTest, TheAdministratorsLockOfTheOnlineSet)
{
    const QString lock =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath);
    QDir().mkpath(QFileInfo(lock).absolutePath());
    const struct {
        const char *name;
        QVariant value; // invalid: no file
        bool locked;
    } cases[] = {
        {"no file", QVariant(), false},
        {"locked", QVariantMap{{QStringLiteral("Default BackupSet"), true}}, true},
        {"unlocked", QVariantMap{{QStringLiteral("Default BackupSet"), false}}, false},
        {"key missing", QVariantMap{{QStringLiteral("exclude"), true}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(lock);
        if (c.value.isValid()) {
            ASSERT_TRUE(PropertyList::write(lock, c.value));
        }
        view->checkFoOnlineBackupsetLock();
        EXPECT_EQ(view->isChangeButtonLocked(), c.locked);
        EXPECT_EQ(view->changeButton()->isEnabled(), !c.locked);
        EXPECT_EQ(view->lockImage()->isHidden(), !c.locked);
        EXPECT_EQ(view->changeButton()->text(), c.locked ? QString() : QStringLiteral("Change..."));
        EXPECT_EQ(view->changeButton()->toolTip(),
                  c.locked ? QStringLiteral(
                                 "This option has been locked by Administrator. Contact your Administrator "
                                 "to unlock it.")
                           : QStringLiteral("Add / edit files for your backup"));
    }
}

TEST_F(BackupViewTest, ASavedNetworkDriveSetLeavesThePaneOnTheOnlineSetBesideIt)
{
    QVSupportFileManager *files = QVSupportFileManager::idFileManager();
    const QString online = files->pathForApplicationFile(ApplicationFile::BackupsetPath);
    const QString network = files->pathForApplicationFile(ApplicationFile::networkDriveBackupSetPath);
    view->BackupSetSavedAtPath(network);
    EXPECT_EQ(view->mBackupSetFilePath(),
              QFileInfo(network).absolutePath() + QLatin1Char('/') + QFileInfo(online).fileName());
    view->BackupSetSavedAtPath(QStringLiteral("/tmp/other.plist"));
    EXPECT_EQ(view->mBackupSetFilePath(), QStringLiteral("/tmp/other.plist"));
    EXPECT_TRUE(view->backupSet().isEmpty());
    view->BackupSetSavedAtPath(online);
    writeSet({QStringLiteral("/etc")});
    EXPECT_EQ(view->backupSet(), QStringList{QStringLiteral("/etc")});
}

TEST_F(BackupViewTest, EverySaveOfEitherTreeShowsTheSavedSetInThePane)
{
    QVSupportFileManager *files = QVSupportFileManager::idFileManager();
    const QString online = files->pathForApplicationFile(ApplicationFile::BackupsetPath);
    host->pane.reads.clear();
    view->mFileSysController()->loadDataFromDisk();
    EXPECT_EQ(host->pane.reads, QStringList{online});
    // The network-drive tree's save stands for the online set file beside it.
    const QString network = files->pathForApplicationFile(ApplicationFile::networkDriveBackupSetPath);
    QDir().mkpath(QFileInfo(network).absolutePath());
    const QString beside =
        QFileInfo(network).absolutePath() + QLatin1Char('/') + QFileInfo(online).fileName();
    view->BackupSetSavedAtPath(QStringLiteral("/tmp/other.plist"));
    host->pane.reads.clear();
    view->mNetworkSysController()->saveDataToDisk();
    EXPECT_EQ(host->pane.reads, QStringList{beside});
    EXPECT_EQ(view->mBackupSetFilePath(), beside);
}

TEST_F(BackupViewTest, SavingTheSetWindowAnnouncesTheChangeAndAsksForAWalkOnlyWhenDedupNeedsIt)
{
    const QString folder = SelectionPaths::volumesRoot() + QStringLiteral("/Backup/docs");
    QDir().mkpath(folder);
    QDir().mkpath(SelectionPaths::volumesRoot() + QStringLiteral("/Backup/other"));
    QVSupportFileManager *files = QVSupportFileManager::idFileManager();
    const QString jobsFile = bundle.pathForKey(QStringLiteral("CurrentJobs"));
    const QVariantMap runningJob{{QStringLiteral("operationType"), 0},
                                 {QStringLiteral("operationDetailedType"), 0},
                                 {QStringLiteral("operationStartType"), 0},
                                 {QStringLiteral("profileName"), myName()}};
    struct Case {
        const char *name;
        bool dedup, sizeFile, tickFolder, running;
        int answer;
        QStringList savedSet;
        bool changedSent;
        const char *enumeration; // kind of the "Enumeration" sent, or none
        bool timerStopped;
    };
    const QStringList before{QStringLiteral("/etc")};
    const Case cases[] = {
        {"unchanged, size file", false, true, false, false, 0, before, true, nullptr, false},
        {"dedup, emptied", true, true, false, false, 0, {}, true, "NormalEnumeration", true},
        {"dedup, changed during a run, restart", true, true, true, true, 1,
         QStringList{QStringLiteral("/etc"), folder}, true, "EnumerationNow", true},
        {"dedup, changed during a run, keep", true, true, true, true, 0, before, false, nullptr, false},
        {"dedup, unchanged", true, true, false, false, 0, before, true, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.dedup)
            makeDedupAccount();
        else
            ZPUtilityBase::setUserTypeWithDedupState(false);
        writeSet(before);
        for (int number : {80, 82})
            QFile::remove(files->pathForApplicationFile(number));
        if (c.sizeFile) {
            ASSERT_TRUE(PropertyList::write(
                files->pathForApplicationFile(c.dedup ? ApplicationFile::DedupBackupsetSize
                                                      : ApplicationFile::BackupsetSizePath),
                QVariantMap{{QStringLiteral("/etc"), QStringLiteral("--")}}));
        }
        ASSERT_TRUE(PropertyList::write(
            jobsFile, QVariantMap{{kAccount, c.running ? QVariantList{runningJob} : QVariantList{}}}));
        presenter.answers = {c.answer};
        presenter.shown.clear();
        view->changeBackupset();
        ASSERT_TRUE(view->backupsetWindow()->isVisible());
        FileSystemController *tree = view->mFileSysController();
        ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
        if (c.tickFolder)
            tickInTree(tree, folder);
        if (QString::fromLatin1(c.name).contains(QStringLiteral("emptied")))
            tree->mController().setMBackupSet({});
        view->secondsTimer()->start(60000);
        peer.clearFrames();
        view->saveChanges();
        EXPECT_FALSE(view->backupsetWindow()->isVisible());
        EXPECT_EQ(asSorted(BackupSetFiles::readArray(
                      files->pathForApplicationFile(ApplicationFile::BackupsetPath))),
                  asSorted(c.savedSet));
        peer.waitFor(
            [&] {
                return !peer.framesOfType(QStringLiteral("RemoteManage")).isEmpty() &&
                       (!c.enumeration || !peer.framesOfType(QStringLiteral("Enumeration")).isEmpty());
            },
            2000);
        EXPECT_EQ(peer.framesOfType(QStringLiteral("BackupSetChanged")).size(), c.changedSent ? 1 : 0);
        const QList<QVariantMap> walks = peer.framesOfType(QStringLiteral("Enumeration"));
        if (c.enumeration) {
            ASSERT_EQ(walks.size(), 1);
            const QVariantMap data = walks.first().value(QStringLiteral("data")).toMap();
            EXPECT_EQ(data.value(QStringLiteral("type")).toString(), QString::fromLatin1(c.enumeration));
            EXPECT_EQ(data.contains(QStringLiteral("changeBackupSet")), c.running);
        } else {
            EXPECT_TRUE(walks.isEmpty());
        }
        EXPECT_EQ(view->secondsTimer()->isActive(), !c.timerStopped);
        EXPECT_EQ(presenter.shown.size(), c.running ? 1 : 0);
    }
    if (!peer.framesOfType(QStringLiteral("BackupSetChanged")).isEmpty()) {
        EXPECT_EQ(peer.framesOfType(QStringLiteral("BackupSetChanged"))
                      .first()
                      .value(QStringLiteral("data"))
                      .toMap(),
                  (QVariantMap{{QStringLiteral("Profile"), myName()},
                               {QStringLiteral("UserName"), kAccount},
                               {QStringLiteral("ChangeType"), QStringLiteral("Online")}}));
    }
}

// Both choosers of a set show the whole modification date of every row and the whole column
// title, whatever width the window opens at.
TEST_F(BackupViewTest, BothChoosersShowTheWholeDateModified)
{
    writeSet({QStringLiteral("/etc")});
    LocalTreeViewController sheet(*host);
    view->changeBackupset();
    sheet.changeBackupSet();
    for (auto [name, outline, tree] :
         {std::tuple{"the online set window", view->backupsetOutline(), view->mFileSysController()},
          std::tuple{"the local set window", sheet.outlineView(), sheet.fileSystemController()}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(outline->isVisible());
        ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
        outline->expandToDepth(0);
        ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
        QHeaderView *header = outline->header();
        const int column = FileSystemController::DateModified;
        const int width = header->sectionSize(column);
        // The widest date of the rows shown: the top rows and those of the first level.
        int needed = 0;
        QAbstractItemModel *model = outline->model();
        for (int top = 0; top < model->rowCount(); ++top) {
            const QModelIndex parent = model->index(top, 0);
            needed = std::max(needed, outline->sizeHintForIndex(model->index(top, column)).width());
            for (int row = 0; row < model->rowCount(parent); ++row)
                if (!model->index(row, column, parent).data().toString().isEmpty())
                    needed = std::max(needed,
                                      outline->sizeHintForIndex(model->index(row, column, parent)).width());
        }
        EXPECT_GT(needed, 40) << "the rows carry dates";
        EXPECT_GE(width, needed) << "a date is cut";
        EXPECT_GE(width, header->sectionSizeHint(column)) << "the title is cut";
    }
    sheet.cancelChanges();
    view->cancelChanges();
}

TEST_F(BackupViewTest, CancellingTheSetWindowDropsItsTicks)
{
    const QString folder = SelectionPaths::volumesRoot() + QStringLiteral("/Backup/docs");
    QDir().mkpath(folder);
    QDir().mkpath(SelectionPaths::volumesRoot() + QStringLiteral("/Backup/other"));
    writeSet({QStringLiteral("/etc")});
    view->changeBackupset();
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*view->mFileSysController()));
    tickInTree(view->mFileSysController(), folder);
    ASSERT_TRUE(view->mFileSysController()->mController().getMaskedBackupSet().contains(folder));
    view->cancelChanges();
    EXPECT_FALSE(view->backupsetWindow()->isVisible());
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*view->mFileSysController()));
    EXPECT_FALSE(view->mFileSysController()->mController().getMaskedBackupSet().contains(folder));
    EXPECT_EQ(BackupSetFiles::readArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                  ApplicationFile::BackupsetPath)),
              QStringList{QStringLiteral("/etc")});
}

TEST_F(BackupViewTest, CleanupPreferencesLoadWithDefaultsAndStoreTheThresholdAsAHundred)
{
    const QString settings = GeneralSettingsStore::pathsForAccount(kAccount).settings;
    QDir().mkpath(QFileInfo(settings).absolutePath());
    const auto entry = [&] { return PropertyList::readDictionary(settings).value(kAccount).toMap(); };

    // No file: the defaults, nothing written.
    QFile::remove(settings);
    view->loadPrefrences();
    EXPECT_EQ(view->mNumberOfDays(), 30);
    EXPECT_EQ(view->mPercentageOfFiles(), 5);
    EXPECT_EQ(view->mTotalPercentageOfFiles(), 100);
    EXPECT_FALSE(view->automaticSyncButtonForVorn()->isChecked());
    EXPECT_FALSE(view->numberOfDayStepper()->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(settings));

    ASSERT_TRUE(PropertyList::write(
        settings, QVariantMap{{kAccount, QVariantMap{{QStringLiteral("AutomaticSync"), true},
                                                     {QStringLiteral("mNumberOfDays"), 0},
                                                     {QStringLiteral("mPercentageOfFiles"), 0},
                                                     {QStringLiteral("mTotalPercentageOfFiles"), 40},
                                                     {QStringLiteral("Other"), 7}}}}));
    view->loadPrefrences();
    EXPECT_EQ(view->mTotalPercentageOfFiles(), 40);
    EXPECT_EQ(view->selectiveArchiveCleanupTextField()->text(), QStringLiteral("40%"));
    EXPECT_TRUE(view->numberOfDayStepper()->isEnabled());
    EXPECT_EQ(entry(), (QVariantMap{{QStringLiteral("AutomaticSync"), true},
                                    {QStringLiteral("mNumberOfDays"), 30},
                                    {QStringLiteral("mPercentageOfFiles"), 5},
                                    {QStringLiteral("mTotalPercentageOfFiles"), 100},
                                    {QStringLiteral("Other"), 7}}));

    // The steppers store at once; the days also tell the web console.
    peer.clearFrames();
    view->numberOfDayStepper()->setValue(45);
    EXPECT_EQ(entry().value(QStringLiteral("mNumberOfDays")).toInt(), 45);
    EXPECT_TRUE(peer.waitFor([&] { return peer.framesOfType(QStringLiteral("RemoteManage")).size() == 1; }));
    view->selectiveArchiveCleanupStepper()->setValue(60);
    EXPECT_EQ(view->mTotalPercentageOfFiles(), 60);
    EXPECT_EQ(entry().value(QStringLiteral("mTotalPercentageOfFiles")).toInt(), 100);

    // The administrator's lock.
    const QString lock =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath);
    ASSERT_TRUE(PropertyList::write(lock, QVariantMap{{QStringLiteral("arch_cleanup"), true}}));
    view->updatePeriodicCleanupLock();
    EXPECT_FALSE(view->automaticSyncButtonForVorn()->isEnabled());
    EXPECT_FALSE(view->numberOfDayStepper()->isEnabled());
    EXPECT_FALSE(view->periodicCleanupLock()->isHidden());
    ASSERT_TRUE(PropertyList::write(lock, QVariantMap{{QStringLiteral("arch_cleanup"), false}}));
    view->updatePeriodicCleanupLock();
    EXPECT_TRUE(view->automaticSyncButtonForVorn()->isEnabled());
    EXPECT_TRUE(view->numberOfDayStepper()->isEnabled());
    EXPECT_TRUE(view->periodicCleanupLock()->isHidden());
}

TEST_F(BackupViewTest, TheThrottleThatAppliesAndTheMessageOfAMovedThrottle)
{
    const QString preferences =
        StandardPath::expandTilde(bundle.pathForKey(QStringLiteral("DeamonPreferencePath")));
    const QString idle =
        StandardPath::expandTilde(bundle.pathForKey(QStringLiteral("SystemIdleStateFilePath")));
    QDir().mkpath(QFileInfo(preferences).absolutePath());
    QDir().mkpath(QFileInfo(idle).absolutePath());
    struct Case {
        const char *name;
        QVariant enabled; // invalid: no entry at all
        bool idle;
        const char *key, *value;
    };
    const Case cases[] = {
        {"no entry", QVariant(), true, "BandwidthThrottleKey", "100"},
        {"enabled and idle", true, true, "BandwidthThrottleForIdleKey", "30"},
        {"enabled, busy", true, false, "BandwidthThrottleAutoPauseKey", "0"},
        {"disabled though idle", false, true, "BandwidthThrottleKey", "70"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap entry{{QStringLiteral("BandwidthThrottleKey"), 70},
                          {QStringLiteral("BandwidthThrottleAutoPauseKey"), 0},
                          {QStringLiteral("BandwidthThrottleForIdleKey"), 30}};
        if (c.enabled.isValid())
            entry.insert(QStringLiteral("EnableBandwidthThrottleKey"), c.enabled);
        ASSERT_TRUE(PropertyList::write(preferences, c.enabled.isValid() ? QVariantMap{{kAccount, entry}}
                                                                         : QVariantMap{}));
        QFile::remove(idle);
        if (c.idle)
            TestFiles::write(idle, "idle");
        EXPECT_EQ(view->getCurrentBandwidthThrottleValKey(), QString::fromLatin1(c.key));
        EXPECT_EQ(view->getBandwidthThrottleVal(), QString::fromLatin1(c.value));
    }

    User::sharedUser()->setMPCName(QStringLiteral("/Alices-Laptop"));
    peer.clearFrames();
    emit view->mProgressViewController()->bandwidthChanged(40);
    ASSERT_TRUE(peer.waitFor([&] { return peer.framesOfType(QStringLiteral("BackupRestore")).size() == 1; }));
    EXPECT_EQ(
        peer.framesOfType(QStringLiteral("BackupRestore")).first().value(QStringLiteral("data")).toMap(),
        (QVariantMap{{QStringLiteral("Profile"), myName()},
                     {QStringLiteral("mpcName"), QStringLiteral("/Alices-Laptop")},
                     {QStringLiteral("UserName"), kAccount},
                     {QStringLiteral("JobType"), QStringLiteral("IntBackup")},
                     {QStringLiteral("State"), QStringLiteral("BandwidthChanged")},
                     {QStringLiteral("Bandwidthvalue"), 40}}));
}

TEST_F(BackupViewTest, TheLocalSheetSavesWithItsSizeNoticeOrPutsTheOldSetBack)
{
    const QString folder = SelectionPaths::volumesRoot() + QStringLiteral("/Backup/docs");
    QDir().mkpath(folder);
    QDir().mkpath(SelectionPaths::volumesRoot() + QStringLiteral("/Backup/other"));
    QVSupportFileManager *files = QVSupportFileManager::idFileManager();
    const QString set = files->pathForApplicationFile(ApplicationFile::LocalBackupsetPath);
    const QString copy = files->pathForApplicationFile(ApplicationFile::TempLocalBackupsetPath);
    LocalTreeViewController sheet(*host);
    int rereads = 0;
    sheet.setSetChangedHandler([&] { ++rereads; });

    // Cancel puts the old set back and removes the copy.
    ASSERT_TRUE(BackupSetFiles::writeArray(set, {QStringLiteral("/etc")}));
    QVTabViewController *tab = host->tabView();
    ASSERT_NE(tab, nullptr);
    tab->setSaveChangesBoxHidden(false);
    sheet.changeBackupSet();
    EXPECT_TRUE(tab->saveChangesBox()->isHidden()) << "opening the sheet drops the saved-changes note";
    if (QFileInfo(QFileInfo(copy).absolutePath()).isWritable()) {
        EXPECT_EQ(BackupSetFiles::readArray(copy), QStringList{QStringLiteral("/etc")});
    }
    tickInTree(sheet.fileSystemController(), folder);
    sheet.fileSystemController()->saveDataToDisk(); // a save on the way, as a drop makes
    sheet.cancelChanges();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(BackupSetFiles::readArray(set), QStringList{QStringLiteral("/etc")});
    EXPECT_FALSE(QFileInfo::exists(copy));

    // No set when the window opened: none after a cancel either.
    QFile::remove(set);
    sheet.changeBackupSet();
    QFile::remove(set);
    tickInTree(sheet.fileSystemController(), folder);
    sheet.fileSystemController()->saveDataToDisk();
    sheet.closebuttonPressed(true);
    EXPECT_FALSE(QFileInfo::exists(set));

    // Escape closes the window as its close button does: the old set comes back.
    ASSERT_TRUE(BackupSetFiles::writeArray(set, {QStringLiteral("/etc")}));
    sheet.changeBackupSet();
    tickInTree(sheet.fileSystemController(), folder);
    sheet.fileSystemController()->saveDataToDisk();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(BackupSetFiles::readArray(set), QStringList{QStringLiteral("/etc")});
    EXPECT_FALSE(QFileInfo::exists(copy));

    // Save: the engine hears of it only when the sizes changed.
    ASSERT_TRUE(BackupSetFiles::writeArray(set, {QStringLiteral("/etc")}));
    for (bool change : {true, false}) {
        SCOPED_TRACE(change ? "changed" : "unchanged");
        peer.clearFrames();
        sheet.changeBackupSet();
        if (change)
            tickInTree(sheet.fileSystemController(), folder);
        const int before = rereads;
        sheet.saveChanges();
        EXPECT_GT(rereads, before) << "the local view shows the saved set";
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_FALSE(sheet.saveButton()->isEnabled());
        EXPECT_FALSE(QFileInfo::exists(copy));
        ASSERT_TRUE(
            peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("RemoteManage")).isEmpty(); }));
        const QList<QVariantMap> changed = peer.framesOfType(QStringLiteral("BackupSetChanged"));
        ASSERT_EQ(changed.size(), change ? 1 : 0);
        if (change) {
            EXPECT_EQ(
                changed.first().value(QStringLiteral("data")).toMap().value(QStringLiteral("ChangeType")),
                QStringLiteral("Local"));
        }
    }
    EXPECT_EQ(asSorted(BackupSetFiles::readArray(set)), asSorted({QStringLiteral("/etc"), folder}));

    // A set rewritten while the window is closed (a remote-management update) shows at once.
    ASSERT_TRUE(BackupSetFiles::writeArray(set, {QStringLiteral("/etc")}));
    rereads = 0;
    sheet.fileSystemController()->remoteLoadDataFromDisk();
    EXPECT_EQ(rereads, 1);
}

// The settings tab's "Cleanup Now": refused with a reason, or the whole set's cleanup asked of the engine.
TEST_F(BackupViewTest, CleanupNowRefusesAnEmptySetOrARunningBackupAndOtherwiseStartsTheWholeSet)
{
    struct Case {
        const char *name;
        bool emptySet, ownRunning, scheduled;
        const char *alert;
    } cases[] = {
        {"empty set", true, false, false, "Unable to proceed as your backup set is empty"},
        {"own backup", false, true, false, "Backup is underway. Try later."},
        {"scheduled backup", false, false, true, "Backup is underway. Try later."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeSet(c.emptySet ? QStringList{} : QStringList{QStringLiteral("/etc")});
        view->setMBackupRunning(c.ownRunning);
        host->onlineSchedule = c.scheduled;
        presenter.shown.clear();
        EXPECT_FALSE(view->startCleanupNow(20));
        EXPECT_EQ(presenter.shown, QStringList{QString::fromUtf8(c.alert)});
        EXPECT_FALSE(view->isArchiveCleanupRunning());
    }
    view->setMBackupRunning(false);
    host->onlineSchedule = false;
    // Another kind of scheduled run of the account (a local backup) leaves the cleanup free.
    host->scheduled = true;
    presenter.shown.clear();
    EXPECT_TRUE(view->startCleanupNow(20));
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_EQ(view->mTotalPercentageOfFiles(), 20) << "the chosen cut-off guards this run";
    EXPECT_TRUE(view->isArchiveCleanupRunning());
    EXPECT_TRUE(view->startCleanupNow(20)) << "a second press joins the run under way";
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("ArchiveCleanup")).isEmpty(); }));
    const QList<QVariantMap> starts = peer.framesOfType(QStringLiteral("ArchiveCleanup"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts.first().value(QStringLiteral("data")).toMap().value(QStringLiteral("state")),
              QStringLiteral("start"));
}

// The engine's lists after its "FetchComplete": merged, counted and guarded against the threshold
// before the delete-list window opens.
TEST_F(BackupViewTest, ArchiveCleanupGuardsTheEngineListsBeforeTheDeleteListOpens)
{
    const ArchiveCleanupPreparation lists(kAccount);
    const auto writeLines = [](const QString &path, int count, const char *stem) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += QByteArray("/Users/alice/") + stem + QByteArray::number(i) + "\n";
        TestFiles::write(path, text);
    };
    struct Case {
        int considered, deleted;
        bool opens;
        const char *alert; // start of the alert shown, or none
    } cases[] = {
        {100, 5, true, nullptr},
        {100, 6, false,
         "\xe2\x80\x98"
         "Cleanup Now\xe2\x80\x99 operation has been aborted"},
        {1000, 59, true, nullptr},
        {100, 0, false, "There are no items to delete."},
        {0, 3, false,
         "\xe2\x80\x98"
         "Cleanup Now\xe2\x80\x99 operation has been aborted"},
    };
    view->setMTotalPercentageOfFiles(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 / %2").arg(c.considered).arg(c.deleted).toStdString());
        presenter.shown.clear();
        if (view->otlSyncDeleteListWindow())
            view->otlSyncDeleteListWindow()->hide();
        // The engine's considered list repeats part of the old database's list: counted once.
        if (c.considered) {
            writeLines(lists.listPath("ArchiveCleanupFileList"), c.considered, "f");
            writeLines(lists.listPath("ArchiveCleanupOldDBTotalFileList"), c.considered / 2, "f");
        }
        if (c.deleted)
            writeLines(lists.listPath("ArchiveCleanupNewDBDeletedFileList"), c.deleted, "f");
        view->checkForFilesToDelete(false);
        EXPECT_TRUE(view->isArchiveCleanupRunning());
        QSignalSpy handled(view, &BackupViewController::archiveCleanupListsHandled);
        view->fetchFilesAndDisplayForArchiveCleanup();
        ASSERT_TRUE(handled.wait(5000));

        const bool open = view->otlSyncDeleteListWindow() && view->otlSyncDeleteListWindow()->isVisible();
        EXPECT_EQ(open, c.opens);
        EXPECT_EQ(view->isArchiveCleanupRunning(), c.opens);
        EXPECT_FALSE(QFileInfo::exists(lists.listPath("ArchiveCleanupFileList")));
        EXPECT_FALSE(QFileInfo::exists(lists.listPath("ArchiveCleanupTotalFilesList")));
        if (c.alert) {
            ASSERT_EQ(presenter.shown.size(), 1);
            EXPECT_TRUE(presenter.shown.first().startsWith(QString::fromUtf8(c.alert)))
                << presenter.shown.first().toStdString();
            EXPECT_FALSE(QFileInfo::exists(view->cleanupListPath()));
        } else {
            EXPECT_TRUE(presenter.shown.isEmpty());
            const QFileInfo list(view->cleanupListPath());
            EXPECT_EQ(int(list.permissions() & 0x7077), int(QFileDevice::ReadOwner));
            EXPECT_EQ(view->otlSyncListforDelete()->toPlainText().count(QLatin1Char('\n')), c.deleted);
        }
    }
    const QList<QVariantMap> starts = peer.framesOfType(QStringLiteral("ArchiveCleanup"));
    ASSERT_FALSE(starts.isEmpty());
    EXPECT_EQ(starts.first().value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("Profile"), myName()},
                           {QStringLiteral("UserName"), kAccount},
                           {QStringLiteral("state"), QStringLiteral("start")}}));

    // Closing the delete list before confirming discards it.
    view->otlSyncDeleteListWindow()->reject();
    EXPECT_FALSE(QFileInfo::exists(view->cleanupListPath()));
    EXPECT_FALSE(view->isArchiveCleanupRunning());
}

// The confirmed delete: the engine hears of each finished chunk, the session log follows the run,
// and every end removes the cleanup list.
TEST_F(BackupViewTest, ArchiveCleanupDeleteSessionLogsAndReportsEachChunk)
{
    QTemporaryDir folder;
    const QString list = folder.filePath(QStringLiteral("CleanupPlist.plist"));
    VornDeleteController operation;
    for (const char *end : {"finished", "failed", "cancelled"}) {
        SCOPED_TRACE(end);
        peer.clearFrames();
        TestFiles::write(list, "/Mac/a.txt\n/Mac/b c.txt\n");
        // A session folder each, as the log is named by the second it starts.
        ArchiveCleanupDeleteSession session(*host, list, folder.filePath(QString::fromLatin1(end)), {});
        QList<bool> resets;
        session.setEnded([&](bool reset) { resets << reset; });
        EXPECT_EQ(session.begin(),
                  (QStringList{QStringLiteral("/Mac/a.txt"), QStringLiteral("/Mac/b c.txt")}));
        session.deleteDidStart(operation);
        session.deleteDidReceiveData(QStringLiteral("/Mac/a.txt"));
        EXPECT_EQ(session.archiveCleanupDeletedFiles(), QStringList{QStringLiteral("/a.txt")});
        session.deleteFilesFromCleanupTablesForFilePath(QStringLiteral("/tmp/chunk1"));
        ASSERT_TRUE(
            peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("ArchiveCleanup")).isEmpty(); }));
        EXPECT_EQ(
            peer.framesOfType(QStringLiteral("ArchiveCleanup")).first().value(QStringLiteral("data")).toMap(),
            (QVariantMap{{QStringLiteral("Profile"), myName()},
                         {QStringLiteral("UserName"), kAccount},
                         {QStringLiteral("state"), QStringLiteral("deleted")},
                         {QStringLiteral("filePath"), QStringLiteral("/tmp/chunk1")}}));
        session.deleteDidReceiveErrors(QStringLiteral("/Mac/b c.txt"));
        EXPECT_EQ(app::AppOnlineLogController::SharedOnlineLogController()->operationStatus(), "/Mac/b c.txt")
            << "the failed item is the status until the end";
        if (QByteArray(end) == "finished")
            session.deleteDidFinishSuccessfully(operation);
        else if (QByteArray(end) == "failed")
            session.deleteDidFailWithError(QStringLiteral("Connection lost"), operation);
        else
            session.deleteDidCancel(operation);
        const QString log = QString::fromUtf8(TestFiles::read(session.sessionFilePath()));
        EXPECT_TRUE(log.contains(QStringLiteral("Username: alice\n"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("File: Mac/a.txt"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("\nFailed deleting file: /Mac/b c.txt")));
        EXPECT_TRUE(log.contains(QStringLiteral("\nEnd Time: ")));
        EXPECT_EQ(log.contains(QStringLiteral("\nDeleted successfully")), QByteArray(end) == "finished");
        EXPECT_EQ(log.contains(QStringLiteral("\nDelete operation failed with error: Connection lost")),
                  QByteArray(end) == "failed");
        EXPECT_EQ(resets, QList<bool>{QByteArray(end) != "cancelled"});
        // Every end is recorded with the number handed to the delete; a cancel is not uploaded.
        const QString record =
            QStringLiteral("record Archive Cleanup 2 0 %1 timed 0").arg(session.sessionFilePath());
        EXPECT_EQ(host->sessions, QByteArray(end) == "cancelled"
                                      ? QStringList{record}
                                      : (QStringList{QStringLiteral("upload Delete"), record}));
        EXPECT_EQ(app::AppOnlineLogController::SharedOnlineLogController()->operationStatus(),
                  QByteArray(end) == "finished" ? "Success"
                  : QByteArray(end) == "failed" ? "Failure"
                                                : "Cancelled");
        EXPECT_EQ(host->notified,
                  QByteArray(end) == "cancelled" ? QStringList{} : QStringList{QStringLiteral("bckp")});
        host->notified.clear();
        host->sessions.clear();
        EXPECT_EQ(session.totalFileCount(), 2);
        EXPECT_FALSE(QFileInfo::exists(list));
    }
}

// What the confirmed delete reports along the way: a failed item and a run tried again are log
// notices; the items gone from the account leave its listing (through a journal the engine's refresh
// merges), and so does a failed one, which the cleanup listed as gone from this computer.
TEST_F(BackupViewTest, ArchiveCleanupNoticesRetriesAndTakesDeletedItemsOutOfTheListing)
{
    QTemporaryDir folder;
    const QString list = folder.filePath(QStringLiteral("CleanupPlist.plist"));
    const QString listing =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::LDBFolder);
    ASSERT_TRUE(QDir().mkpath(listing));
    const QStringList stored{QStringLiteral("/Mac/a.txt"), QStringLiteral("/Mac/b c.txt"),
                             QStringLiteral("/Mac/it's.txt"), QStringLiteral("/Mac/kept.txt")};
    {
        QBDatabase db(listing + "/" + kAccount + ".zp");
        ASSERT_TRUE(db.openWithOutKey());
        ASSERT_TRUE(db.executeUpdate(QVDatabaseWrapper::kCreateMainTable));
        for (const QString &path : stored)
            ASSERT_TRUE(db.executeUpdate("INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?,?,?)",
                                         QVDatabaseWrapper::ldbWindowsPathWithString(path, true), "d",
                                         qint64(1), "", "", false, "NA", "NA"));
        db.close();
    }
    TestFiles::write(list, "/Mac/a.txt\n/Mac/b c.txt\n/Mac/it's.txt\n");
    VornDeleteController operation;
    ArchiveCleanupDeleteSession session(*host, list, folder.filePath(QStringLiteral("logs")), {});
    QStringList notices;
    session.setLogNotifier(
        [&](const QString &object, const QString &status) { notices << object + QLatin1Char(' ') + status; });
    session.begin();
    session.deleteDidStart(operation);
    session.deleteDidRetry();
    session.deleteDidReceiveData(QStringLiteral("/Mac/a.txt"));
    session.deleteDidReceiveData(QStringLiteral("/Mac/it's.txt"));
    session.deleteDidReceiveErrors(QStringLiteral("/Mac/b c.txt"));
    session.deleteDidFinishSuccessfully(operation);
    EXPECT_EQ(notices, (QStringList{QStringLiteral("DeleteOperationDidRetry Retry"),
                                    QStringLiteral("DeleteOperationDidReceiveError Error")}));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QVDatabaseWrapper().cleanupDatabaseAtPath(listing + "/", kAccount, nullptr));
    QBDatabase db(listing + "/" + kAccount + ".zp");
    ASSERT_TRUE(db.openWithOutKey());
    QStringList left;
    for (auto rows = db.executeQuery("SELECT FILEPATH FROM FILE_TABLE ORDER BY FILEPATH");
         rows && rows->next();)
        left << rows->stringForColumnIndex(0);
    EXPECT_EQ(left, QStringList{
                        QVDatabaseWrapper::ldbWindowsPathWithString(QStringLiteral("/Mac/kept.txt"), true)});
}

// The two cleanup windows: what refuses them, the start buttons working once until the windows
// close (after the lists, on the engine's error, or by the user, which cancels the list building).
TEST_F(BackupViewTest, CleanupWindowsOpenOnlyWhenAllowedAndTheirStartButtonsWorkOnceUntilTheyClose)
{
    const auto frames = [&] { return peer.framesOfType(QStringLiteral("ArchiveCleanup")); };
    struct Refusal {
        const char *name;
        QStringList set;
        bool running;
        const char *alert;
    } refusals[] = {
        {"empty set", {}, false, "Unable to proceed as your backup set is empty"},
        {"online backup", {QStringLiteral("/etc")}, true, "Backup is underway. Try later."},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        writeSet(r.set);
        view->setMBackupRunning(r.running);
        presenter.shown.clear();
        view->onSync();
        EXPECT_EQ(presenter.shown, QStringList{QString::fromUtf8(r.alert)});
        EXPECT_FALSE(view->otlSyncMsgWindow()->isVisible());
    }
    view->setMBackupRunning(false);
    presenter.shown.clear();

    // The whole set.
    view->onSync();
    ASSERT_TRUE(view->otlSyncMsgWindow()->isVisible());
    EXPECT_TRUE(view->otlSyncMsgWindow()->isAncestorOf(view->selectiveArchiveCleanupStepper()));
    EXPECT_TRUE(view->otlSyncMsgWindow()->isAncestorOf(view->automaticSyncButtonForVorn()));
    view->mCleanupNowButton()->click();
    EXPECT_TRUE(view->isPreparingCleanupList());
    EXPECT_TRUE(view->otlPrepareSyncList()->isVisible());
    EXPECT_TRUE(view->preparingFileListIndicator()->isVisible());
    EXPECT_FALSE(view->mCleanupNowButton()->isEnabled());
    view->continueSync(false);
    ASSERT_TRUE(peer.waitFor([&] { return !frames().isEmpty(); }));
    // The engine failed: the windows close and a new start is possible.
    controller->didReceiveIPCMessage(
        {QStringLiteral("archiveCleanup"), QVariantMap{{QStringLiteral("state"), QStringLiteral("Error")}}});
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !view->otlSyncMsgWindow()->isVisible(); }));
    EXPECT_FALSE(view->isArchiveCleanupRunning());
    EXPECT_FALSE(view->isPreparingCleanupList());
    EXPECT_TRUE(view->mCleanupNowButton()->isEnabled());
    EXPECT_FALSE(view->otlPrepareSyncList()->isVisibleTo(view->otlSyncMsgWindow()));
    EXPECT_EQ(frames().size(), 1) << "the second press while preparing sent nothing";

    // A selection: refused during any backup of the view, network drives too.
    view->setMBackupRunning(true);
    const QVariantMap selection{{QStringLiteral("/etc/hosts"), false}, {QStringLiteral("/etc"), true}};
    view->SelArchieveCleanup(selection);
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("Backup is underway. Try later.")});
    EXPECT_FALSE(view->mselectiveARC()->isVisible());
    view->setMBackupRunning(false);
    // A scheduled online backup too; another kind of scheduled run of the account does not.
    host->onlineSchedule = true;
    presenter.shown.clear();
    view->SelArchieveCleanup(selection);
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("Backup is underway. Try later.")});
    EXPECT_FALSE(view->mselectiveARC()->isVisible());
    host->onlineSchedule = false;
    host->scheduled = true;
    view->SelArchieveCleanup(selection);
    ASSERT_TRUE(view->mselectiveARC()->isVisible());
    EXPECT_TRUE(view->mselectiveARC()->isAncestorOf(view->selectiveArchiveCleanupStepper()));
    EXPECT_EQ(view->Selecteddictionary(), selection);
    peer.clearFrames();
    view->selectivecleanup()->click();
    EXPECT_TRUE(view->selectiveArchiveCleanupProgressInd()->isVisible());
    ASSERT_TRUE(peer.waitFor([&] { return !frames().isEmpty(); }));
    EXPECT_EQ(frames()
                  .first()
                  .value(QStringLiteral("data"))
                  .toMap()
                  .value(QStringLiteral("selectiveCleanup"))
                  .toStringList(),
              selection.keys())
        << "the selection's paths as given";
    // The user closes the window: the list building is cancelled and may start again.
    view->mselectiveARC()->reject();
    EXPECT_FALSE(view->isPreparingCleanupList());
    view->continueSync(true);
    ASSERT_TRUE(peer.waitFor([&] { return frames().size() == 2; }));
}

// A storage-service account's cleanup also takes the account's old file-list database: its items
// below the set's paths, checked on this disk under the computer's folder, join the engine's lists.
TEST_F(BackupViewTest, TheOldFileListDatabaseJoinsTheEngineListsOfAStorageServiceAccount)
{
    QTemporaryDir data;
    const QString root = data.path();
    TestFiles::write(root + "/kept", "k");
    writeSet({root});
    User::sharedUser()->setMPCName(QStringLiteral("/MacBook"));
    const QString folder =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::LDBFolder);
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QBDatabase db(folder + "/" + kAccount + ".zp");
        ASSERT_TRUE(db.openWithOutKey());
        ASSERT_TRUE(db.executeUpdate(QVDatabaseWrapper::kCreateMainTable));
        for (const QString &name :
             {QStringLiteral("kept"), QStringLiteral("gone"), QStringLiteral("old gone")})
            ASSERT_TRUE(db.executeUpdate(
                "INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?,?,?)",
                QVDatabaseWrapper::ldbWindowsPathWithString("/MacBook" + root + "/" + name, true), "d",
                qint64(1), "", "", false, "NA", "NA"));
        // Another computer's items and items beside the set are not looked at.
        ASSERT_TRUE(
            db.executeUpdate("INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?,?,?)",
                             QVDatabaseWrapper::ldbWindowsPathWithString("/Other" + root + "/x", true), "d",
                             qint64(1), "", "", false, "NA", "NA"));
        db.close();
    }
    // The engine's lists repeat one of the old database's items.
    const ArchiveCleanupPreparation lists(kAccount);
    TestFiles::write(lists.listPath("ArchiveCleanupFileList"),
                     (root + "/kept\n" + root + "/gone\n").toUtf8());
    TestFiles::write(lists.listPath("ArchiveCleanupNewDBDeletedFileList"), (root + "/gone\n").toUtf8());
    view->setMTotalPercentageOfFiles(100);
    view->checkForFilesToDelete(false);
    QSignalSpy handled(view, &BackupViewController::archiveCleanupListsHandled);
    view->fetchFilesAndDisplayForArchiveCleanup();
    ASSERT_TRUE(handled.wait(5000));
    User::sharedUser()->setMPCName({});
    ASSERT_TRUE(view->otlSyncDeleteListWindow() && view->otlSyncDeleteListWindow()->isVisible())
        << presenter.shown.join(" | ").toStdString();
    QStringList shown = view->otlSyncListforDelete()->toPlainText().split('\n', Qt::SkipEmptyParts);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{root + "/gone", root + "/old gone"}));
    for (const char *key : {"ArchiveCleanupOldDBTotalFileList", "ArchiveCleanupOldDBDeletedFileList"})
        EXPECT_FALSE(QFileInfo::exists(lists.listPath(key))) << key << " is merged and removed";
    view->otlSyncDeleteListWindow()->reject();
}

// Failures of the whole cleanup delete that concern the account go to the sign-out flows and end
// no session log; an empty message only ends the run.
TEST_F(BackupViewTest, ArchiveCleanupDeleteFailuresOfTheAccountSignOutInsteadOfEndingTheLog)
{
    QTemporaryDir folder;
    const QString list = folder.filePath(QStringLiteral("CleanupPlist.plist"));
    VornDeleteController operation;
    struct Case {
        const char *message;
        QStringList calls;
        bool logged; // the failure line and the record
    } cases[] = {
        {"The account has been cancelled. Invalid device id", {QStringLiteral("account cancelled")}, false},
        // An unknown device in a delete means another computer took this one's place.
        {"Invalid device id", {QStringLiteral("adopted elsewhere")}, false},
        {"failed to get the device information", {QStringLiteral("adopted elsewhere")}, false},
        {"This device is deleted/removed.", {QStringLiteral("computer deleted")}, false},
        {"", {}, false},
        {"encryption verification failed", {QStringLiteral("key")}, true},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        TestFiles::write(list, "/Mac/a.txt\n");
        ArchiveCleanupDeleteSession session(*host, list, folder.filePath(QString::number(index++)), {});
        QList<bool> resets;
        session.setEnded([&](bool reset) { resets << reset; });
        session.begin();
        session.deleteDidStart(operation);
        host->calls.clear();
        host->sessions.clear();
        session.deleteDidFailWithError(QString::fromUtf8(c.message), operation);
        EXPECT_EQ(host->calls, c.calls);
        const QString log = QString::fromUtf8(TestFiles::read(session.sessionFilePath()));
        EXPECT_EQ(log.contains(QStringLiteral("\nDelete operation failed with error: ")), c.logged);
        EXPECT_EQ(log.contains(QStringLiteral("\nEnd Time: ")), c.logged);
        EXPECT_EQ(host->sessions.size(), c.logged ? 2 : 0);
        EXPECT_EQ(resets, QList<bool>{true});
        EXPECT_FALSE(QFileInfo::exists(list));
    }
}

// The network-drive half's own set window: refused on a dedup server while that half backs up,
// otherwise modal over the application; saving writes the network-drive set and the container
// lays out its network-drive box; cancelling only closes.
TEST_F(BackupViewTest, TheNetworkDriveSetWindowSavesTheNetworkDriveSetOrOnlyCloses)
{
    const QString share = SelectionPaths::volumesRoot() + QStringLiteral("/share");
    QDir().mkpath(share + QStringLiteral("/Docs"));
    // A sibling keeps the share itself from being the topmost fully ticked folder.
    QDir().mkpath(share + QStringLiteral("/Other"));
    const QString flags =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::ExpendCollapse);
    ZPUtilityBase::setUserTypeWithDedupState(true);
    view->setIsNetworkDriveBackupRunning(true);
    view->changeBackupSetMappedDrive();
    EXPECT_EQ(presenter.shown,
              QStringList{QStringLiteral("Network and External drive backup is in progress. To modify "
                                         "backupset, please stop current backup operation or wait "
                                         "until it is completed.\n")});
    EXPECT_FALSE(view->networksetWindow()->isVisible());
    ZPUtilityBase::setUserTypeWithDedupState(false);
    view->setIsNetworkDriveBackupRunning(false);

    view->changeBackupSetMappedDrive();
    ASSERT_TRUE(view->networksetWindow()->isVisible());
    EXPECT_EQ(view->networksetWindow()->windowModality(), Qt::ApplicationModal);
    FileSystemController *tree = view->mNetworkSysController();
    tickInTree(tree, share + QStringLiteral("/Docs"));
    view->cancelNetworkBackepSetWindow();
    EXPECT_FALSE(view->networksetWindow()->isVisible());
    EXPECT_TRUE(BackupSetFiles::readArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                              ApplicationFile::networkDriveBackupSetPath))
                    .isEmpty())
        << "cancel writes nothing";

    view->changeBackupSetMappedDrive();
    tickInTree(tree, share + QStringLiteral("/Docs"));
    view->saveNetworkDriveChanges();
    EXPECT_FALSE(view->networksetWindow()->isVisible());
    EXPECT_EQ(BackupSetFiles::readArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                            ApplicationFile::networkDriveBackupSetPath))
                  .join(QLatin1Char(','))
                  .toStdString(),
              (share + QStringLiteral("/Docs")).toStdString());
    EXPECT_EQ(PropertyList::readDictionary(flags).value(QStringLiteral("IsMappedDriveSelectedForBackup")),
              QStringLiteral("YES"));
    EXPECT_TRUE(view->mappedDriveIsAdded());
    EXPECT_FALSE(container->findChild<QWidget *>(QStringLiteral("mappedBackupContainerBox"))->isHidden())
        << "the container shows the network-drive box";
}

// The collapse button of the network-drive box turns it into a bar and remembers that in the
// layout file, keeping its other keys (or writing the key alone when the file is missing).
TEST_F(BackupViewTest, CollapsingTheNetworkDriveBoxIsRemembered)
{
    const QString flags =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::ExpendCollapse);
    QWidget *box = container->findChild<QWidget *>(QStringLiteral("mappedBackupContainerBox"));
    QWidget *bar = container->mappedCollapseBackupContainerBox();
    ASSERT_TRUE(
        PropertyList::write(flags, QVariantMap{{QStringLiteral("IsMappedDriveSelectedForBackup"), "YES"},
                                               {QStringLiteral("IsExpanded"), "NO"}}));
    container->setMainUI();
    ASSERT_FALSE(box->isHidden());
    ASSERT_TRUE(bar->isHidden());
    container->collapseBtn()->click();
    EXPECT_TRUE(box->isHidden());
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(PropertyList::readDictionary(flags),
              (QVariantMap{{QStringLiteral("IsMappedDriveSelectedForBackup"), "YES"},
                           {QStringLiteral("IsExpanded"), "YES"}}));
    container->setMainUI();
    EXPECT_TRUE(box->isHidden()) << "the layout file keeps it collapsed";
    container->expendCollapseBtn()->click();
    EXPECT_FALSE(box->isHidden());

    QFile::remove(flags);
    view->expandCollapseBtn();
    EXPECT_EQ(PropertyList::readDictionary(flags), (QVariantMap{{QStringLiteral("IsExpanded"), "YES"}}));
}

} // namespace

// Without the system gate the window never opens; with it, a second presentation changes nothing,
// "OK" in the skip alert leaves the refusal marker and later presentations set up without showing,
// and "Grant Full Disk Access" lets the window come forward again.
TEST_F(BackupViewTest, TheFullDiskAccessWindowOpensOnlyBehindTheGateAndRemembersASkip)
{
    view->presentFullDiskAccessWindow();
    EXPECT_EQ(fullDiskAccessWindow(view), nullptr);

    host->fullDiskAccessGate = true;
    const QString opened = ZPLocalizedString(QStringLiteral("FDAOpenFromQuarvel"));
    view->presentFullDiskAccessWindow();
    view->presentFullDiskAccessWindow();
    ASSERT_NE(fullDiskAccessWindow(view), nullptr);
    EXPECT_TRUE(fullDiskAccessWindow(view)->isVisible());
    EXPECT_EQ(host->calls.filter(opened).size(), 1);
    // The button shows its "&" as written: no shortcut letter is taken from it.
    const auto *open =
        fullDiskAccessWindow(view)->findChild<QPushButton *>(QStringLiteral("openSecurityAndPrivacyBtn"));
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(QKeySequence::mnemonic(open->text()).isEmpty()) << open->text().toStdString();
    EXPECT_EQ(QString(open->text()).replace(QStringLiteral("&&"), QStringLiteral("&")),
              QStringLiteral("Open Security & Privacy"));

    const QString marker = QVSupportFileManager::idFileManager()->pathForApplicationFile(
        ApplicationFile::PermissionDeniedFilePath);
    QFile::remove(marker);
    presenter.answers = {0};
    clickSkipFullDiskAccess(view);
    EXPECT_FALSE(fullDiskAccessWindow(view)->isVisible());
    EXPECT_TRUE(view->forcefullyClosedFDAWindow());
    EXPECT_TRUE(QFileInfo(marker).isFile());
    view->presentFullDiskAccessWindow();
    EXPECT_FALSE(fullDiskAccessWindow(view)->isVisible());

    presenter.answers = {1};
    clickSkipFullDiskAccess(view);
    EXPECT_FALSE(view->forcefullyClosedFDAWindow());
    view->presentFullDiskAccessWindow();
    EXPECT_TRUE(fullDiskAccessWindow(view)->isVisible());
    view->closeFullDiskAccessWindow();
    EXPECT_FALSE(fullDiskAccessWindow(view)->isVisible());
}

// The window's controls as a user meets them: the help page from the learn-more button and from the
// skip warning's "Learn more" link, the access checked again when the dragged icon is let go.
TEST_F(BackupViewTest, TheFullDiskAccessWindowsControlsReachTheHelpPageAndTheCheck)
{
    host->fullDiskAccessGate = true;
    view->presentFullDiskAccessWindow();
    QDialog *window = fullDiskAccessWindow(view);
    ASSERT_NE(window, nullptr);
    const auto *description = window->findChild<QLabel *>(QStringLiteral("descriptionTextField"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->text(),
              ZPLocalizedString(QStringLiteral("ApplicationFullName")) +
                  QStringLiteral(" needs full disk access to backup your files and folders."));
    EXPECT_FALSE(window->findChild<QLabel *>(QStringLiteral("headerAppLogoImageView"))->pixmap().isNull());

    QUrl help(ZPLocalizedString(QStringLiteral("WebSiteURL")));
    help.setPath(QStringLiteral("/online-backup-mac-faq"));
    help.setFragment(QStringLiteral("pre-authorize"));
    const QString page = help.toString();
    host->calls.clear();
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("learnMoreFullDiskAccessBtn")),
                      Qt::LeftButton);
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("dragBtn")), Qt::LeftButton);
    EXPECT_EQ(host->calls, (QStringList{page, QStringLiteral("check access")}));

    host->calls.clear();
    presenter.clickLink = QStringLiteral("Learn more");
    presenter.answers = {0};
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("skipFullDisakAccessBtn")),
                      Qt::LeftButton);
    presenter.clickLink.clear();
    EXPECT_EQ(host->calls.filter(page).size(), 1) << host->calls.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(view->forcefullyClosedFDAWindow());
}

// The monitor's request brings the guide back after the user closed it with the close box, and a
// second request while it is open shows it once.
TEST_F(BackupViewTest, TheMonitorsRequestShowsTheFullDiskAccessGuideAgain)
{
    host->fullDiskAccessGate = true;
    view->presentFullDiskAccessWindow();
    ASSERT_NE(fullDiskAccessWindow(view), nullptr);
    fullDiskAccessWindow(view)->reject();
    ASSERT_TRUE(view->forcefullyClosedFDAWindow());
    view->presentFullDiskAccessWindow();
    EXPECT_FALSE(fullDiskAccessWindow(view)->isVisible());

    const QString opened = ZPLocalizedString(QStringLiteral("FDAOpenFromQuarvel"));
    host->calls.clear();
    notices.arrive(ZPLocalizedString(QStringLiteral("ShowFDA")));
    EXPECT_TRUE(fullDiskAccessWindow(view)->isVisible());
    EXPECT_FALSE(view->forcefullyClosedFDAWindow());
    EXPECT_TRUE(controller->mainWindow()->isVisible());
    notices.arrive(ZPLocalizedString(QStringLiteral("ShowFDA")));
    EXPECT_EQ(host->calls.filter(opened).size(), 1);
}

// The tray's Start while the application runs: the running one's window comes back.
TEST_F(BackupViewTest, TheMonitorsStartShowsTheRunningApplicationsWindow)
{
    controller->mainWindow()->hide();
    notices.arrive(ZPLocalizedString(QStringLiteral("ShowApplicationWindow")));
    EXPECT_TRUE(controller->mainWindow()->isVisible());
}

// The view's links as a user clicks them: the scheduler with its back button (the Schedule link)
// or without it (the countdown's information button), the settings tab, the error report handed
// to the monitor, and the container's help button.
TEST_F(BackupViewTest, TheViewsLinksReachTheSchedulerTheSettingsTheErrorReportAndHelp)
{
    QVViewSet set = controller->views();
    set.scheduler = &views.scheduler;
    controller->setViews(set);
    views.log.calls.clear();
    host->calls.clear();

    view->findChild<QPushButton *>(QStringLiteral("scheduleOnlineBackupNowButton"))->click();
    view->findChild<QPushButton *>(QStringLiteral("timerInfoButton"))->click();
    EXPECT_EQ(host->calls, (QStringList{QStringLiteral("scheduler"), QStringLiteral("scheduler")}));
    EXPECT_EQ(views.log.of(QStringLiteral("scheduler.")),
              (QStringList{QStringLiteral("scheduler.showBackupButton()"),
                           QStringLiteral("scheduler.hideBackButton()")}));

    view->findChild<QPushButton *>(QStringLiteral("backupSettingButton"))->click();
    EXPECT_EQ(controller->mTabViewController()->selectedTitle(), QVTabViewController::kSettings);

    // No monitor runs here, whatever monitor of this user the machine runs beside the test: the
    // application looks for one by a name no process has. It is started and finds the request in
    // its launch file.
    QVariantMap table =
        PropertyList::readDictionary(bundle.bundlePath() + QStringLiteral("/Localizable.plist"));
    table.insert(QStringLiteral("MonitorName"), QStringLiteral("zp-no-monitor"));
    ASSERT_TRUE(PropertyList::write(bundle.bundlePath() + QStringLiteral("/Localizable.plist"), table));
    reloadZPLocalizedStringTable();
    ASSERT_FALSE(QVMainController::isMonitorRunning());
    const QString request = StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("LaunchPath")));
    QFile::remove(request);
    host->calls.clear();
    view->findChild<QPushButton *>(QStringLiteral("sendErrorReportButton"))->click();
    EXPECT_EQ(host->calls, QStringList{ZPLocalizedString(QStringLiteral("OpenPreferencesNotification")) +
                                       QLatin1Char(' ')});
    QFile file(request);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("sendErrorReport"));

    host->calls.clear();
    container->findChild<QPushButton *>(QStringLiteral("onlineHelp"))->click();
    EXPECT_EQ(host->calls, QStringList{ServiceWebPage::backupHelp().toString()});
}

// First sign-in on this computer: after the pause the default set is ticked and a dedup server's
// account asks the engine for its first walk; other accounts ask nothing.
TEST_F(BackupViewTest, TheFirstSignInsDefaultSetStartsADedupServersFirstWalk)
{
    view->mFileSysController()->setDefaultBackupSetPause(0);
    QSignalSpy checked(view->mFileSysController(), &FileSystemController::defaultBackupSetChecked);
    view->setDefaultBackupSetCheckStateToOne(true);
    ASSERT_TRUE(checked.wait(5000));
    peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("Enumeration")).isEmpty(); }, 300);
    EXPECT_TRUE(peer.framesOfType(QStringLiteral("Enumeration")).isEmpty());

    makeDedupAccount();
    view->setDefaultBackupSetCheckStateToOne(true);
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("Enumeration")).isEmpty(); }));
    const QVariantMap data =
        peer.framesOfType(QStringLiteral("Enumeration")).first().value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("FirstTimeLogin")), QStringLiteral("yes"));
    EXPECT_EQ(data.value(QStringLiteral("type")), QStringLiteral("NormalEnumeration"));
}

// The cleanup window's "[Know more]" link opens the panel that explains the cleanup percentage.
TEST_F(BackupViewTest, TheCleanupWindowsKnowMoreLinkExplainsThePercentage)
{
    writeSet({QStringLiteral("/etc")});
    view->onSync();
    ASSERT_TRUE(view->otlSyncMsgWindow()->isVisible());
    auto *link = view->otlSyncMsgWindow()->findChild<QPushButton *>(QStringLiteral("knowMoreButton"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isVisible());
    EXPECT_EQ(link->text(), QStringLiteral("[Know more]"));
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_NE(view->knowMorePanel(), nullptr);
    EXPECT_TRUE(view->knowMorePanel()->isVisible());
    const auto *text = view->knowMorePanel()->findChild<QLabel *>(QStringLiteral("knowMoreText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Cleanup Percentage"))) << text->text().toStdString();

    // Asked for from the settings window, with the cleanup window closed: the same panel.
    view->knowMorePanel()->close();
    view->otlSyncMsgWindow()->reject();
    BackupViewControllerInterface *fromSettings = controller->views().backup;
    ASSERT_EQ(fromSettings, static_cast<BackupViewControllerInterface *>(view));
    fromSettings->knowMoreCalled();
    EXPECT_TRUE(view->knowMorePanel()->isVisible());
    EXPECT_FALSE(view->otlSyncMsgWindow()->isVisible());
}

// Backup Now takes the countdown to a scheduled backup off both timer places.
TEST_F(BackupViewTest, BackupNowHidesTheScheduledCountdown)
{
    writeSet({QStringLiteral("/etc/hosts")});
    QLabel *tabTimer = controller->mTabViewController()->mBackupTimerDisplay;
    QLabel *containerTimer = container->mBackupTimerDisplayButton();
    for (QLabel *timer : {tabTimer, containerTimer}) {
        timer->setText(QStringLiteral("Your Backup will start within 3 minutes"));
        timer->setToolTip(QStringLiteral("next backup"));
        timer->show();
    }
    view->backupNow();
    for (QLabel *timer : {tabTimer, containerTimer}) {
        EXPECT_TRUE(timer->isHidden());
        EXPECT_TRUE(timer->toolTip().isEmpty());
    }
}

// The backup tab with the real settings tab beside it, as the application builds them.
class BackupViewWithSettingsTest : public BackupViewTest {
protected:
    BackupViewWithSettingsTest() { withSettingsTab = true; }
    SettingsViewController *settings() const
    {
        return dynamic_cast<SettingsViewController *>(controller->views().settings);
    }
};

// The view's Bandwidth button opens the settings tab's bandwidth view in the modal bandwidth
// window; its save stores the account's throttle, tells the engine and closes the window, which
// gives the view back to the tab and has the set pane read its set again. The administrator's
// lock leaves nothing to save.
TEST_F(BackupViewWithSettingsTest, TheBandwidthButtonsWindowSavesTheThrottleAndTellsTheEngine)
{
    ASSERT_NE(settings(), nullptr);
    NetworkViewController *bandwidth = settings()->bandwidthView();
    QWidget *home = bandwidth->parentWidget();
    ASSERT_NE(view->bandwidthButton(), nullptr);
    EXPECT_FALSE(view->bandwidthButton()->isHidden());

    view->bandwidthButton()->click();
    QDialog *window = view->bandwidthWindow();
    ASSERT_TRUE(window && window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(window->isAncestorOf(bandwidth));
    ASSERT_TRUE(bandwidth->saveButton()->isVisible());
    EXPECT_TRUE(bandwidth->saveButton()->isEnabled());
    bandwidth->throttleSlider()->setValue(35);
    peer.clearFrames();
    host->pane.reads.clear();
    QTest::mouseClick(bandwidth->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(BandwidthSettingsStore(BandwidthSettingsStore::profilePath(), kAccount, true).stored().throttle,
              35);
    EXPECT_EQ(view->getBandwidthThrottleVal(), QStringLiteral("35")) << "the next run's panel shows it";
    ASSERT_TRUE(peer.waitFor(
        [&] { return peer.framesOfType(QStringLiteral("bandwidthThrottleChanged")).size() == 1; }));
    EXPECT_EQ(
        peer.framesOfType(QStringLiteral("bandwidthThrottleChanged"))
            .first()
            .value(QStringLiteral("data"))
            .toMap(),
        (QVariantMap{{QStringLiteral("profileName"), myName()}, {QStringLiteral("userName"), kAccount}}));
    EXPECT_EQ(bandwidth->parentWidget(), home);
    EXPECT_FALSE(bandwidth->saveButton()->isVisibleTo(home));
    EXPECT_EQ(host->pane.reads.size(), 1);

    // Locked by the administrator: the window opens with nothing to change or save.
    const QString lock =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath);
    ASSERT_TRUE(PropertyList::write(lock, QVariantMap{{QStringLiteral("chk_autopause"), true}}));
    view->bandwidthButton()->click();
    ASSERT_TRUE(window->isVisible());
    EXPECT_FALSE(bandwidth->saveButton()->isEnabled());
    EXPECT_FALSE(bandwidth->throttleSlider()->isEnabled());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(bandwidth->parentWidget(), home);
    QFile::remove(lock);
}

// "Cleanup Now" of the settings tab: its indicator stops before any alert about the cleanup shows
// (a refusal, or the guard after the engine's lists), and when the engine reports an error.
TEST_F(BackupViewWithSettingsTest, TheSettingsCleanupIndicatorStopsBeforeEachAlert)
{
    ASSERT_NE(settings(), nullptr);
    ArchiveCleanupSection *section = settings()->archiveCleanup();
    QStringList indicatorAtAlert;
    presenter.onPresent = [&] {
        indicatorAtAlert << (section->progress()->isHidden() ? "stopped" : "running");
    };

    struct Refusal {
        const char *name;
        QStringList set;
        bool running;
    } refusals[] = {{"empty set", {}, false}, {"online backup", {QStringLiteral("/etc")}, true}};
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        writeSet(r.set);
        view->setMBackupRunning(r.running);
        indicatorAtAlert.clear();
        section->cleanupNowButton()->click();
        EXPECT_EQ(indicatorAtAlert, QStringList{"stopped"});
    }
    view->setMBackupRunning(false);

    // The engine fails to build its lists: the indicator stops.
    indicatorAtAlert.clear();
    section->cleanupNowButton()->click();
    EXPECT_FALSE(section->progress()->isHidden()) << "preparing";
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("ArchiveCleanup")).isEmpty(); }));
    controller->didReceiveIPCMessage(
        {QStringLiteral("archiveCleanup"), QVariantMap{{QStringLiteral("state"), QStringLiteral("Error")}}});
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return section->progress()->isHidden(); }));

    // The lists come, nothing to delete: the indicator has stopped when the alert says so.
    section->cleanupNowButton()->click();
    ASSERT_TRUE(view->isArchiveCleanupRunning());
    QSignalSpy handled(view, &BackupViewController::archiveCleanupListsHandled);
    controller->didReceiveIPCMessage(
        {QStringLiteral("archiveCleanup"),
         QVariantMap{{QStringLiteral("state"), QStringLiteral("FetchComplete")}}});
    ASSERT_TRUE(handled.wait(5000));
    EXPECT_EQ(indicatorAtAlert, QStringList{"stopped"});
    EXPECT_EQ(presenter.shown.last(), QStringLiteral("There are no items to delete."));
}

// What a deleted item leaves in the session log and in the cleanup's list of deleted paths, by the
// kind of account: the device's folder of a deduplicating account goes from the logged path, and
// the computer's folder from the recorded one except on the dedup server.
TEST_F(BackupViewTest, ADeletedItemIsLoggedAndRecordedByTheKindOfAccount)
{
    QTemporaryDir folder;
    const QString list = folder.filePath(QStringLiteral("CleanupPlist.plist"));
    VornDeleteController operation;
    struct Case {
        bool dedupUser, dedupServer;
        const char *item, *logged, *recorded;
    } cases[] = {
        {false, false, "/Mac/a b/c.txt", "File: Mac/a b/c.txt", "/a b/c.txt"},
        {true, false, "/dev7/Mac/a b/c.txt", "File: /Mac/a b/c.txt", "/a b/c.txt"},
        {true, true, "/dev7/Mac/a b/c.txt", "File: /Mac/a b/c.txt", "/Mac/a b/c.txt"},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        TestFiles::write(list, QByteArray(c.item) + "\n");
        ArchiveCleanupDeleteSession session(*host, list, folder.filePath(QString::number(index++)),
                                            {true, c.dedupUser, c.dedupServer});
        session.begin();
        session.deleteDidStart(operation);
        session.deleteDidReceiveData(QString::fromUtf8(c.item));
        EXPECT_EQ(session.archiveCleanupDeletedFiles(), QStringList{QString::fromUtf8(c.recorded)});
        session.deleteDidCancel(operation);
        const QString log = QString::fromUtf8(TestFiles::read(session.sessionFilePath()));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
    }
}

// A sign-in sets the view up for the account that signed in: the backup-type choice only for a
// storage-service account (another account backs up online), the bandwidth window not on the
// dedup server, and the set file of the account itself.
TEST_F(BackupViewTest, ASignInSetsTheViewUpForTheAccountThatSignedIn)
{
    container->localBackupRadioButton()->click();
    ASSERT_FALSE(container->isOnlineSelected());
    view->BackupSetSavedAtPath(QStringLiteral("/elsewhere/BackupSet.plist"));
    ASSERT_EQ(view->mBackupSetFilePath(), QStringLiteral("/elsewhere/BackupSet.plist"));

    host->vorn = false;
    controller->loginSuccessfulWithDetails({}, {});
    EXPECT_TRUE(container->onlineBackupRadioButton()->isHidden());
    EXPECT_TRUE(container->localBackupRadioButton()->isHidden());
    EXPECT_TRUE(container->isOnlineSelected());
    EXPECT_TRUE(view->isVisibleTo(container));
    EXPECT_FALSE(view->bandwidthButton()->isHidden());
    EXPECT_EQ(view->mBackupSetFilePath(), view->defaultBackupSetFilePath());

    host->vorn = true;
    ZPUtilityBase::setUserTypeWithDedupState(true);
    controller->loginSuccessfulWithDetails({}, {});
    EXPECT_FALSE(container->onlineBackupRadioButton()->isHidden());
    EXPECT_FALSE(container->localBackupRadioButton()->isHidden());
    EXPECT_TRUE(view->bandwidthButton()->isHidden());
}

// While the running backup's progress is on screen, its links to the settings, the bandwidth
// window, the exclusions and the error report are off; the panel folded away brings them back.
TEST_F(BackupViewTest, TheProgressOnScreenLocksTheSettingsBandwidthExclusionsAndReportLinks)
{
    const auto enabled = [&] {
        QList<bool> states;
        for (const char *name :
             {"backupSettingButton", "bandwidthButton", "sendErrorReportButton", "excludeSettingsButton"})
            states << view->findChild<QPushButton *>(QString::fromLatin1(name))->isEnabled();
        return states;
    };
    EXPECT_EQ(enabled(), QList<bool>(4, true));
    view->backupIsinProgressBtn()->click();
    EXPECT_EQ(enabled(), QList<bool>(4, false));
    // The panel's Hide button.
    QPushButton *hide = nullptr;
    for (QPushButton *button : view->mProgressViewController()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Hide"))
            hide = button;
    ASSERT_NE(hide, nullptr);
    hide->click();
    EXPECT_EQ(enabled(), QList<bool>(4, true));
}

// The Exclusions link opens the exclusions window with the exclusion view in it, loaded; not on
// the dedup server, whose exclusions are kept elsewhere.
TEST_F(BackupViewTest, TheExclusionsLinkOpensTheExclusionsWindow)
{
    auto *exclude = new ExcludeViewController(*host);
    view->setExcludeView(exclude, exclude);
    ASSERT_NE(view->excludeWindow(), nullptr);
    ZPUtilityBase::setUserTypeWithDedupState(true);
    view->excludeButton()->click();
    EXPECT_FALSE(view->excludeWindow()->isVisible());
    ZPUtilityBase::setUserTypeWithDedupState(false);
    view->excludeButton()->click();
    ASSERT_TRUE(view->excludeWindow()->isVisible());
    EXPECT_TRUE(view->excludeWindow()->isAncestorOf(exclude));
    EXPECT_TRUE(exclude->isVisible());
}

// The window keeps to the run it started: frames of another run of the account (another window's,
// or one left from before) neither drive nor end its panel while its own goes; its own run's end does.
TEST_F(BackupViewTest, TheViewKeepsToTheRunItStartedAndLeavesAnotherRunsEndAside)
{
    writeSet({QStringLiteral("/etc/hosts")});
    view->backupNow();
    ASSERT_TRUE(
        peer.waitFor([&] { return peer.framesOfType(QStringLiteral("clientCoreOperation")).size() == 1; }));
    const QString token = peer.framesOfType(QStringLiteral("clientCoreOperation"))
                              .first()
                              .value(QStringLiteral("data"))
                              .toMap()
                              .value(QStringLiteral("requestId"))
                              .toString();
    ASSERT_FALSE(token.isEmpty());
    const QVariantMap mine{{QStringLiteral("operationId"), QStringLiteral("run-of-this-window")}};
    const QVariantMap other{{QStringLiteral("operationId"), QStringLiteral("run-of-another-window")}};
    QVariantMap start = mine;
    start.insert(QStringLiteral("requestId"), token);
    deliver(progress(0, {}, start));
    ASSERT_TRUE(view->mBackupRunning());

    deliver(progress(1, {{QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), 77}}}},
                     other));
    deliver(progress(6, {{QStringLiteral("completionStatus"), 0}}, other));
    EXPECT_TRUE(view->mBackupRunning()) << "another run's end was taken for this window's";
    EXPECT_NE(view->mProgressViewController()->progressBar()->value(), 77);

    deliver(progress(6, {{QStringLiteral("completionStatus"), 0}}, mine));
    EXPECT_FALSE(view->mBackupRunning());
}
