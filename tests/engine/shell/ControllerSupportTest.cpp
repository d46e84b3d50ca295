#include "tests/support/AccountInformation.h"
#include "tests/engine/shell/ShellFixture.h"
#include "tests/support/TestFiles.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/legacy/LegacyEngineRunner.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/LegacyJobSummary.h"
#include "engine/shell/UninstallRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace shelltest;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// The run marks the transfer driver sets when its job starts and clears when it ends.
void markDriverRun(ZazivurAvevezController &controller, bool running, bool restore)
{
    DriverState &state = controller.driverState();
    std::lock_guard lock(state.lock());
    state.mIsBackupRunning = running;
    state.isRestore = restore;
}

class FakeEngine : public LegacyEngineRunner {
public:
    bool running = false;
    bool isRunning() const override { return running; }
};

// Records the legacy job steps in the order they were asked for, and the thread of the report.
class RecordingJobHooks : public LegacyJobHooks {
public:
    void parseError() override { record("parseError"); }
    void postScheduleSettings() override { record("postScheduleSettings"); }
    void deleteProcessFileList() override { record("deleteProcessFileList"); }
    void insertPendingRecordsForEngine(const std::shared_ptr<LegacyEngineRunner> &engine) override
    {
        record(engine ? "insertPendingRecordsForEngine" : "insertPendingRecordsForNoEngine");
        if (!engine && throwWithoutEngine)
            throw std::runtime_error("the drive's listing is gone");
    }
    void notifyDaemonWithOpCode(const QString &code) override { record("notifyDaemonWithOpCode " + code); }
    void logFileTransferCounts() override { record("logFileTransferCounts"); }
    void logoutStr() override { record("logoutStr"); }
    void closeBackupProgressWindow() override { record("closeBackupProgressWindow"); }
    void clearSchedulerBackupStatus() override { record("clearSchedulerBackupStatus"); }
    void sendNotificationReports(const QString &status) override
    {
        record("sendNotificationReports " + status);
        reportOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    QVariantMap getQuotaDetailsForUser(const QString &) override { return {}; }
    QString currentScheduleProfileName() override { return {}; }
    AccountPlan accountPlanForUser(const QString &) override { return plan; }

    void record(const QString &step)
    {
        std::lock_guard lock(mutex);
        steps << step;
    }
    QStringList recorded()
    {
        std::lock_guard lock(mutex);
        return steps;
    }

    AccountPlan plan;
    bool throwWithoutEngine = false;
    bool reportOnMainThread = false;
    std::mutex mutex;
    QStringList steps;
};

class ControllerSupportOps : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The scheduler's tunnel is a harmless program here, told apart by its argument.
        rebuildBundleWith({{"SchedulerSTunnelPath", "/bin/sleep"}, {"SchedulerSTunnelConfName", "30"}});
        hooks = std::make_shared<RecordingJobHooks>();
        controller.setLegacyJobHooks(hooks);
    }
    std::shared_ptr<RecordingJobHooks> hooks;
};

TEST_F(ControllerSupportOps, ConsoleUserNobodyOrTheGreeter)
{
    for (const char *name : {"", "loginwindow"}) {
        qputenv("ZP_CONSOLE_USER", name);
        EXPECT_TRUE(controller.isConsoleUserNameNIL()) << name;
    }
    qputenv("ZP_CONSOLE_USER", ownProfile().toLocal8Bit());
    EXPECT_FALSE(controller.isConsoleUserNameNIL());
    EXPECT_EQ(controller.getConsoleUserNameForLogoff(), ownProfile());
    EXPECT_EQ(controller.currentUserName(), ownProfile());
    EXPECT_EQ(controller.getConsoleUserPath(), homes.path() + "/" + ownProfile());
}

TEST_F(ControllerSupportOps, ConsoleUserPathWithNobodyAtTheConsoleIsTheNotedHome)
{
    qputenv("ZP_CONSOLE_USER", "");
    EXPECT_TRUE(controller.getConsoleUserPath().isEmpty());
    TestFiles::write(ZPLocalizedString("ApplicationRootFolderPath") + "/userhomePath.txt", "/home/noted\n");
    EXPECT_EQ(controller.getConsoleUserPath(), "/home/noted");
    qunsetenv("ZP_CONSOLE_USER");
}

TEST_F(ControllerSupportOps, StoredKeyInItsMarkedOrPlainPlace)
{
    const QString root = ZPLocalizedString("ApplicationRootFolderPath");
    TestFiles::write(root + "/acct/S3Q8T7Y5N0P7V4V9", encryptedString("plain-place-key").toUtf8());
    TestFiles::write(root + "/acct/P2G8F6V6O4J0X6N3TRUX", encryptedString("marked-place-key").toUtf8());
    EXPECT_EQ(controller.privateKeyValueForUser("acct"), "plain-place-key");
    EXPECT_FALSE(controller.mEncoded());

    // The marker is written by the windowed application of a profile signed in with the account,
    // in that profile's own account folder.
    ProfileAccountFiles::installProfileLookup([](const QString &account) {
        return account == "acct" ? QStringList{ownProfile()} : QStringList{};
    });
    const std::shared_ptr<void> uninstall(nullptr, [](void *) { ProfileAccountFiles::installProfileLookup(nullptr); });
    const QString marker = ProfileAccountFiles::path("EncKeyPath", ownProfile(), "acct") + "ENCL";
    ASSERT_TRUE(marker.startsWith(homes.path() + "/" + ownProfile() + "/"));
    TestFiles::write(marker, "marker");
    EXPECT_EQ(controller.privateKeyValueForUser("acct"), "marked-place-key");
    EXPECT_TRUE(controller.mEncoded());
    EXPECT_TRUE(controller.privateKeyValueForUser("nobody-has-one").isNull());
}

TEST_F(ControllerSupportOps, StrayTunnelsOfOurOwnWithTheExactCommandLineOnly)
{
    QProcess tunnel;
    QProcess other;
    tunnel.start("/bin/sleep", {"30"});
    other.start("/bin/sleep", {"31"});
    ASSERT_TRUE(tunnel.waitForStarted());
    ASSERT_TRUE(other.waitForStarted());

    EXPECT_EQ(controller.cleanExecutables(), 1);
    EXPECT_TRUE(tunnel.waitForFinished(5000));
    EXPECT_EQ(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
}

TEST_F(ControllerSupportOps, DesktopNotificationDetails)
{
    struct Case {
        double used;
        double total;
        QString percentage;
    };
    // The quota is the copy of the profile signed in with the account: this test's own.
    const QString profile = QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
    ProfileAccountFiles::installProfileLookup([profile](const QString &) { return QStringList{profile}; });
    const std::shared_ptr<void> uninstall(nullptr, [](void *) { ProfileAccountFiles::installProfileLookup(nullptr); });
    const QString quotaFile = ProfileAccountFiles::path("UserDetailsPath", profile, "acct");
    ASSERT_TRUE(quotaFile.startsWith(homes.path()));
    QDir().mkpath(QFileInfo(quotaFile).path());
    const auto storeQuota = [&](double used, double total) {
        ASSERT_TRUE(PropertyList::write(quotaFile, QVariantMap{{"USEDQUOTASIZE", used}, {"TOTALQUOTASIZE", total}}));
    };
    for (const Case &c : QList<Case>{{300, 1000, "30"}, {333.9, 1000, "33"}, {10, 0, "0"}}) {
        storeQuota(c.used, c.total);
        const QVariantMap details = controller.constructDetailsforDesktopNotificationWindowForUser("acct");
        EXPECT_EQ(details.value("PercentageQuota"), c.percentage) << c.used << " of " << c.total;
        EXPECT_EQ(details.value("Username"), "acct");
    }
    storeQuota(1.0, 2048.0);
    QVariantMap details = controller.constructDetailsforDesktopNotificationWindowForUser("acct");
    EXPECT_EQ(details.value("UsedQuota"), ZPUtility::quotaUsedFormatedSizeAsString(1048576));
    EXPECT_EQ(details.value("TotalQuota"), ZPUtility::quotaUsedFormatedSizeAsString(2147483648ull));
    EXPECT_FALSE(details.contains("AccountType"));
    EXPECT_FALSE(details.contains("ShouldForceHide"));

    hooks->plan = {false, true};
    {
        std::lock_guard lock(controller.driverState().lock());
        controller.driverState().mISCDPBackupRunning = true;
    }
    details = controller.constructDetailsforDesktopNotificationWindowForUser("acct");
    EXPECT_EQ(details.value("AccountType"), "Personal");
    EXPECT_EQ(details.value("ShouldForceHide"), "YES");
    hooks->plan = {true, false};
    EXPECT_EQ(controller.constructDetailsforDesktopNotificationWindowForUser("acct").value("AccountType"),
              "Business");
}

TEST_F(ControllerSupportOps, JobCountsReset)
{
    controller.setMSuccessCount(3);
    controller.setMFileInSyncCount(4);
    controller.resetBackupCountVariables();
    EXPECT_EQ(controller.mSuccessCount(), 0);
    EXPECT_EQ(controller.mFileInSyncCount(), 0);
}

// A failure at the end of the update tick ends the engine; a backup of the older driver that runs
// then first has both engines' pending listing records written, a restore has nothing to write.
TEST_F(ControllerSupportOps, AFailedTickEndWritesTheRunningBackupsPendingRecordsBeforeTheEnd)
{
    controller.setMEngineOne(std::make_shared<FakeEngine>());
    controller.setMEngineTwo(std::make_shared<FakeEngine>());
    const struct {
        const char *name;
        bool backup;
        bool restore;
        QStringList written;
    } cases[] = {
        {"backup running", true, false, {"insertPendingRecordsForEngine", "insertPendingRecordsForEngine"}},
        {"restore running", true, true, {}},
        {"nothing running", false, false, {}},
    };
    for (const auto &c : cases) {
        hooks->steps.clear();
        markDriverRun(controller, c.backup, c.restore);
        QStringList order;
        UninstallRequest::endAfterTickFailure(controller, "bad plist",
                                              [&] { order = hooks->recorded() << "quit"; });
        EXPECT_EQ(order, QStringList(c.written) << "quit") << c.name;
    }
    markDriverRun(controller, false, false);
}

TEST_F(ControllerSupportOps, PermissionsNarrowToOwnersAndTellTheMonitors)
{
    startServer();
    auto monitor = bound(ownProfile(), "acct", true);
    const QString root = controller.applicationFilePathRoot();
    QDir().mkpath(root + "/Users/acct");
    TestFiles::write(root + "/Users/acct/settings.plist", "x");
    const QString outside = bundle->root() + "/outside.txt";
    TestFiles::write(outside, "y");
    ::chmod(QFile::encodeName(outside).constData(), 0666);
    QFile::link(outside, root + "/Users/acct/link");
    ::chmod(QFile::encodeName(root + "/Users/acct").constData(), 0777);
    ::chmod(QFile::encodeName(root + "/Users/acct/settings.plist").constData(), 0666);

    EXPECT_TRUE(controller.setPermission());
    EXPECT_EQ(modeOf(root + "/Users/acct"), 0755u);
    EXPECT_EQ(modeOf(root + "/Users/acct/settings.plist"), 0644u);
    EXPECT_EQ(modeOf(outside), 0666u);
    ASSERT_TRUE(monitor->waitForFrames(1));
    EXPECT_EQ(monitor->frames().value(0), (QVariantMap{{"type", "SetPermisson"}, {"data", ""}}));

    // The handler start-up installs reaches the same operation.
    controller.controllerSupportHandler()->setPermission();
    EXPECT_TRUE(monitor->waitForFrames(2));
}

// The engine's unit refuses any chmod that sets a set-id bit, so narrowing cannot keep one: an
// entry others could write loses its set-id bits with the write bits, each named in the trace;
// a set-id entry only its owner can write is left exactly as it was.
TEST_F(ControllerSupportOps, NarrowingClearsTheSetIdBitsOfWhatItNarrowsAndLeavesTheRest)
{
    const QString root = controller.applicationFilePathRoot();
    const QString folder = root + "/Users/acct";
    QDir().mkpath(folder);
    struct Case {
        const char *name;
        bool isFolder;
        mode_t before;
        mode_t after;
        bool traced;
    };
    const QList<Case> cases{
        {"setuid-open", false, 04777, 0755, true},
        {"setgid-group", false, 02775, 0755, true},
        {"both-other", false, 06646, 0644, true},
        {"shared-folder", true, 02775, 0755, true},
        {"setuid-owner", false, 04755, 04755, false},
        {"setgid-folder-owner", true, 02755, 02755, false},
        {"sticky-open", true, 01777, 01755, false},
    };
    for (const Case &c : cases) {
        const QString path = folder + "/" + c.name;
        if (c.isFolder)
            QDir().mkpath(path);
        else
            TestFiles::write(path, "x");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.before), 0) << c.name;
        ASSERT_EQ(modeOf(path), c.before) << c.name;
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    EXPECT_TRUE(controller.setPermission());
    const QString traced = daemonTrace(*bundle);
    for (const Case &c : cases) {
        const QString path = folder + "/" + c.name;
        EXPECT_EQ(modeOf(path), c.after) << c.name;
        const QString line = QStringLiteral("Set-id bits cleared while narrowing %1 (%2 -> %3)")
                                 .arg(path)
                                 .arg(c.before, 4, 8, QLatin1Char('0'))
                                 .arg(c.after, 4, 8, QLatin1Char('0'));
        EXPECT_EQ(traced.contains(line), c.traced) << c.name;
    }
}

} // namespace

TEST_F(ControllerSupportOps, ClosingALocalDedupBackupWritesItsPendingListingAndSurvivesAFailingStep)
{
    const AccountInformation::SignedIn signedIn;
    ASSERT_TRUE(AccountInformation::write("acct", QVariantMap{{"dedup", "on"}}));
    controller.setCurrentSchedulerUser("acct");
    controller.setMIsLocalBackup(true);
    markDriverRun(controller, true, false);
    controller.setMEngineOne(std::make_shared<FakeEngine>());
    controller.setMEngineTwo(std::make_shared<FakeEngine>());
    LegacyJobSummary summary(controller);

    summary.closeBackupProgressWindow();
    EXPECT_EQ(hooks->recorded(), QStringList{"insertPendingRecordsForNoEngine"});

    // A failing step is caught: the records both engines still hold are written instead.
    hooks->steps.clear();
    hooks->throwWithoutEngine = true;
    summary.closeBackupProgressWindow();
    EXPECT_EQ(hooks->recorded(), (QStringList{"insertPendingRecordsForNoEngine", "insertPendingRecordsForEngine",
                                              "insertPendingRecordsForEngine"}));

    // An online backup, and a restore that fails the same way, leave the listing alone.
    hooks->steps.clear();
    controller.setMIsLocalBackup(false);
    summary.closeBackupProgressWindow();
    EXPECT_TRUE(hooks->recorded().isEmpty());
    controller.setMIsLocalBackup(true);
    markDriverRun(controller, true, true);
    summary.closeBackupProgressWindow();
    EXPECT_EQ(hooks->recorded(), QStringList{"insertPendingRecordsForNoEngine"});
}
