#include "tests/support/AccountInformation.h"
#include "tests/support/LoopbackService.h"
#include "tests/engine/shell/ShellFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestUsers.h"
#include "common/account/User.h"
#include "common/categories/ZephaneExtension.h"

#include "engine/operations/CurrentJobsFile.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/platform/MachineAccounts.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "engine/shell/AccountReload.h"
#include "engine/shell/DedupStartupPasses.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/ListingShellServices.h"
#include "common/utility/ZPUtilityBase.h"
#include "tests/support/ZazivurAvevezControllerTestAccess.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <atomic>

#include <unistd.h>

using namespace shelltest;

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A machine of a passwd file and homes in the temporary folder.
class StartupTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        const QString passwd = homes.path() + "/passwd";
        const QString line = "%1:x:%2:%2::%3:%4\n";
        QByteArray users;
        users += line.arg("root").arg(0).arg("/root", "/bin/bash").toUtf8();
        users += line.arg("daemon").arg(1).arg("/usr/sbin", "/usr/sbin/nologin").toUtf8();
        users += line.arg("_service").arg(1500).arg(homes.path() + "/_service", "/bin/sh").toUtf8();
        users += line.arg("nobody").arg(65534).arg("/nonexistent", "/bin/sh").toUtf8();
        users += line.arg("lowid").arg(999).arg(homes.path() + "/lowid", "/bin/bash").toUtf8();
        users += line.arg("noshell").arg(1600).arg(homes.path() + "/noshell", "/usr/sbin/nologin").toUtf8();
        users += line.arg("falseshell").arg(1601).arg(homes.path() + "/falseshell", "/bin/false").toUtf8();
        users += line.arg("nohome").arg(1700).arg("", "/bin/bash").toUtf8();
        users += line.arg("highid").arg(60001).arg(homes.path() + "/highid", "/bin/bash").toUtf8();
        // Run as root, two people of their own; otherwise both are the running user, whose files
        // the test writes.
        const bool root = ::geteuid() == 0;
        users += line.arg("alice").arg(root ? 1001 : ::geteuid()).arg(homes.path() + "/alice", "/bin/bash").toUtf8();
        users += line.arg("bob").arg(root ? 1002 : ::geteuid()).arg(homes.path() + "/bob", "/usr/bin/zsh").toUtf8();
        TestFiles::write(passwd, users);
        // Readable by all as the machine's is, whatever the umask: the engine looks accounts up
        // while it holds a profile user's rights.
        QFile::setPermissions(passwd, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ReadOther);
        rebuildBundleWith({{"UsersFilePath", passwd}});
        bundle->pathForKey("InteractiveTraceFilePath");
    }
};

TEST_F(StartupTest, ListsThePeopleOfTheMachineAndRunsItsStepsInOrder)
{
    // Two jobs an earlier engine left, a thin-client marker, and logs around the cut size.
    ASSERT_TRUE(CurrentJobsFile::addJob("one@example.com", {{"profileName", "alice"}, {"operationType", 0}}));
    ASSERT_TRUE(CurrentJobsFile::addJob("two@example.com", {{"profileName", "bob"}, {"operationType", 2}}));
    loadAppFilePath(controller);
    const QString marker = pathForApplicationFile(controller, EngineFile::ThinClientFilePath);
    TestFiles::write(marker, "x");
    QByteArray big(ZazivurAvevezController::kTruncateAboveBytes + 1, 'a');
    big.replace(big.size() - ZazivurAvevezController::kTruncateKeepBytes, 1, "B");
    TestFiles::write(bundle->pathForKey("ScheduleTraceFilePath"), big);
    // A log at the truncation size that the housekeeping's deletion limits do not cover.
    const QByteArray exact(ZazivurAvevezController::kTruncateAboveBytes, 'c');
    TestFiles::write(bundle->pathForKey("OperationTraceFilePath"), exact);

    controller.awakeFromNib();

    const ZazivurAvevezController::StringMap expected{{homes.path() + "/alice", "alice"},
                                                      {homes.path() + "/bob", "bob"}};
    EXPECT_EQ(controller.homeDirProfile(), expected);
    EXPECT_FALSE(QFileInfo::exists(CurrentJobsFile::path()));
    EXPECT_FALSE(QFileInfo::exists(marker));
    const QByteArray cut = TestFiles::read(bundle->pathForKey("ScheduleTraceFilePath"));
    EXPECT_EQ(cut.size(), ZazivurAvevezController::kTruncateKeepBytes);
    EXPECT_TRUE(cut.startsWith('B'));
    EXPECT_EQ(TestFiles::read(bundle->pathForKey("OperationTraceFilePath")), exact);

    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace("--", true);
    const QString interactive = readText(bundle->pathForKey("InteractiveTraceFilePath"));
    const qsizetype quit = interactive.indexOf("------Daemon quit during operation in progress : ");
    ASSERT_GE(quit, 0) << interactive.toStdString();
    const QString quitLine = interactive.mid(quit, interactive.indexOf('\n', quit) - quit);
    EXPECT_TRUE(quitLine.contains("one@example.com") || interactive.mid(quit).contains("one@example.com"));
    EXPECT_TRUE(interactive.mid(quit).contains("two@example.com")) << interactive.mid(quit).toStdString();

    const QString trace = daemonTrace(*bundle);
    const QStringList steps{"------Start of awakeFromNib: Daemon start--------", "cleanupLogFiles1",
                            "Start-up: no listing upkeep to start", "End of awakeFromNib : Daemon",
                            "Start-up: no server-database downloads to start"};
    qsizetype at = -1;
    for (const QString &step : steps) {
        const qsizetype next = trace.indexOf(step, at + 1);
        EXPECT_GT(next, at) << step.toStdString() << " out of order in\n" << trace.toStdString();
        at = std::max(at, next);
    }
    EXPECT_NE(controller.listeningPort(), 0);
}

// After a kill mid-run: the next start closes the session log the run left open (its end, status
// and summary), whatever its size, gives back the room it and any run killed before kept for
// their ends, leaves finished logs as they are, and removes the run folders of the dead runs. By the size of what the run logged.
class StartupAfterAKill : public StartupTest, public ::testing::WithParamInterface<qint64> {};

INSTANTIATE_TEST_SUITE_P(LogSizes, StartupAfterAKill,
                         ::testing::Values(qint64(16), qint64(5) * 1024 * 1024 /* past any whole-file bound */));

TEST_P(StartupAfterAKill, TheOpenSessionLogIsClosedAndRunFoldersGo)
{
    ASSERT_TRUE(CurrentJobsFile::addJob("one@example.com", {{"profileName", "alice"},
                                                             {"operationType", 0},
                                                             {"operationStartType", 0}}));
    const QString home = SystemLocations::homeDirectoryForProfile("alice");
    const QString logs = home + "/.local/share/Quarvel/SessionLogs/New/Backup";
    const QString finished = logs + "/12-14-2026-10-00-00";
    const QString open = logs + "/12-15-2026-09-30-00";
    const QByteArray header = "Username: one@example.com\n\nStart time: 12-15-2026 09:30:00\n";
    TestFiles::write(finished, "Start time: 12-14-2026 10:00:00\nEnd time: 12-14-2026 10:05:00\n");
    TestFiles::write(finished + ".summary", "finished");
    const QByteArray body = QByteArray("file1 backed up\n").repeated(qMax<qint64>(1, GetParam() / 16));
    TestFiles::write(open, header + body);
    const QString reserve = logs + "/.12-15-2026-09-30-00.reserve";
    TestFiles::write(reserve, QByteArray(256 * 1024, '\0'));
    // Left by a run killed before, whose log is no longer the newest.
    const QString olderReserve = logs + "/.12-14-2026-10-00-00.reserve";
    TestFiles::write(olderReserve, QByteArray(256 * 1024, '\0'));
    // The open log is the newer one.
    for (const QString &path : {finished, finished + ".summary"}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    }
    const std::optional<MachineAccounts::Account> alice = MachineAccounts::find("alice");
    ASSERT_TRUE(alice);
    if (::geteuid() == 0) {
        // The logs are the profile's user's own, as the engine wrote them.
        QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        ASSERT_EQ(::lchown(QFile::encodeName(home).constData(), alice->uid, alice->gid), 0);
        while (it.hasNext())
            ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), alice->uid, alice->gid), 0);
        TestUsers::allowTraversal(QFileInfo(home).path());
    }
    const QString runs = bundle->pathForKey("EngineRunFolderPath");
    const QString runFolder = runs + QString("/%1/one@example.com/Backup").arg(alice->uid);
    TestFiles::write(runFolder + "/File_0", "/a\n/b\n");

    controller.awakeFromNib();

    const QString closed = readText(open);
    EXPECT_TRUE(closed.startsWith(QString::fromUtf8(header + body))) << closed.left(200).toStdString();
    const QString end = closed.mid(header.size() + body.size());
    EXPECT_TRUE(end.startsWith("\nEnd time: ")) << end.toStdString();
    EXPECT_TRUE(end.contains("Backup operation interrupted")) << end.toStdString();
    EXPECT_FALSE(QFileInfo::exists(reserve));
    EXPECT_FALSE(QFileInfo::exists(olderReserve));
    const QString summary = readText(open + ".summary");
    EXPECT_TRUE(summary.startsWith("Start time: 12-15-2026 09:30:00\nEnd time: ")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Backup operation interrupted")) << summary.toStdString();
    EXPECT_EQ(readText(finished + ".summary"), "finished");
    EXPECT_FALSE(readText(finished).contains("interrupted"));
    EXPECT_FALSE(QFileInfo::exists(runFolder));
    EXPECT_TRUE(QDir(runs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // The log view lists the run, as failed, with its log (the day file of today).
    const QString dayFile = home + "/.local/share/Quarvel/SessionLogs/New/LOGXML/" +
                            QDateTime::currentDateTime().toString("MM-dd-yyyy") + ".xml";
    QDomDocument records;
    ASSERT_TRUE(records.setContent(readText(dayFile))) << dayFile.toStdString();
    const QDomNodeList entries = records.documentElement().elementsByTagName("record");
    ASSERT_EQ(entries.size(), 1);
    const QDomElement record = entries.at(0).toElement();
    EXPECT_EQ(record.firstChildElement("uname").text(), "one@example.com");
    EXPECT_EQ(record.firstChildElement("status").text(), "Failure");
    EXPECT_EQ(record.firstChildElement("lpath").text(), "12-15-2026-09-30-00");
    EXPECT_EQ(record.firstChildElement("optype").text(), "1");
    EXPECT_TRUE(record.firstChildElement("alert").text().contains("Backup operation interrupted"));
    if (::geteuid() == 0) {
        EXPECT_EQ(QFileInfo(dayFile).ownerId(), alice->uid);
    }
}

TEST_F(StartupTest, TheListingUpkeepStartsOnceAndDropsUnfinishedJournals)
{
    loadAppFilePath(controller);
    auto listing = std::make_shared<ListingShellServices>(controller);
    controller.messageHandlers().listing = listing;
    const QString root = bundle->table().value("ApplicationRootFolderPath").toString();
    const QString journal = root + "/LDB/ann/12-14-2026.zpt.progress";
    TestFiles::write(journal, "x");
    // Made with the engine's parts, the upkeep has not started yet.
    ASSERT_TRUE(QFileInfo::exists(journal));

    controller.awakeFromNib();
    EXPECT_FALSE(QFileInfo::exists(journal)) << "start-up starts the listing upkeep";
    EXPECT_FALSE(daemonTrace(*bundle).contains("Start-up: no listing upkeep to start"));
    // A second start, while the poll runs, does not touch the journals again.
    TestFiles::write(journal, "x");
    listing->startListingPoll();
    EXPECT_TRUE(QFileInfo::exists(journal));
}

// The console user's account is the engine's from the start, names and stored credentials as the
// sign-in file gives them, not only after the housekeeping tick has reloaded them.
TEST_F(StartupTest, TheConsoleUsersAccountFieldsAreTakenAtStart)
{
    loadAppFilePath(controller);
    const QString path = pathForApplicationFile(controller, EngineFile::LastUserLoginDetailsFilePath);
    ASSERT_FALSE(path.isEmpty());
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"QuarvelUsername", "ann@example.com"},
                                                      {"Username", "ann-at-sign-in"},
                                                      {"ZephaneUserName", "ann"},
                                                      {"QuarvelPassword", encryptedString("pw")},
                                                      {"serverName", "srv.example.test"}}));
    // As the engine's parts install it.
    AccountReload::install(controller);

    controller.awakeFromNib();

    EXPECT_EQ(controller.gQuarvelUserName(), "ann@example.com");
    EXPECT_EQ(controller.guserName(), "ann");
    EXPECT_EQ(controller.gPasswordString(), "pw");
    EXPECT_EQ(controller.gServerName(), "srv.example.test");
}

TEST_F(StartupTest, AnEmptyJobsFileIsRemovedWithoutALine)
{
    TestFiles::write(CurrentJobsFile::path(), "");
    controller.awakeFromNib();
    EXPECT_FALSE(QFileInfo::exists(CurrentJobsFile::path()));
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace("--", true);
    EXPECT_FALSE(readText(bundle->pathForKey("InteractiveTraceFilePath")).contains("Daemon quit during operation"));
}

TEST(MachineAccountsTest, LoginDefsGivesTheLowestIdOfAPerson)
{
    QTemporaryDir dir;
    const QString defs = dir.path() + "/login.defs";
    TestFiles::write(defs, "# UID_MIN 5\nUID_MAX 3000\n  UID_MIN\t\t 2000\n");
    EXPECT_EQ(MachineAccounts::minimumLoginUid(defs), 2000u);
    EXPECT_EQ(MachineAccounts::minimumLoginUid(dir.path() + "/missing"), 1000u);
    EXPECT_EQ(MachineAccounts::maximumLoginUid(defs), 3000u);
    EXPECT_EQ(MachineAccounts::maximumLoginUid(dir.path() + "/missing"), 60000u);
    EXPECT_FALSE(MachineAccounts::isLoginShell("/usr/sbin/nologin"));
    EXPECT_FALSE(MachineAccounts::isLoginShell("/bin/false"));
    EXPECT_TRUE(MachineAccounts::isLoginShell("/bin/bash"));
}

TEST(OperationTypeTableTest, NamesTheSessionRecordsNumbers)
{
    const auto &table = ZPUtilityBase::operationTypeNumbers();
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"Backup", "1"},         {"Scheduled Backup", "2"},        {"Periodic Cleanup", "10"},
        {"Local Backup", "13"},  {"Local Scheduled Backup", "14"}, {"Local Delete", "16"},
        {"PutBack", "9"},        {"Schedule Backup", nullptr},     {"Putback", nullptr},
    };
    for (const auto &[name, number] : cases)
        EXPECT_EQ(table.value(name), number ? QString(number) : QString()) << name;
    EXPECT_EQ(table.size(), 14);
    EXPECT_FALSE(table.values().contains("11"));
    EXPECT_FALSE(table.values().contains("12"));
}

TEST_F(ShellTest, ThreadTimersTickOnTheirOwnThreadsAndTheAccountTimerIsReplaced)
{
    std::atomic<int> stopChecks{0};
    std::atomic<int> updates{0};
    std::atomic<bool> offMain{true};
    QThread *main = QThread::currentThread();
    ZazivurAvevezController::TimerIntervals intervals;
    intervals.checkForStopTransferMs = 20;
    intervals.checkForUpdateMs = 30;
    intervals.accountDBDownloadMs = 20;
    ZazivurAvevezControllerTestAccess::setTimerIntervals(controller, intervals);
    ZazivurAvevezController::TimerCallbacks callbacks;
    callbacks.checkForStopTransfer = [&] {
        offMain = offMain && QThread::currentThread() != main;
        ++stopChecks;
    };
    callbacks.checkForUpdate = [&] { ++updates; };
    controller.setTimerCallbacks(callbacks);
    // The ticks use this test's counters: they end before the counters do, whatever fails.
    const auto stop = qScopeGuard([this] { controller.stopTimers(); });
    controller.checkForStopTransferTimer();
    controller.startCheckForUpdateTimer();
    EXPECT_TRUE(pumpUntil([&] { return stopChecks >= 2 && updates >= 2; }));
    EXPECT_TRUE(offMain);

    int first = 0;
    int second = 0;
    controller.armAccountDBDownloadTimer([&] { ++first; });
    const QPointer<QTimer> firstTimer = controller.accountDBDownloadTimer();
    controller.armAccountDBDownloadTimer([&] { ++second; });
    EXPECT_TRUE(pumpUntil([&] { return second >= 2; }));
    EXPECT_EQ(first, 0);
    EXPECT_TRUE(firstTimer.isNull() || !firstTimer->isActive());
    const QPointer<QTimer> secondTimer = controller.accountDBDownloadTimer();
    EXPECT_NE(secondTimer, nullptr);

    // Once stopped, no timer ticks again and the account timer is gone.
    controller.stopTimers();
    const int checksWhenStopped = stopChecks;
    const int updatesWhenStopped = updates;
    const int secondWhenStopped = second;
    // They would have ticked by now: a timer of the main thread twice as long has fired, and one
    // as long as the slowest on a thread of its own has ticked twice.
    ASSERT_TRUE(timersDue(intervals.accountDBDownloadMs));
    std::atomic<int> ticks{0};
    QThread reference;
    auto *timer = new QTimer;
    timer->setInterval(intervals.checkForUpdateMs);
    timer->moveToThread(&reference);
    QObject::connect(timer, &QTimer::timeout, timer, [&ticks] { ++ticks; });
    QObject::connect(&reference, &QThread::started, timer, qOverload<>(&QTimer::start));
    QObject::connect(&reference, &QThread::finished, timer, &QObject::deleteLater);
    reference.start();
    const bool ticked = pumpUntil([&] { return ticks >= 2; });
    reference.quit();
    reference.wait();
    ASSERT_TRUE(ticked);
    EXPECT_EQ(stopChecks, checksWhenStopped);
    EXPECT_EQ(updates, updatesWhenStopped);
    EXPECT_EQ(second, secondWhenStopped);
    EXPECT_TRUE(secondTimer.isNull() || !secondTimer->isActive());
    EXPECT_EQ(controller.accountDBDownloadTimer(), nullptr);
}

} // namespace

namespace {

class RecordingPasses : public DedupStartupPasses {
public:
    void performSyncCheck(const QVariantMap &login, const QString &profile) override
    {
        std::lock_guard lock(mutex);
        syncChecks.append(profile + ":" + login.value("Username").toString());
    }
    void getLastIndexAndUpdate(const QString &user, const QString &profile) override
    {
        std::lock_guard lock(mutex);
        lastIndexes.append(profile + ":" + user);
    }
    void callForPerformSyncCheck(const QVariantMap &) override {}
    void startAsyncServerDBDownload() override { downloads = true; }
    void startAccountDBDownloadTimer() override { timer = true; }
    QStringList checks()
    {
        std::lock_guard lock(mutex);
        QStringList sorted = syncChecks;
        sorted.sort();
        return sorted;
    }
    std::mutex mutex;
    QStringList syncChecks;
    QStringList lastIndexes;
    std::atomic<bool> downloads{false};
    std::atomic<bool> timer{false};
};

TEST_F(StartupTest, EveryProfileSignedInWithADedupAccountIsCheckedAndWalked)
{
    const auto signIn = [&](const QString &profile, const QString &user, const QString &dedup) {
        const QString last = homes.path() + "/" + profile + "/.local/share/Quarvel/LastUserLoginDetails.plist";
        QDir().mkpath(QFileInfo(last).path());
        ASSERT_TRUE(PropertyList::write(last, QVariantMap{{"Username", user}, {"isVorn", true}}));
        // The sign-in details are the profile's user's own file, as the passwd file names that user.
        const std::optional<MachineAccounts::Account> account = MachineAccounts::find(profile);
        ASSERT_TRUE(account);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(last).constData(), account->uid, account->gid), 0);
        }
        ASSERT_TRUE(AccountInformation::write(user, QVariantMap{{"dedup", dedup}}, profile));
    };
    const AccountInformation::SignedIn signedIn(
        QMap<QString, QString>{{"a@example.com", "alice"}, {"b@example.com", "bob"}});
    signIn("alice", "a@example.com", "on");
    signIn("bob", "b@example.com", "off");
    auto passes = std::make_shared<RecordingPasses>();
    controller.messageHandlers().dedupStartup = passes;

    controller.awakeFromNib();

    EXPECT_TRUE(pumpUntil([&] { return !passes->checks().isEmpty(); }));
    EXPECT_EQ(passes->checks(), QStringList{"alice:a@example.com"});
    EXPECT_EQ(passes->lastIndexes, QStringList{"alice:a@example.com"});
    const QList<Call> walks = handlers->calls();
    QList<QVariant> started;
    for (const Call &call : walks)
        if (call.method == "startEnumeration")
            started.append(call.argument);
    EXPECT_EQ(started, (QList<QVariant>{QVariantMap{{"Username", "a@example.com"},
                                                     {"Profile", "alice"},
                                                     {"BackupsetType", "Online"}}}));
    EXPECT_TRUE(passes->downloads);
    EXPECT_TRUE(passes->timer);
}

} // namespace

namespace {

// Long after its last start the engine asks the service's web site whether the network answers,
// and takes the answer as the network's state.
TEST_F(StartupTest, TheNetworkIsReachableWhenTheWebSiteAnswers)
{
    LoopbackService service;
    ASSERT_TRUE(service.start());
    QVariantMap overrides = service.bundleOverrides();
    overrides.insert("UsersFilePath", homes.path() + "/passwd");
    rebuildBundleWith(overrides);
    bundle->pathForKey("DaemonTraceFilePath");

    controller.awakeFromNib();

    EXPECT_TRUE(controller.isNetworkRechable());
    EXPECT_TRUE(controller.isMachineAwake());
}

// The console user's keychain-unlock setting is that user's own file; the engine takes it at start.
TEST_F(StartupTest, TheConsoleUsersKeychainUnlockSettingIsTakenAtStart)
{
    const QString path = homes.path() + "/" + ownProfile() + "/.local/share/Quarvel/UnLockStatus.plist";
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"status", true}}));
    if (::geteuid() == 0) {
        const std::optional<MachineAccounts::Account> alice = MachineAccounts::find("alice");
        ASSERT_TRUE(alice);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), alice->uid, alice->gid), 0);
    }
    ASSERT_FALSE(User::sharedUser()->keyChainUnlockEnabled());

    controller.awakeFromNib();

    EXPECT_TRUE(User::sharedUser()->keyChainUnlockEnabled());
    EXPECT_TRUE(readText(bundle->pathForKey("AppInterfaceTraceFilePath")).contains("Daemon:KEY CHAIN UNLOCK Enabled"));
}

// Thumbnail batches an earlier run left behind (a failed upload keeps its folder) go at start-up;
// nothing else in the account's folder does.
TEST_F(StartupTest, LeftoverThumbnailBatchesOfTheConsoleUsersAccountGo)
{
    const QString details = homes.path() + "/" + ownProfile() + "/.local/share/Quarvel/LastUserLoginDetails.plist";
    QDir().mkpath(QFileInfo(details).path());
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"QuarvelUsername", "one@example.com"}}));
    if (::geteuid() == 0) {
        const std::optional<MachineAccounts::Account> alice = MachineAccounts::find("alice");
        ASSERT_TRUE(alice);
        ASSERT_EQ(::chown(QFile::encodeName(details).constData(), alice->uid, alice->gid), 0);
    }
    const QString folder =
        bundle->table().value("ThumbFolderPath").toString().replace("%@", "one@example.com");
    const QString batch = folder + "/Thumbs_12-01-2026-10-00-00.000_0";
    TestFiles::write(batch + "/source.txt", "/a.png_THINT");
    TestFiles::write(folder + "/kept/file", "x");

    controller.awakeFromNib();

    EXPECT_FALSE(QFileInfo::exists(batch));
    EXPECT_TRUE(QFileInfo::exists(folder + "/kept/file"));
}

} // namespace

// Without a usable serial number the start-up writes a machine identifier of 32 capitals and
// digits, or keeps the one stored already, and says which in the daemon's trace.
TEST_F(StartupTest, WithoutASerialNumberAMachineIdIsWrittenOnce)
{
    const QString noSerial = homes.path() + "/machine-id";
    TestFiles::write(noSerial, "not a machine id\n");
    rebuildBundleWith({{"UsersFilePath", homes.path() + "/passwd"}, {"MachineIdFilePath", noSerial}});
    const QString info = bundle->pathForKey("RootMachineInfoPath");

    controller.awakeFromNib();

    const QString id = PropertyList::readDictionary(info).value("machineId").toString();
    EXPECT_TRUE(QRegularExpression("\\A[A-Z0-9]{32}\\z").match(id).hasMatch()) << id.toStdString();
    const QString trace = daemonTrace(*bundle);
    EXPECT_TRUE(trace.contains("MacSerial number issue found")) << trace.toStdString();
    EXPECT_TRUE(trace.contains("Write: " + id + " handling mac serial number issue")) << trace.toStdString();
}

TEST_F(StartupTest, WithoutASerialNumberTheStoredMachineIdIsKept)
{
    const QString noSerial = homes.path() + "/machine-id";
    TestFiles::write(noSerial, "");
    rebuildBundleWith({{"UsersFilePath", homes.path() + "/passwd"}, {"MachineIdFilePath", noSerial}});
    const QString info = bundle->pathForKey("RootMachineInfoPath");
    ASSERT_TRUE(PropertyList::write(info, QVariantMap{{"machineId", "KEPT0123456789KEPT0123456789KEPT"}}));

    controller.awakeFromNib();

    EXPECT_EQ(PropertyList::readDictionary(info).value("machineId").toString(),
              "KEPT0123456789KEPT0123456789KEPT");
    const QString trace = daemonTrace(*bundle);
    EXPECT_TRUE(trace.contains("Read: KEPT0123456789KEPT0123456789KEPT handling mac serial number issue"))
        << trace.toStdString();
    EXPECT_FALSE(trace.contains("Write: ")) << trace.toStdString();
}
