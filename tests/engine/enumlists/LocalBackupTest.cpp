// A local backup through the enumeration manager with the enumeration-fed list creator and the
// stand-in transfer engine, to a folder standing in for a mounted drive.
#include "tests/engine/enumlists/EnumListsTestSupport.h"

#include "engine/lists/QuarvelEnumerationBackupProcessesFilesCreator.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelEnumerateBackupManager.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/operations/QuarvelRestoreManager.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

namespace {
struct Controller : QuarvelCoreOperationManagerProtocols {
    void operationDidStart() override {}
    void operationDidSkipItem(const QString &path, const QString &reason) override
    {
        skipped << path + QStringLiteral(": ") + reason;
    }
    void operationDidReceiveSuccessFileData(const QVariantMap &) override {}
    void operationDidReceiveErrorFileData(const QuarvelOperationErrorDataModel &) override {}
    void operationDidStartRetry(const QString &) override {}
    void operationDidCompleteEngineFileGeneration() override { lists = true; }
    void operationDidCompleteWithStatus(qint32 value, const QVariantMap &data) override
    {
        stats = data.value(QStringLiteral("statsData")).value<QuarvelCoreOperationStatsModel>();
        status = value;
        done = true;
    }
    QStringList skipped;
    QuarvelCoreOperationStatsModel stats;
    std::atomic<bool> lists{false};
    std::atomic<bool> done{false};
    std::atomic<qint32> status{-1};
};

// The restore list of a local device as the restore list creator writes it: the "//" base line and
// the files as the device keeps them.
class DeviceListCreator : public QuarvelEngineInputFilesCreator {
public:
    DeviceListCreator(QuarvelRestoreManager::ListRequest request, QStringList files)
        : mRequest(std::move(request)), mFiles(std::move(files))
    {
    }
    ~DeviceListCreator() override
    {
        if (mThread.joinable())
            mThread.join();
    }
    void startProcessFileCreation() override
    {
        mThread = std::thread([this] {
            QStringList lines{QStringLiteral("//")};
            lines += mFiles;
            ASSERT_TRUE(SafeFile::replace(mRequest.operationFolder + QStringLiteral("File_0"),
                                          lines.join(QLatin1Char('\n')).toUtf8(), 0600));
            mRequest.delegate->didStartEngineFileCreation();
            mRequest.delegate->didCreateFileWithIndex(
                0, {{QStringLiteral("totalFilesConsidered"), quint64(mFiles.size())}},
                QStringLiteral("File"));
            mRequest.delegate->didCompleteFileListCreationWithDetails({});
        });
    }
    void stopProcessFileCreation() override {}

private:
    QuarvelRestoreManager::ListRequest mRequest;
    QStringList mFiles;
    std::thread mThread;
};

// Runs the world's local backup (its set already on a prepared drive) to its end, a minute at most.
std::shared_ptr<QuarvelEnumerateBackupManager> runLocalBackup(OperationWorld &w, Controller &controller)
{
    installEnumerationListCreator();
    auto manager = localBackupManager(w, controller);
    std::thread run([&] {
        manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(w.details(1, 8)));
    });
    spinUntil([&] { return controller.done.load(); }, 60000);
    run.join();
    QuarvelEnumerateBackupManager::setFilesCreatorFactory(nullptr);
    return manager;
}

} // namespace

TEST(LocalBackup, TheSetArrivesOnTheDriveFileByFileAndComesBackFromIt)
{
    OperationWorld w;
    w.writeSignIn();

    const QString set = w.root() + QStringLiteral("/data");
    QStringList expected;
    for (int i = 0; i < 30; ++i) {
        const QString path =
            set + QStringLiteral("/folder%1/file %2 \"q\" 'b' 100% \u00e9t\u00e9.txt").arg(i % 3).arg(i);
        makeFile(path, 0, QByteArray::number(i).repeated(i + 1));
        expected << path;
    }
    makeFile(set + QStringLiteral("/.hidden/skipped"), 0, "x");
    // The drive is mounted, and the windowed application has checked that it may be written.
    const QString drive = prepareLocalBackupDrive(w, QStringList{set});
    ASSERT_FALSE(drive.isEmpty());

    Controller controller;
    const auto manager = runLocalBackup(w, controller);
    ASSERT_TRUE(controller.done);
    EXPECT_TRUE(controller.lists);
    EXPECT_NE(controller.status, 2) << "not failed";
    EXPECT_EQ(manager->totalFilesConsidered(), quint64(expected.size()));

    const auto data = manager->operationData();
    // The account's folder and the computer's below it, where the restore and search views look.
    EXPECT_EQ(data->destinationForEngine(), drive + "/QuarvelLocal/" + w.user + "/" + w.computer);
    const QString destination = data->destinationForEngine() + QLatin1Char('/');
    QStringList arrived;
    for (QDirIterator it(destination, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        arrived << it.next().mid(destination.size() - 1);
    arrived.sort();
    expected.sort();
    EXPECT_EQ(arrived, expected);
    for (const QString &path : expected) {
        EXPECT_EQ(bytesOf(destination + path), bytesOf(path)) << path.toStdString();
        EXPECT_EQ(QFileInfo(destination + path).lastModified(), QFileInfo(path).lastModified())
            << path.toStdString();
    }

    // The files come back from the drive into a new folder, byte for byte.
    QuarvelRestoreManager::setFilesCreatorFactory(
        [expected](const QuarvelRestoreManager::ListRequest &request) {
            return std::make_shared<DeviceListCreator>(request, expected);
        });
    Controller restoreController;
    auto restorer = std::make_shared<QuarvelRestoreManager>();
    auto restoreData = std::make_shared<QuarvelOperationDataModel>();
    restoreData->setOperationType(3);
    restoreData->setOperationDetailedType(10);
    restoreData->setOperationNameForTrace(QStringLiteral("LocalRestore"));
    restoreData->setDestinationForEngine(data->destinationForEngine());
    const QString into = w.root() + QStringLiteral("/restored");
    QDir().mkpath(into);
    restoreData->setRestoreDestinationPath(into);
    restorer->setControllerDelegate(&restoreController);
    restorer->setUserObject(manager->userObject());
    restorer->setOperationData(restoreData);
    restorer->setProfile(w.profile);
    std::thread restoring([&] {
        restorer->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(w.details(3, 10)));
    });
    const bool restored = spinUntil([&] { return restoreController.done.load(); }, 60000);
    restoring.join();
    QuarvelRestoreManager::setFilesCreatorFactory(nullptr);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restoreController.status, 0);
    for (const QString &path : expected)
        EXPECT_EQ(bytesOf(into + path), bytesOf(path)) << path.toStdString();
}

// An empty folder of the set arrives on the drive and counts as done; each link (to a folder, to a
// file, to nothing) is named as skipped, neither followed nor failed.
TEST(LocalBackup, AnEmptyFolderIsBackedUpAndLinksAreNamedAsSkipped)
{
    OperationWorld w;
    w.writeSignIn();
    const QString set = w.root() + QStringLiteral("/data");
    makeFile(set + QStringLiteral("/a.txt"), 0, "a");
    ASSERT_TRUE(QDir().mkpath(set + QStringLiteral("/empty")));
    makeFile(w.root() + QStringLiteral("/outside/secret.txt"), 0, "secret");
    ASSERT_TRUE(QFile::link(w.root() + QStringLiteral("/outside"), set + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(set + QStringLiteral("/a.txt"), set + QStringLiteral("/file link")));
    ASSERT_TRUE(QFile::link(w.root() + QStringLiteral("/gone"), set + QStringLiteral("/dangling")));
    const QString drive = prepareLocalBackupDrive(w, QStringList{set});
    ASSERT_FALSE(drive.isEmpty());

    Controller controller;
    const auto manager = runLocalBackup(w, controller);
    ASSERT_TRUE(controller.done);
    EXPECT_EQ(controller.status, 0);
    EXPECT_EQ(controller.stats.fileCountConsideredForEngine(), 2u);
    EXPECT_EQ(controller.stats.fileCountSuccessForEngine() + controller.stats.fileCountSyncForEngine(), 2u);
    EXPECT_EQ(controller.stats.fileCountFailureForEngine(), 0u);
    EXPECT_FALSE(controller.stats.didFailureCountMismatchOccur());
    const QString destination = manager->operationData()->destinationForEngine();
    EXPECT_TRUE(QFileInfo(destination + set + QStringLiteral("/empty")).isDir());
    for (const char *name : {"/link", "/file link", "/dangling"})
        EXPECT_FALSE(QFileInfo(destination + set + QLatin1String(name)).isSymLink()) << name;
    QStringList skipped = controller.skipped;
    skipped.sort();
    const QString reason = QStringLiteral(": a symbolic link is not backed up");
    EXPECT_EQ(skipped, QStringList({set + QStringLiteral("/dangling") + reason, set + QStringLiteral("/file link") + reason,
                                    set + QStringLiteral("/link") + reason}));
}
