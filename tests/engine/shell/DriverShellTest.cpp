#include "tests/engine/shell/ShellFixture.h"

#include "tests/support/RsyncDaemon.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestUsers.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/operations/ProgressChannel.h"
#include "engine/foundation/ProfileThrottleFiles.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "engine/foundation/ProfileQuotaFiles.h"
#include "common/foundation/AccountQuotaFile.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/shell/AccountReload.h"
#include "engine/shell/BandwidthThrottleState.h"
#include "engine/shell/DriverShellServices.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/LegacyJobMessageHandler.h"
#include "engine/shell/LegacyJobServices.h"
#include "engine/shell/SchedulerCommands.h"
#include "engine/shell/UninstallRequest.h"
#include "tests/support/ProfileProxySettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

using namespace shelltest;

// While the in-controller driver runs a job, a link client's pause holds both throttle files and
// marks the account paused; its resume gives the throttle back.
TEST_F(ShellTest, BackupRestorePauseAndResumeReachTheRunningDriver)
{
    auto driver = std::make_shared<DriverShellServices>(controller);
    controller.messageHandlers().driver = driver;
    controller.setGQuarvelUserName("acct");
    // The job's engines read the throttle files of its profile; the pause mark is the engine's own.
    const ProfileThrottleFiles::Paths throttles = ProfileThrottleFiles::paths(selfName(), "acct");
    const QString throttle = throttles.first;
    ASSERT_FALSE(throttle.isEmpty());
    const QString folder = driver->pathForKey("RootUserFolder");
    ASSERT_FALSE(folder.isEmpty());
    QDir().mkpath(folder);
    TestFiles::write(throttle, "60");
    {
        std::lock_guard lock(controller.driverState().lock());
        controller.driverState().CurrentSchedulerUser = "acct";
        controller.driverState().gQuarvelUserName = "acct";
        controller.driverState().currentDaemonOperationProfile = selfName();
    }
    recordSignIn(selfName(), "acct");
    startServer();
    auto client = connect();
    const auto request = [&](const char *state) {
        return QVariantMap{{"Profile", selfName()}, {"UserName", "acct"}, {"JobType", "IntBackup"}, {"State", state}};
    };

    // No driver job: the request stays on the older path.
    client->send("BackupRestore", request("Pause"));
    ASSERT_TRUE(handlers->waitForCount("checkForBackup", 1));
    EXPECT_EQ(TestFiles::readOrMissing(folder + "/pause.txt"), "<missing>");

    controller.setMIsRunning(true);
    client->send("BackupRestore", request("Pause"));
    ASSERT_TRUE(pumpUntil([&] { return TestFiles::readOrMissing(folder + "/pause.txt") == "1"; }));
    EXPECT_EQ(TestFiles::readOrMissing(throttle), "-1");
    EXPECT_EQ(TestFiles::readOrMissing(throttles.second), "-1");
    // A second pause changes nothing.
    client->send("BackupRestore", request("Pause"));
    client->send("BackupRestore", request("Resume"));
    ASSERT_TRUE(pumpUntil([&] { return TestFiles::readOrMissing(folder + "/pause.txt") == "0"; }));
    EXPECT_EQ(TestFiles::readOrMissing(throttle), "60");
    EXPECT_EQ(TestFiles::readOrMissing(throttles.second), "60");
    EXPECT_EQ(handlers->methods().count("checkForBackup"), 1);
    controller.setMIsRunning(false);
}

// At engine start the scheduled jobs' process files of every profile go and the retain settings
// are made.
TEST_F(ShellTest, DriverStartUpClearsProcessFilesAndMakesTheRetainFile)
{
    DriverShellServices driver(controller);
    const QString profile = selfName();
    const QString support = driver.profilePath("ApplicationSupportFolderPath", profile);
    ASSERT_TRUE(support.startsWith(homes.path()));
    TestFiles::write(support + "/acct/Processfiles/schedule/File_0", "a");
    const QString retain = bundle->pathForKey("RetainDetailsFile");
    QFile::remove(retain);
    driver.atEngineStart({profile});
    EXPECT_FALSE(QFileInfo::exists(support + "/acct/Processfiles/schedule"));
    EXPECT_TRUE(QFileInfo::exists(retain));
}

// The older path's hand-overs reach the controller's driver: a job is refused with its own reason
// (no longer "not available"), and a driver job still running refuses the next.
TEST_F(ShellTest, OlderPathHandOversRunAsDriverJobs)
{
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    const QString unavailable = QString::fromLatin1(LegacyJobHooks::kNoTransferDriver);
    controller.messageHandlers().driver.reset();
    EXPECT_EQ(services->executeScheduledJob("acct", selfName(), QuarvelScheduleItem()).failure, unavailable);

    controller.messageHandlers().driver = std::make_shared<DriverShellServices>(controller);
    const LegacyJobHooks::JobStart missing = services->executeScheduledJob("acct", selfName(), QuarvelScheduleItem());
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.failure, "The sign-in details of account acct are missing or cannot be read. Sign in again.");
    const LegacyJobHooks::JobStart stranger =
        services->executeContinuousBackup("acct", "no-such-profile-here", {"/tmp/x"});
    EXPECT_FALSE(stranger.started);
    EXPECT_TRUE(stranger.failure.contains("no user of this machine")) << stranger.failure.toStdString();

    controller.setMIsRunning(true);
    const LegacyJobHooks::JobStart busy = services->executeContinuousBackup("acct", selfName(), {"/tmp/x"});
    EXPECT_FALSE(busy.started);
    EXPECT_TRUE(busy.failure.contains("in progress")) << busy.failure.toStdString();
    controller.setMIsRunning(false);
}

// The older path's end steps reach the driver once it is installed: the engines' errors are
// reported, the schedule re-armed and the listing queue written, none of them skipped.
TEST_F(ShellTest, TheOlderPathsEndStepsReachTheDriver)
{
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    services->parseError();
    EXPECT_TRUE(daemonTrace(*bundle).contains("Parsing the engine's errors skipped")) << "no driver yet";

    controller.messageHandlers().driver = std::make_shared<DriverShellServices>(controller);
    {
        std::lock_guard lock(controller.driverState().lock());
        controller.driverState().mEngineOneErrorStr = QStringLiteral("engine one: connection refused");
    }
    const qsizetype skippedBefore = daemonTrace(*bundle).count("skipped: the older transfer driver");
    services->parseError();
    services->postScheduleSettings();
    services->insertPendingRecordsForEngine(nullptr);
    const QString trace = daemonTrace(*bundle);
    EXPECT_TRUE(trace.contains("ParseError :Complete error string engine one: connection refused")) << trace.toStdString();
    EXPECT_EQ(trace.count("skipped: the older transfer driver"), skippedBefore);
}

namespace {
// Sign-in details of the account "carol" (rsync-kind, or a storage account) and a backup set of
// three files for the profile; with a test user, the profile's home and the set are that user's.
QString prepareRsyncProfile(const QString &homes, const QString &profile, const std::optional<TestUser> &user,
                            bool storage = false)
{
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty())
        return {};
    const auto profileFile = [&](const char *key) {
        const QString path =
            ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QString::fromLatin1(key)), {home, "carol"});
        QDir().mkpath(QFileInfo(path).path());
        return path;
    };
    PropertyList::write(profileFile("LoginDetailsFilePath"), QVariantMap{{"isVorn", storage},
                                                                         {"Username", "carol"},
                                                                         {"QuarvelUsername", "carol"},
                                                                         {"Password", encryptedString("pw")},
                                                                         {"EPassword", encryptedString("pw")},
                                                                         {"EncType", "DEFAULT"},
                                                                         {"serverName", "127.0.0.1"},
                                                                         {"serverIP", "127.0.0.1"}});
    const QString set = homes + "/set-" + profile;
    for (int i = 0; i < 3; ++i)
        TestFiles::write(QString("%1/file-%2.txt").arg(set).arg(i), QString("contents %1\n").arg(i).repeated(i + 1).toUtf8());
    PropertyList::write(profileFile("BackupsetPath"), QStringList{set});
    // A storage account's set goes through the walk's own lists here; the database-fed flow, which
    // the status file leaves on by default, has tests of its own.
    if (storage)
        PropertyList::write(profileFile("UserStatusForDedup"), QVariantMap{{"EnumerationStatus", "0"}});
    if (user) {
        TestUsers::allowTraversal(homes);
        for (const QString &root : {home, set}) {
            QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
            QStringList paths{root};
            while (it.hasNext())
                paths << it.next();
            for (const QString &path : paths)
                if (::chown(QFile::encodeName(path).constData(), user->uid, user->gid) != 0)
                    return {};
        }
    }
    return set;
}
} // namespace

// An rsync-kind account's scheduled hand-over runs as a driver job from the profile's sign-in
// details: the set reaches the sister service's daemon, the password only through the rsync
// child's environment. The engines run as the profile's user, who must reach their source and
// error files: an ordinary user's job shows the files are not in a folder only root may read.
// An rsync daemon on a writable module below the homes with the bundle's ports pointed at it, and
// the stand-in transfer engine.
class RsyncShellTest : public ShellTest {
protected:
    // Why this machine cannot run the pair; empty when it can.
    QString rsyncSkipReason()
    {
        rsync = QStandardPaths::findExecutable("rsync");
        if (rsync.isEmpty())
            return "rsync is not installed (scripts/setup installs it)";
        const QByteArray build = qgetenv("ZP_BUILD_DIR");
        engine = (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
                 QStringLiteral("/bin/qvornutil");
        if (!QFileInfo(engine).isExecutable())
            return "the stand-in transfer engine is not built (cmake --build build --target qvornutil)";
        return {};
    }
    bool startRsyncDaemon()
    {
        module = homes.path() + "/module";
        QDir().mkpath(module);
        if (!daemon.start(rsync, homes.path(), module, RsyncDaemon::Options::writable()))
            return false;
        // The table holds the whole "--port=NNNN", as the shipped one does.
        const QString port = QString("--port=%1").arg(daemon.port());
        rebuildBundleWith({{"NonSSLPort", port}, {"DSSLPort", port}});
        QDir().mkpath(QFileInfo(bundle->pathForKey("DeamonPreferencePath")).path());
        PropertyList::write(bundle->pathForKey("DeamonPreferencePath"), QVariantMap{{"SKeyL", false}});
        return true;
    }

    QString rsync, engine, module;
    RsyncDaemon daemon;
};

// A scheduled job of "carol" on a profile handed to the driver, whose engine is the given program;
// returns once the driver is idle again.
class DriverHandOver {
public:
    DriverHandOver(ZazivurAvevezController &controller, const QString &engineProgram)
        : controller(controller), services(installLegacyJobServices(controller)),
          driver(std::make_shared<DriverShellServices>(controller))
    {
        controller.messageHandlers().driver = driver;
        driver->jobs().setOptions({engineProgram, std::nullopt});
    }
    LegacyJobHooks::JobStart start(const QString &profile)
    {
        return services->executeScheduledJob("carol", profile, QuarvelScheduleItem());
    }
    // The job runs, or one of its engines has not ended yet.
    bool busy() const
    {
        return controller.driverState().isRunning() || driver->jobs().engineRunning(1) ||
               driver->jobs().engineRunning(2);
    }

    ZazivurAvevezController &controller;
    std::shared_ptr<LegacyJobServices> services;
    std::shared_ptr<DriverShellServices> driver;
};

class RsyncHandOverTest : public RsyncShellTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RsyncHandOverTest, AnRsyncAccountsScheduledHandOverReachesItsDaemon)
{
    if (const QString skip = rsyncSkipReason(); !skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    std::optional<TestUser> user;
    if (GetParam()) {
        QString why;
        user = TestUsers::first(&why);
        if (!user)
            GTEST_SKIP() << "a job of an ordinary user needs root and a test user: " << why.toStdString();
    }
    ASSERT_TRUE(startRsyncDaemon()) << daemon.errorText().toStdString();

    const QString profile = user ? user->name : selfName();
    const QString set = prepareRsyncProfile(homes.path(), profile, user);
    ASSERT_FALSE(set.isEmpty());
    if (user) {
        // The machine's run folders lie below the test's temporary root, which others cannot pass.
        const QString runs = StandardPath::standardize(ZPLocalizedString("EngineRunFolderPath"));
        QDir().mkpath(runs);
        TestUsers::allowTraversal(runs);
    }

    DriverHandOver handOver(controller, engine);
    const LegacyJobHooks::JobStart started = handOver.start(profile);
    ASSERT_TRUE(started.started) << started.failure.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !handOver.busy(); }, 120000)) << daemonTrace(*bundle).toStdString();
    EXPECT_FALSE(controller.driverState().isFailureMessage) << daemonTrace(*bundle).toStdString();
    for (int i = 0; i < 3; ++i) {
        const QString name = QString("/file-%1.txt").arg(i);
        EXPECT_EQ(TestFiles::readOrMissing(module + set + name), TestFiles::readOrMissing(set + name)) << name.toStdString();
    }
    // The engine's source list is the profile user's, in root's run folder that user can pass.
    const QString list = QuarvelOperationFolder::runFolderForProfile(profile, "carol", "Driver") + "Engines/SchedulerSourceA.plist";
    QFileInfo listInfo(list);
    ASSERT_TRUE(listInfo.exists()) << list.toStdString();
    EXPECT_EQ(listInfo.ownerId(), user ? user->uid : ::geteuid());
    EXPECT_FALSE(list.startsWith(bundle->pathForKey("RootUserFolder")));
}

// An rsync-kind account whose quota record leaves 1 MiB: the engine's size run (its dry run, as
// the profile's user) finds the list too large and the list keeps what fits, in order; the job,
// short of its set, is no success.
TEST_F(RsyncShellTest, AnRsyncAccountsListIsFittedToWhatItsQuotaLeaves)
{
    if (const QString skip = rsyncSkipReason(); !skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    ASSERT_TRUE(startRsyncDaemon()) << daemon.errorText().toStdString();

    const QString profile = selfName();
    const QString set = prepareRsyncProfile(homes.path(), profile, std::nullopt);
    ASSERT_FALSE(set.isEmpty());
    QFile big(set + "/big.bin");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(3 * 1048576));
    big.close();
    // The profile's quota record of the account (MiB); the account is known as that profile's.
    ProfileAccountFiles::installProfileLookup([profile](const QString &) { return QStringList{profile}; });
    const QString quotaFile = ProfileAccountFiles::path("UserDetailsPath", profile, "carol");
    ASSERT_FALSE(quotaFile.isEmpty());
    QDir().mkpath(QFileInfo(quotaFile).path());
    ASSERT_TRUE(AccountQuotaFile::write(quotaFile, {{"TOTALQUOTASIZE", 1.0}, {"USEDQUOTASIZE", 0.0}}));
    ASSERT_EQ(ProfileQuotaFiles::getQuotaDetailsForUser("carol").value("TOTALQUOTASIZE").toDouble(), 1.0);

    DriverHandOver handOver(controller, engine);
    const LegacyJobHooks::JobStart started = handOver.start(profile);
    ASSERT_TRUE(started.started) << started.failure.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !handOver.busy(); }, 120000)) << daemonTrace(*bundle).toStdString();
    for (int i = 0; i < 3; ++i) {
        const QString name = QString("/file-%1.txt").arg(i);
        EXPECT_EQ(TestFiles::readOrMissing(module + set + name), TestFiles::readOrMissing(set + name)) << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(module + set + "/big.bin")) << daemonTrace(*bundle).right(4000).toStdString();
    std::lock_guard lock(controller.driverState().lock());
    EXPECT_TRUE(controller.driverState().bNoBackup2GBLimit);
    EXPECT_TRUE(controller.driverState().isFailureMessage) << "a set held back is no success";
}

INSTANTIATE_TEST_SUITE_P(Profiles, RsyncHandOverTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "OrdinaryUser" : "EnginesOwnUser"; });

// A storage account's engine writes its temporary files as the profile's user: the folder its
// "--temp=" names is one that user may write (the account's machine-wide folder is root's alone).
TEST_F(ShellTest, AStorageAccountsEngineMayWriteItsTemporaryFolder)
{
    QString why;
    const std::optional<TestUser> user = TestUsers::first(&why);
    if (!user)
        GTEST_SKIP() << "an engine run as an ordinary user needs root and a test user: " << why.toStdString();
    const QString set = prepareRsyncProfile(homes.path(), user->name, user, true);
    ASSERT_FALSE(set.isEmpty());
    const QString runs = StandardPath::standardize(ZPLocalizedString("EngineRunFolderPath"));
    QDir().mkpath(runs);
    TestUsers::allowTraversal(runs);
    // The engine stands in as a script: it writes a file into its temporary folder and notes the
    // outcome where the test can read it.
    const QString notes = homes.path() + "/notes";
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*user, notes));
    const QString engine = homes.path() + "/engine.sh";
    TestFiles::write(engine, QString("#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --temp=*) t=\"${a#--temp=}\";; esac; done\n"
                                     "if echo probe > \"${t}probe\"; then echo \"ok $t\" >> %1; "
                                     "else echo \"refused $t\" >> %1; fi\n")
                                 .arg(QString::fromUtf8(TestFiles::shellWord(notes + "/temp.txt")))
                                 .toUtf8());
    QFile::setPermissions(engine, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);

    // A storage account without deduplication.
    UserDS *registry = UserDS::userDsObject();
    registry->setShouldUpdateDedupType(true);
    registry->setUserType(AccountType::Plain, "carol");
    registry->setShouldUpdateDedupType(false);
    DriverHandOver handOver(controller, engine);
    const LegacyJobHooks::JobStart started = handOver.start(user->name);
    ASSERT_TRUE(started.started) << started.failure.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !handOver.busy(); }, 120000)) << daemonTrace(*bundle).toStdString();
    const QStringList outcomes = QString::fromUtf8(TestFiles::readOrMissing(notes + "/temp.txt")).trimmed().split('\n');
    ASSERT_FALSE(outcomes.isEmpty());
    for (const QString &outcome : outcomes) {
        EXPECT_TRUE(outcome.startsWith("ok /")) << outcome.toStdString() << daemonTrace(*bundle).right(3000).toStdString();
        EXPECT_FALSE(outcome.contains(bundle->pathForKey("RootUserFolder"))) << outcome.toStdString();
    }
}

// A storage account's engines go through the profile's proxy: the proxy option, credentials
// included, reaches the engine only in an owner-only argument file, never in its argument list.
TEST_F(ShellTest, AStorageAccountsEnginesGoThroughTheProfilesProxy)
{
    const QString profile = selfName();
    const QString set = prepareRsyncProfile(homes.path(), profile, std::nullopt, true);
    ASSERT_FALSE(set.isEmpty());
    ASSERT_FALSE(writeProfileProxySettings(profile, "Pr0xySecret").isEmpty());
    // The engine stands in as a script that notes its arguments and the argument file it is given.
    const QString notes = homes.path() + "/notes";
    QDir().mkpath(notes);
    const QString engine = homes.path() + "/engine.sh";
    TestFiles::write(engine, QString("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> %1; case \"$a\" in "
                                     "--utf8-cmd=*) f=\"${a#--utf8-cmd=}\"; cat \"$f\" >> %2; "
                                     "stat -c %a \"$f\" >> %3;; esac; done\n")
                                 .arg(QString::fromUtf8(TestFiles::shellWord(notes + "/arguments.txt")),
                                      QString::fromUtf8(TestFiles::shellWord(notes + "/proxy.txt")),
                                      QString::fromUtf8(TestFiles::shellWord(notes + "/mode.txt")))
                                 .toUtf8());
    QFile::setPermissions(engine, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    UserDS *registry = UserDS::userDsObject();
    registry->setShouldUpdateDedupType(true);
    registry->setUserType(AccountType::Plain, "carol");
    registry->setShouldUpdateDedupType(false);
    DriverHandOver handOver(controller, engine);
    const LegacyJobHooks::JobStart started = handOver.start(profile);
    ASSERT_TRUE(started.started) << started.failure.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !handOver.busy(); }, 120000)) << daemonTrace(*bundle).toStdString();

    const QString arguments = QString::fromUtf8(TestFiles::readOrMissing(notes + "/arguments.txt"));
    EXPECT_TRUE(arguments.contains("\n--utf8-cmd=")) << arguments.toStdString();
    EXPECT_FALSE(arguments.contains("Pr0xySecret")) << arguments.toStdString();
    EXPECT_FALSE(arguments.contains("--proxy=")) << "one proxy option, in the file";
    // Each engine's start reads the file; only its owner may.
    const QStringList proxies = QString::fromUtf8(TestFiles::readOrMissing(notes + "/proxy.txt"))
                                    .replace("--proxy=", "\n--proxy=")
                                    .split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(proxies.isEmpty());
    for (const QString &line : proxies)
        EXPECT_EQ(line.trimmed(), "--proxy=pu:Pr0xySecret@127.0.0.1:3128");
    for (const QString &mode : QString::fromUtf8(TestFiles::readOrMissing(notes + "/mode.txt")).split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(mode.endsWith("00")) << mode.toStdString();
    EXPECT_FALSE(daemonTrace(*bundle).contains("Pr0xySecret"));
}

namespace {

// "carol", a plain storage account walking its own set, on the profile, with an engine that runs
// the script's body: the engine's path, or empty when the profile could not be prepared.
QString engineForCarol(const QString &homes, const QString &profile, const QByteArray &body)
{
    if (prepareRsyncProfile(homes, profile, std::nullopt, true).isEmpty())
        return {};
    const QString engine = homes + "/engine.sh";
    TestFiles::write(engine, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(engine, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    UserDS *registry = UserDS::userDsObject();
    registry->setShouldUpdateDedupType(true);
    registry->setUserType(AccountType::Plain, "carol");
    registry->setShouldUpdateDedupType(false);
    return engine;
}

// An engine that runs until it is stopped.
QString sleepingEngineForCarol(const QString &homes, const QString &profile)
{
    return engineForCarol(homes, profile, "exec sleep 600");
}

// Carol's scheduled backup on the profile.
QuarvelScheduleItem carolsItem(const QString &profile)
{
    QuarvelScheduleItem item;
    item.setProfileName(profile);
    item.setQuarvelUserName("carol");
    return item;
}

// Carol's jobs get a cut-off hours away on their own clock, at which the hand-over's bandwidth
// watch stands.
bool atCarolsCutoff(DriverHandOver &handOver, const QString &profile)
{
    const QDateTime cut = QDateTime::currentDateTime().addSecs(6 * 3600);
    const QString details = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
        SystemLocations::expandTildeForProfile(ZPLocalizedString("NotificationDetailsRootFilePath"), profile),
        {"carol"}));
    QDir().mkpath(QFileInfo(details).path());
    handOver.services->throttle().setClock([cut] { return cut; });
    return PropertyList::write(details, QVariantMap{{"EnableCutoffTimeKey", true}, {"CutoffTimeKey", cut}});
}

// An engine that ends at once.
QString quickEngineForCarol(const QString &homes, const QString &profile)
{
    return engineForCarol(homes, profile, "exit 0");
}

} // namespace

// A paused scheduled job of the driver is stopped at its cut-off time by the bandwidth watch its
// run starts: the engine would run on, nothing it writes reaches the cut-off check of its output,
// and the watch's re-evaluation (every 3 s) finds the paused job's cut-off and ends the job. The
// next job is paused and stopped the same way.
TEST_F(ShellTest, APausedDriverJobStopsAtItsCutoffThroughItsBandwidthWatch)
{
    const QString profile = selfName();
    const QString engine = sleepingEngineForCarol(homes.path(), profile);
    ASSERT_FALSE(engine.isEmpty());
    // The cut-off is hours away for the job's own clock; the watch's clock stands at it.
    DriverHandOver handOver(controller, engine);
    ASSERT_TRUE(atCarolsCutoff(handOver, profile));
    const QuarvelScheduleItem item = carolsItem(profile);
    const LegacyJobHooks::JobStart started = handOver.services->executeScheduledJob("carol", profile, item);
    ASSERT_TRUE(started.started) << started.failure.toStdString();
    ASSERT_TRUE(handOver.driver->pauseFromLink(true));

    ASSERT_TRUE(pumpUntil([&] { return !handOver.busy(); }, 60000)) << daemonTrace(*bundle).right(3000).toStdString();
    const QString trace = daemonTrace(*bundle);
    EXPECT_TRUE(trace.contains("<<<< In Update Bandwidth throttle INFO  >>>")) << trace.right(3000).toStdString();
    EXPECT_TRUE(trace.contains("End of stopBackupDueToCutoff")) << trace.right(3000).toStdString();
    // The stop counts against the job's schedule as the first failure of the day, in the words
    // of the cut-off's own count.
    const QVariantMap failure = ProfileAccountFiles::dictionary(QStringLiteral("BackupFailCountFilePath"), profile, "carol");
    EXPECT_EQ(failure.value("BackupFailureMsg").toString(), "Login Failure") << trace.right(3000).toStdString();
    EXPECT_EQ(failure.value("BackuoFailCount").toInt(), 1);

    // The next job's own start clears the pause the first one left; a pause from the link then
    // holds its engines as it held the first's, and it too ends at its cut-off.
    const ProfileThrottleFiles::Paths throttles = ProfileThrottleFiles::paths(profile, "carol");
    const LegacyJobHooks::JobStart next = handOver.services->executeScheduledJob("carol", profile, item);
    ASSERT_TRUE(next.started) << next.failure.toStdString();
    EXPECT_NE(TestFiles::readOrMissing(throttles.first), "-1");
    ASSERT_TRUE(handOver.driver->pauseFromLink(true));
    EXPECT_EQ(TestFiles::readOrMissing(throttles.first), "-1");
    EXPECT_EQ(TestFiles::readOrMissing(throttles.second), "-1");
    ASSERT_TRUE(pumpUntil([&] { return !handOver.busy(); }, 20000))
        << daemonTrace(*bundle).right(3000).toStdString();
}

namespace {

// The driver's write of the engines' pending listing records, counted on its way through.
class CountingDriver : public DriverShellServices {
public:
    using DriverShellServices::DriverShellServices;
    bool insertPendingRecordsForEngine() override
    {
        ++pendingWrites;
        return DriverShellServices::insertPendingRecordsForEngine();
    }
    std::atomic_int pendingWrites{0};
};

} // namespace

// A failure at the end of the update tick while the driver's backup runs has both engines'
// pending listing records written before the engine ends.
TEST_F(ShellTest, ATickFailureDuringADriverBackupWritesItsPendingRecordsBeforeTheEnd)
{
    const QString profile = selfName();
    const QString engine = sleepingEngineForCarol(homes.path(), profile);
    ASSERT_FALSE(engine.isEmpty());
    const auto services = installLegacyJobServices(controller);
    const auto driver = std::make_shared<CountingDriver>(controller);
    controller.messageHandlers().driver = driver;
    driver->jobs().setOptions({engine, std::nullopt});
    QuarvelScheduleItem item;
    item.setProfileName(profile);
    item.setQuarvelUserName("carol");
    const LegacyJobHooks::JobStart started = services->executeScheduledJob("carol", profile, item);
    ASSERT_TRUE(started.started) << started.failure.toStdString();
    // Under way: the backup marked running and its first engine started.
    ASSERT_TRUE(pumpUntil(
        [&] { return controller.driverState().isBackupRunning() && driver->jobs().engineRunning(1); }, 30000))
        << daemonTrace(*bundle).right(3000).toStdString();

    int writtenAtQuit = -1;
    UninstallRequest::endAfterTickFailure(controller, "bad plist",
                                          [&] { writtenAtQuit = driver->pendingWrites; });
    EXPECT_EQ(writtenAtQuit, 2);

    // The scheduled job's cut-off stop ends it.
    driver->stopBackupDueToCutoff();
    const auto ended = [&] {
        return !controller.driverState().isRunning() && !driver->jobs().engineRunning(1) &&
               !driver->jobs().engineRunning(2);
    };
    ASSERT_TRUE(pumpUntil(ended, 60000)) << daemonTrace(*bundle).right(3000).toStdString();
}

// Reading the signed-in account's data again brings the status window's sync strip and pause
// button up to date: shown with the account's sync message when sync is signed in with it, the
// button as "Sync.plist" says.
TEST_F(ShellTest, TheAccountsDataRefreshesTheStatusWindow)
{
    // The files are the console user's own.
    qputenv("ZP_CONSOLE_USER", selfName().toLocal8Bit());
    auto driver = std::make_shared<DriverShellServices>(controller);
    controller.messageHandlers().driver = driver;
    const QVariantMap details{{"QuarvelUsername", "ann@example.com"}, {"ZephaneUserName", "ann"}};
    AccountReload::setUserData(controller, details);
    ASSERT_EQ(controller.gQuarvelUserName(), "ann@example.com");
    EXPECT_FALSE(driver->statusWindow().stripVisible) << "no sync sign-in";
    EXPECT_EQ(driver->statusWindow().button, DriverStatusWindow::runningButton());

    const QString signIn = driver->pathForKey("LastSyncUserLoginDetailsFilePath");
    const QString folder = driver->pathForKey("ApplicationUserFolderPath");
    ASSERT_FALSE(signIn.isEmpty());
    ASSERT_FALSE(folder.isEmpty());
    QDir().mkpath(QFileInfo(signIn).path());
    ASSERT_TRUE(PropertyList::write(signIn, QVariantMap{{"Quarvel username", "ann@example.com"}}));
    TestFiles::write(folder + "/ann@example.com/SyncMessage", "Sync is up to date");
    ASSERT_TRUE(PropertyList::write(folder + "/Sync.plist", QVariantMap{{"Pause", true}}));
    AccountReload::setUserData(controller, details);
    const DriverStatusWindow window = driver->statusWindow();
    EXPECT_TRUE(window.stripVisible);
    EXPECT_EQ(window.syncMessage, "Sync is up to date");
    EXPECT_EQ(window.button, DriverStatusWindow::pausedButton());
    qputenv("ZP_CONSOLE_USER", "alice");
}

// The console user's display of the status window reports a click on its view and on its sync
// pause button over the link: the click refreshes the window, puts it in the top-right corner and
// in front; the button tells the monitors ("5000") and flips. Each answers the window as it stands.
TEST_F(ShellTest, TheStatusWindowsControlsAnswerOverTheLink)
{
    qputenv("ZP_CONSOLE_USER", selfName().toLocal8Bit());
    auto driver = std::make_shared<DriverShellServices>(controller);
    controller.messageHandlers().driver = driver;
    controller.setGQuarvelUserName("ann@example.com");
    const QString signIn = driver->pathForKey("LastSyncUserLoginDetailsFilePath");
    const QString folder = driver->pathForKey("ApplicationUserFolderPath");
    ASSERT_FALSE(signIn.isEmpty());
    ASSERT_FALSE(folder.isEmpty());
    QDir().mkpath(QFileInfo(signIn).path());
    ASSERT_TRUE(PropertyList::write(signIn, QVariantMap{{"Quarvel username", "ann@example.com"}}));
    TestFiles::write(folder + "/ann@example.com/SyncMessage", "Sync is up to date");
    startServer();
    auto monitor = bound(selfName(), "ann@example.com", true);
    auto display = connect();
    const auto answers = [&](const QString &type) {
        QList<QVariantMap> found;
        for (const QVariantMap &frame : display->frames())
            if (frame.value("type") == type)
                found << frame.value("data").toMap();
        return found;
    };

    display->send("viewWasClicked", QVariantMap());
    ASSERT_TRUE(pumpUntil([&] { return answers("viewWasClicked").size() == 1; }));
    const QVariantMap clicked = answers("viewWasClicked").first();
    EXPECT_TRUE(clicked.value("front").toBool());
    EXPECT_TRUE(clicked.value("syncStripVisible").toBool());
    EXPECT_EQ(clicked.value("syncMessage"), "Sync is up to date");
    EXPECT_EQ(clicked.value("syncPauseResume").toMap().value("image"), "QV_pause.png");

    display->send("syncPauseResume", QVariantMap());
    ASSERT_TRUE(pumpUntil([&] { return answers("syncPauseResume").size() == 1; }));
    EXPECT_EQ(answers("syncPauseResume").first().value("syncPauseResume").toMap(),
              (QVariantMap{{"title", ""}, {"image", "QV_resume.png"}, {"toolTip", "Resume sync operations"}}));
    ASSERT_TRUE(pumpUntil([&] {
        for (const QVariantMap &frame : monitor->frames())
            if (frame.value("type") == "5000")
                return true;
        return false;
    }));
    EXPECT_EQ(driver->statusWindow().button, DriverStatusWindow::pausedButton());
    qputenv("ZP_CONSOLE_USER", "alice");
}

namespace {

QString readOrEmpty(const QString &path)
{
    const QByteArray text = TestFiles::readOrMissing(path);
    return text == "<missing>" ? QString() : QString::fromUtf8(text);
}

// Waits for the handed-over job's end: its session log's path, empty when it did not end.
QString endedJobsSessionLog(ZazivurAvevezController &controller, const DriverHandOver &handOver)
{
    if (!pumpUntil([&] { return !handOver.busy(); }, 60000))
        return {};
    std::lock_guard lock(controller.driverState().lock());
    return controller.driverState().mSessionFilePath;
}

// The web console's progress channels of a profile.
class ConsoleChannels : public ConnectedChannels {
public:
    void setStopOperation(bool) override {}
    QList<std::shared_ptr<ProgressChannel>> progressChannels() const override { return {progress}; }
    std::shared_ptr<ProgressChannel> progress = std::make_shared<ProgressChannel>();
};

} // namespace

// A scheduled driver job's summary names what its walk left out: a file the account's rules
// exclude, one whose name the engine cannot take (with its path), and a drive of the set that is
// gone, which the job's session record notes as well.
TEST_F(ShellTest, ADriverJobsSummaryNamesWhatItsWalkLeftOutAndTheDrivesFoundGone)
{
    const QString volumes = homes.path() + "/volumes";
    QDir().mkpath(volumes);
    rebuildBundleWith({{"VolumesRootPath", volumes}});
    const QString profile = selfName();
    const QString engine = quickEngineForCarol(homes.path(), profile);
    ASSERT_FALSE(engine.isEmpty());
    const QString set = homes.path() + "/set-" + profile;
    TestFiles::write(set + "/left-out.txt", "left out by the account's rules");
    QuarvelOperationFileExcludeController rules;
    rules.setUserName("carol");
    rules.setProfileName(profile);
    ASSERT_TRUE(PropertyList::write(
        rules.settingsFilePath(),
        QVariantMap{{"carol", QVariantMap{{"User specified Exclusion",
                                           QVariantMap{{set + "/left-out.txt", true}}}}}}));
    TestFiles::write(set + "/bad\rname.txt", "a name with a carriage return");
    const QString setFile = ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString("BackupsetPath"), {SystemLocations::homeDirectoryForProfile(profile), "carol"});
    ASSERT_TRUE(PropertyList::write(setFile, QStringList{set, volumes + "/GoneDrive/docs"}));

    DriverHandOver handOver(controller, engine);
    QuarvelScheduleItem item;
    item.setProfileName(profile);
    item.setQuarvelUserName("carol");
    const LegacyJobHooks::JobStart started = handOver.services->executeScheduledJob("carol", profile, item);
    ASSERT_TRUE(started.started) << started.failure.toStdString();
    const QString sessionLog = endedJobsSessionLog(controller, handOver);
    ASSERT_FALSE(sessionLog.isEmpty()) << daemonTrace(*bundle).right(3000).toStdString();
    const QString summary = readOrEmpty(sessionLog + ".summary");
    EXPECT_TRUE(
        summary.contains("Some of the files/folders selected for backup may have been excluded from the "
                         "operation."))
        << summary.toStdString();
    EXPECT_TRUE(
        summary.contains("NOTE:  Files / folders may not be considered for backup if the selected drives are "
                         "disconnected."))
        << summary.toStdString();
    const QString session = readOrEmpty(sessionLog);
    EXPECT_TRUE(
        session.contains("Some files inside the bundle/file package have not been considered for backup."))
        << session.toStdString();
    EXPECT_TRUE(session.contains(set + "/bad\rname.txt")) << session.toStdString();
    // The job's record closes its session log with the same note.
    EXPECT_TRUE(session.contains("NOTE:  Files / folders may not be considered for backup"))
        << session.toStdString();
}

// A continuous driver job states its counts in its own session log, not in a summary file beside it.
TEST_F(ShellTest, AContinuousDriverJobStatesItsCountsInItsSessionLog)
{
    const QString profile = selfName();
    const QString engine = quickEngineForCarol(homes.path(), profile);
    ASSERT_FALSE(engine.isEmpty());
    const QString set = homes.path() + "/set-" + profile;

    DriverHandOver handOver(controller, engine);
    const LegacyJobHooks::JobStart started =
        handOver.services->executeContinuousBackup("carol", profile, {set + "/file-0.txt"});
    ASSERT_TRUE(started.started) << started.failure.toStdString();
    const QString sessionLog = endedJobsSessionLog(controller, handOver);
    ASSERT_FALSE(sessionLog.isEmpty()) << daemonTrace(*bundle).right(3000).toStdString();
    EXPECT_FALSE(QFileInfo::exists(sessionLog + ".summary"));
    const QString session = readOrEmpty(sessionLog);
    EXPECT_TRUE(session.contains("Files considered for backup: 1 ")) << session.toStdString();
}

// A continuous driver job's record goes to the day's continuous-backup record file: the plain day
// file, which holds the day's other records, is left as it was.
TEST_F(ShellTest, AContinuousDriverJobsRecordLeavesTheDaysOtherRecords)
{
    const QString profile = selfName();
    const QString engine = quickEngineForCarol(homes.path(), profile);
    ASSERT_FALSE(engine.isEmpty());
    const QString set = homes.path() + "/set-" + profile;
    const QString logXml = StandardPath::standardize(QuarvelEngineRunnerServices::profilePath(
                               "SessionLogsNewFolderPath", profile, {})) +
                           "/LOGXML";
    const QString day = QDate::currentDate().toString("MM-dd-yyyy");
    const QByteArray earlier =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><records><record><uname>earlier</uname>"
        "<optype>2</optype></record>\n        \n</records>";
    TestFiles::write(logXml + "/" + day + ".xml", earlier);

    DriverHandOver handOver(controller, engine);
    const LegacyJobHooks::JobStart started =
        handOver.services->executeContinuousBackup("carol", profile, {set + "/file-0.txt"});
    ASSERT_TRUE(started.started) << started.failure.toStdString();
    ASSERT_FALSE(endedJobsSessionLog(controller, handOver).isEmpty())
        << daemonTrace(*bundle).right(3000).toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(logXml + "/" + day + ".xml"), earlier);
    const QString continuous = readOrEmpty(logXml + "/" + day + "_cdp.xml");
    EXPECT_TRUE(continuous.contains("<optype>7</optype>")) << continuous.toStdString();
    EXPECT_TRUE(continuous.contains("<uname>carol</uname>")) << continuous.toStdString();
}

// A scheduled driver job cancelled while its engine runs: the profile's monitor hears that the
// backup was cancelled, not the counts of a job that ended well.
TEST_F(ShellTest, ACancelledDriverJobsNotificationSaysItWasCancelled)
{
    const QString profile = selfName();
    const QString engine = sleepingEngineForCarol(homes.path(), profile);
    ASSERT_FALSE(engine.isEmpty());
    const QString settings = StandardPath::standardize(
        QuarvelEngineRunnerServices::profilePath("NotificationDetailsFilePath", profile, {"carol"}));
    QDir().mkpath(QFileInfo(settings).path());
    ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{"desktopNotfnState", true}}));
    startServer();
    auto monitor = bound(profile, "carol", true);
    controller.messageHandlers().scheduler = std::make_shared<SchedulerCommands>(controller);

    DriverHandOver handOver(controller, engine);
    const LegacyJobHooks::JobStart started =
        handOver.services->executeScheduledJob("carol", profile, carolsItem(profile));
    ASSERT_TRUE(started.started) << started.failure.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return handOver.driver->jobs().engineRunning(1); }, 30000))
        << daemonTrace(*bundle).right(3000).toStdString();
    controller.cancelBackupProcess(QVariant());
    ASSERT_TRUE(pumpUntil([&] { return !handOver.busy(); }, 60000))
        << daemonTrace(*bundle).right(3000).toStdString();
    QVariantMap notice;
    ASSERT_TRUE(pumpUntil([&] {
        for (const QVariantMap &frame : monitor->frames())
            if (frame.value("type") == "ShowDesktopNotification")
                notice = frame.value("data").toMap();
        return !notice.isEmpty();
    })) << daemonTrace(*bundle).right(3000).toStdString();
    EXPECT_EQ(notice.value("ErrorMessage").toString(),
              "Unable to perform the backup operation. Reason: Operation has been cancelled.");
    EXPECT_FALSE(notice.contains("SuccessCount"));
}

// While a scheduled driver job prepares its lists the profile's web console hears so every 5 s;
// the job's end stops that and leaves the stop item last.
TEST_F(ShellTest, AScheduledDriverJobTellsTheWebConsoleItsListsAreBeingPrepared)
{
    const QString profile = selfName();
    const QString engine = quickEngineForCarol(homes.path(), profile);
    ASSERT_FALSE(engine.isEmpty());
    controller.messageHandlers().legacyJobs = std::make_shared<LegacyJobMessageHandler>(controller);
    const auto console = std::make_shared<ConsoleChannels>();
    UserDS::userDsObject()->addConnChannel(console, profile);
    const auto preparing = [&] {
        for (const QString &item : console->progress->requestQueue().items())
            if (item.contains("desc=\"MSG_PREP_FILE_LIST\""))
                return true;
        return false;
    };

    DriverHandOver handOver(controller, engine);
    QuarvelScheduleItem item;
    item.setProfileName(profile);
    item.setQuarvelUserName("carol");
    {
        // The lists stay unmade while the state is held here: the walk waits for it.
        std::unique_lock hold(controller.driverState().lock());
        const LegacyJobHooks::JobStart started =
            handOver.services->executeScheduledJob("carol", profile, item);
        ASSERT_TRUE(started.started) << started.failure.toStdString();
        ASSERT_TRUE(pumpUntil(preparing, 15000))
            << console->progress->requestQueue().items().join('\n').toStdString();
    }
    ASSERT_TRUE(pumpUntil([&] { return !handOver.busy(); }, 60000))
        << daemonTrace(*bundle).right(3000).toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !controller.preparingFileListTimer(); }));
    const QStringList items = console->progress->requestQueue().items();
    UserDS::userDsObject()->removeConnChannelsforProfile(profile);
    ASSERT_FALSE(items.isEmpty());
    EXPECT_TRUE(items.last().contains("desc=\"?stop\"")) << items.join('\n').toStdString();
    EXPECT_TRUE(items.last().contains("username=\"carol\"")) << items.last().toStdString();
}
