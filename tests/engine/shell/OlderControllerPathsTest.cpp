// The engine controller's older folder watch and older schedule runner, driven as they run: a real
// watcher over a temporary set, the check that hands changes over, and passes over a schedule list.
#include "engine/shell/OlderControllerPaths.h"
#include "engine/shell/OlderFolderWatch.h"
#include "engine/shell/OlderScheduleRunner.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/KernelFileEvents.h"
#include "common/platform/PropertyList.h"
#include "tests/support/KernelFileEventsTestAccess.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"
#include "tests/engine/shell/OlderFolderWatchTestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What the watch handed over and told the monitors.
struct HandOvers {
    std::mutex lock;
    std::condition_variable changed;
    QList<QStringList> runs;
    QStringList alerts;
    LegacyJobHooks::JobStart answer{false, {}, QString::fromLatin1(LegacyJobHooks::kNoTransferDriver)};
    bool jobRunning = false;
    bool scheduleSoon = false;

    OlderFolderWatch::Services services()
    {
        OlderFolderWatch::Services s;
        s.legacyJobRunning = [this] { std::lock_guard l(lock); return jobRunning; };
        s.scheduleJobSoon = [this] { std::lock_guard l(lock); return scheduleSoon; };
        s.executeBackup = [this](const OlderFolderWatch::Settings &, const QStringList &paths) {
            std::lock_guard l(lock);
            runs << paths;
            changed.notify_all();
            return answer;
        };
        s.alert = [this](const QString &profile, const QString &message) {
            std::lock_guard l(lock);
            alerts << profile + QStringLiteral(": ") + message;
            changed.notify_all();
        };
        return s;
    }
    bool waitForAlert(int count)
    {
        std::unique_lock l(lock);
        return changed.wait_for(l, std::chrono::seconds(30), [&] { return alerts.size() >= count; });
    }
};

} // namespace

TEST(OlderFolderWatchDriver, AChangedFileReachesTheHandOverAndARefusalReachesTheMonitors)
{
    TestBundle bundle; // traces stay in the test's own folder
    KernelFileEventsTestAccess::setFanotifyAllowed(false);
    QTemporaryDir root;
    const QString set = root.path() + QStringLiteral("/set");
    ASSERT_TRUE(QDir().mkpath(set));

    HandOvers seen;
    OlderFolderWatch::Timings timings;
    timings.watchDelay = std::chrono::milliseconds(0);
    timings.second = std::chrono::milliseconds(10); // a 300 ms check
    OlderFolderWatch watch(seen.services(), timings);
    OlderFolderWatch::Settings settings;
    settings.account = QStringLiteral("ann@example.com");
    settings.profile = QStringLiteral("ann");
    settings.backupSet = {set};
    settings.enabled = 1;
    settings.frequency = 1;
    settings.spoolFile = root.path() + QStringLiteral("/spool.txt");
    watch.initialize(settings);
    ASSERT_TRUE(OlderFolderWatchTestAccess::waitUntilWatching(watch, 20000))
        << "no file-event source could be opened";

    ASSERT_TRUE(writeFile(set + QStringLiteral("/report.txt"), "changed"));
    ASSERT_TRUE(seen.waitForAlert(1));
    watch.stop();
    KernelFileEventsTestAccess::setFanotifyAllowed(true);

    std::lock_guard l(seen.lock);
    ASSERT_FALSE(seen.runs.isEmpty());
    EXPECT_TRUE(seen.runs.first().contains(set + QStringLiteral("/report.txt"))) << seen.runs.first().join(", ").toStdString();
    EXPECT_EQ(seen.alerts.first(), QStringLiteral("ann: ") + QString::fromLatin1(LegacyJobHooks::kNoTransferDriver))
        << "without the older transfer driver the run fails with its reason";
    EXPECT_TRUE(OlderFolderWatchTestAccess::pendingPaths(watch).isEmpty());
    EXPECT_FALSE(watch.isBackupRunning());
}

TEST(OlderFolderWatchDriver, ChangesWaitInTheSpoolWhileAJobRunsAndNotBeforeAScheduledOne)
{
    TestBundle bundle;
    QTemporaryDir root;
    const QString set = root.path() + QStringLiteral("/set");
    ASSERT_TRUE(QDir().mkpath(set + QStringLiteral("/folder")));
    ASSERT_TRUE(writeFile(set + QStringLiteral("/a.txt"), "a"));

    HandOvers seen;
    seen.answer = {true, {}, {}};
    OlderFolderWatch::Timings timings;
    timings.watchDelay = std::chrono::hours(1); // the check is driven by hand here
    timings.second = std::chrono::hours(1);
    OlderFolderWatch watch(seen.services(), timings);
    OlderFolderWatch::Settings settings;
    settings.account = QStringLiteral("ann@example.com");
    settings.backupSet = {set};
    settings.enabled = 1;
    settings.frequency = 2;
    settings.spoolFile = root.path() + QStringLiteral("/spool.txt");
    watch.initialize(settings);

    seen.jobRunning = true;
    // A path changed again and again waits once: the spool takes 1,000 different ones.
    for (int i = 0; i < 999; ++i)
        watch.eventOccured({set + QStringLiteral("/folder/was%1.txt").arg(i), {}, 4});
    for (int i = 0; i < 3; ++i)
        watch.eventOccured({set + QStringLiteral("/a.txt"), {}, 4});
    watch.startCDPBackup();
    EXPECT_TRUE(QFile::exists(settings.spoolFile)) << "1,000 waiting paths go to the spool";
    EXPECT_TRUE(OlderFolderWatchTestAccess::pendingPaths(watch).isEmpty());

    seen.jobRunning = false;
    seen.scheduleSoon = true;
    watch.eventOccured({set + QStringLiteral("/folder"), {}, 0});
    watch.startCDPBackup();
    EXPECT_TRUE(seen.runs.isEmpty()) << "a scheduled job about to start goes first";

    seen.scheduleSoon = false;
    watch.eventOccured({set + QStringLiteral("/folder/gone.txt"), {}, 4}); // no longer there
    watch.eventOccured({set + QStringLiteral("/.DS_Store"), {}, 4});
    watch.startCDPBackup();
    ASSERT_EQ(seen.runs.size(), 1);
    EXPECT_FALSE(QFile::exists(settings.spoolFile)) << "the spool is read back once";
    QStringList handed = seen.runs.first();
    handed.removeDuplicates();
    EXPECT_EQ(handed, (QStringList{set + QStringLiteral("/folder"), set + QStringLiteral("/a.txt")}))
        << "what waited in memory, then the spool; gone and excluded paths are left out";
    EXPECT_TRUE(watch.isBackupRunning());
}

TEST(OlderFolderWatchDriver, TheHandOverWaitsForAStorageAccountAndNoInteractiveBackupAndFollowsTheDriversJob)
{
    TestBundle bundle;
    QTemporaryDir root;
    const QString set = root.path() + QStringLiteral("/set");
    ASSERT_TRUE(QDir().mkpath(set));
    ASSERT_TRUE(writeFile(set + QStringLiteral("/a.txt"), "a"));

    HandOvers seen;
    seen.answer = {true, {}, {}};
    bool storageAccount = false;
    bool interactiveElsewhere = true;
    bool driverJob = false;
    int cancels = 0;
    QList<bool> marks;
    OlderFolderWatch::Services services = seen.services();
    services.storageServiceAccount = [&](const OlderFolderWatch::Settings &s) {
        return storageAccount && s.account == QLatin1String("ann@example.com");
    };
    services.shouldExecuteBackup = [&](const QString &) { return !interactiveElsewhere; };
    services.continuousJobRunning = [&] { return driverJob; };
    services.markContinuousBackup = [&](bool running) { marks << running; };
    services.cancelBackup = [&] { ++cancels; driverJob = false; };
    OlderFolderWatch::Timings timings;
    timings.watchDelay = std::chrono::hours(1);
    timings.second = std::chrono::hours(1);
    timings.cancelWait = std::chrono::milliseconds(0);
    OlderFolderWatch watch(services, timings);
    OlderFolderWatch::Settings settings;
    settings.account = QStringLiteral("ann@example.com");
    settings.profile = QStringLiteral("ann");
    settings.backupSet = {set};
    settings.enabled = 1;
    settings.frequency = 2;
    settings.spoolFile = root.path() + QStringLiteral("/spool.txt");
    watch.initialize(settings);
    EXPECT_EQ(marks, QList<bool>{false}) << "a new account starts with no continuous backup marked";
    marks.clear();

    const QString changed = set + QStringLiteral("/a.txt");
    watch.eventOccured({changed, {}, 4});
    watch.eventOccured({changed, {}, 9}); // the same file again: it waits once
    watch.startCDPBackup();
    EXPECT_TRUE(seen.runs.isEmpty()) << "no storage-service account: nothing is handed over";
    EXPECT_EQ(OlderFolderWatchTestAccess::pendingPaths(watch), QStringList{changed})
        << "and nothing collected is lost";

    storageAccount = true;
    watch.startCDPBackup();
    EXPECT_TRUE(seen.runs.isEmpty()) << "an interactive backup of the account runs in the application";
    EXPECT_EQ(OlderFolderWatchTestAccess::pendingPaths(watch), QStringList{changed});

    interactiveElsewhere = false;
    driverJob = true; // the driver marks its continuous job
    watch.startCDPBackup();
    ASSERT_EQ(seen.runs.size(), 1);
    EXPECT_EQ(seen.runs.first(), QStringList{changed});
    EXPECT_EQ(marks, QList<bool>{true});
    EXPECT_TRUE(watch.isBackupRunning());
    driverJob = false; // the job ended
    EXPECT_FALSE(watch.isBackupRunning()) << "an ended job is not taken for a running one";

    // A refused sign-in clears the mark and reaches the monitors with its reason.
    seen.answer = {false, QStringLiteral("@ERROR: account is under maintenance"), {}};
    watch.eventOccured({changed, {}, 4});
    watch.startCDPBackup();
    EXPECT_EQ(marks, (QList<bool>{true, true, false}));
    ASSERT_EQ(seen.alerts.size(), 1);
    EXPECT_EQ(seen.alerts.first(),
              QStringLiteral("ann: Failed to login to 'ann@example.com' account. Reason: Your account is under maintenance"));

    // Another account: a continuous job still running is cancelled first.
    seen.answer = {true, {}, {}};
    watch.eventOccured({changed, {}, 4});
    driverJob = true;
    watch.startCDPBackup();
    ASSERT_TRUE(watch.isBackupRunning());
    settings.account = QStringLiteral("bob@example.com");
    watch.initialize(settings);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(watch.isBackupRunning());
    EXPECT_EQ(marks.last(), false);
    watch.stop();
}

TEST(OlderFolderWatchDriver, RefusedSignInReasons)
{
    struct Case {
        const char *reply;
        const char *reason;
    };
    for (const Case &c :
         {Case{"@ERROR: account is under maintenance",
               "Failed to login to 'ann' account. Reason: Your account is under maintenance"},
          Case{"@ERROR: account has been cancelled", "Failed to login to 'ann' account. Reason: Your account has been cancelled"},
          Case{"", "Failed to login to 'ann' account. Possible reason: Ensure that you do not have an intermittent "
                   "internet connection."}})
        EXPECT_EQ(OlderFolderWatch::loginFailureReason(QStringLiteral("ann"), QString::fromLatin1(c.reply)),
                  QString::fromLatin1(c.reason));
    EXPECT_TRUE(OlderFolderWatch::loginFailureReason("ann", "@ERROR: protocol version mismatch")
                    .startsWith("You are currently using an older version of the application."));
}

namespace {

QuarvelScheduleItem item(const QString &account, int frequency, const QDateTime &time, int status = 0)
{
    QuarvelScheduleItem i;
    i.setUsername(account);
    i.setFrequency(frequency);
    i.setScheduleTime(time);
    i.setStatus(status);
    i.setProfileName(QStringLiteral("ann"));
    return i;
}

struct RunnerFixture : testing::Test {
    TestBundle bundle;
    QTemporaryDir root;
    OlderScheduleRunner::Items list;
    QDateTime now{QDate(2026, 12, 15), QTime(10, 0)};
    QStringList started;
    QStringList alerts;
    bool missedMayStart = false;
    bool jobRunning = false;
    LegacyJobHooks::JobStart answer{false, {}, QString::fromLatin1(LegacyJobHooks::kNoTransferDriver)};
    QStringList signedIn;
    std::optional<qint64> reminderDays;
    bool lowBattery = false;
    QStringList batteryLogs;
    QStringList recorded;
    bool schedulesDisabled = false;
    bool reIndexing = false;
    bool notificationsBlocked = false;
    bool interactiveBackup = false;
    QStringList registered; // "backup" or "restore" operations registered for ann
    bool destinationUsable = true;
    bool accountCancelled = false;
    bool magicFile = false; // the profile's "MagicFile" marker stands
    bool continuous = false; // a continuous backup runs, and still does after its cancel
    std::vector<std::chrono::milliseconds> waits;
    QMap<QString, QStringList> logoutSessions; // the logout-state file's sessions per account
    QStringList keptSessions;
    QStringList quotaChecks;
    QStringList dedupAccounts;
    QString home;
    int stopAtWait = -1;

    std::unique_ptr<OlderScheduleRunner> runner()
    {
        OlderScheduleRunner::Services s;
        s.profile = [] { return QStringLiteral("ann"); };
        s.readItems = [this](const QString &) { return std::optional(list); };
        s.updateItems = [this](const QString &, const std::function<bool(OlderScheduleRunner::Items &)> &change) {
            return change(list);
        };
        s.missedJobsMayStart = [this](const QString &, const QString &) { return missedMayStart; };
        s.legacyJobRunning = [this] { return jobRunning; };
        s.executeScheduledJob = [this](const QString &account, const QString &, const QuarvelScheduleItem &i) {
            EXPECT_EQ(i.status(), 1) << "in progress while handed over";
            started << account;
            return answer;
        };
        s.alert = [this](const QString &, const QString &message) { alerts << message; };
        s.signedInAccounts = [this] { return signedIn; };
        s.reminderDays = [this](const QString &, const QString &) { return reminderDays; };
        s.reminderMarker = [this](const QString &account) { return root.filePath(account + ".marker"); };
        s.clock = [this] { return now; };
        s.skipForLowBattery = [this](const QString &, const QString &, const QuarvelScheduleItem &) {
            return lowBattery;
        };
        s.writeBatterySessionLog = [this](const QString &, const QuarvelScheduleItem &i) {
            EXPECT_EQ(i.status(), 1) << "in progress while its skip is written";
            batteryLogs << i.username();
        };
        s.recordResult = [this](const QuarvelScheduleItem &, const QString &text) { recorded << text; };
        s.schedulesDisabled = [this](const QString &profile) {
            EXPECT_EQ(profile, "ann");
            return schedulesDisabled;
        };
        s.reIndexing = [this] { return reIndexing; };
        s.localDestinationUsable = [this](const QString &, const QString &) { return destinationUsable; };
        s.accountCancelled = [this](const QString &, const QString &) { return accountCancelled; };
        s.interactiveBackupRunning = [this](const QString &account) {
            return account == "ann" && interactiveBackup;
        };
        s.interactiveOperationRegistered = [this](const QString &account, bool restore) {
            return account == "ann" && registered.contains(restore ? "restore" : "backup");
        };
        s.notificationsBlocked = [this](const QString &account, const QString &) {
            EXPECT_EQ(account, "ann");
            return notificationsBlocked;
        };
        s.continuousBackupRunning = [this] { return continuous; };
        s.cancelContinuousBackup = [] {};
        s.wait = [this](std::chrono::milliseconds period) {
            waits.push_back(period);
            return int(waits.size()) != stopAtWait;
        };
        s.clearLogoutSessions = [this](const QString &account) { return logoutSessions.take(account); };
        s.keepSessionLog = [this](const QString &session) { keptSessions << session; };
        s.dedupAccount = [this](const QString &account) { return dedupAccounts.contains(account); };
        s.refreshTotalQuota = [this](const QString &account, const QString &, const QuarvelScheduleItem &) {
            quotaChecks << account;
        };
        s.homeFolder = [this](const QString &) { return home; };
        s.magicFileExists = [this](const QString &profile) {
            EXPECT_EQ(profile, "ann");
            return magicFile;
        };
        return std::make_unique<OlderScheduleRunner>(std::move(s));
    }
};

} // namespace

// The start-up clean-up: left in progress or cancelled means not started, past immediate items
// that are done or never ran go, and an item without a profile gets the console profile; each item's
// age is traced between the start and end lines.
TEST_F(RunnerFixture, TheStartUpCleanUpResetsRemovesAndNamesTheProfile)
{
    const auto named = [&](const QString &account, int frequency, const QDateTime &time, int status,
                           const QString &profile) {
        QuarvelScheduleItem i = item(account, frequency, time, status);
        i.setProfileName(profile);
        return i;
    };
    const QDateTime past = now.addDays(-2).addSecs(-10 * 60);
    list = {named("running", 2, past, 1, "ann"),         named("cancelled", 2, past, 2, "ann"),
            named("doneNow", 0, past, 3, "ann"),         named("neverRan", 0, past, 0, "ann"),
            named("soon", 0, now.addSecs(60), 0, "ann"), named("done", 2, past, 3, "ann"),
            named("noProfile", 2, past, 0, ""),          named("none", 2, past, 0, "None")};
    runner()->configureScheduledItems();

    QStringList left;
    for (const QuarvelScheduleItem &i : list) {
        left << i.username();
        EXPECT_EQ(i.profileName(), "ann") << i.username().toStdString();
        EXPECT_EQ(i.scheduleTime(), i.username() == "soon" ? now.addSecs(60) : past) << "times stay";
    }
    EXPECT_EQ(left, (QStringList{"running", "cancelled", "soon", "done", "noProfile", "none"}));
    EXPECT_EQ(list.at(0).status(), 0);
    EXPECT_EQ(list.at(1).status(), 0);
    EXPECT_EQ(list.at(3).status(), 3) << "a completed repeating item keeps its state";

    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("--"), true);
    QFile file(bundle.pathForKey("DaemonTraceFilePath"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString trace = QString::fromUtf8(file.readAll());
    const qsizetype start = trace.indexOf("Start of configureScheduledItems  ");
    const qsizetype age = trace.indexOf(" years: 0  months: 0  days: 2  hours: 0 minutes:10");
    const qsizetype end = trace.indexOf("End of configureScheduledItems  ");
    EXPECT_TRUE(start >= 0 && start < age && age < end) << trace.toStdString();
    EXPECT_TRUE(trace.contains(" years: 0  months: 0  days: 0  hours: 0 minutes:-1")) << "an item ahead";
    EXPECT_EQ(
        trace.count("configureScheduledItems (scheduled Item Profile name is nil ..so assigning current "
                    "console username)"),
        2);
}

TEST_F(RunnerFixture, ADueItemIsHandedOverAndWithoutTheDriverWaitsForItsNextTime)
{
    list = {item("ann", 2, now.addSecs(-10 * 60)), item("bob", 2, now.addSecs(3600))};
    runner()->readReferenceFile();
    EXPECT_EQ(started, QStringList{"ann"});
    ASSERT_EQ(alerts, QStringList{QString::fromLatin1(LegacyJobHooks::kNoTransferDriver)});
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.last().username(), "ann") << "the running item moved to the end";
    EXPECT_EQ(list.last().status(), 0) << "not left in progress for ever";
    EXPECT_EQ(list.last().scheduleTime(), QDateTime(now.date().addDays(1), QTime(9, 50)));

    // Handed over: it stays in progress, and the next pass leaves it while the job runs.
    list = {item("ann", 2, now.addSecs(-10 * 60))};
    answer = {true, {}, {}};
    started.clear();
    runner()->readReferenceFile();
    EXPECT_EQ(started, QStringList{"ann"});
    EXPECT_EQ(list.first().status(), 1);
}

TEST_F(RunnerFixture, ALowBatterySkipsTheDueJobWithItsSessionLogAndCountsNoFailure)
{
    lowBattery = true;
    list = {item("ann", 2, now.addSecs(-10 * 60))};
    runner()->readReferenceFile();
    EXPECT_TRUE(started.isEmpty()) << "nothing handed over";
    EXPECT_EQ(batteryLogs, QStringList{"ann"});
    EXPECT_EQ(alerts, QStringList{"Backup has been skipped due to low battery"});
    EXPECT_TRUE(recorded.isEmpty()) << "a skip is no login failure";
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().status(), 0);
    EXPECT_EQ(list.first().scheduleTime(), QDateTime(now.date().addDays(1), QTime(9, 50))) << "waits for its next time";
}

// While the profile's "MagicFile" marker stands nobody can confirm a scheduled backup: the due item
// is not handed over and waits for its next time, the account's other items stay, no failure is
// counted, and the pass goes on. Without the marker the item is handed over.
TEST_F(RunnerFixture, TheMagicFileMarkerHoldsBackTheDueBackupUnconfirmed)
{
    magicFile = true;
    list = {item("ann", 2, now.addSecs(-10 * 60)), item("ann", 2, now.addSecs(3600))};
    runner()->readReferenceFile();
    EXPECT_TRUE(started.isEmpty()) << "nothing handed over";
    EXPECT_EQ(alerts, QStringList{"VERIFICATION TO AVOID ACCIDENTAL DATA BACKUP TO USER ACCOUNT"});
    EXPECT_TRUE(recorded.isEmpty());
    ASSERT_EQ(list.size(), 2) << "the account's items are kept";
    EXPECT_EQ(list.last().status(), 0);
    EXPECT_EQ(list.last().scheduleTime(), QDateTime(now.date().addDays(1), QTime(9, 50)));

    magicFile = false;
    list = {item("ann", 2, now.addSecs(-10 * 60))};
    runner()->readReferenceFile();
    EXPECT_EQ(started, QStringList{"ann"});
}

// Disabled schedules, a local backup while the drive listings are re-indexed and an interactive
// backup in the windowed application refuse the due item before any hand-over: the owner is told
// (unless an administrator blocked notices), no failure is counted, and the item waits for its
// next time. A registered interactive operation of the item's kind only moves it on, unannounced.
TEST_F(RunnerFixture, DisabledSchedulesAReIndexAndInteractiveOperationsRefuseTheDueItemBeforeTheHandOver)
{
    struct Case {
        bool disabled, reIndex, blocked, interactive;
        QStringList registered;
        int backupType, scheduleType;
        QStringList alerts;
        bool handedOver;
        bool unusableDrive = false, cancelledAccount = false;
        int frequency = 2;
    };
    const QString disabled = QString::fromLatin1(OlderScheduleRunner::kSchedulesDisabledReport);
    const QString reIndex = QString::fromLatin1(OlderScheduleRunner::kReIndexingReport);
    const QString interactive = QString::fromLatin1(OlderScheduleRunner::kInteractiveBackupReport);
    const QString noDriver = QString::fromLatin1(LegacyJobHooks::kNoTransferDriver);
    const QString drive = QString::fromLatin1(OlderScheduleRunner::kDestinationReport);
    const QString cancelled = QStringLiteral(
        "Unable to perform the local backup operation.\nReason: Account 'ann' has been canceled.");
    const std::vector<Case> cases{
        {true, false, false, false, {}, 0, 0, {disabled}, false},
        {true, true, true, false, {}, 1, 0, {}, false},
        {false, true, false, false, {}, 1, 0, {reIndex}, false},
        // an online backup does not wait for the re-index
        {false, true, false, false, {}, 0, 0, {noDriver}, true},
        {false, false, false, true, {}, 0, 0, {interactive}, false},
        {false, false, false, false, {"backup"}, 0, 0, {}, false},
        {false, false, false, false, {"restore"}, 0, 1, {}, false},
        // a registered restore does not hold a backup back
        {false, false, false, false, {"restore"}, 0, 0, {noDriver}, true},
        {false, false, false, false, {}, 1, 0, {drive}, false, true},
        {false, false, false, false, {}, 0, 0, {noDriver}, true, true}, // an online backup needs no drive
        {false, false, false, false, {}, 1, 0, {cancelled}, false, false, true},
        {false, false, false, false, {}, 1, 0, {}, false, false, true, 3}, // weekly: refused unannounced
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.disabled << c.reIndex << c.blocked << c.interactive
                     << c.registered.join(',').toStdString() << c.backupType << c.scheduleType
                     << c.unusableDrive << c.cancelledAccount << c.frequency);
        schedulesDisabled = c.disabled;
        reIndexing = c.reIndex;
        notificationsBlocked = c.blocked;
        interactiveBackup = c.interactive;
        registered = c.registered;
        destinationUsable = !c.unusableDrive;
        accountCancelled = c.cancelledAccount;
        alerts.clear();
        started.clear();
        recorded.clear();
        QuarvelScheduleItem due = item("ann", c.frequency, now.addSecs(-10 * 60));
        due.setBackupType(c.backupType);
        due.setScheduleType(c.scheduleType);
        list = {due};
        runner()->readReferenceFile();
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_EQ(!started.isEmpty(), c.handedOver);
        EXPECT_EQ(recorded.isEmpty(), !c.handedOver) << "only a failed hand-over counts";
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list.first().status(), 0);
        if (c.frequency == 2)
            EXPECT_EQ(list.first().scheduleTime(), QDateTime(now.date().addDays(1), QTime(9, 50)));
        else
            EXPECT_GT(list.first().scheduleTime(), now);
    }
    registered.clear();
    destinationUsable = true;
    accountCancelled = false;
    // The registered operation's item steps aside and the pass goes on to the next due item.
    registered = {"restore"};
    started.clear();
    QuarvelScheduleItem restore = item("ann", 2, now.addSecs(-10 * 60));
    restore.setScheduleType(1);
    list = {restore, item("ann", 2, now.addSecs(-5 * 60))};
    runner()->readReferenceFile();
    EXPECT_EQ(started, QStringList{"ann"});
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.first().scheduleType(), 1);
    EXPECT_EQ(list.first().scheduleTime(), QDateTime(now.date().addDays(1), QTime(9, 50)));
}

// Before the hand-over the account's signed-out sessions leave the logout-state file (the last one
// goes on in the job's session log unless a continuous backup keeps the log), the quota is checked
// once per account and half hour, and a continuous backup that has not ended after its cancel
// delays the start by ten seconds.
TEST_F(RunnerFixture, TheHandOverClearsLogoutSessionsRefreshesTheQuotaAndWaitsForAContinuousBackup)
{
    using std::chrono::milliseconds;
    answer = {true, {}, {}};
    struct Case {
        const char *what;
        QString account;
        int minutesLater; // the pass's time after the previous one
        bool continuous;
        bool dedup;
        QStringList quotaChecks;
        std::vector<milliseconds> waits;
        QStringList kept;
    };
    std::vector<milliseconds> cancelWaits(21, milliseconds(3000));
    std::vector<milliseconds> delayed = cancelWaits;
    delayed.push_back(milliseconds(10000));
    const std::vector<Case> cases{
        {"first job of ann", "ann", 0, false, false, {"ann"}, {}, {"s2"}},
        {"again within half an hour", "ann", 30, false, false, {}, {}, {"s2"}},
        {"thirty-one minutes after the check", "ann", 1, false, false, {"ann"}, {}, {"s2"}},
        {"while a continuous backup runs", "ann", 5, true, false, {}, delayed, {}},
        {"another account", "bob", 1, false, false, {"bob"}, {}, {"s2"}},
        {"a dedup account", "cid", 1, false, true, {}, {}, {"s2"}},
    };
    const auto pass = runner(); // one runner: the quota's last account carries over
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        now = now.addSecs(60 * c.minutesLater);
        continuous = c.continuous;
        dedupAccounts = c.dedup ? QStringList{c.account} : QStringList{};
        logoutSessions = {{c.account, {"s1", "s2"}}, {"other", {"o1"}}};
        waits.clear();
        keptSessions.clear();
        quotaChecks.clear();
        started.clear();
        list = {item(c.account, 2, now.addSecs(-60))};
        pass->readReferenceFile();
        EXPECT_EQ(started, QStringList{c.account});
        EXPECT_EQ(quotaChecks, c.quotaChecks);
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(keptSessions, c.kept);
        EXPECT_FALSE(logoutSessions.contains(c.account)) << "the account's sessions are cleared";
        EXPECT_TRUE(logoutSessions.contains("other")) << "another account's stay";
    }

    // Stopped during the delay: nothing is handed over and the item is not left in progress.
    continuous = true;
    started.clear();
    waits.clear();
    stopAtWait = 22; // the first 21 waits are the cancel's
    list = {item("ann", 2, now.addSecs(-60))};
    runner()->readReferenceFile();
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().status(), 0);
    stopAtWait = -1;

    // A missed item moved on clears its account's sessions too.
    continuous = false;
    logoutSessions = {{"ann", {"s1"}}};
    list = {item("ann", 2, QDateTime(now.date().addDays(-2), QTime(9, 0)))};
    runner()->readReferenceFile();
    EXPECT_TRUE(logoutSessions.isEmpty());
}

// The engine's logout-state file loses the account's session names and keeps everything else.
TEST_F(RunnerFixture, LogoutSessionsOfAnAccountLeaveTheLogoutStateFile)
{
    const QString path = bundle.pathForKey("LogoutStatePath");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(clearLogoutSessionsOf("ann").isEmpty()) << "no file: nothing to clear";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    const QVariantList entries{
        QVariantMap{{"QuarvelUser", "ann"}, {"Session", "/s/1"}, {"BackupProgressState", true}},
        QVariantMap{{"QuarvelUser", "bob"}, {"Session", "/s/2"}},
        QVariantMap{{"QuarvelUser", "ann"}, {"BackupProgressState", false}},
        QVariantMap{{"QuarvelUser", "ann"}, {"Session", "/s/3"}},
    };
    ASSERT_TRUE(PropertyList::write(path, entries));
    EXPECT_EQ(clearLogoutSessionsOf("ann"), (QStringList{"/s/1", "/s/3"}));
    const QVariantList after = PropertyList::read(path).toList();
    EXPECT_EQ(after, (QVariantList{QVariantMap{{"BackupProgressState", true}}, entries[1], entries[2], QVariantMap{}}));
    EXPECT_TRUE(clearLogoutSessionsOf("ann").isEmpty());
}

// An item's process reference file given below the console profile's home is completed there when
// the file exists, never to a path that climbs out of the home; its user name gets the profile.
TEST_F(RunnerFixture, AReferenceFileBelowTheHomeIsCompleted)
{
    home = root.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home + "/Library"));
    QFile file(home + "/Library/ref");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QFile outside(root.filePath("outside"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    const std::vector<std::pair<QString, QString>> cases{
        {"/Library/ref", home + "/Library/ref"},
        {"/Library/missing", "/Library/missing"},
        {"/../outside", "/../outside"},
        {home + "/Library/ref", home + "/Library/ref"},
    };
    for (const auto &[given, wanted] : cases) {
        SCOPED_TRACE(given.toStdString());
        QuarvelScheduleItem later = item("ann", 2, now.addSecs(3600));
        later.setProcessReferenceFile(given);
        list = {later};
        runner()->readReferenceFile();
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list.first().processReferenceFile(), wanted);
        if (given.startsWith(home))
            EXPECT_EQ(list.first().username(), "ann") << "a complete item is left as it is";
        else
            EXPECT_EQ(list.first().username(), "ann: ann");
    }
}

TEST_F(RunnerFixture, MissedItemsMoveOnAndAnImmediateItemGoesFirst)
{
    const QDateTime twoDaysAgo(now.date().addDays(-2), QTime(9, 0));
    list = {item("ann", 2, twoDaysAgo), item("bob", 0, now.addSecs(-30 * 60), 2)};
    runner()->readReferenceFile();
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(list.size(), 1) << "a past immediate item goes";
    EXPECT_EQ(list.first().scheduleTime(), twoDaysAgo) << "nothing else moves while an immediate item is listed";

    runner()->readReferenceFile();
    EXPECT_EQ(list.first().scheduleTime(), QDateTime(now.date().addDays(1), QTime(9, 0)))
        << "a daily item two days late moves to its next time";
    EXPECT_TRUE(started.isEmpty()) << "twenty minutes or more late runs only when missed jobs may start";

    missedMayStart = true;
    list = {item("ann", 2, twoDaysAgo)};
    runner()->readReferenceFile();
    EXPECT_EQ(started, QStringList{"ann"});

    jobRunning = true;
    started.clear();
    list = {item("ann", 2, twoDaysAgo)};
    runner()->readReferenceFile();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(list.first().scheduleTime(), twoDaysAgo) << "a running job ends the pass";
}

TEST_F(RunnerFixture, AccountsWithoutABackupAreRemindedOnceTheMarkerIsOldEnough)
{
    signedIn = {"ann", "bob"};
    list = {item("bob", 2, now.addSecs(3600))};
    reminderDays = 3;
    runner()->readReferenceFile();
    ASSERT_TRUE(QFile::exists(root.filePath("ann.marker")));
    EXPECT_FALSE(QFile::exists(root.filePath("bob.marker")));
    EXPECT_TRUE(alerts.isEmpty());

    now = now.addDays(2);
    runner()->readReferenceFile();
    EXPECT_TRUE(alerts.isEmpty()) << "two days of three";

    now = now.addDays(1);
    reminderDays.reset();
    runner()->readReferenceFile();
    EXPECT_TRUE(alerts.isEmpty()) << "switched off";

    reminderDays = 3;
    runner()->readReferenceFile();
    EXPECT_EQ(alerts, QStringList{OlderScheduleRunner::noScheduledJobsMessage("ann")});
    EXPECT_FALSE(QFile::exists(root.filePath("ann.marker")));
}
