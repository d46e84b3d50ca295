#include "tests/engine/driver/DriverWifiSmallFilesTestAccess.h"
#include "tests/engine/driver/DriverTestSupport.h"
#include "tests/support/EventWait.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestBundle.h"
#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/support/WebDavDevice.h"

#include "engine/driver/DriverJob.h"
#include "engine/driver/DriverWifiSmallFiles.h"
#include "common/platform/PropertyList.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace drivertest;

namespace {
QString line(const QString &type, const QString &name)
{
    return QStringLiteral("<item trf_type=\"%1\" fname=\"%2\" size=\"10\" padding=\"................................\"/>")
        .arg(type, name);
}

class DriverWifiSmallFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DriverState state;
    int cleanUps = 0;
    int finishChecksStopped = 0;
    DriverWifiSmallFiles wifi{state,
                              {dir.path() + "/records", dir.path() + "/device", dir.path() + "/stage/zips"},
                              {[this] { ++finishChecksStopped; }, [this] { ++cleanUps; }}};
};
} // namespace

TEST_F(DriverWifiSmallFilesTest, ModesFollowTheTransferType)
{
    EXPECT_EQ(DriverWifiSmallFiles::modeOf("FULL", false), "[Full Backup]");
    EXPECT_EQ(DriverWifiSmallFiles::modeOf("Incremental Restore", true), "[Incremental Restore]");
    EXPECT_EQ(DriverWifiSmallFiles::modeOf("INCREMENTAL", true), "[Incremental Restore]");
    EXPECT_EQ(DriverWifiSmallFiles::modeOf("FILE IN SYNC", false), "[Sync File]");
    EXPECT_EQ(DriverWifiSmallFiles::modeOf("other", false), "");
}

// A file counts as done only when it reached the device, so one that did not never lowers the done
// count: it is named in the run's errors, which count it failed.
TEST_F(DriverWifiSmallFilesTest, FilesOfFailedUploadsAndBatchesCountAsFailed)
{
    state.mSuccessCount = 5;
    state.mFailureCount = 0;
    wifi.webDavUploadFailed(line("INCREMENTAL", "/Docs/a.txt"));
    wifi.webDavUploadFailed(line("FILE IN SYNC", "/Docs/b.txt"));
    wifi.webDavUploadFailed(line("FULL", "(null)"));
    wifi.webDavUploadFailed("short");
    EXPECT_EQ(state.mSuccessCount, 5);
    EXPECT_EQ(state.wifiWebdavFilesError, (QStringList{"Error in transfer to device : /Docs/a.txt",
                                                       "Error in transfer to device : /Docs/b.txt"}));

    QDir().mkpath(dir.path() + "/records");
    writeFile(dir.path() + "/device/zipFile_3.zip", "zip");
    PropertyList::write(DriverWifiSmallFilesTestAccess::batches(wifi).recordPath(3),
                        QVariantMap{{"/stage/c", line("FULL", "/Docs/c.txt")},
                                    {"/stage/d", line("Sync File", "/Docs/d.txt")},
                                    {"/stage/e", line("FULL", "/Docs/e.txt")}});
    DriverWifiSmallFilesTestAccess::batches(wifi).batchRecorded();
    DriverWifiSmallFilesTestAccess::batches(wifi).batchFailed(3);
    EXPECT_EQ(state.mSuccessCount, 5);
    EXPECT_EQ(state.wifiWebdavFilesError.size(), 5) << "each file of the batch";
    EXPECT_FALSE(QFileInfo::exists(DriverWifiSmallFilesTestAccess::batches(wifi).recordPath(3)));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/device/zipFile_3.zip"));
}

TEST_F(DriverWifiSmallFilesTest, ABatchCommitsOnlyItsOwnJournals)
{
    const QString listing = dir.path() + "/listing";
    for (const char *name : {"/a/wifi_1.zpt.tmp", "/a/wifi_10.zpt.tmp", "/b/wifi_13.zpt.tmp", "/wifi_1_progress.zpt"})
        writeFile(listing + name, "j");
    DriverWifiSmallFilesTestAccess::batches(wifi).commitBatchJournals(1, listing);
    EXPECT_TRUE(QFileInfo::exists(listing + "/a/wifi_1.zpt"));
    EXPECT_TRUE(QFileInfo::exists(listing + "/a/wifi_10.zpt.tmp")) << "batch 10 is not on the device yet";
    EXPECT_TRUE(QFileInfo::exists(listing + "/b/wifi_13.zpt.tmp"));
    EXPECT_EQ(wifi.inProgressJournals(), QStringList{listing + "/wifi_1_progress.zpt"});
}

TEST_F(DriverWifiSmallFilesTest, ThePathEndsOnceNoBatchIsLeftAndAStopReachesEveryUnzip)
{
    QDir().mkpath(dir.path() + "/stage/zips");
    DriverWifiSmallFilesTestAccess::batches(wifi).batchRecorded();
    EXPECT_FALSE(wifi.checkForOperationFinish());
    DriverWifiSmallFilesTestAccess::batches(wifi).removeBatch(0);
    EXPECT_TRUE(wifi.checkForOperationFinish());
    EXPECT_EQ(cleanUps, 1);
    EXPECT_EQ(finishChecksStopped, 1);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/stage"));

    EXPECT_FALSE(DriverWifiSmallFilesTestAccess::batches(wifi).stopped());
    wifi.stopUnarchivingForWifdUredod();
    EXPECT_TRUE(DriverWifiSmallFilesTestAccess::batches(wifi).stopped());
}

TEST(DriverWifiSmallFiles, BatchesAreZippedCopiedUnzippedAndCommittedOnTheDevice)
{
    QTemporaryDir dir;
    DriverState state;
    const QString staging = dir.path() + "/Temp/MyMac";
    const QString device = dir.path() + "/device";
    QStringList onDevice;
    int cleanUps = 0;
    DriverWifiSmallFiles wifi(state,
                              {dir.path() + "/records", device + "/MyMac", staging, device, dir.path() + "/listing"},
                              {{}, [&] { ++cleanUps; }, [&](const QString &line) { onDevice << line; }});
    QDir().mkpath(device + "/MyMac");
    writeFile(dir.path() + "/listing/wifi_0.zpt.tmp", "j");
    writeFile(dir.path() + "/listing/wifi_1.zpt.tmp", "j");
    // A full batch closes by itself; the rest closes at the end.
    DriverWifiSmallFilesTestAccess::batches(wifi).setBatchFiles(3);
    const int files = 4;
    writeFile(staging + "/F1/f0000_.chk", "sum");
    for (int i = 0; i < files; ++i) {
        const QString staged = QString("%1/F1/f%2").arg(staging).arg(i, 4, 10, QChar('0'));
        writeFile(staged, QByteArray::number(i));
        wifi.archiveFile(staged, QString("line %1").arg(i), false);
    }
    wifi.archiveFile({}, {}, true);
    ASSERT_TRUE(DriverWifiSmallFilesTestAccess::batches(wifi).waitUntilIdle(std::chrono::seconds(30)));

    EXPECT_EQ(readAll(device + "/MyMac/F1/f0003"), "3");
    EXPECT_EQ(readAll(device + "/MyMac/F1/f0000_.chk"), "sum");
    EXPECT_EQ(onDevice.size(), files) << "every file's line, none for a checksum companion";
    for (int index : {0, 1}) {
        EXPECT_FALSE(QFileInfo::exists(DriverWifiSmallFilesTestAccess::batches(wifi).recordPath(index)));
        EXPECT_FALSE(QFileInfo::exists(DriverWifiSmallFilesTestAccess::batches(wifi).zipPath(index)));
        EXPECT_FALSE(QFileInfo::exists(QString("%1/MyMac/zipFile_%2.zip").arg(device).arg(index)));
        EXPECT_TRUE(QFileInfo::exists(QString("%1/listing/wifi_%2.zpt").arg(dir.path()).arg(index)));
    }
    EXPECT_TRUE(wifi.checkForOperationFinish());
    EXPECT_EQ(cleanUps, 1);
}

// The WebDAV route: a staged file reaches the device with its checksum companion behind it; a file
// the device refuses is named in the run's errors; the
// path does not end while a transfer is still queued.
TEST(DriverWifiSmallFiles, WebDavUploadsCountOnlyWhatTheDeviceTook)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    WebDavDevice device(h.path("device"), "refused");
    ASSERT_TRUE(device.isRunning());
    TestBundle bundle(MainBundle::Application::Engine, QVariantMap{{"QuarvelWifiWebdavURL", device.urlFormat()}});
    const QString staging = h.path("user/TempWifdUredodLocation/MyMac");
    writeFile(staging + "/F1/good", "good");
    writeFile(staging + "/F1/good_.chk", "checksum");
    writeFile(staging + "/F1/refused", "nope");
    DriverState state;
    state.mSuccessCount = 2;
    QStringList onDevice;
    std::mutex lock;
    int cleanUps = 0;
    DriverWifiSmallFiles wifi(state, {h.path("records"), {}, staging, {}, {}},
                              {{}, [&] { ++cleanUps; }, [&](const QString &l) {
                                   std::lock_guard guard(lock);
                                   onDevice << l;
                               }});
    wifi.setWebDavDevice("alice", QString());
    wifi.transferFileToWifiDisk(staging + "/F1/good", line("FULL", "/a/good"));
    wifi.transferFileToWifiDisk(staging + "/F1/refused", line("FULL", "/a/refused"));
    QDeadlineTimer deadline(60000);
    while (wifi.outstandingTransfers() > 0 && !deadline.hasExpired())
        zptest::serveEvents();
    ASSERT_EQ(wifi.outstandingTransfers(), 0);

    EXPECT_EQ(onDevice, QStringList{line("FULL", "/a/good")});
    EXPECT_EQ(state.mSuccessCount, 2) << "the refused file was never counted done";
    EXPECT_EQ(state.wifiWebdavFilesError, QStringList{"Error in transfer to device : /a/refused"});
    EXPECT_EQ(readAll(device.root() + "/alice/MyMac/F1/good"), "good");
    EXPECT_EQ(readAll(device.root() + "/alice/MyMac/F1/good_.chk"), "checksum");
    EXPECT_FALSE(QFileInfo::exists(device.root() + "/alice/MyMac/F1/refused"));
    EXPECT_TRUE(wifi.checkForOperationFinish());
    EXPECT_EQ(cleanUps, 1);
}

// A job's Wi-Fi path stages below the run's staging folder, and a file the device took counts
// in the run's progress.
TEST(DriverWifiSmallFiles, AJobCountsTheFilesThatReachedTheDevice)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    WebDavDevice device(h.path("device"), "refused");
    ASSERT_TRUE(device.isRunning());
    TestBundle bundle(MainBundle::Application::Engine, QVariantMap{{"QuarvelWifiWebdavURL", device.urlFormat()}});
    const QString staging = h.path("user/TempWifdUredodLocation/MyMac");
    writeFile(staging + "/F1/good", "good");
    DriverState state;
    state.tempDestinationPath = staging;
    state.mTotalSize = 20;
    TablePaths paths;
    DriverJob job(DriverJob::Parts{state, paths});
    DriverWifiSmallFiles &wifi = job.wifiSmallFiles();
    EXPECT_EQ(&wifi, &job.wifiSmallFiles()) << "one path per job";
    const auto done = [](const QString &name) {
        return QStringLiteral(R"(<item fname="%1" size="10" tottrf_sz="10" per="100" rate_trf="1.00kB/s" )"
                              R"(trf_type="FULL" offset="0" cum_size="0" />)")
            .arg(name);
    };
    wifi.setWebDavDevice("alice", QString());
    wifi.transferFileToWifiDisk(staging + "/F1/good", done("/a/good"));
    QDeadlineTimer deadline(60000);
    while (wifi.outstandingTransfers() > 0 && !deadline.hasExpired())
        zptest::serveEvents();
    ASSERT_EQ(wifi.outstandingTransfers(), 0);

    EXPECT_EQ(readAll(device.root() + "/alice/MyMac/F1/good"), "good");
    std::lock_guard lock(state.lock());
    EXPECT_EQ(state.mSuccessCount, 1);
    EXPECT_EQ(state.mTotalBackedupSize, 10u);
}
