// The older path's local-drive backup job against the stand-in engine: a folder standing in for
// the drive receives the backup set byte for byte, the FAT32 limit skips a larger file with its
// session line, and the job ends once with its messages before it is released.
#include "tests/engine/legacy/VornLocalOperationControllerTestAccess.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestUsers.h"
#include "tests/support/WebDavDevice.h"

#include "engine/foundation/ClientOnlineLogController.h"
#include "engine/legacy/LegacyLocalBackupMarker.h"
#include "engine/legacy/VornLocalOperationController.h"
#include "engine/legacy/VornOperationManager.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString currentUserName()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

struct Shell : LegacyJobDelegate {
    QList<QVariantMap> messages;
    QStringList targets;
    QStringList finished;
    void sendProgress(const QVariantMap &message, const QString &profile, const QString &) override
    {
        messages << message;
        targets << profile;
    }
    void OperationFinishedForUser(const QString &user, const QString &jobType,
                                  const QString &profile) override
    {
        finished << user + QLatin1Char('/') + jobType + QLatin1Char('/') + profile;
    }
    QStringList states() const
    {
        QStringList out;
        for (const auto &m : messages) {
            const QString state = m.value(QStringLiteral("State")).toString();
            if (state != QLatin1String("InProgress"))
                out << state;
        }
        return out;
    }
};

struct Restored : VornBackupRestoreHandlerProtocol {
    QStringList events;
    void operationDidStart() override { events << QStringLiteral("start"); }
    void operationDidReceiveData(const QVariantMap &) override {}
    void operationDidFinishSuccessfully() override { events << QStringLiteral("success"); }
    void operationDidFailWithError(const QString &m) override { events << QStringLiteral("fail:") + m; }
    void operationDidCancel() override { events << QStringLiteral("cancel"); }
    void operationDidFailWithOverQuota() override { events << QStringLiteral("quota"); }
};

struct LegacyLocalJobTest : ::testing::Test {
    void SetUp() override
    {
        StandinHarness::ensureApplication();
        password = h.secretFile(QStringLiteral("pw"), QStringLiteral("unused for a drive"));
    }

    VornLocalOperationController::Planner planner(const QStringList &set)
    {
        return [=, this](const LegacyJobStart &start) {
            VornLocalOperationController::Plan plan;
            auto &s = plan.manager;
            s.account = start.user;
            s.profile = start.profile;
            s.supportFolder = h.path(QStringLiteral("support"));
            QDir().mkpath(s.supportFolder);
            s.executable = StandinHarness::binary(QStringLiteral("qvornutil"));
            s.server = QStringLiteral("127.0.0.1");
            s.portArgument = QStringLiteral("--port=1");
            s.passwordFile = password;
            s.timings.readInterval = std::chrono::milliseconds(50);
            s.timings.settlePause = std::chrono::milliseconds(10);
            s.timings.completionPause = std::chrono::milliseconds(10);
            s.finishDelay = std::chrono::milliseconds(0);
            plan.backupSet = set;
            plan.applicationName = QStringLiteral("Quarvel");
            plan.sessionLogFolder = sessionLogFolder;
            plan.pacedWalk = false;
            plan.releaseInterval = std::chrono::milliseconds(20);
            plan.quarvelWifiDevice = !zipDevice;
            plan.listingFolder = listingFolder;
            plan.keeperFolder = keeperFolder;
            return plan;
        };
    }

    std::shared_ptr<LegacyJobController> make(const QStringList &set, bool fat32 = false, bool wifi = false)
    {
        LegacyJobStart start;
        start.jobType = QStringLiteral("IntLocalBackup");
        start.user = QStringLiteral("alice");
        start.profile = profile;
        start.mpcName = QStringLiteral("MyPC");
        start.driveName = drive;
        start.fat32 = fat32;
        start.wifiDevice = wifi;
        return VornLocalOperationController::factory(planner(set), {})(start, shell);
    }

    // The keeper's operation messages of the job: its one file, the only thing in the account's
    // session-upload folder (a local job uploads nothing).
    QString keeperMessages(const std::shared_ptr<LegacyJobController> &job)
    {
        const auto local = std::dynamic_pointer_cast<VornLocalOperationController>(job);
        if (!local || VornLocalOperationControllerTestAccess::keeperFile(*local).isEmpty())
            return QStringLiteral("<no keeper file>");
        QStringList left;
        QDirIterator it(h.path(QStringLiteral("root/alice/SessionUpload")),
                        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
        left.sort();
        EXPECT_EQ(left,
                  (QStringList{keeperFolder, VornLocalOperationControllerTestAccess::keeperFile(*local)}));
        EXPECT_EQ(QFileInfo(VornLocalOperationControllerTestAccess::keeperFile(*local)).path(), keeperFolder);
        return QString::fromUtf8(TestFiles::read(VornLocalOperationControllerTestAccess::keeperFile(*local)));
    }
    static QString keeperStatus(const std::shared_ptr<LegacyJobController> &job)
    {
        const auto local = std::dynamic_pointer_cast<VornLocalOperationController>(job);
        return local ? VornLocalOperationControllerTestAccess::keeperStatus(*local) : QString();
    }

    bool spinUntil(const std::function<bool()> &done, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            zptest::serveEvents();
        return done();
    }

    TestBundle bundle;
    StandinHarness h;
    QString password;
    QString drive = h.path(QStringLiteral("drive"));
    std::shared_ptr<Shell> shell = std::make_shared<Shell>();
    // A Wi-Fi device that is not the maker's own takes small files in zip batches.
    bool zipDevice = false;
    // The device's listing folder, for Wi-Fi jobs that commit journals.
    QString listingFolder;
    QString keeperFolder = h.path(QStringLiteral("root/alice/SessionUpload/Int"));
    QString profile = currentUserName();
    QString sessionLogFolder = h.path(QStringLiteral("logs/Backup"));
};

} // namespace

TEST(LegacyLocalJobDestination, DriveNamesLieUnderTheVolumesRoot)
{
    EXPECT_EQ(VornLocalOperationController::destinationFolder("Backup", "Quarvel", "a@b.c", "MyPC"),
              SystemLocations::volumesRoot() + "/Backup/QuarvelLocal/a@b.c/MyPC");
    EXPECT_EQ(VornLocalOperationController::destinationFolder("/mnt/usb/", "Quarvel", "a@b.c", ""),
              "/mnt/usb/QuarvelLocal/a@b.c");
}

TEST_F(LegacyLocalJobTest, ABackupSetReachesTheDriveByteForByte)
{
    ASSERT_TRUE(QDir().mkpath(drive));
    const QString src = h.path(QStringLiteral("home/src"));
    QStringList files;
    for (int i = 0; i < 30; ++i) {
        files << QStringLiteral("%1/d%2/f%3.bin").arg(src).arg(i % 4).arg(i);
        TestFiles::write(files.last(), QByteArray(500 + 37 * i, char('A' + i % 26)));
    }
    // A sparse file over 4 GiB takes no room and is skipped on FAT32.
    const QString huge = src + QStringLiteral("/huge.img");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize((5LL << 30)));
    }
    // The account's application folder is there, as after a sign-in.
    const QString marker = LegacyLocalBackupMarker::path(currentUserName(), QStringLiteral("alice"));
    ASSERT_FALSE(marker.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(marker).path()));
    // The throttle in force when the job starts goes into its session log's header.
    const QString preferences = bundle.pathForKey(QStringLiteral("DeamonPreferencePath"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    ASSERT_TRUE(PropertyList::write(preferences, QVariantMap{{"EnableBandwidthThrottleKey", true},
                                                             {"BandwidthThrottleAutoPauseKey", 40},
                                                             {"BandwidthThrottleForIdleKey", 90}}));
    auto job = make({src}, true);
    job->start();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    EXPECT_EQ(shell->finished, QStringList{"alice/IntLocalBackup/" + currentUserName()});
    EXPECT_TRUE(QFileInfo::exists(marker)) << "the local-backup report's marker";
    const QStringList states = shell->states();
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.first(), "Start");
    EXPECT_EQ(states.last(), "Success") << states.join(',').toStdString();
    const QVariantMap data = shell->messages.last().value("data").toMap();
    EXPECT_EQ(data.value("succesFileCount"), "30");
    EXPECT_EQ(data.value("failureFileCount"), "0");
    // "InProgress" goes only to the job's profile.
    for (int i = 0; i < shell->messages.size(); ++i)
        if (shell->messages[i].value("State") == "InProgress") {
            EXPECT_EQ(shell->targets[i], currentUserName());
        }

    const auto local = std::dynamic_pointer_cast<VornLocalOperationController>(job);
    ASSERT_TRUE(local);
    const QString device = local->destination();
    EXPECT_EQ(device, drive + "/QuarvelLocal/alice/MyPC");
    for (const QString &file : files)
        EXPECT_EQ(TestFiles::readOrMissing(device + file), TestFiles::read(file)) << file.toStdString();
    EXPECT_FALSE(QFile::exists(device + huge));
    const QString log = QString::fromUtf8(TestFiles::read(local->sessionLogPath()));
    EXPECT_TRUE(log.contains("[Skipped] File: " + huge)) << log.toStdString();
    EXPECT_TRUE(log.contains("Backed up successfully"));
    EXPECT_TRUE(log.contains("\nBackup set content:\n" + src + "\n\nThrottle Value: [Mac in use: 40] [Mac not in use: 90]\n"
                             "\n\nCurrent bandwidth throttle value: 40\n"))
        << log.toStdString();
    EXPECT_TRUE(QString::fromUtf8(TestFiles::read(local->sessionLogPath() + ".summary"))
                    .contains("Files backed up now: 30 Size: "));
    // The keeper has each file's line and the counts, every message ending in CR LF.
    const QString keeper = keeperMessages(job);
    EXPECT_TRUE(keeper.contains(QRegularExpression(
        " \\[Full Backup\\] \\[[^]]+\\] File: " + QRegularExpression::escape(files.first()) +
        " File size: [^\r]+\r\n")))
        << keeper.toStdString();
    EXPECT_TRUE(
        keeper.endsWith("Backed up  successfully,\n--------------------------------------------------\n"
                        "Files considered for backup :30\nFiles already present in your device :0\n"
                        "Files backed up now :30\r\n"))
        << keeper.toStdString();
    EXPECT_EQ(keeperStatus(job), "Success");

    // And back from the drive into a new folder, through the manager's local restore.
    LegacyJobStart start;
    start.user = QStringLiteral("alice");
    start.profile = currentUserName();
    VornOperationManager::Settings settings = planner({})(start).manager;
    settings.supportFolder = h.path(QStringLiteral("support-restore"));
    QDir().mkpath(settings.supportFolder);
    settings.restore = true;
    settings.local = true;
    settings.destinationPath = device;
    settings.restoreFolder = src;
    settings.restoreDestination = h.path(QStringLiteral("restored"));
    QStringList relative;
    for (const QString &file : files)
        relative << file.mid(src.size() + 1);
    Restored delegate;
    VornOperationManager restore(settings, &delegate);
    ASSERT_TRUE(restore.start(relative));
    ASSERT_TRUE(spinUntil([&] { return delegate.events.size() > 1; }));
    EXPECT_EQ(delegate.events, (QStringList{"start", "success"}));
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(TestFiles::readOrMissing(settings.restoreDestination + "/" + relative[i]),
                  TestFiles::read(files[i]))
            << relative[i].toStdString();
}

TEST_F(LegacyLocalJobTest, AnEmptyWalkSucceedsAndAStartWithoutASetFails)
{
    ASSERT_TRUE(QDir().mkpath(drive));
    const QString empty = h.path(QStringLiteral("home/empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    auto job = make({empty});
    job->start();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    EXPECT_EQ(shell->states(), (QStringList{"Start", "BandwidthChanged", "SizeCalculated", "Success"}));
    // A success that considered no file is no success for the keeper.
    EXPECT_EQ(keeperStatus(job), "--");

    shell->messages.clear();
    shell->finished.clear();
    auto none = make({});
    none->start();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    EXPECT_EQ(shell->states(), QStringList{"FailWithError"});
    EXPECT_EQ(shell->messages.last().value("data").toMap().value("ErrorString"),
              "The local backup set is empty");
    // A stop after the end sends nothing more.
    none->stopProcess();
    EXPECT_EQ(shell->messages.size(), 1);
}

TEST_F(LegacyLocalJobTest, AStopDuringTheWalkCancelsOnceAndCopiesNothing)
{
    ASSERT_TRUE(QDir().mkpath(drive));
    const QString src = h.path(QStringLiteral("home/many"));
    for (int i = 0; i < 50; ++i)
        TestFiles::write(QStringLiteral("%1/f%2").arg(src).arg(i), "x");
    const QString marker = LegacyLocalBackupMarker::path(currentUserName(), QStringLiteral("alice"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(marker).path()));
    auto job = make({src});
    job->start();
    job->stopProcess(); // before the walk's end reaches the job
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    EXPECT_EQ(shell->states(), (QStringList{"Start", "BandwidthChanged", "Cancel"}));
    const auto local = std::dynamic_pointer_cast<VornLocalOperationController>(job);
    EXPECT_FALSE(QFile::exists(local->destination() + src + "/f0"));
    job->stopProcess();
    EXPECT_EQ(shell->states().size(), 3);
    const QString summary = QString::fromUtf8(TestFiles::read(local->sessionLogPath() + ".summary"));
    EXPECT_TRUE(summary.contains("Backup operation cancelled by the user"));
    EXPECT_EQ(keeperMessages(job), "Backup operation cancelled\r\n");
    EXPECT_EQ(keeperStatus(job), "Cancelled");
    EXPECT_FALSE(QFileInfo::exists(marker)) << "only a local backup that succeeded leaves the marker";
    // The counts follow the cancel, as after a failure.
    EXPECT_TRUE(summary.contains("Files considered for backup: ")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Files backed up now: 0 Size: ")) << summary.toStdString();
}

namespace {
// A Wi-Fi device: its mounted folder takes the larger files, its WebDAV side the small ones; PUTs
// of names holding "refused" are answered 507.
struct LegacyWifiJobTest : LegacyLocalJobTest {
    WebDavDevice device{h.path(QStringLiteral("webdav")), QStringLiteral("refused")};
    TestBundle wifiBundle{MainBundle::Application::Engine,
                          QVariantMap{{QStringLiteral("QuarvelWifiWebdavURL"), device.urlFormat()}}};
};

QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), TestFiles::read(path));
    }
    return files;
}
} // namespace

TEST_F(LegacyWifiJobTest, SmallFilesGoByWebDavAndARefusedOneFailsTheJob)
{
    ASSERT_TRUE(device.isRunning());
    ASSERT_TRUE(QDir().mkpath(drive));
    const QString src = h.path(QStringLiteral("home/wsrc"));
    const QString big = src + "/big.bin";
    const QString small = src + "/docs/small.txt";
    const QString exact = src + "/docs/exact.bin";
    const QString refused = src + "/docs/refused.txt";
    TestFiles::write(big, QByteArray(3145728, 'B'));   // 3 MiB: the normal lists
    TestFiles::write(exact, QByteArray(3145727, 'E')); // just under: the small-file path
    TestFiles::write(small, "small file");
    TestFiles::write(refused, "no room for me");
    listingFolder = drive + "/listing";
    auto job = make({src}, false, true);
    job->start();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    const QStringList states = shell->states();
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last(), "FailWithError") << states.join(',').toStdString();
    const QVariantMap data = shell->messages.last().value("data").toMap();
    EXPECT_EQ(data.value("failureFileCount"), "1");
    EXPECT_EQ(data.value("succesFileCount"), "3");

    const auto local = std::dynamic_pointer_cast<VornLocalOperationController>(job);
    ASSERT_TRUE(local);
    // The larger file is on the mounted folder, the small ones on the WebDAV side only.
    EXPECT_EQ(TestFiles::readOrMissing(local->destination() + big), TestFiles::read(big));
    EXPECT_FALSE(QFile::exists(local->destination() + small));
    const QMap<QString, QByteArray> onDevice = tree(device.root());
    EXPECT_EQ(onDevice.value("alice/MyPC" + small), "small file");
    EXPECT_EQ(onDevice.value("alice/MyPC" + exact), TestFiles::read(exact));
    EXPECT_FALSE(onDevice.contains("alice/MyPC" + refused));
    EXPECT_FALSE(onDevice.contains("alice/MyPC" + big));
    // The staging area goes with the job.
    EXPECT_FALSE(QFileInfo::exists(local->stagingFolder()));
    const QString log = QString::fromUtf8(TestFiles::read(local->sessionLogPath()));
    EXPECT_TRUE(log.contains("[Error Info] error in transfer to device : " + refused)) << log.toStdString();
    // A small file counts as backed up once the device has it: logged once, the refused one never.
    EXPECT_EQ(log.count("File: " + small + " File size: "), 1) << log.toStdString();
    EXPECT_EQ(log.count("File: " + exact + " File size: "), 1) << log.toStdString();
    EXPECT_FALSE(log.contains("File: " + refused + " File size: ")) << log.toStdString();
    // The keeper has the refusal and the counts of a job that failed.
    const QString keeper = keeperMessages(job);
    EXPECT_TRUE(keeper.contains("[Error Info] error in transfer to device : ")) << keeper.toStdString();
    EXPECT_TRUE(keeper.contains(" [Full Backup] File: " + small + " File size: ")) << keeper.toStdString();
    EXPECT_TRUE(
        keeper.contains(QRegularExpression("Some of the files are not transferred.\n-{50}\n"
                                           "Files considered for backup :4\nFiles already present in your "
                                           "account: 0\nFiles backed up now :3 Size: [^\r]+\r\n$")))
        << keeper.toStdString();
    EXPECT_EQ(keeperStatus(job), "Failure");
    // A job with failed files leaves no journal list for the next merge.
    EXPECT_FALSE(QFileInfo::exists(listingFolder + "/wifiZpt"));
}

TEST_F(LegacyLocalJobTest, AStopBecauseTheDiskWasEjectedSaysSoInsteadOfAUserCancel)
{
    ASSERT_TRUE(QDir().mkpath(drive));
    const QString src = h.path(QStringLiteral("home/ejected"));
    for (int i = 0; i < 50; ++i)
        TestFiles::write(QStringLiteral("%1/f%2").arg(src).arg(i), "x");
    auto job = make({src});
    job->start();
    job->setDiskEjected(true);
    job->stopProcess();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    EXPECT_EQ(shell->states(), (QStringList{"Start", "BandwidthChanged", "Cancel"}));
    const auto local = std::dynamic_pointer_cast<VornLocalOperationController>(job);
    const QString ejected =
        "Backup failed since the selected disk for local backup was ejected. Kindly load the disk "
        "again to continue backups.\n";
    const QString summary = QString::fromUtf8(TestFiles::read(local->sessionLogPath() + ".summary"));
    EXPECT_TRUE(summary.contains(ejected)) << summary.toStdString();
    EXPECT_FALSE(summary.contains("cancelled by the user")) << summary.toStdString();
    const QString log = QString::fromUtf8(TestFiles::read(local->sessionLogPath()));
    EXPECT_TRUE(log.contains("\n" + ejected)) << log.toStdString();
    EXPECT_FALSE(log.contains("Backup operation cancelled")) << log.toStdString();
    // The keeper tells the cancel; a drive that went away makes it a failure.
    EXPECT_EQ(keeperMessages(job), "Backup operation cancelled\r\n");
    EXPECT_EQ(keeperStatus(job), "Failure");
}

TEST_F(LegacyLocalJobTest, SmallFilesGoInZipBatchesToADeviceWithoutWebDav)
{
    ASSERT_TRUE(QDir().mkpath(drive));
    zipDevice = true;
    const QString src = h.path(QStringLiteral("home/zsrc"));
    const QString big = src + "/big.bin";
    TestFiles::write(big, QByteArray(3145728, 'B'));
    QStringList small;
    for (int i = 0; i < 3; ++i) {
        small << src + QStringLiteral("/docs/d%1/small.txt").arg(i);
        TestFiles::write(small.last(), QStringLiteral("small %1").arg(i).toUtf8());
    }
    // Journals of the device's listing: a finished one of a later batch and one still being written.
    listingFolder = drive + "/listing";
    TestFiles::write(listingFolder + "/alice/wifi_12.zpt.tmp", "j");
    TestFiles::write(listingFolder + "/alice/wifi_0.progress.tmp", "j");
    auto job = make({src}, false, true);
    job->start();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    const QStringList states = shell->states();
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last(), "Success") << states.join(',').toStdString();
    EXPECT_EQ(shell->messages.last().value("data").toMap().value("succesFileCount"), "4");
    // At the end every finished journal is committed and the open one is listed for the next merge.
    EXPECT_TRUE(QFileInfo::exists(listingFolder + "/alice/wifi_12.zpt"));
    EXPECT_EQ(PropertyList::read(listingFolder + "/wifiZpt").toStringList(),
              QStringList{listingFolder + "/alice/wifi_0.progress.tmp"});
    const auto local = std::dynamic_pointer_cast<VornLocalOperationController>(job);
    ASSERT_TRUE(local);
    // Every file is on the device's folder byte for byte; the batches and staging are gone.
    EXPECT_EQ(TestFiles::readOrMissing(local->destination() + big), TestFiles::read(big));
    for (const QString &path : small)
        EXPECT_EQ(TestFiles::readOrMissing(local->destination() + path), TestFiles::read(path))
            << path.toStdString();
    for (const QString &name : QDir(local->destination()).entryList({"zipFile_*"}, QDir::Files))
        ADD_FAILURE() << "batch left on the device: " << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(local->stagingFolder()));
    const QString log = QString::fromUtf8(TestFiles::read(local->sessionLogPath()));
    EXPECT_TRUE(log.contains("File: " + small.first())) << log.toStdString();
}

TEST_F(LegacyLocalJobTest, AJobForAnotherUserWritesAsThatUserOnly)
{
    QString why;
    const std::optional<TestUser> user = TestUsers::first(&why);
    if (!user)
        GTEST_SKIP() << qPrintable(why);
    const QString homes = h.path(QStringLiteral("homes"));
    TestBundle users{MainBundle::Application::Engine, QVariantMap{{"ProfileHomeFolderPath", homes + "/%@"}}};
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*user, homes + "/" + user->name));
    TestUsers::allowTraversal(homes);
    profile = user->name;
    sessionLogFolder = homes + "/" + user->name + "/logs/Backup";
    // A drive only root may write: the user's job makes nothing there and fails.
    ASSERT_TRUE(QDir().mkpath(drive));
    ::chmod(QFile::encodeName(drive).constData(), 0755);
    const QString src = h.path(QStringLiteral("home/theirs"));
    TestFiles::write(src + "/f", "x");
    auto job = make({src});
    job->start();
    ASSERT_TRUE(spinUntil([&] { return !shell->finished.isEmpty(); }));
    EXPECT_EQ(shell->states(), (QStringList{"Start", "FailWithError"}));
    EXPECT_EQ(shell->messages.last().value("data").toMap().value("ErrorString"),
              "The backup folder on the destination drive could not be made");
    EXPECT_TRUE(QDir(drive).isEmpty());
    // The session log and its summary are the user's.
    const auto local = std::dynamic_pointer_cast<VornLocalOperationController>(job);
    ASSERT_TRUE(local);
    for (const QString &path : {local->sessionLogPath(), local->sessionLogPath() + ".summary"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        EXPECT_EQ(st.st_uid, user->uid) << path.toStdString();
    }
    EXPECT_TRUE(QString::fromUtf8(TestFiles::read(local->sessionLogPath() + ".summary"))
                    .contains("The backup folder on the destination drive could not be made"));
}
