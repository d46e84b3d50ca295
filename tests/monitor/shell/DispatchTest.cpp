#include "tests/monitor/shell/MonitorTestSupport.h"

#include "monitor/shell/MonitorMessageTable.h"
#include "monitor/windows/DisplayController.h"
#include "tests/support/LinkFrame.h"

#include <QAction>
#include <QJsonDocument>
#include <QPushButton>
#include <QTest>
#include <QtEndian>

using namespace monitortest;

namespace {

class DispatchTest : public MonitorFixture {};

QByteArray frameOf(const QByteArray &body)
{
    QByteArray frame(8, '\0');
    qToLittleEndian<quint64>(quint64(body.size()), frame.data());
    return frame + body;
}

TEST_F(DispatchTest, BindsWithPingFromMonitorAndItsInProgressList)
{
    signIn();
    startPeer();
    makeController();
    controller->setInProgressList({QStringLiteral("Backup"), QStringLiteral("Schedule Restore")});
    controller->awakeFromNib();
    ASSERT_TRUE(peer.waitForFrames(1));
    const QVariantMap ping = peer.frames().first();
    EXPECT_EQ(ping.value(QStringLiteral("type")).toString(), QStringLiteral("PingFromMonitor"));
    const QVariantMap data = ping.value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("profileName")).toString(), kProfile);
    EXPECT_EQ(data.value(QStringLiteral("quarvelUserName")).toString(), kAccount);
    EXPECT_EQ(data.value(QStringLiteral("inProgress")).toStringList(),
              (QStringList{QStringLiteral("Backup"), QStringLiteral("Schedule Restore")}));
    EXPECT_EQ(data.size(), 3);

    // The list goes once: the next binding carries none.
    peer.drop();
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !delays.isEmpty(); }));
    EXPECT_EQ(delays.first(), 1000);
    controller->connectToDaemon();
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_FALSE(
        peer.frames().at(1).value(QStringLiteral("data")).toMap().contains(QStringLiteral("inProgress")))
        << QJsonDocument::fromVariant(peer.frames().at(1)).toJson().toStdString();
}

TEST_F(DispatchTest, TwoFramesInOneSegmentAreTwoMessages)
{
    startBound();
    peer.sendBytes(frameOf(R"({"type":"SetToolTip","data":{"message":"first"}})") +
                   frameOf(R"({"type":"SetPermisson","data":""})"));
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !notifications.posted.isEmpty(); }));
    EXPECT_EQ(item.tip, QStringLiteral("first"));
    EXPECT_EQ(notifications.posted, QStringList{ZPLocalizedString(QStringLiteral("gotPermissionInfo"))});
}

TEST_F(DispatchTest, PermissionRequestRoundTrip)
{
    startBound();
    notifications.hear(ZPLocalizedString(QStringLiteral("setPermissionsToRootFolder")));
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_EQ(lastFrame(), (QVariantMap{{QStringLiteral("type"), QStringLiteral("SetPermisson")},
                                        {QStringLiteral("data"), QString()}}));
}

TEST_F(DispatchTest, OpensOnlyServicePagesAndSessionLogs)
{
    startBound();
    const QString logs = path("SessionLogsFolderPath");
    QDir().mkpath(logs);
    const QString oddLog = logs + QStringLiteral("/a;b`c$d.log");
    writeText(oddLog, "log");
    const QString outside = bundle->root() + QStringLiteral("/elsewhere.log");
    writeText(outside, "x");
    const struct {
        const char *type;
        QString target;
        bool url;
        bool opened;
    } cases[] = {
        {"OpenWindowforUpgrade", QStringLiteral("https://127.0.0.1:8443/Auto?token=abc"), true, true},
        {"OpenWindowforUpgrade", QStringLiteral("https://evil.example/Auto"), true, false},
        {"OpenWindowforUpgrade", QStringLiteral("http://127.0.0.1:8443/Auto"), true, false},
        {"OpenWindowforUpgrade", QStringLiteral("file:///etc/passwd"), true, false},
        {"OpenWindowToViewFile", oddLog, false, true},
        {"OpenWindowToViewFile", outside, false, false},
        {"OpenWindowToViewFile", logs + QStringLiteral("/../elsewhere.log"), false, false},
    };
    for (const auto &c : cases) {
        opener.urls.clear();
        opener.files.clear();
        controller->didReceiveIPCMessage({QLatin1String(c.type), QStringLiteral("open \"%1\"").arg(c.target)},
                                         VurivevAzoveriController::Source::Engine);
        const QStringList &got = c.url ? opener.urls : opener.files;
        EXPECT_EQ(got.size(), c.opened ? 1 : 0) << c.target.toStdString();
        EXPECT_EQ(opener.urls.size() + opener.files.size(), c.opened ? 1 : 0) << c.target.toStdString();
    }
    // A command of another form opens nothing.
    controller->didReceiveIPCMessage({QStringLiteral("OpenWindowToViewFile"), oddLog},
                                     VurivevAzoveriController::Source::Engine);
    EXPECT_TRUE(opener.files.isEmpty());
}

TEST_F(DispatchTest, EngineCodesAgainstTheirEffects)
{
    startBound();
    EXPECT_EQ(VurivevAzoveriController::messageEnum(QStringLiteral("FDAMessage")), 48);
    EXPECT_EQ(VurivevAzoveriController::messageEnum(QStringLiteral("unknown")), 0);

    controller->didReceiveIPCMessage({QStringLiteral("ShowDesktopNotification"), QVariantMap{}},
                                     VurivevAzoveriController::Source::Engine);
    EXPECT_EQ(controller->sessionLogScheduledBackup(), QStringLiteral("(null)"));

    // The console's channels need an account; "remoteInstall" does not.
    QStringList asked;
    QObject::connect(controller.get(), &VurivevAzoveriController::neighbourRequested,
                     [&](const QString &what, const QVariant &) { asked << what; });
    controller->menuWillOpen(); // still signed in: the account stays
    controller->didReceiveIPCMessage(
        {QStringLiteral("RemoteManage"),
         QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("DeleteLog")}}},
        VurivevAzoveriController::Source::Engine);
    QFile::remove(path("LastUserLoginDetailsFilePath"));
    controller->menuWillOpen(); // signed out: no current account
    controller->didReceiveIPCMessage(
        {QStringLiteral("RemoteManage"),
         QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("DeleteLog")}}},
        VurivevAzoveriController::Source::Engine);
    controller->didReceiveIPCMessage(
        {QStringLiteral("RemoteManage"),
         QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("remoteInstall")}}},
        VurivevAzoveriController::Source::Engine);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("DeleteLog"), QStringLiteral("remoteInstall")}));

    // "SetPauseState" while already paused changes nothing and sends nothing.
    scheduler.running = true;
    scheduler.user = kAccount;
    controller->didReceiveIPCMessage({QStringLiteral("SetPauseState"), QString()},
                                     VurivevAzoveriController::Source::Engine);
    ASSERT_TRUE(peer.waitForFrames(1));
    EXPECT_TRUE(controller->isSchedulePaused());
    peer.clearFrames();
    controller->didReceiveIPCMessage({QStringLiteral("SetPauseState"), QString()},
                                     VurivevAzoveriController::Source::Engine);
    EXPECT_FALSE(peer.waitForFrames(1, 300));
}

// The engine's account notification opens the message window; a job's end notification keeps
// going to the status window.
TEST_F(DispatchTest, AccountNotificationOpensTheMessageWindow)
{
    startBound();
    QStringList asked;
    QObject::connect(controller.get(), &VurivevAzoveriController::neighbourRequested,
                     [&](const QString &what, const QVariant &) { asked << what; });
    controller->didReceiveIPCMessage(
        {QStringLiteral("ShowDesktopNotification"),
         QVariantMap{{QStringLiteral("Title"), QStringLiteral("No scheduled backup job(s)")},
                     {QStringLiteral("Subtitle1"), QStringLiteral("Account Name       : ann")}}},
        VurivevAzoveriController::Source::Engine);
    controller->didReceiveIPCMessage(
        {QStringLiteral("ShowDesktopNotification"), QVariantMap{{QStringLiteral("SuccessCount"), 1}}},
        VurivevAzoveriController::Source::Engine);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("displayMessage"), QStringLiteral("displayDesktopNotfn")}));
}

// The status window's log button opens the session log of the job the engine's last desktop
// notification told of; after a notification that names none, or one that is gone, it opens nothing.
TEST_F(DispatchTest, TheStatusWindowsLogButtonOpensTheLastJobsSessionLog)
{
    startBound();
    const QString log = path("SessionLogsNewFolderPath") + QStringLiteral("/Backup/ 01-05-2026-09-41-00");
    writeText(log, "Start Time: 01-05-2026 09:41:00\n");
    DisplayHost host;
    host.openLogfile = [this] { controller->openLogfile(); };
    DisplayController display(host);
    display.displayDesktopNotfn(true, false, {});
    auto *button = display.statusWindow()->findChild<QPushButton *>(QStringLiteral("openLogsButton"));
    ASSERT_NE(button, nullptr);
    const struct {
        const char *name;
        QVariantMap data;
        QString kept; // what the monitor holds once the notification is in
        QStringList opened;
    } cases[] = {
        {"the job's log",
         {{QStringLiteral("SessionLogPath"), log}, {QStringLiteral("SuccessCount"), 1}},
         log,
         {log}},
        {"no log named", {{QStringLiteral("SuccessCount"), 1}}, QStringLiteral("(null)"), {}},
        {"a log that is gone",
         {{QStringLiteral("SessionLogPath"), log + QStringLiteral(".gone")}},
         log + QStringLiteral(".gone"),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        opener.files.clear();
        peer.sendMessage({{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
                          {QStringLiteral("data"), c.data}});
        ASSERT_TRUE(
            RecordingEnginePeer::waitFor([&] { return controller->sessionLogScheduledBackup() == c.kept; }));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(opener.files, c.opened);
    }
}

QVariantList helperMessage(const QVariant &payload, const QString &code)
{
    return {payload, code, QStringLiteral("SyncDMidalice"), QStringLiteral("SyncMDidalice")};
}

TEST_F(DispatchTest, SyncHelperCodes)
{
    startBound();
    controller->setSyncEnabled(true);
    controller->didReceiveIPCMessage(helperMessage(QString(), QStringLiteral("515")),
                                     VurivevAzoveriController::Source::SyncHelper);
    controller->didReceiveIPCMessage(helperMessage(QString(), QStringLiteral("502")),
                                     VurivevAzoveriController::Source::SyncHelper);
    EXPECT_EQ(helperSent, (QList<QVariantList>{{QString(), 515}}));

    controller->didReceiveIPCMessage(helperMessage(QStringLiteral("T1007||12"), QStringLiteral("500")),
                                     VurivevAzoveriController::Source::SyncHelper);
    EXPECT_EQ(controller->syncToolTip(), QStringLiteral("Syncing 12 files\n"));
    controller->didReceiveIPCMessage(helperMessage(QString(), QStringLiteral("505")),
                                     VurivevAzoveriController::Source::SyncHelper);
    EXPECT_TRUE(controller->isSyncQuotaFull());
    EXPECT_TRUE(item.tip.contains(QStringLiteral("You have exceeded the allocated quota limit")));

    // Names that are not the helper's pair: dropped.
    controller->didReceiveIPCMessage(
        {QString(), QStringLiteral("515"), QStringLiteral("other"), QStringLiteral("x")},
        VurivevAzoveriController::Source::SyncHelper);
    EXPECT_EQ(helperSent.size(), 1);
    for (const char *code : {"508", "511", "514"})
        controller->didReceiveIPCMessage(helperMessage(QString(), QLatin1String(code)),
                                         VurivevAzoveriController::Source::SyncHelper);
    EXPECT_EQ(notifications.posted.size(), 3);
}

// The helper's unlink marks the account for the application (which then asks for the sync
// password again) and keeps the other accounts' marks.
TEST_F(DispatchTest, HelperUnlinkMarksTheAccountForTheApplication)
{
    startBound();
    const QString file = path("SyncUnlinkFilePath");
    ASSERT_TRUE(PropertyList::write(file, QVariantMap{{QStringLiteral("bob"), true}}));
    controller->didReceiveIPCMessage(helperMessage(QString(), QStringLiteral("507")),
                                     VurivevAzoveriController::Source::SyncHelper);
    RecordingEnginePeer::waitFor([&] { return PropertyList::readDictionary(file).size() == 2; });
    EXPECT_EQ(PropertyList::readDictionary(file),
              (QVariantMap{{QStringLiteral("bob"), true}, {kAccount, true}}));
}

// A password change reported by the helper stops sync and marks the account, by its lower-cased
// name, for the application, which turns sync on again at its next set-up; other marks stay and
// a broken file gives way to a new one.
TEST_F(DispatchTest, HelperPasswordChangeMarksTheAccountForTheApplication)
{
    startBound();
    const QString file = path("QVSyncPassowordChangeFilePath");
    enum Before { Missing, Broken, OtherMark };
    for (const Before before : {Missing, Broken, OtherMark}) {
        SCOPED_TRACE(int(before));
        QFile::remove(file);
        QVariantMap expected{{kAccount.toLower(), true}};
        if (before == Broken) {
            QFile broken(file);
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
            broken.write("not a property list");
        } else if (before == OtherMark) {
            ASSERT_TRUE(PropertyList::write(file, QVariantMap{{QStringLiteral("bob"), true}}));
            expected.insert(QStringLiteral("bob"), true);
        }
        controller->didReceiveIPCMessage(helperMessage(QString(), QStringLiteral("509")),
                                         VurivevAzoveriController::Source::SyncHelper);
        EXPECT_TRUE(RecordingEnginePeer::waitFor([&] { return PropertyList::readDictionary(file) == expected; }))
            << PropertyList::readDictionary(file).size();
    }
}

TEST(MonitorMessageTable, Lookups)
{
    const QVariantMap table{{QStringLiteral("T1001"), QStringLiteral("All files are up to date")},
                            {QStringLiteral("T2"), QStringLiteral("Added")},
                            {QStringLiteral("T3-2"), QStringLiteral("%@ renamed to %@")},
                            {QStringLiteral("T4-3"), QStringLiteral("%@ and %@")}};
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("T1001"), QStringLiteral("All files are up to date")},
        {QStringLiteral("T2"), QStringLiteral("Added\n")},
        {QStringLiteral("T3||a||b"), QStringLiteral("a renamed to b\n")},
        // A piece that looks like a format is text, and a placeholder without a piece stays empty.
        {QStringLiteral("T3||%@%n||"), QStringLiteral("%@%n renamed to \n")},
        // More pieces than placeholders: only those present are used.
        {QStringLiteral("T4||x||y||z"), QStringLiteral("x and y\n")},
        {QStringLiteral("T2::docs/a.txt"), QStringLiteral("Added\n::/sync/docs/a.txt")},
        {QStringLiteral("unknown id"), QStringLiteral("unknown id")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MonitorMessageTable::messageForID(c.input, QStringLiteral("/sync/"), table), c.expected)
            << c.input.toStdString();
}

TEST_F(DispatchTest, TheBundleTableCoversTheHelpersTexts)
{
    makeController();
    EXPECT_EQ(controller->GetMessageforID(QStringLiteral("T1001")),
              QStringLiteral("All files are up to date"));
    EXPECT_EQ(controller->GetMessageforID(QStringLiteral("T2004||a||b")),
              QStringLiteral("a was renamed to b (Click to view)\n"));
}

} // namespace

// The adoption mark is the engine's root-only file: the monitor follows the engine's word on it, for
// the signed-in account only.
TEST_F(DispatchTest, TheEnginesWordOnAdoptionGatesTheSchedulerItem)
{
    startBound();
    QAction *scheduler = controller->itemWithTag(VurivevAzoveriController::TagScheduler);
    const auto tell = [&](const QString &account, bool adopted) {
        peer.sendBytes(LinkFrame::encode(QStringLiteral("MachineAdoptStatus"),
                                         QVariantMap{{QStringLiteral("UserName"), account},
                                                     {QStringLiteral("IsMachineAdopted"), adopted}}));
    };
    tell(kAccount, true);
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !scheduler->isEnabled(); }));
    tell(QStringLiteral("someone-else@example.com"), false);
    tell(kAccount, false);
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return scheduler->isEnabled(); }));
    tell(QStringLiteral("someone-else@example.com"), true);
    RecordingEnginePeer::waitFor([] { return false; }, 100);
    EXPECT_TRUE(scheduler->isEnabled()) << "another account's adoption leaves this one's menu";
}
