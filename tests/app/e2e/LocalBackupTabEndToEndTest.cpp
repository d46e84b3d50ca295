#include "LoopbackService.h"
#include "NetworkTestSupport.h"
#include "TestBundle.h"
#include "TestFiles.h"
#include "account/QVSupportFileManager.h"
#include "localbackup/LocalBackupTab.h"
#include "localbackup/LocalBackupViewController.h"
#include "network/QVEngineLink.h"
#include "onlinebackup/BackupSetFiles.h"
#include "platform/MountTable.h"
#include "platform/PropertyList.h"
#include "platform/SystemLocations.h"
#include "scheduler/SchedulerTab.h"
#include "scheduler/SchedulerViewController.h"
#include "shell/QVMainController.h"
#include "shell/QVSignInBridge.h"
#include "signin/QVLoginPanel.h"
#include "views/QVAlertPresenter.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("local@example.com");
const QString kPassword = QStringLiteral("local pass");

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

// Drops file URLs onto a widget as a file manager would.
void dropPaths(QWidget *target, const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
}

} // namespace

// A temporary folder mounted as a drive stands in for a disk. The application offscreen signs in
// to the stand-in service with the real engine running; the test picks the drive in the local
// tab and drops a folder onto its set table.
class LocalBackupTabEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the engine runs only as root";
        prepare();
    }
    void prepare();
    void TearDown() override
    {
        bridge.reset();
        controller.reset();
        if (engine.state() != QProcess::NotRunning) {
            engine.terminate();
            engine.waitForFinished(10000);
        }
        if (!untrust.isEmpty())
            QFile::remove(untrust);
        servicePtr.reset();
        qunsetenv("ZP_CONSOLE_USER");
    }
    void expectCopiesOnDrive();

    // Made after the application object: the service would make a plain one.
    std::unique_ptr<LoopbackService> servicePtr;
    std::unique_ptr<TestBundle> bundle;
    QProcess engine;
    QString untrust, drive, sample;
    AnswerYes answer;
    std::unique_ptr<QVMainController> controller;
    std::unique_ptr<QVSignInBridge> bridge;
    LocalBackupViewController *view = nullptr;
    QMap<QString, QByteArray> files;
    QList<int> types, startTypes;
};

void LocalBackupTabEndToEnd::prepare()
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "app_e2e_tests";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    qputenv("ZP_CONSOLE_USER", consoleName().toLocal8Bit());
    servicePtr = std::make_unique<LoopbackService>();
    LoopbackService &service = *servicePtr;
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 0));
    QVariantMap overrides = service.bundleOverrides();
    overrides.insert("ExecuterPathVorn", binDir() + "/qvornutil");
    overrides.insert("ExecuterPathDedupVorn", binDir() + "/qvornutil-dedup");
    bundle = std::make_unique<TestBundle>(MainBundle::Application::Windowed, overrides);
    TestBundle &bundle = *this->bundle;
    bundle.pathForKey("AppInterfaceTraceFilePath");

    // The engine's table, moved under the same temporary world.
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
    const QString trust = binDir() + "/../share/standins/trust/local-e2e-" + QString::number(::getpid()) + ".pem";
    QDir().mkpath(QFileInfo(trust).path());
    QFile::remove(trust);
    ASSERT_TRUE(QFile::copy(service.caPath(), trust));
    untrust = trust;

    // The drive: a folder below the volumes root with its line in the mount table.
    drive = SystemLocations::volumesRoot() + "/E2EDrive";
    QDir().mkpath(drive);
    TestFiles::write(MountTable::mountInfoPath(),
                     QStringLiteral("40 1 8:17 / %1 rw,relatime - ext4 /dev/sdb1 rw\n").arg(drive).toUtf8());

    QDir().mkpath(bundle.relocated("/var/log/Quarvel"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZP_BUNDLE_DIR", engineBundle);
    environment.insert("ZP_CONSOLE_USER", consoleName());
    environment.insert("HOME", bundle.root() + "/engine-home");
    engine.setProcessEnvironment(environment);
    engine.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    engine.setProcessChannelMode(QProcess::ForwardedChannels);
    engine.start(binDir() + "/ZazivurAvevez", {});
    ASSERT_TRUE(engine.waitForStarted(10000));
    const QString portFile = bundle.pathForKey("TCPPortFile");
    ASSERT_TRUE(nettest::waitFor([&] { return PropertyList::readDictionary(portFile).contains("port"); }, 30000));

    QVMainControllerOptions options;
    options.isRoot = [] { return false; };
    options.exitProcess = [](int) {};
    options.launchMonitor = [] {};
    options.relaunch = [] {};
    options.expectedPortFileOwner = 0;
    options.useSystemBus = false;
    options.localTab = &LocalBackupTab::makeTab;
    options.schedulerTab = &SchedulerTab::makeTab;
    controller = std::make_unique<QVMainController>(options);
    controller->setAlertPresenter(&answer);
    ASSERT_TRUE(controller->awakeFromNib());
    bridge = std::make_unique<QVSignInBridge>(controller.get());
    controller->mainWindow()->resize(1000, 700);
    controller->mainWindow()->show();
    controller->connectToDaemon();
    view = dynamic_cast<LocalBackupViewController *>(controller->views().local);
    ASSERT_NE(view, nullptr);
    QObject::connect(controller->TCPwithDaemon(), &QVEngineLink::progressReceived, [this](const QVariantMap &p) {
        types << p.value("progressType").toInt();
        startTypes << p.value("operationStartType").toInt();
    });
    bridge->start();
    QVLoginPanel *login = bridge->panel();
    login->userField()->setText(kUser);
    login->passwordField()->setText(kPassword);
    login->signInButton()->click();
    ASSERT_TRUE(nettest::waitFor(
        [&] { return !bridge->login().isValidating() && bridge->login().isPerformLoginDone(); }, 60000))
        << bridge->login().lastError().toStdString();
    ASSERT_TRUE(nettest::waitFor([&] { return controller->connected(); }, 30000));

    files = {{"/a.txt", "first file\n"}, {"/Inner/b.bin", QByteArray(70000, '\x5a') + "end"}};
    for (int i = 0; i < 20; ++i)
        files.insert(QStringLiteral("/Inner/n%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray(100 + i, char('a' + i)));
    sample = bundle.home() + "/Documents/LocalSample";
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        TestFiles::write(sample + it.key(), it.value());

    controller->mTabViewController()->selectItem(QVTabViewController::kLocalBackup);
    view->addVolumesToPopupButton();
    const int index = view->mVolumes()->findText("E2EDrive");
    ASSERT_GE(index, 0) << view->mVolumes()->count();
    view->mVolumes()->setCurrentIndex(index);
    emit view->mVolumes()->activated(index);
    ASSERT_EQ(QFile(QVSupportFileManager::idFileManager()->pathForApplicationFile(6)).exists(), true);
    dropPaths(view->mLocalBackupSetTableView()->viewport(), {sample});
    ASSERT_EQ(BackupSetFiles::readArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(22)),
              QStringList{sample});

}

// Backup Now on the local tab: the engine copies the folder to the drive, progress and summary show.
TEST_F(LocalBackupTabEndToEnd, ADroppedFolderIsCopiedToTheChosenDrive)
{
    view->mBackupNowButton()->click();
    ASSERT_TRUE(nettest::waitFor([&] { return view->mBackupCancelPanel()->isVisible(); }, 180000))
        << "no summary; progress types seen: " << QVariant(QVariantList(types.begin(), types.end())).toString().toStdString()
        << " alerts: " << answer.shown.join(" | ").toStdString();
    EXPECT_TRUE(types.contains(0) && types.contains(6));
    const QString summary = view->mBackupSummaryTextView()->toPlainText();
    EXPECT_TRUE(summary.contains(QStringLiteral("Files considered for backup: %1 \n").arg(files.size()))) << summary.toStdString();
    EXPECT_FALSE(view->mBackupRunning());

    expectCopiesOnDrive();
}

TEST_F(LocalBackupTabEndToEnd, AScheduleMadeInTheSchedulerTabIsStartedByTheEngine)
{
    controller->mTabViewController()->selectItem(QVTabViewController::kScheduler);
    auto *scheduler = dynamic_cast<SchedulerViewController *>(controller->views().scheduler);
    ASSERT_NE(scheduler, nullptr);
    scheduler->selectJob(ScheduleJobEditor::Job::Local);
    QDateTime start = QDateTime::currentDateTime().addSecs(60);
    scheduler->timePicker()->setTime(QTime(start.time().hour(), start.time().minute()));
    for (int day = 0; day < 7; ++day)
        scheduler->dayBox(day)->setChecked(true);
    ASSERT_TRUE(scheduler->saveSchedule());
    ASSERT_TRUE(nettest::waitFor([&] { return startTypes.contains(1) && view->mBackupRunning(); }, 240000))
        << "the engine's scheduler did not start the schedule";
    EXPECT_FALSE(view->interactiveOperation()) << "a scheduled start";
    ASSERT_TRUE(nettest::waitFor([&] { return types.contains(6) && !view->mBackupRunning(); }, 180000));
    expectCopiesOnDrive();
}

void LocalBackupTabEndToEnd::expectCopiesOnDrive()
{
    QMap<QString, QString> arrived;
    for (QDirIterator it(drive, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const qsizetype at = path.indexOf(QStringLiteral("/Documents/LocalSample/"));
        if (at >= 0)
            arrived.insert(path.mid(at + QStringLiteral("/Documents/LocalSample").size()), path);
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        ASSERT_TRUE(arrived.contains(it.key())) << it.key().toStdString() << " not on the drive";
        EXPECT_EQ(TestFiles::read(arrived.value(it.key())), it.value()) << it.key().toStdString();
    }
}
