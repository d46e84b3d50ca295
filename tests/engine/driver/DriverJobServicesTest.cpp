#include "DriverTestSupport.h"
#include "DriverTestWorld.h"

#include "driver/DriverJobEnds.h"
#include "driver/DriverJobServices.h"
#include "foundation/QuarvelScheduleItem.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "engine_driver_tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}
} // namespace

// A job's end through the engine's own services: the scheduler state, the job's process files,
// the session log and its summary, and the "Progress" messages by the schedule-progress rule.
TEST(DriverJobServices, AJobEndsThroughTheEnginesOwnFilesAndMessages)
{
    ensureApplication();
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
    ASSERT_EQ(link.monitors.size(), 1);
    EXPECT_EQ(link.monitors[0].toMap().value("State"), "Retry");
    EXPECT_EQ(link.applications.size(), 1);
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
