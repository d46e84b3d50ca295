#include "tests/engine/driver/DriverTestSupport.h"
#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/support/TestApplication.h"

#include "engine/driver/DriverJobEnds.h"
#include "engine/driver/DriverJobServices.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/QuarvelScheduleItem.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {
} // namespace

// A job's end through the engine's own services: the scheduler state, the job's process files,
// the session log and its summary, and the "Progress" messages by the schedule-progress rule.
TEST(DriverJobServices, AJobEndsThroughTheEnginesOwnFilesAndMessages)
{
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    DriverTestWorld world;
    const QString profile = world.profile();
    TablePaths paths;
    const QString processFolder = world.root() + "/ScheduleBackup";
    paths.paths["ScheduleBackupFolderPath"] = processFolder;
    writeFile(processFolder + "/List_0", "/x");
    RecordingDriverLink link;
    QObject context;
    DriverState state;
    state.currentDaemonOperationProfile = profile;
    state.mSessionFilePath = world.root() + "/session.log";
    state.ScheduleOpType = "SchOnlineBackup";
    state.CurrentSchedulerUser = "acct";
    state.shouldSendScheduleProgress = true;
    state.mIsBackupRunning = true;
    state.mTotalFileCount = 2;
    state.mSuccessCount = 2;
    state.setRunning(true);
    // The profile's application folder exists once its user has used the applications.
    QDir().mkpath(QFileInfo(paths.profilePath("SchedulerState", profile)).path());
    DriverJobServices services(state, paths, &link, &context, {});
    DriverJobEnds ends(state, services);

    services.sendProgress("Retry");
    ends.cleanUpSection();
    ends.connectionFailureA(1);

    const QString schedulerState = paths.profilePath("SchedulerState", profile);
    ASSERT_FALSE(schedulerState.isEmpty());
    EXPECT_EQ(readAll(schedulerState), "0");
    EXPECT_FALSE(QFileInfo::exists(processFolder));
    EXPECT_TRUE(readAll(state.mSessionFilePath).contains("\nBackup completed successfully"));
    EXPECT_TRUE(readAll(state.mSessionFilePath + ".summary").contains(DriverJobEnds::kConnectionFailedBackup));
    // The progress ends for the monitors: "Success", the schedule's "Terminate" and the resume
    // state; the account's applications followed it up to its success.
    QStringList monitors;
    for (const QVariant &m : link.monitors) {
        const QVariantMap message = m.toMap();
        monitors << message.value("type").toString() + ":" +
                        (message.contains("State") ? message.value("State").toString()
                                                   : message.value("data").toMap().value("message").toString());
    }
    ASSERT_FALSE(monitors.isEmpty());
    EXPECT_EQ(monitors.first(), "Progress:Retry");
    EXPECT_TRUE(monitors.contains("Progress:Success")) << monitors.join(' ').toStdString();
    EXPECT_TRUE(monitors.contains("ScheduledBackupStatus:Terminate")) << monitors.join(' ').toStdString();
    EXPECT_TRUE(monitors.contains("SetResumeState:")) << monitors.join(' ').toStdString();
    EXPECT_EQ(link.applications.size(), 2);
    EXPECT_FALSE(state.isRunning());

    // Delayed calls run on the context's event loop.
    bool ran = false;
    QEventLoop loop;
    services.later(std::chrono::milliseconds(1), [&] {
        ran = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(ran);
}

// The quota notices go to the job's session log and summary and are reported through the shell's
// session steps, once per job; a business account gets none. The clean-up's report and counts go
// through the same steps with the job's end texts.
TEST(DriverJobServices, QuotaNoticesAndReportsGoThroughTheJobsSession)
{
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    DriverTestWorld world;
    TablePaths paths;
    RecordingDriverLink link;
    QObject context;
    DriverState state;
    state.currentDaemonOperationProfile = world.profile();
    state.mSessionFilePath = world.root() + "/session.log";
    DriverJobServices services(state, paths, &link, &context, {});
    QStringList steps;
    bool business = false;
    DriverJobServices::Session session;
    session.sendReports = [&](const QString &status) { steps << "report " + status; };
    session.logTransferCounts = [&] { steps << "counts"; };
    session.uploadSessionLog = [&](const QString &status) { steps << "upload " + status; };
    session.businessAccount = [&] { return business; };
    services.setSession(session);

    services.writeHardLimitDetailsToLogSendnotification();
    services.writeQuotaExcededDetailsToLogSendnotification();
    EXPECT_EQ(steps, QStringList{"report " + DriverJobEnds::kQuotaText});
    const QString hardLimit = "\nOne or more files could not be transferred. Reason: " + DriverJobEnds::kQuotaText;
    EXPECT_EQ(readAll(state.mSessionFilePath).count(DriverJobEnds::kQuotaText), 1);
    EXPECT_TRUE(readAll(state.mSessionFilePath).contains(hardLimit));
    EXPECT_TRUE(readAll(state.mSessionFilePath + ".summary").contains(hardLimit));

    // A new job may say it again, unless its account is a business one.
    state.isUpdatedquotaDetailsMsg = false;
    business = true;
    steps.clear();
    services.writeQuotaExcededDetailsToLogSendnotification();
    EXPECT_TRUE(steps.isEmpty());

    // A connection failure's end uploads the session with its own text.
    steps.clear();
    DriverJobEnds ends(state, services);
    state.mTotalFileCount = 3;
    state.mSuccessCount = 1;
    ends.connectionFailureB(1);
    EXPECT_TRUE(steps.contains("counts"));
    EXPECT_TRUE(steps.contains("upload " + DriverJobEnds::kNoConnectionUpload)) << steps.join('|').toStdString();
}

// The files already in sync: an online job of a dedup or rsync account counts what its engines
// found; a storage account's job and every local job count the run's sync list.
TEST(DriverJobServices, FilesInSyncByAccountTypeAndDestination)
{
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    TablePaths paths;
    QObject context;
    DriverState state;
    state.fileInSyncCount = 7;
    state.mTotalSyncFileList = {{"/a", 1}, {"/b", 2}};
    DriverJobServices services(state, paths, nullptr, &context, {});
    const struct {
        int type;
        bool local;
        qint32 inSync;
    } cases[] = {{0, false, 2}, {0, true, 2}, {1, false, 7}, {2, false, 7}, {3, false, 7}, {2, true, 2}};
    for (const auto &c : cases) {
        services.setAccountType(c.type);
        state.mIsLocalBackup = c.local;
        EXPECT_EQ(services.numberOfFilesInSync(), c.inSync) << "type " << c.type << (c.local ? " local" : " online");
    }
}

// The status a driver job's end reports comes from its own counts: failed files within the
// account's allowed share (5 per cent without a setting) still count as done ("*"); more, or a
// connection failure that left no file failed, is a failure.
TEST(DriverJobServices, TheJobsStatusComesFromItsCounts)
{
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    TablePaths paths;
    QObject context;
    DriverState state;
    DriverJobServices services(state, paths, nullptr, &context, {});
    const struct {
        qint32 failures;
        qint32 successes;
        bool connectionError;
        int status;
    } cases[] = {{0, 10, false, 0}, {1, 99, false, 1}, {5, 95, false, 1}, {1, 9, false, 2},
                 {3, 0, false, 2},  {0, 0, true, 2},   {1, 99, true, 1}};
    for (const auto &c : cases) {
        state.mFailureCount = c.failures;
        state.mSuccessCount = c.successes;
        state.isConnectionError = c.connectionError;
        EXPECT_EQ(services.operationStatus(), c.status)
            << c.failures << " failed, " << c.successes << " done" << (c.connectionError ? ", connection error" : "");
    }
    // Files held back for the quota count as no engine's failure, yet the set was not backed up.
    state.mFailureCount = 0;
    state.mSuccessCount = 10;
    state.isConnectionError = false;
    state.bNoBackup2GBLimit = true;
    EXPECT_EQ(services.operationStatus(), 2);
}

// The schedule re-arm after a scheduled job finds a reference file given relative to the home in
// the job's profile's home, not in the engine's own.
TEST(DriverJobServices, TheReArmFindsReferenceFilesInTheProfilesHome)
{
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    DriverTestWorld world;
    const QString profile = world.profile();
    const QString home = world.homes() + "/" + profile;
    TablePaths paths;
    RecordingDriverLink link;
    QObject context;
    DriverState state;
    state.currentDaemonOperationProfile = profile;
    state.mISScheduleBackup = true;
    DriverJobServices services(state, paths, &link, &context, {});

    const QString scheduleFile = QuarvelScheduleFile::pathForProfile(profile);
    ASSERT_FALSE(scheduleFile.isEmpty());
    QDir().mkpath(QFileInfo(scheduleFile).path());
    writeFile(home + "/refs/daily.plist", "x");
    QuarvelScheduleItem item;
    item.setFrequency(QuarvelScheduleItem::Daily);
    item.setStatus(QuarvelScheduleItem::InProgress);
    item.setScheduleTime(QDateTime::currentDateTime().addDays(-1));
    item.setUsername("acct: " + profile);
    item.setProcessReferenceFile("/refs/daily.plist");
    ASSERT_TRUE(QuarvelScheduleFile(scheduleFile).write({item}));

    services.postScheduleSettings();

    const auto after = QuarvelScheduleFile(scheduleFile).read();
    ASSERT_TRUE(after && after->size() == 1);
    EXPECT_EQ(after->first().processReferenceFile(), home + "/refs/daily.plist");
    EXPECT_EQ(after->first().status(), QuarvelScheduleItem::NotStarted);
}
