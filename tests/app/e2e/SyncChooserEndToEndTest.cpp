// The sync tab and its folder chooser offscreen, the tray monitor as its own process and the sync
// helper's stand-in, all on a private session bus: from the sync details the shell writes, sync is
// switched on, a folder is unticked in the chooser and saved; the monitor tells the helper, the
// helper removes the folder from the local sync folder, and the chooser is marked for a refresh.
#include "standins/service/ServiceFileStore.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/RecordingEnginePeer.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TreeModelTestAccess.h"

#include "common/account/User.h"
#include "common/platform/MessageSendingModule.h"
#include "common/platform/PropertyList.h"
#include "app/shell/QVMainController.h"
#include "app/shell/QVSignInBridge.h"
#include "app/shell/QVSyncAccount.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVLoginPanel.h"
#include "app/sync/SelectiveSyncViewController.h"
#include "app/sync/SyncTab.h"
#include "app/sync/SyncViewController.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/QVAlertPresenter.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/PrivateBus.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("syncer@example.com");
const QString kPassword = QStringLiteral("sync pass");

QString binDir()
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    return (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
           QStringLiteral("/bin");
}

QString myName()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
}

struct AnswerYes : QVAlertPresenter {
    QStringList shown;
    int present(const QVAlertRequest &request) override
    {
        shown << request.message;
        return 1;
    }
};

// A child process that ends with the test.
void startChild(QProcess &process, const QString &program, const QStringList &arguments,
                const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

QStringList linesOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
}

} // namespace

TEST(SyncChooserEndToEnd, AFolderUntickedAndSavedIsRemovedLocallyAndTheChooserMarkedForRefresh)
{
    // Its session bus is this test's alone, which Qt opens once per process.
    RUN_IN_A_PROCESS_OF_ITS_OWN();
    for (const char *program : {"synchelper", "VurivevAzoveri"})
        if (!QFileInfo::exists(binDir() + "/" + program))
            GTEST_SKIP() << program << " is not built";
    // The monitor links only to an engine whose port file root wrote; the engine's side here is
    // this process.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the monitor takes the engine's port only from a file root owns";
    // The session bus of this test alone, before anything of its process reaches a bus.
    PrivateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const QString address = bus.address();
    ASSERT_FALSE(address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "app_e2e_tests";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    qputenv("ZP_CONSOLE_USER", myName().toLocal8Bit());

    LoopbackService service;
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 0));
    // The sync account's files in the service: three folders.
    {
        ServiceFileStore store(service.storeDir());
        ServiceBucket &synced = store.bucket(kUser, "sync");
        for (const char *path : {"/Docs/a.txt", "/Music/b.mp3", "/Photos/c.jpg"})
            synced.put(path, "0", "d41d8cd98f00b204e9800998ecf8427e", 1, 1700000000000, 0644);
    }
    QVariantMap overrides = service.bundleOverrides();
    overrides.insert("ExecuterPathVorn", binDir() + "/qvornutil");
    TestBundle bundle(MainBundle::Application::Windowed, overrides);
    bundle.pathForKey("AppInterfaceTraceFilePath");
    RecordingEnginePeer peer;
    ASSERT_TRUE(peer.start(bundle.pathForKey("TCPPortFile")));
    // No stored machine id here: the monitor and this windowed program still name the helper's
    // ports alike.

    // The helper's and the monitor's named ports, in a folder of their own.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    environment.insert("QT_QPA_PLATFORM", "offscreen");

    // The sync helper is started the way the tab starts its unit.
    QProcess helper;
    const QString journal = bundle.root() + "/helper-journal.txt";
    QStringList helperStarts;
    QVMainControllerOptions options;
    options.isRoot = [] { return false; };
    options.exitProcess = [](int) {};
    options.launchMonitor = [] {};
    options.relaunch = [] {};
    options.expectedPortFileOwner = ::geteuid();
    options.useSystemBus = false;
    options.syncTab = &SyncTab::makeTab;
    options.runDetached = [&](const QString &program, const QStringList &arguments) {
        helperStarts << program + " " + arguments.join(' ');
        if (program != "systemctl" || arguments.value(1) != "start" || helper.state() != QProcess::NotRunning)
            return;
        const QString account = User::sharedUser()->UserName();
        startChild(helper, binDir() + "/synchelper",
                   {"serve", "--user", MessageSendingModule::currentUserName(), "--machine-id",
                    ZPUtilityBase::syncLinkMachineID(), "--journal", journal, "--folder", runtime.path(), "--account", account,
                    "--details", QVAccountFiles::setting("SyncDetailsFilePath", account), "--selective",
                    QVAccountFiles::setting("SelectiveSyncFilePath", account), "--enable-state",
                    QVAccountFiles::setting("SyncEnableStateFilePath"), "--unlink",
                    QVAccountFiles::setting("SyncUnlinkFilePath"), "--folder-reference",
                    QVAccountFiles::setting("SyncFolderReference")},
                   environment);
        helper.waitForReadyRead(10000);
    };
    AnswerYes answer;
    auto controller = std::make_unique<QVMainController>(options);
    controller->setAlertPresenter(&answer);
    ASSERT_TRUE(controller->awakeFromNib());
    auto bridge = std::make_unique<QVSignInBridge>(controller.get());
    controller->mainWindow()->show();
    bridge->start();
    QVLoginPanel *login = bridge->panel();
    login->userField()->setText(kUser);
    login->passwordField()->setText(kPassword);
    login->signInButton()->click();
    ASSERT_TRUE(nettest::waitFor(
        [&] { return !bridge->login().isValidating() && bridge->login().isPerformLoginDone(); }, 60000))
        << bridge->login().lastError().toStdString();
    const QString account = User::sharedUser()->UserName();

    // The shell writes the sync details.
    QVSyncAccount *sync = controller->syncAccount();
    ASSERT_TRUE(nettest::waitFor([&] { return !QVSyncAccountTestAccess::isWaiting(*sync); }, 20000));
    const QString details = QVAccountFiles::setting("SyncDetailsFilePath", account);
    controller->createSyncUser();
    ASSERT_TRUE(nettest::waitFor(
        [&] { return !QVSyncAccountTestAccess::isWaiting(*sync) && QFileInfo::exists(details); }, 30000));
    const QString folder = PropertyList::readDictionary(details).value("Sync container path").toString();
    ASSERT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    // What the helper had synced before: the account's three folders.
    for (const char *path : {"/Docs/a.txt", "/Music/b.mp3", "/Photos/c.jpg"}) {
        QDir().mkpath(QFileInfo(folder + path).path());
        QFile file(folder + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // The monitor over its own table, pointed at the same private places, on the same bus.
    QVariantMap table;
    const QVariantMap original = PropertyList::readDictionary(binDir() + "/../share/VurivevAzoveri/Localizable.plist");
    ASSERT_FALSE(original.isEmpty());
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        const QString value = it.value().toString();
        table.insert(it.key(), value.startsWith('/') ? bundle.relocated(value) : it.value());
    }
    const QString monitorBundle = bundle.root() + "/monitor-bundle";
    QDir().mkpath(monitorBundle);
    ASSERT_TRUE(PropertyList::write(monitorBundle + "/Localizable.plist", table));
    for (const char *file : {"Info.plist", "MonitorMessages.plist"})
        QFile::copy(binDir() + "/../share/VurivevAzoveri/" + file, monitorBundle + "/" + file);
    QProcessEnvironment monitorEnvironment = environment;
    monitorEnvironment.insert("ZP_BUNDLE_DIR", monitorBundle);
    const int linked = peer.connectionCount();
    QProcess monitor;
    monitor.setProcessChannelMode(QProcess::ForwardedChannels);
    startChild(monitor, binDir() + "/VurivevAzoveri", {}, monitorEnvironment);
    ASSERT_TRUE(monitor.waitForStarted(10000));
    struct Stop {
        QProcess &a, &b;
        PrivateBus &c;
        ~Stop()
        {
            stop(a);
            stop(b);
            c.stop();
        }
    } stopAll{monitor, helper, bus};

    // The sync tab: sync switched on.
    auto *tab = dynamic_cast<SyncViewController *>(controller->views().sync);
    ASSERT_NE(tab, nullptr);
    // Sync starts switched off (a helper already running for the account ends with that).
    QVariantMap states = PropertyList::readDictionary(QVAccountFiles::setting("SyncEnableStateFilePath"));
    states.insert(account.toLower(), false);
    ASSERT_TRUE(PropertyList::write(QVAccountFiles::setting("SyncEnableStateFilePath"), states));
    ASSERT_TRUE(nettest::waitFor([&] { return helper.state() == QProcess::NotRunning; }, 30000));
    // The monitor is up (its link to the engine made) before the tab speaks to it.
    ASSERT_TRUE(nettest::waitFor(
        [&] { return peer.connectionCount() > linked || monitor.state() != QProcess::Running; }, 30000));
    ASSERT_EQ(monitor.state(), QProcess::Running);
    tab->syncClicked();
    ASSERT_EQ(tab->locateTag(), SyncViewController::kShownOff) << helperStarts.join(" | ").toStdString();
    tab->statusSwitch()->click();
    EXPECT_EQ(tab->locateTag(), SyncViewController::kShownOn);
    ASSERT_EQ(helper.state(), QProcess::Running) << helperStarts.join(" | ").toStdString();

    // The chooser lists the sync account's folders; Music is unticked and saved.
    tab->selectiveSyncButton()->click();
    auto *chooser = controller->mainWindow()->findChild<SelectiveSyncViewController *>();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(nettest::waitFor(
        [&] {
            return chooser->model().runningListings() == 0 &&
                   SyncTreeViewControllerTestAccess::indexForPath(chooser->model(), "/Music").isValid();
        },
        60000))
        << answer.shown.join(" | ").toStdString();
    EXPECT_FALSE(chooser->shouldRefreshSWindow());
    chooser->model().setData(SyncTreeViewControllerTestAccess::indexForPath(chooser->model(), "/Music"),
                             Qt::Unchecked, Qt::CheckStateRole);
    chooser->saveButton()->click();
    EXPECT_TRUE(answer.shown.contains(SelectiveSyncViewController::removalQuestion()));

    // The helper removes the folder; the monitor's word back marks the chooser.
    ASSERT_TRUE(nettest::waitFor([&] { return linesOf(journal).contains("removed\t/Music"); }, 30000))
        << linesOf(journal).join(" | ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/Music"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Docs/a.txt"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Photos/c.jpg"));
    EXPECT_TRUE(nettest::waitFor([&] { return chooser->shouldRefreshSWindow(); }, 30000));

    bridge.reset();
    controller.reset();
    qunsetenv("ZP_CONSOLE_USER");
}
