#include "LoopbackService.h"
#include "NetworkTestSupport.h"
#include "ServiceBlobStore.h"
#include "ServiceFileStore.h"
#include "TestBundle.h"
#include "account/QVSupportFileManager.h"
#include "network/QVEngineLink.h"
#include "onlinebackup/BackupViewController.h"
#include "onlinebackup/QVMainControllerBackupHost.h"
#include "onlinebackup/BackupSetFiles.h"
#include "foundation/BandwidthSettingsStore.h"
#include "settings/SettingsTab.h"
#include "settings/SettingsViewController.h"
#include "ui/BandwidthSettingsView.h"
#include "platform/PropertyList.h"
#include "shell/QVMainController.h"
#include "shell/QVSignInBridge.h"
#include "signin/QVLoginPanel.h"
#include "views/QVAlertPresenter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("throttle@example.com");
const QString kPassword = QStringLiteral("tab pass");

QString binDir()
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    return (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
           QStringLiteral("/bin");
}

QString consoleName()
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

} // namespace

// During a backup of a large file through the real engine and the stand-ins, the user sets 10 % in
// the settings tab's Bandwidth section and saves: the running operation's throttle file reads 10
// soon after, and the backup completes.
TEST(BandwidthEndToEnd, ASavedThrottleReachesTheRunningBackup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine runs only as root";
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "app_e2e_tests";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    qputenv("ZP_CONSOLE_USER", consoleName().toLocal8Bit());
    LoopbackService service;
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 0));
    QVariantMap overrides = service.bundleOverrides();
    overrides.insert("ExecuterPathVorn", binDir() + "/qvornutil");
    overrides.insert("ExecuterPathDedupVorn", binDir() + "/qvornutil-dedup");
    TestBundle bundle(MainBundle::Application::Windowed, overrides);
    bundle.pathForKey("AppInterfaceTraceFilePath");

    QVariantMap table;
    const QVariantMap original = PropertyList::readDictionary(binDir() + "/../share/ZazivurAvevez/Localizable.plist");
    ASSERT_FALSE(original.isEmpty());
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        const QString value = it.value().toString();
        table.insert(it.key(), value.startsWith('/') ? bundle.relocated(value) : it.value());
    }
    for (const auto &[key, value] : std::initializer_list<std::pair<QString, QVariant>>{
             {"ExecuterPathVorn", binDir() + "/qvornutil"},
             {"ExecuterPathDedupVorn", binDir() + "/qvornutil-dedup"},
             {"ProfileHomeFolderPath", bundle.home()},
             {"AccountServerURL", service.url()},
             {"TrustedCACertificatesPath", service.caPath()}})
        table.insert(key, value);
    const QString engineBundle = bundle.root() + "/engine-bundle";
    QDir().mkpath(engineBundle);
    ASSERT_TRUE(PropertyList::write(engineBundle + "/Localizable.plist", table));
    const QString trust = binDir() + "/../share/standins/trust/tab-e2e-" + QString::number(::getpid()) + ".pem";
    QDir().mkpath(QFileInfo(trust).path());
    QFile::remove(trust);
    ASSERT_TRUE(QFile::copy(service.caPath(), trust));
    struct Untrust {
        QString path;
        ~Untrust() { QFile::remove(path); }
    } untrust{trust};

    QDir().mkpath(bundle.relocated("/var/log/Quarvel"));
    QProcess engine;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZP_BUNDLE_DIR", engineBundle);
    environment.insert("ZP_CONSOLE_USER", consoleName());
    environment.insert("HOME", bundle.root() + "/engine-home");
    engine.setProcessEnvironment(environment);
    engine.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    engine.setProcessChannelMode(QProcess::ForwardedChannels);
    engine.start(binDir() + "/ZazivurAvevez", {});
    ASSERT_TRUE(engine.waitForStarted(10000));
    struct Stop {
        QProcess &process;
        ~Stop()
        {
            process.terminate();
            process.waitForFinished(10000);
        }
    } stopEngine{engine};
    const QString portFile = bundle.pathForKey("TCPPortFile");
    ASSERT_TRUE(nettest::waitFor([&] { return PropertyList::readDictionary(portFile).contains("port"); }, 30000));

    // The application, with the Online Backup tab of its own start-up.
    QVMainControllerOptions options;
    options.isRoot = [] { return false; };
    options.exitProcess = [](int) {};
    options.launchMonitor = [] {};
    options.relaunch = [] {};
    options.expectedPortFileOwner = 0;
    options.useSystemBus = false;
    options.backupTab = &QVMainControllerBackupHost::makeTab;
    options.settingsTab = &SettingsTab::makeTab;
    AnswerYes answer;
    auto controller = std::make_unique<QVMainController>(options);
    controller->setAlertPresenter(&answer);
    ASSERT_TRUE(controller->awakeFromNib());
    auto bridge = std::make_unique<QVSignInBridge>(controller.get());
    controller->mainWindow()->resize(1000, 700);
    controller->mainWindow()->show();
    controller->connectToDaemon();
    auto *view = dynamic_cast<BackupViewController *>(controller->views().backup);
    ASSERT_NE(view, nullptr);
    bridge->start();
    QVLoginPanel *login = bridge->panel();
    login->userField()->setText(kUser);
    login->passwordField()->setText(kPassword);
    login->signInButton()->click();
    ASSERT_TRUE(nettest::waitFor(
        [&] { return !bridge->login().isValidating() && bridge->login().isPerformLoginDone(); }, 60000))
        << bridge->login().lastError().toStdString();
    ASSERT_TRUE(nettest::waitFor([&] { return controller->connected(); }, 30000));
    ASSERT_TRUE(PropertyList::write(QVSupportFileManager::idFileManager()->pathForApplicationFile(35),
                                    QVariantMap{{"dedup", "off"}}));

    // The backup starts slow (1 %, some 330 KB/s) from the account's entry of the profile's file.
    const QString account = kUser;
    ASSERT_TRUE(BandwidthSettingsStore(BandwidthSettingsStore::profilePath(), account, true)
                    .save({false, 1, 25, 100})
                    .written);
    const QString big = bundle.home() + "/Documents/Large/big.bin";
    QDir().mkpath(QFileInfo(big).path());
    QByteArray content(12 * 1024 * 1024, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 7919) >> 5);
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QString noSystemNames = bundle.pathForKey("ExcludeSystemFilePath");
    QFile(noSystemNames).open(QIODevice::WriteOnly);
    ASSERT_TRUE(BackupSetFiles::writeArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(20),
                                           {QFileInfo(big).path()}));
    controller->mTabViewController()->displayBackupView();
    view->startBackupImmdtly()->click();

    // The run's throttle file shows the slow value while the file moves.
    const QString runs = bundle.relocated("/var/lib/Quarvel/Runs");
    QString throttleFile;
    const auto readThrottle = [&] {
        if (throttleFile.isEmpty()) {
            QDirIterator it(runs, {"ZPThrottle"}, QDir::Files, QDirIterator::Subdirectories);
            if (it.hasNext())
                throttleFile = it.next();
        }
        QFile file(throttleFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };
    ASSERT_TRUE(nettest::waitFor([&] { return readThrottle() == "1"; }, 120000))
        << "throttle file: " << throttleFile.toStdString() << " alerts: " << answer.shown.join(" | ").toStdString();
    ASSERT_TRUE(view->mBackupRunning());

    // The settings tab's Bandwidth section: 10 %, Save Settings.
    auto *settings = dynamic_cast<SettingsViewController *>(controller->views().settings);
    ASSERT_NE(settings, nullptr);
    settings->showSection(3);
    settings->bandwidthView()->throttleSlider()->setValue(10);
    EXPECT_TRUE(settings->isDirtyWindow());
    settings->saveButton()->click();
    EXPECT_TRUE(nettest::waitFor([&] { return readThrottle() == "10"; }, 20000)) << readThrottle().toStdString();
    ASSERT_TRUE(nettest::waitFor([&] { return !view->mBackupRunning(); }, 180000));
    EXPECT_TRUE(answer.shown.isEmpty()) << answer.shown.join(" | ").toStdString();

    ServiceFileStore store(service.storeDir());
    const ServiceBucket::Entry *entry = nullptr;
    const auto stored = store.bucket(kUser, "home").list("/", true, false);
    for (const ServiceBucket::Entry &candidate : stored)
        if (candidate.path.endsWith("/Documents/Large/big.bin"))
            entry = &candidate;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->latest().blob, ServiceBlobStore::hashBytes(content).sha256);

    bridge.reset();
    controller.reset();
    qunsetenv("ZP_CONSOLE_USER");
}
