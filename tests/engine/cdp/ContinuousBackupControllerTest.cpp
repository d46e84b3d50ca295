#include "tests/support/EventWait.h"
#include "tests/support/KernelFileEventsTestAccess.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"

#include "engine/enumeration/VornCDPBackupController.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/KernelFileEvents.h"
#include "common/platform/PropertyList.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "common/platform/StringFormat.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/ZazivurAvevezController.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/ZazivurAvevezControllerTestAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace {

QVariantMap change(const QString &type, const QString &path, const QString &newPath = {})
{
    QVariantMap data{{"filePath", path}};
    if (!newPath.isEmpty())
        data.insert("newPath", newPath);
    return {{"Type", type}, {"data", data}, {"backUpType", "Online"}};
}

// A plain account on the profile of the account running the test, with its backup set and its
// continuous-protection settings in the test's own world. The timer is left unarmed (a Frequency
// beyond an hour) so that each test ticks by hand.
class ContinuousBackupController : public testing::Test {
protected:
    void SetUp() override
    {
        const struct passwd *entry = ::getpwuid(::geteuid());
        ASSERT_NE(entry, nullptr);
        profile = QString::fromLocal8Bit(entry->pw_name);
        UserDS::userDsObject()->setUserType(AccountType::Plain, user);
        set = SystemLocations::homeDirectoryForProfile(profile) + "/data";
        ASSERT_TRUE(set.startsWith(homes.path())) << "the profile's home must be the test's own";
        ASSERT_TRUE(QDir().mkpath(set + "/folder"));
        const QString backupSet = StringFormat::format(ZPLocalizedString("BackupsetPath"),
                                                       {SystemLocations::homeDirectoryForProfile(profile), user});
        ASSERT_TRUE(QDir().mkpath(QFileInfo(backupSet).absolutePath()));
        ASSERT_TRUE(PropertyList::write(backupSet, QStringList{set}));
        writeSettings(1, 100);
        tempList = StringFormat::format(ZPLocalizedString("CDPTempFile"), {user});

        VornCDPBackupController::Services services;
        services.startCDPBackupOperationWithDetails = [this](const QVariantMap &details) {
            std::lock_guard lock(mutex);
            started << details;
        };
        services.isBackupRunning = [this](const QString &, const QString &) { return backupRunning.load(); };
        cdp = std::make_unique<VornCDPBackupController>(services);
    }

    // Arms the controller once the test's files exist, so its live watcher adds no records of them.
    void start()
    {
        cdp->initializeCDPControllerForUser(user, profile);
        ASSERT_TRUE(cdp->isCDPRunning());
    }
    void TearDown() override
    {
        if (cdp)
            cdp->stopCDPController();
    }

    void writeSettings(int enabled, int frequency)
    {
        // The profile's own file.
        const QString path = ProfileAccountFiles::path("CDPFilePath", profile, user);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"Enabled", enabled}, {"Frequency", frequency}}));
    }

    QString file(const QString &name)
    {
        const QString path = set + "/" + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        return path;
    }

    QList<QVariantMap> takeStarted()
    {
        std::lock_guard lock(mutex);
        return std::exchange(started, {});
    }

    QTemporaryDir homes;
    TestBundle bundle{MainBundle::Application::Engine, QVariantMap{{"ProfileHomeFolderPath", homes.path() + "/%@"}}};
    QString profile;
    QString user = QStringLiteral("cdp-plain@example.com");
    QString set;
    QString tempList;
    std::atomic<bool> backupRunning{false};
    std::mutex mutex;
    QList<QVariantMap> started;
    std::unique_ptr<VornCDPBackupController> cdp;
};

} // namespace

TEST(ContinuousBackupInterval, FollowsTheFrequency)
{
    const std::vector<std::pair<qint64, int>> table = {{1, 30}, {2, 120}, {5, 300}, {60, 3600}, {61, 0}, {0, 0}, {-1, 0}};
    for (const auto &[frequency, seconds] : table)
        EXPECT_EQ(VornCDPBackupController::intervalForFrequency(frequency), seconds) << frequency;
}

TEST_F(ContinuousBackupController, ChangesWaitForARunningBackupAndSpillToTheListAtAThousand)
{
    backupRunning = true;
    QStringList paths;
    for (int i = 0; i < 2001; ++i)
        paths << file(QStringLiteral("f%1.txt").arg(i));
    ASSERT_NO_FATAL_FAILURE(start());
    for (int i = 0; i < 999; ++i)
        cdp->updateCDP(change("Creation", paths[i]));
    cdp->checkCDP();
    EXPECT_EQ(cdp->pendingChanges().size(), 999);
    EXPECT_FALSE(QFile::exists(tempList));

    cdp->updateCDP(change("Content_Modified", paths[999]));
    cdp->checkCDP();
    EXPECT_TRUE(cdp->pendingChanges().isEmpty());
    ASSERT_TRUE(QFile::exists(tempList));
    // A second batch is added to the list, not written over it.
    for (int i = 1000; i < 2000; ++i)
        cdp->updateCDP(change("Creation", paths[i]));
    cdp->checkCDP();
    EXPECT_TRUE(cdp->pendingChanges().isEmpty());
    EXPECT_TRUE(takeStarted().isEmpty());

    cdp->updateCDP(change("Creation", paths[2000]));
    backupRunning = false;
    cdp->checkCDP();
    const QList<QVariantMap> requests = takeStarted();
    ASSERT_EQ(requests.size(), 1);
    const QVariantMap request = requests.first();
    EXPECT_EQ(request.value("operationType").toInt(), 0);
    EXPECT_EQ(request.value("operationStartType").toInt(), 2);
    EXPECT_EQ(request.value("operationDetailedType").toInt(), 0);
    EXPECT_EQ(request.value("serverType").toInt(), 0);
    EXPECT_EQ(request.value("userName").toString(), user);
    EXPECT_EQ(request.value("profileName").toString(), profile);
    EXPECT_FALSE(request.contains("actionType"));
    QStringList sent = request.value("vornCDPBackupSet").toStringList();
    sent.sort();
    paths.sort();
    EXPECT_EQ(sent, paths);
    EXPECT_FALSE(QFile::exists(tempList));
    EXPECT_TRUE(cdp->pendingChanges().isEmpty());
}

TEST_F(ContinuousBackupController, ChangesTheListCannotTakeStayForTheNextBackup)
{
    backupRunning = true;
    QStringList paths;
    for (int i = 0; i < 1000; ++i)
        paths << file(QStringLiteral("f%1.txt").arg(i));
    ASSERT_NO_FATAL_FAILURE(start());
    // A folder where the list goes: the spill cannot be written.
    ASSERT_TRUE(QDir().mkpath(tempList));
    for (const QString &path : std::as_const(paths))
        cdp->updateCDP(change("Creation", path));
    cdp->checkCDP();
    EXPECT_EQ(cdp->pendingChanges().size(), 1000);

    backupRunning = false;
    cdp->checkCDP();
    const QList<QVariantMap> requests = takeStarted();
    ASSERT_EQ(requests.size(), 1);
    QStringList sent = requests.first().value("vornCDPBackupSet").toStringList();
    sent.sort();
    paths.sort();
    EXPECT_EQ(sent, paths);
}

TEST_F(ContinuousBackupController, RequestHoldsOnlyLivePathsOfTheSetOutsideChangedFolders)
{
    const QString folder = set + "/folder";
    const QString inFolder = file("folder/inner.txt");
    const QString gone = file("gone.txt");
    const QString plain = file("plain.txt");
    const QString renamed = file("renamed.txt");
    ASSERT_TRUE(QFile::link(plain, set + "/link.txt"));
    QDir().mkpath(set + "/Backups.backupdb");
    const QString timeMachine = file("Backups.backupdb/x");
    ASSERT_NO_FATAL_FAILURE(start());

    cdp->updateCDP(change("Creation", folder));
    cdp->updateCDP(change("Content_Modified", inFolder));
    cdp->updateCDP(change("Creation", gone));
    cdp->updateCDP(change("Content_Modified", plain));
    cdp->updateCDP(change("Rename", set + "/before.txt", renamed));
    cdp->updateCDP(change("Delete", plain));
    cdp->updateCDP(change("Creation", set + "/link.txt"));
    cdp->updateCDP(change("Creation", timeMachine));
    cdp->updateCDP(change("Creation", QDir::tempPath() + "/elsewhere.txt"));
    cdp->updateCDP(change("Creation", set + "-sibling/x.txt"));
    ASSERT_TRUE(QFile::remove(gone));

    cdp->checkCDP();
    const QList<QVariantMap> requests = takeStarted();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().value("vornCDPBackupSet").toStringList(), (QStringList{folder, plain, renamed}));
}

TEST_F(ContinuousBackupController, AScheduledBackupDueSoonHoldsTheTick)
{
    const QString changed = file("scheduled.txt");
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        int secondsAhead;
        bool starts;
    };
    for (const Case c : {Case{3 * 60 + 30, false}, Case{5 * 60 + 30, true}}) {
        SCOPED_TRACE(c.secondsAhead);
        QuarvelScheduleItem item;
        item.setScheduleTime(QDateTime::currentDateTime().addSecs(c.secondsAhead));
        item.setQuarvelUserName(user);
        item.setProfileName(profile);
        item.setBackupType(0);
        const QuarvelScheduleFile schedules(QuarvelScheduleFile::pathForProfile(profile),
                                            QuarvelScheduleItem::Form::Monitor);
        QDir().mkpath(QFileInfo(schedules.path()).absolutePath());
        ASSERT_TRUE(schedules.write({item}));

        cdp->updateCDP(change("Creation", changed));
        cdp->checkCDP();
        EXPECT_EQ(takeStarted().size(), c.starts ? 1 : 0);
        EXPECT_EQ(cdp->pendingChanges().size(), c.starts ? 0 : 1);
    }
}

TEST_F(ContinuousBackupController, SettingsMessageOfAnotherPairChangesNothingAndOffDisarms)
{
    const QString after = file("after.txt");
    ASSERT_NO_FATAL_FAILURE(start());
    CDPController *watcher = cdp->cdpController();
    writeSettings(0, 1);
    cdp->receivedCDPUpdateMessageWithDetails({{"userName", user}, {"profileName", profile + "-other"}});
    EXPECT_TRUE(cdp->isCDPRunning());
    EXPECT_EQ(cdp->cdpController(), watcher);

    cdp->receivedCDPUpdateMessageWithDetails({{"userName", user}, {"profileName", profile}});
    EXPECT_FALSE(cdp->isCDPRunning());
    EXPECT_EQ(cdp->cdpController(), nullptr);
    cdp->updateCDP(change("Creation", after));
    EXPECT_TRUE(cdp->pendingChanges().isEmpty());
}

TEST_F(ContinuousBackupController, ASignInDuringAnIntervalKeepsThePendingChanges)
{
    const QString first = file("first.txt");
    const QString second = file("second.txt");
    ASSERT_NO_FATAL_FAILURE(start());
    const QVariantMap signIn{{"UserName", user}, {"Profile", profile}};

    // The same pair signing in again: the changes wait for the next tick.
    cdp->updateCDP(change("Creation", first));
    cdp->timerCallForInitilazeCDP(signIn);
    ASSERT_TRUE(cdp->isCDPRunning());
    cdp->updateCDP(change("Content_Modified", second));
    EXPECT_EQ(cdp->pendingChanges(), (QStringList{first, second}));

    // Another account signing in: they wait in this account's list until it is watched again.
    const QString other = QStringLiteral("cdp-other@example.com");
    UserDS::userDsObject()->setUserType(AccountType::Plain, other);
    cdp->timerCallForInitilazeCDP({{"UserName", other}, {"Profile", profile}});
    EXPECT_TRUE(cdp->pendingChanges().isEmpty());
    EXPECT_TRUE(QFile::exists(tempList));
    cdp->timerCallForInitilazeCDP(signIn);
    ASSERT_TRUE(cdp->isCDPRunning());
    cdp->checkCDP();
    const QList<QVariantMap> requests = takeStarted();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().value("vornCDPBackupSet").toStringList(), (QStringList{first, second}));
}

// A service stop (SIGTERM) between two ticks: the changes not yet backed up wait in the account's
// list, and the first tick after the next start backs them up.
TEST_F(ContinuousBackupController, AStopSignalKeepsThePendingChangesForTheNextStart)
{
    const QString first = file("first.txt");
    ASSERT_NO_FATAL_FAILURE(start());
    cdp->updateCDP(change("Creation", first));
    LoopbackService::ensureApplication(); // the stop runs on the engine's event loop
    {
        ZazivurAvevezController engine;
        // The engine holds its continuous protection shared; this one stays the fixture's.
        engine.setVornCDPBackupController(
            std::shared_ptr<QuarvelVornCDPBackupController>(cdp.get(), [](QuarvelVornCDPBackupController *) {}));
        bool exited = false;
        ZazivurAvevezControllerTestAccess::setProcessExit(engine, [&](int) { exited = true; });
        engine.endOnStopSignal(SIGTERM);
        for (int waited = 0; waited < 500 && !exited; ++waited) {
            zptest::serveEvents();
            QThread::msleep(10);
        }
        ASSERT_TRUE(exited);
        engine.setVornCDPBackupController(nullptr);
    }
    EXPECT_TRUE(cdp->pendingChanges().isEmpty());
    ASSERT_TRUE(QFile::exists(tempList));
    cdp->stopCDPController();

    // The next start.
    VornCDPBackupController::Services services;
    services.startCDPBackupOperationWithDetails = [this](const QVariantMap &details) {
        std::lock_guard lock(mutex);
        started << details;
    };
    services.isBackupRunning = [](const QString &, const QString &) { return false; };
    cdp = std::make_unique<VornCDPBackupController>(services);
    ASSERT_NO_FATAL_FAILURE(start());
    cdp->checkCDP();
    const QList<QVariantMap> requests = takeStarted();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().value("vornCDPBackupSet").toStringList(), QStringList{first});
}

TEST_F(ContinuousBackupController, LostEventsBackUpTheSetAgainAndSaySoInTheUsersLog)
{
    // A full kernel queue, forced under inotify by holding the reader while more changes happen
    // than the queue holds.
    QFile limitFile("/proc/sys/fs/inotify/max_queued_events");
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    const int limit = limitFile.readAll().trimmed().toInt();
    if (limit <= 0 || limit > 200000)
        GTEST_SKIP() << "fs.inotify.max_queued_events is " << limit << ": too many files to fill the queue";
    const QString userLog = bundle.pathForKey("ScheduledBackupLog"); // its folder, as installed
    KernelFileEventsTestAccess::setFanotifyAllowed(false);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(cdp->cdpController()->waitUntilWatching(20000));

    KernelFileEventsTestAccess::setReadingHeld(true);
    for (int i = 0; i <= limit; ++i)
        file(QStringLiteral("folder/burst-%1").arg(i));
    KernelFileEventsTestAccess::setReadingHeld(false);
    // The queue stays full until the reader has drained it: nothing made meanwhile is seen.
    for (int waited = 0; waited < 6000 && !cdp->pendingChanges().contains(set); ++waited)
        QThread::msleep(10);
    KernelFileEventsTestAccess::setFanotifyAllowed(true);

    const QStringList pending = cdp->pendingChanges();
    EXPECT_TRUE(pending.contains(set)) << "no rescan of the set: " << pending.size() << " changes";
    QFile log(userLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("Continuous protection missed file changes in " + set)) << text.toStdString();
}
