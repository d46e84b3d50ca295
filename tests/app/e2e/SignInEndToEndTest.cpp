#include "tests/app/e2e/AppEngineWorld.h"
#include "tests/app/shell/RecordingViews.h"

#include "app/shell/QVMainController.h"
#include "app/shell/QVQuotaStore.h"
#include "app/shell/QVSignInBridge.h"
#include "app/shell/QVSyncAccount.h"
#include "app/signin/QVAccountFiles.h"
#include "app/views/QVAlertPresenter.h"
#include "app/views/QVTabViewController.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/network/QVEngineLink.h"
#include "common/platform/PropertyList.h"
#include "common/utility/ZPUtilityBase.h"
#include "standins/service/ServiceFileStore.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/RecordingEnginePeer.h"
#include "tests/support/TestBundle.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("erika@example.com");
const QString kPassword = QStringLiteral("e2e pass");

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_e2e_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

struct Answer : QVAlertPresenter {
    int present(const QVAlertRequest &) override { return 1; }
};

// The windowed application as it starts: the main controller with the sign-in, the views
// recording what reaches them, the stand-in service, and a bundle pointed at both stand-ins.
class EndToEnd : public ::testing::Test {
protected:
    // Before any member: the service's helper would otherwise make a plain core application.
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        qputenv("ZP_CONSOLE_USER", e2etest::consoleName().toLocal8Bit());
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.addAccount(kUser, kPassword, 0));
        QVariantMap overrides = service.bundleOverrides();
        overrides.insert("ExecuterPathVorn", e2etest::binDir() + "/qvornutil");
        overrides.insert("ExecuterPathDedupVorn", e2etest::binDir() + "/qvornutil-dedup");
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Windowed, overrides);
        bundle->pathForKey("AppInterfaceTraceFilePath");
    }
    void TearDown() override
    {
        bridge.reset();
        controller.reset();
        qunsetenv("ZP_CONSOLE_USER");
    }

    // A fresh start of the application.
    // `listenEarly`: the link is opened before the sign-in, so the test sees every message.
    void start(uid_t engineUser, bool listenEarly = false)
    {
        bridge.reset();
        controller.reset();
        views.log.calls.clear();
        QVMainControllerOptions options;
        options.isRoot = [] { return false; };
        options.exitProcess = [](int) {};
        options.launchMonitor = [] {};
        options.relaunch = [] {};
        options.expectedPortFileOwner = engineUser;
        options.useSystemBus = false;
        controller = std::make_unique<QVMainController>(options);
        controller->setAlertPresenter(&answer);
        ASSERT_TRUE(controller->awakeFromNib());
        controller->setViews(views.set());
        bridge = std::make_unique<QVSignInBridge>(controller.get());
        controller->mainWindow()->show();
        if (listenEarly) {
            controller->connectToDaemon();
            QObject::connect(controller->TCPwithDaemon(), &QVEngineLink::messageReceived,
                             [this](const QVariantList &m) { messages << m; });
            QObject::connect(controller->TCPwithDaemon(), &QVEngineLink::progressReceived,
                             [this](const QVariantMap &p) { progress << p; });
        }
        bridge->start();
    }

    // The engine answers a binding ping of the application (its monitors get the echo) with the
    // account's lock refresh, sent only to connections bound to the account.
    bool engineAnsweredPing()
    {
        return nettest::waitFor(
            [&] {
                for (const QVariantList &m : messages)
                    if (m.value(0).toString() == "RemoteManage" &&
                        m.value(1).toMap().value("ChannelType").toString() == "UpdateLockDetails" &&
                        m.value(1).toMap().value("UserName").toString() == kUser)
                        return true;
                return false;
            },
            30000);
    }

    void typeSignIn()
    {
        QVLoginPanel *panel = bridge->panel();
        ASSERT_TRUE(panel->isVisible());
        panel->userField()->setText(kUser);
        panel->passwordField()->setText(kPassword);
        panel->signInButton()->click();
    }

    bool signedIn()
    {
        return nettest::waitFor(
            [&] { return !bridge->login().isValidating() && bridge->login().isPerformLoginDone(); }, 60000);
    }

    bool loginPanelShown() const
    {
        return QVTabViewControllerTestAccess::isLoginPanelShown(*controller->mTabViewController());
    }

    LoopbackService service;
    std::unique_ptr<TestBundle> bundle;
    recording::Views views;
    Answer answer;
    std::unique_ptr<QVMainController> controller;
    std::unique_ptr<QVSignInBridge> bridge;
    QList<QVariantList> messages;
    QList<QVariantMap> progress;
};

QStringList typesOf(const QList<QVariantMap> &frames)
{
    QStringList types;
    for (const QVariantMap &frame : frames)
        types << frame.value("type").toString();
    return types;
}

} // namespace

// Frames built before the link is up wait for it: the engine sees the sign-in before the
// second binding ping, and sign-out and the next start reach it too.
TEST_F(EndToEnd, SignInThroughTheShellReachesTheEnginesLinkInOrder)
{
    RecordingEnginePeer peer;
    ASSERT_TRUE(peer.start(bundle->pathForKey("TCPPortFile")));
    start(::geteuid());
    EXPECT_TRUE(loginPanelShown());
    typeSignIn();
    ASSERT_TRUE(signedIn()) << bridge->login().lastError().toStdString();
    ASSERT_TRUE(peer.waitFor([&] { return typesOf(peer.frames()).count("PingMessage") == 2; }, 20000));
    EXPECT_EQ(typesOf(peer.frames()), (QStringList{"PingMessage", "NormalLogin", "BackupSetChanged",
                                                   "BackupSetChanged", "RemoteManage", "PingMessage"}));
    EXPECT_FALSE(loginPanelShown());
    EXPECT_TRUE(bridge->panel()->passwordField()->text().isEmpty());

    peer.clearFrames();
    bridge->DisconnectAccount();
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(peer.frames().first().value("type").toString(), "Logout");
    EXPECT_TRUE(loginPanelShown());

    peer.clearFrames();
    start(::geteuid());
    ASSERT_TRUE(signedIn());
    ASSERT_TRUE(peer.waitFor([&] { return typesOf(peer.frames()).contains("RemoteManage"); }, 20000));
    EXPECT_EQ(typesOf(peer.frames()).mid(0, 2), (QStringList{"PingMessage", "AutoLogin"}));
}

// The sign-in panel that comes up takes the keyboard in the field still to fill: the account's
// name after a sign-out from the sidebar stays, so what the user types next is the password.
TEST_F(EndToEnd, AfterASignOutTheTypedPasswordLandsInThePasswordField)
{
    start(::geteuid());
    QWidget *window = controller->mainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QVLoginPanel *panel = bridge->panel();
    EXPECT_TRUE(panel->userField()->hasFocus()) << "a first start asks for the account first";
    typeSignIn();
    ASSERT_TRUE(signedIn()) << bridge->login().lastError().toStdString();

    QPushButton *showSignIn = controller->mTabViewController()->mShowLoginPanelButton;
    showSignIn->setFocus();
    showSignIn->click();
    ASSERT_TRUE(loginPanelShown());
    ASSERT_EQ(panel->userField()->text(), kUser);
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), kPassword);
    EXPECT_EQ(panel->passwordField()->text(), kPassword);
    EXPECT_EQ(panel->userField()->text(), kUser);
}

// Interactive work this profile left running for the account: a typed sign-in asks the engine to
// stop it (one message per job, scheduled and network-drive jobs left alone) and marks the view
// idle; the automatic sign-in at the next start leaves it running. Typing another account's name
// after a sign-out has the views stop what still runs for the account before.
TEST_F(EndToEnd, SignInStopsLeftoverInteractiveWorkOnlyWhenTyped)
{
    const QString me = e2etest::consoleName();
    const auto job = [](const QString &profile, int type, int detailed, int start) {
        return QVariantMap{{"profileName", profile},
                           {"operationType", type},
                           {"operationDetailedType", detailed},
                           {"operationStartType", start}};
    };
    ASSERT_TRUE(
        PropertyList::write(bundle->pathForKey("CurrentJobs"),
                            QVariantMap{{kUser, QVariantList{job(me, 0, 0, 1),             // scheduled
                                                             job(me, 3, 0, 0),             // restore
                                                             job(me, 0, 1, 0),             // network drive
                                                             job("someone", 1, 0, 0)}}})); // other profile
    const auto stops = [](const QList<QVariantMap> &frames) {
        QList<QVariantMap> found;
        for (const QVariantMap &frame : frames)
            if (frame.value("type").toString() == "BackupRestore")
                found << frame.value("data").toMap();
        return found;
    };
    RecordingEnginePeer peer;
    ASSERT_TRUE(peer.start(bundle->pathForKey("TCPPortFile")));
    start(::geteuid());
    typeSignIn();
    ASSERT_TRUE(signedIn()) << bridge->login().lastError().toStdString();
    ASSERT_TRUE(peer.waitFor([&] { return !stops(peer.frames()).isEmpty(); }, 20000));
    ASSERT_TRUE(peer.waitFor([&] { return typesOf(peer.frames()).contains("RemoteManage"); }, 20000));
    const QList<QVariantMap> sent = stops(peer.frames());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("JobType").toString(), "IntRestore");
    EXPECT_EQ(sent.first().value("State").toString(), "Stop");
    EXPECT_EQ(sent.first().value("Profile").toString(), me);
    EXPECT_EQ(sent.first().value("UserName").toString().toLower(), kUser);
    EXPECT_LT(typesOf(peer.frames()).indexOf("NormalLogin"), typesOf(peer.frames()).indexOf("BackupRestore"));
    EXPECT_EQ(views.log.of("setIsRestoreRunning"), QStringList{"restore.setIsRestoreRunning(0)"});

    peer.clearFrames();
    start(::geteuid());
    ASSERT_TRUE(signedIn());
    ASSERT_TRUE(peer.waitFor([&] { return typesOf(peer.frames()).contains("RemoteManage"); }, 20000));
    EXPECT_TRUE(stops(peer.frames()).isEmpty());

    bridge->DisconnectAccount();
    views.log.calls.clear();
    QVLoginPanel *panel = bridge->panel();
    panel->userField()->setText(QStringLiteral("someone.else@example.com"));
    panel->passwordField()->setText(kPassword);
    panel->signInButton()->click();
    EXPECT_EQ(views.log.of("stopProcess"), (QStringList{"restore.stopProcess()", "backup.stopProcess()"}));
    ASSERT_TRUE(nettest::waitFor([&] { return !bridge->login().isValidating(); }, 20000));
}

// After a typed sign-in the quota line shows the service's total and keeps it for the account; the
// sync sign-in finds no sync account, and enabling sync creates it and writes the sync files with
// the service's values.
TEST_F(EndToEnd, SignInShowsTheQuotaAndEnablingSyncWritesTheSyncFiles)
{
    constexpr qint64 gib = 1024LL * 1024 * 1024;
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 0, QString(), 10 * gib));
    RecordingEnginePeer peer;
    ASSERT_TRUE(peer.start(bundle->pathForKey("TCPPortFile")));
    start(::geteuid());
    typeSignIn();
    ASSERT_TRUE(signedIn()) << bridge->login().lastError().toStdString();

    const QString total = ZPUtilityBase::quotaUsedFormatedSizeAsString(quint64(10 * gib));
    EXPECT_TRUE(controller->mTabViewController()->mQuotaLable->text().contains(total))
        << controller->mTabViewController()->mQuotaLable->text().toStdString();
    const QString account = User::sharedUser()->UserName();
    EXPECT_DOUBLE_EQ(QVQuotaStore::getQuotaDetails(account).value(QVQuotaStore::kTotalKey).toDouble(),
                     10240.0);

    // The sign-in asked for the sync credentials; the account has no sync account yet.
    QVSyncAccount *sync = controller->syncAccount();
    EXPECT_TRUE(sync->isPerformSyncLogingCalledOnce());
    ASSERT_TRUE(nettest::waitFor([&] { return !QVSyncAccountTestAccess::isWaiting(*sync); }, 20000));
    const QString details = QVAccountFiles::setting("SyncDetailsFilePath", account);
    EXPECT_FALSE(QFileInfo::exists(details));

    controller->createSyncUser();
    ASSERT_TRUE(nettest::waitFor(
        [&] { return !QVSyncAccountTestAccess::isWaiting(*sync) && QFileInfo::exists(details); }, 30000));
    const QVariantMap written = PropertyList::readDictionary(details);
    EXPECT_EQ(written.value("Quarvel username").toString(), kUser.toLower());
    EXPECT_EQ(written.value("DedavirOrod username").toString(), "sync_" + kUser.toLower());
    EXPECT_EQ(written.value("IP").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(written.value("UserAtServer").toString(), "sync_" + kUser.toLower() + "@127.0.0.1::zephane");
    EXPECT_TRUE(QFileInfo(written.value("Sync container path").toString()).isDir());
}

// The real engine as root and the transfer engine stand-in: a typed sign-in with an e-mail account
// name, the engine's answer to the binding ping, a backup of a small folder started through the
// shell with its progress routed to the backup view up to its summary and the folder's file in the
// service's store, sign-out, and the next start signing in by itself.
TEST_F(EndToEnd, TheRealEngineBacksUpAfterATypedSignIn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine runs only as root";
    // The engine's machine-wide places lie in the same private root as the application's, the
    // profile's home is the application's HOME.
    QString trust;
    struct Untrust {
        QString &path;
        ~Untrust() { QFile::remove(path); }
    } untrust{trust};
    QProcess engine;
    e2etest::startRealEngine(engine, *bundle, service, {QStringLiteral("e2e"), {}}, &trust);
    ASSERT_FALSE(HasFatalFailure());

    start(0, true);
    typeSignIn();
    ASSERT_TRUE(signedIn()) << bridge->login().lastError().toStdString();
    // The tail of one of the engine's traces, to tell why a step failed.
    const auto engineTrace = [&](const QString &name = "DaemonTrace") -> std::string {
        QFile trace(bundle->relocated("/var/log/Quarvel/" + name + ".log"));
        return trace.open(QIODevice::ReadOnly) ? QString::fromUtf8(trace.readAll()).right(3000).toStdString()
                                               : "(no " + name.toStdString() + ")";
    };
    // The transfer engine's error files of the run, to tell why a transfer failed.
    const auto transferErrors = [&] {
        std::string text;
        QDirIterator it(bundle->root(), {"*rror*"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                text += "\n--- " + file.fileName().toStdString() + "\n" + file.read(2000).toStdString();
        }
        return text;
    };
    ASSERT_TRUE(engineAnsweredPing()) << "the engine never answered the binding ping\n" << engineTrace();
    EXPECT_FALSE(loginPanelShown());
    EXPECT_TRUE(QFile::exists(QVSupportFileManager::idFileManager()->pathForApplicationFile(
        ApplicationFile::LoginDetailsFilePath)));

    // A small folder in the account's backup set, as the backup view leaves it.
    const QString sample = bundle->home() + "/Documents/Sample";
    QDir().mkpath(sample + "/Notes");
    QFile note(sample + "/Notes/read me.txt");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("A small folder backed up through the shell.\n");
    note.close();
    ASSERT_TRUE(
        PropertyList::write(QVAccountFiles::catalogue(QVAccountFiles::BackupsetPath), QVariantList{sample}));
    ASSERT_TRUE(PropertyList::write(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::UserInfoPath),
        QVariantMap{{"dedup", "off"}}));
    ASSERT_TRUE(controller->sendDataToDaemonForCoreOperationWithDetails(
        CoreOperationRequest::fromDetails({{"operationType", 0},
                                           {"operationDetailedType", 0},
                                           {"actionType", 0},
                                           {"operationData", QVariantMap{}}})));
    const auto seen = [&](int type) {
        for (const QVariantMap &p : progress)
            if (p.value("progressType").toInt() == type)
                return true;
        return false;
    };
    ASSERT_TRUE(nettest::waitFor([&] { return seen(0); }, 60000)) << "the backup never started";
    EXPECT_EQ(progress.first().value("userName").toString(), kUser);
    EXPECT_TRUE(views.log.calls.filter(QRegularExpression("^backup\\.")).size() > 0)
        << views.log.calls.join('\n').toStdString();
    ASSERT_TRUE(nettest::waitFor([&] { return seen(6); }, 180000))
        << "the backup never ended\n"
        << QJsonDocument::fromVariant(QVariantList(progress.begin(), progress.end())).toJson().toStdString()
        << engineTrace("InteractiveTrace") << transferErrors();
    EXPECT_EQ(progress.last().value("progressType").toInt(), 6);
    const QVariantMap summary = progress.last().value("operationData").toMap();
    EXPECT_TRUE(summary.contains("completionStatus"));
    EXPECT_EQ(summary.value("completionStatus").toInt(), 0)
        << QJsonDocument::fromVariant(progress.last()).toJson().toStdString() << transferErrors();
    // The account's store holds the folder's file.
    ServiceFileStore store(service.storeDir());
    QStringList stored;
    for (const ServiceBucket::Entry &entry : store.bucket(kUser, "home").list("/", true, false))
        stored << entry.path;
    EXPECT_EQ(stored.filter(QRegularExpression("/Documents/Sample/Notes/read me\\.txt$")).size(), 1)
        << stored.join('\n').toStdString();

    bridge->DisconnectAccount();
    EXPECT_TRUE(loginPanelShown());
    EXPECT_EQ(QVAccountFiles::readText(QVAccountFiles::setting("DisconnectFilePath", kUser)).value_or(""),
              "1");

    // The next start signs in by itself and the engine takes it.
    messages.clear();
    start(0, true);
    ASSERT_TRUE(signedIn());
    ASSERT_TRUE(engineAnsweredPing()) << "the engine never answered after the automatic sign-in";
    EXPECT_TRUE(bridge->login().isAutoLogin());

    bridge.reset();
    controller.reset();
    engine.terminate();
    engine.waitForFinished(10000);
}
