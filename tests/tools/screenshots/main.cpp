// zp-screenshots OUTDIR [--port-file FILE] [--port-file-owner UID] [--profile NAME]: opens the
// windowed application offscreen in a private world and writes PNGs of its sign-in panel and
// of its main window after sign-in. With a port file it binds to the engine that wrote it.
#include "../ShotSupport.h"
#include "RecordingEnginePeer.h"
#include "TestBundle.h"

#include "account/QVSupportFileManager.h"
#include "account/User.h"
#include "platform/PropertyList.h"
#include "localbackup/LocalBackupTab.h"
#include "onlinebackup/BackupSetFiles.h"
#include "onlinebackup/BackupViewController.h"
#include "onlinebackup/QVMainControllerBackupHost.h"
#include "onlinebackup/SelectionPaths.h"
#include "search/SearchViewController.h"
#include "restore/AdoptComputerWindow.h"
#include "restore/QVMainControllerRestoreHost.h"
#include "restore/RemoteViewController.h"
#include "restore/TwoStepVerificationWindow.h"
#include "scheduler/SchedulerTab.h"
#include "settings/SettingsTab.h"
#include "settings/SettingsViewController.h"
#include "ui/ProxySettingsWindow.h"
#include "shell/QVMainController.h"
#include "restore/RestoreListing.h"
#include "restore/RestoreTreeModel.h"
#include "sync/SelectiveSyncWindow.h"
#include "sync/SyncTab.h"
#include "trash/TrashDeduplicationViewController.h"
#include "trash/TrashViewController.h"
#include "shell/QVSignInBridge.h"
#include "views/QVAlertPresenter.h"

#include <QDialog>
#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeView>

#include <functional>
#include <utility>
#include <vector>
#include <QTextStream>

namespace {

// The engine's "operationProgress" messages of one operation of the signed-in account.
using ProgressMessage = std::function<QVariantMap(int progressType, const QVariantMap &data)>;
ProgressMessage progressMessages(QVMainController &controller, const QString &account, int operationType,
                                 int detailedType)
{
    return [&controller, account, operationType, detailedType](int type, const QVariantMap &data) {
        return RecordingEnginePeer::progressMessage(
            {operationType, detailedType, account, controller.LoggedInprofileName()}, type, data);
    };
}

// The view sees its operation start, size its set and transfer as `progress` tells; straight to
// the view: the tool's sign-in is not the sign-in window's.
template <class View>
void playRunning(View &view, const ProgressMessage &message, const QVariantMap &progress)
{
    view.setMOtherClient(true);
    view.didReceiveOperationProgress(message(0, {}));
    view.didReceiveOperationProgress(message(2, {}));
    view.didReceiveOperationProgress(
        message(1, {{QStringLiteral("enumCompleted"), true}, {QStringLiteral("progressData"), progress}}));
}

// The end of a run whose summary the view shows.
QVariantMap summaryData(const QVariantMap &stats)
{
    return {{QStringLiteral("completionStatus"), 0},
            {QStringLiteral("shouldShowDisplaySummary"), true},
            {QStringLiteral("statsData"), stats}};
}

// The local backup, settings and scheduler tabs as they open.
bool shootTabs(QVMainController &controller, const QString &outDir)
{
    QWidget *window = controller.mainWindow();
    const QList<QPair<QString, QString>> tabs = {{QVTabViewController::kLocalBackup, QStringLiteral("local-backup")},
                                                 {QVTabViewController::kSettings, QStringLiteral("settings")},
                                                 {QVTabViewController::kScheduler, QStringLiteral("scheduler")},
                                                 {QVTabViewController::kSync, QStringLiteral("sync-tab")}};
    for (const auto &[tab, name] : tabs) {
        controller.mTabViewController()->selectItem(tab);
        if (!save(window, outDir + QStringLiteral("/") + name + QStringLiteral(".png")))
            return false;
    }
    return true;
}

// The local backup tab while a backup to a drive runs, from scripted engine messages; the tab is
// idle again after the run's end.
bool shootLocalBackupRunning(QVMainController &controller, const QString &account, const QString &outDir)
{
    LocalBackupViewControllerInterface *view = controller.views().local;
    if (!view)
        return false;
    controller.mTabViewController()->selectItem(QVTabViewController::kLocalBackup);
    const ProgressMessage message = progressMessages(controller, account, 1, 8);
    playRunning(*view, message,
                {{QStringLiteral("percentage"), 58},
                 {QStringLiteral("elapsedtime"), QStringLiteral("00:00:41")},
                 {QStringLiteral("estimatedTime"), QStringLiteral("00:00:30")},
                 {QStringLiteral("transferSpeed"), QStringLiteral("18.60 MB/s")},
                 {QStringLiteral("filename"), QStringLiteral("/home/demo/Pictures/holiday.jpg")},
                 {QStringLiteral("filesize"), QStringLiteral("4.80 MB")},
                 {QStringLiteral("tansferMode"), QStringLiteral("Copying")},
                 {QStringLiteral("totalFileCount"), 120}});
    const bool saved = save(controller.mainWindow(), outDir + QStringLiteral("/local-backup-running.png"));
    view->didReceiveOperationProgress(message(6, {{QStringLiteral("completionStatus"), 0}}));
    return saved;
}

// The sidebar with every view of a storage-service account, the quota line and the selection marker.
bool shootSidebar(QVMainController &controller, const QString &outDir)
{
    QVTabViewController *tabs = controller.mTabViewController();
    tabs->displayBackupView();
    settle(200);
    const QWidget *list = tabs->mTableView;
    const int width = list->mapTo(tabs, QPoint(list->width(), 0)).x() + 8;
    return tabs->grab(QRect(0, 0, width, tabs->height())).save(outDir + QStringLiteral("/sidebar.png"), "PNG");
}

// The settings tab's Archive cleanup and Bandwidth sections, and the proxy settings window.
bool shootSettingsSections(QVMainController &controller, const QString &outDir)
{
    auto *settings = dynamic_cast<SettingsViewController *>(controller.views().settings);
    if (!settings)
        return false;
    controller.mTabViewController()->selectItem(QVTabViewController::kSettings);
    QWidget *window = controller.mainWindow();
    settings->showSection(2);
    if (!save(window, outDir + QStringLiteral("/settings-archive-cleanup.png")))
        return false;
    settings->showSection(3);
    if (!save(window, outDir + QStringLiteral("/settings-bandwidth.png")))
        return false;
    ProxySettingsWindow *proxy = settings->proxyWindow();
    proxy->showWindow();
    const bool saved = save(proxy, outDir + QStringLiteral("/proxy-settings.png"));
    proxy->close();
    settings->showSection(0);
    return saved;
}

// The sign-in step. Until the sign-in window exists the main controller is told directly that a
// storage-service account signed in; the real sign-in replaces this function.
void signInForScreenshots(QVMainController &controller, const QString &account)
{
    User::sharedUser()->setUserName(account);
    User::sharedUser()->setVornUser(true);
    QVSupportFileManager::idFileManager()->setQuarvelUserName(account);
    const qint64 gib = 1024LL * 1024 * 1024;
    const QVariantMap details{{QStringLiteral("QuarvelUsername"), account},
                              {QStringLiteral("QuarvelQuota"), 50 * gib},
                              {QStringLiteral("QuarvelQuotaUsed"), 12 * gib}};
    controller.arrangeSidebar();
    controller.loginSuccessfulWithDetails(details, {});
    controller.mTabViewController()->setQuotaLineAtSignIn(details, QStringLiteral("Personal"), false);
}

// The Online Backup tab while a backup runs, and its summary, from scripted engine messages.
bool shootOnlineBackup(QVMainController &controller, const QString &account, const QString &outDir)
{
    auto *view = dynamic_cast<BackupViewController *>(controller.views().backup);
    if (!view)
        return false;
    controller.mTabViewController()->displayBackupView();
    QWidget *window = controller.mainWindow();
    // The system volume opened, as a user starts.
    FileSystemController *tree = view->mFileSysController();
    tree->waitForLoads();
    if (TreeViewNode *boot = tree->mController().nodeForPath(SelectionPaths::bootVolumePath())) {
        view->outlineView()->expand(tree->indexForNode(boot));
        tree->waitForLoads();
    }
    if (!save(window, outDir + QStringLiteral("/online-backup.png")))
        return false;
    // The set window, opened from "Change...".
    view->changeBackupset();
    tree->waitForLoads();
    const bool setWindow = save(view->backupsetWindow(), outDir + QStringLiteral("/online-backup-set-window.png"));
    view->cancelChanges();
    if (!setWindow)
        return false;
    // The exclusions window, as "View Exclusions" opens it.
    view->openExcludeSettings();
    const bool excludeWindow =
        view->excludeWindow() && save(view->excludeWindow(), outDir + QStringLiteral("/online-backup-exclusions.png"));
    if (view->excludeWindow())
        view->excludeWindow()->hide();
    if (!excludeWindow)
        return false;
    // The archive-cleanup windows: the whole set (with the cleanup preferences) and a selection.
    // Both refuse an empty set or a running backup with an alert: the shot gives the set one folder
    // when it has none, and a refusal is noted instead of waiting for an answer.
    if (BackupSetFiles::readArray(view->mBackupSetFilePath()).isEmpty()) {
        QDir().mkpath(QFileInfo(view->mBackupSetFilePath()).absolutePath());
        if (!BackupSetFiles::writeArray(view->mBackupSetFilePath(), {QDir::homePath()}))
            QTextStream(stderr) << "No set for the cleanup windows at " << view->mBackupSetFilePath() << "\n";
    }
    struct NotedAlerts : QVAlertPresenter {
        int present(const QVAlertRequest &request) override
        {
            QTextStream(stderr) << "Cleanup window refused: " << request.message << "\n";
            return 0;
        }
    } noted;
    QVAlertPresenter *presenter = &controller.alertPresenter();
    controller.setAlertPresenter(&noted);
    view->onSync();
    const bool cleanupWindow = view->otlSyncMsgWindow()->isVisible() &&
                               save(view->otlSyncMsgWindow(), outDir + QStringLiteral("/online-backup-cleanup.png"));
    view->orderOutFirstWindow();
    view->SelArchieveCleanup({{QDir::homePath(), true}});
    const bool selectiveWindow =
        view->mselectiveARC()->isVisible() &&
        save(view->mselectiveARC(), outDir + QStringLiteral("/online-backup-selective-cleanup.png"));
    view->orderOutFirstWindow();
    controller.setAlertPresenter(presenter);
    if (!cleanupWindow || !selectiveWindow)
        QTextStream(stderr) << "The archive-cleanup windows were not shot\n";
    // The full-disk-access window: Linux has no such permission, so only the shell's gate (on in
    // this tool) lets it open.
    view->presentFullDiskAccessWindow();
    settle(100);
    const bool fullDiskWindow =
        view->fullDiskAccessWindow() && view->fullDiskAccessWindow()->isVisible() &&
        save(view->fullDiskAccessWindow(), outDir + QStringLiteral("/online-backup-full-disk-access.png"));
    view->closeFullDiskAccessWindow();
    if (!fullDiskWindow)
        QTextStream(stderr) << "The full-disk-access window was not shot\n";
    const ProgressMessage message = progressMessages(controller, account, 0, 0);
    playRunning(*view, message,
                {{QStringLiteral("percentage"), 37},
                 {QStringLiteral("elapsedtime"), QStringLiteral("00:01:12")},
                 {QStringLiteral("estimatedTime"), QStringLiteral("00:02:03")},
                 {QStringLiteral("transferSpeed"), QStringLiteral("2.40 MB/s")},
                 {QStringLiteral("filename"), QStringLiteral("/home/demo/Documents/report.pdf")},
                 {QStringLiteral("filesize"), QStringLiteral("1.20 MB")},
                 {QStringLiteral("tansferMode"), QStringLiteral("Uploading")},
                 {QStringLiteral("totalFileCount"), 42}});
    if (!save(window, outDir + QStringLiteral("/online-backup-running.png")))
        return false;
    view->didReceiveOperationProgress(
        message(6, summaryData({{QStringLiteral("startTime"), QStringLiteral("Dec 15, 2026 10:00 AM")},
                                {QStringLiteral("endTime"), QStringLiteral("Dec 15, 2026 10:03 AM")},
                                {QStringLiteral("fileCountConsideredForEngine"), 42},
                                {QStringLiteral("fileCountSyncForEngine"), 2},
                                {QStringLiteral("fileCountSuccessForEngine"), 40},
                                {QStringLiteral("fileCountFailureForEngine"), 0},
                                {QStringLiteral("totalBackedUpFileSizeForEngine"), 52428800}})));
    return save(view->mBackupCancelPanel(), outDir + QStringLiteral("/online-backup-summary.png"));
}

// The search view with one page of results, handed to it as its search operation would.
bool shootSearchView(const QString &outDir)
{
    SearchViewController view;
    view.resize(1000, 560);
    view.initializers();
    VornSearchController *search = view.vornSearchController();
    if (!search)
        return false;
    QVariantList entries;
    const QStringList names{QStringLiteral("/Documents/Reports"), QStringLiteral("/Documents/Reports/q1.pdf"),
                            QStringLiteral("/Documents/Reports/q2.pdf"), QStringLiteral("/Pictures/beach.jpg"),
                            QStringLiteral("/Pictures/family.png")};
    for (int i = 0; i < names.size(); ++i) {
        const bool folder = i == 0;
        entries.append(QVariantMap{{QStringLiteral("FileName"), names.at(i)},
                                   {QStringLiteral("FileSize"), folder ? QStringLiteral("-") : QString::number(48213 * (i + 1))},
                                   {QStringLiteral("FileType"), folder ? QStringLiteral("D") : QStringLiteral("F")},
                                   {QStringLiteral("VersionInfo"), folder ? QStringLiteral("-") : QString::number(i)},
                                   {QStringLiteral("FileModificationDate"), QStringLiteral("2026/12/14 09:%1:00").arg(10 + i)},
                                   {QStringLiteral("RefId"), QString::number(100 + i)}});
    }
    view.show();
    view.searchDidStart(*search);
    view.searchDidReceiveData(entries, *search);
    view.searchDidFinishSuccessfully(*search);
    return save(&view, outDir + QStringLiteral("/search-view.png"));
}

// The restore tab, a restore running and its summary, and the code window of an untrusted
// computer, from scripted engine messages.
bool shootRestore(QVMainController &controller, const QString &account, const QString &outDir)
{
    auto *view = dynamic_cast<RemoteViewController *>(controller.views().restore);
    if (!view)
        return false;
    controller.mTabViewController()->displayRemoteView();
    QWidget *window = controller.mainWindow();
    view->refresh({});
    view->treeModel()->waitForListings(20000);
    if (!save(window, outDir + QStringLiteral("/restore.png")))
        return false;
    const ProgressMessage message = progressMessages(controller, account, 2, 2);
    playRunning(*view, message,
                {{QStringLiteral("percentage"), QStringLiteral("58")},
                 {QStringLiteral("elapsedtime"), QStringLiteral("00:00:41")},
                 {QStringLiteral("estimatedTime"), QStringLiteral("00:00:30")},
                 {QStringLiteral("transferSpeed"), QStringLiteral("3.10 MB/s")},
                 {QStringLiteral("filename"), QStringLiteral("/home/demo/Pictures/trip.jpg")},
                 {QStringLiteral("filesize"), QStringLiteral("4.20 MB")},
                 {QStringLiteral("tansferMode"), QStringLiteral("Downloading")},
                 {QStringLiteral("totalFileCount"), 12}});
    if (!save(window, outDir + QStringLiteral("/restore-running.png")))
        return false;
    view->didReceiveOperationProgress(
        message(6, summaryData({{QStringLiteral("startTime"), QStringLiteral("12-15-2026 10:05:00 am")},
                                {QStringLiteral("endTime"), QStringLiteral("12-15-2026 10:06:12 am")},
                                {QStringLiteral("fileCountConsideredForEngine"), 12},
                                {QStringLiteral("fileCountSyncForEngine"), 1},
                                {QStringLiteral("fileCountSuccessForEngine"), 11},
                                {QStringLiteral("fileCountFailureForEngine"), 0},
                                {QStringLiteral("totalBackedUpFileSizeForEngine"), 31457280}})));
    if (!save(view->restoreSummaryPanel(), outDir + QStringLiteral("/restore-summary.png")))
        return false;
    view->restoreSummaryPanel()->hide();
    TwoStepVerificationWindow code([](bool) { return TrustedDeviceClient::Sent{true, QStringLiteral("demo@example.com")}; },
                                   [](const QString &) { return TrustedDeviceClient::Verify::InvalidCode; }, window);
    code.showTwoFAWindow();
    code.updateTitleWithEmail(QStringLiteral("demo@example.com"));
    const bool saved = save(&code, outDir + QStringLiteral("/restore-code.png"));
    code.hide();
    if (!saved)
        return false;
    // The first-use guide over the tab.
    view->setRemoteGuideCalledOnce(false);
    view->displayGuide(true);
    const bool guide = save(window, outDir + QStringLiteral("/restore-guide.png"));
    view->hideRemoteGuide();
    if (!guide)
        return false;
    // The results of adopting this computer or adding it to a dedup account.
    const std::vector<std::pair<const char *, std::function<void()>>> results = {
        {"restore-adopted.png", [&] { view->showSuccessForAdoptingDevice(true, QStringLiteral("Office Desktop")); }},
        {"restore-adopt-failed.png",
         [&] { view->showAdoptErrorWindowWithMessage(QStringLiteral("The computer could not be adopted. Try again later.")); }},
        {"restore-computer-added.png", [&] { view->showSuccessFailureBucketCreated(true, QStringLiteral("Office Desktop")); }},
        {"restore-add-failed.png",
         [&] { view->showLinkErrorWindowWithMessage(QStringLiteral("The computer could not be added. Try again later.")); }},
        {"restore-computer-name-taken.png",
         [&] { view->showSuccessFailureBucketCreated(false, QStringLiteral("Office Desktop")); }},
    };
    for (const auto &[file, show] : results) {
        show();
        if (!save(view->adoptWindow(), outDir + QStringLiteral("/") + QLatin1String(file)))
            return false;
    }
    view->adoptWindow()->hide();
    return true;
}

// The trash view of a standard account with one page of deleted items, one of them checked.
bool shootTrashView(const QString &outDir)
{
    TrashViewController view;
    view.resize(1000, 560);
    view.initializers();
    VornSearchController *search = view.searchController();
    if (!search)
        return false;
    QVariantList entries;
    const QStringList names{QStringLiteral("/Documents/old-budget.xlsx"), QStringLiteral("/Documents/notes.txt"),
                            QStringLiteral("/Pictures/blurred.jpg")};
    for (int i = 0; i < names.size(); ++i)
        entries.append(QVariantMap{{QStringLiteral("FileName"), names.at(i)},
                                   {QStringLiteral("FileSize"), QString::number(73411 * (i + 1))},
                                   {QStringLiteral("FileType"), QStringLiteral("F")},
                                   {QStringLiteral("VersionInfo"), QStringLiteral("1")},
                                   {QStringLiteral("FileModificationDate"), QStringLiteral("2026/12/13 17:%1:00").arg(20 + i)},
                                   {QStringLiteral("RefId"), QString::number(200 + i)}});
    view.show();
    // A listing in progress, as the view sees it from its operation.
    search->setRunningState(true);
    view.searchDidStart(*search);
    view.searchDidReceiveData(entries, *search);
    search->setRunningState(false);
    view.searchDidFinishSuccessfully(*search);
    view.setChecked(names.first(), true);
    return save(&view, outDir + QStringLiteral("/trash-view.png"));
}

// The dedup trash tree from a fixed listing: two folders and a file, one folder ticked.
class FixedTrashListing : public RestoreListing {
public:
    void list(const Request &request, Done done) override
    {
        QVariantList items;
        if (request.folder.isEmpty()) {
            for (const QString &name : {QStringLiteral("/Documents"), QStringLiteral("/Pictures")})
                items.append(QVariantMap{{QStringLiteral("FileName"), name},
                                         {QStringLiteral("VersionInfo"), QStringLiteral("-")},
                                         {QStringLiteral("FileSize"), QStringLiteral("0")},
                                         {QStringLiteral("FileType"), QStringLiteral("D")},
                                         {QStringLiteral("FileModificationDate"), QStringLiteral("2026/12/13 17:20:00")}});
            items.append(QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/budget.xlsx")},
                                     {QStringLiteral("VersionInfo"), QStringLiteral("3")},
                                     {QStringLiteral("FileSize"), QStringLiteral("73411")},
                                     {QStringLiteral("FileType"), QStringLiteral("F")},
                                     {QStringLiteral("FileModificationDate"), QStringLiteral("2026/12/13 17:22:00")}});
        }
        done({true, QString(), items});
    }
    void cancelAll() override {}
};

bool shootDedupTrashView(const QString &outDir)
{
    TrashDeduplicationViewController view(std::make_unique<FixedTrashListing>());
    view.resize(1000, 560);
    view.initializers();
    view.setRestoreDestination(QDir::homePath() + QStringLiteral("/Restored"));
    view.show();
    view.refresh();
    RestoreTreeModel *model = view.treeModel();
    model->setData(model->indexForPath(QStringLiteral("/Pictures"), model->columnFor(QStringLiteral("checkBox"))),
                   Qt::Checked, Qt::CheckStateRole);
    return save(&view, outDir + QStringLiteral("/dedup-trash-view.png"));
}

// The selective-sync chooser over a fixed listing of the drive: Music unticked in the saved file,
// Photos opened with one of its folders unticked, so it shows partly ticked.
bool shootSelectiveSync(QVMainController &controller, const QString &outDir)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("SelectiveSync.plist"));
    PropertyList::write(file, QVariantMap{{QStringLiteral("/Music"), QStringLiteral("0")}});
    SelectiveSyncWindowHost host;
    host.selectiveSyncFile = file;
    host.syncDetails = [] { return QVariantMap(); };
    host.syncFolder = [&dir] { return dir.path(); };
    host.openFolder = [](const QString &) {};
    host.viewOnWeb = [](const QString &) {};
    SelectiveSyncWindow window(std::move(host), controller.alertPresenter(), nullptr);
    const auto folder = [](const QString &path, const QString &date) {
        return QVariantMap{{QStringLiteral("FileName"), path},
                           {QStringLiteral("FileType"), QStringLiteral("D")},
                           {QStringLiteral("FileSize"), QStringLiteral("0")},
                           {QStringLiteral("VersionInfo"), QStringLiteral("-")},
                           {QStringLiteral("FileModificationDate"), date}};
    };
    window.model().setFixedListing([&](const QString &path) {
        if (path == QLatin1String("/Photos"))
            return QVariantList{folder(QStringLiteral("/Photos/2024"), QStringLiteral("2026/11/02 18:40:00")),
                                folder(QStringLiteral("/Photos/2025"), QStringLiteral("2026/12/01 09:12:00")),
                                folder(QStringLiteral("/Photos/Scans"), QStringLiteral("2026/10/20 14:05:00"))};
        if (path != QLatin1String("/"))
            return QVariantList();
        return QVariantList{folder(QStringLiteral("/Documents"), QStringLiteral("2026/12/14 08:30:00")),
                            folder(QStringLiteral("/Music"), QStringLiteral("2026/09/18 21:02:00")),
                            folder(QStringLiteral("/Photos"), QStringLiteral("2026/12/01 09:12:00")),
                            folder(QStringLiteral("/Projects"), QStringLiteral("2026/12/15 11:47:00"))};
    });
    window.resize(640, 420);
    window.initializers();
    window.present();
    SelectiveSyncTreeModel &model = window.model();
    const QModelIndex photos = model.indexForPath(QStringLiteral("/Photos"));
    model.fetchMore(photos);
    window.outlineView()->expand(model.indexForPath(QStringLiteral("/Photos")));
    model.setData(model.indexForPath(QStringLiteral("/Photos/Scans")), Qt::Unchecked, Qt::CheckStateRole);
    settle(100);
    const bool saved = save(&window, outDir + QStringLiteral("/selective-sync.png"));
    window.hide();
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    useFixedLook();
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("outdir"), QStringLiteral("where the PNGs go"));
    const QCommandLineOption portFile(QStringLiteral("port-file"), QStringLiteral("the engine's port file"),
                                      QStringLiteral("file"));
    const QCommandLineOption owner(QStringLiteral("port-file-owner"), QStringLiteral("its owner's uid"),
                                   QStringLiteral("uid"), QStringLiteral("0"));
    const QCommandLineOption profile(QStringLiteral("profile"), QStringLiteral("the console user"),
                                     QStringLiteral("name"));
    const QCommandLineOption account(QStringLiteral("account"), QStringLiteral("the account shown"),
                                     QStringLiteral("name"), QStringLiteral("demo"));
    parser.addOptions({portFile, owner, profile, account});
    parser.process(app);
    QTextStream out(stdout);
    if (parser.positionalArguments().size() != 1) {
        out << parser.helpText();
        return 2;
    }
    const QString outDir = QDir(parser.positionalArguments().first()).absolutePath();
    QDir().mkpath(outDir);

    QVariantMap overrides;
    if (parser.isSet(portFile))
        overrides.insert(QStringLiteral("TCPPortFile"), QDir(parser.value(portFile)).absolutePath());
    TestBundle world(MainBundle::Application::Windowed, overrides);
    if (parser.isSet(profile))
        qputenv("ZP_CONSOLE_USER", parser.value(profile).toLocal8Bit());

    QVMainControllerOptions options;
    // A tool run, also as root in a container: the root refusal is the application's, not ours.
    options.isRoot = [] { return false; };
    options.useSystemBus = false;
    options.launchMonitor = [] {};
    options.runDetached = [](const QString &, const QStringList &) {};
    options.expectedPortFileOwner = uid_t(parser.value(owner).toUInt());
    // Opens the full-disk-access window's gate for its shot; access itself counts as granted.
    options.fullDiskAccessGate = true;
    options.backupTab = &QVMainControllerBackupHost::makeTab;
    options.restoreTab = &QVMainControllerRestoreHost::makeTab;
    options.localTab = &LocalBackupTab::makeTab;
    options.settingsTab = &SettingsTab::makeTab;
    options.schedulerTab = &SchedulerTab::makeTab;
    options.syncTab = &SyncTab::makeTab;
    QVMainController controller(options);
    if (!controller.awakeFromNib())
        return 1;
    // The real sign-in panel, as the application shows it when nobody is remembered.
    QVSignInBridge signIn(&controller);
    QWidget *window = controller.mainWindow();
    window->resize(1000, 660);
    window->show();
    signIn.start();
    settle(200);
    if (!save(window, outDir + QStringLiteral("/signin.png")))
        return 1;

    signInForScreenshots(controller, parser.value(account));
    if (parser.isSet(portFile)) {
        QDeadlineTimer deadline(10000);
        while (!controller.connected() && !deadline.hasExpired())
            settle(50);
        out << (controller.connected() ? "The engine's link is up.\n"
                                       : "The engine's link did not come up.\n");
    }
    if (!save(window, outDir + QStringLiteral("/main-window.png")))
        return 1;
    if (!shootSidebar(controller, outDir))
        return 1;
    if (!shootOnlineBackup(controller, parser.value(account), outDir))
        return 1;
    if (!shootSearchView(outDir))
        return 1;
    if (!shootRestore(controller, parser.value(account), outDir))
        return 1;
    if (!shootTabs(controller, outDir) || !shootLocalBackupRunning(controller, parser.value(account), outDir) ||
        !shootSettingsSections(controller, outDir))
        return 1;
    if (!shootTrashView(outDir))
        return 1;
    if (!shootDedupTrashView(outDir))
        return 1;
    if (!shootSelectiveSync(controller, outDir))
        return 1;
    out << "Wrote " << outDir << "/signin.png, main-window.png, the online-backup-*.png, search-view.png, "
           "trash-view.png, dedup-trash-view.png, selective-sync.png, sidebar.png, the restore*.png, local-backup.png, "
           "local-backup-running.png, settings.png, "
           "settings-archive-cleanup.png, settings-bandwidth.png, proxy-settings.png, scheduler.png and sync-tab.png\n";
    return 0;
}
