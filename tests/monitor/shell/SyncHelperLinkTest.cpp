#include "tests/monitor/shell/MonitorTestSupport.h"
#include "tests/monitor/shell/NotificationService.h"
#include "tests/monitor/shell/SyncHelperStandIn.h"

#include <QAction>
#include <QProcess>
#include <QTemporaryDir>

using namespace monitortest;

namespace {

// The monitor against the sync helper's stand-in, over real named ports.
class SyncHelperLinkTest : public MonitorFixture {
protected:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        if (!SyncHelperStandIn::isBuilt())
            GTEST_SKIP() << "synchelper is not built: cmake --build build --target synchelper";
        ASSERT_TRUE(helper.start(bundle->root())) << "the stand-in did not start";
    }
    bool journalHas(const QString &prefix) { return helper.journalHas(prefix); }
    int send(int code, const QString &payload) { return helper.send(code, payload); }

    SyncHelperStandIn helper;
};

TEST_F(SyncHelperLinkTest, StatusPauseAndReinitialiseThroughTheHelper)
{
    PropertyList::write(path("SyncStateFilePath"), QVariantMap{{kAccount, true}});
    signIn();
    startPeer();
    makeController();
    // No recording sender: the monitor's own messaging module talks to the stand-in.
    controller.reset();
    MonitorOptions options;
    options.statusItem = &item;
    options.alerts = &alerts;
    options.notifications = &notifications;
    options.scheduler = &scheduler;
    options.portFileOwner = ::geteuid();
    options.linkSchedule = [](int, std::function<void()>) {};
    options.runningProcesses = [] { return QStringList(); };
    options.autostartFolder = bundle->home() + QStringLiteral("/.config/autostart");
    options.consoleUser = kProfile;
    options.syncPortFolder = helper.portFolder();
    controller = std::make_unique<VurivevAzoveriController>(options);
    controller->awakeFromNib();

    // 510 at set-up; the helper answers with its status, which becomes the sync tooltip.
    ASSERT_TRUE(journalHas(QStringLiteral("510\t")));
    ASSERT_TRUE(RecordingEnginePeer::waitFor(
        [&] { return controller->syncToolTip() == QStringLiteral("All files are up to date"); }));
    EXPECT_TRUE(item.tip.contains(QStringLiteral("Sync: All files are up to date")));

    // Pausing from the menu: 502 to the helper and "6000" to the engine.
    ASSERT_TRUE(peer.waitForConnections(1));
    controller->itemWithTag(91653)->trigger();
    EXPECT_TRUE(journalHas(QStringLiteral("502\t[\"Pause Sync\"]")));
    ASSERT_TRUE(
        RecordingEnginePeer::waitFor([&] { return !peer.framesOfType(QStringLiteral("6000")).isEmpty(); }));

    // A helper status sent on command reaches the tooltip; its 515 is answered.
    controller->itemWithTag(91653)->trigger(); // resume, so the status shows
    ASSERT_EQ(send(500, QStringLiteral("T1007||4")), 0);
    ASSERT_TRUE(RecordingEnginePeer::waitFor(
        [&] { return controller->syncToolTip() == QStringLiteral("Syncing 4 files\n"); }));
    ASSERT_EQ(send(515, QString()), 0);
    EXPECT_TRUE(journalHas(QStringLiteral("515\t")));
}

TEST_F(SyncHelperLinkTest, HelperPushNoteBecomesOneDesktopNote)
{
    NotificationService desktop;
    if (!desktop.start())
        GTEST_SKIP() << "dbus-daemon is not installed";
    DesktopNotifier notifier(desktop.clientBus(), QStringLiteral("VurivevAzoveri"));
    PropertyList::write(path("SyncStateFilePath"), QVariantMap{{kAccount, true}});
    signIn();
    startPeer();
    MonitorOptions options;
    options.statusItem = &item;
    options.alerts = &alerts;
    options.notifications = &notifications;
    options.scheduler = &scheduler;
    options.portFileOwner = ::geteuid();
    options.linkSchedule = [](int, std::function<void()>) {};
    options.runningProcesses = [] { return QStringList(); };
    options.autostartFolder = bundle->home() + QStringLiteral("/.config/autostart");
    options.consoleUser = kProfile;
    options.syncPortFolder = helper.portFolder();
    options.desktopNotes = &notifier;
    controller = std::make_unique<VurivevAzoveriController>(options);
    controller->awakeFromNib();
    ASSERT_TRUE(journalHas(QStringLiteral("510\t")));

    // The same note twice is one desktop note; the next one replaces it.
    ASSERT_EQ(send(501, QStringLiteral("T1005")), 0);
    ASSERT_EQ(send(501, QStringLiteral("T1005")), 0);
    ASSERT_EQ(send(501, QStringLiteral("T1001")), 0);
    ASSERT_TRUE(NotificationService::waitFor([&] { return desktop.notes.size() == 2; }));
    const NotificationService::Note first = desktop.notes.first();
    EXPECT_EQ(first.body.trimmed(), QStringLiteral("You have exceeded the allocated quota limit"));
    EXPECT_EQ(first.timeout, 600 * 1000);
    EXPECT_TRUE(first.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(desktop.notes.last().body.trimmed(), QStringLiteral("All files are up to date"));
    ASSERT_TRUE(NotificationService::waitFor([&] { return desktop.closed == QList<uint>{first.id}; }));
    controller.reset();
}

} // namespace
