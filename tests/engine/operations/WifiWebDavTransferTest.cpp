// The Wi-Fi device transfer: files an engine run prepared in the temporary folder go to the WebDAV
// device stand-in, byte for byte, and what the device refuses is booked as a failed file.
#include "tests/engine/operations/OperationsTestSupport.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WebDavDevice.h"

#include "engine/operations/QuarvelWifiDeviceUpload.h"
#include "engine/operations/QuarvelWifiWebDavTransfer.h"
#include "engine/runner/QuarvelCoreOperationProgressModel.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {
// The backup manager's side: what the transfer books and when it says it is done.
class RecordingMain : public QuarvelWifiWebDavTransferManager::MainManager,
                      public QuarvelEngineOperationManagerProtocol {
public:
    explicit RecordingMain(QString userFolder) : mUserFolder(std::move(userFolder)) {}

    void webDavTransferCompleted() override
    {
        std::lock_guard lock(mMutex);
        ++completions;
        mChanged.notify_all();
    }
    QString transferUserFolder() override { return mUserFolder; }
    QString transferDestination() const override { return QStringLiteral("/media/Device/Quarvel/MyMac"); }
    QString transferUserName() const override { return QStringLiteral("alice"); }
    QString transferProfile() const override { return {}; }
    QuarvelEngineOperationManagerProtocol *transferResultReceiver() override { return this; }

    void engineDidReceiveErrorForFileData(const QuarvelOperationErrorDataModel &record,
                                          const QuarvelEngineDetails &) override
    {
        std::lock_guard lock(mMutex);
        failed.append(record.errorFileName());
    }
    void engineDidCompleteProcessingwithEngineDetails(const QuarvelEngineDetails &) override
    {
        std::lock_guard lock(mMutex);
        ++runEnds;
        mChanged.notify_all();
    }
    void engineDidRecieveProgressForFileData(const QuarvelProgressMessage &progress,
                                             const QuarvelEngineDetails &) override
    {
        std::lock_guard lock(mMutex);
        sent.append(progress.progressData->filename());
    }

    bool waitForRunEnd()
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(60), [this] { return runEnds > 0; });
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    QStringList sent;
    QStringList failed;
    int runEnds = 0;
    int completions = 0;

private:
    QString mUserFolder;
};

QuarvelProgressMessage record(const QString &name, const QString &folderID, const QString &encName)
{
    auto model = std::make_shared<QuarvelCoreOperationProgressModel>();
    model->setFilename(name);
    model->setFolderID(folderID);
    model->setEncFilename(encName);
    return {model, true};
}

// Every file below the folder, by its path relative to it, with its bytes.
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

struct WifiTransfer : ::testing::Test {
    void SetUp() override { ensureApplication(); }

    std::shared_ptr<QuarvelWifiWebDavTransfer> start(const WebDavDevice &device, RecordingMain &main)
    {
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("QuarvelWifiWebdavURL"), device.urlFormat()}});
        auto transfer = std::make_shared<QuarvelWifiWebDavTransfer>();
        transfer->setMainManager(&main);
        transfer->initialize();
        // As the backup manager does before it goes, the test's lets go of the transfer when the
        // test's hold on it ends: a completion still queued must not reach a manager destroyed.
        return std::shared_ptr<QuarvelWifiWebDavTransfer>(
            transfer.get(), [transfer](QuarvelWifiWebDavTransfer *) { transfer->setMainManager(nullptr); });
    }

    StandinHarness h;
    std::unique_ptr<TestBundle> bundle;
};
} // namespace

// Files of several sizes and awkward names, prepared by a real engine run into the temporary
// folder as a small-file list's run does, reach the device byte for byte under
// <account>/<destination folder>/<folder>/<name>.
TEST_F(WifiTransfer, PreparedFilesReachTheDeviceByteForByte)
{
    WebDavDevice device(h.path(QStringLiteral("device")));
    ASSERT_TRUE(device.isRunning());
    RecordingMain main(h.path(QStringLiteral("user")));
    const auto transfer = start(device, main);
    const QString temp = transfer->tempDestination();
    ASSERT_EQ(temp, h.path(QStringLiteral("user/TempWifdUredodLocation/MyMac")));
    ASSERT_TRUE(QFileInfo(temp).isDir());

    const QString src = h.path(QStringLiteral("src"));
    const QMap<QString, QByteArray> files{
        {QStringLiteral("/docs/empty.txt"), QByteArray()},
        {QStringLiteral("/docs/small #1.txt"), QByteArray("small file\n")},
        {QStringLiteral("/docs/100% \u00e9t\u00e9.bin"), QByteArray(3 * 1024 * 1024 - 1, '\x5a')},
    };
    QStringList lines;
    for (auto it = files.begin(); it != files.end(); ++it) {
        TestFiles::write(src + it.key(), it.value());
        lines << it.key();
    }
    const StandinHarness::EngineRun run = h.runEngine(
        {QStringLiteral("--files-from=") + h.writeList(QStringLiteral("Wifi_File_0"), lines),
         QStringLiteral("--xml-output"), QStringLiteral("--encode"), QStringLiteral("--no-versions"),
         QStringLiteral("--def-local=1"), QStringLiteral("--portable"),
         QStringLiteral("--portable-dest=") + temp + QLatin1Char('/'), src, QStringLiteral("--relative"),
         QStringLiteral("--port=10900"), QStringLiteral("alice@127.0.0.1::home") + temp});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();

    for (const QString &line : run.outLines) {
        const QMap<QString, QString> item = StandinHarness::reportAttributes(line);
        if (item.value(QStringLiteral("enc_name")).isEmpty())
            continue;
        transfer->engineDidRecieveProgressForFileData(record(item.value(QStringLiteral("fname")),
                                                             item.value(QStringLiteral("folder_id")),
                                                             item.value(QStringLiteral("enc_name"))),
                                                      {});
    }
    transfer->engineDidCompleteProcessingwithEngineDetails({});
    ASSERT_TRUE(main.waitForRunEnd());

    EXPECT_EQ(transfer->consideredCount(), 3u);
    EXPECT_TRUE(transfer->didCompleteTransfer());
    EXPECT_EQ(main.sent.size(), 3);
    EXPECT_TRUE(main.failed.isEmpty()) << main.failed.join(QLatin1Char(',')).toStdString();
    QMap<QString, QByteArray> expected;
    for (auto it = files.begin(); it != files.end(); ++it)
        expected.insert(QStringLiteral("alice/MyMac") + src + it.key(), it.value());
    EXPECT_EQ(tree(device.root()), expected);
}

// The device's refusal (an HTTP error), a missing prepared file and a name that would leave the
// temporary folder each fail their file, which the backup hears as a failed file; the checksum
// file of a prepared file goes first.
TEST_F(WifiTransfer, RefusedAndMissingFilesAreFailedFiles)
{
    WebDavDevice device(h.path(QStringLiteral("device")), QStringLiteral("refused"));
    ASSERT_TRUE(device.isRunning());
    RecordingMain main(h.path(QStringLiteral("user")));
    const auto transfer = start(device, main);
    const QString temp = transfer->tempDestination();
    TestFiles::write(temp + QStringLiteral("/F1/good"), "good");
    TestFiles::write(temp + QStringLiteral("/F1/good_.chk"), "checksum");
    TestFiles::write(temp + QStringLiteral("/F1/refused"), "no room");
    TestFiles::write(h.path(QStringLiteral("user/outside")), "not for the device");

    const struct {
        const char *name;
        const char *folder;
        const char *encName;
    } records[] = {{"/a/good", "F1", "good"},
                   {"/a/refused", "F1", "refused"},
                   {"/a/missing", "F1", "missing"},
                   {"/a/outside", "..", "../outside"}};
    for (const auto &r : records)
        transfer->engineDidRecieveProgressForFileData(
            record(QString::fromUtf8(r.name), QString::fromUtf8(r.folder), QString::fromUtf8(r.encName)), {});
    transfer->engineDidCompleteProcessingwithEngineDetails({});
    ASSERT_TRUE(main.waitForRunEnd());

    EXPECT_EQ(main.sent, QStringList{QStringLiteral("/a/good")});
    EXPECT_EQ(main.failed, (QStringList{QStringLiteral("/a/refused"), QStringLiteral("/a/missing"),
                                        QStringLiteral("/a/outside")}));
    EXPECT_EQ(transfer->failedCount(), 3u);
    EXPECT_TRUE(transfer->didCompleteTransfer());
    EXPECT_EQ(tree(device.root()),
              (QMap<QString, QByteArray>{{QStringLiteral("alice/MyMac/F1/good"), "good"},
                                         {QStringLiteral("alice/MyMac/F1/good_.chk"), "checksum"}}));
}

// After a stop a record is counted but not sent, and the transfer no longer counts as complete.
TEST_F(WifiTransfer, AfterAStopNothingIsSent)
{
    WebDavDevice device(h.path(QStringLiteral("device")));
    ASSERT_TRUE(device.isRunning());
    RecordingMain main(h.path(QStringLiteral("user")));
    const auto transfer = start(device, main);
    TestFiles::write(transfer->tempDestination() + QStringLiteral("/F/late"), "late");
    transfer->stopTransferOperation();
    transfer->engineDidRecieveProgressForFileData(
        record(QStringLiteral("/late"), QStringLiteral("F"), QStringLiteral("late")), {});
    // The queue runs in order: once a later completion has run, the record has been skipped.
    transfer->stopTransferOperation();
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(main.mMutex);
        return main.completions == 2;
    }));
    EXPECT_EQ(transfer->consideredCount(), 1u);
    EXPECT_FALSE(transfer->didCompleteTransfer());
    EXPECT_TRUE(main.sent.isEmpty());
    EXPECT_TRUE(tree(device.root()).isEmpty());
}

// Every 500 successes the transfer opens a new device session: a folder the device lost after the
// first 500 files is made again for the 501st instead of failing it and every file after it.
TEST_F(WifiTransfer, AFolderTheDeviceLostIsMadeAgainAfter500Files)
{
    WebDavDevice device(h.path(QStringLiteral("device")));
    ASSERT_TRUE(device.isRunning());
    RecordingMain main(h.path(QStringLiteral("user")));
    const auto transfer = start(device, main);
    const auto send = [&](int first, int last) {
        for (int i = first; i <= last; ++i) {
            const QString name = QStringLiteral("f%1").arg(i);
            TestFiles::write(transfer->tempDestination() + QStringLiteral("/F/") + name, name.toUtf8());
            transfer->engineDidRecieveProgressForFileData(
                record(QLatin1Char('/') + name, QStringLiteral("F"), name), {});
        }
        transfer->engineDidCompleteProcessingwithEngineDetails({});
    };
    send(1, 500);
    ASSERT_TRUE(main.waitForRunEnd());
    ASSERT_EQ(transfer->succeededCount(), 500u);
    const QString folder = device.root() + QStringLiteral("/alice/MyMac/F");
    ASSERT_TRUE(QDir(folder).removeRecursively());

    send(501, 501);
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(main.mMutex);
        return main.runEnds == 2;
    }));
    EXPECT_TRUE(main.failed.isEmpty()) << main.failed.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/f501")), QByteArray("f501"));
}

TEST(WifiTransferUrl, FieldsAreEscapedOneByOne)
{
    EXPECT_EQ(QuarvelWifiDeviceUpload::deviceUrl(QStringLiteral("http://127.0.0.1:9/%@/%@/%@/%@"),
                                                 QStringLiteral("al ice"), QStringLiteral("/u/T/My Mac"),
                                                 QStringLiteral("/u/T/My Mac/F 1/a#b?.txt"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("http://127.0.0.1:9/al%20ice/My%20Mac/F%201/a%23b%3F.txt"));
}
