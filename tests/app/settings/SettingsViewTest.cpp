#include "tests/app/settings/RecordingHost.h"
#include "tests/support/WidgetFace.h"

#include "app/settings/ArchiveCleanupSection.h"
#include "app/settings/SettingsViewController.h"
#include "common/foundation/DBPathsFile.h"
#include "common/foundation/GeneralSettingsStore.h"
#include "common/platform/PropertyList.h"

#include "common/account/MultipleComputerState.h"
#include "common/account/QVSupportFileManager.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "common/platform/ConsoleUser.h"
#include "common/utility/ZPUtilityBase.h"
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>

#include "app/views/QVTabViewController.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/ZPLocalizedString.h"
#include "tests/support/NetworkTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/ui/ZPUtilityWindows.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// The session's notifications as they arrive from the monitor.
struct ArrivingCenter : DistributedNotificationCenter {
    ArrivingCenter() : DistributedNotificationCenter(QDBusConnection(QStringLiteral("none"))) {}
    void arrive(const QString &name) { deliver(name, {}); }
};

class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingHost::ensureApplication();
        paths = GeneralSettingsStore::pathsForAccount(host.account);
        for (const QString &path :
             {paths.settings, paths.deduplication, paths.verifySelection, paths.continuousProtection})
            QDir().mkpath(QFileInfo(path).path());
        SettingsViewController::Options options;
        options.dedupAccount = [this] { return dedup; };
        options.dedupServer = [this] { return dedup; };
        options.optimizeCpuOffered = [] { return true; };
        options.deviceId = [] { return QStringLiteral("dev-1"); };
        options.backupRunning = [this] { return backupRunning; };
        options.exclusions = [this] { return &exclusions; };
        options.exclusionsWidget = [this] { return exclusionsWidget.get(); };
        options.exclusionWindowOpen = [this] { return exclusionWindowOpen; };
        options.setTotalPercentageOfFiles = [this](qint64 value) { onlineCutOff = value; };
        options.notifications = &center;
        options.localDestinationFolder = [this] { return destination; };
        options.getNickName = [this] { ++nickNameReads; };
        options.deviceInfoPath = deviceFolder.filePath(QStringLiteral("DeviceInfo.plist"));
        view = std::make_unique<SettingsViewController>(host, options);
    }
    QVariantMap entry() const
    {
        return PropertyList::readDictionary(paths.settings).value(host.account).toMap();
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    RecordingHost host;
    GeneralSettingsStore::Paths paths;
    bool dedup = false, backupRunning = false;
    // The shell's exclusion view: what the section asks of it, and its widget.
    struct Exclusions : ExcludeViewControllerInterface {
        QStringList calls;
        void changePathView(int) override { calls << QStringLiteral("changePathView"); }
        void setSaveButtonEnabled(bool on) override { calls << QStringLiteral("save %1").arg(on); }
        void saveExcludeSettings() override { calls << QStringLiteral("saveExcludeSettings"); }
        void loadExcludeSet() override { calls << QStringLiteral("loadExcludeSet"); }
    } exclusions;
    std::unique_ptr<QWidget> exclusionsWidget = std::make_unique<QWidget>();
    bool exclusionWindowOpen = false;
    qint64 onlineCutOff = -1;
    ArrivingCenter center;
    // The local destination (empty: none mounted), the device-information file's folder and the
    // restore view's re-reads of the destination's device list.
    QString destination;
    QTemporaryDir deviceFolder;
    int nickNameReads = 0;
    std::unique_ptr<SettingsViewController> view;
};

TEST_F(SettingsViewTest, LoadShowsTheStoredValuesAndSaveWritesThemBack)
{
    PropertyList::write(
        paths.settings,
        QVariantMap{{host.account, QVariantMap{{QStringLiteral("SleepWakeupModeKey"), false},
                                               {QStringLiteral("BackupFailTextFieldValue"), 0},
                                               {QStringLiteral("NotifyFaiulreValue"), 7},
                                               {QStringLiteral("batteryButtonStatus"), 1},
                                               {QStringLiteral("batteryPercent"), 35},
                                               {QStringLiteral("EngineOwnKey"), QStringLiteral("kept")}}}});
    view->loadPrefrences();
    EXPECT_FALSE(view->sleepWakeup()->isChecked());
    EXPECT_TRUE(view->autoUpdate()->isChecked()) << "absent: on";
    EXPECT_EQ(view->backupFailDays()->value(), 2) << "0 shows 2";
    EXPECT_EQ(view->notifyFailure()->value(), 7);
    EXPECT_TRUE(view->batteryButton()->isChecked());
    EXPECT_EQ(view->batteryPercent()->value(), 35);
    EXPECT_FALSE(view->isDirtyWindow()) << "filling the controls is no change";

    view->notifyFailure()->setValue(15);
    EXPECT_EQ(view->notifyFailure()->value(), 10) << "the stepper caps at 10";
    view->monochromeMenuIcon()->setChecked(true);
    EXPECT_TRUE(view->isDirtyWindow());
    view->saveSettings();
    const QVariantMap saved = entry();
    EXPECT_EQ(saved.value(QStringLiteral("NotifyFaiulreValue")).toInt(), 10);
    EXPECT_EQ(saved.value(QStringLiteral("MonochromeMenuIcon")), QVariant(1));
    EXPECT_EQ(saved.value(QStringLiteral("batteryPercent")).toInt(), 35);
    EXPECT_EQ(saved.value(QStringLiteral("EngineOwnKey")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(host.types(), (QStringList{QStringLiteral("RemoteManage archivecleanup"),
                                         QStringLiteral("RemoteManage Settings")}));
    EXPECT_EQ(host.posted.size(), 1) << "the monitor is told to reload";
}

TEST_F(SettingsViewTest, ContinuousProtectionIsToldOnlyWhenItChanges)
{
    PropertyList::write(paths.continuousProtection,
                        QVariantMap{{QStringLiteral("Enabled"), QStringLiteral("1")},
                                    {QStringLiteral("Frequency"), QStringLiteral("15")},
                                    {QStringLiteral("Username"), host.account}});
    view->loadPrefrences();
    EXPECT_TRUE(view->continuousProtection()->isChecked());
    EXPECT_EQ(view->continuousProtectionInterval()->currentIndex(), 0) << "15 shows Real time";

    view->continuousProtectionInterval()->setCurrentIndex(2);
    view->saveSettings();
    EXPECT_TRUE(host.types().contains(QStringLiteral("CDPTimer ")));
    EXPECT_EQ(PropertyList::readDictionary(paths.continuousProtection)
                  .value(QStringLiteral("Frequency"))
                  .toString(),
              QStringLiteral("30"));
    host.frames.clear();
    view->loadPrefrences();
    view->saveSettings();
    EXPECT_FALSE(host.types().contains(QStringLiteral("CDPTimer "))) << "unchanged values";
}

TEST_F(SettingsViewTest, KeepingARunningBackupAbandonsTheSaveAndReloads)
{
    PropertyList::write(paths.deduplication, QVariantMap{{QStringLiteral("deduplicationEnabled"), true},
                                                         {QStringLiteral("OptimizeCpu"), false}});
    view->loadPrefrences();
    backupRunning = true;
    view->optimizeCpu()->setChecked(true);
    view->autoUpdate()->setChecked(false);
    host.answers = {0};
    view->saveSettings();
    EXPECT_EQ(host.types(), QStringList{QStringLiteral("RemoteManage Settings")});
    EXPECT_TRUE(entry().isEmpty()) << "nothing written";
    EXPECT_FALSE(view->optimizeCpu()->isChecked()) << "the tab shows the files again";
    EXPECT_TRUE(view->autoUpdate()->isChecked());
    EXPECT_EQ(exclusions.calls, QStringList{QStringLiteral("loadExcludeSet")}) << "nor the exclusions saved";
}

TEST_F(SettingsViewTest, TheSaveButtonSavesEverySectionAndShowsItsNoticeForASecond)
{
    QVTabViewController tabs;
    host.tab = &tabs;
    view->loadPrefrences();
    view->archiveCleanup()->totalPercentageStepper()->setValue(20);
    view->monochromeMenuIcon()->click();
    view->saveButton()->click();
    EXPECT_EQ(entry().value(QStringLiteral("MonochromeMenuIcon")), QVariant(1));
    EXPECT_EQ(exclusions.calls, QStringList{QStringLiteral("saveExcludeSettings")});
    EXPECT_EQ(onlineCutOff, 100) << "the online backup view takes the stored cut-off";
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_FALSE(tabs.saveChangesBox()->isHidden());
    ASSERT_TRUE(nettest::waitFor([&] { return view->saveButton()->isEnabled(); }));
    EXPECT_TRUE(tabs.saveChangesBox()->isHidden());
    host.tab = nullptr;
}

TEST_F(SettingsViewTest, TheMonitorsReloadNoticeShowsTheFilesAgain)
{
    view->loadPrefrences();
    ASSERT_FALSE(view->monochromeMenuIcon()->isChecked());
    PropertyList::write(paths.settings, QVariantMap{{host.account, QVariantMap{{"MonochromeMenuIcon", 1}}}});
    center.arrive(ZPLocalizedString(QStringLiteral("LoadPreferences")));
    EXPECT_TRUE(view->monochromeMenuIcon()->isChecked());
}

TEST_F(SettingsViewTest, AnRsyncAccountShowsItsOlderHiddenFilesAndPowerOffUntilTheyAreTakenOver)
{
    host.vorn = false;
    PropertyList::write(
        paths.settings,
        QVariantMap{{host.account, QVariantMap{{GeneralSettingsStore::kShowHiddenFiles, false},
                                               {GeneralSettingsStore::kPowerAfterScheduledJob, false}}}});
    const QString older = bundle.pathForKey(QStringLiteral("ApplicationPreferenceFile"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(older).path()));
    const QVariantMap top{{GeneralSettingsStore::kShowHiddenFiles, true},
                          {GeneralSettingsStore::kPowerAfterScheduledJob, true}};
    QVariantMap file = top;
    file.insert(host.account, QVariantMap{});
    PropertyList::write(older, file);
    view->loadPrefrences();
    EXPECT_TRUE(view->showHiddenFiles()->isChecked());
    EXPECT_TRUE(view->powerAfterScheduledJob()->isChecked());

    file.insert(host.account, QVariantMap{{QStringLiteral("RsyncSettingsRetrieved"), true}});
    PropertyList::write(older, file);
    view->loadPrefrences();
    EXPECT_FALSE(view->showHiddenFiles()->isChecked());
    EXPECT_FALSE(view->powerAfterScheduledJob()->isChecked());
}

// Every load of the name rewrites this computer's line of the destination's "dbpaths.xml" (the
// other computers' lines stay) and has the restore view read the list again; without the device
// information nothing is written, and without a mounted destination only the list is read again.
TEST_F(SettingsViewTest, EachLoadOfTheNameRewritesTheDestinationsDeviceList)
{
    const QString state = QVSupportFileManager::idFileManager()->pathForApplicationFile(
        ApplicationFile::MultiplePCStateFilePath);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(state).path()));
    PropertyList::write(state, QVariantMap{{host.account, QVariantMap{{"MultipleMacFolderName", "Desk"}}}});
    QTemporaryDir drive;
    destination = drive.path();
    const QString list = DBPathsFile::pathForDestination(destination, host.account);
    TestFiles::write(list, "<dbpaths> \n <dbpathinfo serverroot=\"other\" deviceid=\"d2\" "
                           "dbpath=\"/LDBNEW/other/a.zpenc\" nickname=\"Laptop\"  />\n </dbpaths> ");

    view->loadPrefrences();
    EXPECT_EQ(nickNameReads, 0) << "no device information: nothing to write";
    EXPECT_TRUE(TestFiles::read(list).contains("Laptop"));
    EXPECT_FALSE(TestFiles::read(list).contains("Desk"));

    ASSERT_TRUE(PropertyList::write(deviceFolder.filePath("DeviceInfo.plist"),
                                    QVariantMap{{"device_id", "5c0bDEVICE4b5z"}, {"server_root", "root1"}}));
    view->loadPrefrences();
    EXPECT_EQ(nickNameReads, 1);
    using Device = QPair<QString, QString>;
    EXPECT_EQ(DBPathsFile::devices(TestFiles::read(list)),
              (QList<Device>{{QStringLiteral("other"), QStringLiteral("Laptop")},
                             {QStringLiteral("root1"), QStringLiteral("Desk")}}));
    EXPECT_TRUE(TestFiles::read(list).contains("deviceid=\"DEVICE\""));

    // A rename stored by the save reaches the list at once.
    view->mpcNameField()->setText(QStringLiteral("Office"));
    view->saveSettings();
    EXPECT_EQ(DBPathsFile::devices(TestFiles::read(list)),
              (QList<Device>{{QStringLiteral("other"), QStringLiteral("Laptop")},
                             {QStringLiteral("root1"), QStringLiteral("Office")}}));

    // The destination is not mounted: nothing is written, the restore view still reads again.
    const int reads = nickNameReads;
    destination.clear();
    PropertyList::write(state, QVariantMap{{host.account, QVariantMap{{"MultipleMacFolderName", "Studio"}}}});
    view->loadPrefrences();
    EXPECT_GT(nickNameReads, reads);
    EXPECT_FALSE(TestFiles::read(list).contains("Studio"));
}

} // namespace

namespace {

TEST(SettingsVerifyDays, TheDaysFieldKeepsDigitsAndItsBounds)
{
    struct Case {
        const char *typed;
        bool days;
        const char *shown;
    } cases[] = {{"1a2", true, "12"}, {"", true, "2"},  {"05", true, "2"}, {"45", true, "30"},
                 {"45", false, "45"}, {"x", true, "2"}, {"29", true, "29"}};
    for (const Case &c : cases)
        EXPECT_EQ(SettingsViewController::verifyDaysRule(c.typed, c.days), QString::fromUtf8(c.shown))
            << c.typed;
}

TEST_F(SettingsViewTest, VerifyNowAsksTheEngineToScanUnlessTheBackupIsKept)
{
    backupRunning = true;
    host.answers = {0};
    EXPECT_FALSE(view->verifyNow());
    EXPECT_TRUE(host.frames.isEmpty());
    host.answers = {1, 1};
    EXPECT_TRUE(view->verifyNow());
    ASSERT_EQ(host.frames.size(), 1);
    EXPECT_EQ(host.frames.first(),
              (QVariantMap{{"type", "Enumeration"},
                           {"data", QVariantMap{{"type", "EnumerationNow"},
                                                {"UserName", host.account},
                                                {"Profile", ConsoleUser::sessionUserName()}}}}));
    EXPECT_EQ(host.alerts.size(), 3) << "the question twice, then the notice";
}

TEST_F(SettingsViewTest, ALoadRepairsAnIncompleteVerifyEntryOnly)
{
    dedup = true;
    const QDateTime earlier(QDate(2026, 1, 2), QTime(3, 4, 5));
    PropertyList::write(
        paths.verifySelection,
        QVariantMap{{host.account, QVariantMap{{"VerifySelection", "4"}, {"EnumerationTime", earlier}}},
                    {"other@x", QVariantMap{}}});
    view->loadPrefrences();
    const QVariantMap file = PropertyList::readDictionary(paths.verifySelection);
    EXPECT_EQ(file.keys(), QStringList{host.account}) << "the repaired entry alone";
    const QVariantMap entry = file.value(host.account).toMap();
    EXPECT_EQ(entry.value("VerifySelection").toString(), QStringLiteral("4"));
    EXPECT_EQ(entry.value("EnumerationFrequency").toString(), QStringLiteral("Days"));
    EXPECT_NE(entry.value("EnumerationTime").toDateTime(), earlier) << "both times set when one was missing";
    EXPECT_EQ(view->verifyDays()->text(), QStringLiteral("4"));

    const QByteArray before = TestFiles::read(paths.verifySelection);
    view->loadPrefrences();
    EXPECT_EQ(TestFiles::read(paths.verifySelection), before) << "a whole entry is not written";
}

} // namespace

namespace {

TEST_F(SettingsViewTest, TheComputerNameIsStoredCleanedAndTheFieldTakesNoPaste)
{
    const QString state = QVSupportFileManager::idFileManager()->pathForApplicationFile(
        ApplicationFile::MultiplePCStateFilePath);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(state).path()));
    PropertyList::write(state, QVariantMap{{host.account, QVariantMap{{"MultipleMacFolderName", "Desk"},
                                                                      {"LocalBackupPath", "Backup"}}}});
    // A load leaves the field, so the loaded name is not edited by what is typed next.
    view->show();
    view->activateWindow();
    ASSERT_TRUE(nettest::waitFor([&] { return view->isActiveWindow(); }, 5000));
    view->mpcNameField()->setFocus();
    ASSERT_TRUE(view->mpcNameField()->hasFocus());
    view->loadPrefrences();
    EXPECT_EQ(view->mpcNameField()->text(), QStringLiteral("Desk"));
    EXPECT_FALSE(view->mpcNameField()->hasFocus());

    view->mpcNameField()->setText(QStringLiteral("My Mac (2)"));
    view->saveSettings();
    // Saved in the user's own file, from the machine-wide entry the field showed.
    const QVariantMap entry =
        MultipleComputerState::readFile(MultipleComputerState::ownPath()).entry(host.account);
    EXPECT_EQ(entry.value("MultipleMacFolderName").toString(),
              ZPUtilityBase::getRemoteFolderName("My Mac (2)"));
    EXPECT_EQ(entry.value("EnableMultipleMacBackupKey").toString(), QStringLiteral("1"));
    EXPECT_EQ(entry.value("LocalBackupPath").toString(), QStringLiteral("Backup")) << "other keys stay";

    ComputerNameField *field = view->mpcNameField();
    EXPECT_EQ(field->maxLength(), 64);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    field->setText(QStringLiteral("abc"));
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(field, &paste);
    QKeyEvent shiftInsert(QEvent::KeyPress, Qt::Key_Insert, Qt::ShiftModifier);
    QApplication::sendEvent(field, &shiftInsert);
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_EQ(field->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("pasted")) << "the clipboard is left alone";

    const QString longName(55, QLatin1Char('n'));
    field->setName(longName);
    EXPECT_EQ(field->toolTip(), longName);

    // An adopted or newly registered device's name becomes this computer's.
    view->updateMPCNameInTextField(QStringLiteral("Office PC (3)"));
    const QString cleaned = ZPUtilityBase::getRemoteFolderName(QStringLiteral("Office PC (3)"));
    EXPECT_EQ(field->text(), cleaned);
    EXPECT_EQ(MultipleComputerState::readFile(MultipleComputerState::ownPath())
                  .entry(host.account)
                  .value("MultipleMacFolderName")
                  .toString(),
              cleaned);
}

} // namespace

namespace {

TEST_F(SettingsViewTest, EachLockKeyDisablesItsControlsAndResetFreesThem)
{
    view->loadPrefrences();
    const QString locks =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath);
    const QStringList keys = {"chk_cdp",
                              "chk_7dayalert",
                              "chk_wake",
                              "chk_pwroff",
                              "chk_update",
                              "fail_val",
                              "verify_bkset",
                              "notify_missing",
                              "chk_multiupld",
                              "start_monitor",
                              "use_menuicons",
                              "show_hidden",
                              "stop_schedule_backup"};
    for (const QString &key : keys) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_FALSE(view->controlsOfLock(key).isEmpty());
        PropertyList::write(locks, QVariantMap{{key, true}, {"chk_asksave", true}});
        view->lockDetails();
        for (const QString &other : keys)
            for (QWidget *control : view->controlsOfLock(other))
                if (control != view->continuousProtectionInterval()) {
                    EXPECT_EQ(control->isEnabled(), other != key) << other.toStdString();
                }
        EXPECT_TRUE(view->verifyDays()->isEnabled()) << "the days field stays editable";
        view->resetUI();
    }
    // A lock's word stands in for a control's own tool tip only while the lock lasts.
    const QString explained = view->notifyFailure()->toolTip();
    ASSERT_TRUE(explained.contains("will notify your backup as")) << explained.toStdString();
    for (const bool locked : {true, false}) {
        PropertyList::write(locks, QVariantMap{{"fail_val", locked}});
        view->lockDetails();
        EXPECT_EQ(view->notifyFailure()->toolTip().contains("locked by Administrator"), locked);
    }
    EXPECT_EQ(view->notifyFailure()->toolTip(), explained);
    view->loadPrefrences();
    EXPECT_EQ(view->notifyFailure()->toolTip(), explained);

    PropertyList::write(locks, QVariantMap{{"chk_wake", false}});
    view->lockDetails();
    EXPECT_TRUE(view->sleepWakeup()->isEnabled());
    EXPECT_FALSE(view->continuousProtectionInterval()->isEnabled()) << "follows the switch, which is off";

    PropertyList::write(locks, QVariantMap{{"chk_wake", true}});
    view->lockDetails();
    QFile::remove(locks);
    view->lockDetails();
    EXPECT_FALSE(view->sleepWakeup()->isEnabled()) << "a missing file changes nothing";

    // On the dedup server the protection lock holds the delayed start as well.
    view->resetUI();
    dedup = true;
    view->loadPrefrences();
    PropertyList::write(locks, QVariantMap{{"chk_cdp", true}});
    view->lockDetails();
    EXPECT_FALSE(view->delayedStartControls()->isEnabled());
    view->resetUI();
    EXPECT_TRUE(view->delayedStartControls()->isEnabled());
}

} // namespace

TEST_F(SettingsViewTest, TheExclusionsSectionBorrowsTheExclusionViewUnlessTheOnlineWindowHasIt)
{
    exclusionWindowOpen = true;
    view->showSection(1);
    EXPECT_NE(exclusionsWidget->parentWidget(), view->exclusionsContainer());
    EXPECT_TRUE(exclusions.calls.isEmpty());

    exclusionWindowOpen = false;
    view->showSection(1);
    EXPECT_EQ(exclusionsWidget->parentWidget(), view->exclusionsContainer());
    EXPECT_EQ(exclusions.calls, QStringList{QStringLiteral("changePathView")});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(widgetface::faceColour(view->sectionButton(i)) == QColor(0, 113, 188), i == 1)
            << i << " drawn " << widgetface::faceColour(view->sectionButton(i)).name().toStdString();

    // The dedup server: the exclusions' Save is off while a backup runs.
    dedup = true;
    backupRunning = true;
    exclusions.calls.clear();
    view->showSection(1);
    EXPECT_EQ(exclusions.calls, (QStringList{QStringLiteral("changePathView"), QStringLiteral("save 0")}));
    exclusionsWidget->setParent(nullptr);
}

TEST_F(SettingsViewTest, TheProtectionHelpOpensWithTheSwitchAndDelayedStartShowsOnlyForDedupAccounts)
{
    host.vorn = true;
    view->loadPrefrences();
    EXPECT_FALSE(view->delayedStartControls()->isVisibleTo(view.get()));
    dedup = true;
    view->loadPrefrences();
    EXPECT_TRUE(view->delayedStartControls()->isVisibleTo(view.get()));

    view->continuousProtection()->click();
    ASSERT_TRUE(view->continuousProtection()->isChecked());
    EXPECT_TRUE(view->cdpPanel()->isVisible());
    view->continuousProtection()->click();
    EXPECT_FALSE(view->cdpPanel()->isVisible()) << "off closes it";
    view->continuousProtection()->click();
    view->saveSettings();
    EXPECT_FALSE(view->cdpPanel()->isVisible()) << "a save closes it";

    // The box's help button explains the feature and opens the same help.
    auto *help = view->findChild<QPushButton *>(QStringLiteral("cdpHelpButton"));
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->toolTip().contains(
        QStringLiteral("It is not a replacement for the schedule backup operation")));
    help->click();
    EXPECT_TRUE(view->cdpPanel()->isVisible());
}

// The protection help opens beside the window when the screen has room there, else over it, and
// always whole on the screen with its title bar.
TEST_F(SettingsViewTest, TheProtectionHelpOpensWhereTheScreenShowsIt)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int titleBar = ZPUtilityWindows::kTitleBarAllowance;
    auto *help = view->findChild<QPushButton *>(QStringLiteral("cdpHelpButton"));
    ASSERT_TRUE(help);
    view->resize(400, 300);
    view->show();
    enum class Side { Right, Left, Over };
    struct Case {
        const char *name;
        int left;  // the window's left edge from the screen's
        int width; // the window's width; 0: the screen's
        Side side;
    };
    for (const Case &c : {Case{"room on the right", 10, 400, Side::Right},
                          Case{"at the right edge", area.width() - 410, 400, Side::Left},
                          Case{"as wide as the screen", 0, 0, Side::Over}}) {
        SCOPED_TRACE(c.name);
        view->cdpPanel()->hide();
        view->setGeometry(area.left() + c.left, area.top() + titleBar + 20, c.width ? c.width : area.width(),
                          300);
        QCoreApplication::processEvents();
        help->click();
        ASSERT_TRUE(view->cdpPanel()->isVisible());
        // What the screen shows of it: the panel with its frame and title bar.
        const QRect panel = view->cdpPanel()->frameGeometry();
        const QRect window = view->frameGeometry();
        EXPECT_TRUE(area.contains(panel))
            << panel.x() << "," << panel.y() << " " << panel.width() << "x" << panel.height();
        if (c.side == Side::Right)
            EXPECT_GT(panel.left(), window.right());
        else if (c.side == Side::Left)
            EXPECT_LT(panel.right(), window.left());
        // Its text is whole, first line to last.
        auto *text = view->cdpPanel()->findChild<QLabel *>();
        ASSERT_TRUE(text);
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    }
    view->cdpPanel()->hide();
}
