#include "tests/engine/operations/CurrentJobsFileTestAccess.h"
#include "tests/engine/shell/ShellFixture.h"

#include "engine/database/DataBaseController.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/legacy/LegacyConsoleItems.h"
#include "engine/legacy/UnavailableLegacyJob.h"
#include "engine/operations/CurrentJobsFile.h"
#include "engine/operations/ProgressChannel.h"
#include "common/platform/NotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/shell/LegacyJobMessageHandler.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

using namespace shelltest;

namespace {

// A job that records what the handler asked of it.
class FakeJob : public LegacyJobController {
public:
    explicit FakeJob(LegacyJobStart s) : start_(std::move(s)) {}
    void start() override { calls << "start"; }
    void stopProcess() override { calls << "stop"; }
    void pauseProcess() override { calls << "pause"; }
    void resumeProcess() override { calls << "resume"; }
    void bandwidthThrottleChange(const QVariant &value) override { calls << "throttle:" + value.toString(); }
    void setBackupSetChanged(bool) override { calls << "backupSetChanged"; }
    void setVerifyNow(bool) override { calls << "verifyNow"; }
    void setExcludeSettingsModified(bool) override { calls << "excludeModified"; }
    void setStoppedByTimer(bool) override { calls << "stoppedByTimer"; }
    bool mBackupPaused() const override { return paused; }
    QVariantMap getPauseStateInfo() const override { return stored; }
    bool isRetry() const override { return retrying; }
    bool mIsLocalDiskRestore() const override { return start_.localDiskRestore; }

    LegacyJobStart start_;
    QStringList calls;
    bool paused = false;
    bool retrying = false;
    QVariantMap stored;
};

class FakeChannels : public ConnectedChannels {
public:
    void setStopOperation(bool) override {}
    QList<std::shared_ptr<ProgressChannel>> progressChannels() const override { return {progress}; }
    std::shared_ptr<ProgressChannel> progress = std::make_shared<ProgressChannel>();
};

QVariantMap request(const QString &jobType, const QString &state, const QString &user, const QString &profile,
                    const QVariantMap &more = {})
{
    QVariantMap data{{"JobType", jobType}, {"State", state}, {"UserName", user}, {"Profile", profile}};
    data.insert(more);
    return data;
}

QList<QVariantMap> framesOfType(Client &client, const QString &type)
{
    QList<QVariantMap> found;
    for (const QVariantMap &frame : client.frames())
        if (frame.value("type") == type)
            found << frame;
    return found;
}

} // namespace

class LegacyJobMessagesTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        loadAppFilePath(controller);
        handler = std::make_shared<LegacyJobMessageHandler>(controller);
        handler->setJobFactory([this](const LegacyJobStart &start, const std::shared_ptr<LegacyJobDelegate> &delegate) {
            auto job = std::make_shared<FakeJob>(start);
            jobs << job;
            this->delegate = delegate;
            return job;
        });
        controller.messageHandlers().legacyJobs = handler;
        profile = selfName();
        // Accounts here have no backup-state database (another suite may have left its maker).
        UserDS::userDsObject()->setDatabaseControllerFactory(
            [](const QString &, const QString &, bool) { return std::shared_ptr<DataBaseController>(); });
    }
    void TearDown() override
    {
        for (const QString &op : UserDS::userDsObject()->operationsRunningForUser(account))
            UserDS::userDsObject()->removeOperation(op, account, profile);
        ShellTest::TearDown();
    }
    std::shared_ptr<FakeJob> registered(const QString &type)
    {
        return std::dynamic_pointer_cast<FakeJob>(UserDS::userDsObject()->controllerForOperation(type, account));
    }
    void writeDrivePermissions(const QVariantMap &permissions)
    {
        const QString folder = QuarvelEngineRunnerServices::profilePath("ApplicationSupportFolderPath", profile, {});
        ASSERT_FALSE(folder.isEmpty());
        QDir().mkpath(folder);
        ASSERT_TRUE(PropertyList::write(folder + "/localDrivesPermissions.plist", permissions));
    }

    std::shared_ptr<LegacyJobMessageHandler> handler;
    QList<std::shared_ptr<FakeJob>> jobs;
    std::shared_ptr<LegacyJobDelegate> delegate;
    QString profile;
    // Each test its own account: the registry lives as long as the process.
    QString account = QString("legacy-%1").arg(::testing::UnitTest::GetInstance()->current_test_info()->line());
};

TEST_F(LegacyJobMessagesTest, ControlWithoutARunningJobDoesNothing)
{
    for (const char *state : {"Stop", "Pause", "Resume", "BandwidthChanged"})
        for (const char *type : {"IntBackup", "IntLocalBackup", "IntRestore", "VersionRestore", "IntBogus"})
            handler->checkForBackup(request(type, state, account, profile));
    handler->checkForBackup(request("IntBogus", "Start", account, profile));
    EXPECT_TRUE(jobs.isEmpty());
    EXPECT_TRUE(CurrentJobsFile::legacyJobsForUser(account).isEmpty());
}

TEST_F(LegacyJobMessagesTest, OnlineBackupStartsOnceIsControlledAndEndsWithItsEntries)
{
    handler->checkForBackup(request("IntBackup", "Start", account, profile,
                                    {{"mpcName", "Mac_MAC"}, {"isRemoteStart", true}, {"isTimerBackup", 1}}));
    ASSERT_EQ(jobs.size(), 1);
    const auto job = registered("IntBackup");
    ASSERT_EQ(job, jobs.first());
    EXPECT_EQ(job->calls, (QStringList{"backupSetChanged", "start"}));
    EXPECT_TRUE(job->start_.remoteStart);
    EXPECT_TRUE(job->start_.timerBackup);
    EXPECT_EQ(job->start_.mpcName, "Mac_MAC");
    EXPECT_EQ(CurrentJobsFile::legacyJobsForUser(account), (QVariantMap{{"IntBackup", profile}}));
    EXPECT_TRUE(handler->isJobRunning(request("IntBackup", "Stop", account, profile)));

    // A second start, and a local start, while it runs make nothing.
    handler->checkForBackup(request("IntBackup", "Start", account, profile));
    handler->checkForBackup(request("IntLocalBackup", "Start", account, profile));
    EXPECT_EQ(jobs.size(), 1);

    job->calls.clear();
    handler->checkForBackup(request("IntBackup", "Pause", account, profile));
    handler->checkForBackup(request("IntBackup", "Resume", account, profile));
    handler->checkForBackup(request("IntBackup", "BandwidthChanged", account, profile, {{"Bandwidthvalue", 40}}));
    handler->setIsExcludeSettingsModified(true);
    handler->checkForBackup(request("IntBackup", "Stop", account, profile,
                                    {{"BackupSetChanged", 1}, {"excludeSettingsModified", 1}}));
    EXPECT_EQ(job->calls,
              (QStringList{"pause", "resume", "throttle:40", "backupSetChanged", "excludeModified", "stop"}));
    EXPECT_FALSE(handler->isExcludeSettingsModified());

    // The verify-now mark wins over the exclusions and is used once.
    job->calls.clear();
    handler->setIsVerifyNowButtonPressed(true);
    handler->checkForBackup(request("IntBackup", "Stop", account, profile,
                                    {{"BackupSetChanged", 1}, {"excludeSettingsModified", 1}}));
    EXPECT_EQ(job->calls, (QStringList{"backupSetChanged", "verifyNow", "stop"}));
    EXPECT_FALSE(handler->isVerifyNowButtonPressed());

    // The last job of the account takes the account's key with it.
    CurrentJobsFile::writeLegacyJob("someone-else", "IntRestore", profile);
    delegate->OperationFinishedForUser(account, "IntBackup", profile);
    EXPECT_FALSE(registered("IntBackup"));
    const QVariantMap legacy =
        CurrentJobsFileTestAccess::readAll().value(CurrentJobsFile::kLegacyJobsKey).toMap();
    EXPECT_FALSE(legacy.contains(account));
    EXPECT_TRUE(legacy.contains("someone-else"));
}

TEST_F(LegacyJobMessagesTest, BackupAboutToRestartAnswersOnlyWithBackupWillRestart)
{
    startServer();
    controller.setGQuarvelUserName(account);
    auto app = bound(profile, account);
    handler->setBackupWillRestart(true);
    handler->checkForBackup(request("IntBackup", "Start", account, profile));
    ASSERT_TRUE(pumpUntil([&] { return !framesOfType(*app, "BackupWillRestart").isEmpty(); }));
    EXPECT_EQ(framesOfType(*app, "BackupWillRestart").first(), (QVariantMap{{"type", "BackupWillRestart"}}));
    EXPECT_TRUE(jobs.isEmpty());
    EXPECT_TRUE(CurrentJobsFile::legacyJobsForUser(account).isEmpty());

    // With the reset flag the mark goes and the backup starts.
    handler->checkForBackup(request("IntBackup", "Start", account, profile, {{"ResetBackupFlag", 1}}));
    EXPECT_FALSE(handler->backupWillRestart());
    EXPECT_EQ(jobs.size(), 1);
}

TEST_F(LegacyJobMessagesTest, StartIsRefusedWhileTheRunningJobsFileListsABackupOfTheProfile)
{
    CurrentJobsFile::addJob(account, {{"profileName", profile}, {"operationType", 0}, {"operationDetailedType", 0}});
    handler->checkForBackup(request("IntBackup", "Start", account, profile));
    EXPECT_TRUE(jobs.isEmpty());
    CurrentJobsFile::removeJob(account, 0, profile);
    handler->checkForBackup(request("IntBackup", "Start", account, profile));
    EXPECT_EQ(jobs.size(), 1);
}

TEST_F(LegacyJobMessagesTest, LocalBackupToAForbiddenDriveMakesNoJobAndStopsTheConsoleProgress)
{
    writeDrivePermissions({{"Forbidden", 0}, {"Allowed", 1}});
    auto channels = std::make_shared<FakeChannels>();
    channels->progress->requestQueue().enqueueObject("<item old/>");
    UserDS::userDsObject()->addConnChannel(channels, profile);
    QVariantList blocked;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        "profileBlocked", nullptr, [&](const Notification &n) { blocked << n.userInfo; });

    handler->checkForBackup(request("IntLocalBackup", "Start", account, profile, {{"DriveName", "Forbidden"}}));
    EXPECT_TRUE(jobs.isEmpty());
    EXPECT_TRUE(CurrentJobsFile::legacyJobsForUser(account).isEmpty());
    EXPECT_EQ(channels->progress->requestQueue().items(),
              QStringList{QString("<item desc=\"?stop\" fname=\"\" type=\"\" fsize=\"\" cumsize=\"\" totrfsize=\"\" "
                                  "trfrate=\"\" totpers=\"\" telapse=\"\" tleft=\"\" bckstart=\"0\" opType=\"Backup\" "
                                  "username=\"%1\" prgtype=\"2\" />")
                              .arg(account)});
    EXPECT_EQ(blocked, (QVariantList{QVariantMap{{"Status", "0"}, {"Type", "BackupStatus"}, {"Profile", profile}}}));
    NotificationCenter::defaultCenter().removeObserver(token);
    UserDS::userDsObject()->removeConnChannelsforProfile(profile);

    // A permitted drive starts, with the volume's kinds read as booleans.
    handler->checkForBackup(request("IntLocalBackup", "Start", account, profile,
                                    {{"DriveName", "Allowed"}, {"isFat32", false}, {"isWifiDevice", "true"}}));
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first()->start_.driveName, "Allowed");
    EXPECT_FALSE(jobs.first()->start_.fat32);
    EXPECT_TRUE(jobs.first()->start_.wifiDevice);

    // An ejected destination and a timer's stop are told to the job before it stops.
    handler->checkForBackup(request("IntLocalBackup", "Stop", account, profile,
                                    {{"isDiskEjectedWhileBackupIsInProgress", 1}, {"isBackupStoppedDueToTimer", 1}}));
    EXPECT_TRUE(controller.mIsDiskEjectedWhileBackupIsInprogress());
    EXPECT_EQ(jobs.first()->calls.mid(1), (QStringList{"stoppedByTimer", "stop"}));
}

TEST_F(LegacyJobMessagesTest, RestoresCarryTheirOptionsAndAVersionRestoreRunsAsIntRestore)
{
    handler->checkForBackup(request("VersionRestore", "Start", account, profile,
                                    {{"isFolderVersionRestore", 0}, {"folderVersion", "3"}, {"isLocalRestore", 1}}));
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(registered("IntRestore"), jobs.first());
    EXPECT_TRUE(jobs.first()->start_.versionRestore);
    // A version restore takes the key's presence, not its value.
    EXPECT_TRUE(jobs.first()->start_.folderVersionRestore);
    EXPECT_EQ(jobs.first()->start_.folderVersion, 3);
    EXPECT_EQ(CurrentJobsFile::legacyJobsForUser(account), (QVariantMap{{"IntRestore", profile}}));
    // A restore cannot be re-throttled; a version restore's stop reaches the registered restore.
    handler->checkForBackup(request("IntRestore", "BandwidthChanged", account, profile, {{"Bandwidthvalue", 5}}));
    handler->checkForBackup(request("VersionRestore", "Stop", account, profile));
    EXPECT_EQ(jobs.first()->calls, (QStringList{"start", "stop"}));

    handler->checkForBackup(request("LocalIntRestore", "Start", account, profile,
                                    {{"isSearchTrash", "0"},
                                     {"isDedupTrashRestore", false},
                                     {"isSnapShotForDedup", 1},
                                     {"snapShotEndDate", "2026-12-01"},
                                     {"dragDrop", QVariantMap{{"restoreLocation", "/tmp/x"},
                                                              {"restoreFiles", QVariantList{"/a"}},
                                                              {"restoreFilesSize", QVariantList{7}}}}}));
    ASSERT_EQ(jobs.size(), 2);
    const LegacyJobStart &start = jobs.last()->start_;
    EXPECT_EQ(start.jobType, "LocalIntRestore");
    EXPECT_FALSE(start.searchRestore);
    EXPECT_TRUE(start.dedupTrashRestore);
    EXPECT_TRUE(start.snapshotRestore);
    EXPECT_EQ(start.snapshotEndDate, "2026-12-01");
    EXPECT_EQ(start.restoreLocation, "/tmp/x");
    EXPECT_EQ(start.restoreFiles.toList(), QVariantList{"/a"});
}

TEST_F(LegacyJobMessagesTest, WithoutJobControllersAStartFailsWithAClearReasonAndLeavesNothingBehind)
{
    handler->setJobFactory({});
    startServer();
    controller.setGQuarvelUserName(account);
    auto app = bound(profile, account);
    handler->checkForBackup(request("IntBackup", "Start", account, profile, {{"isRemoteStart", 1}}));
    ASSERT_TRUE(pumpUntil([&] { return !framesOfType(*app, "Progress").isEmpty(); }));
    const QVariantMap progress = framesOfType(*app, "Progress").first();
    EXPECT_EQ(progress.value("State"), "FailWithError");
    EXPECT_EQ(progress.value("operation"), "IntBackup");
    EXPECT_EQ(progress.value("UserName"), account);
    EXPECT_EQ(progress.value("data").toMap().value("ErrorString"), UnavailableLegacyJob::kReason);
    EXPECT_EQ(progress.value("data").toMap().value("isRemoteStart"), "1");
    EXPECT_FALSE(UserDS::userDsObject()->doesOperation("IntBackup", account));
    EXPECT_TRUE(CurrentJobsFile::legacyJobsForUser(account).isEmpty());
    EXPECT_TRUE(daemonTrace(*bundle).contains(UnavailableLegacyJob::kReason));
}

TEST_F(LegacyJobMessagesTest, RegisteringApplicationHearsOfPausedAndRetryingJobs)
{
    startServer();
    controller.setGQuarvelUserName(account);
    auto app = bound(profile, account);
    handler->checkForBackup(request("IntBackup", "Start", account, profile));
    handler->checkForBackup(request("IntRestore", "Start", account, profile, {{"isLocalRestore", 1}}));
    ASSERT_EQ(jobs.size(), 2);
    jobs[0]->paused = true;
    jobs[0]->stored = LegacyProgressReports::progressMessage("IntBackup", "InProgress", account,
                                                             QVariantMap{{"filename", "/a"}});
    jobs[1]->retrying = true;

    handler->progressReports().UserpauseState(account);
    handler->progressReports().UserRetryState(account);
    ASSERT_TRUE(pumpUntil([&] { return framesOfType(*app, "Progress").size() >= 3; }));
    const QList<QVariantMap> sent = framesOfType(*app, "Progress");
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].value("State"), "InProgress");
    EXPECT_EQ(sent[0].value("data").toMap(), (QVariantMap{{"filename", "/a"}, {"Pause", "pause"}}));
    EXPECT_EQ(sent[1], LegacyProgressReports::progressMessage("IntLocalRestore", "Start", account));
    EXPECT_EQ(sent[2], LegacyProgressReports::progressMessage("IntLocalRestore", "Retry", account));
}

TEST_F(LegacyJobMessagesTest, SizeReportReachesApplicationsOnlyOnceTheConsoleProfileHasTheJobsAccount)
{
    qputenv("ZP_CONSOLE_USER", profile.toLocal8Bit());
    startServer();
    {
        std::lock_guard lock(controller.driverState().lock());
        controller.driverState().CurrentSchedulerUser = account;
        controller.driverState().ScheduleOpType = "IntBackup";
    }
    controller.setGQuarvelUserName(account);
    auto monitor = bound(profile, "another-account", true);
    auto app = bound(profile, "another-account");
    handler->progressReports().backupsetSizeCalculationDidFinished();
    ASSERT_TRUE(pumpUntil([&] { return !framesOfType(*monitor, "Progress").isEmpty(); }));
    EXPECT_EQ(framesOfType(*monitor, "Progress").first(),
              LegacyProgressReports::progressMessage("IntBackup", "SizeCalculated", account));
    EXPECT_TRUE(handler->progressReports().progressStarted());
    EXPECT_FALSE(handler->progressReports().shouldSendScheduleProgress());

    // Once the console profile is signed in with the job's account the applications hear it too.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the profile signs in with a second account, which an ordinary user's engine "
                        "records only once the account service accepted it";
    auto own = bound(profile, account);
    NotificationCenter::defaultCenter().postNotification("FileSizeDidEndCalculationNotification");
    EXPECT_TRUE(handler->progressReports().shouldSendScheduleProgress());
    EXPECT_TRUE(pumpUntil([&] { return !framesOfType(*own, "Progress").isEmpty(); }));
}

TEST_F(LegacyJobMessagesTest, ProgressStopWithoutAChannelSendsNothing)
{
    // No channel: no item and not even the notification.
    int blocked = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        "profileBlocked", nullptr, [&](const Notification &) { ++blocked; });
    handler->progressReports().stopProgressChannel("Backup", "1", profile, account);
    EXPECT_EQ(blocked, 0);
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(LegacyConsoleItems, TransferItemsByteForByteWithEscapedValues)
{
    const QVariantMap progress{{"filename", "/Users/a/\"x\" & <y>.txt"},
                               {"tansferMode", "[Incremental Backup]"},
                               {"Remotefilesize", "10"},
                               {"RemoteCumulativeSize", "20"},
                               {"RemoteTotalSize", "30"},
                               {"RemoteTransferSpeed", "1.5 MB/s"},
                               {"RemotePercentage", "50.00"},
                               {"elapsedtime", "00:01"},
                               {"estimatedTime", "%1"}};
    EXPECT_EQ(LegacyConsoleItems::updateProgressInPresistance(progress, "Backup", "acct: alice: x", "1"),
              "<item desc=\"\" fname=\"/Users/a/&quot;x&quot; &amp; &lt;y&gt;.txt\" type=\"2\" fsize=\"10\" "
              "cumsize=\"20\" totrfsize=\"30\" trfrate=\"1.5 MB/s\" totpers=\"50.00\" telapse=\"00:01\" "
              "tleft=\"%1\" bckstart=\"0\" opType=\"Backup\" username=\"acct\" prgtype=\"1\" />");

    const struct {
        const char *mode;
        const char *code;
    } modes[] = {{"[Full Restore]", "1"}, {"[Full Backup]", "1"},         {"Full", "1"},
                 {"INCREMENTAL", "2"},    {"[Incremental Restore]", "2"}, {"[Sync File]", "4"},
                 {"full", ""},            {"", ""}};
    for (const auto &m : modes)
        EXPECT_EQ(LegacyConsoleItems::transferModeCode(m.mode), m.code) << m.mode;
}
