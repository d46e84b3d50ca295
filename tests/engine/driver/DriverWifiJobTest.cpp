// A local backup of a driver job to a Wi-Fi storage device, as the engine runs it: the stand-in
// engine stages the small files, and they reach the device by WebDAV (the maker's own device,
// served by the WebDAV stand-in) or in zip batches unzipped on the device's folder.
#include "tests/engine/driver/DriverTestSupport.h"
#include "tests/support/EventWait.h"
#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/WebDavDevice.h"
#include "tests/engine/driver/DriverWifiSmallFilesTestAccess.h"

#include "common/database/DataBaseWrapper.h"
#include "common/database/LocalListingReader.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "engine/driver/DriverJob.h"
#include "common/logging/ZPLoggerSupport.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {

struct WifiJob {
    DriverTestWorld world;
    TablePaths paths;
    RecordingDriverLink link;
    QObject context;
    DriverState state;
    std::unique_ptr<DriverJob> job;

    // `webDavUrl` empty: a device that is not the maker's own (the zip road). `computer`: the
    // computer's own folder on the device, or none (the account's folder holds the backup).
    explicit WifiJob(const QString &webDavUrl, const QString &computer = "MyMac") : computer(computer)
    {
        const QString root = world.root();
        QVariantMap table = world.bundle().table();
        if (!webDavUrl.isEmpty())
            table.insert("QuarvelWifiWebdavURL", webDavUrl);
        table.insert("ProfileHomeFolderPath", world.homes() + "/%@");
        PropertyList::write(world.bundle().bundlePath() + "/Localizable.plist", table);
        reloadZPLocalizedStringTable();
        paths.placeJobFolders(root);
        // The computer's own folder on the device.
        const QString computers = paths.place("MultiplePCStateFilePath", root, "MultiplePC.plist");
        if (!computer.isEmpty())
            PropertyList::write(computers, QVariantMap{{"carol", QVariantMap{{"EnableMultipleMacBackupKey", "1"},
                                                                             {"MultipleMacFolderName", computer}}}});
        QDir().mkpath(drive());
        // The drive is a mounted volume.
        state.mVolumePathOfCurrentLocalBackup = drive();
        mount(true);
        state.currentDaemonOperationProfile = world.profile();
        state.mIsVornUser = true;
        state.mIsLocalBackup = true;
        state.mZephaneExecutorPath = StandinHarness::binary("qvornutil");
        state.gServerName = "127.0.0.1";
        state.guserName = state.gQuarvelUserName = "carol";
        state.mSessionFilePath = root + "/session.log";

        DriverJob::Parts parts{state, paths};
        parts.link = &link;
        parts.context = &context;
        parts.account = "carol";
        parts.profile = world.profile();
        parts.lists = {root + "/lists", root + "/lists/List_%ld", root + "/lists/Small_%ld", world.profile()};
        parts.vornInputs = [] {
            DriverVornLauncher::Inputs in;
            in.accountUser = "carol";
            in.accountServer = "127.0.0.1";
            in.defaultKey = true;
            return in;
        };
        parts.quotaDetails = [] { return QVariantMap{{"USEDQUOTASIZE", "0"}, {"TOTALQUOTASIZE", "10"}}; };
        parts.timings.readInterval = std::chrono::milliseconds(50);
        parts.timings.settlePause = std::chrono::milliseconds(10);
        parts.timings.completionPause = std::chrono::milliseconds(10);
        const bool makers = !webDavUrl.isEmpty();
        parts.environment.wifiDevice = [] { return true; };
        parts.environment.quarvelWifiDevice = [makers] { return makers; };
        parts.environment.userFolder = [root] { return root + "/user"; };
        parts.environment.makeUserFolder = [](const QString &folder) { return QDir().mkpath(folder); };
        parts.environment.localDestinationRoot = [this] { return drive(); };
        job = std::make_unique<DriverJob>(parts);
    }

    QString drive() const { return world.root() + "/drive"; }
    // The mount table holds the drive, or (ejected) nothing.
    void mount(bool mounted)
    {
        writeFile(world.bundle().pathForKey("MountInfoFilePath"),
                  mounted ? "40 1 8:17 / " + TestFiles::mountInfoWord(drive()) + " rw,relatime - ext4 /dev/sdb1 rw\n"
                          : QByteArray());
    }
    QString staging() const
    {
        return world.root() + "/user/TempWifdUredodLocation/" + (computer.isEmpty() ? "carol" : computer);
    }
    QString destination() const
    {
        return drive() + "/" + ZPLocalizedString("ApplicationName") + "Local/carol" +
               (computer.isEmpty() ? QString() : "/" + computer);
    }
    QString computer;

    QString listingFolder() const
    {
        return QDir::cleanPath(ZPLoggerSupport::stringWithFormat(ZPLocalizedString("LDBLocalFolder"), {drive(), "carol"}));
    }
    // The drive's listing once its finished journals were merged, as the engine's listing upkeep
    // merges them; journals of a zip batch not on the device yet are no finished journals.
    QStringList listed() const
    {
        DataBaseWrapper().updateMasterDataBase(listingFolder() + "/", "carol");
        return LocalListingReader(LocalQVDatabaseWrapper::databasePath(listingFolder(), "carol"))
            .allInside("/")
            .value_or(QStringList{"<no listing>"});
    }
    static bool lists(const QStringList &listing, const QString &file)
    {
        return std::any_of(listing.cbegin(), listing.cend(), [&](const QString &entry) { return entry.endsWith(file); });
    }

    bool waitForTheEnd()
    {
        QDeadlineTimer deadline(120000);
        while (job->busy() && !deadline.hasExpired())
            zptest::serveEvents();
        job->runs().waitForLists();
        return !job->busy();
    }
};

// Small files of a few thousand bytes, each with its own bytes.
QStringList makeSet(const QString &set, const QStringList &names)
{
    QStringList made;
    for (int i = 0; i < names.size(); ++i) {
        made << set + "/" + names.at(i);
        QByteArray bytes;
        for (int b = 0; b < 2000 * (i + 1); ++b)
            bytes.append(char((b * 11 + i) % 253));
        writeFile(made.last(), bytes);
    }
    return made;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// The maker's own device: each staged file is put on the device by WebDAV below the account and
// the computer's folder and counts done; a file the device refuses is a failed file of the run.
TEST(DriverWifiJob, SmallFilesReachTheMakersDeviceByWebDavAndARefusedOneFails)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    WebDavDevice device(h.path("device"), "refused");
    ASSERT_TRUE(device.isRunning());
    WifiJob job(device.urlFormat());
    const QString set = job.world.root() + "/set";
    const QStringList made = makeSet(set, {"a.txt", "b.txt", "c.txt", "refused.txt"});
    job.state.mSelectedFilePaths = {set};

    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    EXPECT_TRUE(job.state.shouldStartEngineTwo) << "the maker's device takes both engines";
    ASSERT_TRUE(job.waitForTheEnd());

    for (const QString &file : made.mid(0, 3))
        EXPECT_EQ(bytesOf(device.root() + "/carol/MyMac" + file), bytesOf(file)) << file.toStdString();
    EXPECT_FALSE(QFileInfo::exists(device.root() + "/carol/MyMac" + made.last()));
    std::lock_guard lock(job.state.lock());
    EXPECT_EQ(job.state.mSuccessCount, 3);
    EXPECT_EQ(job.state.mFailureCount, 1);
    EXPECT_TRUE(job.state.isFailureMessage);
    EXPECT_TRUE(readAll(job.state.mSessionFilePath).contains(made.last())) << readAll(job.state.mSessionFilePath).toStdString();
    EXPECT_FALSE(QFileInfo::exists(job.staging())) << "the staging folder goes with the run";
    EXPECT_EQ(job.state.mDestinationPath, job.destination());

    // The files on the device are in the drive's listing; the refused one is not.
    const QStringList listing = job.listed();
    for (const QString &file : made.mid(0, 3))
        EXPECT_TRUE(listing.contains("/MyMac" + file)) << file.toStdString() << " in " << listing.join(' ').toStdString();
    EXPECT_FALSE(WifiJob::lists(listing, made.last())) << listing.join(' ').toStdString();
}

// Another maker's device: only engine one runs; the staged files go in zip batches copied onto the
// device's folder and unzipped there, each file counting once it came out of its batch. Without a
// computer folder they land in the account's folder, and the run's clean-up leaves the profile's
// own folder alone.
TEST(DriverWifiJob, SmallFilesComeOutOfZipBatchesOnAnotherDevice)
{
    StandinHarness::ensureApplication();
    for (const QString computer : {"MyMac", ""}) {
        WifiJob job(QString(), computer);
        const QString set = job.world.root() + "/set";
        const QStringList made = makeSet(set, {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
        writeFile(job.world.root() + "/user/kept.plist", "kept");
        job.state.mSelectedFilePaths = {set};

        ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
        EXPECT_FALSE(job.state.shouldStartEngineTwo);
        ASSERT_TRUE(job.waitForTheEnd());

        for (const QString &file : made)
            EXPECT_EQ(bytesOf(job.destination() + file), bytesOf(file)) << file.toStdString();
        QStringList zips;
        QDirIterator it(job.drive(), {"zipFile_*"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            zips << it.next();
        EXPECT_TRUE(zips.isEmpty()) << "a batch's device copy goes once unzipped: " << zips.join(' ').toStdString();
        std::lock_guard lock(job.state.lock());
        EXPECT_EQ(job.state.mSuccessCount, 5);
        EXPECT_EQ(job.state.mFailureCount, 0);
        EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
        EXPECT_FALSE(QFileInfo::exists(job.staging()));
        EXPECT_EQ(readAll(job.world.root() + "/user/kept.plist"), "kept");

        // Each batch's journal was committed once the batch was unzipped on the device: none is
        // left waiting, and the files are in the drive's listing.
        QStringList waiting;
        QDirIterator journals(job.listingFolder(), {"*wifi_*"}, QDir::Files, QDirIterator::Subdirectories);
        while (journals.hasNext())
            waiting << journals.next();
        EXPECT_TRUE(waiting.isEmpty()) << waiting.join(' ').toStdString();
        const QStringList listing = job.listed();
        for (const QString &file : made)
            EXPECT_TRUE(listing.contains(computer.isEmpty() ? file : "/" + computer + file))
                << file.toStdString() << " in " << listing.join(' ').toStdString();
    }
}

// The device's volume is gone when the engines start: the run ends once with the ejected-volume
// report, before anything reaches the device, and no engine goes on with the local set.
TEST(DriverWifiJob, AGoneVolumeEndsTheBackupOnceBeforeAnythingIsSent)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    WebDavDevice device(h.path("device"), "refused");
    ASSERT_TRUE(device.isRunning());
    WifiJob job(device.urlFormat());
    const QString set = job.world.root() + "/set";
    makeSet(set, {"a.txt", "b.txt", "c.txt"});
    job.state.mSelectedFilePaths = {set};
    job.mount(false);

    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());

    const QString summary = readAll(job.state.mSessionFilePath + ".summary");
    EXPECT_EQ(summary.count("Backup failed since the selected disk for local backup was ejected."), 1) << summary.toStdString();
    QDirIterator sent(device.root(), QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(sent.hasNext()) << sent.next().toStdString();
    const QString engineFiles = QFileInfo(job.paths.paths.value("SchedulerSourceAFilePath")).path();
    EXPECT_TRUE(QDir(engineFiles).entryList({"OutData_*"}, QDir::Files).isEmpty()) << "an engine ran";
    std::lock_guard lock(job.state.lock());
    EXPECT_TRUE(job.state.mIsDiskEjectedWhileBackupIsInprogress);
    EXPECT_TRUE(job.state.isFailureMessage);
    EXPECT_EQ(job.state.mSuccessCount, 0);
    EXPECT_TRUE(job.state.gQuarvelUserName.isEmpty());
}

// A cancel stops the device road: nothing more is sent, and a job without a Wi-Fi road is left alone.
TEST(DriverWifiJob, ACancelStopsTheDeviceRoad)
{
    WifiJob job{QString()};
    job.job->stopUnarchivingForWifdUredod();
    job.state.tempDestinationPath = job.staging();
    DriverWifiSmallFiles &wifi = job.job->wifiSmallFiles();
    EXPECT_FALSE(DriverWifiSmallFilesTestAccess::batches(wifi).stopped());
    job.job->stopUnarchivingForWifdUredod();
    EXPECT_TRUE(DriverWifiSmallFilesTestAccess::batches(wifi).stopped());
}
