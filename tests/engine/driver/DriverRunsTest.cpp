#include "tests/engine/driver/DriverEndsTestSupport.h"
#include "tests/engine/driver/DriverTestSupport.h"
#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/support/TestUsers.h"

#include "engine/driver/DriverRuns.h"
#include "engine/foundation/OnlineLogController.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/platform/ZPLocalizedString.h"

#include <QTemporaryDir>

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace drivertest;

namespace {
class DriverRunsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    SessionUploadsEnd uploadsEnd; // after the folder: goes before it
    TablePaths paths;
    DriverState state;
    RecordingServices services;
    DriverJobEnds ends{state, services};
    DriverListFiles files{{dir.path() + "/lists", dir.path() + "/lists/List_%ld", dir.path() + "/lists/Small_%ld", self()},
                          false};
    std::vector<std::pair<int, QString>> starts;
    std::mutex startsLock;
    std::unique_ptr<DriverRuns> runs;
    int tunnels = 0;

    DriverRuns::Environment environment;

    void make(int accountType = 0, bool launcher = true)
    {
        DriverRuns::Parts parts{state, paths, services, ends, files};
        parts.environment = environment;
        parts.accountType = accountType;
        if (launcher)
            parts.startEngine = [this](int engine, const QString &list) {
                std::lock_guard guard(startsLock);
                starts.emplace_back(engine, list);
            };
        parts.quotaDetails = [] { return QVariantMap{{"USEDQUOTASIZE", "-4"}, {"TOTALQUOTASIZE", "10.6"}}; };
        parts.launchStunnel = [this] {
            ++tunnels;
            return true;
        };
        runs = std::make_unique<DriverRuns>(parts);
    }
    void SetUp() override
    {
        state.currentDaemonOperationProfile = self();
        state.guserName = "acct";
    }
};
} // namespace

TEST_F(DriverRunsTest, ABackupSetsItsJobUpAndWritesItsListsOnAThreadOfItsOwn)
{
    const QString stateFile = paths.place("MultiplePCStateFilePath", dir.path(), "MultiplePC.plist");
    PropertyList::write(stateFile, QVariantMap{{"acct", QVariantMap{{"EnableMultipleMacBackupKey", "1"}}}});
    const QStringList made = makeFiles(dir.path() + "/set", 3);
    state.mSelectedFilePaths = {dir.path() + "/set"};
    state.mIsUseSSL = false;
    // The last run's list was cut to the quota: this run starts afresh.
    state.bNoBackup2GBLimit = true;
    state.gQuarvelUserName = "acct";
    make();
    EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::Started);
    runs->waitForLists();
    EXPECT_EQ(services.calls.filter("SchedulerBackupStatus"), QStringList{"setSchedulerBackupStatus acct"})
        << "the running job's account is marked, and stays marked while it runs";
    EXPECT_FALSE(state.bNoBackup2GBLimit);
    EXPECT_EQ(state.mDestinationPath, "MYMAC_MAC");
    EXPECT_EQ(PropertyList::readDictionary(stateFile).value("acct").toMap().value("MultipleMacFolderName"), "MYMAC_MAC");
    EXPECT_EQ(state.mUsedQuota, 0) << "a negative used size counts as none";
    EXPECT_EQ(state.mTotalAvailableQuota, 11);
    EXPECT_TRUE(state.mIsUseSSL) << "no \"SKeyL\" means the tunnel";
    EXPECT_EQ(tunnels, 1) << "the run starts the tunnel it uses";
    EXPECT_EQ(state.ScheduleOpType, "SchOnlineBackup");
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_EQ(lines(readAll(files.listPath(0))), (QStringList{made[0], made[2]}));
    EXPECT_EQ(services.calls.filter("progress "), (QStringList{"progress Start", "progress SizeCalculated"}));
    EXPECT_EQ(services.count("scheduleStatus Scheduled Backup is in progress."), 1) << "after the start, to the monitors";
    EXPECT_EQ(
        services.count(
            "logLine Schedule Backup|Dummy Action|Inprogress|Dec 15, 2026 09:59:30 AM|--:--:----"),
        1)
        << services.calls.join('\n').toStdString();
    EXPECT_TRUE(state.mFilesEnumerationComplete);

    // A second start while this job runs changes nothing of it.
    services.running[0] = true;
    const qint64 lists = state.mBackupsetFileCount;
    EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::JobInProgress);
    EXPECT_EQ(state.mBackupsetFileCount, lists);
    EXPECT_TRUE(state.mIsBackupRunning);
    EXPECT_EQ(services.traces.count("ExecuteBackup : Job already in progress, return"), 1);
    EXPECT_EQ(services.count("setSchedulerBackupStatus acct"), 1) << "a refused start marks nothing";
}

// A pause an earlier run left is cleared as the next run starts.
TEST_F(DriverRunsTest, ARunStartsUnpaused)
{
    makeFiles(dir.path() + "/set", 1);
    state.mSelectedFilePaths = {dir.path() + "/set"};
    state.gQuarvelUserName = "acct";
    state.isPause = true;
    make();
    EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::Started);
    runs->waitForLists();
    EXPECT_FALSE(state.isPause);
}

// A run's session lines land in the account's scheduled-run folder, and a local run's log is kept
// from the upload.
TEST_F(DriverRunsTest, ARunPointsTheSessionLogAtItsFolderAndMarksALocalRun)
{
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    log->SetOperationSessionFile(QString());
    log->setMIsLocalBackup(true);
    paths.paths["RootUserFolder"] = dir.path() + "/RootUser";
    state.gQuarvelUserName = "acct";
    state.mSelectedFilePaths = {dir.path() + "/set"};
    makeFiles(dir.path() + "/set", 1);
    make();
    ASSERT_EQ(runs->executeBackup(), DriverRuns::Start::Started);
    runs->waitForLists();
    const QString folder = dir.path() + "/RootUser/SessionUpload/Sch";
    const QStringList logs = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 1) << "in " << folder.toStdString();
    EXPECT_TRUE(readAll(folder + "/" + logs.first()).contains("Backup set content:\n" + dir.path() + "/set\n"));
    EXPECT_FALSE(log->mIsLocalBackup()) << "an online run's log is uploaded";
    log->SetOperationSessionFile(QString());

    state.mIsLocalBackup = true;
    state.mIsBackupRunning = false;
    state.setRunning(false);
    environment.localDestinationRoot = [this] { return dir.path() + "/drive\n"; };
    make();
    ASSERT_EQ(runs->executeBackup(), DriverRuns::Start::Started);
    runs->waitForLists();
    EXPECT_TRUE(log->mIsLocalBackup());
    log->SetOperationSessionFile(QString());
    log->setMIsLocalBackup(false);
}

TEST_F(DriverRunsTest, BackupsStopEarlyOnAnEmptySetOrADedupDiskWithoutRoot)
{
    for (const bool local : {false, true}) {
        state.mIsLocalBackup = local;
        make();
        EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::EmptySet);
        EXPECT_TRUE(state.isBackupSetNil);
        EXPECT_FALSE(state.isRunning());
    }
    EXPECT_EQ(services.count("reports: Unable to perform the Backup operation, as there are no items found in the Backup "
                             "set. Check the contents of the Backup set."),
              1);
    EXPECT_EQ(services.count("reports: Unable to perform the local Backup operation, as there are no items found in the "
                             "Backup set. Check the contents of the Backup set."),
              1);

    state.mIsLocalBackup = true;
    state.mSelectedFilePaths = {dir.path()};
    make(1);
    EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::NoServerRoot);
    EXPECT_EQ(services.traces.count("ExecuteBackup : No diskid , return"), 1);
    EXPECT_EQ(services.count("scheduleStatus Scheduled Backup is in progress."), 1) << "told before the stop";
    EXPECT_TRUE(starts.empty());
    EXPECT_FALSE(state.isRunning());
    // Each stop clears the mark its run set: none leaves the account marked as running a job.
    EXPECT_EQ(services.calls.filter("setSchedulerBackupStatus").size(), 3);
    EXPECT_EQ(services.count("clearSchedulerBackupStatus"), 3);
}

// A scheduled run whose cut-off is its own start time does not start; another run takes its
// cut-off, looks at the logout state (the start is announced again while the file exists) and
// records its backup details for the listing.
TEST_F(DriverRunsTest, ABackupTakesItsCutoffLogoutStateAndListingDetails)
{
    const QDateTime at = QDateTime::currentDateTime().addSecs(3600);
    auto item = std::make_shared<QuarvelScheduleItem>();
    item->setScheduleTime(at);
    state.gCurrentSchedule = item;
    state.gQuarvelUserName = "acct";
    state.mSelectedFilePaths = {dir.path() + "/set"};
    makeFiles(dir.path() + "/set", 2);
    environment.notificationDetails = [at] { return QVariantMap{{"EnableCutoffTimeKey", true}, {"CutoffTimeKey", at}}; };
    make();
    EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::CutoffBeforeStart);
    EXPECT_EQ(services.traces.count("ExecuteBackup : Cutoff time before start, return"), 1);
    for (const char *call : {"postScheduleSettings", "clearSchedulerBackupStatus", "cleanExecutables", "releaseBackupDictionaries"})
        EXPECT_EQ(services.count(call), 1) << call;
    EXPECT_TRUE(starts.empty());
    EXPECT_FALSE(state.isRunning());

    const QString stateFile = paths.place("MultiplePCStateFilePath", dir.path(), "MultiplePC.plist");
    PropertyList::write(stateFile, QVariantMap{{"acct", QVariantMap{{"EnableMultipleMacBackupKey", "1"},
                                                                    {"MultipleMacFolderName", "Desk"}}}});
    item->setScheduleTime(at.addSecs(-7200));
    int consoleChecks = 0;
    QVariantMap details;
    environment.logoutStates = [] {
        return std::optional<QVariantList>(QVariantList{
            QVariantMap{{"UserName", "other"}},
            QVariantMap{{"UserName", "console"}, {"BackupProgressState", true}, {"LoginState", false}, {"LogoutState", false}}});
    };
    environment.consoleUserName = [] { return QString("console"); };
    environment.consoleUserCheck = [&] { ++consoleChecks; };
    environment.setBackupUserDetail = [&](const QString &key, const QVariant &value) { details.insert(key, value); };
    services.calls.clear();
    make();
    EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::Started);
    runs->waitForLists();
    EXPECT_TRUE(state.mEnableCutoffFlag);
    EXPECT_EQ(state.cutOffTime, at);
    EXPECT_EQ(services.calls.filter("progress Start").size(), 2) << "announced again while the logout state is kept";
    EXPECT_EQ(consoleChecks, 1);
    EXPECT_TRUE(state.mIsMultipleMacBackup);
    EXPECT_EQ(state.mFolderNameForMultiplePCBackup, "Desk");
    EXPECT_EQ(details.value("IsScheduleBackupRun"), true);
    EXPECT_EQ(details.value("ISMultiplePCEnabled"), true);
    EXPECT_EQ(details.value("MultiplePCName"), "Desk");
    EXPECT_EQ(details.value("ISAutosyncEnabled"), false);
    EXPECT_TRUE(details.value("BKPTimestamp").toString().endsWith(" +0000"));

    // Without a logout-state file the console is only looked at.
    environment.logoutStates = [] { return std::optional<QVariantList>(); };
    consoleChecks = 0;
    services.calls.clear();
    state.mIsBackupRunning = false;
    state.setRunning(false);
    make();
    EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::Started);
    runs->waitForLists();
    EXPECT_EQ(services.calls.filter("progress Start").size(), 1);
    EXPECT_EQ(consoleChecks, 1);
}

// A local backup to a Wi-Fi device stages its small files below the profile's account folder;
// to a device that is not the maker's own only engine one is used. The destination is the
// account's folder on the drive, the computer's own (or the dedup device's) below it.
TEST_F(DriverRunsTest, ALocalWifiBackupPreparesItsStagingFolderAndDestination)
{
    state.mIsLocalBackup = true;
    state.gQuarvelUserName = "acct";
    state.mSelectedFilePaths = {dir.path() + "/set"};
    makeFiles(dir.path() + "/set", 1);
    QStringList made;
    environment.wifiDevice = [] { return true; };
    environment.quarvelWifiDevice = [] { return false; };
    environment.userFolder = [this] { return dir.path() + "/user"; };
    environment.makeUserFolder = [&](const QString &folder) {
        made << folder;
        return true;
    };
    environment.localDestinationRoot = [this] { return dir.path() + "/drive\n"; };
    make();
    EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::Started);
    runs->waitForLists();
    EXPECT_EQ(made, QStringList{dir.path() + "/user/TempWifdUredodLocation/acct"})
        << "named as the destination's last folder; its parent, removed with the run, is never the user's";
    EXPECT_EQ(state.tempDestinationPath, made.value(0));
    EXPECT_TRUE(state.mIsWifiDevice);
    EXPECT_FALSE(state.shouldStartEngineTwo);
    EXPECT_EQ(services.traces.count("Will not start Engine Two for Local backup"), 1);
    const QString local = dir.path() + "/drive/" + ZPLocalizedString("ApplicationName") + "Local/acct";
    EXPECT_EQ(state.mLocalBackupDestinatioPath, dir.path() + "/drive");
    EXPECT_EQ(state.mDestinationPath, local);
    EXPECT_EQ(services.count("scheduleStatus Scheduled Backup is in progress."), 1);

    // A dedup account's device; the multiple-computer folder stages and lands alike.
    const QString stateFile = paths.place("MultiplePCStateFilePath", dir.path(), "MultiplePC.plist");
    PropertyList::write(stateFile, QVariantMap{{"acct", QVariantMap{{"EnableMultipleMacBackupKey", "1"},
                                                                    {"MultipleMacFolderName", "Desk"}}}});
    for (const auto &[type, folder] : {std::pair(0, QString("Desk")), std::pair(2, QString("DEV-ROOT"))}) {
        state.userServerRoot = "DEV-ROOT";
        state.mIsBackupRunning = false;
        state.setRunning(false);
        made.clear();
        make(type);
        EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::Started) << type;
        runs->waitForLists();
        EXPECT_EQ(state.mDestinationPath, local + "/" + folder) << type;
        EXPECT_EQ(made, QStringList{dir.path() + "/user/TempWifdUredodLocation/" + folder}) << type;
    }

    // A computer folder that is no one folder stages nothing and leads nowhere.
    PropertyList::write(stateFile, QVariantMap{{"acct", QVariantMap{{"EnableMultipleMacBackupKey", "1"},
                                                                    {"MultipleMacFolderName", ".."}}}});
    state.mIsBackupRunning = false;
    state.setRunning(false);
    made.clear();
    make();
    EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::NoLocalDestination);
    EXPECT_TRUE(made.isEmpty());
    EXPECT_TRUE(state.tempDestinationPath.isEmpty());

    // Without a destination drive nothing starts; a continuous backup tells the monitors nothing.
    environment.localDestinationRoot = [] { return QString(); };
    state.mISCDPBackupRunning = true;
    state.mIsBackupRunning = false;
    state.setRunning(false);
    services.calls.clear();
    const size_t started = starts.size();
    make();
    EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::NoLocalDestination);
    EXPECT_FALSE(state.isRunning());
    EXPECT_EQ(services.count("clearSchedulerBackupStatus"), 1) << "the mark of the run that never started goes";
    EXPECT_TRUE(services.calls.filter("scheduleStatus").isEmpty());
    EXPECT_EQ(starts.size(), started) << "no engine started";
}

TEST_F(DriverRunsTest, WithoutAnEngineLauncherNoJobStarts)
{
    state.mSelectedFilePaths = {dir.path()};
    make(0, false);
    EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::NoEngineLaunch);
    EXPECT_EQ(runs->executeRestore({{DriverRestoreLists::Entry::Type::File, "/a", 1}}, dir.path()),
              DriverRuns::Start::NoEngineLaunch);
    EXPECT_EQ(services.count("reports: " + DriverRuns::kNoEngineLaunch), 2);
    EXPECT_TRUE(state.isFailureMessage);
}

TEST_F(DriverRunsTest, RestoresStopEarlyOnTheirLocationOrAnEmptySet)
{
    using E = DriverRestoreLists::Entry;
    make();
    EXPECT_EQ(runs->executeRestore({{E::Type::File, "/a", 1}}, dir.path() + "/missing"), DriverRuns::Start::LocationMissing);
    EXPECT_TRUE(state.mDestinationNotFound);
    EXPECT_EQ(services.count("reports: Unable to perform the Restore operation. Reason: Restore location does not exist."), 1);

    EXPECT_EQ(runs->executeRestore({}, dir.path()), DriverRuns::Start::EmptySet);
    EXPECT_TRUE(state.isBackupSetNil);
    EXPECT_EQ(services.calls.filter("setSchedulerBackupStatus").size(), 2);
    EXPECT_EQ(services.count("clearSchedulerBackupStatus"), 2);

    // The location is tested for the profile's user: root's own folder is not the user's to write.
    QString why;
    const auto user = TestUsers::first(&why);
    if (!user)
        GTEST_SKIP() << why.toStdString();
    state.currentDaemonOperationProfile = user->name;
    const QString readOnly = dir.path() + "/readonly";
    QDir().mkpath(readOnly);
    TestUsers::allowTraversal(readOnly);
    EXPECT_EQ(runs->executeRestore({{E::Type::File, "/a", 1}}, readOnly), DriverRuns::Start::LocationNotWritable);
    EXPECT_EQ(services.count("reports: Unable to perform the Restore operation. Reason :  Restore location does not have "
                             "write permissions."),
              1);
    EXPECT_FALSE(state.isRestore) << "a refused restore does not block the next job";
}

TEST_F(DriverRunsTest, ARestoreWritesItsListsOrEndsAtOnceWithNothingToRestore)
{
    using E = DriverRestoreLists::Entry;
    state.mIsVornUser = true;
    // A restore takes no cut-off, and keeps the account's time as it stands.
    const QDateTime at(QDate(2026, 12, 15), QTime(22, 15));
    environment.notificationDetails = [at] {
        return QVariantMap{{"EnableCutoffTimeKey", true}, {"CutoffTimeKey", at}};
    };
    state.mEnableCutoffFlag = true;
    make();
    EXPECT_EQ(runs->executeRestore({{E::Type::File, "/a", 1}, {E::Type::File, "/b", 2}}, dir.path()),
              DriverRuns::Start::Started);
    EXPECT_FALSE(state.mEnableCutoffFlag);
    EXPECT_EQ(state.cutOffTime, at);
    EXPECT_EQ(
        services.count(
            "logLine Schedule Restore|Schedule Restore|Inprogress|12/15/2026 09:59:30 AM|--:--:----"),
        1)
        << services.calls.join('\n').toStdString();
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_EQ(readAll(files.listPath(1)), DriverListFiles::kNoParentMarker + "\n/a");
    EXPECT_TRUE(state.mIsBackupRunning);
    EXPECT_EQ(services.calls.filter(QRegularExpression("^progress ")).first(), "progress Start");
    EXPECT_EQ(services.count("scheduleStatus Scheduled Restore is in progress. Click the " +
                             ZPLocalizedString("ApplicationName") + " icon for details."),
              1);

    // A folder whose search finds nothing: no list, the job ends at once.
    make();
    EXPECT_EQ(runs->executeRestore({{E::Type::Folder, "/Docs", 0}}, dir.path()), DriverRuns::Start::NothingToRestore);
    EXPECT_EQ(services.count("reports:  "), 1);
    EXPECT_FALSE(state.mIsBackupRunning);
    EXPECT_FALSE(state.isRunning());
}

TEST_F(DriverRunsTest, ABackupWhoseEnginesEndCleanlyEndsOnceWithItsSuccess)
{
    const QStringList made = makeFiles(dir.path() + "/set", 3);
    state.mSelectedFilePaths = {dir.path() + "/set"};
    state.mISScheduleBackup = true;
    make();
    ASSERT_EQ(runs->executeBackup(), DriverRuns::Start::Started);
    runs->waitForLists();
    // Both engines took their first list and sent every file.
    state.mBackupsetCountOnTheFly = 1;
    state.mSuccessCount = 3;
    runs->processFinishedOfEngine(2);
    runs->processFinishedOfEngine(1);
    EXPECT_EQ(services.count("reports: Completed Successfully"), 1);
    EXPECT_EQ(services.count("progress Success"), 1);
    EXPECT_EQ(services.count("uploadSessionLog: Backup completed successfully."), 1);
    EXPECT_EQ(services.count("session: \nBackup completed successfully"), 1);
    EXPECT_FALSE(state.isRunning());
    EXPECT_FALSE(state.mIsBackupRunning);
    EXPECT_EQ(state.mSchedulerState, "0");
}

// The leftover rsync run is asked to stop before the run empties the cancel marker: the other way
// round the marker would stay "3" and the job's own engines would stop at once.
TEST_F(DriverRunsTest, ARunClearsLeftoversBeforeItEmptiesTheCancelMarker)
{
    makeFiles(dir.path() + "/set", 1);
    state.mSelectedFilePaths = {dir.path() + "/set"};
    state.gQuarvelUserName = "acct";
    environment.killLeftovers = [this] { services.calls << "killLeftovers"; };
    environment.cleanupLogFiles = [this] { services.calls << "cleanupLogFiles"; };
    make();
    ASSERT_EQ(runs->executeBackup(), DriverRuns::Start::Started);
    runs->waitForLists();
    const qsizetype kill = services.calls.indexOf("killLeftovers");
    ASSERT_GE(kill, 0);
    EXPECT_LT(kill, services.calls.indexOf("cleanupLogFiles"));
    EXPECT_LT(services.calls.indexOf("cleanupLogFiles"), services.calls.indexOf("startRSyncOperation"));

    using E = DriverRestoreLists::Entry;
    services.calls.clear();
    state.mIsVornUser = true;
    state.mIsBackupRunning = false;
    state.setRunning(false);
    make();
    ASSERT_EQ(runs->executeRestore({{E::Type::File, "/a", 1}}, dir.path()), DriverRuns::Start::Started);
    EXPECT_LT(services.calls.indexOf("killLeftovers"), services.calls.indexOf("startRSyncOperation"));
    EXPECT_GE(services.calls.indexOf("killLeftovers"), 0);
}

// An exception in a run's set-up ends the job as failed and leaves nothing marked as running; it
// never reaches the engine's event loop.
TEST_F(DriverRunsTest, ARunWhoseSetUpRaisesEndsAsAFailedJob)
{
    makeFiles(dir.path() + "/set", 1);
    state.mSelectedFilePaths = {dir.path() + "/set"};
    state.gQuarvelUserName = "acct";
    environment.cleanupLogFiles = [] { throw std::runtime_error("no logs"); };
    make();
    EXPECT_EQ(runs->executeBackup(), DriverRuns::Start::Failed);
    EXPECT_EQ(services.traces.count("Excecute backup  Exception rasied no logs"), 1);
    EXPECT_TRUE(state.isFailureMessage);
    EXPECT_FALSE(state.isRunning());
    EXPECT_FALSE(state.mIsBackupRunning);
    EXPECT_TRUE(starts.empty());
    EXPECT_GE(services.count("clearSchedulerBackupStatus"), 1)
        << "the account is not left marked as running a job";

    using E = DriverRestoreLists::Entry;
    state.mIsVornUser = true;
    make();
    EXPECT_EQ(runs->executeRestore({{E::Type::File, "/a", 1}}, dir.path()), DriverRuns::Start::Failed);
    EXPECT_EQ(services.traces.count("Excecute Restore Exception rasied no logs"), 1);
    EXPECT_FALSE(state.isRunning());
}
