// The daily notification against the stand-in service, and the push notes and one-line messages
// through a recording desktop notification service on a private bus.
#include "tests/support/LoopbackService.h"
#include "tests/monitor/shell/MonitorTestSupport.h"
#include "tests/monitor/shell/NotificationService.h"

#include "common/categories/ZephaneExtension.h"
#include "monitor/scheduler/ScheduleNotificationSettings.h"
#include "monitor/status/PushNoteController.h"
#include "monitor/status/QVTrayPopOverController.h"

#include <QTimer>
#include <QUrlQuery>

using namespace monitortest;

namespace {

const QString kPassword = QStringLiteral("pw&x=1");
const QString kScript = QStringLiteral("/cgi-bin/get_desktop_notification.cgi");

class DailyNotificationTest : public MonitorFixture {
protected:
    void SetUp() override
    {
        // The monitor needs a QApplication before the service's own core application.
        ensureApplication();
        service = std::make_unique<LoopbackService>();
        ASSERT_TRUE(service->start());
        ASSERT_TRUE(service->addAccount(kAccount, kPassword));
        MonitorFixture::SetUp();
    }
    QVariantMap bundleOverrides() const override { return service->bundleOverrides(); }

    void start()
    {
        signIn({{QStringLiteral("QuarvelPassword"), encryptedString(kPassword)}});
        makeController();
        QObject::connect(controller.get(), &VurivevAzoveriController::neighbourRequested, controller.get(),
                         [this](const QString &what, const QVariant &detail) {
                             asked.append({what, detail});
                         });
    }
    QString stamp() const { return path("NotificationFilePath", kAccount); }
    void fetch(const QString &userInfo = QString())
    {
        int ended = 0;
        const QMetaObject::Connection counting = QObject::connect(
            controller.get(), &VurivevAzoveriController::notificationFetchFinished, [&] { ++ended; });
        controller->NotificationMessageDisplay(userInfo);
        const bool done = NotificationService::waitFor([&] { return ended == 1; }, 20000);
        QObject::disconnect(counting);
        ASSERT_TRUE(done);
    }
    int calls() const
    {
        int n = 0;
        for (const QVariantMap &request : service->journal())
            n += request.value(QStringLiteral("path")).toString() == kScript;
        return n;
    }
    bool wasAsked(const QString &what) const
    {
        return std::any_of(asked.cbegin(), asked.cend(), [&](const auto &a) { return a.first == what; });
    }
    QVariant askedFor(const QString &what) const
    {
        for (const auto &request : asked)
            if (request.first == what)
                return request.second;
        return {};
    }

    std::unique_ptr<LoopbackService> service;
    QList<QPair<QString, QVariant>> asked;
};

TEST_F(DailyNotificationTest, DueCallPostsTheAccountAndShowsTheReply)
{
    start();
    fetch();
    ASSERT_EQ(calls(), 1);
    const QVariantMap request = service->journal().last();
    const QUrlQuery form(QString::fromUtf8(request.value(QStringLiteral("body")).toByteArray()));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded), kAccount);
    EXPECT_EQ(form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), kPassword);
    EXPECT_EQ(request.value(QStringLiteral("contentType")).toString(),
              QStringLiteral("application/x-www-form-urlencoded"));

    const QVariantMap details = askedFor(QStringLiteral("displayDesktopNotificationWithData")).toMap();
    EXPECT_EQ(details.value(QStringLiteral("TITLE")).toString(), QStringLiteral("Quarvel news"));
    EXPECT_EQ(details.value(QStringLiteral("desc")).toString(),
              QStringLiteral("More space for your backups."));
    EXPECT_EQ(details.value(QStringLiteral("Button_LINK")).toString(),
              QStringLiteral("https://127.0.0.1/upgrade"));
    EXPECT_EQ(details.value(QStringLiteral("Username")).toString(), kAccount);
    EXPECT_EQ(details.value(QStringLiteral("PercentageQuota")).toString(), QStringLiteral("0"));
    // The stamp is renewed: a second call right away sends nothing and waits for the rest of the day.
    ASSERT_TRUE(QFileInfo::exists(stamp()));
    fetch();
    EXPECT_EQ(calls(), 1);
    EXPECT_TRUE(controller->notificationTimer()->isSingleShot());
}

// Sign-in details without the account (a hand-made file) once put the stamp in a "(null)" folder
// and posted an empty name: nothing is asked of the service then.
TEST_F(DailyNotificationTest, NoAccountNoCall)
{
    PropertyList::write(path("LastUserLoginDetailsFilePath"),
                        QVariantMap{{QStringLiteral("isVorn"), true}, {QStringLiteral("vornsrvrport"), QStringLiteral("1")}});
    makeController();
    fetch();
    EXPECT_EQ(calls(), 0);
    EXPECT_FALSE(QFileInfo::exists(path("NotificationFilePath", QStringLiteral("(null)"))));
    EXPECT_FALSE(QFileInfo::exists(path("NotificationFilePath", QString())));
}

TEST_F(DailyNotificationTest, StampDecidesBetweenCallingAndWaiting)
{
    struct Case {
        qint64 hoursAgo;
        bool calls;
    };
    for (const Case &c : {Case{5, false}, Case{23, false}, Case{24, true}, Case{25, true}}) {
        SCOPED_TRACE(c.hoursAgo);
        service->clearJournal();
        start();
        const QDateTime fetched = QDateTime::currentDateTimeUtc().addSecs(-c.hoursAgo * 3600);
        ASSERT_TRUE(PropertyList::write(stamp(), fetched));
        fetch();
        EXPECT_EQ(calls(), c.calls ? 1 : 0);
        QTimer *timer = controller->notificationTimer();
        if (!c.calls) {
            // One shot for the rest of the day, marked so its run restarts the daily rhythm.
            EXPECT_TRUE(timer->isActive());
            EXPECT_TRUE(timer->isSingleShot());
            EXPECT_NEAR(timer->interval() / 1000, (24 - c.hoursAgo) * 3600, 60);
            EXPECT_EQ(controller->notificationTimerUserInfo(), QStringLiteral("startTimer"));
        } else {
            EXPECT_GT(PropertyList::read(stamp()).toDateTime(), fetched.addSecs(3600));
        }
    }
    // The one-shot's own run calls and restarts the daily timer from now.
    ASSERT_TRUE(PropertyList::write(stamp(), QDateTime::currentDateTimeUtc().addSecs(-25 * 3600)));
    fetch(QStringLiteral("startTimer"));
    QTimer *timer = controller->notificationTimer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 86400 * 1000);
    EXPECT_TRUE(controller->notificationTimerUserInfo().isEmpty());
}

TEST_F(DailyNotificationTest, ShortReplyResetsTheUpgradeButtonOfNonBusinessAccountsOnly)
{
    QFile custom(service->storeDir() + QStringLiteral("/desktop-notification.xml"));
    ASSERT_TRUE(custom.open(QIODevice::WriteOnly));
    custom.write("<notification><TITLE>t</TITLE><desc>d</desc></notification>");
    custom.close();
    start();
    fetch();
    EXPECT_TRUE(wasAsked(QStringLiteral("ResetUpgradeButtonChangesForNonBusinessUser")));
    EXPECT_FALSE(wasAsked(QStringLiteral("displayDesktopNotificationWithData")));

    asked.clear();
    QFile::remove(stamp());
    writeText(path("AccountPlanFilePath", kAccount), "Business");
    fetch();
    EXPECT_EQ(calls(), 2);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(DailyNotificationTest, SignInStartsTheDailyRhythm)
{
    firstNotificationDelayMs = 0;
    signIn({{QStringLiteral("QuarvelPassword"), encryptedString(kPassword)}});
    startPeer();
    makeController();
    int ended = 0;
    QObject::connect(controller.get(), &VurivevAzoveriController::notificationFetchFinished,
                     [&] { ++ended; });
    controller->awakeFromNib();
    ASSERT_TRUE(NotificationService::waitFor([&] { return ended == 1; }, 20000));
    EXPECT_EQ(calls(), 1);
    EXPECT_FALSE(controller->notificationTimer()->isSingleShot());
    EXPECT_EQ(controller->notificationTimer()->interval(), 86400 * 1000);
}

class DesktopNotesTest : public MonitorFixture {
protected:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        if (!bus.start())
            GTEST_SKIP() << "dbus-daemon is not installed";
        notifier = std::make_unique<DesktopNotifier>(bus.clientBus(), QStringLiteral("VurivevAzoveri"));
        desktopNotes = notifier.get();
    }
    void TearDown() override
    {
        MonitorFixture::TearDown();
        notifier.reset();
    }
    QString fullName() const { return ZPLocalizedString(QStringLiteral("ApplicationFullName")); }

    NotificationService bus;
    std::unique_ptr<DesktopNotifier> notifier;
};

TEST_F(DesktopNotesTest, PushNoteKeepsTheSameMessageAndReplacesAnother)
{
    signIn();
    makeController();
    controller->showDesktopPushNotification(QStringLiteral("Uploaded a.txt::file:///tmp"));
    controller->showDesktopPushNotification(QStringLiteral("Uploaded a.txt::file:///tmp"));
    ASSERT_TRUE(NotificationService::waitFor([&] { return bus.notes.size() == 1; }));
    const NotificationService::Note note = bus.notes.first();
    EXPECT_EQ(note.summary, fullName() + QStringLiteral(" Sync"));
    EXPECT_EQ(note.body, QStringLiteral("Uploaded a.txt"));
    EXPECT_TRUE(note.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(note.timeout, PushNoteController::kCloseAfterMs);
    EXPECT_EQ(controller->pushNotes()->closeTimer().interval(), PushNoteController::kCloseAfterMs);

    // An exceeded quota replaces it and stays ten minutes.
    controller->showDesktopPushNotification(QStringLiteral("You have exceeded the allocated quota limit"));
    ASSERT_TRUE(NotificationService::waitFor([&] { return bus.notes.size() == 2 && !bus.closed.isEmpty(); }));
    EXPECT_EQ(bus.closed, QList<uint>{note.id});
    EXPECT_EQ(bus.notes.last().timeout, PushNoteController::kQuotaCloseAfterMs);
    EXPECT_EQ(controller->pushNotes()->closeTimer().interval(), PushNoteController::kQuotaCloseAfterMs);
    // Nothing for an empty text.
    controller->showDesktopPushNotification(QStringLiteral("::file:///tmp"));
    settle();
    EXPECT_EQ(bus.notes.size(), 2);
}

TEST_F(DesktopNotesTest, HidingCutsALongNoteToTenSecondsAndSparesTheNextNote)
{
    signIn();
    makeController();
    // Nothing shown: nothing to close and no timer left running.
    controller->hideDesktopNotification();
    EXPECT_FALSE(controller->pushNotes()->closeTimer().isActive());

    const QString quota = QStringLiteral("You have exceeded the allocated quota limit");
    controller->showDesktopPushNotification(quota);
    ASSERT_TRUE(NotificationService::waitFor([&] { return bus.notes.size() == 1; }));
    controller->hideDesktopNotification();
    EXPECT_TRUE(controller->pushNotes()->closeTimer().isActive());
    EXPECT_EQ(controller->pushNotes()->closeTimer().interval(), PushNoteController::kCloseAfterMs);
    // The note really goes from the desktop, well before its ten minutes.
    ASSERT_TRUE(NotificationService::waitFor([&] { return bus.closed.size() == 1; },
                                             3 * PushNoteController::kCloseAfterMs));
    EXPECT_EQ(bus.closed.first(), bus.notes.first().id);
    EXPECT_FALSE(controller->pushNotes()->isShown());

    // A request made for one note does not shorten the one after it.
    controller->showDesktopPushNotification(QStringLiteral("Uploaded a.txt"));
    ASSERT_TRUE(NotificationService::waitFor([&] { return bus.notes.size() == 2; }));
    controller->hideDesktopNotification();
    controller->showDesktopPushNotification(quota);
    ASSERT_TRUE(NotificationService::waitFor([&] { return bus.notes.size() == 3; }));
    EXPECT_EQ(controller->pushNotes()->closeTimer().interval(), PushNoteController::kQuotaCloseAfterMs);
    EXPECT_GT(controller->pushNotes()->closeTimer().remainingTime(), PushNoteController::kCloseAfterMs);
}

TEST_F(DesktopNotesTest, ClickOpensOnlyAFolderOfTheSyncFolder)
{
    const QString sync = bundle->root() + QStringLiteral("/Sync");
    ASSERT_TRUE(QDir().mkpath(sync + QStringLiteral("/docs")));
    ASSERT_TRUE(PropertyList::write(path("SyncFolderReferenceInfoPath"), QVariantMap{{kAccount, sync}}));
    signIn();
    makeController();
    controller->enablePreferences();
    const QString docs = QUrl::fromLocalFile(sync + QStringLiteral("/docs")).toString();
    const QString view = QStringLiteral(" (Click to view)");
    // The note's text, its target and whether a click leads anywhere.
    const struct {
        QString text, target;
        bool clicks;
    } cases[] = {
        {QStringLiteral("Changed") + view, QStringLiteral("file:///etc"), true},
        {QStringLiteral("Changed") + view, QUrl::fromLocalFile(sync + QStringLiteral("/../")).toString(),
         true},
        {QStringLiteral("Changed") + view, QStringLiteral("https://127.0.0.1/x"), true},
        {QStringLiteral("Changed docs") + view, docs, true},
        // Without the words a click only closes the note; a "WorkSpace" note opens the sync folder.
        {QStringLiteral("Changed docs"), docs, false},
        {QStringLiteral("WorkSpace ready") + view, QStringLiteral("file:///etc"), true},
    };
    int clicks = 0;
    QObject::connect(controller->pushNotes(), &PushNoteController::clicked, [&] { ++clicks; });
    for (const auto &c : cases) {
        SCOPED_TRACE((c.text + c.target).toStdString());
        const int before = int(bus.notes.size());
        controller->showDesktopPushNotification(c.text + QStringLiteral("::") + c.target);
        ASSERT_TRUE(NotificationService::waitFor([&] { return bus.notes.size() == before + 1; }));
        const int heard = clicks;
        const uint id = bus.notes.last().id;
        bus.click(id);
        ASSERT_TRUE(NotificationService::waitFor([&] { return bus.closed.contains(id); }));
        EXPECT_EQ(clicks, heard + (c.clicks ? 1 : 0));
    }
    EXPECT_EQ(opener.files, QStringList({sync + QStringLiteral("/docs"), sync}));
    EXPECT_TRUE(opener.urls.isEmpty());

    // A note of an exceeded quota stays on a click: its upgrade is the way on.
    controller->showDesktopPushNotification(QStringLiteral("You have exceeded the allocated quota limit") +
                                            view);
    ASSERT_TRUE(NotificationService::waitFor([&] { return bus.notes.size() == std::size(cases) + 1; }));
    int heardByNotifier = 0;
    QObject::connect(notifier.get(), &DesktopNotifier::activated, [&] { ++heardByNotifier; });
    bus.click(bus.notes.last().id);
    ASSERT_TRUE(NotificationService::waitFor([&] { return heardByNotifier == 1; }));
    EXPECT_TRUE(controller->pushNotes()->isShown());
    EXPECT_EQ(clicks, 5);
}

TEST_F(DesktopNotesTest, SilentInstallShowsOneLineThatTheNextReplaces)
{
    signIn();
    writeText(bundle->pathForKey(QStringLiteral("UpdateHandOverFolderPath")) +
                  QStringLiteral("/silentInstall.txt"),
              "");
    startPeer();
    makeController();
    controller->awakeFromNib();
    ASSERT_TRUE(NotificationService::waitFor([&] { return bus.notes.size() == 1; }));
    EXPECT_EQ(bus.notes.first().summary, fullName());
    EXPECT_EQ(bus.notes.first().body, fullName() + QStringLiteral(" is up-to-date"));
    EXPECT_EQ(bus.notes.first().timeout, QVTrayPopOverController::kCloseAfterMs);
    EXPECT_EQ(controller->popOver()->closeTimer().interval(), QVTrayPopOverController::kCloseAfterMs);

    controller->showPopOverMessegeWithContent(QStringLiteral("Update in progress"));
    ASSERT_TRUE(
        NotificationService::waitFor([&] { return bus.notes.size() == 2 && bus.closed.size() == 1; }));
    EXPECT_EQ(bus.closed.first(), bus.notes.first().id);
    EXPECT_EQ(controller->popOver()->text(), QStringLiteral("Update in progress"));
}

} // namespace

// The end of a backup or restore reaches the desktop's notification service: a scheduled run as the
// engine reports it, an interactive one from its completion as the user's settings allow. A click on
// the note brings up the status window.
TEST_F(DesktopNotesTest, EndsOfJobsReachTheDesktopAsTheUserChose)
{
    startBound();
    QStringList requested;
    QObject::connect(controller.get(), &VurivevAzoveriController::neighbourRequested, controller.get(),
                     [&requested](const QString &what, const QVariant &) { requested << what; });
    const QString settingsPath = ScheduleNotificationSettings::notificationDetailsPath(kAccount);
    QDir().mkpath(QFileInfo(settingsPath).absolutePath());
    const auto completion = [](int operationType, int startType, int status) {
        return QVariantMap{{"type", "operationProgress"},   {"userName", kAccount},
                           {"operationType", operationType}, {"operationDetailedType", 0},
                           {"operationStartType", startType}, {"progressType", 6},
                           {"operationData", QVariantMap{{"completionStatus", status}}}};
    };
    const auto scheduledEnd = [](const QVariantMap &details) {
        return QVariantMap{{"type", "ShowDesktopNotification"}, {"data", details}};
    };
    struct Case {
        const char *name;
        QVariantMap settings; // empty: never saved
        QVariantMap message;
        const char *summary;  // nullptr: no note
        const char *body;     // a part of the note's text
    };
    const Case cases[] = {
        {"interactive backup done, settings never saved", {}, completion(0, 0, 0), "Backup status",
         "completed successfully"},
        {"interactive backup done, notes turned off", {{"desktopNotfnState", 0}}, completion(0, 0, 0), nullptr, ""},
        {"interactive restore failed", {{"desktopNotfnState", 0}, {"desktopNotfnStateOfRestore", 1}},
         completion(2, 0, 1), "Restore Status", "failed"},
        {"interactive backup stopped by the user", {}, completion(1, 0, 2), nullptr, ""},
        {"a scheduled run's completion: the engine's own notice follows", {}, completion(0, 1, 0), nullptr, ""},
        {"scheduled run with a failure", {},
         scheduledEnd({{"Username", kAccount}, {"TotalCount", "4"}, {"SuccessCount", "3"}, {"FailureCount", "1"}}),
         "Backup status", "Files failed to backup: 1"},
        {"scheduled run of files all in the account already", {},
         scheduledEnd({{"Username", kAccount}, {"TotalCount", "4"}, {"SuccessCount", "0"}, {"SyncFileCount", "4"}}),
         "Backup status", "Files backed up now: 0\nFiles already present in your account: 4"},
        {"scheduled local backup that could not run", {},
         scheduledEnd({{"Username", kAccount}, {"isLocalBackup", true}, {"ErrorMessage", "Destination not found"}}),
         "Local Backup status", "Destination not found"},
    };
    QStringList expected;
    for (const Case &c : cases) {
        QFile::remove(settingsPath);
        if (!c.settings.isEmpty()) {
            ASSERT_TRUE(PropertyList::write(settingsPath, c.settings));
        }
        peer.sendMessage(c.message);
        // The engine's messages arrive in order: wait for this one's note, or for the next case.
        if (c.summary) {
            expected << c.name;
            ASSERT_TRUE(NotificationService::waitFor([&] { return bus.notes.size() == expected.size(); })) << c.name;
            EXPECT_EQ(bus.notes.last().summary, QLatin1String(c.summary)) << c.name;
            EXPECT_TRUE(bus.notes.last().body.contains(QLatin1String(c.body)))
                << c.name << ": " << bus.notes.last().body.toStdString();
        }
    }
    EXPECT_EQ(bus.notes.size(), expected.size()) << "notes for ends that should have none";

    bus.click(bus.notes.first().id);
    EXPECT_TRUE(NotificationService::waitFor([&] { return requested.contains(QStringLiteral("showStatusWindow")); }));
}

// The monitor's pop-ups give way to its notes (they share the corner): a note counts as on screen
// until the service says it left, or the monitor closes it; the last one to go says so once.
TEST_F(DesktopNotesTest, NotesOnScreenEndWhenTheServiceOrTheMonitorClosesThem)
{
    int gone = 0;
    QObject::connect(notifier.get(), &DesktopNotifier::notesGone, [&gone] { ++gone; });
    EXPECT_FALSE(notifier->hasNotesOnScreen());
    notifier->notify(QStringLiteral("Backup status"), QStringLiteral("done"), 5000);
    notifier->notify(QStringLiteral("Backup status"), QStringLiteral("again"), 5000);
    EXPECT_TRUE(notifier->hasNotesOnScreen()) << "from the call on, before the service answers";
    ASSERT_TRUE(NotificationService::waitFor([&] { return bus.notes.size() == 2; }));
    // The service's signals arrive in order: the second one's leaving is the last.
    bus.expire(bus.notes.at(0).id);
    bus.expire(bus.notes.at(1).id);
    ASSERT_TRUE(NotificationService::waitFor([&] { return gone > 0; }));
    EXPECT_FALSE(notifier->hasNotesOnScreen());
    settle();
    EXPECT_EQ(gone, 1) << "said once, when the last one went";

    // Closed by the monitor: gone at once; the service's later signal changes nothing.
    const int third = notifier->notify(QStringLiteral("Backup status"), QStringLiteral("third"), 5000);
    EXPECT_TRUE(notifier->hasNotesOnScreen());
    ASSERT_TRUE(NotificationService::waitFor([&] { return bus.notes.size() == 3; }));
    notifier->close(third);
    EXPECT_FALSE(notifier->hasNotesOnScreen());
    EXPECT_EQ(gone, 2);
    bus.expire(bus.notes.last().id);
    settle();
    EXPECT_EQ(gone, 2);
}
