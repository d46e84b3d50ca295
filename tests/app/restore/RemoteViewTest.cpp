#include "app/views/QVTabViewController.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "tests/app/restore/RestoreTestSupport.h"
#include "tests/app/shell/RecordingViews.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/EscapingPresenter.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/RecordingEnginePeer.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TreeModelTestAccess.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/database/LocalListingTables.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBResultSet.h"
#include "common/database/QVDatabaseWrapper.h"
#include "app/foundation/AppListingUpdaters.h"
#include "app/foundation/AppLocalListingSource.h"
#include "common/foundation/DBPathsFile.h"
#include "app/foundation/ServiceWebPage.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StringFormat.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/AdoptAnotherComputerViewController.h"
#include "app/restore/FileSystemNode.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/restore/RemoteViewController.h"
#include "app/restore/RenameCellDelegate.h"
#include "app/restore/RestoreDeleteFlow.h"
#include "app/restore/RestoreDestination.h"
#include "app/restore/RestoreRenameFlow.h"
#include "app/restore/TrustedDeviceGate.h"
#include "app/restore/VersionViewController.h"
#include "common/rsync/RSyncRequests.h"
#include "app/shell/QVMainController.h"
#include "app/views/BackupViewControllerInterface.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/VornInfoControllers.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

// A shell script the owner may run, in place of the transfer engine.
void writeScript(const QString &engine, const QString &body)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(engine).path()));
    QFile script(engine);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write((QStringLiteral("#!/bin/sh\n") + body).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A transfer engine that notes its arguments in `arguments` and answers `out` and `err` (`out` is
// inside double quotes of the shell: quotes escaped, lines as they are).
void writeEngineScript(const QString &engine, const QString &arguments, const char *out, const char *err)
{
    writeScript(engine, QStringLiteral("printf '%s\\n' \"$@\" > '%1'\nprintf '%s' \"%2\"\nprintf '%s' '%3' >&2\n")
                            .arg(arguments, QString::fromUtf8(out), QString::fromUtf8(err)));
}

const QString kAccount = QStringLiteral("alice");

QString myName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("nobody");
}

struct ScriptedPresenter : QVAlertPresenter {
    QStringList shown;
    QStringList titles;
    int answer = 1;
    int present(const QVAlertRequest &request) override
    {
        shown << request.message;
        titles << request.title;
        return answer;
    }
};

QVariantMap record(const QString &path, bool file, const char *size = "10")
{
    return {{QStringLiteral("FileName"), path},
            {QStringLiteral("FileType"), file ? QStringLiteral("F") : QStringLiteral("D")},
            {QStringLiteral("FileSize"), QLatin1String(size)},
            {QStringLiteral("VersionInfo"), QStringLiteral("1")},
            {QStringLiteral("FileModificationDate"), QStringLiteral("2026/12/01 08:00:00")}};
}

// Answers each folder from a table on the next turn of the event loop.
struct TableListing : RestoreListing {
    QHash<QString, QVariantList> folders;
    QString failure = QStringLiteral("no such folder");
    QStringList asked;
    QList<bool> signIn; // per request: asked by the sign-in (through the engine)
    int generation = 0;
    void list(const Request &request, Done done) override
    {
        asked << request.folder;
        signIn << request.signInListing;
        const int mine = generation;
        Result result{folders.contains(request.folder), failure, folders.value(request.folder)};
        QTimer::singleShot(0, [this, mine, result, done] {
            if (mine == generation)
                done(result);
        });
    }
    void cancelAll() override { ++generation; }
};

// The application's host with the listing and the trusted-device answers a test decides.
struct ScriptedHost : QVMainControllerRestoreHost {
    using QVMainControllerRestoreHost::QVMainControllerRestoreHost;
    TableListing *listing = nullptr;
    QVariantMap folders;
    TrustedDeviceClient::Check check = TrustedDeviceClient::Check::Trusted;
    int checks = 0;
    QStringList opened;
    // The monitor's answer depends on whether one runs on this machine: the request is recorded.
    int logRequests = 0;
    void requestMonitorLogs() override { ++logRequests; }
    QString chosen;
    // The application's own listing (engine, web API, a device's listing database).
    static inline bool realListing = false;
    std::unique_ptr<RestoreListing> makeListing() override
    {
        if (realListing)
            return QVMainControllerRestoreHost::makeListing();
        auto table = std::make_unique<TableListing>();
        listing = table.get();
        return table;
    }
    TrustedDeviceGate *makeTrustedDeviceGate(QWidget *parent) override
    {
        return new TrustedDeviceGate(
            [this] {
                ++checks;
                return check;
            },
            [](bool) { return TrustedDeviceClient::Sent{true, QStringLiteral("a@example.com")}; },
            [](const QString &) { return TrustedDeviceClient::Verify::Accepted; }, parent);
    }
    QList<QStringList> deletes;
    QList<QVariantMap> logReports;
    bool startAccountDelete(const QStringList &items, VornDeleteDelegate &) override
    {
        deletes << items;
        return true;
    }
    QList<QStringList> sisterDeletes;
    bool startSisterDelete(const QStringList &items, RSyncDeleteDelegate &) override
    {
        sisterDeletes << items;
        return true;
    }
    int computerDeleteSignOuts = 0;
    int adoptSignOuts = 0;
    void performLogoutOnComputerDelete() override { ++computerDeleteSignOuts; }
    void logoutOnMachineAdopt() override { ++adoptSignOuts; }
    QList<LocalDeleteRequest> localDeletes;
    int usedSpaceRefreshes = 0;
    void updateLocalBackupUsedSpace() override { ++usedSpaceRefreshes; }
    bool startLocalDelete(const LocalDeleteRequest &request, VornDeleteDelegate &) override
    {
        localDeletes << request;
        return true;
    }
    void sendLogReportDetailsToDaemonWithDetails(const QVariantMap &details) override { logReports << details; }
    void sessionLogsUploadWithOperationsDetails(const QVariantMap &summary) override { uploads << summary; }
    void sendSessionLogInformationWithOperation(const QString &operation, qint64 total, qint64 sync,
                                                const QString &path, const QString &, bool) override
    {
        records << QStringLiteral("%1 %2/%3 %4").arg(operation).arg(total).arg(sync).arg(path);
    }
    // Each run's end: the session upload first, then its record.
    QList<QVariantMap> uploads;
    QStringList records;
    QStringList sizes;
    // The application's own size requests (engine, service scripts).
    static inline bool realFolderSize = false;
    bool startFolderSize(const FolderSizeRequest &request, VornFolderSizeDelegate &delegate) override
    {
        if (realFolderSize)
            return QVMainControllerRestoreHost::startFolderSize(request, delegate);
        sizes << request.path;
        return true;
    }
    QStringList keyMessages;
    int keyAlerts = 0;
    void ShowAlertForEncryptionVerification() override { ++keyAlerts; }
    int cancelSignOuts = 0;
    void signOutForAccountCancel() override { ++cancelSignOuts; }
    int disconnects = 0;
    int floatingSignIns = 0;
    void disconnectAccount() override { ++disconnects; }
    void displayFloatingSignIn() override { ++floatingSignIns; }
    int fieldResets = 0;
    void resetUserNameAndPasswordField() override { ++fieldResets; }
    void setEncryptionKeyEntryMessage(const QString &message) override { keyMessages << message; }
    QStringList versionPaths;
    bool startVersionHistory(const QString &path, const QString &, VornVersionHistoryDelegate &) override
    {
        versionPaths << path;
        return true;
    }
    void openFolder(const QString &path) override { opened << path; }
    QList<QUrl> webPages;
    void openWebPage(const QUrl &url) override { webPages << url; }
    QString chooseFolder(QWidget *, const QString &) override { return chosen; }
    QStringList volumes;
    QStringList localVolumeNames() const override { return volumes; }
    QList<QVariantList> renames;
    bool startRename(const QVariantList &items, const QString &, QVRenameDelegate &) override
    {
        renames << items;
        return true;
    }
    QStringList lookups;
    bool startLocalFileLookup(const QString &path, VornSearchDelegate &) override
    {
        lookups << path;
        return true;
    }
    QList<LocalVersionRequest> localVersions;
    bool startLocalVersionHistory(const LocalVersionRequest &request, VornVersionHistoryDelegate &) override
    {
        localVersions << request;
        return true;
    }
    bool reIndexRuns = true;
    QList<ReIndexRequest> reIndexes;
    ReIndexCalls reIndexCalls;
    int reIndexStops = 0;
    bool startReIndex(const ReIndexRequest &request, ReIndexCalls calls) override
    {
        if (!reIndexRuns)
            return QVMainControllerRestoreHost::startReIndex(request, std::move(calls));
        reIndexes << request;
        reIndexCalls = std::move(calls);
        return true;
    }
    void stopReIndex() override
    {
        ++reIndexStops;
        if (!reIndexRuns)
            QVMainControllerRestoreHost::stopReIndex();
    }
    bool scheduledBackupRuns = false;
    bool isScheduledBackupRunningForUser(const QString &) const override { return scheduledBackupRuns; }
    int trashOpened = 0;
    QStringList trashRoots;
    bool displayTrashViewWithRoot(const QString &root) override
    {
        trashRoots << root;
        return true;
    }
    bool displayTrashView() override
    {
        ++trashOpened;
        return true;
    }
    QList<SearchFromTree> searches;
    bool searchViewShown = true;
    bool displaySearchView(const SearchFromTree &search) override
    {
        searches << search;
        return searchViewShown;
    }
    // The sister service's snapshots switch, answered by the test.
    QList<bool> snapshotRequests;
    RestoreSnapshotSwitch::Calls snapshotCalls;
    std::unique_ptr<RestoreSnapshotSwitch> makeSnapshotSwitch() override
    {
        struct Switch : RestoreSnapshotSwitch {
            ScriptedHost *host;
            explicit Switch(ScriptedHost *h) : host(h) {}
            void setCalls(Calls calls) override { host->snapshotCalls = std::move(calls); }
            void enableSnapshots() override { host->snapshotRequests << true; }
            void disableSnapshots() override { host->snapshotRequests << false; }
        };
        return std::make_unique<Switch>(this);
    }
    QList<QList<FileSystemNode>> shares;
    bool startShareLink(const QList<FileSystemNode> &items, const QString &, const QString &) override
    {
        shares << items;
        return true;
    }
};

// The signed-in account pointed at a stand-in service's account for one test (its sign-in secret
// read from the service's file); its addresses and password come back at the end.
struct AccountOnStandin {
    explicit AccountOnStandin(StandinHarness &h)
    {
        QFile secret(h.secretFile(QStringLiteral("pw.enc"), QStringLiteral("pw")));
        if (!secret.open(QIODevice::ReadOnly))
            return;
        user->setVornServerIP(QStringLiteral("127.0.0.1"));
        user->setServerIP(QStringLiteral("127.0.0.1"));
        user->setPort(QStringLiteral("--port=%1").arg(h.port()));
        user->setEncodedPwd(QString::fromUtf8(secret.readAll()));
        user->setEncodedPvtKey(QString());
        signedIn = true;
    }
    ~AccountOnStandin()
    {
        user->setVornServerIP(vornServer);
        user->setPort(port);
        user->setEncodedPwd(password);
    }
    User *user = User::sharedUser();
    const QString vornServer = user->VornServerIP(), port = user->Port(), password = user->EncodedPwd();
    bool signedIn = false;
};

class RemoteViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        restoretest::ensureApplication();
        qputenv("ZP_CONSOLE_USER", myName().toLocal8Bit());
        User::sharedUser()->setUserName(kAccount);
        User::sharedUser()->setVornUser(true);
        QVSupportFileManager::idFileManager()->setQuarvelUserName(kAccount);
        QVMainControllerOptions options;
        options.isRoot = [] { return false; };
        options.exitProcess = [](int) {};
        options.launchMonitor = [] {};
        options.relaunch = [] {};
        options.runDetached = [](const QString &, const QStringList &) {};
        options.expectedPortFileOwner = ::geteuid();
        options.useSystemBus = false;
        options.restoreTab = [this](QVMainController &c, ProgressViewController *progress) {
            host = new ScriptedHost(c);
            view = new RemoteViewController(*host, progress);
            return QVRestoreTabParts{view, view, {}};
        };
        controller = std::make_unique<QVMainController>(options);
        controller->setSignInHandler(&views.signIn);
        controller->setAlertPresenter(&presenter);
        ASSERT_TRUE(controller->awakeFromNib());
        const QString details = QVAccountFiles::catalogue(QVAccountFiles::LoginDetailsFilePath);
        QDir().mkpath(QFileInfo(details).absolutePath());
        ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("Username"), kAccount}}));
        QDir().mkpath(QVAccountFiles::catalogue(QVAccountFiles::UserFolder));
        ASSERT_TRUE(peer.start(bundle.pathForKey(QStringLiteral("TCPPortFile"))));
        controller->loginSuccessfulWithDetails({}, {});
        ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return controller->connected(); }));
        ASSERT_TRUE(peer.waitForFrames(1));
        peer.clearFrames();
        if (!host->listing)
            return; // nothing listed online: that would reach for the account's server
        host->listing->folders = {
            {QString(), {record(QStringLiteral("/home"), false)}},
            {QStringLiteral("/home"),
             {record(QStringLiteral("/home/a.txt"), true), record(QStringLiteral("/home/docs"), false),
              record(QStringLiteral("/home/e.txt"), true)}},
            {QStringLiteral("/home/docs"),
             {record(QStringLiteral("/home/docs/b.txt"), true, "20"), record(QStringLiteral("/home/docs/c.txt"), true)}},
        };
        // The saved destination, as the restore button and every showing of the tab read it.
        ASSERT_TRUE(
            QVAccountFiles::writeText(RestoreDestination(host->userFolder()).filePath(), destination.path()));
        view->setRestoreDestination(destination.path());
        view->refresh({});
        ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    }

    void TearDown() override
    {
        ScriptedHost::realListing = false;
        controller.reset(); // the tab's page, with the view, goes with the window
        delete host;
        qunsetenv("ZP_CONSOLE_USER");
        ZPUtilityBase::setUserTypeWithDedupState(false);
    }

    void open(const QString &path)
    {
        RestoreTreeModel *model = view->treeModel();
        const QModelIndex index = RestoreTreeModelTestAccess::indexForPath(*model, path);
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        view->outlineView()->expand(index);
        model->fetchMore(index);
        ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*model));
    }

    void tick(const QString &path)
    {
        RestoreTreeModel *model = view->treeModel();
        const QModelIndex index = RestoreTreeModelTestAccess::indexForPath(
            *model, path, model->columnFor(QStringLiteral("checkBox")));
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        ASSERT_TRUE(model->setData(index, Qt::Checked, Qt::CheckStateRole));
    }

    QList<QVariantMap> coreFrames(int expected)
    {
        peer.waitFor([&] { return peer.framesOfType(QStringLiteral("clientCoreOperation")).size() >= expected; },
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

    QVariantMap progress(int type, const QVariantMap &operationData, int detailed = 2)
    {
        return RecordingEnginePeer::progressMessage({2, detailed, kAccount, myName()}, type, operationData);
    }

    // A volume of that name below the test's volumes root.
    QString makeVolume(const QString &name)
    {
        const QString path = bundle.pathForKey(QStringLiteral("VolumesRootPath")) + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    static QString file(int number) { return QVSupportFileManager::idFileManager()->pathForApplicationFile(number); }

    // The deletions journaled for the account's online listing (folder of application file 70), in
    // the listing's stored path form.
    static QStringList onlineListingDeletes()
    {
        QStringList deleted;
        const QString folder = file(70);
        for (const QString &name : QDir(folder).entryList({QStringLiteral("*.zpt")}, QDir::Files)) {
            QBDatabase journal(folder + QLatin1Char('/') + name);
            if (!journal.openWithOutKey())
                continue;
            auto rows = journal.executeQuery(
                QStringLiteral("SELECT FILEPATH FROM FILE_TABLE_TEMP WHERE OPERATION_TYPE = 'DELETE'"));
            while (rows && rows->next())
                deleted.append(rows->stringForColumnIndex(0));
            if (rows)
                rows->close();
            journal.close();
        }
        deleted.sort();
        return deleted;
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    recording::Views views;
    ScriptedPresenter presenter;
    RecordingEnginePeer peer;
    QTemporaryDir destination;
    ScriptedHost *host = nullptr;
    RemoteViewController *view = nullptr;
    std::unique_ptr<QVMainController> controller;
};

// The backup-location mode: the tree alone in a second window, its button the backup view's start.
TEST_F(RemoteViewTest, BackupLocationModeStartsTheBackupViewAndGivesTheViewBack)
{
    struct RecordingBackupView : BackupViewControllerInterface {
        int starts = 0;
        void startBackupProcess() override { ++starts; }
    } backupView;
    const QVViewSet original = controller->views();
    QVViewSet withRecorder = original;
    withRecorder.backup = &backupView;
    controller->setViews(withRecorder);

    tick(QStringLiteral("/home"));
    QWidget *const mainWindow = view->window();
    QWidget *const home = view->parentWidget();
    const QList<QPushButton *> buttons{view->refreshButton(), view->deleteButton(), view->snapshotButton(),
                                       view->shareButton(),   view->trashButton(),  view->helpButton(),
                                       view->destinationButton()};
    // Each control's state before: one the account never shows ("View Snapshots" outside dedup)
    // must stay hidden after the mode.
    QList<bool> hiddenBefore;
    for (QPushButton *button : buttons)
        hiddenBefore.append(button->isHidden());
    ASSERT_TRUE(view->snapshotButton()->isHidden());
    ASSERT_FALSE(view->refreshButton()->isHidden());
    const int checkColumn = view->treeModel()->columnFor(QStringLiteral("checkBox"));

    const auto leaveAndCheck = [&](const char *how) {
        EXPECT_EQ(view->window(), mainWindow) << how;
        EXPECT_EQ(view->parentWidget(), home) << how;
        EXPECT_FALSE(view->remoteViewWindow()->isVisible()) << how;
        EXPECT_FALSE(view->outlineView()->isColumnHidden(checkColumn)) << how;
        for (int i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->isHidden(), hiddenBefore[i]) << how << " " << buttons[i]->text().toStdString();
            EXPECT_TRUE(buttons[i]->isEnabled()) << how << " " << buttons[i]->text().toStdString();
        }
        EXPECT_FALSE(view->restoreDestinationField()->isHidden()) << how;
        EXPECT_FALSE(view->findChild<QLabel *>(QStringLiteral("restoreLabel"))->isHidden()) << how;
        EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("mRemoteViewHedder"))->isHidden()) << how;
        EXPECT_EQ(view->restoreButtonTag(), 0) << how;
        EXPECT_EQ(view->restoreButton()->property("imageName").toString(), QStringLiteral("QV_Restore_btn.png"));
        EXPECT_EQ(view->restoreButton()->text(), QStringLiteral("Restore Now")) << how;
    };

    view->displayBackupLocationForRelativeBackup();
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    ASSERT_NE(view->remoteViewWindow(), nullptr);
    EXPECT_TRUE(view->remoteViewWindow()->isVisible());
    EXPECT_NE(view->remoteViewWindow(), mainWindow);
    EXPECT_EQ(view->window(), view->remoteViewWindow());
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->remoteViewWindow()->pos().x(), mainWindow->width() / 2);
    EXPECT_TRUE(view->outlineView()->isColumnHidden(checkColumn));
    for (QPushButton *button : buttons) {
        EXPECT_TRUE(button->isHidden()) << button->text().toStdString();
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    }
    EXPECT_TRUE(view->restoreDestinationField()->isHidden());
    EXPECT_TRUE(view->findChild<QLabel *>(QStringLiteral("restoreLabel"))->isHidden());
    EXPECT_TRUE(view->findChild<QWidget *>(QStringLiteral("mRemoteViewHedder"))->isHidden());
    EXPECT_EQ(view->restoreButtonTag(), 1);
    EXPECT_EQ(view->restoreButton()->property("imageName").toString(), QStringLiteral("QV_backup_btn.png"));
    EXPECT_TRUE(view->restoreButton()->isVisible());
    ASSERT_TRUE(view->restoreButton()->isEnabled());

    // The button starts the backup view's backup, not a restore of the ticked folder.
    QTest::mouseClick(view->restoreButton(), Qt::LeftButton);
    EXPECT_EQ(backupView.starts, 1);
    EXPECT_TRUE(coreFrames(0).isEmpty());
    leaveAndCheck("button");
    EXPECT_EQ(view->restoresetViewController()->restoreFiles(), QStringList{QStringLiteral("/home")});

    // Closed by its frame, the window gives the view back without starting anything.
    view->displayBackupLocationForRelativeBackup();
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    ASSERT_EQ(view->window(), view->remoteViewWindow());
    view->remoteViewWindow()->close();
    EXPECT_EQ(backupView.starts, 1);
    leaveAndCheck("close");

    // Back in place, the button restores again.
    QTest::mouseClick(view->restoreButton(), Qt::LeftButton);
    EXPECT_EQ(coreFrames(1).size(), 1);
    EXPECT_EQ(backupView.starts, 1);
    controller->setViews(original);
}

TEST_F(RemoteViewTest, TreeListsLazilyWithColumnsAndInheritedChecks)
{
    RestoreTreeModel *model = view->treeModel();
    EXPECT_EQ(model->columnIdentifiers(),
              (QStringList{"checkBox", "Name", "Size", "Version", "Date Modified"}));
    EXPECT_EQ(view->outlineView()->header()->sectionSize(3), 65);
    EXPECT_EQ(view->destinationPopup()->itemText(0), QStringLiteral("Online Account"));
    const QModelIndex home = RestoreTreeModelTestAccess::indexForPath(*model, QStringLiteral("/home"));
    ASSERT_TRUE(home.isValid());
    // Not listed yet: one "Loading..." row.
    EXPECT_EQ(model->rowCount(home), 1);
    EXPECT_EQ(model->index(0, 1, home).data().toString(), QStringLiteral("Loading..."));
    tick(QStringLiteral("/home"));
    open(QStringLiteral("/home"));
    EXPECT_EQ(model->rowCount(home), 3);
    // Children of a checked folder come checked; folders first.
    const QModelIndex docs = model->index(0, 0, home);
    EXPECT_EQ(model->index(0, 1, home).data().toString(), QStringLiteral("docs"));
    EXPECT_EQ(docs.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(host->listing->asked, (QStringList{QString(), QStringLiteral("/home")}));
    // The click was stored at once and the panel shows it.
    EXPECT_EQ(view->restoresetViewController()->restoreFiles(), QStringList{QStringLiteral("/home")});
}

TEST_F(RemoteViewTest, RestoreSetSurvivesRefreshAndDropsVanishedPaths)
{
    open(QStringLiteral("/home"));
    open(QStringLiteral("/home/docs"));
    tick(QStringLiteral("/home/docs/b.txt"));
    tick(QStringLiteral("/home/a.txt"));
    EXPECT_EQ(view->restoresetViewController()->restoreFiles(),
              (QStringList{QStringLiteral("/home/a.txt"), QStringLiteral("/home/docs/b.txt")}));
    // b.txt is gone from the account when the tree is listed again.
    host->listing->folders[QStringLiteral("/home/docs")] = {record(QStringLiteral("/home/docs/c.txt"), true)};
    view->refresh({});
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    const QModelIndex home =
        RestoreTreeModelTestAccess::indexForPath(*view->treeModel(), QStringLiteral("/home"), 0);
    EXPECT_EQ(home.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    open(QStringLiteral("/home"));
    EXPECT_EQ(RestoreTreeModelTestAccess::indexForPath(*view->treeModel(), QStringLiteral("/home/a.txt"), 0)
                  .data(Qt::CheckStateRole)
                  .toInt(),
              int(Qt::Checked));
    EXPECT_EQ(RestoreTreeModelTestAccess::indexForPath(*view->treeModel(), QStringLiteral("/home/docs"), 0)
                  .data(Qt::CheckStateRole)
                  .toInt(),
              int(Qt::PartiallyChecked));
    open(QStringLiteral("/home/docs"));
    EXPECT_EQ(view->restoresetViewController()->restoreFiles(), QStringList{QStringLiteral("/home/a.txt")});
}

// Refreshing one folder lists it again from the account and leaves it open.
TEST_F(RemoteViewTest, RefreshingAFolderListsItAgainAndKeepsItOpen)
{
    open(QStringLiteral("/home"));
    open(QStringLiteral("/home/docs"));
    host->listing->folders[QStringLiteral("/home/docs")] = {record(QStringLiteral("/home/docs/c.txt"), true)};
    RestoreTreeModel *model = view->treeModel();
    TreeViewNode *docs = model->nodeForIndex(
        RestoreTreeModelTestAccess::indexForPath(*model, QStringLiteral("/home/docs"), 0));
    ASSERT_NE(docs, nullptr);
    const qsizetype asked = host->listing->asked.size();
    view->RefreshRemoteView(docs);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*model));
    EXPECT_EQ(host->listing->asked.size(), asked + 1);
    EXPECT_TRUE(
        RestoreTreeModelTestAccess::indexForPath(*model, QStringLiteral("/home/docs/c.txt"), 0).isValid());
    EXPECT_FALSE(
        RestoreTreeModelTestAccess::indexForPath(*model, QStringLiteral("/home/docs/b.txt"), 0).isValid());
    const auto *outline = view->findChild<QTreeView *>();
    ASSERT_NE(outline, nullptr);
    EXPECT_TRUE(outline->isExpanded(
        RestoreTreeModelTestAccess::indexForPath(*model, QStringLiteral("/home/docs"), 0)));
}

// The restore set's context menu tells the size and dates of one chosen item, as the account's
// properties answer gives them, or that they could not be fetched.
TEST_F(RemoteViewTest, TheRestoreSetsGetInfoShowsTheItemsProperties)
{
    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/a.txt"));
    RestoresetViewController *panel = view->restoresetViewController();
    ASSERT_EQ(panel->restoreFiles(), QStringList{QStringLiteral("/home/a.txt")});
    const QString engine = ZPLocalizedString(QStringLiteral("ExecuterPathVorn"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(engine).path()));
    const QString arguments = destination.filePath(QStringLiteral("info-arguments"));
    struct Case {
        const char *what;
        const char *out, *err;
        QString shown;
    };
    const Case cases[] = {
        {"answered",
         "<item size=\\\"2048 bytes\\\"/>\n<item mod_time=\\\"2024/02/03 04:05:06\\\"/>", "",
         QStringLiteral("Size of 'a.txt' is 2.05 KB\nDate Modified: 02/03/2024 04:05:06\n")},
        {"refused", "", "qvorn error: Path not Found (code 23)", QStringLiteral("Unable to fetch information of 'a.txt'.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeEngineScript(engine, arguments, c.out, c.err);
        presenter.shown.clear();

        // The user right-clicks the row and chooses the properties item.
        QListWidget *table = panel->tableView();
        const QRect row = table->visualItemRect(table->item(0));
        QTimer::singleShot(0, [] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu);
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("Get Info")) {
                    EXPECT_TRUE(action->isEnabled());
                    menu->setActiveAction(action);
                }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        emit table->customContextMenuRequested(row.center());
        EXPECT_EQ(view->operationLabel()->text(), QStringLiteral("Retrieving information... "));
        ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !presenter.shown.isEmpty(); }, 20000));
        EXPECT_EQ(presenter.shown.first(), c.shown) << qPrintable(presenter.shown.first());
        EXPECT_FALSE(panel->isQueryingInfo());
        QFile sent(arguments);
        ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
        const QStringList args = QString::fromUtf8(sent.readAll()).split(QLatin1Char('\n'));
        EXPECT_TRUE(args.contains(QStringLiteral("--properties")));
        EXPECT_TRUE(args.filter(QStringLiteral("home/home/a.txt")).size() == 1) << args.join(' ').toStdString();
    }
}

// The properties item is not offered for a local restore set while the chosen local destination
// is a Wi-Fi drive; the online set keeps it.
TEST_F(RemoteViewTest, TheRestoreSetsGetInfoIsHiddenForALocalSetOnAWifiDrive)
{
    const QString drive = makeVolume(QStringLiteral("B"));
    host->volumes = {QStringLiteral("B")};
    ASSERT_TRUE(QVAccountFiles::writeText(file(QVAccountFiles::LocalRestoreDestinationDrivePath), drive));
    ASSERT_TRUE(QVAccountFiles::writeText(file(6), SystemLocations::volumePath(QStringLiteral("WIFI"))));
    const QString drives = file(9);
    RestoresetViewController *panel = view->restoresetViewController();
    const auto propertiesShown = [panel] {
        QListWidget *table = panel->tableView();
        bool visible = false;
        QTimer::singleShot(0, [&visible] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu);
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("Get Info"))
                    visible = action->isVisible();
            menu->close();
        });
        emit table->customContextMenuRequested(table->visualItemRect(table->item(0)).center());
        return visible;
    };
    struct Case {
        const char *what;
        int source; // 0 online, 1 local device
        QVariant wifiDrives;
        bool shown;
    };
    const Case cases[] = {
        {"local set, destination is a Wi-Fi drive", 1, QVariantList{QStringLiteral("WIFI")}, false},
        {"local set, another Wi-Fi drive", 1, QVariantList{QStringLiteral("OTHER")}, true},
        {"local set, no Wi-Fi drive list", 1, QVariant(), true},
        {"online set, destination is a Wi-Fi drive", 0, QVariantList{QStringLiteral("WIFI")}, true},
    };
    int source = -1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(drives);
        if (c.wifiDrives.isValid()) {
            ASSERT_TRUE(
                PropertyList::write(drives, QVariantMap{{QStringLiteral("WifrOdovu"), c.wifiDrives}}));
        }
        if (c.source != source) {
            source = c.source;
            view->changeRestoreSet(c.source);
            ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
            open(QStringLiteral("/home"));
            tick(QStringLiteral("/home/a.txt"));
        }
        ASSERT_FALSE(panel->restoreFiles().isEmpty());
        EXPECT_EQ(propertiesShown(), c.shown);
    }
}

TEST_F(RemoteViewTest, TickingTheOnlyFolderBelowTheComputerRestoresAndDeletesThatFolderAlone)
{
    // The account holds one computer with one folder: every listed level has a single child.
    host->listing->folders = {
        {QString(), {record(QStringLiteral("/vm"), false)}},
        {QStringLiteral("/vm"), {record(QStringLiteral("/vm/data"), false)}},
        {QStringLiteral("/vm/data"), {record(QStringLiteral("/vm/data/a.txt"), true)}},
    };
    view->refresh({});
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    open(QStringLiteral("/vm"));
    tick(QStringLiteral("/vm/data"));
    EXPECT_EQ(view->restoresetViewController()->restoreFiles(), QStringList{QStringLiteral("/vm/data")});

    // The top bar's delete asks about that folder, and a No deletes nothing.
    presenter.answer = 0;
    view->deleteFileFromServer();
    EXPECT_EQ(presenter.shown,
              QStringList{QStringLiteral("Would you like to delete the selected item(s)?\n\n/vm/data")});
    EXPECT_TRUE(host->deletes.isEmpty());
    presenter.answer = 1;

    view->RstoreFileFromServer();
    ASSERT_EQ(coreFrames(1).size(), 1);
    const QVariantList sizes = PropertyList::read(RestoreSetFiles::sizeFile(RestoreSetFiles::Kind::Online)).toList();
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes.first().toMap().value(QStringLiteral("FileName")).toString(), QStringLiteral("/vm/data"));
}

TEST_F(RemoteViewTest, OnlyTheSignInsFirstListingIsASignInListing)
{
    host->listing->asked.clear();
    host->listing->signIn.clear();
    view->refresh(QStringLiteral("loginTime"));
    // The sign-in's root listing, then the refresh that follows it.
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return host->listing->asked.size() >= 2; }));
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    open(QStringLiteral("/home"));
    EXPECT_EQ(host->listing->asked, (QStringList{QString(), QString(), QStringLiteral("/home")}));
    EXPECT_EQ(host->listing->signIn, (QList<bool>{true, false, false}));
}

TEST_F(RemoteViewTest, ListingOfARefreshedTreeIsDroppedAndFailuresLeaveNoRows)
{
    RestoreTreeModel *model = view->treeModel();
    const QModelIndex home = RestoreTreeModelTestAccess::indexForPath(*model, QStringLiteral("/home"));
    model->fetchMore(home);
    // Refreshed before the answer came: the old answer must not reach the new tree.
    view->refresh({});
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*model));
    EXPECT_EQ(model->rowCount(RestoreTreeModelTestAccess::indexForPath(*model, QStringLiteral("/home"))), 1);
    host->listing->folders.remove(QStringLiteral("/home"));
    open(QStringLiteral("/home"));
    EXPECT_EQ(model->rowCount(RestoreTreeModelTestAccess::indexForPath(*model, QStringLiteral("/home"))), 0);
    EXPECT_TRUE(view->destinationPopup()->isEnabled());
}

TEST_F(RemoteViewTest, RestoreButtonSendsOneRequestAfterTheTrustedCheck)
{
    // Nothing chosen: a message and no request.
    view->RstoreFileFromServer();
    EXPECT_EQ(presenter.shown.value(0), QStringLiteral("Please select a file/folder that you wish to restore."));
    EXPECT_TRUE(coreFrames(0).isEmpty());

    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/a.txt"));
    view->RstoreFileFromServer();
    const QList<QVariantMap> frames = coreFrames(1);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(host->checks, 1);
    const QVariantMap frame = frames.first();
    EXPECT_EQ(frame.value(QStringLiteral("operationType")).toInt(), 2);
    EXPECT_EQ(frame.value(QStringLiteral("operationDetailedType")).toInt(), 2);
    EXPECT_EQ(frame.value(QStringLiteral("actionType")).toInt(), 0);
    EXPECT_EQ(frame.value(QStringLiteral("userName")).toString(), kAccount);
    EXPECT_EQ(frame.value(QStringLiteral("operationData")).toMap(),
              (QVariantMap{{QStringLiteral("restoreLocation"), destination.path()}}));
    const QVariantList sizes = PropertyList::read(RestoreSetFiles::sizeFile(RestoreSetFiles::Kind::Online)).toList();
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes.first().toMap().value(QStringLiteral("FileName")).toString(), QStringLiteral("/home/a.txt"));
}

TEST_F(RemoteViewTest, ARestoreTheEngineCannotReceiveFailsAtOnceAndTheButtonWorksAgain)
{
    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/a.txt"));
    peer.stop();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !controller->connected(); }));
    presenter.shown.clear();
    view->RstoreFileFromServer();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] {
        return presenter.shown.filter(QStringLiteral("restore could not be started")).size() == 1;
    })) << presenter.shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(view->isRestoreRunning());
    EXPECT_TRUE(view->restoreButton()->isEnabled());
    EXPECT_FALSE(view->progressViewController()->isVisibleTo(view));
}

TEST_F(RemoteViewTest, UntrustedOrFailedCheckSendsNothing)
{
    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/a.txt"));
    host->check = TrustedDeviceClient::Check::Failure;
    view->RstoreFileFromServer();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return presenter.shown.contains(
                                                       QStringLiteral("Failed to continue with restore. Try again.")); }));
    EXPECT_TRUE(view->restoreButton()->isEnabled());

    host->check = TrustedDeviceClient::Check::NotTrusted;
    view->RstoreFileFromServer();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] {
        return view->trustedDeviceGate()->window() && view->trustedDeviceGate()->window()->isVisible();
    }));
    // Another start while the code window is open only raises it.
    view->RstoreFileFromServer();
    EXPECT_EQ(host->checks, 2);
    view->trustedDeviceGate()->window()->twoStepCancelButton->click();
    EXPECT_TRUE(coreFrames(0).isEmpty());
}

TEST_F(RemoteViewTest, RestoreToAFolderTheUserCannotWriteIsRefused)
{
    open(QStringLiteral("/home"));
    TreeViewNode *node = view->treeModel()->treeViewController().nodeForPath(QStringLiteral("/home/a.txt"));
    ASSERT_NE(node, nullptr);
    const auto restoreTo = [&] {
        std::unique_ptr<QMenu> menu(view->contextMenu(node, nullptr));
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Restore to..."))
                action->trigger();
    };
    const int checks = host->checks;
    host->chosen = destination.filePath(QStringLiteral("no such folder"));
    restoreTo();
    EXPECT_EQ(presenter.titles.value(presenter.titles.size() - 1), QStringLiteral("Permission denied!"));
    // A folder the user can write starts the restore, trusted-device check first; one check in
    // all shows that the refused folder started none.
    host->chosen = destination.path();
    restoreTo();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return host->checks > checks; }));
    EXPECT_EQ(host->checks, checks + 1);
}

TEST_F(RemoteViewTest, RestoreToFolderCarriesTheItemsAndItsOwnLocation)
{
    const QString logs = QVAccountFiles::setting(QStringLiteral("SessionLogsNewFolderPath"), kAccount);
    ASSERT_TRUE(QDir().mkpath(logs));
    open(QStringLiteral("/home"));
    host->chosen = QStringLiteral("/tmp/drop");
    view->restoreFileFrom({QStringLiteral("/home/a.txt"), QStringLiteral("/home/docs/not-loaded")},
                          QStringLiteral("/tmp/drop/../drop"));
    const QList<QVariantMap> frames = coreFrames(1);
    ASSERT_EQ(frames.size(), 1);
    const QVariantMap data = frames.first().value(QStringLiteral("operationData")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("restoreLocation")).toString(), QStringLiteral("/tmp/drop"));
    EXPECT_EQ(data.value(QStringLiteral("restoreSetDictionary")).toMap(),
              (QVariantMap{{QStringLiteral("/home/a.txt"), true}}));
    EXPECT_EQ(data.value(QStringLiteral("restoreSetSize")).toList().size(), 1);
    // The restore's session log sits in the "Restore" folder of the session logs, named by its start.
    const QFileInfo session(view->restoreSessionFilePath());
    EXPECT_EQ(session.path(), logs + QStringLiteral("/Restore"));
    EXPECT_TRUE(QFileInfo(session.path()).isDir());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{2}-\\d{2}-\\d{4}-\\d{2}-\\d{2}-\\d{2}$"))
                    .match(session.fileName())
                    .hasMatch())
        << session.fileName().toStdString();
    EXPECT_EQ(view->totalFileCount(), 0);
}

// The account set-up after a sign-in lets the progress panel show its status rows, unless the
// panel is still preparing a file list.
TEST_F(RemoteViewTest, TheAccountSetUpShowsTheProgressStatusUnlessThePanelPreparesItsList)
{
    ProgressViewController *panel = view->progressViewController();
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

TEST_F(RemoteViewTest, ProgressAdoptionSummaryAndStop)
{
    ProgressViewController *panel = view->progressViewController();
    ASSERT_NE(panel, nullptr);
    // First seen through progress data: adopted, the percentage only once enumeration finished.
    controller->didReceiveIPCMessageOperationForProgress(progress(
        1, {{QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), QStringLiteral("42")},
                                                         {QStringLiteral("filename"), QStringLiteral("home/a.txt")},
                                                         {QStringLiteral("tansferMode"), QStringLiteral("SYNCING")},
                                                         {QStringLiteral("filesize"), QStringLiteral("10 B")},
                                                         {QStringLiteral("totalFileCount"), 7}}}}));
    EXPECT_TRUE(view->isRestoreRunning());
    EXPECT_FALSE(view->shouldDisplayRestorePercentage());
    EXPECT_TRUE(panel->isVisibleTo(view));
    EXPECT_FALSE(view->restoreButton()->isEnabled());
    EXPECT_EQ(panel->filePathLabel()->text(), QStringLiteral(" /home/a.txt  (10 B)"));
    EXPECT_EQ(view->totalFileCount(), 7);

    view->stopProcess();
    const QList<QVariantMap> frames = coreFrames(1);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.first().value(QStringLiteral("actionType")).toInt(), 3);

    const QVariantMap stats{{QStringLiteral("fileCountConsideredForEngine"), 1},
                            {QStringLiteral("fileCountSuccessForEngine"), 1}};
    // A cancelled end shows no success and no summary.
    controller->didReceiveIPCMessageOperationForProgress(
        progress(6, {{QStringLiteral("completionStatus"), 2}, {QStringLiteral("shouldShowDisplaySummary"), true},
                     {QStringLiteral("statsData"), stats}}));
    EXPECT_FALSE(view->isRestoreRunning());
    EXPECT_FALSE(view->restoreSummaryPanel()->isVisible());
    EXPECT_TRUE(view->restoreButton()->isEnabled());

    controller->didReceiveIPCMessageOperationForProgress(progress(0, {}));
    controller->didReceiveIPCMessageOperationForProgress(
        progress(6, {{QStringLiteral("completionStatus"), 0}, {QStringLiteral("shouldShowDisplaySummary"), true},
                     {QStringLiteral("statsData"), stats}}));
    EXPECT_TRUE(view->restoreSummaryPanel()->isVisible());
    EXPECT_TRUE(view->restoreSummaryTextView()->toPlainText().contains(QStringLiteral("Files restored now: 1")));
    view->LocateClicked();
    EXPECT_EQ(host->opened, QStringList{destination.path()});

    // "View Log" asks the monitor for its logs once and closes the summary.
    view->displaySummaryWithStatistics(stats);
    for (QPushButton *button : view->restoreSummaryPanel()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("View Log"))
            button->click();
    EXPECT_FALSE(view->restoreSummaryPanel()->isVisible());
    EXPECT_EQ(host->logRequests, 1);
}

TEST_F(RemoteViewTest, ARunningRestoreShowsItsPercentageCountsAndRateNotTheFileListHeading)
{
    ProgressViewController *panel = view->progressViewController();
    ASSERT_NE(panel, nullptr);
    controller->didReceiveIPCMessageOperationForProgress(progress(0, {}));
    controller->didReceiveIPCMessageOperationForProgress(progress(2, {}));
    EXPECT_EQ(panel->messageLabel()->text(), QStringLiteral("Preparing file list..."));
    controller->didReceiveIPCMessageOperationForProgress(
        progress(1, {{QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), QStringLiteral("40")},
                                                                  {QStringLiteral("dedupCompletedFiles"), 90},
                                                                  {QStringLiteral("dedupRemainingFiles"), 10},
                                                                  {QStringLiteral("RemoteCumulativeSize"), "2048"},
                                                                  {QStringLiteral("elapsedtime"), "00:00:02"}}}}));
    EXPECT_TRUE(panel->messageLabel()->text().isEmpty());
    EXPECT_EQ(panel->progressBar()->value(), 90);
    EXPECT_EQ(panel->completedFilesLabel()->text(), QStringLiteral("90"));
    EXPECT_EQ(panel->remainingFilesLabel()->text(), QStringLiteral("10"));
    EXPECT_TRUE(panel->speedLabel()->text().isEmpty()) << "the first report measures nothing";
    controller->didReceiveIPCMessageOperationForProgress(progress(
        1, {{QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), QStringLiteral("45")},
                                                         {QStringLiteral("RemoteCumulativeSize"), "4096"},
                                                         {QStringLiteral("elapsedtime"), "00:00:04"}}}}));
    EXPECT_EQ(panel->speedLabel()->text(), ZPUtilityBase::formatedFileSizeAsString(1024) + QStringLiteral("/s"));
}

// The top row's status (the empty tree's hint is the longest) wraps in the width it is given
// instead of widening the view, and with it the window.
TEST_F(RemoteViewTest, ALongStatusNeverWidensTheView)
{
    view->statusLine()->clear();
    const int narrowest = view->minimumSizeHint().width();
    view->statusLine()->setText(
        QStringLiteral("No backed-up files are listed. Press Refresh to list them again.").repeated(3));
    EXPECT_EQ(view->minimumSizeHint().width(), narrowest);
}

TEST_F(RemoteViewTest, TheHelpButtonOpensTheRestoreHelpPage)
{
    view->helpButton()->click();
    ASSERT_EQ(host->webPages.size(), 1);
    EXPECT_EQ(host->webPages.first(), ServiceWebPage::restoreHelp());
    EXPECT_EQ(host->webPages.first().path(), "/help/Mac/restore.htm");
}

TEST_F(RemoteViewTest, DeletingTheRestoreSetUpdatesTreeSetAndEngine)
{
    ASSERT_TRUE(QDir().mkpath(file(70))) << "the account's listing folder";
    view->deleteFileFromServer();
    EXPECT_EQ(view->statusLine()->text(), QStringLiteral("No items selected"));
    EXPECT_TRUE(host->deletes.isEmpty());

    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/a.txt"));
    view->deleteFileFromServer();
    ASSERT_EQ(host->deletes, QList<QStringList>{QStringList{QStringLiteral("/home/a.txt")}});
    // The question names what it deletes.
    EXPECT_TRUE(presenter.shown.contains(QStringLiteral("Would you like to delete the selected item(s)?\n\n/home/a.txt")))
        << presenter.shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(view->deleteButton()->isEnabled());
    // A second delete while one runs is refused before any question.
    presenter.shown.clear();
    view->deleteFileFromServer();
    EXPECT_EQ(host->deletes.size(), 1);
    EXPECT_EQ(presenter.shown.size(), 1);

    VornDeleteController operation;
    RestoreDeleteFlow &flow = *view->deleteFlow();
    flow.deleteDidStart(operation);
    flow.deleteDidReceiveData(QStringLiteral("/home/a.txt"));
    EXPECT_FALSE(RestoreTreeModelTestAccess::indexForPath(*view->treeModel(), QStringLiteral("/home/a.txt"))
                     .isValid());
    EXPECT_TRUE(
        RestoreTreeModelTestAccess::indexForPath(*view->treeModel(), QStringLiteral("/home/docs")).isValid());
    EXPECT_TRUE(view->restoresetViewController()->restoreFiles().isEmpty());
    EXPECT_FALSE(view->shouldDisplayDedupTrashRfreshGuide());
    flow.deleteDidFinishSuccessfully(operation);
    EXPECT_TRUE(view->shouldDisplayDedupTrashRfreshGuide()) << "the trash shows its refresh guide next";
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("DeleteFilesFromDB")).isEmpty(); }));
    const QVariantMap data = peer.framesOfType(QStringLiteral("DeleteFilesFromDB")).first().value("data").toMap();
    EXPECT_EQ(data.value(QStringLiteral("UserName")).toString(), kAccount);
    EXPECT_EQ(data.value(QStringLiteral("Location")).toString(), QStringLiteral("Online"));
    const QVariantMap list = PropertyList::readDictionary(
        QVAccountFiles::setting(QStringLiteral("RestoreDeletedFilesProductionList"), kAccount));
    EXPECT_EQ(list.value(QStringLiteral("home")).toStringList(), QStringList{QStringLiteral("/a.txt")});
    // The engine's background updater is asked to bring the account's listing up to date.
    const QVariantMap requests = PropertyList::readDictionary(QVAccountFiles::catalogue(QVAccountFiles::BGFilePath));
    EXPECT_EQ(requests.value(QStringLiteral("Users")).toStringList(), QStringList{kAccount});
    EXPECT_EQ(requests.value(kAccount).toMap().value(QStringLiteral("OpCode")).toString(), QStringLiteral("bckp"));
    EXPECT_TRUE(view->deleteButton()->isEnabled());
    ASSERT_EQ(host->logReports.size(), 1);
    EXPECT_EQ(host->logReports.first().value(QStringLiteral("operationStatus")).toString(), QStringLiteral("Success"));
    EXPECT_EQ(host->uploads, (QList<QVariantMap>{QVariantMap{{QStringLiteral("opType"), QStringLiteral("Delete")}}}));
    EXPECT_EQ(host->records, QStringList{QStringLiteral("Delete 1/0 ") + flow.sessionFilePath()});
    const auto logText = [&flow] {
        QFile log(flow.sessionFilePath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    const QString first = logText();
    for (const QString &line : {QStringLiteral("Delete Operation"), QStringLiteral("] File: home/a.txt "),
                                QStringLiteral("Deleted successfully"), QString(50, QLatin1Char('-'))})
        EXPECT_TRUE(first.contains(line)) << line.toStdString() << " in " << first.toUtf8().toHex().toStdString();

    // A failed delete says so, to the user and in the log report.
    view->delteFile(view->treeModel()->treeViewController().nodeForPath(QStringLiteral("/home/e.txt")));
    ASSERT_EQ(host->deletes.size(), 2);
    flow.deleteDidFailWithError(QStringLiteral("network down"), operation);
    EXPECT_EQ(view->statusLine()->text(), QStringLiteral("Unable to delete. Try later."));
    EXPECT_EQ(host->logReports.last().value(QStringLiteral("operationStatus")).toString(), QStringLiteral("Failure"));
    EXPECT_FALSE(flow.isRunning());
    EXPECT_TRUE(logText().contains(QStringLiteral("Delete operation failed with error: network down")));
    EXPECT_EQ(host->uploads.size(), 2) << "a failed run's session is uploaded too";
    EXPECT_EQ(host->records.size(), 2);

    // What left the account leaves its listing database too, through the journal the engine merges.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(onlineListingDeletes(),
              QStringList{QVDatabaseWrapper::ldbWindowsPathWithString("/home/a.txt", true)});
}

TEST_F(RemoteViewTest, DeleteFailuresSignOutOrRecordAsTheirTextSays)
{
    struct Case {
        const char *error;
        bool recorded; // the failure line, the upload and the day's record
        int adopt, cancel, removed;
        bool tryLater; // the status line's "Unable to delete. Try later."
    };
    const Case cases[] = {
        {"Unable to proceed as device is deleted/removed", true, 0, 0, 1, false},
        {"Unable to perform the delete operation.\nReason: Device is deleted/removed.", false, 0, 0, 1,
         false},
        {"Invalid device id", false, 1, 0, 0, true},
        {"failed to get the device information", false, 1, 0, 0, true},
        {"Your account has been cancelled", false, 0, 1, 0, true},
        {"unauthorized user", true, 0, 0, 0, true},
    };
    open(QStringLiteral("/home"));
    RestoreDeleteFlow &flow = *view->deleteFlow();
    VornDeleteController operation;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        host->adoptSignOuts = host->cancelSignOuts = host->computerDeleteSignOuts = 0;
        host->uploads.clear();
        host->records.clear();
        view->statusLine()->clear();
        view->delteFile(view->treeModel()->treeViewController().nodeForPath(QStringLiteral("/home/e.txt")));
        ASSERT_TRUE(flow.isRunning());
        // Runs within one second share their log file: only this run's lines count.
        const qint64 before = QFileInfo(flow.sessionFilePath()).size();
        flow.deleteDidStart(operation);
        flow.deleteDidFailWithError(QString::fromUtf8(c.error), operation);
        EXPECT_FALSE(flow.isRunning());
        EXPECT_TRUE(view->deleteButton()->isEnabled());
        EXPECT_EQ(host->uploads.size(), c.recorded ? 1 : 0);
        EXPECT_EQ(host->records.size(), c.recorded ? 1 : 0);
        EXPECT_EQ(host->adoptSignOuts, c.adopt);
        EXPECT_EQ(host->cancelSignOuts, c.cancel);
        EXPECT_EQ(host->computerDeleteSignOuts, c.removed);
        EXPECT_EQ(view->statusLine()->text() == QStringLiteral("Unable to delete. Try later."), c.tryLater);
        QFile log(flow.sessionFilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll().mid(before);
        if (QByteArray(c.error) == "unauthorized user")
            EXPECT_TRUE(
                text.contains("\nUnable to continue the delete operation.\n Reason : Unexpected error."))
                << "the service's wording of the refusal is not shown";
        else
            EXPECT_EQ(text.contains("Delete operation failed with error"), c.recorded) << text.toStdString();
    }

    // A cancelled delete is recorded for the day, not uploaded.
    host->uploads.clear();
    host->records.clear();
    view->delteFile(view->treeModel()->treeViewController().nodeForPath(QStringLiteral("/home/e.txt")));
    flow.deleteDidStart(operation);
    flow.deleteDidCancel(operation);
    EXPECT_TRUE(host->uploads.isEmpty());
    EXPECT_EQ(host->records, QStringList{QStringLiteral("Delete 1/0 ") + flow.sessionFilePath()});
    EXPECT_TRUE(view->deleteButton()->isEnabled());
}

TEST_F(RemoteViewTest, SisterAccountDeletesThroughItsScriptAndRefusesSnapshots)
{
    ASSERT_TRUE(QDir().mkpath(file(70))) << "the account's listing folder";
    host->listing->folders[QStringLiteral("/home")].append(
        record(QStringLiteral("/home/BackUp_nightly.1"), false));
    open(QStringLiteral("/home"));
    User::sharedUser()->setVornUser(false);
    struct VornAgain {
        ~VornAgain() { User::sharedUser()->setVornUser(true); }
    } vornAgain;
    tick(QStringLiteral("/home/a.txt"));
    view->deleteFileFromServer();
    ASSERT_EQ(host->sisterDeletes, QList<QStringList>{QStringList{QStringLiteral("home/a.txt")}})
        << "the script takes paths without their leading slash";
    EXPECT_TRUE(host->deletes.isEmpty()) << "nothing goes to the storage service's engine";

    RestoreDeleteFlow &flow = *view->deleteFlow();
    RSyncDeleteController operation;
    flow.deleteDidStart(operation);
    flow.deleteDidReceiveData(
        QVariantList{QVariantMap{{QStringLiteral("FilePath"), QStringLiteral("/home/a.txt")},
                                 {QStringLiteral("FileType"), QStringLiteral("File")}}});
    EXPECT_FALSE(RestoreTreeModelTestAccess::indexForPath(*view->treeModel(), QStringLiteral("/home/a.txt"))
                     .isValid());
    flow.deleteDidFinishSuccessfully(operation);
    EXPECT_TRUE(view->deleteButton()->isEnabled());
    EXPECT_EQ(host->uploads.size(), 1);
    QFile log(flow.sessionFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("] File: home/a.txt ")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nDeleted successfully")) << text.toStdString();
    EXPECT_TRUE(text.contains(QByteArray(50, '-'))) << text.toStdString();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(onlineListingDeletes(),
              QStringList{QVDatabaseWrapper::ldbWindowsPathWithString("/home/a.txt", true)});

    // A snapshot's items are refused before the question.
    presenter.shown.clear();
    tick(QStringLiteral("/home/BackUp_nightly.1"));
    view->deleteFileFromServer();
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("The snapshot files selected cannot be deleted.")});
    EXPECT_EQ(host->sisterDeletes.size(), 1);
    // So is one snapshot row from the tree's menu.
    presenter.shown.clear();
    view->delteFile(
        view->treeModel()->treeViewController().nodeForPath(QStringLiteral("/home/BackUp_nightly.1")));
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("The snapshot files selected cannot be deleted.")});
    EXPECT_EQ(host->sisterDeletes.size(), 1);
}

TEST_F(RemoteViewTest, LocalDeleteRunsOnTheDeviceThenLeavesTreeAndDeviceListing)
{
    const QString drive = makeVolume(QStringLiteral("A"));
    host->volumes = {QStringLiteral("A")};
    view->changeRestoreSet(1);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/e.txt"));
    tick(QStringLiteral("/home/docs"));
    view->deleteFileFromServer();
    ASSERT_EQ(host->localDeletes.size(), 1);
    EXPECT_TRUE(host->deletes.isEmpty()) << "nothing is deleted from the account";
    const RestoreHost::LocalDeleteRequest &request = host->localDeletes.first();
    EXPECT_EQ(request.destination,
              QStringLiteral("%1/%2Local/alice").arg(drive, ZPLocalizedString(QStringLiteral("ApplicationName"))));
    EXPECT_EQ(request.folders, QStringList{QStringLiteral("home/docs")});
    EXPECT_EQ(request.fileGroups, QList<QStringList>{QStringList{QStringLiteral("/home/e.txt")}});

    VornDeleteController operation;
    RestoreDeleteFlow &flow = *view->deleteFlow();
    flow.deleteDidStart(operation);
    flow.deleteDidReceiveData(QStringLiteral("/home/e.txt"));
    EXPECT_TRUE(
        RestoreTreeModelTestAccess::indexForPath(*view->treeModel(), QStringLiteral("/home/e.txt")).isValid())
        << "rows stay until the whole delete has ended";
    EXPECT_EQ(host->usedSpaceRefreshes, 0);
    flow.deleteDidFinishSuccessfully(operation);
    EXPECT_EQ(host->usedSpaceRefreshes, 1) << "the local tab measures the device again";
    for (const char *gone : {"/home/e.txt", "/home/docs"})
        EXPECT_FALSE(
            RestoreTreeModelTestAccess::indexForPath(*view->treeModel(), QString::fromLatin1(gone)).isValid())
            << gone;
    EXPECT_TRUE(RestoreTreeModelTestAccess::indexForPath(*view->treeModel(), QStringLiteral("/home/a.txt"))
                    .isValid());
    // The device's listing loses them through a journal in its listing folder, which the engine merges.
    QCoreApplication::processEvents();
    AppLocalListingUpdater::sharedDBManager()->waitForDeletions();
    const QString listingFolder = file(75);
    const QStringList journals = QDir(listingFolder).entryList({QStringLiteral("*.zpt")}, QDir::Files);
    ASSERT_EQ(journals.size(), 1) << listingFolder.toStdString();
    QBDatabase journal(listingFolder + QLatin1Char('/') + journals.first());
    ASSERT_TRUE(journal.open());
    QStringList deleted;
    auto rows = journal.executeQuery(
        QStringLiteral("SELECT FILEPATH FROM FILE_TABLE_TEMP WHERE OPERATION_TYPE = 'DELETE' ORDER BY FILEPATH"));
    while (rows && rows->next())
        deleted.append(rows->stringForColumnIndex(0));
    if (rows)
        rows->close();
    journal.close();
    EXPECT_EQ(deleted, (QStringList{QStringLiteral("/home/docs/"), QStringLiteral("/home/e.txt")}));
    EXPECT_TRUE(peer.framesOfType(QStringLiteral("DeleteFilesFromDB")).isEmpty());
    EXPECT_EQ(host->uploads,
              (QList<QVariantMap>{QVariantMap{{QStringLiteral("opType"), QStringLiteral("Local Delete")}}}));
    EXPECT_EQ(host->records, QStringList{QStringLiteral("Local Delete 2/0 ") + flow.sessionFilePath()});
    QFile log(flow.sessionFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    EXPECT_TRUE(logText.contains("Local Delete Operation"));
    // The log names the device the delete ran on, before its start time.
    EXPECT_TRUE(logText.contains(("\nDelete From: " + drive + " \nStart Time: ").toUtf8()))
        << logText.toStdString();

    // The next delete on the account is an account delete again.
    view->changeRestoreSet(0);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/e.txt"));
    view->deleteFileFromServer();
    EXPECT_EQ(host->deletes.size(), 1);
    flow.deleteDidFinishSuccessfully(operation);
    EXPECT_EQ(host->usedSpaceRefreshes, 1) << "an account delete leaves the device alone";
    EXPECT_EQ(host->uploads.last().value(QStringLiteral("opType")).toString(), QStringLiteral("Delete"));
}

TEST(LocalDeleteSetTest, RecordsGroupFilesByParentAndPlaceDedupPathsBelowTheComputer)
{
    const auto record = [](const char *name, const char *type) {
        return QVariant(QVariantMap{{QStringLiteral("FileName"), QString::fromLatin1(name)},
                                    {QStringLiteral("FileType"), QString::fromLatin1(type)}});
    };
    const QVariantList records{record("/b/z.txt", "File"), record("/a/y.txt", "File"), record("/a/sub", "Folder"),
                               record("/a/x.txt", "File"), record("", "File")};
    const LocalDeleteSet plain = LocalDeleteSet::fromRecords(records);
    EXPECT_EQ(plain.folders, QStringList{QStringLiteral("a/sub")});
    EXPECT_EQ(plain.fileGroups, (QList<QStringList>{{QStringLiteral("/a/x.txt"), QStringLiteral("/a/y.txt")},
                                                    {QStringLiteral("/b/z.txt")}}));
    EXPECT_EQ(plain.paths.size(), 4);

    const LocalDeleteSet dedup =
        LocalDeleteSet::fromRecords({record("/a/x.txt", "File"), record("/R1/a/y.txt", "File")}, QStringLiteral("R1"));
    EXPECT_EQ(dedup.fileGroups,
              (QList<QStringList>{{QStringLiteral("/R1/a/x.txt"), QStringLiteral("/R1/a/y.txt")}}));
}

TEST_F(RemoteViewTest, FolderSizeAnswersAndTheCleanupDatabaseRequest)
{
    open(QStringLiteral("/home"));
    view->getFolderSize(view->treeModel()->treeViewController().nodeForPath(QStringLiteral("/home/docs")));
    EXPECT_EQ(host->sizes, QStringList{QStringLiteral("/home/docs")});
    // The busy indicator names the run until its answer.
    EXPECT_EQ(view->operationLabel()->text(), QStringLiteral("Calculating Folder Size... "));
    EXPECT_TRUE(view->busyIndicator()->isVisibleTo(view));
    QObject sizer;
    view->FolderSizeCalculationDidFailWithError(QStringLiteral("timeout"), sizer);
    EXPECT_TRUE(view->operationLabel()->text().isEmpty());
    EXPECT_FALSE(view->busyIndicator()->isVisibleTo(view));
    EXPECT_EQ(view->statusLine()->text(), QStringLiteral("Unable to fetch folder size. Try later."));

    // The header's trash button opens the trash view.
    view->trashButton()->click();
    EXPECT_EQ(host->trashOpened, 1);
    struct Case {
        QVariantMap output;
        QString alert; // empty: none
        int code;
    };
    const Case cases[] = {
        {{{"fileSize", "-2"}}, "Your account is under maintenance. Try later.", 0},
        {{{"fileSize", "-1"}}, "Unable to retrieve the file size at this moment. Try again later. ", 0},
        {{{"fileSize", "-4"}}, "", -4},
        {{{"fileSize", "-5"}}, "", -5},
        {{{"fileSize", "2048"}, {"FileCount", "1234"}}, "Folder Size: ", 0},
    };
    for (const Case &c : cases) {
        int code = 1;
        const QString message = RemoteViewController::folderSizeMessage(c.output, &code);
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(c.alert.isEmpty() ? message.isEmpty() : message.startsWith(c.alert)) << message.toStdString();
    }
    // A cancelled account signs out, with no alert of its own.
    presenter.shown.clear();
    view->FolderSizeCalculationDidFinishSuccessfully(sizer, {{"fileSize", "-3"}});
    EXPECT_EQ(host->cancelSignOuts, 1);
    EXPECT_TRUE(presenter.shown.isEmpty());
    int code = 0;
    const QString both = RemoteViewController::folderSizeMessage({{"fileSize", "2048"}, {"FileCount", "1234"}}, &code);
    EXPECT_TRUE(both.endsWith(QStringLiteral("\nFile Count: 1,234"))) << both.toStdString();
    EXPECT_FALSE(both.contains(QStringLiteral("%@")));
    // A size without a count is bytes from the storage service and kilobytes only from the
    // sister service's script; an answer without any size measured nothing.
    const QString bytes = ZPUtilityBase::formatedFileSizeAsString(2048);
    const QString kilobytes = ZPUtilityBase::formatedFileSizeAsString(2048000);
    ASSERT_NE(bytes, kilobytes);
    EXPECT_EQ(RemoteViewController::folderSizeMessage({{"fileSize", "2048"}}, &code), "Folder Size: " + bytes);
    EXPECT_EQ(RemoteViewController::folderSizeMessage({{"fileSize", "2048"}}, &code, true), "Folder Size: " + kilobytes);
    EXPECT_EQ(RemoteViewController::folderSizeMessage({}, &code),
              QStringLiteral("Unable to retrieve the file size at this moment. Try again later. "));
    presenter.shown.clear();
    RsyncFolderSizeController sister;
    view->FolderSizeCalculationDidFinishSuccessfully(sister, {{"fileSize", "2048"}});
    view->FolderSizeCalculationDidFinishSuccessfully(sizer, {{"fileSize", "2048"}});
    EXPECT_EQ(presenter.shown, (QStringList{"Folder Size: " + kilobytes, "Folder Size: " + bytes}));

    view->RecreateArchiveCleanupDB();
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("RecreateArchiveCleanupDB")).isEmpty(); }));
    const QVariantMap data = peer.framesOfType(QStringLiteral("RecreateArchiveCleanupDB")).first().value("data").toMap();
    EXPECT_EQ(data.value(QStringLiteral("UserName")).toString(), kAccount);
    EXPECT_TRUE(data.contains(QStringLiteral("MPCName")));
    EXPECT_EQ(PropertyList::readDictionary(QVAccountFiles::catalogue(QVAccountFiles::ArchiveCleanupRecreateDBDetails))
                  .value(QStringLiteral("ShouldRecreateDB")),
              QVariant(false));
}

TEST_F(RemoteViewTest, OlderProgressFamilyAdoptsAndEnds)
{
    view->setMOtherClient(true);
    view->didreceiveProgressMessage({QVariantMap(), QStringLiteral("Start")});
    EXPECT_TRUE(view->isRestoreRunning());
    EXPECT_FALSE(view->restoreButton()->isEnabled());
    view->didreceiveProgressMessage({QVariantMap{{QStringLiteral("percentage"), QStringLiteral("30")}},
                                     QStringLiteral("InProgress")});
    EXPECT_FALSE(view->shouldDisplayRestorePercentage());
    view->didreceiveProgressMessage({QVariantMap(), QStringLiteral("SizeCalculated")});
    EXPECT_TRUE(view->shouldDisplayRestorePercentage());
    const QString me = controller->LoggedInprofileName();
    view->didreceiveProgressMessage(
        {QVariantMap{{QStringLiteral("ErrorString"), QStringLiteral("disk full at destination")},
                     {QStringLiteral("Profile"), me}},
         QStringLiteral("FailWithError")});
    EXPECT_FALSE(view->isRestoreRunning());
    EXPECT_TRUE(view->restoreButton()->isEnabled());
    ASSERT_FALSE(presenter.shown.isEmpty());
    EXPECT_TRUE(presenter.shown.last().contains(QStringLiteral("Reason: disk full at destination.")));
}

TEST_F(RemoteViewTest, OlderProgressFamilyAnswersOnlyTheSignedInUsersOwnRestores)
{
    const QString me = controller->LoggedInprofileName();
    struct Case {
        const char *what;
        QString profile;
        bool remoteStart;
        const char *state;
        const char *error;
        const char *shown; // the alert, or the summary's line; empty: nothing
    };
    const QList<Case> cases{
        {"own failure", me, false, "FailWithError", "disk full at destination",
         "Reason: disk full at destination."},
        {"short reason", me, false, "FailWithError", "oops", "Unable to continue operation."},
        {"another profile's failure", QStringLiteral("someoneelse"), false, "FailWithError", "disk full", ""},
        {"a web-console failure", me, true, "FailWithError", "disk full", ""},
        {"own success", me, false, "Success", "", "Files failed to Restore: 2"},
        {"a web-console success", me, true, "Success", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        presenter.shown.clear();
        view->restoreSummaryPanel()->hide();
        view->setMOtherClient(true);
        view->didreceiveProgressMessage({QVariantMap(), QStringLiteral("Start")});
        view->didreceiveProgressMessage(
            {QVariantMap{{QStringLiteral("ErrorString"), QString::fromUtf8(c.error)},
                         {QStringLiteral("Profile"), c.profile},
                         {QStringLiteral("isRemoteStart"), c.remoteStart},
                         {QStringLiteral("StartTime"), QStringLiteral("03-07-2026 15:05:09")},
                         {QStringLiteral("succesFileCount"), 3},
                         {QStringLiteral("failureFileCount"), 2}},
             QString::fromUtf8(c.state)});
        EXPECT_FALSE(view->isRestoreRunning());
        const QString shown = QString::fromUtf8(c.shown);
        if (QString::fromUtf8(c.state) == "Success") {
            EXPECT_TRUE(presenter.shown.isEmpty());
            EXPECT_EQ(view->restoreSummaryPanel()->isVisible(), !shown.isEmpty());
            if (!shown.isEmpty()) {
                const QString summary = view->restoreSummaryTextView()->toPlainText();
                EXPECT_TRUE(summary.contains(shown)) << summary.toStdString();
                EXPECT_TRUE(summary.startsWith("Start Time: 03-07-2026 15:05:09 \n"))
                    << summary.toStdString();
            }
        } else {
            EXPECT_EQ(presenter.shown.join('|').contains(shown), true)
                << presenter.shown.join('|').toStdString();
            EXPECT_EQ(presenter.shown.isEmpty(), shown.isEmpty()) << presenter.shown.join('|').toStdString();
        }
    }

    // "Elapsedtime" starts the panel's clock, which ends once the restore stopped.
    view->setMOtherClient(true);
    view->didreceiveProgressMessage({QVariantMap(), QStringLiteral("Start")});
    view->didreceiveProgressMessage({QVariantMap(), QStringLiteral("Elapsedtime")});
    ASSERT_NE(view->olderElapsedTimer(), nullptr);
    EXPECT_TRUE(view->olderElapsedTimer()->isActive());
    view->updateBackupRestoreScreenTime();
    view->updateBackupRestoreScreenTime();
    EXPECT_EQ(ProgressViewControllerTestAccess::elapsedTime(*view->progressViewController()), "00:00:02");
    view->didreceiveProgressMessage({QVariantMap(), QStringLiteral("Cancel")});
    view->updateBackupRestoreScreenTime();
    EXPECT_FALSE(view->olderElapsedTimer()->isActive());
}

TEST_F(RemoteViewTest, SnapshotModeListsAndRestoresAsOfTheChosenMoment)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    view->setDevices({{QStringLiteral("5c0bDEVICE5c0b"), QStringLiteral("desk")}});
    view->restoreInitialise();
    EXPECT_TRUE(view->snapshotButton()->isVisibleTo(view));
    view->calendarOkButtonAction(QDateTime(QDate(2026, 3, 7), QTime(15, 5, 9)));
    EXPECT_EQ(view->endDate(), QStringLiteral("03-07-2026 15:05:09"));
    EXPECT_EQ(view->snapshotLabel()->text(), QStringLiteral("List of files backed up on or before 03-07-2026 03:05:09 PM"));
    EXPECT_TRUE(view->treeModel()->requestTemplate().snapshot);
    // A moment of the past has no trash to show and no link to share.
    EXPECT_FALSE(view->shareButton()->isVisibleTo(view));
    EXPECT_FALSE(view->trashButton()->isVisibleTo(view));
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/a.txt"));
    EXPECT_TRUE(QFile::exists(RestoreSetFiles::pathsFile(RestoreSetFiles::Kind::Snapshot)));
    view->RstoreFileFromServer();
    const QList<QVariantMap> frames = coreFrames(1);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.first().value(QStringLiteral("operationDetailedType")).toInt(), 5);
    const QVariantMap data = frames.first().value(QStringLiteral("operationData")).toMap();
    EXPECT_FALSE(data.value(QStringLiteral("snapShotEndDate")).toString().isEmpty());
    EXPECT_EQ(data.value(QStringLiteral("deviceID")).toString(), QStringLiteral("5c0bDEVICE5c0b"));
    EXPECT_EQ(frames.first().value(QStringLiteral("serverType")).toInt(), 1);

    view->backButtonAction(false);
    EXPECT_TRUE(view->endDate().isEmpty());
    EXPECT_TRUE(view->shareButton()->isVisibleTo(view));
    EXPECT_TRUE(view->trashButton()->isVisibleTo(view));
    EXPECT_FALSE(QFile::exists(RestoreSetFiles::pathsFile(RestoreSetFiles::Kind::Snapshot)));
}

// The snapshot controls' titles are white, on the push buttons' swatch.
TEST_F(RemoteViewTest, TheSnapshotButtonsHaveWhiteTitles)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    view->restoreInitialise();
    for (QPushButton *button : {view->backButton(), view->changeDateBtn(), view->snapshotButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        button->ensurePolished();
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
        const QImage face = button->grab().toImage();
        EXPECT_EQ(face.pixelColor(face.width() / 2, 2), QColor(0, 113, 188)) << "the title's dark face";
    }
}

TEST_F(RemoteViewTest, PauseAndResumeFrames)
{
    view->pauseProcess(view->progressViewController());
    view->resumeProcess(view->progressViewController());
    ASSERT_TRUE(peer.waitFor([&] { return peer.framesOfType(QStringLiteral("BackupRestore")).size() >= 2; }));
    const QList<QVariantMap> frames = peer.framesOfType(QStringLiteral("BackupRestore"));
    const QVariantMap pause = frames.at(0).value(QStringLiteral("data")).toMap();
    EXPECT_EQ(pause.value(QStringLiteral("State")).toString(), QStringLiteral("Pause"));
    EXPECT_EQ(pause.value(QStringLiteral("JobType")).toString(), QStringLiteral("IntRestore"));
    EXPECT_EQ(pause.value(QStringLiteral("UserName")).toString(), kAccount);
    EXPECT_EQ(frames.at(1).value(QStringLiteral("data")).toMap().value(QStringLiteral("State")).toString(),
              QStringLiteral("Resume"));
}

TEST_F(RemoteViewTest, FileVersionsAreListedInThePanelAndTheChosenOneRestored)
{
    open(QStringLiteral("/home"));
    TreeViewController &tree = view->treeModel()->treeViewController();
    VersionViewController *panel = view->versionViewController();
    EXPECT_TRUE(panel->isHidden());
    view->showVersionHistory(tree.nodeForPath(QStringLiteral("/home/a.txt")));
    EXPECT_EQ(host->versionPaths, QStringList{QStringLiteral("/home/a.txt")});
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(view->restoresetViewController()->isHidden());
    EXPECT_EQ(VersionViewControllerTestAccess::fileLabel(*panel),
              QStringLiteral("Versions of file: /home/a.txt"));
    EXPECT_FALSE(VersionViewControllerTestAccess::isVersionHistoryProgressHidden(*panel));

    const auto version = [](const char *number, const char *bytes) {
        return QVariantMap{{QStringLiteral("Version"), QLatin1String(number)},
                           {QStringLiteral("FileSize"), QStringLiteral("1 KB")},
                           {QStringLiteral("SizeInBytes"), QLatin1String(bytes)},
                           {QStringLiteral("ModificationDate"), QStringLiteral("12/01/2026 08:00:00")}};
    };
    VornVersionHistoryController other;
    other.setFilePath(QStringLiteral("/home/e.txt"));
    view->VornVersionHistoryDidFinishSuccessfully(other, {version("9", "1")});
    EXPECT_EQ(panel->versionTableView()->rowCount(), 0) << "an answer for another file is dropped";
    VornVersionHistoryController operation;
    operation.setFilePath(QStringLiteral("/home/a.txt"));
    view->VornVersionHistoryDidFinishSuccessfully(operation, {version("3", "1024"), version("2", "5000000000")});
    ASSERT_EQ(panel->versionTableView()->rowCount(), 2);
    EXPECT_EQ(panel->versionTableView()->item(1, 0)->text(), QStringLiteral("2"));
    EXPECT_TRUE(VersionViewControllerTestAccess::isVersionHistoryProgressHidden(*panel));

    // No version row chosen: the button restores the set, which is empty.
    view->RstoreFileFromServer();
    EXPECT_EQ(presenter.shown.last(), QStringLiteral("Please select a file/folder that you wish to restore."));
    EXPECT_TRUE(coreFrames(0).isEmpty());

    panel->versionTableView()->selectRow(1);
    view->RstoreFileFromServer();
    const QList<QVariantMap> frames = coreFrames(1);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.first().value(QStringLiteral("operationType")).toInt(), 2);
    EXPECT_EQ(frames.first().value(QStringLiteral("operationDetailedType")).toInt(), 6);
    EXPECT_EQ(frames.first().value(QStringLiteral("actionType")).toInt(), 0);
    const QVariantMap data = frames.first().value(QStringLiteral("operationData")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("versionRestoreType")).toInt(), 1);
    EXPECT_EQ(data.value(QStringLiteral("versionForRestore")).toInt(), 2);
    EXPECT_EQ(data.value(QStringLiteral("OVersionRestoreFileSizeInBytes")).toDouble(), 5000000000.0);
    EXPECT_EQ(data.value(QStringLiteral("versionRestoreFileName")).toString(), QStringLiteral("/home/a.txt"));
    EXPECT_EQ(data.value(QStringLiteral("OVersionRestoreFileDispalyName")).toString(),
              QStringLiteral("Versions of file: /home/a.txt"));
    EXPECT_EQ(data.value(QStringLiteral("restoreLocation")).toString(), destination.path());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(view->restoresetViewController()->isHidden());

    view->showVersionHistory(tree.nodeForPath(QStringLiteral("/home/a.txt")));
    view->VornVersionHistoryDidFailWithError(QStringLiteral("engine said no"), operation);
    EXPECT_EQ(VersionViewControllerTestAccess::fileLabel(*panel),
              QStringLiteral("Unable to fetch versions. Try again."));
    EXPECT_EQ(panel->versionTableView()->rowCount(), 0);
    EXPECT_TRUE(VersionViewControllerTestAccess::isVersionHistoryProgressHidden(*panel));
}

// The context menu offers the recreation of the archive-cleanup database only while the engine
// has it marked, and no rename of an "Unlimited" plan's top-level item.
TEST_F(RemoteViewTest, TheMenuOffersRecreateAndRenameOnlyWhereTheyApply)
{
    open(QStringLiteral("/home"));
    TreeViewController &tree = view->treeModel()->treeViewController();
    const auto titles = [&](const QString &path) {
        std::unique_ptr<QMenu> menu(view->contextMenu(tree.nodeForPath(path), view));
        QStringList shown;
        for (QAction *action : menu->actions())
            if (action->isVisible())
                shown << action->text();
        return shown;
    };
    const QString recreate = QStringLiteral("Recreate Archive Cleanup Database");
    const QString marker = QVAccountFiles::catalogue(QVAccountFiles::ArchiveCleanupRecreateDBDetails);
    EXPECT_FALSE(titles(QStringLiteral("/home/docs")).contains(recreate)) << "no marker file";
    ASSERT_TRUE(PropertyList::write(marker, QVariantMap{{QStringLiteral("ShouldRecreateDB"), true}}));
    EXPECT_TRUE(titles(QStringLiteral("/home/docs")).contains(recreate));
    view->RecreateArchiveCleanupDB();
    EXPECT_FALSE(titles(QStringLiteral("/home/docs")).contains(recreate)) << "marked done";

    const QString plan = User::sharedUser()->mAccountPlanType();
    User::sharedUser()->setMAccountPlanType(QStringLiteral("Unlimited"));
    const QStringList top = titles(QStringLiteral("/home"));
    const QStringList inner = titles(QStringLiteral("/home/docs"));
    User::sharedUser()->setMAccountPlanType(plan);
    EXPECT_FALSE(top.contains(QStringLiteral("Rename")));
    EXPECT_TRUE(inner.contains(QStringLiteral("Rename")));
    EXPECT_TRUE(titles(QStringLiteral("/home")).contains(QStringLiteral("Rename"))) << "other plans";
}

TEST_F(RemoteViewTest, FolderVersionRestoreAsksForTheNewestThreeAndNamesTheFolderAlone)
{
    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/a.txt"));
    TreeViewController &tree = view->treeModel()->treeViewController();
    TreeViewNode *docs = tree.nodeForPath(QStringLiteral("/home/docs"));
    std::unique_ptr<QMenu> menu(view->contextMenu(docs, view));
    QStringList titles;
    for (QAction *action : menu->actions())
        if (action->isVisible())
            titles << action->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Restore Versions")));
    // The folder's trash opens below the folder; files have no such entry.
    ASSERT_TRUE(titles.contains(QStringLiteral("View Trash")));
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("View Trash"))
            action->trigger();
    EXPECT_EQ(host->trashRoots, QStringList{QStringLiteral("/home/docs/")});
    std::unique_ptr<QMenu> fileMenu(view->contextMenu(tree.nodeForPath(QStringLiteral("/home/a.txt")), view));
    for (QAction *action : fileMenu->actions())
        EXPECT_NE(action->text(), QStringLiteral("View Trash"));
    EXPECT_FALSE(titles.contains(QStringLiteral("View Previous Versions"))) << "a folder has no file versions";

    presenter.answer = 2; // "No"
    view->restoreFolderVersion(1, docs);
    EXPECT_EQ(presenter.shown.last(),
              QStringLiteral("You have chosen '2nd Most Recent' version to restore. \n\n Would you like to continue?"));
    EXPECT_TRUE(coreFrames(0).isEmpty());

    presenter.answer = 1;
    const qsizetype asked = presenter.shown.size();
    view->restoreFolderVersion(4, docs); // chosen under "More ...", asked there already
    EXPECT_EQ(presenter.shown.size(), asked);
    const QList<QVariantMap> frames = coreFrames(1);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.first().value(QStringLiteral("operationDetailedType")).toInt(), 6);
    const QVariantMap data = frames.first().value(QStringLiteral("operationData")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("versionRestoreType")).toInt(), 0);
    EXPECT_EQ(data.value(QStringLiteral("versionForRestore")).toInt(), 4);
    // The engine restores what the size file names: the folder, not the ticked file.
    const QVariantList sizes = PropertyList::read(RestoreSetFiles::sizeFile(RestoreSetFiles::Kind::Online)).toList();
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes.first().toMap().value(QStringLiteral("FileName")).toString(), QStringLiteral("/home/docs"));
    EXPECT_EQ(view->folderVersionLabel(4), QStringLiteral("5th Most Recent"));
    EXPECT_EQ(QFileInfo(view->restoreSessionFilePath()).path(),
              QVAccountFiles::setting(QStringLiteral("SessionLogsNewFolderPath"), kAccount) + QStringLiteral("/Restore"));
}

// With no device to list, a local restore offers this computer's folder by its name alone.
TEST_F(RemoteViewTest, NoDevicesLeaveOneEntryNamedAfterThisComputersFolder)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    view->setMIsLocalDiskRestore(true);
    view->setDevices({});
    ASSERT_EQ(view->nickNamePopup()->count(), 1);
    const QString title = view->nickNamePopup()->itemText(0);
    EXPECT_FALSE(title.isEmpty());
    EXPECT_FALSE(title.startsWith(QLatin1Char('/')));
    EXPECT_EQ(QLatin1Char('/') + title, ZPUtility::mpcName());

    view->setMIsLocalDiskRestore(false);
    view->setDevices({});
    ASSERT_EQ(view->nickNamePopup()->count(), 1);
    EXPECT_TRUE(view->nickNamePopup()->itemText(0).isEmpty());
}

TEST_F(RemoteViewTest, ChoosingAnotherDeviceEmptiesTheSetAndListsThatDevice)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    view->setDevices({{QStringLiteral("D1"), QStringLiteral("desk")}, {QStringLiteral("D2"), QStringLiteral("laptop")}},
                     true);
    EXPECT_EQ(view->nickNamePopup()->count(), 2);
    EXPECT_EQ(view->nickNamePopup()->currentIndex(), 0);
    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/a.txt"));
    ASSERT_EQ(view->restoresetViewController()->restoreFiles().size(), 1);
    view->machineIdChanged(0); // the same device keeps the set
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_EQ(view->restoresetViewController()->restoreFiles().size(), 1);
    view->machineIdChanged(1);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_TRUE(view->restoresetViewController()->restoreFiles().isEmpty());
    EXPECT_EQ(view->treeModel()->requestTemplate().deviceId, QStringLiteral("D2"));
}

TEST_F(RemoteViewTest, EleventhWrongKeyLocksTheKeyEntryOut)
{
    host->listing->folders.clear();
    host->listing->failure = QStringLiteral("Encryption verification failed");
    for (int attempt = 1; attempt <= 11; ++attempt) {
        view->refresh({});
        ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
        EXPECT_EQ(view->attemptsForprivateKey(), attempt);
        EXPECT_EQ(host->keyMessages.last(), attempt < 11 ? QStringLiteral("Enter a valid encryption key")
                                                         : QStringLiteral("Too many attempts. Please try later"))
            << attempt;
    }
    EXPECT_EQ(host->keyAlerts, 11);
    host->listing->failure = QStringLiteral("connection refused");
    view->refresh({});
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_EQ(view->attemptsForprivateKey(), 0) << "another failure starts the count again";
}

// ---- Sources: the online account or a local device

TEST_F(RemoteViewTest, SourcePopupOffersALocalDeviceToStorageAccountsAlsoOnAPrivateCloud)
{
    const QString disk = makeVolume(QStringLiteral("Backup Disk"));
    ASSERT_TRUE(QVAccountFiles::writeText(file(QVAccountFiles::DestinationDrivePath), disk));
    const auto entries = [&] {
        view->addDestinationsToPopupButton();
        QStringList titles;
        for (int i = 0; i < view->destinationPopup()->count(); ++i)
            titles << view->destinationPopup()->itemText(i);
        return titles;
    };
    EXPECT_EQ(entries(), (QStringList{"Online Account", "Local Device: [Backup Disk]"}));
    EXPECT_EQ(view->destinationPopup()->currentIndex(), 0);
    {
        // The device's entry, which comes after the window first showed, is read whole.
        User::sharedUser()->setVornUser(false);
        entries();
        // As wide as the application's window opens.
        QWidget *window = view->window();
        window->resize(960, 640);
        window->show();
        view->resize(960, 600);
        view->show();
        QApplication::processEvents();
        User::sharedUser()->setVornUser(true);
        entries();
        view->destinationPopup()->setCurrentIndex(1);
        QApplication::processEvents();
        const QComboBox *popup = view->destinationPopup();
        EXPECT_GE(popup->width(), popup->fontMetrics().horizontalAdvance(popup->currentText()))
            << popup->width() << " for " << popup->currentText().toStdString();
        window->hide();
        view->destinationPopup()->setCurrentIndex(0);
    }
    User::sharedUser()->setVornUser(false);
    EXPECT_EQ(entries(), QStringList{"Online Account"});
    User::sharedUser()->setVornUser(true);
    const QString details = QVAccountFiles::catalogue(QVAccountFiles::LoginDetailsFilePath);
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("Username"), kAccount},
                                                         {QStringLiteral("vornsrvrport"), QStringLiteral("4443")}}));
    EXPECT_EQ(entries(), (QStringList{"Online Account", "Local Device: [Backup Disk]"}))
        << "a private cloud's local backups are restored here too";
    // The local tab's Restore opens the local device there.
    host->volumes = {QStringLiteral("Backup Disk")};
    view->showRestoreView();
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_TRUE(view->isLocalDiskRestore());
    EXPECT_EQ(view->treeModel()->requestTemplate().source, RestoreListing::Source::LocalDevice);
}

TEST_F(RemoteViewTest, LocalSourceChoosesTheRememberedVolumeAndListsIt)
{
    const QString a = makeVolume(QStringLiteral("A"));
    const QString b = makeVolume(QStringLiteral("B"));
    host->volumes = {QStringLiteral("A"), QStringLiteral("B")};
    const QString remembered = file(QVAccountFiles::LocalRestoreDestinationDrivePath);
    struct Case {
        const char *what;
        QString rememberedDrive; // empty: no file
        QString backupDrive;
        QString expected;
    };
    const QList<Case> cases{
        {"the remembered volume", b, a, QStringLiteral("B")},
        {"no remembered volume: the backup drive", {}, a, QStringLiteral("A")},
        {"neither matches: the first", {}, QStringLiteral("/elsewhere/Z"), QStringLiteral("A")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view->changeRestoreSet(0);
        ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
        EXPECT_TRUE(view->localVolumePopup()->isHidden());
        EXPECT_FALSE(view->shareButton()->isHidden());
        QFile::remove(remembered);
        if (!c.rememberedDrive.isEmpty()) {
            ASSERT_TRUE(QVAccountFiles::writeText(remembered, c.rememberedDrive));
        }
        ASSERT_TRUE(QVAccountFiles::writeText(file(QVAccountFiles::DestinationDrivePath), c.backupDrive));
        const qsizetype asked = host->listing->asked.size();
        view->changeRestoreSet(1);
        ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
        EXPECT_FALSE(view->localVolumePopup()->isHidden());
        EXPECT_EQ(view->getLocalRestoreSourceVolume(), c.expected);
        EXPECT_EQ(QVAccountFiles::readText(remembered).value_or(QString()), c.expected == "A" ? a : b);
        EXPECT_EQ(view->destinationPopup()->currentText(), QStringLiteral("Local Device: [%1]").arg(c.expected));
        EXPECT_TRUE(view->isLocalDiskRestore());
        EXPECT_EQ(view->treeModel()->requestTemplate().source, RestoreListing::Source::LocalDevice);
        EXPECT_GT(host->listing->asked.size(), asked) << "the local tree is listed";
        EXPECT_TRUE(view->shareButton()->isHidden());
        EXPECT_EQ(view->searchPlaceholder(), QStringLiteral("Search your local disk"));
    }
    view->changeRestoreSet(0);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_FALSE(view->isLocalDiskRestore());
    EXPECT_EQ(view->treeModel()->requestTemplate().source, RestoreListing::Source::Online);
    EXPECT_EQ(view->searchPlaceholder(), QStringLiteral("Search your account"));
    EXPECT_TRUE(view->localVolumePopup()->isHidden());
    EXPECT_TRUE(presenter.shown.isEmpty()) << presenter.shown.join(' ').toStdString();
}

TEST_F(RemoteViewTest, TheSourceRadiosSwitchTheSourceAndTheNameHeaderFollows)
{
    makeVolume(QStringLiteral("A"));
    host->volumes = {QStringLiteral("A")};
    auto *online = view->findChild<QRadioButton *>(QStringLiteral("radioBtn"));
    auto *local = view->findChild<QRadioButton *>(QStringLiteral("secondRadioBtn"));
    ASSERT_NE(online, nullptr);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(online->text(), "Restore files from my Quarvel account");
    EXPECT_EQ(local->text(), "Restore files from Local, Wi-Fi or Drovik device");
    const auto header = [&] {
        const int name = view->treeModel()->columnFor(QStringLiteral("Name"));
        return view->treeModel()->headerData(name, Qt::Horizontal, Qt::DisplayRole).toString();
    };
    EXPECT_FALSE(online->isHidden());
    EXPECT_TRUE(online->isChecked());
    EXPECT_EQ(header(), "  My Account");

    QTest::mouseClick(local, Qt::LeftButton);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_TRUE(view->isLocalDiskRestore());
    EXPECT_EQ(view->destinationPopup()->currentText(), "Local Device: [A]");
    EXPECT_EQ(header(), "  Local Device: [A]");

    // The pop-up's choice moves the radios too.
    view->destinationPopup()->setCurrentIndex(0);
    emit view->destinationPopup()->activated(0);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_FALSE(view->isLocalDiskRestore());
    EXPECT_TRUE(online->isChecked());
    EXPECT_EQ(header(), "  My Account");

    // Snapshot mode holds the source.
    view->calendarOkButtonAction(QDateTime::currentDateTime());
    EXPECT_FALSE(local->isEnabled());
    view->backButtonAction(false);
    EXPECT_TRUE(local->isEnabled());

    // A sister-service account has no local source to offer.
    User::sharedUser()->setVornUser(false);
    view->restoreInitialise();
    EXPECT_TRUE(online->isHidden());
    EXPECT_TRUE(local->isHidden());
    EXPECT_TRUE(presenter.shown.isEmpty()) << presenter.shown.join(' ').toStdString();
}

TEST_F(RemoteViewTest, ChoosingAVolumeDropsTheLocalSetOfTheVolumeBefore)
{
    makeVolume(QStringLiteral("B"));
    const QString c = makeVolume(QStringLiteral("C"));
    host->volumes = {QStringLiteral("B"), QStringLiteral("C")};
    const QString remembered = file(QVAccountFiles::LocalRestoreDestinationDrivePath);
    ASSERT_TRUE(QVAccountFiles::writeText(remembered, SystemLocations::volumePath(QStringLiteral("B"))));
    view->changeRestoreSet(1);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    ASSERT_EQ(view->getLocalRestoreSourceVolume(), QStringLiteral("B"));
    const QString setFile = RestoreSetFiles::pathsFile(RestoreSetFiles::Kind::LocalDevice);
    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/a.txt"));
    ASSERT_TRUE(QVAccountFiles::readDictionary(setFile).contains(QStringLiteral("B")));

    view->clickedLocalRestoreDestMenu(1);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_FALSE(QVAccountFiles::readDictionary(setFile).contains(QStringLiteral("B")));
    EXPECT_EQ(QVAccountFiles::readText(remembered).value_or(QString()), c);
    EXPECT_EQ(view->destinationPopup()->currentText(), QStringLiteral("Local Device: [C]"));
    EXPECT_EQ(QVSupportFileManager::idFileManager()->restoreDestinationDrive(), c);

    // The volume already chosen, chosen again, loses its own set as well.
    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/a.txt"));
    ASSERT_TRUE(QVAccountFiles::readDictionary(setFile).contains(QStringLiteral("C")));
    view->clickedLocalRestoreDestMenu(1);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_FALSE(QVAccountFiles::readDictionary(setFile).contains(QStringLiteral("C")));
}

TEST_F(RemoteViewTest, EjectedVolumeOrRunningReindexKeepsTheOnlineSource)
{
    host->volumes = {QStringLiteral("Gone")};
    const qsizetype asked = host->listing->asked.size();
    view->changeRestoreSet(1);
    EXPECT_EQ(presenter.shown.value(0), QStringLiteral("Unable to proceed as destination volume ejected."));
    EXPECT_EQ(view->destinationPopup()->currentIndex(), 0);
    EXPECT_TRUE(view->findChild<QRadioButton *>(QStringLiteral("radioBtn"))->isChecked())
        << "the radios follow";
    EXPECT_FALSE(view->isLocalDiskRestore());
    EXPECT_TRUE(view->localVolumePopup()->isHidden());

    makeVolume(QStringLiteral("A"));
    host->volumes = {QStringLiteral("A")};
    controller->setIsReIndexInProgress(true);
    view->changeRestoreSet(1);
    EXPECT_EQ(presenter.shown.value(1), QStringLiteral("Unable to proceed as database re-indexing is underway."));
    EXPECT_EQ(view->destinationPopup()->currentIndex(), 0);
    EXPECT_FALSE(view->isLocalDiskRestore());
    EXPECT_EQ(host->listing->asked.size(), asked) << "nothing listed";
    controller->setIsReIndexInProgress(false);
}

TEST_F(RemoteViewTest, SameSourceAgainListsAgainOnlyOnDedupServers)
{
    qsizetype asked = host->listing->asked.size();
    view->changeRestoreSet(0);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_EQ(host->listing->asked.size(), asked);
    ZPUtilityBase::setUserTypeWithDedupState(true);
    view->setDevices({{QStringLiteral("D1"), QStringLiteral("desk")}});
    view->changeRestoreSet(0);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_GT(host->listing->asked.size(), asked);
}

TEST_F(RemoteViewTest, LocalSourceOfADedupAccountOffersTheComputersOfItsDbpathsFile)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    const QString a = makeVolume(QStringLiteral("A"));
    host->volumes = {QStringLiteral("A")};
    const QString dbpaths = DBPathsFile::pathForDestination(a, kAccount);
    QDir().mkpath(QFileInfo(dbpaths).path());
    QFile out(dbpaths);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("<dbpaths> \n"
              "<dbpathinfo serverroot=\"R1\" deviceid=\"x\" dbpath=\"p\" nickname=\"desk\"/>\n"
              "<dbpathinfo serverroot=\"R2\" deviceid=\"y\" dbpath=\"p\" nickname=\"laptop\"/>\n"
              "<dbpathinfo serverroot=\"R3\" deviceid=\"z\" dbpath=\"p\"\n"
              "<dbpathinfo serverroot=\"R4\" deviceid=\"w\" dbpath=\"p\" nickname=\"tablet\"/>\n"
              "</dbpaths>\n");
    out.close();
    const QString info = QVAccountFiles::catalogue(QVAccountFiles::DeviceInfoPath);
    QDir().mkpath(QFileInfo(info).path());
    ASSERT_TRUE(PropertyList::write(info, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("other")},
                                                      {QStringLiteral("server_root"), QStringLiteral("R2")}}));
    view->changeRestoreSet(1);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    QStringList titles;
    for (int i = 0; i < view->nickNamePopup()->count(); ++i)
        titles << view->nickNamePopup()->itemText(i);
    EXPECT_EQ(titles, (QStringList{"desk", "laptop (This Computer)", "tablet"}));
    EXPECT_EQ(view->treeModel()->requestTemplate().deviceId, QStringLiteral("R2"));
    EXPECT_EQ(view->treeModel()->requestTemplate().source, RestoreListing::Source::LocalDevice);
}

TEST_F(RemoteViewTest, ShellHooksFeedDevicesAndTheEngineAndStartTheWifiProbe)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    RemoteViewControllerInterface &shellSide = *view;
    const QVariantList devices{QVariantList{QStringLiteral("D1"), QStringLiteral("desk")},
                               QVariantList{QStringLiteral("D2"), QStringLiteral("laptop")}};
    shellSide.setOnlineDeviceArray(devices, true);
    EXPECT_EQ(view->nickNamePopup()->count(), 2);
    EXPECT_EQ(shellSide.onlineDeviceArray(), devices);

    int probes = 0;
    view->routerConnectedWifiDevices(); // none installed: traced only
    QVMainControllerRestoreHost::installWifiProbe([&probes] { ++probes; });
    view->routerConnectedWifiDevices();
    QVMainControllerRestoreHost::installWifiProbe({});
    EXPECT_EQ(probes, 1);

    view->sendUpdateBackupSetStatusWithMessage(QStringLiteral("EnumerationNow"));
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("EnumerationNow")).isEmpty(); }, 5000));
    EXPECT_EQ(peer.framesOfType(QStringLiteral("EnumerationNow")).first().value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("Profile"), myName()},
                           {QStringLiteral("UserName"), kAccount},
                           {QStringLiteral("changeBackupSet"), QStringLiteral("yes")}}));
}

TEST_F(RemoteViewTest, ThisComputersNameFromTheWebReachesTheSettingsAndTheAccountServer)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    QVViewSet set = controller->views();
    set.settings = &views.settings;
    controller->setViews(set);
    const QString info = QVAccountFiles::catalogue(QVAccountFiles::DeviceInfoPath);
    QDir().mkpath(QFileInfo(info).path());
    ASSERT_TRUE(PropertyList::write(info, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("D2")}}));
    const QVariantList devices{QVariantList{QStringLiteral("D1"), QStringLiteral("desk")},
                               QVariantList{QStringLiteral("D2"), QStringLiteral("laptop")}};
    struct Case {
        const char *field;
        bool renamed;
    };
    // The same name needs no change, an empty field has nothing to compare. The change comes last:
    // a message of the cases before it would have reached the engine first.
    for (const Case c : {Case{"laptop", false}, Case{"", false}, Case{"old-name", true}}) {
        views.settings.mpcName = QString::fromUtf8(c.field);
        views.log.calls.clear();
        view->setOnlineDeviceArray(devices, false);
        EXPECT_EQ(views.log.of(QStringLiteral("settings.updateMPCNameInTextField")),
                  c.renamed ? QStringList{"settings.updateMPCNameInTextField(laptop)"} : QStringList{})
            << c.field;
    }
    ASSERT_TRUE(
        peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("RemoteManage")).isEmpty(); }, 5000));
    const QList<QVariantMap> frames = peer.framesOfType(QStringLiteral("RemoteManage"));
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.first().value(QStringLiteral("data")).toMap().value(QStringLiteral("ChannelType")),
              QStringLiteral("Settings"));
}

// A local source is listed from the device's own listing database, read by the application's reader.
class RemoteViewLocalDatabaseTest : public RemoteViewTest {
protected:
    void SetUp() override
    {
        ScriptedHost::realListing = true;
        AppLocalListingSource::install();
        RemoteViewTest::SetUp();
    }
};

TEST_F(RemoteViewLocalDatabaseTest, LocalSourceListsTheDevicesListingDatabase)
{
    const QString drive = makeVolume(QStringLiteral("A"));
    host->volumes = {QStringLiteral("A")};
    const QString folder = StringFormat::format(ZPLocalizedString(QStringLiteral("LDBLocalFolder")), {drive, kAccount});
    ASSERT_TRUE(QDir().mkpath(folder));
    QBDatabase db(folder + QLatin1Char('/') + kAccount + QStringLiteral(".zpenc"));
    ASSERT_TRUE(db.open());
    LocalListingTables::configure(db);
    ASSERT_TRUE(LocalListingTables::createTables(db, false));
    for (const QString &path : {QStringLiteral("/home/a.txt"), QStringLiteral("/home/docs/b.txt")}) {
        ASSERT_TRUE(LocalListingTables::insertAncestors(db, path, false));
        LocalListingTables::FileRow row;
        row.dirId = *LocalListingTables::dirIdOfFolder(db, LocalListingTables::parentOf(path));
        row.path = path;
        row.date = QStringLiteral("2026/12/01 10:00:00");
        row.size = 10;
        row.version = 1;
        row.folderId = QStringLiteral("F1");
        row.mpc = QStringLiteral("mpc");
        row.encName = QStringLiteral("enc");
        ASSERT_TRUE(LocalListingTables::writeFileRow(db, row, false));
    }
    db.close();

    view->changeRestoreSet(1);
    RestoreTreeModel *model = view->treeModel();
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*model));
    EXPECT_TRUE(presenter.shown.isEmpty()) << presenter.shown.join(' ').toStdString();
    ASSERT_TRUE(RestoreTreeModelTestAccess::indexForPath(*model, QStringLiteral("/home")).isValid());
    open(QStringLiteral("/home"));
    EXPECT_TRUE(RestoreTreeModelTestAccess::indexForPath(*model, QStringLiteral("/home/a.txt")).isValid());
    EXPECT_TRUE(RestoreTreeModelTestAccess::indexForPath(*model, QStringLiteral("/home/docs")).isValid());
    open(QStringLiteral("/home/docs"));
    EXPECT_TRUE(
        RestoreTreeModelTestAccess::indexForPath(*model, QStringLiteral("/home/docs/b.txt")).isValid());

    // A folder's size and count come from the same database.
    struct Sizes : QObject, VornFolderSizeDelegate {
        QVariantMap answer;
        QString failure;
        void FolderSizeCalculationDidFinishSuccessfully(QObject &, const QVariantMap &output) override { answer = output; }
        void FolderSizeCalculationDidFailWithError(const QString &message, QObject &) override { failure = message; }
    } sizes;
    VornFolderSizeController size;
    size.setDelegate(&sizes);
    size.setFilePath(QStringLiteral("/home"));
    size.setIsCalledFromRemoteViewController(true);
    size.startLocalFolderSizeCalculation();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !sizes.answer.isEmpty() || !sizes.failure.isNull(); }));
    EXPECT_TRUE(sizes.failure.isNull()) << sizes.failure.toStdString();
    EXPECT_EQ(sizes.answer.value(QStringLiteral("fileSize")).toDouble(), 20.0);
    EXPECT_EQ(sizes.answer.value(QStringLiteral("FileCount")).toString(), QStringLiteral("2"));
}

// ---- Rename, share link and search from the tree

TEST(RestoreRename, NameCellFilterAndNewPaths)
{
    restoretest::ensureApplication();
    RenameCellDelegate delegate;
    QWidget parent;
    auto *editor = qobject_cast<QLineEdit *>(delegate.createEditor(&parent, {}, {}));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("docs"));
    editor->setCursorPosition(4);
    for (const char *typed : {"a", ":", "/", "b", "|"})
        QTest::keyClicks(editor, QString::fromLatin1(typed));
    EXPECT_EQ(editor->text(), QStringLiteral("docsab"));
    EXPECT_EQ(RestoreRenameFlow::renamedPath(QStringLiteral("/home/docs"), QStringLiteral("work")),
              QStringLiteral("/home/work"));
    EXPECT_EQ(RestoreRenameFlow::renamedPath(QStringLiteral("/top"), QStringLiteral("x")), QStringLiteral("/x"));
}

TEST_F(RemoteViewTest, RenamedFolderTakesItsCheckedItemsAlongAndIsLogged)
{
    open(QStringLiteral("/home"));
    open(QStringLiteral("/home/docs"));
    tick(QStringLiteral("/home/docs/b.txt"));
    TreeViewNode *docs = view->treeModel()->treeViewController().nodeForPath(QStringLiteral("/home/docs"));
    ASSERT_NE(docs, nullptr);
    for (const char *unchanged : {"", "docs"})
        view->commitRename(docs, QString::fromLatin1(unchanged));
    EXPECT_TRUE(host->renames.isEmpty()) << "an empty or unchanged name starts nothing";
    view->commitRename(docs, QStringLiteral("work"));
    ASSERT_EQ(host->renames.size(), 1);
    EXPECT_EQ(host->renames.first(),
              (QVariantList{QVariantMap{{QStringLiteral("OriginalPath"), QStringLiteral("/home/docs")},
                                        {QStringLiteral("RenamedPath"), QStringLiteral("/home/work")}}}));
    EXPECT_TRUE(view->renameFlow()->isRenaming(QStringLiteral("/home/docs/b.txt")));
    view->commitRename(docs, QStringLiteral("other"));
    EXPECT_EQ(host->renames.size(), 1) << "one rename at a time";

    host->listing->folders[QStringLiteral("/home")] = {record(QStringLiteral("/home/a.txt"), true),
                                                      record(QStringLiteral("/home/work"), false)};
    host->listing->folders[QStringLiteral("/home/work")] = {record(QStringLiteral("/home/work/b.txt"), true, "20")};
    QVRenameController run;
    RestoreRenameFlow &flow = *view->renameFlow();
    flow.renameDidStart(run);
    flow.renameDidReceiveData(QStringLiteral("/home/docs"), QStringLiteral("/home/work"));
    flow.renameDidFinishSuccessfully(run);
    flow.renameDiDFinish(run);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_TRUE(flow.renameItems().isEmpty());
    EXPECT_TRUE(
        RestoreTreeModelTestAccess::indexForPath(*view->treeModel(), QStringLiteral("/home/work")).isValid());
    EXPECT_EQ(view->restoresetViewController()->restoreFiles(), QStringList{QStringLiteral("/home/work/b.txt")});
    EXPECT_EQ(host->logReports.last(), (QVariantMap{{QStringLiteral("operationType"), QStringLiteral("Rename")},
                                                    {QStringLiteral("operationStatus"), QStringLiteral("Success")}}));
    QFile log(flow.sessionFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << flow.sessionFilePath().toStdString();
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Renamed from [/home/docs] to [/home/work]"))) << text.toStdString();
    EXPECT_EQ(host->uploads, (QList<QVariantMap>{QVariantMap{{QStringLiteral("opType"), QStringLiteral("Rename")}}}));
    EXPECT_EQ(host->records, QStringList{QStringLiteral("Rename 1/1 ") + flow.sessionFilePath()});
    EXPECT_TRUE(text.contains(QString(50, QLatin1Char('-'))));
}

TEST_F(RemoteViewTest, FailedRenameRunLeavesTheRenamingSetAndReportsFailure)
{
    open(QStringLiteral("/home"));
    TreeViewNode *docs = view->treeModel()->treeViewController().nodeForPath(QStringLiteral("/home/docs"));
    ASSERT_NE(docs, nullptr);
    view->commitRename(docs, QStringLiteral("work"));
    ASSERT_EQ(host->renames.size(), 1);
    // While its rename runs, the folder neither opens nor is listed under its old name.
    const QModelIndex docsRow =
        RestoreTreeModelTestAccess::indexForPath(*view->treeModel(), QStringLiteral("/home/docs"));
    view->outlineView()->expand(docsRow);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->outlineView()->isExpanded(docsRow));
    EXPECT_FALSE(host->listing->asked.contains(QStringLiteral("/home/docs")));
    QVRenameController run;
    RestoreRenameFlow &flow = *view->renameFlow();
    flow.renameDidStart(run);
    flow.renameDidFailWithError(QStringLiteral("connection lost"), run, QStringLiteral("--O=/home/docs"));
    flow.renameDiDFinish(run);
    EXPECT_TRUE(flow.renameItems().isEmpty());
    EXPECT_EQ(view->statusLine()->text(), QStringLiteral("Unable to rename. Try later."));
    EXPECT_EQ(host->logReports.last().value(QStringLiteral("operationStatus")).toString(), QStringLiteral("Failure"));
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel())); // the tree was listed again
    open(QStringLiteral("/home"));
    view->commitRename(view->treeModel()->treeViewController().nodeForPath(QStringLiteral("/home/docs")),
                       QStringLiteral("again"));
    EXPECT_EQ(host->renames.size(), 2) << "the item is free to be renamed again";
}

TEST_F(RemoteViewTest, ShareLinksGoForTheRowOrTheCheckedItemsOfDefaultKeyAccounts)
{
    open(QStringLiteral("/home"));
    User::sharedUser()->setISDefaultKey(false);
    view->shareFile();
    EXPECT_EQ(presenter.shown.value(0), QStringLiteral("Your account has been configured with a private encryption "
                                                       "key.\nFile/folder sharing is allowed only for a default key account."));
    User::sharedUser()->setISDefaultKey(true);
    view->shareFile();
    EXPECT_EQ(presenter.shown.value(1), QStringLiteral("Select file(s)/folder(s) to share."));
    EXPECT_TRUE(host->shares.isEmpty());
    // A ticked folder goes as one item, its listed files with it.
    open(QStringLiteral("/home/docs"));
    tick(QStringLiteral("/home/docs"));
    tick(QStringLiteral("/home/a.txt"));
    QTest::mouseClick(view->shareButton(), Qt::LeftButton);
    ASSERT_EQ(host->shares.size(), 1);
    ASSERT_EQ(host->shares.first().size(), 2);
    EXPECT_EQ(host->shares.first().at(0).fullPath, QStringLiteral("/home/a.txt"));
    EXPECT_TRUE(host->shares.first().at(0).isAFile);
    EXPECT_EQ(host->shares.first().at(1).fullPath, QStringLiteral("/home/docs"));
    EXPECT_FALSE(host->shares.first().at(1).isAFile);
    view->shareFileFromMenu(view->treeModel()->treeViewController().nodeForPath(QStringLiteral("/home/e.txt")));
    ASSERT_EQ(host->shares.size(), 2);
    EXPECT_EQ(host->shares.last().first().fullPath, QStringLiteral("/home/e.txt"));
}

TEST_F(RemoteViewTest, NoShareLinkIsAskedForThroughAProxyThatFailedTheCheck)
{
    controller->mainWindow()->show();
    controller->mTabViewController()->displayRemoteView();
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    open(QStringLiteral("/home"));
    User::sharedUser()->setISDefaultKey(true);
    // A proxy that wants credentials nobody stored: the pinned check through it fails.
    LoopbackProxy proxy(LoopbackProxy::tunnelling("someone", "secret"));
    nettest::writeProxySettings(bundle, nettest::proxySettings(1, proxy.port()));
    tick(QStringLiteral("/home/a.txt"));
    ASSERT_TRUE(view->shareButton()->isVisible());
    QTest::mouseClick(view->shareButton(), Qt::LeftButton);
    view->shareFileFromMenu(
        view->treeModel()->treeViewController().nodeForPath(QStringLiteral("/home/e.txt")));
    EXPECT_TRUE(host->shares.isEmpty());
    // Without the proxy the same click asks for the link.
    nettest::writeProxySettings(bundle, nettest::proxySettings(0, proxy.port()));
    QTest::mouseClick(view->shareButton(), Qt::LeftButton);
    ASSERT_EQ(host->shares.size(), 1);
    EXPECT_EQ(host->shares.first().first().fullPath, QStringLiteral("/home/a.txt"));
}

// The destination is the saved one each time the tab shows (the web console may have moved it, or
// the folder may be gone), and an unwritable choice changes nothing.
TEST_F(RemoteViewTest, TheTabShowsTheSavedDestinationAndRefusesAnUnwritableOne)
{
    // The first showing after the sign-in sets the tab up with the chosen items kept.
    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/a.txt"));
    controller->mainWindow()->show();
    controller->mTabViewController()->displayRemoteView();
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_EQ(view->restoresetViewController()->restoreFiles(), QStringList{QStringLiteral("/home/a.txt")});
    const QString moved = destination.path() + QStringLiteral("/moved/here");
    ASSERT_TRUE(QVAccountFiles::writeText(RestoreDestination(host->userFolder()).filePath(), moved));
    // Another page, then the restore tab again.
    controller->mTabViewController()->displayBackupView();
    controller->mTabViewController()->displayRemoteView();
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(view->restoreDestination(), moved);
    EXPECT_FALSE(QFileInfo::exists(moved)) << "a look at the tab makes no folder on the user's disk";
    // The restore that goes into it makes it.
    view->restoreButton()->click();
    EXPECT_TRUE(QFileInfo(moved).isDir()) << "a missing destination folder is made again for the restore";

    QTemporaryDir locked;
    ASSERT_TRUE(QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner));
    if (::geteuid() != 0) {
        host->chosen = locked.path();
        presenter.shown.clear();
        presenter.titles.clear();
        view->destinationButton()->click();
        EXPECT_EQ(presenter.shown, QStringList{QStringLiteral(
                                       "The destination folder selected does not have write permission")});
        EXPECT_EQ(presenter.titles, QStringList{QStringLiteral("Permission denied!")});
        EXPECT_EQ(view->restoreDestination(), moved);
    }
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(RemoteViewTest, SearchFromTheTreeStartsBelowTheFolderWithTheLocalDevice)
{
    open(QStringLiteral("/home"));
    TreeViewController &tree = view->treeModel()->treeViewController();
    view->searchFile(tree.nodeForPath(QStringLiteral("/home/a.txt")));
    EXPECT_TRUE(host->searches.isEmpty()) << "files are not searched in";
    view->searchFile(tree.nodeForPath(QStringLiteral("/home/docs")));
    ASSERT_EQ(host->searches.size(), 1);
    EXPECT_EQ(host->searches.first().root, QStringLiteral("/home/docs/"));
    EXPECT_FALSE(host->searches.first().localSource);

    ZPUtilityBase::setUserTypeWithDedupState(true);
    makeVolume(QStringLiteral("A"));
    host->volumes = {QStringLiteral("A")};
    view->changeRestoreSet(1);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    open(QStringLiteral("/home"));
    view->setMRestoreDeviceId(QStringLiteral("R1"));
    view->setMRestoreNickName(QStringLiteral("desk"));
    host->searchViewShown = false;
    view->searchFile(tree.nodeForPath(QStringLiteral("/home/docs")));
    ASSERT_EQ(host->searches.size(), 2);
    EXPECT_TRUE(host->searches.last().localSource);
    EXPECT_EQ(host->searches.last().deviceId, QStringLiteral("R1"));
    EXPECT_EQ(host->searches.last().nickName, QStringLiteral("desk"));
    EXPECT_EQ(presenter.shown.value(0), QStringLiteral("Searching is not available here."));
}

TEST_F(RemoteViewTest, LocalFileVersionsAreListedByTheStoredIdentityTheListingDatabaseGives)
{
    const QString drive = makeVolume(QStringLiteral("A"));
    host->volumes = {QStringLiteral("A")};
    view->changeRestoreSet(1);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    open(QStringLiteral("/home"));
    view->showVersionHistory(view->treeModel()->treeViewController().nodeForPath(QStringLiteral("/home/a.txt")));
    ASSERT_EQ(host->lookups, QStringList{QStringLiteral("/home/a.txt")});
    EXPECT_TRUE(host->versionPaths.isEmpty()) << "no account listing for a local file";
    VornSearchController lookup;
    view->searchDidReceiveData({QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/home/")}}}, lookup);
    EXPECT_TRUE(host->localVersions.isEmpty()) << "a folder record shows nothing";
    view->searchDidReceiveData({QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/home/a.txt")},
                                            {QStringLiteral("folderID"), QStringLiteral("F1")},
                                            {QStringLiteral("encFilename"), QStringLiteral("x9")},
                                            {QStringLiteral("mpcName"), QStringLiteral("mac")}}},
                               lookup);
    ASSERT_EQ(host->localVersions.size(), 1);
    EXPECT_EQ(host->localVersions.first().path, QStringLiteral("/F1/x9"));
    EXPECT_EQ(host->localVersions.first().mpcName, QStringLiteral("mac"));
    EXPECT_EQ(host->localVersions.first().destination,
              QStringLiteral("%1/%2Local/alice/mac").arg(drive, ZPLocalizedString(QStringLiteral("ApplicationName"))));
    EXPECT_FALSE(view->versionViewController()->isHidden());
    EXPECT_EQ(view->versionViewController()->versionFilePath(), QStringLiteral("/F1/x9"));

    view->searchDidFailWithError(QStringLiteral("Invalid device id; encryption verification failed"), lookup);
    EXPECT_EQ(host->keyAlerts, 1);
}

TEST_F(RemoteViewTest, ReIndexOfTheLocalSourceAsksBlocksTreeActionsAndTellsTheEngine)
{
    const QString drive = makeVolume(QStringLiteral("A"));
    host->volumes = {QStringLiteral("A")};
    view->changeRestoreSet(1);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    // A scheduled backup works on the same database: refused before the question.
    host->scheduledBackupRuns = true;
    presenter.shown.clear();
    view->reIndexLocalDisk();
    EXPECT_EQ(presenter.shown, QStringList{QStringLiteral("Schedule backup is in progress. Try later.")});
    EXPECT_TRUE(host->reIndexes.isEmpty());
    host->scheduledBackupRuns = false;
    presenter.answer = 0;
    view->reIndexLocalDisk();
    EXPECT_TRUE(host->reIndexes.isEmpty()) << "\"No\" starts nothing";
    presenter.answer = 1;
    view->reIndexLocalDisk();
    ASSERT_EQ(host->reIndexes.size(), 1);
    const QString app = ZPLocalizedString(QStringLiteral("ApplicationName"));
    EXPECT_EQ(host->reIndexes.first().destination, QStringLiteral("%1/%2Local/alice").arg(drive, app));
    const QString database = QDir::cleanPath(
        StringFormat::format(ZPLocalizedString(QStringLiteral("LDBLocalFolder")), {drive, kAccount}));
    EXPECT_EQ(host->reIndexes.first().databaseFolder, database);

    const QString status = QVAccountFiles::catalogue(QVAccountFiles::DatabaseReIndexingStatusPath);
    host->reIndexCalls.didStart();
    EXPECT_TRUE(QFileInfo::exists(status));
    EXPECT_TRUE(controller->isReIndexInProgress());
    EXPECT_EQ(view->operationLabel()->text(), QStringLiteral("Re-indexing Database..."));
    EXPECT_TRUE(view->busyIndicator()->isVisibleTo(view));
    EXPECT_EQ(view->treeModel()->rowCount(), 0);
    presenter.shown.clear();
    view->clickedLocalRestoreDestMenu(0); // a volume chosen while the database is rebuilt
    EXPECT_EQ(presenter.shown.value(0), QStringLiteral("Unable to proceed as database re-indexing is underway."));
    // Nothing reads or restores from the database while it is rebuilt: each control says so.
    const int asked = int(host->listing->asked.size());
    const std::pair<const char *, std::function<void()>> refused[] = {
        {"Refresh", [&] { QTest::mouseClick(view->refreshButton(), Qt::LeftButton); }},
        {"Restore", [&] { QTest::mouseClick(view->restoreButton(), Qt::LeftButton); }},
        {"Folder Size", [&] { view->getFolderSize(view->treeModel()->treeViewController().mRootItem()); }},
    };
    for (const auto &[control, press] : refused) {
        presenter.shown.clear();
        press();
        EXPECT_EQ(presenter.shown,
                  QStringList{QStringLiteral("Unable to proceed as database re-indexing is underway.")})
            << control;
        EXPECT_TRUE(view->refreshButton()->isEnabled()) << control;
    }
    EXPECT_EQ(host->listing->asked.size(), asked);
    EXPECT_TRUE(host->sizes.isEmpty());
    EXPECT_TRUE(coreFrames(0).isEmpty());
    view->stopReIndexing();
    EXPECT_EQ(host->reIndexStops, 1);

    host->reIndexCalls.didFinish();
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    EXPECT_FALSE(QFileInfo::exists(status));
    EXPECT_TRUE(view->operationLabel()->text().isEmpty());
    EXPECT_FALSE(view->busyIndicator()->isVisibleTo(view));
    EXPECT_FALSE(controller->isReIndexInProgress());
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("LocalReIndexing")).isEmpty(); }, 5000));
    const QVariantMap data = peer.framesOfType(QStringLiteral("LocalReIndexing")).first().value("data").toMap();
    EXPECT_EQ(data.value(QStringLiteral("DBPath")).toString(), database + QStringLiteral("/alice.zpenc"));
    EXPECT_EQ(data.value(QStringLiteral("UserName")).toString(), kAccount);

    // A failed run tells the engine nothing.
    view->reIndexLocalDisk();
    host->reIndexCalls.didStart();
    host->reIndexCalls.didFail(QStringLiteral("stopped"));
    EXPECT_FALSE(QFileInfo::exists(status));
    peer.waitFor([] { return false; }, 300);
    EXPECT_EQ(peer.framesOfType(QStringLiteral("LocalReIndexing")).size(), 1);
}

// The application's own road: the engine is asked with the profile and the account only, and
// its frames of the account drive the view; a stop and a dropped link end the run as failed.
TEST_F(RemoteViewTest, ReIndexThroughTheEngineFollowsItsFrames)
{
    makeVolume(QStringLiteral("A"));
    host->volumes = {QStringLiteral("A")};
    view->changeRestoreSet(1);
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    host->reIndexRuns = false;
    presenter.answer = 1;
    const QString status = QVAccountFiles::catalogue(QVAccountFiles::DatabaseReIndexingStatusPath);
    const QString name = QStringLiteral("LocalReIndexDatabase");
    const auto reply = [&](const QString &account, const QString &state, const QString &error = {}) {
        peer.send(name, QVariantMap{{QStringLiteral("UserName"), account},
                                    {QStringLiteral("State"), state},
                                    {QStringLiteral("Error"), error}});
    };

    view->reIndexLocalDisk();
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(name).isEmpty(); }));
    EXPECT_EQ(peer.framesOfType(name).first().value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("Profile"), controller->LoggedInprofileName()},
                           {QStringLiteral("UserName"), kAccount}}));
    reply(QStringLiteral("other@example.com"), QStringLiteral("Started"));
    reply(kAccount, QStringLiteral("Started"));
    ASSERT_TRUE(peer.waitFor([&] { return controller->isReIndexInProgress(); }));
    EXPECT_TRUE(QFileInfo::exists(status));
    view->stopReIndexing();
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("StopLocalReIndexDatabase")).isEmpty(); }));
    reply(kAccount, QStringLiteral("Failed"), QStringLiteral("stop re-Indexing"));
    ASSERT_TRUE(peer.waitFor([&] { return !controller->isReIndexInProgress(); }));
    EXPECT_FALSE(QFileInfo::exists(status));

    // A second run ends well: the engine is told of the new database once.
    view->reIndexLocalDisk();
    ASSERT_TRUE(peer.waitFor([&] { return peer.framesOfType(name).size() == 2; }));
    reply(kAccount, QStringLiteral("Started"));
    ASSERT_TRUE(peer.waitFor([&] { return controller->isReIndexInProgress(); }));
    reply(kAccount, QStringLiteral("Finished"));
    reply(kAccount, QStringLiteral("Finished")); // a repeated end changes nothing
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("LocalReIndexing")).isEmpty(); }));
    EXPECT_FALSE(controller->isReIndexInProgress());
    peer.waitFor([] { return false; }, 300);
    EXPECT_EQ(peer.framesOfType(QStringLiteral("LocalReIndexing")).size(), 1);

    // The link drops mid-run: its end can no longer come, so the view is freed.
    view->reIndexLocalDisk();
    ASSERT_TRUE(peer.waitFor([&] { return peer.framesOfType(name).size() == 3; }));
    reply(kAccount, QStringLiteral("Started"));
    ASSERT_TRUE(peer.waitFor([&] { return controller->isReIndexInProgress(); }));
    peer.drop();
    ASSERT_TRUE(peer.waitFor([&] { return !controller->isReIndexInProgress(); }));
    EXPECT_FALSE(QFileInfo::exists(status));
    EXPECT_EQ(peer.framesOfType(QStringLiteral("LocalReIndexing")).size(), 1);
}

// A sister-service account's trash button switches its snapshots, from the stored state, and
// shows the state the service answered; a failure changes nothing.
TEST_F(RemoteViewTest, TheTrashButtonOfASisterServiceAccountSwitchesSnapshots)
{
    User::sharedUser()->setVornUser(false);
    ZPUtility::SetSnapShotStatusTo(false, kAccount);
    view->restoreInitialise();
    QPushButton *button = view->trashButton();
    EXPECT_TRUE(button->isCheckable());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Historical view of your backed up files and folders"));

    button->click();
    EXPECT_EQ(host->snapshotRequests, QList<bool>{true});
    EXPECT_EQ(view->operationLabel()->text(), QStringLiteral("Enabling Snapshots"));
    EXPECT_FALSE(button->isChecked()) << "the button waits for the answer";
    host->listing->asked.clear();
    ZPUtility::SetSnapShotStatusTo(true, kAccount); // what the switch stores with its answer
    host->snapshotCalls.switched(true);
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(view->operationLabel()->text().isEmpty());
    EXPECT_FALSE(view->busyIndicator()->isVisibleTo(view));
    EXPECT_TRUE(host->listing->asked.contains(QString())) << "the tree is listed again";
    EXPECT_EQ(host->trashOpened, 0);

    button->click();
    EXPECT_EQ(host->snapshotRequests, (QList<bool>{true, false}));
    EXPECT_EQ(view->operationLabel()->text(), QStringLiteral("Disabling Snapshots"));
    host->snapshotCalls.failed(QStringLiteral("Failed to enable/disable 'Snapshots'. Try again later."));
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(view->operationLabel()->text().isEmpty());
    EXPECT_TRUE(presenter.shown.isEmpty()) << "a failure shows nothing";

    // A storage-service account's button opens the trash again.
    User::sharedUser()->setVornUser(true);
    view->restoreInitialise();
    EXPECT_FALSE(button->isCheckable());
    EXPECT_EQ(button->text(), QStringLiteral("View Trash"));
    button->click();
    EXPECT_EQ(host->trashOpened, 1);
    EXPECT_EQ(host->snapshotRequests.size(), 2);
}

// The first-use guide shows once until the shell resets it (the share note only online on a
// storage-service account) and hides itself after 10 s; the refresh guide never shows over a dedup
// snapshot and is shown when the tab opens after a backup asked for it.
TEST_F(RemoteViewTest, GuidesShowOnceUntilResetAndTheRefreshGuideKeepsOutOfSnapshots)
{
    const auto shown = [&](int number) {
        return RemoteViewControllerTestAccess::guideImage(*view, number)->isVisibleTo(view);
    };
    for (int i = 1; i <= 3; ++i)
        EXPECT_FALSE(shown(i)) << i;
    view->displayGuide(true);
    EXPECT_TRUE(shown(1) && shown(2) && shown(3));
    EXPECT_TRUE(view->remoteGuideCalledOnce());
    EXPECT_TRUE(view->guideHideTimer()->isActive());
    EXPECT_EQ(view->guideHideTimer()->interval(), 10000);
    EXPECT_EQ(RemoteViewControllerTestAccess::guideImage(*view, 1)->pos(),
              view->outlineView()->mapTo(view, QPoint(20, 20)));
    view->displayGuide(true);
    EXPECT_FALSE(shown(1) || shown(2) || shown(3)) << "a second call hides it at once";

    view->setRemoteGuideCalledOnce(false);
    view->setMIsLocalDiskRestore(true);
    view->displayGuide(true);
    EXPECT_TRUE(shown(1) && shown(2));
    EXPECT_FALSE(shown(3)) << "no share note on a local source";
    view->setMIsLocalDiskRestore(false);
    controller->displayGuide(false);
    EXPECT_FALSE(shown(1) || shown(2));

    QLabel *refresh = view->refreshGuideImage();
    view->displayRefreshGuide(true);
    EXPECT_TRUE(refresh->isVisibleTo(view));
    EXPECT_TRUE(view->refreshGuideHideTimer()->isActive());
    view->setRemoteGuideCalledOnce(false);
    view->displayGuide(true);
    EXPECT_FALSE(refresh->isVisibleTo(view)) << "the first-use guide takes its place";
    view->hideRemoteGuide();

    // A finished backup's request is taken when the tab shows.
    controller->mTabViewController()->setDisplayRefreshGuide(true);
    controller->mainWindow()->show();
    view->hide();
    view->show();
    EXPECT_TRUE(refresh->isVisibleTo(view));
    EXPECT_FALSE(controller->mTabViewController()->displayRefreshGuide());
    view->hideRefreshGuide();

    ZPUtilityBase::setUserTypeWithDedupState(true);
    view->calendarOkButtonAction(QDateTime::currentDateTime());
    ASSERT_TRUE(view->isSnapShotForDedup());
    view->displayRefreshGuide(true);
    EXPECT_FALSE(refresh->isVisibleTo(view));
}

// The device flow's results show in the one adopt window, each with its own content; the request
// for another computer name hands on only a non-empty name.
TEST_F(RemoteViewTest, AdoptAndAddResultsShowInOneWindow)
{
    view->showSuccessForAdoptingDevice(false, QStringLiteral("Desk"));
    EXPECT_EQ(view->adoptWindow(), nullptr) << "a failed adoption is shown by its failure window";
    using Kind = AdoptAnotherComputerViewController::Kind;
    struct Case {
        const char *what;
        std::function<void()> call;
        Kind kind;
        QString text; // in the message
        bool asksName;
    };
    const std::vector<Case> cases = {
        {"adopted", [&] { view->showSuccessForAdoptingDevice(true, QStringLiteral("Desk")); }, Kind::Adopted,
         QStringLiteral("taken the place"), false},
        {"adopt failed", [&] { view->showAdoptErrorWindowWithMessage(QStringLiteral("Invalid device id")); },
         Kind::AdoptFailed, QStringLiteral("Invalid device id"), false},
        {"add failed", [&] { view->showLinkErrorWindowWithMessage(QStringLiteral("Computer limit reached")); },
         Kind::AddFailed, QStringLiteral("Computer limit reached"), false},
        {"added", [&] { view->showSuccessFailureBucketCreated(true, QStringLiteral("Desk")); }, Kind::Added,
         QStringLiteral("\"Desk\""), false},
        {"name taken", [&] { view->showSuccessFailureBucketCreated(false, QStringLiteral("Desk")); },
         Kind::NicknameTaken, QStringLiteral("\"Desk\""), true},
    };
    AdoptAnotherComputerViewController *window = nullptr;
    for (const Case &c : cases) {
        c.call();
        ASSERT_NE(view->adoptWindow(), nullptr) << c.what;
        EXPECT_TRUE(!window || window == view->adoptWindow()) << c.what << ": one window";
        window = view->adoptWindow();
        EXPECT_TRUE(window->isVisible()) << c.what;
        EXPECT_EQ(window->kind(), c.kind) << c.what;
        EXPECT_TRUE(window->messageLabel()->text().contains(c.text)) << c.what;
        EXPECT_EQ(window->nicknameField()->isVisibleTo(window), c.asksName) << c.what;
    }
    QStringList chosen;
    QObject::connect(window, &AdoptAnotherComputerViewController::nicknameChosen, [&](const QString &name) { chosen << name; });
    window->nicknameField()->setText(QStringLiteral("  "));
    window->button()->click();
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(window->isVisible());
    window->nicknameField()->setText(QStringLiteral("Desk 2"));
    window->button()->click();
    EXPECT_EQ(chosen, QStringList{QStringLiteral("Desk 2")});
    EXPECT_FALSE(window->isVisible());
}

// Another name after the first was taken: the transfer engine registers this computer under it, and
// its answer shows in the same window: added, the name taken again, or the server out of reach.
TEST_F(RemoteViewTest, AnotherComputerNameRegistersThisComputerAndShowsTheAnswer)
{
    using Kind = AdoptAnotherComputerViewController::Kind;
    const QString engine = ZPLocalizedString(QStringLiteral("ExecuterPathVorn"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(engine).path()));
    const QString arguments = destination.filePath(QStringLiteral("arguments"));
    struct Case {
        const char *what;
        const char *out, *err;
        Kind kind;
        QString text;
    };
    const Case cases[] = {
        {"added", R"(<item device_id=\"DEV2\" nick_name=\"Desk 2\"/>)", "", Kind::Added, QStringLiteral("\"Desk 2\"")},
        {"name taken again", "", "Nickname already exists", Kind::NicknameTaken, QStringLiteral("\"Desk 2\"")},
        {"server out of reach", "", "Could not connect to the server", Kind::AddFailed,
         QStringLiteral("Unable to connect to server. Please check your internet connection.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeEngineScript(engine, arguments, c.out, c.err);
        QFile::remove(arguments);

        view->showSuccessFailureBucketCreated(false, QStringLiteral("Desk"));
        AdoptAnotherComputerViewController *window = view->adoptWindow();
        ASSERT_NE(window, nullptr);
        window->nicknameField()->setText(QStringLiteral("Desk 2"));
        window->button()->click();
        EXPECT_FALSE(window->isVisible());
        ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return window->isVisible(); }, 20000));
        EXPECT_EQ(window->kind(), c.kind);
        EXPECT_TRUE(window->messageLabel()->text().contains(c.text)) << window->messageLabel()->text().toStdString();
        QFile sentFile(arguments);
        ASSERT_TRUE(sentFile.open(QIODevice::ReadOnly));
        const QStringList sent = QString::fromUtf8(sentFile.readAll()).split(QLatin1Char('\n'));
        EXPECT_TRUE(sent.contains(QStringLiteral("--create-bucket")));
        EXPECT_TRUE(sent.contains(QStringLiteral("--nick-name=Desk 2"))) << "one argument, however it is spelt";
        // Only a computer the service took is a new bucket, which the next dedup-state message tells.
        EXPECT_EQ(views.log.of(QStringLiteral("signIn.setIsNewlyBucketCreated")).size(), c.kind == Kind::Added ? 1 : 0);
        views.log.calls.clear();
        window->hide();
    }
}

// The same registration through the real transfer engine and service: a free name makes the
// computer a device of the account and the computer-added window shows; the same name again (in
// another case) is taken.
TEST_F(RemoteViewTest, AnotherComputerNameRegistersThisComputerOnTheService)
{
    using Kind = AdoptAnotherComputerViewController::Kind;
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount(kAccount, QStringLiteral("pw"), 1, {QStringLiteral("--computer"), QStringLiteral("DEV1=Desk")});
    AccountOnStandin account(h);
    ASSERT_TRUE(account.signedIn);
    writeScript(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")),
                QStringLiteral("exec '%1' \"$@\"\n").arg(StandinHarness::binary(QStringLiteral("qvornutil"))));

    const auto answerFor = [&](const QString &nickname) {
        view->showSuccessFailureBucketCreated(false, QStringLiteral("Desk"));
        AdoptAnotherComputerViewController *window = view->adoptWindow();
        window->nicknameField()->setText(nickname);
        window->button()->click();
        const bool answered = RecordingEnginePeer::waitFor([&] { return window->isVisible(); }, 60000);
        const Kind kind = window->kind();
        const QString text = window->messageLabel()->text();
        window->hide();
        return std::make_tuple(answered, kind, text);
    };
    const auto [answered, kind, text] = answerFor(QStringLiteral("Desk 2"));
    ASSERT_TRUE(answered);
    EXPECT_EQ(kind, Kind::Added) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"Desk 2\""))) << text.toStdString();
    EXPECT_EQ(views.log.of(QStringLiteral("signIn.setIsNewlyBucketCreated")).size(), 1);

    const auto devices =
        h.runEngine({QStringLiteral("--xml-output"), QStringLiteral("--encode"),
                     QStringLiteral("--password-file=") + h.secretFile(QStringLiteral("pw"), QStringLiteral("pw")),
                     QStringLiteral("--list-device"), QStringLiteral("--port=%1").arg(h.port()),
                     kAccount + QStringLiteral("@127.0.0.1::home/")});
    ASSERT_EQ(devices.outLines.size(), 2) << devices.errText().toStdString();
    EXPECT_EQ(StandinHarness::reportAttributes(devices.outLines.at(1)).value(QStringLiteral("nick_name")),
              QStringLiteral("Desk 2"));

    const auto [again, takenKind, takenText] = answerFor(QStringLiteral("desk 2"));
    ASSERT_TRUE(again);
    EXPECT_EQ(takenKind, Kind::NicknameTaken) << takenText.toStdString();

    QDir(QVSupportFileManager::secretFolderPath()).removeRecursively();
}

// The device check of a dedup account, answered by a scripted transfer engine: this computer's
// device among the account's lists the tree once; another computer's list offers the
// adopt-or-create window without listing; no computers show the empty tree with only the add
// offer; a failed list offers nothing.
TEST_F(RemoteViewTest, DeviceCheckListsAKnownComputerAndOffersAdoptionToAnUnknownOne)
{
    using Kind = AdoptAnotherComputerViewController::Kind;
    ZPUtilityBase::setUserTypeWithDedupState(true);
    const QString engine = ZPLocalizedString(QStringLiteral("ExecuterPathVorn"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(engine).path()));
    const QString arguments = destination.filePath(QStringLiteral("arguments"));
    const QString info = QVAccountFiles::catalogue(QVAccountFiles::DeviceInfoPath);
    QDir().mkpath(QFileInfo(info).path());
    const char *two = R"(<item device_id=\"DEV1\" nick_name=\"Desk\"/>
<item device_id=\"DEV2\" nick_name=\"Laptop\"/>
)";
    struct Case {
        const char *what;
        const char *out, *err;
        QString ownDevice;
        bool lists, offers;
        QStringList offered; // the computers the window lists
        QString chosenDevice;
    };
    const Case cases[] = {
        {"this computer is one of two", two, "", QStringLiteral("DEV2"), true, false, {}, QStringLiteral("DEV2")},
        {"this computer has no device", two, "", QString(), false, true, {"Desk", "Laptop"}, QStringLiteral("DEV1")},
        {"this computer's device is gone", two, "", QStringLiteral("DEV9"), false, true, {"Desk", "Laptop"},
         QStringLiteral("DEV1")},
        {"no computers", "", "", QStringLiteral("DEV2"), false, true, {}, QString()},
        {"the list failed", two, "Could not connect to the server", QStringLiteral("DEV2"), false, false, {},
         QStringLiteral("D0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeEngineScript(engine, arguments, c.out, c.err);
        QFile::remove(arguments);
        QFile::remove(info);
        if (!c.ownDevice.isEmpty()) {
            ASSERT_TRUE(PropertyList::write(info, QVariantMap{{QStringLiteral("device_id"), c.ownDevice}}));
        }
        view->setDevices({{QStringLiteral("D0"), QStringLiteral("Old")}});
        if (view->adoptWindow())
            view->adoptWindow()->hide();
        ASSERT_TRUE(view->refreshButton()->isEnabled());
        view->refreshButton()->click(); // the user's refresh: the check may list again
        ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
        const qsizetype asked = host->listing->asked.size();
        view->statusLine()->clear();

        view->checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
        const auto answered = [&] {
            if (c.lists)
                return host->listing->asked.size() > asked;
            if (c.offers)
                return view->adoptWindow() && view->adoptWindow()->isVisible();
            return !view->statusLine()->text().isEmpty();
        };
        ASSERT_TRUE(RecordingEnginePeer::waitFor(answered, 20000));
        // The engine has ended by the answer: its arguments are all written.
        QFile sent(arguments);
        ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(sent.readAll()).split(QLatin1Char('\n')).contains(QStringLiteral("--list-device")));
        ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));

        EXPECT_EQ(host->listing->asked.size(), asked + (c.lists ? 1 : 0));
        if (c.lists) {
            EXPECT_EQ(host->listing->asked.last(), QString()) << "the root";
        }
        AdoptAnotherComputerViewController *window = view->adoptWindow();
        const bool shown = window && window->isVisible();
        EXPECT_EQ(shown, c.offers);
        if (shown) {
            EXPECT_EQ(window->kind(), Kind::AdoptOrCreate);
            QStringList names;
            for (int i = 0; i < window->deviceList()->count(); ++i)
                names << window->deviceList()->item(i)->text();
            EXPECT_EQ(names, c.offered);
            EXPECT_EQ(window->adoptButton()->isVisibleTo(window), !c.offered.isEmpty());
            EXPECT_TRUE(window->nicknameField()->isVisibleTo(window)) << "a new computer's name";
        }
        EXPECT_EQ(view->restoresetDeviceId(), c.chosenDevice);
        if (QString(c.out).isEmpty() && QString(c.err).isEmpty()) {
            EXPECT_EQ(view->treeModel()->rowCount(), 0) << "the empty tree";
            EXPECT_TRUE(view->refreshButton()->isEnabled());
        }
    }

    // A device the service keeps refusing is not listed after every check: only the user's
    // refresh lets the check list again.
    writeEngineScript(engine, arguments, two, "");
    ASSERT_TRUE(PropertyList::write(info, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("DEV1")}}));
    ASSERT_TRUE(view->refreshButton()->isEnabled());
    view->refreshButton()->click();
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    for (int round = 0; round < 2; ++round) {
        const qsizetype asked = host->listing->asked.size();
        view->setDevices({{QStringLiteral("D0"), QStringLiteral("Old")}});
        view->checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
        // The answer rebuilds the device pop-up, listed or not.
        ASSERT_TRUE(RecordingEnginePeer::waitFor(
            [&] { return view->nickNamePopup()->currentText() == QLatin1String("Desk (This Computer)"); }, 20000));
        ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
        EXPECT_EQ(host->listing->asked.size(), asked + (round == 0 ? 1 : 0)) << "round " << round;
    }
}

// The same check through the real transfer engine and service: a computer the account does not
// know gets the adopt-or-create window; adopting the account's computer makes this one that
// device (the engine is told to keep the record) and lists the tree; a known computer lists its
// root without a window.
TEST_F(RemoteViewTest, DeviceCheckOnTheServiceOffersAdoptionAndAKnownComputerListsItsRoot)
{
    using Kind = AdoptAnotherComputerViewController::Kind;
    ZPUtilityBase::setUserTypeWithDedupState(true);
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount(kAccount, QStringLiteral("pw"), 1, {QStringLiteral("--computer"), QStringLiteral("DEV1=Desk")});
    AccountOnStandin account(h);
    ASSERT_TRUE(account.signedIn);
    const QString arguments = destination.filePath(QStringLiteral("arguments"));
    writeScript(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")),
                QStringLiteral("printf '%s\\n' \"$@\" > '%1'\nexec '%2' \"$@\"\n")
                    .arg(arguments, StandinHarness::binary(QStringLiteral("qvornutil"))));
    const QString info = QVAccountFiles::catalogue(QVAccountFiles::DeviceInfoPath);
    QFile::remove(info);

    qsizetype asked = host->listing->asked.size();
    view->checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return view->adoptWindow() && view->adoptWindow()->isVisible(); },
                                             60000));
    AdoptAnotherComputerViewController *window = view->adoptWindow();
    EXPECT_EQ(window->kind(), Kind::AdoptOrCreate);
    ASSERT_EQ(window->deviceList()->count(), 1);
    EXPECT_EQ(window->deviceList()->item(0)->text(), QStringLiteral("Desk"));
    EXPECT_EQ(host->listing->asked.size(), asked) << "nothing listed for a computer the account does not know";
    EXPECT_FALSE(window->adoptButton()->isEnabled()) << "nothing chosen yet";

    window->deviceList()->setCurrentRow(0);
    ASSERT_TRUE(window->adoptButton()->isEnabled());
    peer.clearFrames();
    QTest::mouseClick(window->adoptButton(), Qt::LeftButton);
    ASSERT_TRUE(RecordingEnginePeer::waitFor(
        [&] { return window->isVisible() && window->kind() != Kind::AdoptOrCreate; }, 60000));
    EXPECT_EQ(window->kind(), Kind::Adopted) << window->messageLabel()->text().toStdString();
    QFile sent(arguments);
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    const QStringList sentArguments = QString::fromUtf8(sent.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(sentArguments.contains(QStringLiteral("--link-bucket")));
    EXPECT_TRUE(sentArguments.contains(QStringLiteral("--device-id=0r4tDEV16m9p")));
    ASSERT_TRUE(peer.waitFor([&] { return !peer.framesOfType(QStringLiteral("SaveRootDeviceInfo")).isEmpty(); }));
    const QVariantMap saved = peer.framesOfType(QStringLiteral("SaveRootDeviceInfo")).first().value(QStringLiteral("data")).toMap();
    EXPECT_EQ(saved.value(QStringLiteral("DeviceInfo")).toMap().value(kAccount).toMap().value(QStringLiteral("device_id")),
              QStringLiteral("DEV1"));
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return host->listing->asked.size() > asked; }, 20000));
    EXPECT_EQ(view->restoresetDeviceId(), QStringLiteral("DEV1"));
    window->hide();

    // The engine keeps the record it was handed; the next check finds this computer and lists
    // its root.
    ASSERT_TRUE(PropertyList::write(info, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("DEV1")}}));
    ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*view->treeModel()));
    asked = host->listing->asked.size();
    view->checkForDevicesAndSHowAdoptWindowIsLoginTime(true);
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return host->listing->asked.size() > asked; }, 60000));
    EXPECT_EQ(host->listing->asked.last(), QString());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(view->nickNamePopup()->currentText(), QStringLiteral("Desk (This Computer)"));

    QDir(QVSupportFileManager::secretFolderPath()).removeRecursively();
}

// After a failed adopt or add: a failed key verification (in any case) of a default-key account
// signs out to the floating sign-in (with empty fields when nobody signed in here before), of a
// private-key account leads to the key entry; any other failure signs out.
TEST_F(RemoteViewTest, AFailedAdoptOrAddSignsOutOrAsksForTheKey)
{
    struct Case {
        const char *error;
        bool defaultKey, signedInBefore;
        int disconnects, floating, resets, keyAlerts;
    };
    const Case cases[] = {
        {"ENCRYPTION VERIFICATION FAILED", true, true, 1, 1, 0, 0},
        {"Encryption verification failed", true, false, 1, 1, 1, 0},
        {"Encryption verification failed", false, false, 0, 0, 0, 1},
        {"Invalid device id", true, false, 1, 0, 0, 0},
    };
    const QString lastSignIn = QVAccountFiles::catalogue(QVAccountFiles::LastUserLoginDetailsFilePath);
    ASSERT_FALSE(lastSignIn.isEmpty());
    const bool before = User::sharedUser()->isDefaultKey();
    for (const Case &c : cases) {
        host->disconnects = host->floatingSignIns = host->fieldResets = host->keyAlerts = 0;
        User::sharedUser()->setISDefaultKey(c.defaultKey);
        QFile::remove(lastSignIn);
        if (c.signedInBefore)
            QVAccountFiles::writeDictionary(lastSignIn, QVariantMap{{QStringLiteral("UserName"), QStringLiteral("ann")}});
        ASSERT_EQ(QFileInfo::exists(lastSignIn), c.signedInBefore);
        view->postActionOnAdoptOrLinkCreateFailure(QString::fromLatin1(c.error));
        EXPECT_EQ(host->disconnects, c.disconnects) << c.error;
        EXPECT_EQ(host->floatingSignIns, c.floating) << c.error;
        EXPECT_EQ(host->fieldResets, c.resets) << c.error << c.signedInBefore;
        EXPECT_EQ(host->keyAlerts, c.keyAlerts) << c.error;
    }
    QFile::remove(lastSignIn);
    User::sharedUser()->setISDefaultKey(before);
}

} // namespace

TEST_F(RemoteViewTest, TheScheduleButtonOffersTheSchedulersRestoreJob)
{
    QVViewSet set = controller->views();
    set.scheduler = &views.scheduler;
    controller->setViews(set);
    const QString schedules = QuarvelScheduleFile::pathForCurrentUser();
    QDir().mkpath(QFileInfo(schedules).path());
    const auto withItem = [&](qint32 scheduleType) {
        QuarvelScheduleItem item;
        item.setUsername(kAccount + QStringLiteral(": ") + myName());
        item.setScheduleType(scheduleType);
        item.setScheduleTime(QDateTime(QDate(2026, 12, 1), QTime(9, 0)));
        item.setFrequency(2);
        ASSERT_TRUE(QuarvelScheduleFile(schedules).write({item}));
    };
    const QStringList opened{"scheduler.setRestoreTab(1)", "scheduler.hideBackupTypePopUp()"};
    const QString question = QStringLiteral("Would you like to schedule the restore for future date and time?");
    struct Case {
        const char *what;
        bool chosen;
        qint32 scheduleType; // -1: no item
        int answer;
        QStringList alerts;
        QStringList calls;
    };
    const QList<Case> cases = {
        {"nothing chosen", false, -1, 1, {"There are no files / folders selected for restore."}, {}},
        {"no restore schedule, no", true, 0, 0, {question}, {}},
        {"no restore schedule, yes", true, 0, 1, {question}, opened},
        {"no schedule at all, yes", true, -1, 1, {question}, opened},
        {"a restore schedule: no question", true, 1, 0, {}, opened},
    };
    bool ticked = false;
    for (const Case &c : cases) {
        if (c.chosen && !ticked) {
            open(QStringLiteral("/home"));
            tick(QStringLiteral("/home/a.txt"));
            ticked = true;
        }
        QFile::remove(schedules);
        if (c.scheduleType >= 0)
            withItem(c.scheduleType);
        presenter.shown.clear();
        presenter.answer = c.answer;
        views.log.calls.clear();
        peer.clearFrames();
        view->scheduleButton()->click();
        EXPECT_EQ(presenter.shown, c.alerts) << c.what;
        EXPECT_EQ(views.log.calls, c.calls) << c.what;
        if (!c.calls.isEmpty()) {
            EXPECT_EQ(controller->mTabViewController()->selectedTitle(), QVTabViewController::kScheduler) << c.what;
        }
        EXPECT_TRUE(coreFrames(0).isEmpty()) << c.what << ": scheduling sends nothing";
    }
}

// The restore view's questions in real boxes answered with Escape: each closes on its harmless
// answer, and nothing is deleted, scheduled, sent or taken out of the restore set.
TEST_F(RemoteViewTest, EscapeOnEachQuestionOfTheViewTakesTheHarmlessAnswer)
{
    EscapingPresenter desktop(view);
    controller->setAlertPresenter(&desktop);
    QVViewSet set = controller->views();
    set.scheduler = &views.scheduler;
    controller->setViews(set);
    QFile::remove(QuarvelScheduleFile::pathForCurrentUser());
    open(QStringLiteral("/home"));
    tick(QStringLiteral("/home/a.txt"));
    RestoresetViewController *chosen = view->restoresetViewController();
    const QStringList files = chosen->restoreFiles();
    ASSERT_EQ(files, QStringList{QStringLiteral("/home/a.txt")});
    struct Case {
        const char *name;
        std::function<void()> act;
        const char *question; // its first words
        const char *harmless;
    };
    const Case cases[] = {
        {"delete from the account", [&] { view->deleteFileFromServer(); },
         "Would you like to delete the selected item(s)?", "No"},
        {"schedule the restore", [&] { view->scheduleButton()->click(); },
         "Would you like to schedule the restore for future date and time?", "No"},
        {"remove an item from the restore set", [&] { chosen->deleteIndexes({0}); }, "/home/a.txt", "Cancel"},
        {"empty the restore set", [&] { chosen->deleteAllItems(); },
         "Are you sure you want to remove all item(s) from restore set ?", "No"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        desktop.seen.clear();
        views.log.calls.clear();
        peer.clearFrames();
        c.act();
        ASSERT_NO_FATAL_FAILURE(desktop.expectOneQuestionAnsweredHarmlessly(c.question, c.harmless));
        EXPECT_TRUE(host->deletes.isEmpty());
        EXPECT_TRUE(views.log.calls.isEmpty()) << views.log.calls.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(chosen->restoreFiles(), files);
        EXPECT_TRUE(coreFrames(0).isEmpty());
    }
    controller->setAlertPresenter(&presenter);
}

#include "tests/support/TestFiles.h"
#include "app/restore/VornRestoreListing.h"

#include <optional>

namespace {

// A sister-service account's folders come from that service's listing script, which reads the
// account's files.
TEST(SisterAccountRestoreListing, FoldersAreListedThroughTheServicesListingScript)
{
    restoretest::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    const QString module = h.path(QStringLiteral("module"));
    TestFiles::write(module + QStringLiteral("/docs/a.txt"), "a");
    TestFiles::write(module + QStringLiteral("/top.txt"), "top");
    h.createAccount(QStringLiteral("carol"), QStringLiteral("pw"), 0,
                    {QStringLiteral("--rsync-folder"), module});
    TestBundle trusting{MainBundle::Application::Windowed,
                        QVariantMap{{QStringLiteral("TrustedCACertificatesPath"),
                                     h.store() + QStringLiteral("/tls/ca.pem")}}};
    User *user = User::sharedUser();
    user->setVornUser(false);
    user->setLoggedUserName(QStringLiteral("carol"));
    user->setLoggedPassword(QStringLiteral("pw"));
    user->setWebServerIP(QStringLiteral("127.0.0.1:%1").arg(h.port()));

    VornRestoreListing listing;
    std::optional<RestoreListing::Result> result;
    const auto listFolder = [&](const QString &folder) {
        result.reset();
        RestoreListing::Request request;
        request.folder = folder;
        listing.list(request, [&result](const RestoreListing::Result &r) { result = r; });
        EXPECT_TRUE(nettest::waitFor([&] { return result.has_value(); }));
        QMap<QString, QString> items;
        for (const QVariant &item : result.value_or(RestoreListing::Result{}).items) {
            const QVariantMap record = item.toMap();
            items.insert(QFileInfo(record.value(QStringLiteral("FileName")).toString()).fileName(),
                         record.value(QStringLiteral("FileType")).toString());
        }
        return items;
    };
    const QMap<QString, QString> top{{QStringLiteral("docs"), QStringLiteral("D")},
                                     {QStringLiteral("top.txt"), QStringLiteral("F")}};
    EXPECT_EQ(listFolder(QString()), top);
    EXPECT_EQ(listFolder(QStringLiteral("/docs")),
              (QMap<QString, QString>{{QStringLiteral("a.txt"), QStringLiteral("F")}}));
    EXPECT_TRUE(result->ok);
    // A refused sign-in is a failed listing, not an empty folder.
    user->setLoggedPassword(QStringLiteral("wrong"));
    EXPECT_TRUE(listFolder(QStringLiteral("/docs")).isEmpty());
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->error, QStringLiteral("Invalid account."));

    user->setVornUser(true);
}

} // namespace

namespace {

// A sister-service account's folder size comes from that service's size script, asked off the view's
// thread; the answer reaches the view on its own thread.
TEST_F(RemoteViewTest, ASisterAccountsFolderSizeComesFromTheServicesSizeScript)
{
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    const QString module = h.path(QStringLiteral("module"));
    TestFiles::write(module + QStringLiteral("/docs/a.txt"), QByteArray(1500, 'a'));
    TestFiles::write(module + QStringLiteral("/docs/b.txt"), QByteArray(500, 'b'));
    h.createAccount(QStringLiteral("carol"), QStringLiteral("pw"), 0,
                    {QStringLiteral("--rsync-folder"), module});
    TestBundle trusting{MainBundle::Application::Windowed,
                        QVariantMap{{QStringLiteral("TrustedCACertificatesPath"),
                                     h.store() + QStringLiteral("/tls/ca.pem")}}};
    User *user = User::sharedUser();
    const QString webServer = user->WebServerIP();
    user->setVornUser(false);
    user->setLoggedUserName(QStringLiteral("carol"));
    user->setLoggedPassword(QStringLiteral("pw"));
    user->setWebServerIP(QStringLiteral("127.0.0.1:%1").arg(h.port()));

    struct Answers : QObject, VornFolderSizeDelegate {
        QList<QVariantMap> sizes;
        QStringList failures;
        QThread *thread = nullptr;
        void FolderSizeCalculationDidFinishSuccessfully(QObject &, const QVariantMap &output) override
        {
            thread = QThread::currentThread();
            sizes << output;
        }
        void FolderSizeCalculationDidFailWithError(const QString &message, QObject &) override
        {
            thread = QThread::currentThread();
            failures << message;
        }
    } answers;
    ScriptedHost::realFolderSize = true;
    RestoreHost::FolderSizeRequest request;
    request.path = QStringLiteral("/docs");
    ASSERT_TRUE(host->startFolderSize(request, answers));
    EXPECT_TRUE(nettest::waitFor([&] { return !answers.sizes.isEmpty() || !answers.failures.isEmpty(); }));
    EXPECT_EQ(answers.sizes,
              (QList<QVariantMap>{QVariantMap{{QStringLiteral("fileSize"), QStringLiteral("2000")}}}));
    EXPECT_EQ(answers.thread, QThread::currentThread());
    // A wrong password is answered without a size: the request fails.
    user->setLoggedPassword(QStringLiteral("wrong"));
    answers.sizes.clear();
    ASSERT_TRUE(host->startFolderSize(request, answers));
    EXPECT_TRUE(nettest::waitFor([&] { return !answers.failures.isEmpty(); }));
    EXPECT_TRUE(answers.sizes.isEmpty());
    ScriptedHost::realFolderSize = false;
    user->setWebServerIP(webServer);
    user->setVornUser(true);
}

} // namespace
