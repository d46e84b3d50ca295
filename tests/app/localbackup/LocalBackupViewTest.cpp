#include "tests/app/localbackup/LoopbackWifiDevice.h"
#include "tests/app/onlinebackup/OnlineBackupTestSupport.h"
#include "tests/app/shell/RecordingViews.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/RecordingEnginePeer.h"
#include "tests/support/TreeTicks.h"

#include "app/localbackup/LocalBackupViewController.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/DedupBackupContainerViewController.h"
#include "app/onlinebackup/LocalTreeViewController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "app/shell/QVMainController.h"
#include "app/signin/QVAccountFiles.h"
#include "common/account/MultipleComputerState.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/LocalListingSource.h"

#include "app/views/EventCatcherView.h"
#include "app/views/QVTabViewController.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

namespace {

using namespace onlinebackuptest;

QString myName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("nobody");
}

struct ScriptedPresenter : QVAlertPresenter {
    QList<int> answers;
    QStringList shown;
    int present(const QVAlertRequest &request) override
    {
        shown << request.message;
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
};

struct ScriptedHost : QVMainControllerBackupHost {
    using QVMainControllerBackupHost::QVMainControllerBackupHost;
    QStringList calls;
    void displaySchedulerView() override { calls << QStringLiteral("scheduler"); }
    void refreshRestoreOnlineView() override {}
    void openURL(const QString &url) override { calls << QStringLiteral("open ") + url; }
    void postSessionSignal(const QString &name, const QVariantMap &info) override
    {
        calls << QStringLiteral("signal %1 %2").arg(name, info.value(QStringLiteral("object")).toString());
    }
};

QString file(int number)
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(number);
}

class LocalBackupViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        exclusionWidget = new QWidget;
        qputenv("ZP_CONSOLE_USER", myName().toLocal8Bit());
        volumes = prepareVolumes();
        User::sharedUser()->setVornUser(true);
        QVMainControllerOptions options;
        options.isRoot = [] { return false; };
        options.exitProcess = [](int) {};
        options.launchMonitor = [] {};
        options.relaunch = [] {};
        options.runDetached = [](const QString &, const QStringList &) {};
        options.expectedPortFileOwner = ::geteuid();
        options.useSystemBus = false;
        if (withBackupTab)
            options.backupTab = &QVMainControllerBackupHost::makeTab;
        options.localTab = [this](QVMainController &c) {
            host = std::make_unique<ScriptedHost>(c);
            LocalBackupViewOptions local;
            local.onlineBackupRunning = [this] { return onlineRunning; };
            local.reIndexInProgress = [this] { return reIndexing; };
            local.isUSB = [this](const QString &) { return usb; };
            local.isFAT = [this](const QString &) { return fat; };
            local.writable = [this](const QString &path) {
                return !path.endsWith(QStringLiteral("STICK")) || stickWritable;
            };
            local.destinations.drivePermissionsPath =
                bundle.root() + QStringLiteral("/DrivePermissions.plist");
            local.scheduler = [this] { return &views.scheduler; };
            local.restore = [this] { return &views.restore; };
            local.exclusions = [this] { return &views.exclude; };
            local.exclusionsWidget = [this] { return exclusionWidget.data(); };
            local.monitorRunning = [this] { return monitorRunning; };
            local.launchMonitor = [this] { host->calls << QStringLiteral("launch monitor"); };
            local.onlineDestinationButtonEnabled = [this](bool enabled) { onlineDestination << enabled; };
            local.discovery = discovery;
            // The space used is asked again on the next turn of the event loop after a run.
            local.usedSpaceDelay = std::chrono::milliseconds(0);
            view = new LocalBackupViewController(*host, local);
            return QVLocalTabParts{view, view};
        };
        controller = std::make_unique<QVMainController>(options);
        controller->setSignInHandler(&views.signIn);
        controller->setAlertPresenter(&presenter);
        ASSERT_TRUE(controller->awakeFromNib());
        const QString details = file(36);
        QDir().mkpath(QFileInfo(details).absolutePath());
        ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("Username"), kAccount}}));
        ASSERT_TRUE(peer.start(bundle.pathForKey(QStringLiteral("TCPPortFile"))));
        controller->loginSuccessfulWithDetails({}, {});
        ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return controller->connected(); }));
        ASSERT_TRUE(peer.waitForFrames(1));
        peer.clearFrames();
        view->stopTimer();
    }

    void TearDown() override
    {
        delete exclusionWidget.data();
        controller.reset();
        qunsetenv("ZP_CONSOLE_USER");
    }

    void writeSet(const QStringList &paths) { ASSERT_TRUE(BackupSetFiles::writeArray(file(22), paths)); }

    // Chooses a volume as the pop-up does and keeps the destination file.
    void choose(const QString &name)
    {
        view->addVolumesToPopupButton();
        view->chooseDestination(name);
    }

    QList<QVariantMap> framesOf(const QString &type, int expected)
    {
        peer.waitFor([&] { return peer.framesOfType(type).size() >= expected; }, expected ? 5000 : 300);
        QList<QVariantMap> data;
        for (const QVariantMap &frame : peer.framesOfType(type)) {
            QVariantMap request = frame.value(QStringLiteral("data")).toMap();
            // A start carries the token the application knows its run by; the rest is the request.
            if (type == QLatin1String("clientCoreOperation") &&
                request.value(QStringLiteral("actionType")).toInt() == 0) {
                EXPECT_FALSE(request.take(QStringLiteral("requestId")).toString().isEmpty());
            }
            data << request;
        }
        return data;
    }

    QVariantMap request(int action, const QString &volume = QStringLiteral("Backup"))
    {
        return {{QStringLiteral("operationType"), 1},
                {QStringLiteral("operationDetailedType"), 8},
                {QStringLiteral("actionType"), action},
                {QStringLiteral("operationData"), QVariantMap{{QStringLiteral("localBackupDestination"),
                                                               volumes + QStringLiteral("/") + volume}}},
                {QStringLiteral("profileName"), myName()},
                {QStringLiteral("userName"), kAccount},
                {QStringLiteral("operationStartType"), 0},
                {QStringLiteral("serverType"), 0}};
    }

    QVariantMap progress(int type, const QVariantMap &operationData = {}, const QVariantMap &extra = {})
    {
        QVariantMap message =
            RecordingEnginePeer::progressMessage({1, 8, kAccount, myName()}, type, operationData);
        message.insert(extra);
        return message;
    }

    void deliver(const QVariantMap &message)
    {
        controller->didReceiveIPCMessageOperationForProgress(message);
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    recording::Views views;
    ScriptedPresenter presenter;
    RecordingEnginePeer peer;
    std::unique_ptr<ScriptedHost> host;
    LocalBackupViewController *view = nullptr;
    std::unique_ptr<QVMainController> controller;
    QString volumes;
    bool onlineRunning = false, reIndexing = false, usb = false, fat = false, stickWritable = true;
    // The application's own backup tab too, with its online/local choice.
    bool withBackupTab = false;
    bool monitorRunning = false;
    QList<bool> onlineDestination; // the online view's destination button, as the tab set it
    QPointer<QWidget> exclusionWidget;
    WifiDeviceDiscovery::Options discovery; // no search unless a test points it at a loopback device
};

TEST_F(LocalBackupViewTest, ChoosingAVolumeKeepsItAsTheDestination)
{
    choose(QStringLiteral("Backup"));
    EXPECT_EQ(view->mVolumes()->currentText(), QStringLiteral("Backup"));
    EXPECT_EQ(QVAccountFiles::readText(file(6)).value_or(QString()), volumes + QStringLiteral("/Backup"));
    EXPECT_TRUE(QFileInfo::exists(file(4))) << "the volume is writable";

    stickWritable = false;
    choose(QStringLiteral("STICK"));
    EXPECT_EQ(QVAccountFiles::readText(file(6)).value_or(QString()),
              volumes + QStringLiteral("/alice/STICK"));
    EXPECT_FALSE(QFileInfo::exists(file(4)));
}

TEST_F(LocalBackupViewTest, TheDestinationWindowAppliesItsRowOnOkAndNothingOnCancel)
{
    choose(QStringLiteral("Backup"));
    User::sharedUser()->setMPCName(QStringLiteral("/Mac"));
    const QString state = file(QVAccountFiles::MultiplePCStateFilePath);
    ASSERT_TRUE(PropertyList::write(
        state, QVariantMap{{kAccount, QVariantMap{{QStringLiteral("MultipleMacFolderName"),
                                                   QStringLiteral("/Mac")}}}}));
    QDir().mkpath(QFileInfo(file(QVAccountFiles::DeviceInfoPath)).absolutePath());
    ASSERT_TRUE(PropertyList::write(file(QVAccountFiles::DeviceInfoPath),
                                    QVariantMap{{QStringLiteral("device_id"), QStringLiteral("abcdDEV1wxyz")},
                                                {QStringLiteral("server_root"), QStringLiteral("SR")}}));
    // Answers the modal window once it runs: picks the row named `name` and presses OK or Cancel.
    const auto answer = [this](const QString &name, bool ok) {
        QTimer::singleShot(0, view, [this, name, ok] {
            LocalBackupLocationWindow *window = view->localBackupLocation();
            QTableWidget *table = window->volumesTableView();
            EXPECT_EQ(table->selectedItems().value(0) ? table->selectedItems().value(0)->text() : QString(),
                      view->mLocalVolume())
                << "the current destination is selected when the window opens";
            const QList<QTableWidgetItem *> rows = table->findItems(name, Qt::MatchExactly);
            ASSERT_EQ(rows.size(), 1);
            table->selectRow(rows.first()->row());
            ok ? window->accept() : window->reject();
        });
    };

    answer(QStringLiteral("STICK"), false);
    view->localBackupLocationButton()->click();
    EXPECT_EQ(view->mLocalVolume(), QStringLiteral("Backup"));
    EXPECT_EQ(QVAccountFiles::readText(file(6)).value_or(QString()), volumes + QStringLiteral("/Backup"));

    views.log.calls.clear();
    answer(QStringLiteral("STICK"), true);
    view->localBackupLocationButton()->click();
    // The restore view lists the devices of the new dbpaths.xml.
    EXPECT_TRUE(views.log.calls.contains(QStringLiteral("restore.selectLocalRestoreDestination()")));
    EXPECT_EQ(view->mLocalVolume(), QStringLiteral("STICK"));
    EXPECT_EQ(view->mVolumes()->currentText(), QStringLiteral("STICK"));
    EXPECT_EQ(QVAccountFiles::readText(file(6)).value_or(QString()),
              volumes + QStringLiteral("/alice/STICK"));
    // Stored in the user's own file, starting from the machine-wide entry.
    EXPECT_EQ(LocalBackupDestinations::fetchVolumeName(MultipleComputerState::readOwn(), kAccount),
              QStringLiteral("STICK"));
    EXPECT_TRUE(
        LocalBackupDestinations::fetchVolumeName(MultipleComputerState::readFile(state), kAccount).isNull());
    const QByteArray paths =
        TestFiles::read(volumes + QStringLiteral("/alice/STICK/.QuarvelLDB/dbpaths.xml"));
    EXPECT_TRUE(paths.contains("serverroot=\"SR\" deviceid=\"DEV1\" dbpath=\"/LDBNEW/SR/") &&
                paths.contains("nickname=\"Mac\""))
        << paths.toStdString();
}

// Every volume change reaches the restore view's local sources; losing the destination stops a
// re-index of its listing and keeps it chosen, until another destination is stored.
TEST_F(LocalBackupViewTest, AMissingDestinationStaysChosenUntilAnotherIsStored)
{
    choose(QStringLiteral("Backup"));
    views.log.calls.clear();
    view->updateVolumes(false, volumes + QStringLiteral("/Dock"));
    EXPECT_EQ(views.log.of(QStringLiteral("restore.")),
              QStringList{QStringLiteral("restore.selectLocalRestoreDestination()")});
    views.log.calls.clear();
    views.restore.running = true;
    view->updateVolumes(true, volumes + QStringLiteral("/Dock"));
    EXPECT_TRUE(views.log.of(QStringLiteral("restore.")).isEmpty())
        << "a running restore keeps its source: " << views.log.calls.join(QLatin1Char('|')).toStdString();
    views.restore.running = false;

    views.log.calls.clear();
    ASSERT_TRUE(QDir(volumes + QStringLiteral("/Backup")).removeRecursively());
    view->updateVolumes(false, volumes + QStringLiteral("/Backup"));
    EXPECT_EQ(views.log.of(QStringLiteral("restore.")),
              (QStringList{QStringLiteral("restore.stopReIndexing()"),
                           QStringLiteral("restore.selectLocalRestoreDestination()")}));
    EXPECT_EQ(view->mVolumes()->currentText(), QStringLiteral("Backup"));

    choose(QStringLiteral("STICK"));
    EXPECT_EQ(view->mVolumes()->findText(QStringLiteral("Backup")), -1);
    EXPECT_EQ(view->mVolumes()->currentText(), QStringLiteral("STICK"));
    EXPECT_EQ(QVAccountFiles::readText(file(6)).value_or(QString()),
              volumes + QStringLiteral("/alice/STICK"));
}

class LocalBackupDiscoveryTest : public LocalBackupViewTest {
protected:
    void SetUp() override
    {
        ensureApplication();
        device = std::make_unique<LoopbackWifiDevice>();
        discovery.group = QHostAddress::LocalHost;
        discovery.port = device->udp.localPort();
        discovery.roundMs = 60000;
        LocalBackupViewTest::SetUp();
    }
    std::unique_ptr<LoopbackWifiDevice> device;
};

// The destination window of a storage-service account searches for Wi-Fi storage devices, lists
// what it finds beside the volumes, searches again on its refresh button and stops on closing.
TEST_F(LocalBackupDiscoveryTest, TheDestinationWindowListsWifiDevicesItFinds)
{
    choose(QStringLiteral("Backup"));
    QTimer::singleShot(0, view, [this] {
        LocalBackupLocationWindow *window = view->localBackupLocation();
        EXPECT_TRUE(window->refreshIndicator()->isVisible());
        EXPECT_FALSE(window->locationRefresh()->isEnabled());
        QTableWidget *table = window->volumesTableView();
        EXPECT_TRUE(RecordingEnginePeer::waitFor([table] {
            return !table->findItems(QStringLiteral("My Passport"), Qt::MatchExactly).isEmpty();
        }));
        ASSERT_FALSE(table->selectedItems().isEmpty());
        EXPECT_EQ(table->selectedItems().first()->text(), QStringLiteral("Backup")) << "the selection stays";
        view->wifiDiscovery()->closeconnection();
        EXPECT_FALSE(window->refreshIndicator()->isVisible());
        QTest::mouseClick(window->locationRefresh(), Qt::LeftButton);
        EXPECT_TRUE(RecordingEnginePeer::waitFor([this] { return device->requests.size() == 2; }));
        window->reject();
    });
    view->localBackupLocationButton()->click();
    EXPECT_EQ(device->requests.value(0), WifiDeviceDiscovery::searchRequest());
    EXPECT_FALSE(view->wifiDiscovery()->isSearching()) << "closing the window ends the search";
    EXPECT_EQ(view->mLocalVolume(), QStringLiteral("Backup"));

    // Other accounts keep to their volumes.
    User::sharedUser()->setVornUser(false);
    QTimer::singleShot(0, view, [this] { view->localBackupLocation()->reject(); });
    view->localBackupLocationButton()->click();
    EXPECT_EQ(device->requests.size(), 2);
}

TEST_F(LocalBackupViewTest, TheSpaceUsedOnTheDestinationIsShownAndKept)
{
    struct Source : LocalListingSource {
        QVariantMap answer;
        explicit Source(QVariantMap a) : answer(std::move(a)) {}
        Answer fetchChildrenForPath(const QVariantMap &) override { return {}; }
        QVariantMap getProperties(const QVariantMap &) override { return answer; }
    };
    const QString kept = file(QVAccountFiles::Catalogue::LocalDriveUsedSpace);
    const auto ask = [&](const QVariantMap &answer) {
        LocalListingSource::installFactory([answer] { return std::make_unique<Source>(answer); });
        // The user clicks the figure.
        auto *catcher = view->mSpaceUsedLabel()->findChild<EventCatcherView *>();
        EXPECT_NE(catcher, nullptr);
        if (catcher)
            QTest::mouseClick(catcher, Qt::LeftButton);
        return RecordingEnginePeer::waitFor(
            [&] { return view->localBackupSpaceProgressIndicator()->isHidden(); });
    };
    choose(QStringLiteral("Backup")); // the destination change asks once on its own
    ASSERT_TRUE(
        RecordingEnginePeer::waitFor([&] { return view->localBackupSpaceProgressIndicator()->isHidden(); }));
    ASSERT_TRUE(ask({{QStringLiteral("Status"), QStringLiteral("Success")},
                     {QStringLiteral("fileSize"), QStringLiteral("2048")}}));
    EXPECT_EQ(view->mSpaceUsedLabel()->text(),
              QStringLiteral("Space used: ") + ZPUtilityBase::formatedFileSizeAsString(2048));
    EXPECT_EQ(TestFiles::read(kept), "2048");

    // Still counting: the figure and the file stay.
    ASSERT_TRUE(ask({{QStringLiteral("Status"), QStringLiteral("Success")},
                     {QStringLiteral("fileSize"), QStringLiteral("-2")}}));
    EXPECT_EQ(view->mSpaceUsedLabel()->text(),
              QStringLiteral("Space used: ") + ZPUtilityBase::formatedFileSizeAsString(2048));
    EXPECT_EQ(TestFiles::read(kept), "2048");

    ASSERT_TRUE(ask({{QStringLiteral("Status"), QStringLiteral("Failure")},
                     {QStringLiteral("ErrorMssg"), QStringLiteral("gone")}}));
    EXPECT_EQ(view->mSpaceUsedLabel()->text(), QStringLiteral("Space used: 0 bytes"));

    // A re-index rebuilds the database: nothing is asked and the label stays.
    reIndexing = true;
    ASSERT_TRUE(ask({{QStringLiteral("Status"), QStringLiteral("Success")},
                     {QStringLiteral("fileSize"), QStringLiteral("9")}}));
    EXPECT_EQ(view->mSpaceUsedLabel()->text(), QStringLiteral("Space used: 0 bytes"));
    LocalListingSource::installFactory({});
}

TEST_F(LocalBackupViewTest, BackupNowChecksInOrderAndSendsOneRequestOrNone)
{
    struct Case {
        const char *name;
        QStringList set;
        QString drive;
        bool online, reindex, locked, isUsb, isFat, keepDestinationFile, stickOk;
        QList<int> answers;
        QString alert; // the first alert's start, or empty for none
        bool sent;
    };
    const QString hosts = QStringLiteral("/etc/hosts");
    const Case cases[] = {
        {"online backup runs",
         {hosts},
         "Backup",
         true,
         false,
         false,
         false,
         false,
         true,
         true,
         {0},
         "Backup is in progress. Would you like to schedule",
         false},
        {"re-index runs",
         {hosts},
         "Backup",
         false,
         true,
         false,
         false,
         false,
         true,
         true,
         {},
         "Unable to proceed as database re-indexing",
         false},
        {"empty set",
         {},
         "Backup",
         false,
         false,
         false,
         false,
         false,
         true,
         true,
         {},
         "Please select file(s)",
         false},
        {"empty locked set", {}, "Backup", false, false, true, false, false, true, true, {}, "", false},
        {"ejected drive",
         {hosts},
         "Gone",
         false,
         false,
         false,
         false,
         false,
         true,
         true,
         {},
         "Selected destination volume has been ejected",
         false},
        {"no destination file",
         {hosts},
         "Backup",
         false,
         false,
         false,
         false,
         false,
         false,
         true,
         {},
         "Please select destination volume.",
         false},
        {"unwritable destination",
         {hosts},
         "STICK",
         false,
         false,
         false,
         false,
         false,
         true,
         false,
         {},
         "Selected destination volume doesn't have proper permission",
         false},
        {"usb fat, no",
         {hosts},
         "STICK",
         false,
         false,
         false,
         true,
         true,
         true,
         true,
         {0},
         "You have selected 'STICK' volume for local backup. Would you like to proceed?\n\nNote: This is a "
         "FAT32",
         false},
        {"usb, yes",
         {hosts},
         "STICK",
         false,
         false,
         false,
         true,
         false,
         true,
         true,
         {1},
         "You have selected 'STICK' volume for local backup. Would you like to proceed?",
         true},
        {"fixed disk", {hosts}, "Backup", false, false, false, false, false, true, true, {}, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearFrames();
        presenter.shown.clear();
        presenter.answers = c.answers;
        onlineRunning = c.online;
        reIndexing = c.reindex;
        usb = c.isUsb;
        fat = c.isFat;
        stickWritable = true;
        writeSet(c.set);
        PropertyList::write(file(119), QVariantMap{{QStringLiteral("LocalBackupSet"), c.locked}});
        view->checkFoLocalBackupsetLock();
        choose(c.drive == QLatin1String("Gone") ? QStringLiteral("Backup") : c.drive);
        view->destinations().setMLocalVolume(c.drive);
        stickWritable = c.stickOk;
        if (!c.keepDestinationFile)
            QFile::remove(file(6));
        view->backupNow();
        if (c.alert.isEmpty())
            EXPECT_TRUE(presenter.shown.isEmpty()) << presenter.shown.join(" | ").toStdString();
        else {
            ASSERT_FALSE(presenter.shown.isEmpty());
            EXPECT_TRUE(presenter.shown.first().startsWith(c.alert)) << presenter.shown.first().toStdString();
        }
        const QList<QVariantMap> frames = framesOf(QStringLiteral("clientCoreOperation"), c.sent ? 1 : 0);
        if (c.sent) {
            ASSERT_EQ(frames.size(), 1);
            EXPECT_EQ(
                frames.first(),
                request(0, c.drive == QLatin1String("STICK") ? QStringLiteral("alice/STICK") : c.drive));
            EXPECT_TRUE(view->progressBox()->isVisibleTo(view));
        } else {
            EXPECT_TRUE(frames.isEmpty());
        }
        deliver(progress(6, {{QStringLiteral("completionStatus"), 0}}));
    }
    EXPECT_EQ(host->calls, QStringList{}) << "No to the scheduling question opens nothing";
}

// A Backup Now the engine keeps until the account's running backup ends: the panel says it waits
// for that backup until the kept run's first frame.
TEST_F(LocalBackupViewTest, AKeptStartSaysItWaitsUntilItsRunBegins)
{
    writeSet({QStringLiteral("/etc/hosts")});
    choose(QStringLiteral("Backup"));
    view->destinations().setMLocalVolume(QStringLiteral("Backup"));
    view->backupNow();
    ASSERT_EQ(framesOf(QStringLiteral("clientCoreOperation"), 1).size(), 1);
    ASSERT_TRUE(view->progressBox()->isVisibleTo(view));
    peer.send(QStringLiteral("operationQueued"), RecordingEnginePeer::queuedAnswer({1, 8, kAccount, myName()}));
    const QString waiting =
        QStringLiteral("Waiting for the backup in progress to end. This backup starts right after it.");
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return view->mProcessStatusLabel()->text() == waiting; }))
        << view->mProcessStatusLabel()->text().toStdString();
    EXPECT_TRUE(presenter.shown.isEmpty()) << "a kept start is no refusal";
    deliver(progress(0));
    EXPECT_TRUE(view->mBackupRunning());
    EXPECT_NE(view->mProcessStatusLabel()->text(), waiting);
}

TEST_F(LocalBackupViewTest, TheStartUpVolumeIsRefusedOnlyWhenTheSetHoldsIt)
{
    const QString boot = SelectionPaths::bootVolumeName();
    QDir().mkpath(volumes + QStringLiteral("/") + boot);
    view->destinations().setMLocalVolume(boot);
    QVAccountFiles::writeText(file(6), volumes + QStringLiteral("/") + boot);
    writeSet({QStringLiteral("/")});
    view->backupNow();
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(presenter.shown.first().startsWith(QStringLiteral("You cannot select '") + boot));
    EXPECT_TRUE(framesOf(QStringLiteral("clientCoreOperation"), 0).isEmpty());

    writeSet({QStringLiteral("/etc/hosts")});
    presenter.shown.clear();
    view->backupNow();
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_EQ(framesOf(QStringLiteral("clientCoreOperation"), 1).size(), 1);
}

TEST_F(LocalBackupViewTest, PauseResumeStopAndTheScheduledStopSendTheirRequests)
{
    choose(QStringLiteral("Backup"));
    view->pauseLocalBackup();
    EXPECT_TRUE(view->isPaused());
    EXPECT_EQ(view->mPauseButton()->text(), QStringLiteral("Resume"));
    view->pauseLocalBackup();
    view->stopProcess();
    EXPECT_EQ(view->mProcessStatusLabel()->text(), QStringLiteral("Stopping local backup operation..."));
    view->sendScheduleStopForUser(kAccount);
    const QList<QVariantMap> frames = framesOf(QStringLiteral("clientCoreOperation"), 4);
    ASSERT_EQ(frames.size(), 4);
    EXPECT_EQ(frames.at(0), request(1));
    EXPECT_EQ(frames.at(1), request(2));
    EXPECT_EQ(frames.at(2), request(3));
    EXPECT_EQ(frames.at(3), request(3)) << "the scheduled stop is built whole by the view";
}

TEST_F(LocalBackupViewTest, ProgressRunsThroughTheLooksAndEndsWithTheSummary)
{
    deliver(progress(0));
    EXPECT_TRUE(view->mBackupRunning());
    EXPECT_TRUE(view->mProgressIndicator()->isVisibleTo(view));
    EXPECT_FALSE(view->mBackupNowButton()->isEnabled());
    deliver(progress(3));
    EXPECT_TRUE(view->mBackupRunning()) << "a retry type is ignored";
    deliver(progress(2));
    EXPECT_TRUE(view->mLevelIndicator()->isVisibleTo(view));
    deliver(progress(1, {{QStringLiteral("progressData"),
                          QVariantMap{{QStringLiteral("percentage"), 42},
                                      {QStringLiteral("elapsedtime"), QStringLiteral("00:00:05")},
                                      {QStringLiteral("filename"), QStringLiteral("/etc/hosts")},
                                      {QStringLiteral("tansferMode"), QStringLiteral("Sync")},
                                      {QStringLiteral("filesize"), QStringLiteral("1 KB")},
                                      {QStringLiteral("totalFileCount"), 7}}}}));
    EXPECT_EQ(view->mLevelIndicator()->value(), 42);
    EXPECT_EQ(view->mPercentageLabel()->text(), QStringLiteral("42 %"));
    EXPECT_EQ(view->mFilePathLabel()->text(), QStringLiteral(" /etc/hosts  (1 KB)"))
        << "a sync mode is left out";
    EXPECT_EQ(view->mElapsedTime()->text(), QStringLiteral("Elapsed Time: 00:00:05"));
    EXPECT_EQ(view->totalFileCount(), 7);
    deliver(progress(4));
    EXPECT_TRUE(view->isPaused());
    deliver(progress(5));
    EXPECT_FALSE(view->isPaused());

    const QVariantMap stats{
        {QStringLiteral("startTime"), QStringLiteral("dec 15, 2026 10:00:00 am")},
        {QStringLiteral("endTime"), QStringLiteral("Dec 15, 2026 10:01:00 AM")},
        {QStringLiteral("fileCountConsideredForEngine"), 3},
        {QStringLiteral("fileCountSyncForEngine"), 1},
        {QStringLiteral("fileCountSuccessForEngine"), 2},
        {QStringLiteral("totalBackedUpFileSizeForEngine"), 0},
        {QStringLiteral("fileCountFailureForEngine"), 1},
        {QStringLiteral("errorString"),
         QStringLiteral("Backup failed since the selected disk for local backup was ejected")},
        {QStringLiteral("DidFailureCountMismatchOccur"), true}};
    deliver(progress(6, {{QStringLiteral("completionStatus"), 1},
                         {QStringLiteral("shouldShowDisplaySummary"), true},
                         {QStringLiteral("statsData"), stats}}));
    EXPECT_FALSE(view->mBackupRunning());
    EXPECT_FALSE(view->progressBox()->isVisibleTo(view));
    EXPECT_TRUE(view->mBackupCancelPanel()->isVisible());
    EXPECT_EQ(view->mBackupCancelPanel()->windowTitle(), QStringLiteral("Local Backup"))
        << "titled by its run, not as an online backup";
    const QString text = view->mBackupSummaryTextView()->toPlainText();
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("Start Time: DEC 15, 2026 10:00:00 AM \nEnd  Time: Dec 15, 2026 10:01:00 AM \n\n"
                       "Files considered for backup: 3 \nFiles already present in your device: 1 \n"
                       "Files backed up now: 2, Size: ")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(
        QStringLiteral("Files failed to backup: 1\nBackup failed since the selected disk for local "
                       "backup was ejected.\nSome files / folders could not be backed up due "
                       "to an unexpected error.")))
        << text.toStdString();
}

TEST_F(LocalBackupViewTest, ARunLocksTheNameExclusionsAndOnlineDestinationAndItsEndShowsTheRefreshGuide)
{
    QVTabViewController *tab = controller->mTabViewController();
    ASSERT_NE(tab, nullptr);
    tab->setDisplayRefreshGuide(false);
    QVViewSet set = controller->views();
    set.settings = &views.settings;
    set.exclude = &views.exclude;
    controller->setViews(set);
    views.log.calls.clear();
    deliver(progress(0));
    EXPECT_EQ(views.log.of(QStringLiteral("setMpcNameEnabled")),
              QStringList{QStringLiteral("settings.setMpcNameEnabled(0)")});
    EXPECT_EQ(views.log.of(QStringLiteral("setSaveButtonEnabled")),
              QStringList{QStringLiteral("exclude.setSaveButtonEnabled(0)")});
    EXPECT_EQ(onlineDestination, QList<bool>{false});
    EXPECT_TRUE(view->isLocalBackupRunningChkForRefreshGuide());

    // A run that found files already on the device: its summary points at the refreshed listing.
    views.log.calls.clear();
    deliver(progress(
        6, {{QStringLiteral("completionStatus"), 0},
            {QStringLiteral("shouldShowDisplaySummary"), true},
            {QStringLiteral("statsData"), QVariantMap{{QStringLiteral("fileCountSyncForEngine"), 4}}}}));
    EXPECT_EQ(views.log.of(QStringLiteral("setMpcNameEnabled")),
              QStringList{QStringLiteral("settings.setMpcNameEnabled(1)")});
    EXPECT_EQ(views.log.of(QStringLiteral("setSaveButtonEnabled")),
              QStringList{QStringLiteral("exclude.setSaveButtonEnabled(1)")});
    EXPECT_EQ(onlineDestination, (QList<bool>{false, true}));
    EXPECT_TRUE(tab->displayRefreshGuide());
    EXPECT_FALSE(view->isLocalBackupRunningChkForRefreshGuide());

    // Without that count (or with the summary not shown) the guide is left as it was.
    tab->setDisplayRefreshGuide(false);
    deliver(progress(0));
    deliver(progress(6, {{QStringLiteral("completionStatus"), 0},
                         {QStringLiteral("shouldShowDisplaySummary"), true},
                         {QStringLiteral("statsData"), QVariantMap{}}}));
    EXPECT_FALSE(tab->displayRefreshGuide());
    EXPECT_TRUE(view->isLocalBackupRunningChkForRefreshGuide());
}

// The engine's older "Progress" messages, [data, state], as the shell hands them on.
TEST_F(LocalBackupViewTest, OlderProgressMessagesRunTheSameLooksAndEndsInTheSummary)
{
    struct Source : LocalListingSource {
        Answer fetchChildrenForPath(const QVariantMap &) override { return {}; }
        QVariantMap getProperties(const QVariantMap &) override
        {
            return {{QStringLiteral("Status"), QStringLiteral("Success")},
                    {QStringLiteral("fileSize"), QStringLiteral("4096")}};
        }
    };
    choose(QStringLiteral("Backup"));
    ASSERT_TRUE(
        RecordingEnginePeer::waitFor([&] { return view->localBackupSpaceProgressIndicator()->isHidden(); }));
    QVTabViewController *tab = controller->mTabViewController();
    ASSERT_NE(tab, nullptr);
    tab->setDisplayRefreshGuide(false);
    QVViewSet set = controller->views();
    set.settings = &views.settings;
    controller->setViews(set);
    views.log.calls.clear();

    // A run another client started: its first data builds the running look.
    view->setMOtherClient(true);
    view->didreceiveProgressMessage({QVariantMap{{QStringLiteral("showPercentage"), true},
                                                 {QStringLiteral("Pause"), true},
                                                 {QStringLiteral("percentage"), 30}},
                                     QStringLiteral("InProgress")});
    EXPECT_TRUE(view->mBackupRunning());
    EXPECT_TRUE(view->isPaused());
    EXPECT_EQ(view->mLevelIndicator()->value(), 30);
    EXPECT_EQ(view->mProcessStatusLabel()->text(), QStringLiteral("Local backup is in progress..."));
    EXPECT_EQ(views.log.of(QStringLiteral("setMpcNameEnabled")),
              QStringList{QStringLiteral("settings.setMpcNameEnabled(0)")});

    // Its end: the summary of the stored files, the refresh guide and the space used asked again.
    LocalListingSource::installFactory([] { return std::make_unique<Source>(); });
    view->didreceiveProgressMessage(
        {QVariantMap{{QStringLiteral("Profile"), myName()},
                     {QStringLiteral("StartTime"), QStringLiteral("dec 15, 2026 10:00:00 am")},
                     {QStringLiteral("succesFileCount"), 2},
                     {QStringLiteral("incSuccessFileCount"), 5},
                     {QStringLiteral("TotalBackedupSize"), 0}},
         QStringLiteral("Success")});
    EXPECT_FALSE(view->mBackupRunning());
    EXPECT_TRUE(tab->displayRefreshGuide());
    ASSERT_TRUE(view->mBackupCancelPanel()->isVisible());
    const QString text = view->mBackupSummaryTextView()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Start Time: DEC 15, 2026 10:00:00 AM \n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral("Files already present in your device: 5 \nFiles backed up now: 2, Size: ")))
        << text.toStdString();
    EXPECT_TRUE(RecordingEnginePeer::waitFor([&] {
        return view->mSpaceUsedLabel()->text() ==
               QStringLiteral("Space used: ") + ZPUtilityBase::formatedFileSizeAsString(4096);
    })) << view->mSpaceUsedLabel()->text().toStdString();
    LocalListingSource::installFactory({});
    view->mBackupCancelPanel()->hide();

    // A scheduled run ends without a summary; a run cancelled for a set change too.
    view->setMInteractiveOperation(false);
    view->didreceiveProgressMessage({QVariantMap{}, QStringLiteral("Start")});
    view->didreceiveProgressMessage(
        {QVariantMap{{QStringLiteral("Profile"), myName()}}, QStringLiteral("Success")});
    EXPECT_FALSE(view->mBackupCancelPanel()->isVisible());
    EXPECT_TRUE(view->interactiveOperation());
    view->didreceiveProgressMessage({QVariantMap{}, QStringLiteral("Start")});
    view->didreceiveProgressMessage(
        {QVariantMap{{QStringLiteral("Profile"), myName()}, {QStringLiteral("IsBackupSetChange"), 1}},
         QStringLiteral("Cancel")});
    EXPECT_FALSE(view->mBackupCancelPanel()->isVisible());
    // A failure names its reason.
    view->didreceiveProgressMessage({QVariantMap{}, QStringLiteral("Start")});
    view->didreceiveProgressMessage(
        {QVariantMap{{QStringLiteral("Profile"), myName()},
                     {QStringLiteral("ErrorString"), QStringLiteral("disk full")}},
         QStringLiteral("FailWithError")});
    ASSERT_TRUE(view->mBackupCancelPanel()->isVisible());
    EXPECT_TRUE(view->mBackupSummaryTextView()->toPlainText().endsWith(
        QStringLiteral("\nUnable to continue the operation. \nReason: disk full.")));
}

// How the older endings leave the tab: the used space is asked later, never at once; a run
// refused for the quota keeps its start controls; a run of another client that ends before any
// of its data came gets the running look with an empty status before the idle one.
TEST_F(LocalBackupViewTest, OlderEndingsResetTheirOwnControlsAndAskForTheUsedSpaceLater)
{
    struct Source : LocalListingSource {
        Answer fetchChildrenForPath(const QVariantMap &) override { return {}; }
        QVariantMap getProperties(const QVariantMap &) override
        {
            return {{QStringLiteral("Status"), QStringLiteral("Success")},
                    {QStringLiteral("fileSize"), QStringLiteral("8192")}};
        }
    };
    choose(QStringLiteral("Backup"));
    ASSERT_TRUE(
        RecordingEnginePeer::waitFor([&] { return view->localBackupSpaceProgressIndicator()->isHidden(); }));
    LocalListingSource::installFactory([] { return std::make_unique<Source>(); });
    const QString asked = QStringLiteral("Space used: ") + ZPUtilityBase::formatedFileSizeAsString(8192);
    view->setMInteractiveOperation(false); // no summary panel in the way

    struct Case {
        const char *state;
        bool otherClient;
    };
    for (const Case &c : {Case{"Success", false}, Case{"Cancel", true}, Case{"FailWithError", false}}) {
        SCOPED_TRACE(c.state);
        view->mSpaceUsedLabel()->clear();
        view->setMInteractiveOperation(false);
        view->didreceiveProgressMessage({QVariantMap{}, QStringLiteral("Start")});
        view->didreceiveProgressMessage(
            {QVariantMap{{QStringLiteral("filename"), QStringLiteral("/etc/hosts")}},
             QStringLiteral("InProgress")});
        ASSERT_FALSE(view->mFilePathLabel()->text().isEmpty());
        view->setMOtherClient(c.otherClient);
        view->didreceiveProgressMessage({QVariantMap{}, QString::fromLatin1(c.state)});
        EXPECT_FALSE(view->mBackupRunning());
        EXPECT_TRUE(view->mBackupNowButton()->isEnabled());
        EXPECT_TRUE(view->mVolumes()->isEnabled());
        // Not at once: the figure is asked for when the delay has passed.
        EXPECT_TRUE(view->localBackupSpaceProgressIndicator()->isHidden());
        EXPECT_TRUE(view->usedSpaceUpdatePending());
        EXPECT_TRUE(RecordingEnginePeer::waitFor([&] { return view->mSpaceUsedLabel()->text() == asked; }))
            << view->mSpaceUsedLabel()->text().toStdString();
        if (c.otherClient) {
            EXPECT_EQ(view->mProcessStatusLabel()->text(), QString());
            EXPECT_EQ(view->mFilePathLabel()->text(), QString());
        } else {
            EXPECT_EQ(view->mProcessStatusLabel()->text(), QStringLiteral("Local backup is in progress..."));
        }
    }

    // Over the quota: the run is over, but Backup Now, the destination pop-up and the online
    // view's destination button stay as the refusal found them, and nothing is asked.
    view->setMInteractiveOperation(false);
    view->didreceiveProgressMessage({QVariantMap{}, QStringLiteral("Start")});
    ASSERT_FALSE(view->mBackupNowButton()->isEnabled());
    const qsizetype onlineCalls = onlineDestination.size();
    view->didreceiveProgressMessage({QVariantMap{}, QStringLiteral("FailWithOverQuota")});
    EXPECT_FALSE(view->mBackupRunning());
    EXPECT_FALSE(view->progressBox()->isVisibleTo(view));
    EXPECT_TRUE(view->mChangeBackupSetButton()->isEnabled());
    EXPECT_FALSE(view->mBackupNowButton()->isEnabled());
    EXPECT_FALSE(view->mVolumes()->isEnabled());
    EXPECT_EQ(onlineDestination.size(), onlineCalls);
    EXPECT_FALSE(view->usedSpaceUpdatePending());
    LocalListingSource::installFactory({});
}

TEST_F(LocalBackupViewTest, ARunFoldsIntoTheRoundProgressAndTheSidebarsLine)
{
    QVTabViewController *tab = controller->mTabViewController();
    ASSERT_NE(tab, nullptr);
    deliver(progress(0));
    EXPECT_FALSE(tab->mBackupMiniProgressBox->isHidden()) << "the local tab is not the one shown";
    EXPECT_EQ(QVTabViewControllerTestAccess::backupMiniPercentage(*tab), QStringLiteral("0 %"));
    EXPECT_TRUE(view->isCustomBtnTap());
    deliver(progress(2));
    deliver(progress(1, {{QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), 42}}}}));
    EXPECT_EQ(view->customProgressBtn()->value(), 42);
    EXPECT_EQ(QVTabViewControllerTestAccess::backupMiniPercentage(*tab), QStringLiteral("42 %"));

    view->hideAndShowProgressBar(true);
    EXPECT_FALSE(view->progressBox()->isVisibleTo(view));
    EXPECT_TRUE(view->customProgressBtn()->isVisibleTo(view));
    EXPECT_FALSE(view->isCustomBtnTap());
    view->backupIsinProgressBtn()->click();
    EXPECT_TRUE(view->progressBox()->isVisibleTo(view));
    EXPECT_FALSE(view->customProgressBtn()->isVisibleTo(view));
    EXPECT_TRUE(tab->mBackupMiniProgressBox->isHidden());
    EXPECT_TRUE(view->isCustomBtnTap());

    deliver(progress(6, {{QStringLiteral("completionStatus"), 0}}));
    EXPECT_FALSE(view->mBackupRunning());
    EXPECT_FALSE(view->customProgressBtn()->isVisibleTo(view));
    EXPECT_EQ(view->customProgressBtn()->value(), 0);
    EXPECT_TRUE(tab->mBackupMiniProgressBox->isHidden());
    view->hideAndShowProgressBar(false);
    EXPECT_TRUE(tab->mBackupMiniProgressBox->isHidden()) << "no run, nothing to fold";
}

class LocalBackupBesideTheBackupTabTest : public LocalBackupViewTest {
protected:
    LocalBackupBesideTheBackupTabTest() { withBackupTab = true; }
};

// The backup tab's local choice shows the mini progress for the local run only while the local
// view's progress box is folded away.
TEST_F(LocalBackupBesideTheBackupTabTest, TheBackupTabsLocalChoiceFollowsTheLocalRun)
{
    auto *container = dynamic_cast<DedupBackupContainerViewController *>(controller->views().container);
    ASSERT_NE(container, nullptr);
    QWidget *mini = controller->mTabViewController()->mBackupMiniProgressBox;
    deliver(progress(0));
    view->hideAndShowProgressBar(true);
    container->localBackupRadioButton()->click();
    EXPECT_FALSE(mini->isHidden()) << "the local run's progress is out of sight";

    view->backupIsinProgressBtn()->click();
    container->onlineBackupRadioButton()->click();
    container->localBackupRadioButton()->click();
    EXPECT_TRUE(mini->isHidden()) << "the local run's progress box is on screen";
}

TEST_F(LocalBackupViewTest, SummariesAreSkippedForASetChangeAnotherProfileOrNoRequest)
{
    const QVariantMap shown{{QStringLiteral("completionStatus"), 2},
                            {QStringLiteral("shouldShowDisplaySummary"), true},
                            {QStringLiteral("statsData"), QVariantMap{}}};
    deliver(progress(0));
    deliver(progress(6, shown, {{QStringLiteral("IsBackupSetChange"), 1}}));
    EXPECT_FALSE(view->mBackupCancelPanel()->isVisible());
    deliver(progress(0));
    deliver(progress(6, shown));
    EXPECT_TRUE(view->mBackupCancelPanel()->isVisible()) << "the next summary is shown";
    view->mBackupCancelPanel()->hide();

    deliver(progress(6, shown, {{QStringLiteral("profileName"), QStringLiteral("someoneelse")}}));
    QVariantMap quiet = shown;
    quiet.insert(QStringLiteral("shouldShowDisplaySummary"), false);
    deliver(progress(6, quiet));
    EXPECT_FALSE(view->mBackupCancelPanel()->isVisible());
}

// A run's start and completion frames handled back to back, as a busy application handles them
// within one turn of its loop: each is told once, in order, and the summary is up when the end is.
TEST_F(LocalBackupViewTest, AStartAndAnEndHandledBackToBackAreEachToldOnceWithTheSummaryUp)
{
    QStringList told;
    QObject::connect(view, &LocalBackupViewController::runStarted, [&] { told << QStringLiteral("start"); });
    QObject::connect(view, &LocalBackupViewController::runEnded, [&] {
        told << (view->mBackupCancelPanel()->isVisible() ? QStringLiteral("end with summary") : QStringLiteral("end"));
    });
    deliver(progress(0));
    deliver(progress(6, {{QStringLiteral("completionStatus"), 0},
                         {QStringLiteral("shouldShowDisplaySummary"), true},
                         {QStringLiteral("statsData"), QVariantMap{}}}));
    EXPECT_EQ(told, (QStringList{QStringLiteral("start"), QStringLiteral("end with summary")}));
}

TEST_F(LocalBackupViewTest, AScheduledStartIsMarkedAsNotInteractive)
{
    deliver(progress(0, {}, {{QStringLiteral("operationStartType"), 1}}));
    EXPECT_FALSE(view->interactiveOperation());
    EXPECT_EQ(view->operationStartType(), 1);
    EXPECT_TRUE(view->mBackupRunning());
}

TEST_F(LocalBackupViewTest, TheTabIsIdleUntilARunAndIdleAgainAfterIt)
{
    EXPECT_FALSE(view->isRunningLayout());
    EXPECT_FALSE(view->mBoxFour()->isVisibleTo(view));
    EXPECT_EQ(view->LocalbackupViewPath()->currentWidget(), view->dummyView());
    for (QLabel *help : view->visualHelp())
        EXPECT_FALSE(help->isVisibleTo(view)) << "help images are hidden at load";
    EXPECT_EQ(view->scheduleBtn()->text(), QStringLiteral("Schedule"));
    EXPECT_EQ(view->mBackupNowButton()->text(), QStringLiteral("Backup Now"));

    deliver(progress(0));
    EXPECT_TRUE(view->isRunningLayout());
    EXPECT_TRUE(view->mBoxFour()->isVisibleTo(view));
    EXPECT_EQ(view->LocalbackupViewPath()->currentWidget(), view->progressBox());
    EXPECT_FALSE(view->mBackupNowButton()->isEnabled());

    deliver(progress(6, {{QStringLiteral("completionStatus"), 0}}));
    EXPECT_FALSE(view->isRunningLayout());
    EXPECT_FALSE(view->mBoxFour()->isVisibleTo(view));
    EXPECT_EQ(view->LocalbackupViewPath()->currentWidget(), view->dummyView());
    EXPECT_TRUE(view->mBackupNowButton()->isEnabled());

    view->hideAndShowVisualHelp(false);
    for (QLabel *help : view->visualHelp())
        EXPECT_TRUE(help->isVisibleTo(view));
}

TEST_F(LocalBackupViewTest, TheTabsButtonsLeadToTheirViewsAndPrograms)
{
    views.log.calls.clear();
    view->scheduleBtn()->click();
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("scheduler")});
    // The local tab's Schedule opens the local job.
    EXPECT_EQ(views.log.of(QStringLiteral("scheduler.")),
              (QStringList{QStringLiteral("scheduler.setLocalTag()"),
                           QStringLiteral("scheduler.showBackupButton()")}));

    // A local backup asked for while an online one runs: the local job of the scheduler first.
    views.log.calls.clear();
    host->calls.clear();
    onlineRunning = true;
    writeSet({QStringLiteral("/etc/hosts")});
    presenter.answers = {1};
    view->backupNow();
    EXPECT_EQ(views.log.of(QStringLiteral("scheduler.")),
              (QStringList{QStringLiteral("scheduler.setLocalTag()"),
                           QStringLiteral("scheduler.showBackupButton()")}));
    onlineRunning = false;

    views.log.calls.clear();
    view->mRestoreNowButton()->click();
    EXPECT_EQ(views.log.of(QStringLiteral("restore.showRestoreView")).size(), 1);

    host->calls.clear();
    view->OnlineHelp();
    ASSERT_EQ(host->calls.size(), 1);
    EXPECT_TRUE(host->calls.first().endsWith(QStringLiteral("/help/Mac/local_backup.htm")))
        << host->calls.first().toStdString();

    const struct {
        const char *title, *opened;
    } titles[] = {{"Backup Path: /media/alice/Backup", "/media/alice/Backup"},
                  {"Old Path: /a Path: /media/b", "/media/b"},
                  {"/plain/folder", "/plain/folder"}};
    for (const auto &t : titles) {
        host->calls.clear();
        view->openLocalBkpDirectory(QString::fromUtf8(t.title));
        EXPECT_EQ(host->calls, QStringList{QStringLiteral("open file://") + QString::fromUtf8(t.opened)})
            << t.title;
    }

    // The error report: the monitor is started with its request file only when it does not run.
    const QString request = StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("LaunchPath")));
    host->calls.clear();
    view->localSendReportButton()->click();
    EXPECT_EQ(host->calls,
              (QStringList{QStringLiteral("launch monitor"),
                           QStringLiteral("signal OpenPreferencesNotification sendErrorReport")}));
    EXPECT_EQ(QVAccountFiles::readText(request).value_or(QString()), QStringLiteral("sendErrorReport"));
    QFile::remove(request);
    monitorRunning = true;
    host->calls.clear();
    view->sendErrorReport();
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("signal OpenPreferencesNotification sendErrorReport")});
    EXPECT_FALSE(QFileInfo::exists(request));
}

// The Change button opens the set's own window; what its Save keeps reaches the engine and the
// tab's list, and its Cancel puts the set of the opening back.
TEST_F(LocalBackupViewTest, ChangeOpensTheSetsWindowWhoseSaveTheListShows)
{
    const QString folder = SelectionPaths::volumesRoot() + QStringLiteral("/Backup/docs");
    QDir().mkpath(folder);
    // A sibling left unticked: ticking the only child would tick its folder instead.
    QDir().mkpath(SelectionPaths::volumesRoot() + QStringLiteral("/Backup/other"));
    writeSet({QStringLiteral("/etc")});
    view->readBackupSetFromFile({});
    const auto listed = [this] {
        QStringList paths;
        for (const auto &entry : view->localBackupSetArray())
            paths << entry.fullPath;
        paths.sort();
        return paths;
    };
    ASSERT_FALSE(listed().contains(folder));
    auto *change = view->findChild<QPushButton *>(QStringLiteral("localChangeBackupSetButton"));
    ASSERT_TRUE(change);
    ASSERT_TRUE(change->isEnabled());

    QTest::mouseClick(change, Qt::LeftButton);
    LocalTreeViewController *window = view->setWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isModal());
    tickInTree(window->fileSystemController(), folder);
    QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(BackupSetFiles::readArray(file(22)), QStringList{QStringLiteral("/etc")});

    QTest::mouseClick(change, Qt::LeftButton);
    EXPECT_EQ(view->setWindow(), window) << "made once";
    ASSERT_TRUE(window->isVisible());
    tickInTree(window->fileSystemController(), folder);
    QTest::mouseClick(window->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("/etc"), folder}));
    const QList<QVariantMap> changed = framesOf(QStringLiteral("BackupSetChanged"), 1);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().value(QStringLiteral("ChangeType")), QStringLiteral("Local"));
}

TEST_F(LocalBackupViewTest, TheExclusionViewMovesIntoTheTabsWindowAndOnlyTheDestinationWindowEndsItsRun)
{
    view->localExcludeButton()->click();
    ASSERT_NE(view->excludeWindow(), nullptr);
    EXPECT_TRUE(view->excludeWindow()->isVisible());
    EXPECT_EQ(exclusionWidget->parentWidget(), view->excludeWindow());
    EXPECT_EQ(views.log.of(QStringLiteral("exclude.")),
              (QStringList{QStringLiteral("exclude.loadExcludeSet()"),
                           QStringLiteral("exclude.changePathView(-1)")}));
    view->excludeWindow()->hide();

    bool stillOpen = false;
    QTimer::singleShot(0, view, [&] {
        view->windowWillClose(view->excludeWindow());
        stillOpen = view->localBackupLocation()->isVisible();
        view->localBackupLocation()->close();
    });
    view->localBackupVolumes();
    EXPECT_TRUE(stillOpen) << "another window's close leaves the destination window's run alone";
    EXPECT_FALSE(view->localBackupLocation()->isVisible());
}

class SetTableTest : public LocalBackupViewTest {
protected:
    void SetUp() override
    {
        LocalBackupViewTest::SetUp();
        folder = bundle.root() + QStringLiteral("/set");
        QDir().mkpath(folder + QStringLiteral("/Docs"));
        TestFiles::write(folder + QStringLiteral("/note.txt"), "hello");
    }
    void writeSizes(const QVariantMap &sizes) { ASSERT_TRUE(PropertyList::write(file(86), sizes)); }
    QStringList rows() const
    {
        QStringList out;
        for (const auto &entry : view->localBackupSetArray())
            out << entry.fullPath + QStringLiteral("=") + entry.sizeText;
        return out;
    }
    QString folder;
};

TEST_F(SetTableTest, TheTableListsSizeEntriesStillInTheSetFoldersFirst)
{
    const QString docs = folder + QStringLiteral("/Docs"), note = folder + QStringLiteral("/note.txt"),
                  gone = folder + QStringLiteral("/gone");
    writeSet({note, docs, gone, folder + QStringLiteral("/nosize")});
    writeSizes({{note, QStringLiteral("2000")},
                {docs, QStringLiteral("--")},
                {gone, QStringLiteral("--")},
                {QStringLiteral("/old"), QStringLiteral("1")}});
    PropertyList::write(file(128), QVariantMap{{note, QVariantMap{{QStringLiteral("fileStatus"), false}}},
                                               {docs, QStringLiteral("not a dictionary")}});
    view->UpdateLocalBackupSetSize(false);
    EXPECT_EQ(rows(), (QStringList{docs + "=--", gone + "=File/Folder is missing",
                                   note + "=" + ZPUtilityBase::formatedFileSizeForOutlineView(2000)}));
    EXPECT_FALSE(PropertyList::readDictionary(file(86)).contains(QStringLiteral("/old")))
        << "rewritten without it";
    EXPECT_FALSE(view->localBackupSetArray().at(2).canBackup);
    EXPECT_TRUE(view->localBackupSetArray().at(0).canBackup);
    EXPECT_TRUE(view->showFDAControls());
    EXPECT_EQ(view->mEstimatedLocalBackupSetSizeLabel()->text(),
              QStringLiteral("Total Size: ") + ZPUtilityBase::formatedFileSizeForOutlineView(2000));
    EXPECT_EQ(view->mLocalBackupSetTableView()->item(2, 1)->text(), QString()) << "unreadable: no size shown";
    EXPECT_FALSE(view->mDefaultLabel()->isVisibleTo(view));
}

TEST_F(SetTableTest, TheChangeButtonIsTitledAfterTheSetAndTellsItsTitleAsItsTip)
{
    const QString note = folder + QStringLiteral("/note.txt");
    const struct {
        QStringList set;
        QString title;
    } cases[] = {{{note}, QStringLiteral("Change Backup set")}, {{}, QStringLiteral("Add to Backup Set")}};
    for (const auto &c : cases) {
        writeSet(c.set);
        writeSizes(c.set.isEmpty() ? QVariantMap{} : QVariantMap{{note, QStringLiteral("5")}});
        view->UpdateLocalBackupSetSize(false);
        EXPECT_EQ(view->mChangeBackupSetButton()->text(), c.title);
        EXPECT_EQ(view->mChangeBackupSetButton()->toolTip(), c.title);
    }
}

TEST_F(SetTableTest, HeaderClicksSortBySizeOrNameAndKeepTheSelectedEntry)
{
    const QString docs = folder + QStringLiteral("/Docs"), note = folder + QStringLiteral("/note.txt");
    TestFiles::write(folder + QStringLiteral("/big.bin"), "x");
    const QString big = folder + QStringLiteral("/big.bin");
    writeSet({note, docs, big});
    writeSizes({{note, QStringLiteral("20")}, {docs, QStringLiteral("--")}, {big, QStringLiteral("9000")}});
    view->UpdateLocalBackupSetSize(false);
    const auto paths = [&] {
        QStringList out;
        for (const auto &entry : view->localBackupSetArray())
            out << QFileInfo(entry.fullPath).fileName();
        return out;
    };
    QHeaderView *header = view->mLocalBackupSetTableView()->horizontalHeader();
    header->sectionClicked(1);
    EXPECT_EQ(paths(), (QStringList{"Docs", "note.txt", "big.bin"})) << "by size, \"--\" as 0";
    header->sectionClicked(1);
    EXPECT_EQ(paths(), (QStringList{"big.bin", "note.txt", "Docs"})) << "a second click turns the order";

    // With a row selected the entries are sorted as they stand and the row follows its entry;
    // names ignore case, in any locale.
    view->mLocalBackupSetTableView()->selectRow(1); // note.txt
    header->sectionClicked(0);
    EXPECT_EQ(paths(), (QStringList{"big.bin", "Docs", "note.txt"}));
    const QList<QTableWidgetItem *> selected = view->mLocalBackupSetTableView()->selectedItems();
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.first()->row(), 2);
    EXPECT_EQ(view->mLocalBackupSetTableView()->item(2, 0)->text(), note);
}

TEST_F(SetTableTest, ATimerTickRefreshesOnlyForAYoungSizeFileOrAMissingPath)
{
    const QString docs = folder + QStringLiteral("/Docs");
    writeSet({docs});
    writeSizes({{docs, QStringLiteral("--")}});
    QFile sizes(file(86));
    ASSERT_TRUE(sizes.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        sizes.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    sizes.close();
    view->UpdateLocalBackupSetSize(true);
    EXPECT_TRUE(view->localBackupSetArray().isEmpty()) << "old size file, every path present";
    EXPECT_TRUE(view->mEstimatedLocalBackupSetSizeLabel()->text().isEmpty()) << "all sizes unknown";
    view->UpdateLocalBackupSetSize(false);
    EXPECT_EQ(view->localBackupSetArray().size(), 1) << "a direct call always refreshes";

    writeSet({docs, folder + QStringLiteral("/gone")});
    writeSizes({{docs, QStringLiteral("--")}, {folder + QStringLiteral("/gone"), QStringLiteral("--")}});
    ASSERT_TRUE(sizes.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        sizes.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    sizes.close();
    view->UpdateLocalBackupSetSize(true);
    EXPECT_EQ(view->localBackupSetArray().size(), 2) << "a missing path refreshes at every tick";

    writeSet({});
    view->UpdateLocalBackupSetSize(false);
    EXPECT_TRUE(view->localBackupSetArray().isEmpty());
    EXPECT_TRUE(view->mDefaultLabel()->isVisibleTo(view));
    EXPECT_TRUE(PropertyList::readDictionary(file(86)).isEmpty());
}

TEST_F(SetTableTest, RemovalSendsTheChangeAtOnceAndAgainOnlyWhenConfirmed)
{
    const QString docs = folder + QStringLiteral("/Docs"), note = folder + QStringLiteral("/note.txt");
    writeSet({docs, note});
    writeSizes({{docs, QStringLiteral("--")}, {note, QStringLiteral("5")}});
    view->UpdateLocalBackupSetSize(false);
    const QVariantMap change{{QStringLiteral("Profile"), myName()},
                             {QStringLiteral("UserName"), kAccount},
                             {QStringLiteral("ChangeType"), QStringLiteral("Local")}};

    PropertyList::write(file(119), QVariantMap{{QStringLiteral("LocalBackupSet"), true}});
    view->checkFoLocalBackupsetLock();
    view->deleteIndexes({0});
    EXPECT_TRUE(framesOf(QStringLiteral("BackupSetChanged"), 0).isEmpty()) << "locked: nothing at all";

    PropertyList::write(file(119), QVariantMap{});
    view->checkFoLocalBackupsetLock();
    view->setRemovalPanelAnswer([] { return false; });
    view->deleteIndexes({0});
    EXPECT_EQ(framesOf(QStringLiteral("BackupSetChanged"), 1), QList<QVariantMap>{change});
    EXPECT_EQ(BackupSetFiles::readArray(file(22)).size(), 2) << "cancelled";

    peer.clearFrames();
    view->setRemovalPanelAnswer([] { return true; });
    view->deleteIndexes({0});
    EXPECT_EQ(framesOf(QStringLiteral("BackupSetChanged"), 2).size(), 2);
    EXPECT_EQ(BackupSetFiles::readArray(file(22)), QStringList{note});
    EXPECT_EQ(rows(), QStringList{note + QStringLiteral("=5 bytes")});
}

TEST_F(SetTableTest, RemovingAllClearsTheSetAndTheTimeMachineFile)
{
    const QString note = folder + QStringLiteral("/note.txt");
    writeSet({note});
    writeSizes({{note, QStringLiteral("5")}});
    const QString timeMachine =
        QStringLiteral("%1/.local/share/Quarvel/TimeMachineBakcup.plist").arg(bundle.home());
    QDir().mkpath(QFileInfo(timeMachine).path());
    BackupSetFiles::writeArray(timeMachine, {QStringLiteral("/Backups.backupdb")});
    view->UpdateLocalBackupSetSize(false);
    presenter.answers = {1};
    view->removeAllItems();
    EXPECT_TRUE(BackupSetFiles::readArray(file(22)).isEmpty());
    EXPECT_TRUE(BackupSetFiles::readArray(timeMachine).isEmpty());
    EXPECT_TRUE(host->calls.contains(
        QStringLiteral("signal %1 ").arg(ZPLocalizedString(QStringLiteral("MonitorTimeMachineFileBackup")))))
        << host->calls.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(framesOf(QStringLiteral("BackupSetChanged"), 1).size(), 1);
}

TEST_F(SetTableTest, DropsAddToTheSetOnlyWhileTheChangeButtonIsEnabled)
{
    const QString note = folder + QStringLiteral("/note.txt");
    writeSet({});
    view->mChangeBackupSetButton()->setEnabled(false);
    EXPECT_FALSE(view->acceptDrop({note}));
    EXPECT_TRUE(BackupSetFiles::readArray(file(22)).isEmpty());
    view->mChangeBackupSetButton()->setEnabled(true);
    EXPECT_TRUE(view->acceptDrop({note}));
    EXPECT_EQ(BackupSetFiles::readArray(file(22)), QStringList{note});
    EXPECT_EQ(rows(), QStringList{note + QStringLiteral("=--")}) << "the engine measures it";
}

} // namespace

TEST_F(SetTableTest, ALockedSetKeepsItsChangeButtonOffAndTitlelessAndAnEmptySetShowsItsMessage)
{
    writeSet({});
    view->viewWillAppear();
    EXPECT_TRUE(view->mDefaultLabel()->isVisibleTo(view));

    const QString note = folder + QStringLiteral("/note.txt");
    writeSet({note});
    writeSizes({{note, QStringLiteral("5")}});
    PropertyList::write(file(119), QVariantMap{{QStringLiteral("LocalBackupSet"), true}});
    view->viewWillAppear();
    EXPECT_FALSE(view->mDefaultLabel()->isVisibleTo(view));
    view->setBackupSetButton();
    EXPECT_FALSE(view->mChangeBackupSetButton()->isEnabled());
    EXPECT_TRUE(view->mChangeBackupSetButton()->text().isEmpty());
    EXPECT_TRUE(view->localLockImage()->isVisibleTo(view));
    EXPECT_EQ(view->mChangeBackupSetButton()->toolTip(),
              QStringLiteral(
                  "This option has been locked by Administrator. Contact your Administrator to unlock it."));

    QFile::remove(file(119));
    view->viewWillAppear();
    EXPECT_TRUE(view->mChangeBackupSetButton()->isEnabled());
    EXPECT_FALSE(view->localLockImage()->isVisibleTo(view));
}

// "DestinationDriveSelected" through the shell: a new destination sets the listing and the views up
// for it; choosing it again, or the old one coming back, only shows where backups go; a destination
// that is gone leaves the last one chosen, and stops a backup that was writing to it.
TEST_F(LocalBackupViewTest, TheShellFollowsTheDestinationTheTabChooses)
{
    QVViewSet set = controller->views();
    set.restore = &views.restore;
    controller->setViews(set);
    const QString backup = volumes + QStringLiteral("/Backup");
    const QString stick = volumes + QStringLiteral("/alice/STICK");
    const QString folder = ZPLocalizedString(QStringLiteral("ApplicationName")) + QStringLiteral("Local");
    const auto restoreCalls = [this] {
        return views.log.of(QStringLiteral("restore.restoreInitialise")).size() +
               views.log.of(QStringLiteral("restore.refresh")).size();
    };
    for (int number : {QVAccountFiles::LocalRestoresetPath, QVAccountFiles::LocalRestoreSetSizePath})
        ASSERT_TRUE(QVAccountFiles::writeText(file(number), QStringLiteral("old destination's set")));

    choose(QStringLiteral("Backup"));
    EXPECT_EQ(controller->currentDestinationDrive(), QStringLiteral("Backup"));
    EXPECT_EQ(views.log.of(QStringLiteral("restore.restoreInitialise")).size(), 1);
    EXPECT_TRUE(views.log.of(QStringLiteral("restore.refresh")).isEmpty())
        << "no local-disk restore is shown";
    EXPECT_FALSE(views.log.of(QStringLiteral("restore.addDestinationsToPopupButton")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file(QVAccountFiles::LocalRestoresetPath)));
    EXPECT_FALSE(QFileInfo::exists(file(QVAccountFiles::LocalRestoreSetSizePath)));
    EXPECT_EQ(view->mBackupPathBtn()->toolTip(), backup + QLatin1Char('/') + folder);

    // The same destination again: shown, nothing set up afresh.
    const int before = restoreCalls();
    choose(QStringLiteral("Backup"));
    EXPECT_EQ(restoreCalls(), before);
    EXPECT_EQ(view->mBackupPathBtn()->toolTip(), backup + QLatin1Char('/') + folder);

    // A restore from a local disk lists again for the new one.
    views.restore.localDiskRestore = true;
    choose(QStringLiteral("STICK"));
    EXPECT_EQ(views.log.of(QStringLiteral("restore.refresh")),
              QStringList{QStringLiteral("restore.refresh(authList)")});
    EXPECT_EQ(view->mBackupPathBtn()->toolTip(), stick + QLatin1Char('/') + folder);
    {
        // Set while the window was small, the link shows the whole path once there is room.
        QWidget *window = view->window();
        window->resize(300, 400);
        view->resize(300, 400);
        window->show();
        view->show();
        QCoreApplication::processEvents();
        choose(QStringLiteral("Backup"));
        window->resize(1400, 700);
        view->resize(1400, 700);
        QCoreApplication::processEvents();
        QLabel *link = view->mBackupPathBtn();
        const QString path = backup + QLatin1Char('/') + folder;
        ASSERT_GT(link->width(), 300) << "the wide window gives the link room";
        // As much of the path as the room it has now takes, not what the small window had.
        EXPECT_EQ(link->text(), link->fontMetrics().elidedText(path, Qt::ElideMiddle, link->width()))
            << link->text().toStdString() << " in " << link->width();
        window->hide();
        choose(QStringLiteral("STICK"));
    }

    // The stored destination reported back after an unmount: written and shown only.
    const int shown = restoreCalls();
    ASSERT_TRUE(QVAccountFiles::writeText(file(QVAccountFiles::DestinationDrivePath), stick));
    controller->destinationDriveDidChange({{QStringLiteral("UnmountedVolumnPath"), stick}});
    EXPECT_EQ(restoreCalls(), shown);
    EXPECT_EQ(QVAccountFiles::readText(file(QVAccountFiles::DestinationDrivePath)).value_or(QString()),
              stick);

    // A volume that is not there: the last destination stays chosen and stored; a backup running
    // to it stops, marked as ejected.
    view->setMBackupRunning(true);
    peer.clearFrames();
    view->chooseDestination(QStringLiteral("Gone"));
    const QList<QVariantMap> stops = framesOf(QStringLiteral("clientCoreOperation"), 1);
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops.first().value(QStringLiteral("actionType")).toInt(), 3);
    EXPECT_EQ(view->mLocalVolume(), QStringLiteral("STICK"));
    EXPECT_EQ(QVAccountFiles::readText(file(QVAccountFiles::DestinationDrivePath)).value_or(QString()),
              stick);
    EXPECT_TRUE(controller->isDiskEjectedWhileBackupIsInprogress());
    EXPECT_TRUE(view->isDiskEjectedWhileBackupIsInprogress());
    EXPECT_EQ(restoreCalls(), shown);
}

// The destination settled at sign-in is chosen in the tab and shown; one whose volume is away
// stays chosen, marked as ejected in the pop-up.
TEST_F(LocalBackupViewTest, TheDestinationAtSignInIsChosenInTheTab)
{
    controller->showDestinationAtSignIn(volumes + QStringLiteral("/Backup"));
    EXPECT_EQ(view->mLocalVolume(), QStringLiteral("Backup"));
    EXPECT_EQ(view->mVolumes()->currentText(), QStringLiteral("Backup"));
    EXPECT_EQ(view->mVolumes()->toolTip(), QStringLiteral("Backup"));
    EXPECT_TRUE(view->mBackupPathBtn()->toolTip().startsWith(volumes + QStringLiteral("/Backup/")));

    controller->showDestinationAtSignIn(volumes + QStringLiteral("/Away"));
    EXPECT_EQ(view->mLocalVolume(), QStringLiteral("Away"));
    EXPECT_EQ(view->mVolumes()->currentText(), QStringLiteral("Away"));
    EXPECT_EQ(view->destinations().mLastUnmountedDevice(), QStringLiteral("Away"));

    // A first sign-in settles on the boot volume: its folder reads as a path, with one slash.
    controller->showDestinationAtSignIn(QStringLiteral("/"));
    const QString bootFolder =
        QStringLiteral("/") + ZPUtilityBase::applicationName() + QStringLiteral("Local");
    EXPECT_EQ(view->mBackupPathBtn()->toolTip(), bootFolder);
    EXPECT_EQ(view->mBackupPathBtn()->text(), bootFolder);
}
