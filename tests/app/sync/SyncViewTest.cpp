// The sync tab offscreen: layouts from the stored state, quota, the notification option, switching
// sync on and off with the files and session notifications it leaves, and the sidebar item.
#include "tests/support/DesktopAlertUser.h"
#include "tests/support/TestBundle.h"

#include "common/account/User.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"
#include "app/signin/QVAccountFiles.h"
#include "app/sync/SyncFolderMove.h"
#include "app/sync/SyncSidebarBookmarks.h"
#include "app/sync/SyncViewController.h"
#include "common/ui/QVLevelIndicator.h"
#include "app/views/QVAlertPresenter.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kAccount = QStringLiteral("Sync.User@example.com");
const QString kLower = kAccount.toLower();

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_sync_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Widgets need a QApplication, made before another test of this program makes a plain core one.
struct ApplicationEnvironment : ::testing::Environment {
    void SetUp() override { ensureApplication(); }
};
const auto *const kApplication = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

QString file(const char *key, const QString &account = QString())
{
    return QVAccountFiles::setting(QString::fromLatin1(key), account);
}

// Posts are recorded; the monitor's notifications are handed in by the test.
struct RecordingCenter : DistributedNotificationCenter {
    RecordingCenter() : DistributedNotificationCenter(QDBusConnection(QStringLiteral("none"))) {}
    void post(const QString &name, const QVariantMap &info) override { posts.append({name, info}); }
    void arrive(const QString &name) { deliver(name, {}); }
    QList<QPair<QString, QVariantMap>> posts;
};

struct ScriptedAlerts : QVAlertPresenter {
    int present(const QVAlertRequest &request) override
    {
        shown << request.message;
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
    QStringList shown;
    QList<int> answers;
};

class SyncViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Windowed);
        // The sidebar bookmarks and places land in the test's home.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        folder = QDir::homePath() + QStringLiteral("/Cloud-Drive");
        User::sharedUser()->setUserName(kAccount);
    }
    void TearDown() override { User::sharedUser()->setUserName(QString()); }

    std::unique_ptr<SyncViewController> makeTab() { return makeTab(alerts); }
    std::unique_ptr<SyncViewController> makeTab(QVAlertPresenter &presenter)
    {
        SyncTabHost host;
        host.accountName = [] { return kAccount; };
        host.isSubAccount = [this] { return subAccount; };
        host.planType = [] { return QStringLiteral("Personal"); };
        host.syncFolder = [this] { return folder; };
        host.createSyncUser = [this] { calls << "createSyncUser"; };
        host.performSyncLoginForSwitch = [this] { calls << "performSyncLogin"; };
        host.startSyncHelper = [this] { calls << "startSyncHelper"; };
        host.restartSyncHelper = [this] { calls << "restartSyncHelper"; };
        host.copySyncHelpFile = [this] { calls << "copySyncHelpFile"; };
        host.chooseFolder = [this](const QString &) { return chosen; };
        host.syncFolderAt = [](const QString &location) { return location + "/Cloud-Drive"; };
        return std::make_unique<SyncViewController>(host, presenter, &center);
    }
    void writeEnableState(const QVariantMap &states) { ASSERT_TRUE(QVAccountFiles::writeDictionary(file("SyncEnableStateFilePath"), states)); }
    void writeDetails(const QVariantMap &details)
    {
        ASSERT_TRUE(QVAccountFiles::writeDictionary(file("SyncDetailsFilePath", kAccount), details));
    }
    QVariant enableState() const
    {
        return QVAccountFiles::readDictionary(file("SyncEnableStateFilePath")).value(kLower);
    }
    QStringList postedOperations() const
    {
        QStringList operations;
        for (const auto &[name, info] : center.posts)
            operations << name + ":" + info.value("Operation").toString();
        return operations;
    }

    std::unique_ptr<TestBundle> bundle;
    QString folder;
    bool subAccount = false;
    QString chosen;
    QStringList calls;
    ScriptedAlerts alerts;
    RecordingCenter center;
};

} // namespace

TEST_F(SyncViewTest, TheLayoutFollowsTheStoredStateOncePerSidebarClick)
{
    struct Case {
        const char *name;
        QVariant entry; // invalid: no entry
        bool details;
        bool folderExists;
        QString layout;
        int tag;
        QString main;
    };
    const QVariantMap complete{{"DedavirOrod username", "u"}, {"DedavirOrod password", "p"},
                               {"Sync container path", "/x"}};
    const QList<Case> cases{
        {"never activated", QVariant(), true, true, SyncViewController::kActivate, 0, "Enable Sync"},
        {"on, no password, no folder", true, false, false, SyncViewController::kDisable,
         SyncViewController::kShownOff, "Go to My Cloud Drive folder"},
        {"on, folder present", true, false, true, SyncViewController::kEnable, SyncViewController::kShownOn,
         "Go to My Cloud Drive folder"},
        {"on, details complete", true, true, false, SyncViewController::kEnable, SyncViewController::kShownOn,
         "Go to My Cloud Drive folder"},
        {"stopped", false, true, true, SyncViewController::kDisable, SyncViewController::kShownOff,
         "Go to My Cloud Drive folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        QFile::remove(file("SyncDetailsFilePath", kAccount));
        if (c.folderExists)
            QDir().mkpath(folder);
        QVariantMap details = complete;
        if (!c.details)
            details.remove("DedavirOrod password");
        writeDetails(details);
        writeEnableState(c.entry.isValid() ? QVariantMap{{kLower, c.entry}, {"other", true}} : QVariantMap{{"other", true}});

        auto tab = makeTab();
        tab->syncClicked();
        EXPECT_EQ(tab->layout(), c.layout);
        EXPECT_EQ(tab->locateTag(), c.tag);
        EXPECT_EQ(tab->mainButton()->text(), c.main);
        EXPECT_EQ(tab->statusSwitch()->isHidden(), c.layout == SyncViewController::kActivate);
        EXPECT_EQ(tab->pathField()->text(), folder);
        if (c.tag) {
            EXPECT_EQ(tab->statusLabel()->text(), c.tag == SyncViewController::kShownOn ? "ON" : "OFF");
        }
        EXPECT_EQ(tab->selectiveSyncButton()->isHidden(), c.layout != SyncViewController::kEnable);

        // A second load without a new click changes nothing.
        tab->loadSyncWindowWithButtonOption(SyncViewController::kActivate);
        EXPECT_EQ(tab->layout(), c.layout);
        // Another sidebar item: the disabled layout; coming back recomputes it.
        tab->updateSyncViewWithState("hideDisablebutton");
        EXPECT_EQ(tab->layout(), SyncViewController::kDisable);
        tab->syncClicked();
        EXPECT_EQ(tab->layout(), c.layout);
    }
    EXPECT_TRUE(center.posts.isEmpty());

    // An activation under way keeps its screen once.
    auto tab = makeTab();
    tab->setIsSyncUserCreationInProcess(true);
    tab->syncClicked();
    EXPECT_EQ(tab->layout(), QString());
    EXPECT_FALSE(tab->isSyncUserCreationInProcess());
}

TEST_F(SyncViewTest, QuotaFromTheLastSyncSignInFileFirstAndSubAccountsShowOnlyTheUsedSpace)
{
    writeEnableState({{kLower, true}});
    QDir().mkpath(folder);
    struct Case {
        const char *name;
        double used;
        double total;
        bool sub;
        bool bar;
        QString label;
        quint64 percent;
    };
    const QList<Case> cases{
        {"normal", 1536, 4096, false, true, "Cloud Drive space utilized:", 37},
        {"nothing known", 0, 0, false, false, "Plimsa space utilized:", 0},
        {"sub-account", 0, 0, true, false, "Space used:", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        subAccount = c.sub;
        writeDetails({{"USEDQUOTASIZE", c.used}, {"TOTALQUOTASIZE", c.total}});
        auto tab = makeTab();
        tab->syncClicked();
        EXPECT_EQ(tab->levelIndicator()->isHidden(), !c.bar);
        EXPECT_EQ(tab->quotaText()->isHidden(), !c.bar);
        EXPECT_EQ(tab->usedSpaceLabel()->text(), c.label);
        EXPECT_EQ(tab->usedSpaceLabel()->isHidden(), !c.bar && !c.sub);
        EXPECT_EQ(tab->usedOnlyText()->isHidden(), !c.sub);
        if (c.bar) {
            EXPECT_EQ(tab->levelIndicator()->percentage(), c.percent);
        }
    }

    // The copy made at enabling wins over the details file; the monitor's answer to a
    // recalculation redraws the quota.
    subAccount = false;
    const QString last = file("LastSyncUserLoginDetailsFilePath");
    ASSERT_TRUE(QVAccountFiles::writeDictionary(last, {{"USEDQUOTASIZE", 1024.0}, {"TOTALQUOTASIZE", 4096.0}}));
    auto tab = makeTab();
    tab->syncClicked();
    EXPECT_EQ(tab->levelIndicator()->percentage(), 25u);
    ASSERT_TRUE(QVAccountFiles::writeDictionary(last, {{"USEDQUOTASIZE", 3072.0}, {"TOTALQUOTASIZE", 4096.0}}));
    tab->calculateSyncQuota();
    EXPECT_FALSE(tab->quotaSpinner()->isHidden());
    tab->calculateSyncQuota(); // ignored while one runs
    ASSERT_EQ(center.posts.size(), 1);
    EXPECT_EQ(center.posts[0].first, "RecalQuotaForSync");
    center.arrive("RecalQuotaForSyncDone");
    EXPECT_TRUE(tab->quotaSpinner()->isHidden());
    EXPECT_EQ(tab->levelIndicator()->percentage(), 75u);
}

TEST_F(SyncViewTest, TheNotificationOptionIsWrittenAndKeptAcrossStarts)
{
    const QString state = file("InProcessState", kAccount);
    {
        auto tab = makeTab();
        EXPECT_TRUE(tab->notificationBox()->isChecked());
        EXPECT_EQ(QVAccountFiles::readDictionary(state).value("Notify").toString(), "1") << "a missing file is created";
        tab->updateSyncViewWithState(SyncViewController::kEnable);
        tab->notificationBox()->click();
        EXPECT_EQ(QVAccountFiles::readDictionary(state).value("Notify").toString(), "0");
    }
    auto tab = makeTab();
    EXPECT_FALSE(tab->notificationBox()->isChecked());
    EXPECT_EQ(QVAccountFiles::readDictionary(state).value("Notify").toString(), "0");
}

// The stop question in a real box: Escape and the close box answer "No", leave sync on and tell the
// monitor nothing; "Yes" stops it.
TEST_F(SyncViewTest, OnlyAClickOnYesStopsSync)
{
    QDir().mkpath(folder);
    writeDetails({{"Sync container path", folder}});
    writeEnableState({{kLower, false}});
    QVMessageBoxPresenter desktop;
    auto tab = makeTab(desktop);
    tab->syncClicked();
    tab->statusSwitch()->click();
    ASSERT_EQ(tab->locateTag(), SyncViewController::kShownOn);
    using Way = DesktopAlertUser::Way;
    for (const Way way : {Way::Escape, Way::CloseBox, Way::Click}) {
        SCOPED_TRACE(int(way));
        const bool stop = way == Way::Click;
        const QString button = stop ? QStringLiteral("Yes") : QStringLiteral("No");
        center.posts.clear();
        DesktopAlertUser user;
        QVariant stateWhileOpen;
        qsizetype postsWhileOpen = -1;
        user.answerNext(way, button, [&] {
            stateWhileOpen = enableState();
            postsWhileOpen = center.posts.size();
        });
        tab->statusSwitch()->click();
        ASSERT_TRUE(user.shown);
        EXPECT_TRUE(user.message.startsWith("If you stop sync")) << user.message.toStdString();
        EXPECT_FALSE(user.stayedOpen);
        EXPECT_EQ(user.answered, button);
        EXPECT_EQ(stateWhileOpen, QVariant(true));
        EXPECT_EQ(postsWhileOpen, 0);
        EXPECT_EQ(tab->locateTag(), stop ? SyncViewController::kShownOff : SyncViewController::kShownOn);
        EXPECT_EQ(enableState(), QVariant(!stop));
        EXPECT_EQ(postedOperations(), stop ? QStringList{"EnableDisableSync:DisableSync"} : QStringList{});
    }
}

TEST_F(SyncViewTest, TheSwitchEnablesAndStopsSyncThroughTheFilesAndTheMonitor)
{
    QDir().mkpath(folder);
    writeDetails({{"Sync container path", folder}});
    writeEnableState({{kLower, false}});
    const QString icon = bundle->bundlePath() + "/folder_512_yosmite.png";
    ASSERT_TRUE(QFile::copy(TestBundle::sourceDir() + "/resources/Quarvel/folder_512_yosmite.png", icon));
    // An entry left under the sync folder's default name, in GTK's and in KDE's side bar.
    const QString gtk = SyncSidebarBookmarks::bookmarksFile();
    const QString kde = QDir::homePath() + "/.local/share/user-places.xbel";
    QDir().mkpath(QFileInfo(gtk).path());
    QDir().mkpath(QFileInfo(kde).path());
    ASSERT_TRUE(SafeFile::replace(gtk, "file:///old/DedavirOrod DedavirOrod\nfile:///tmp Temp\n", 0600));
    ASSERT_TRUE(SafeFile::replace(kde,
                                  "<xbel><bookmark href=\"file:///old/DedavirOrod\"><title>DedavirOrod</title>"
                                  "</bookmark><bookmark href=\"file:///tmp\"><title>Temp</title></bookmark></xbel>",
                                  0600));
    auto tab = makeTab();
    tab->syncClicked();
    ASSERT_EQ(tab->locateTag(), SyncViewController::kShownOff);

    // On: the folder is there, so sync is enabled at once.
    tab->statusSwitch()->click();
    EXPECT_EQ(enableState(), QVariant(true));
    EXPECT_EQ(tab->locateTag(), SyncViewController::kShownOn);
    EXPECT_EQ(tab->layout(), SyncViewController::kEnable);
    EXPECT_EQ(postedOperations(), QStringList{"EnableDisableSync:EnableSync"});
    EXPECT_EQ(calls, QStringList{"startSyncHelper"});
    EXPECT_EQ(QVAccountFiles::readDictionary(file("LastSyncUserLoginDetailsFilePath")).value("Sync container path").toString(),
              folder);
    EXPECT_TRUE(QFile::exists(file("KeepSDAlive")));
    EXPECT_TRUE(SyncSidebarBookmarks::hasSyncItem("Quarvel"));
    const auto text = [](const QString &path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
    };
    EXPECT_FALSE(text(gtk).contains("DedavirOrod")) << text(gtk).toStdString();
    EXPECT_TRUE(text(gtk).contains("file:///tmp Temp"));
    EXPECT_FALSE(text(kde).contains("DedavirOrod")) << text(kde).toStdString();
    EXPECT_TRUE(text(kde).contains("<title>Temp</title>"));
    // The file managers show the folder with the application's folder icon.
    QFile entry(folder + "/.directory");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(entry.readAll()), "[Desktop Entry]\nIcon=" + icon + "\n");

    // Off, answered "No": nothing changes.
    alerts.answers = {0};
    tab->statusSwitch()->click();
    EXPECT_EQ(tab->locateTag(), SyncViewController::kShownOn);
    EXPECT_EQ(enableState(), QVariant(true));
    EXPECT_EQ(center.posts.size(), 1);

    // "Yes": the monitor is told and false written.
    alerts.answers = {1};
    tab->statusSwitch()->click();
    EXPECT_EQ(tab->locateTag(), SyncViewController::kShownOff);
    EXPECT_EQ(enableState(), QVariant(false));
    EXPECT_EQ(postedOperations().last(), "EnableDisableSync:DisableSync");

    // The shell's stop asks nothing.
    tab->statusSwitch()->click();
    ASSERT_EQ(tab->locateTag(), SyncViewController::kShownOn);
    alerts.shown.clear();
    tab->setSyncStatus(false);
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(enableState(), QVariant(false));
    EXPECT_EQ(tab->statusLabel()->text(), "OFF");
}

TEST_F(SyncViewTest, SwitchingOnWithoutDetailsOrFolderWaitsForTheSyncSignIn)
{
    writeEnableState({{kLower, false}});
    auto tab = makeTab();
    tab->syncClicked();
    tab->statusSwitch()->click();
    EXPECT_EQ(calls, QStringList{"performSyncLogin"});
    EXPECT_FALSE(tab->statusSwitch()->isEnabled());
    EXPECT_FALSE(tab->switchSpinner()->isHidden());
    EXPECT_EQ(enableState(), QVariant(false));
    EXPECT_TRUE(center.posts.isEmpty());

    // Still no folder: the failure is shown and the switch usable again.
    tab->handleSyncEnable();
    EXPECT_EQ(alerts.shown, QStringList{"Failed to enable sync. Try again."});
    EXPECT_TRUE(tab->statusSwitch()->isEnabled());
    EXPECT_TRUE(tab->switchSpinner()->isHidden());
    EXPECT_EQ(enableState(), QVariant(false));

    QDir().mkpath(folder);
    tab->handleSyncEnable();
    EXPECT_EQ(enableState(), QVariant(true));
    EXPECT_EQ(tab->locateTag(), SyncViewController::kShownOn);
    EXPECT_EQ(postedOperations(), QStringList{"EnableDisableSync:EnableSync"});
}

TEST_F(SyncViewTest, AnUnlinkedAccountConfirmsItsPasswordBeforeEnabling)
{
    QDir().mkpath(folder);
    ASSERT_TRUE(QVAccountFiles::writeDictionary(file("SyncUnlinkFilePath"), {{kLower, true}}));
    ASSERT_TRUE(QVAccountFiles::writeDictionary(file("LastUserLoginDetailsFilePath"),
                                                {{"QuarvelUsername", kAccount},
                                                 {"QuarvelPassword", encryptedString("right pass")}}));
    auto tab = makeTab();
    tab->enableSync();
    EXPECT_FALSE(tab->passwordWindow()->isHidden());
    EXPECT_TRUE(center.posts.isEmpty());

    tab->passwordField()->setText("wrong");
    tab->validateSyncUser(0);
    EXPECT_EQ(tab->passwordError()->text(), "Invalid password");
    EXPECT_FALSE(tab->passwordWindow()->isHidden());
    EXPECT_TRUE(center.posts.isEmpty());

    tab->passwordField()->setText("right pass");
    tab->validateSyncUser(0);
    EXPECT_TRUE(tab->passwordWindow()->isHidden());
    EXPECT_EQ(QVAccountFiles::readDictionary(file("SyncUnlinkFilePath")).value(kLower), QVariant(false));
    EXPECT_EQ(postedOperations(), QStringList{"EnableDisableSync:EnableSync"});
    EXPECT_EQ(enableState(), QVariant(true));
}

TEST_F(SyncViewTest, ActivationAndItsFailure)
{
    auto tab = makeTab();
    tab->syncClicked();
    ASSERT_EQ(tab->layout(), SyncViewController::kActivate);
    // The first activation asks the shell for the sync account at once: no folder is chosen first.
    tab->mainButton()->click();
    EXPECT_EQ(calls, QStringList{"createSyncUser"});
    EXPECT_FALSE(tab->activationSpinner()->isHidden());
    EXPECT_FALSE(QVAccountFiles::readDictionary(file("SyncFolderReference")).contains(kLower));
    tab->mainButton()->click(); // a second press keeps the spinner and asks again
    EXPECT_EQ(calls, (QStringList{"createSyncUser", "createSyncUser"}));
    EXPECT_TRUE(tab->isSyncUserCreationInProcess());
    EXPECT_FALSE(tab->activationSpinner()->isHidden());

    tab->stopSyncActivateAnimationWithError("Failed to enable sync. Try again.");
    EXPECT_EQ(alerts.shown, QStringList{"Failed to enable sync. Try again."});
    EXPECT_FALSE(tab->isSyncUserCreationInProcess());
    EXPECT_TRUE(tab->activationSpinner()->isHidden());
    EXPECT_EQ(tab->mainButton()->text(), "Enable Sync");

    // The monitor stopping sync and the folder coming back redraw the tab.
    center.arrive("disablingSyncFromMonitor");
    EXPECT_EQ(tab->layout(), SyncViewController::kDisable);
    center.arrive("syncFolderDeleted");
    EXPECT_EQ(tab->layout(), SyncViewController::kEnable);
}

// The main button of a tab still offering "Enable Sync" goes by the signed-in account's entry in
// the enable-state file as it stands at the click: any entry (on or stopped) enables at once, none
// starts the first activation.
TEST_F(SyncViewTest, TheMainButtonEnablesAnAccountTheEnableStateFileHolds)
{
    QDir().mkpath(folder);
    const struct {
        const char *name;
        QVariantMap states;
        bool enables;
    } cases[] = {{"stopped", {{kLower, false}}, true},
                 {"on", {{kLower, true}, {"other", false}}, true},
                 {"another account only", {{"other", true}}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        center.posts.clear();
        writeEnableState({});
        auto tab = makeTab();
        tab->syncClicked();
        ASSERT_EQ(tab->mainButton()->text(), "Enable Sync");
        writeEnableState(c.states);
        tab->mainButton()->click();
        if (c.enables) {
            EXPECT_EQ(postedOperations(), QStringList{"EnableDisableSync:EnableSync"});
            EXPECT_EQ(calls, QStringList{"startSyncHelper"});
            EXPECT_EQ(enableState(), QVariant(true));
        } else {
            // The shell is asked for the sync account; nothing is switched on before it answers.
            EXPECT_TRUE(center.posts.isEmpty());
            EXPECT_EQ(calls, QStringList{"createSyncUser"});
            EXPECT_FALSE(enableState().isValid());
        }
    }
}

// The sync folder's place is never a trash or a network share: the choice is refused and nothing
// is recorded.
TEST_F(SyncViewTest, TheChoiceRefusesTrashesAndNetworkShares)
{
    const QString share = QDir::homePath() + "/Share";
    const QString local = QDir::homePath() + "/Local";
    const QString trash = QDir::homePath() + "/.local/share/Trash/files/Old";
    const QString volumeTrash = local + "/.Trash-1000/files";
    // Below the volumes root: a mounted stick, a hidden volume, a share and a plain folder.
    const QString volumes = SystemLocations::volumesRoot();
    const QString stick = volumes + "/alice/STICK";
    const QString hidden = volumes + "/.hidden";
    const QString volumeShare = volumes + "/nas";
    const QString notMounted = volumes + "/alice/folder";
    for (const QString &folder :
         {share, local, trash, volumeTrash, stick + "/Sub", hidden, volumeShare, notMounted})
        QDir().mkpath(folder);
    const QString mounts = QStringLiteral("40 1 0:40 / %1 rw - nfs4 server:/export rw\n"
                                          "41 1 8:17 / %2 rw - vfat /dev/sdb1 rw\n"
                                          "42 1 8:33 / %3 rw - ext4 /dev/sdc1 rw\n"
                                          "43 1 0:43 / %4 rw - cifs //nas/share rw\n")
                               .arg(QString::fromUtf8(TestFiles::mountInfoWord(share)),
                                    QString::fromUtf8(TestFiles::mountInfoWord(stick)),
                                    QString::fromUtf8(TestFiles::mountInfoWord(hidden)),
                                    QString::fromUtf8(TestFiles::mountInfoWord(volumeShare)));
    ASSERT_TRUE(
        SafeFile::replace(bundle->pathForKey(QStringLiteral("MountInfoFilePath")), mounts.toUtf8(), 0644));
    const struct {
        QString folder;
        bool choosable;
    } cases[] = {{share, false},       {share + "/Sub", false}, {trash, false},         {volumeTrash, false},
                 {local, true},        {stick, true},           {stick + "/Sub", true}, {hidden, false},
                 {volumeShare, false}, {notMounted, false},     {volumes, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(SyncViewController::panelShouldEnableURL(c.folder), c.choosable);
    }

    // The Change button's choice of a share: refused, the folder stays where it is.
    QDir().mkpath(folder);
    ASSERT_TRUE(QVAccountFiles::writeDictionary(file("SyncFolderReference"), {{kLower, folder}}));
    writeDetails({{"Sync container path", folder}});
    writeEnableState({{kLower, false}});
    auto tab = makeTab();
    tab->syncClicked();
    chosen = share;
    alerts.shown.clear();
    tab->browseSyncHomeLocation(true);
    ASSERT_FALSE(alerts.shown.isEmpty());
    EXPECT_EQ(alerts.shown.last(),
              "The Cloud Drive folder cannot be placed in a trash or on a network volume. "
              "Choose a folder on this computer.");
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(QVAccountFiles::readDictionary(file("SyncFolderReference")).value(kLower).toString(), folder);
}

TEST_F(SyncViewTest, MovingTheSyncFolderRefusesItsOwnPlacesAndMovesAroundAStop)
{
    QDir().mkpath(folder + "/Docs");
    QFile note(folder + "/Docs/note.txt");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("kept");
    note.close();
    ASSERT_TRUE(QVAccountFiles::writeDictionary(file("SyncFolderReference"), {{kLower, folder}}));
    writeDetails({{"Sync container path", folder}});
    writeEnableState({{kLower, true}});
    const QString elsewhere = QDir::homePath() + "/Elsewhere";
    QDir().mkpath(elsewhere);
    auto tab = makeTab();
    tab->syncClicked();
    ASSERT_EQ(tab->pathField()->text(), folder);

    struct Refusal {
        QString chosen;
        QString message;
    };
    const QList<Refusal> refusals{
        {folder, "You cannot choose the existing Cloud Drive folder as the destination. Choose a different location."},
        {QDir::homePath(), "You cannot choose the existing Cloud Drive folder as the destination. Choose a different location."},
        {folder + "/Docs", "This folder is inside your current Cloud Drive!"},
        {QDir::homePath() + "/missing", "The selected folder does not have appropriate permissions"},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.chosen.toStdString());
        chosen = refusal.chosen;
        alerts.shown.clear();
        tab->browseSyncHomeLocation(true);
        EXPECT_EQ(alerts.shown.last(), refusal.message);
        EXPECT_EQ(tab->pathField()->text(), folder);
    }
    EXPECT_TRUE(center.posts.isEmpty());

    // A sync operation under way forbids it.
    const QString state = file("InProcessState", kAccount);
    QVariantMap inProcess = QVAccountFiles::readDictionary(state);
    inProcess.insert("InProcess", "1");
    ASSERT_TRUE(QVAccountFiles::writeDictionary(state, inProcess));
    alerts.shown.clear();
    tab->browseSyncHomeLocation(true);
    EXPECT_EQ(alerts.shown, QStringList{"Cloud Drive folder location could not be modified as Sync operation is in progress."});
    inProcess.insert("InProcess", "0");
    ASSERT_TRUE(QVAccountFiles::writeDictionary(state, inProcess));

    // The move: the monitor stops sync before and starts it after; the new path is recorded.
    chosen = elsewhere;
    alerts.answers = {1, 1};
    tab->browseSyncHomeLocation(true);
    const QString moved = elsewhere + "/Cloud-Drive";
    EXPECT_EQ(postedOperations(), (QStringList{"EnableDisableSync:DisableSync", "EnableDisableSync:EnableSync"}));
    EXPECT_FALSE(QFileInfo::exists(folder));
    QFile movedNote(moved + "/Docs/note.txt");
    ASSERT_TRUE(movedNote.open(QIODevice::ReadOnly));
    EXPECT_EQ(movedNote.readAll(), "kept");
    EXPECT_EQ(tab->pathField()->text(), moved);
    EXPECT_EQ(QVAccountFiles::readDictionary(file("SyncFolderReference")).value(kLower).toString(), moved);
    EXPECT_EQ(QVAccountFiles::readDictionary(file("SyncDetailsFilePath", kAccount)).value("Sync container path").toString(), moved);
    EXPECT_TRUE(calls.contains("restartSyncHelper"));
}

TEST_F(SyncViewTest, ANeverMadeFolderOfAStoppedAccountIsMadeAtTheNewPlace)
{
    writeEnableState({{kLower, false}});
    const QString elsewhere = QDir::homePath() + "/Elsewhere";
    QDir().mkpath(elsewhere);
    auto tab = makeTab();
    tab->syncClicked();
    chosen = elsewhere;
    alerts.answers = {1, 1};
    tab->browseSyncHomeLocation(true);
    EXPECT_TRUE(QFileInfo(elsewhere + "/Cloud-Drive").isDir());
    EXPECT_EQ(QVAccountFiles::readDictionary(file("SyncFolderReference")).value(kLower).toString(), elsewhere + "/Cloud-Drive");
    EXPECT_TRUE(center.posts.isEmpty());
}

TEST(SyncSidebarBookmarks, OneSyncItemFirstAndOtherBookmarksKept)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    qunsetenv("XDG_CONFIG_HOME");
    const QString sync = QDir::homePath() + "/Cloud-Drive_user";
    const QString plain = QDir::homePath() + "/Documents";
    QDir().mkpath(sync);
    QDir().mkpath(plain);
    QDir().mkpath(QFileInfo(SyncSidebarBookmarks::bookmarksFile()).absolutePath());
    QFile out(SyncSidebarBookmarks::bookmarksFile());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("file:///tmp Temp\nfile:///old/Quarvel-Sync\n");
    out.close();

    SyncSidebarBookmarks::displayFolder(sync, "Quarvel");
    SyncSidebarBookmarks::displayFolder(sync, "Quarvel");
    const auto lines = [] {
        QFile in(SyncSidebarBookmarks::bookmarksFile());
        in.open(QIODevice::ReadOnly);
        return QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
    };
    EXPECT_EQ(lines(), (QStringList{QUrl::fromLocalFile(sync).toString(QUrl::FullyEncoded) + " Cloud-Drive_user", "file:///tmp Temp"}));

    // A folder that is no sync folder only takes the old item away.
    SyncSidebarBookmarks::displayFolder(plain, "Quarvel");
    EXPECT_EQ(lines(), QStringList{"file:///tmp Temp"});
}

TEST(SyncFolderMove, AcrossFileSystemsTheSourceGoesOnlyAfterTheCopy)
{
    QTemporaryDir source;
    QTemporaryDir target(QStringLiteral("/dev/shm/sync-move-XXXXXX"));
    struct stat a {}, b {};
    if (!target.isValid() || ::stat(QFile::encodeName(source.path()), &a) != 0 ||
        ::stat(QFile::encodeName(target.path()), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
    const QString from = source.filePath("Cloud-Drive");
    QDir().mkpath(from + "/A");
    QFile file(from + "/A/f.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bytes");
    file.close();
    ASSERT_TRUE(QFile::link("/etc", from + "/link"));
    const QString to = target.filePath("Cloud-Drive");
    EXPECT_EQ(SyncFolderMove::move(from, to), QString());
    EXPECT_FALSE(QFileInfo::exists(from));
    QFile copied(to + "/A/f.txt");
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), "bytes");
    EXPECT_TRUE(QFileInfo(to + "/link").isSymLink()) << "a link is copied as a link";
}
