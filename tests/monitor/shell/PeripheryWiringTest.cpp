// The periphery's pieces driven through the real controller: the engine's messages reach them and
// what they send reaches the engine as frames.
#include "tests/monitor/shell/MonitorTestSupport.h"
#include "tests/support/FullDiskAccessPromptTestAccess.h"
#include "tests/support/MonitorSessionLogsTestAccess.h"

#include "monitor/fda/FullDiskAccessPrompt.h"
#include "monitor/logs/MonitorSessionLogs.h"
#include "common/ui/LogViewController.h"
#include "monitor/update/MonitorSoftwareUpdate.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

namespace {

using namespace monitortest;

class PeripheryWiringTest : public MonitorFixture {};

TEST_F(PeripheryWiringTest, DiskAccessQuestionAndAnswerGoThroughTheEngineLink)
{
    startBound();
    FullDiskAccessHost host;
    host.sendData = [this](const QVariantMap &message, int tag) { controller->sendData(message, tag); };
    host.notifications = &notifications;
    host.account = [this] { return controller->quarvelUsername(); };
    host.consoleUser = [] { return kProfile; };
    host.isQuarvelRunning = [] { return false; };
    host.systemHasAccessPermission = true;
    FullDiskAccessPrompt prompt(host);
    prompt.follow(controller.get());

    controller->didReceiveIPCMessage(
        {QStringLiteral("FDAMessage"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), false}}},
        VurivevAzoveriController::Source::Engine);
    ASSERT_TRUE(FullDiskAccessPromptTestAccess::window(prompt) &&
                FullDiskAccessPromptTestAccess::window(prompt)->isVisible());
    emit FullDiskAccessPromptTestAccess::window(prompt)
        ->findChild<QPushButton *>(QStringLiteral("dragBtn"))
        ->released();
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(lastFrame(),
              (QVariantMap{{QStringLiteral("type"), QStringLiteral("FDAMessage")},
                           {QStringLiteral("data"), QVariantMap{{QStringLiteral("profileName"), kProfile},
                                                                {QStringLiteral("quarvelUserName"), kAccount}}}}));
    controller->didReceiveIPCMessage(
        {QStringLiteral("FDAMessage"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), true}}},
        VurivevAzoveriController::Source::Engine);
    EXPECT_FALSE(FullDiskAccessPromptTestAccess::window(prompt)->isVisible());

    notifications.hear(ZPLocalizedString(QStringLiteral("FDAOpenFromQuarvel")));
    EXPECT_FALSE(FullDiskAccessPromptTestAccess::window(prompt)->isVisible());
}

TEST_F(PeripheryWiringTest, TheDiskAccessPromptFollowsTheMonitorsLook)
{
    makeController();
    FullDiskAccessHost host;
    host.isQuarvelRunning = [] { return false; };
    host.systemHasAccessPermission = true;
    host.isDark = [this] { return controller->isDarkModeEnabled(); };
    FullDiskAccessPrompt prompt(host);
    prompt.follow(controller.get());
    controller->colorSchemeChanged(2);
    prompt.presentFullDiskAccessWindow();
    ASSERT_TRUE(FullDiskAccessPromptTestAccess::window(prompt));
    const auto background = [&prompt] {
        return FullDiskAccessPromptTestAccess::window(prompt)->palette().color(QPalette::Window);
    };
    EXPECT_EQ(background(), QColor(Qt::white));

    // The desktop turns dark while the prompt is open, then light again.
    controller->colorSchemeChanged(1);
    EXPECT_EQ(background(), QColor(27, 27, 27));
    controller->colorSchemeChanged(2);
    EXPECT_EQ(background(), QColor(Qt::white));
}

TEST_F(PeripheryWiringTest, UpdateInProgressFromTheEngine)
{
    startBound();
    QStringList popOvers;
    SoftwareUpdateHost host;
    host.popOver = [&popOvers](const QString &text) { popOvers << text; };
    MonitorSoftwareUpdate update(host);
    update.follow(controller.get());
    QDir().mkpath(update.applicationFolder());
    controller->didReceiveIPCMessage(
        {QStringLiteral("RemoteManage"), QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("updateprogress")}}},
        VurivevAzoveriController::Source::Engine);
    EXPECT_EQ(popOvers, QStringList{QStringLiteral("Quarvel Online Backup is updating")});
    EXPECT_TRUE(QFile::exists(update.applicationFolder() + QStringLiteral("/silentInstall.txt")));
}

TEST_F(PeripheryWiringTest, TheStatusMenuAsksForTheManualUpdateCheck)
{
    makeController();
    QStringList asked;
    QObject::connect(controller.get(), &VurivevAzoveriController::neighbourRequested, controller.get(),
                     [&asked](const QString &what, const QVariant &) { asked << what; });
    auto *item = controller->mainMenu()->findChild<QAction *>(QStringLiteral("checkForUpdateItem"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(asked, QStringList{QStringLiteral("checkForUpdate")});
}

TEST_F(PeripheryWiringTest, OperationsCutOffByADroppedLinkAreReportedOnceOnTheNextBinding)
{
    startBound();
    MonitorSessionLogs logs{SessionLogsHost{}};
    logs.follow(controller.get());
    const auto record = [this](const char *kind, const char *status) {
        controller->didReceiveIPCMessage(
            {QStringLiteral("InProgressLog"),
             QVariantMap{{QStringLiteral("opType"), QLatin1String(kind)},
                         {QStringLiteral("Status"), QLatin1String(status)},
                         {QStringLiteral("StartTime"), QStringLiteral("12/17/2026 07:00:00")}}},
            VurivevAzoveriController::Source::Engine);
    };
    record("Schedule Backup", "Inprogress");
    record("Restore", "Inprogress");
    record("Restore", "Success");
    ASSERT_NE(MonitorSessionLogsTestAccess::logViewer(logs), nullptr);
    // The restore's end leaves the scheduled backup running: closing the window keeps the view.
    logs.logsWindow()->close();
    ASSERT_NE(MonitorSessionLogsTestAccess::logViewer(logs), nullptr);
    record("Local Restore", "Inprogress");
    EXPECT_TRUE(MonitorSessionLogsTestAccess::logViewer(logs)->isAnyBackupOrRestoreRunning());
    EXPECT_EQ(MonitorSessionLogsTestAccess::logViewer(logs)->mTableView()->item(0, 0)->text(),
              QStringLiteral("Local Restore"));

    const auto rebind = [this](qsizetype frames) {
        peer.drop();
        EXPECT_TRUE(RecordingEnginePeer::waitFor([&] { return !controller->engineLink()->isConnected(); }));
        controller->connectToDaemon();
        EXPECT_TRUE(peer.waitForFrames(int(frames)));
        return peer.frames().at(frames - 1).value(QStringLiteral("data")).toMap();
    };
    // Running kinds in their fixed order; the finished restore is not among them.
    QVariantMap ping = rebind(1);
    EXPECT_EQ(ping.value(QStringLiteral("inProgress")).toStringList(),
              (QStringList{QStringLiteral("Schedule Backup"), QStringLiteral("Local Restore")}));
    EXPECT_FALSE(MonitorSessionLogsTestAccess::logViewer(logs)->isAnyBackupOrRestoreRunning());
    EXPECT_TRUE(MonitorSessionLogsTestAccess::logViewer(logs)->inProgressOperations().isEmpty());

    // Reported once: the next binding carries none.
    ping = rebind(2);
    EXPECT_FALSE(ping.contains(QStringLiteral("inProgress")));
}

TEST_F(PeripheryWiringTest, TheConsoleDeletesOnlyAPlainSessionLogOfTheOperation)
{
    startBound();
    MonitorSessionLogs logs{SessionLogsHost{}};
    logs.follow(controller.get());
    const QString folder = path("SessionLogsNewFolderPath");
    const QString backupLog = folder + QStringLiteral("/Backup/Backup 12-17-2026-07-00.log");
    const QString restoreLog = folder + QStringLiteral("/Restore/keep.log");
    const QString outside = bundle->root() + QStringLiteral("/outside.log");
    writeText(backupLog, "log");
    writeText(restoreLog, "log");
    writeText(outside, "x");
    QFile::link(outside, folder + QStringLiteral("/Restore/link.log"));
    const auto remove = [this](const QString &file, const char *operation) {
        controller->didReceiveIPCMessage(
            {QStringLiteral("RemoteManage"),
             QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("DeleteLog")},
                         {QStringLiteral("logFile"), file},
                         {QStringLiteral("operation"), QLatin1String(operation)}}},
            VurivevAzoveriController::Source::Engine);
    };
    remove(QStringLiteral("../Restore/keep.log"), "Scheduled Backup");
    remove(QStringLiteral("link.log"), "Local Restore");
    EXPECT_TRUE(QFile::exists(restoreLog));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Restore/link.log")).isSymLink());

    remove(QStringLiteral("Backup 12-17-2026-07-00.log"), "Scheduled Backup");
    EXPECT_FALSE(QFile::exists(backupLog));
    EXPECT_TRUE(QFile::exists(restoreLog));
    ASSERT_NE(MonitorSessionLogsTestAccess::logViewer(logs), nullptr);
    EXPECT_TRUE(MonitorSessionLogsTestAccess::logViewer(logs)->isDeleteFromWeb());
}

} // namespace
