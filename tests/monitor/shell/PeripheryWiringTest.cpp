// The periphery's pieces driven through the real controller: the engine's messages reach them and
// what they send reaches the engine as frames.
#include "MonitorTestSupport.h"

#include "fda/FullDiskAccessPrompt.h"
#include "update/MonitorSoftwareUpdate.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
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
    ASSERT_TRUE(prompt.window() && prompt.window()->isVisible());
    emit prompt.window()->findChild<QPushButton *>(QStringLiteral("dragBtn"))->released();
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(lastFrame(),
              (QVariantMap{{QStringLiteral("type"), QStringLiteral("FDAMessage")},
                           {QStringLiteral("data"), QVariantMap{{QStringLiteral("profileName"), kProfile},
                                                                {QStringLiteral("quarvelUserName"), kAccount}}}}));
    controller->didReceiveIPCMessage(
        {QStringLiteral("FDAMessage"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), true}}},
        VurivevAzoveriController::Source::Engine);
    EXPECT_FALSE(prompt.window()->isVisible());

    notifications.hear(ZPLocalizedString(QStringLiteral("FDAOpenFromQuarvel")));
    EXPECT_FALSE(prompt.window()->isVisible());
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
    ASSERT_TRUE(prompt.window());
    const auto background = [&prompt] { return prompt.window()->palette().color(QPalette::Window); };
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

} // namespace
