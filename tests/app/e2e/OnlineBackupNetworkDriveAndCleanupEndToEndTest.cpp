// The Online Backup tab's network-drive half and its archive cleanup through the real engine and
// the stand-in service: a folder on a network share is backed up with the half's own Backup Now,
// and "Cleanup Now" deletes from the account exactly the backed-up files gone from this computer.
#include "app/onlinebackup/ArchiveCleanupDeleteSession.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "app/shell/QVMainController.h"
#include "common/account/QVSupportFileManager.h"
#include "common/network/QVEngineLink.h"
#include "common/platform/MountTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "standins/service/ServiceBlobStore.h"
#include "standins/service/ServiceFileStore.h"
#include "tests/app/e2e/AppEngineWorld.h"
#include "tests/app/e2e/SetWindowTicks.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeModelTestAccess.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace e2etest;

const QString kUser = QStringLiteral("drives@example.com");
const QString kPassword = QStringLiteral("drives pass");

// The signed-in application with the Online Backup tab over the real engine. `beforeEngine`
// prepares the mount table the engine reads at its start.
class OnlineBackupHalvesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the engine runs only as root";
    }

    void startSignedIn(const std::function<void()> &beforeEngine = {})
    {
        world.startWithTabs(kUser, kPassword, [](QVMainControllerOptions &options) {
            options.backupTab = &QVMainControllerBackupHost::makeTab;
        }, beforeEngine);
        ASSERT_FALSE(HasFatalFailure());
        view = dynamic_cast<BackupViewController *>(world.controller->views().backup);
        ASSERT_NE(view, nullptr);
        QObject::connect(world.controller->TCPwithDaemon(), &QVEngineLink::progressReceived,
                         [this](const QVariantMap &p) { types << p.value("progressType").toInt(); });
        world.signInPlain(kUser, kPassword);
        ASSERT_FALSE(HasFatalFailure());
    }

    // Waits for the summary panel of the run just started.
    void waitForSummary()
    {
        ASSERT_TRUE(nettest::waitFor([&] { return view->mBackupCancelPanel()->isVisible(); }, 180000))
            << "no summary; progress types seen: "
            << QVariant(QVariantList(types.begin(), types.end())).toString().toStdString()
            << " alerts: " << world.answer.shown.join(" | ").toStdString();
        view->mBackupCancelPanel()->hide();
        ASSERT_TRUE(nettest::waitFor([&] { return !view->mBackupRunning(); }, 30000));
    }

    // The contents of the account's stored files, by their paths in the account.
    QMap<QString, QByteArray> storedContents()
    {
        ServiceFileStore store(world.service->storeDir());
        QMap<QString, QByteArray> out;
        for (const QString &bucket : store.bucketNames(kUser))
            for (const ServiceBucket::Entry &entry : store.bucket(kUser, bucket).list("/", true, false))
                out.insert(entry.path, store.blobs().contentOf(entry.latest().blob).value_or("(unreadable)"));
        return out;
    }

    static std::optional<QByteArray> storedContent(const QMap<QString, QByteArray> &stored,
                                                   const QString &localPath)
    {
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            if (it.key().endsWith(localPath))
                return it.value();
        return std::nullopt;
    }

    AppEngineWorld world;
    BackupViewController *view = nullptr;
    QList<int> types;
};

} // namespace

// A folder of a CIFS share below the volumes root is ticked in the network-drive set window and
// backed up with the network-drive half's Backup Now; the store then holds the folder's files.
TEST_F(OnlineBackupHalvesEndToEnd, AFolderOnANetworkShareIsBackedUpWithItsOwnBackupNow)
{
    QString share;
    startSignedIn([&share] {
        share = SystemLocations::volumesRoot() + "/E2EShare";
        QDir().mkpath(share);
        TestFiles::write(MountTable::mountInfoPath(),
                         "43 1 0:55 / " + TestFiles::mountInfoWord(share) + " rw,relatime - cifs //nas/share rw,vers=3.0\n");
    });
    ASSERT_FALSE(HasFatalFailure());
    const QString folder = share + "/Docs";
    QMap<QString, QByteArray> files{{"/a.txt", "on the share\n"}, {"/Inner/b.bin", QByteArray(30000, '\x33') + "end"}};
    for (int i = 0; i < 10; ++i)
        files.insert(QStringLiteral("/Inner/n%1.txt").arg(i), QByteArray(100 + i, char('a' + i)));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        TestFiles::write(folder + it.key(), it.value());
    // A sibling left alone, so that the folder and not the share is the ticked item.
    QDir().mkpath(share + "/Other");

    // Ticked in the half's own set window, as a user does.
    view->changeBackupSetMappedDrive();
    ASSERT_TRUE(view->networksetWindow()->isVisible());
    FileSystemController *tree = view->mNetworkSysController();
    tree->refreshLocalView();
    tree->fetchMore({});
    ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
    for (const QString &path : {share, folder}) {
        TreeViewNode *node = tree->mController().nodeForPath(path);
        ASSERT_NE(node, nullptr) << path.toStdString();
        const QModelIndex index = tree->indexForNode(node);
        if (path == folder) {
            tree->toggleCheckBoxState(node);
        } else {
            view->networkDriveOutline()->expand(index);
            ASSERT_TRUE(FileSystemControllerTestAccess::waitForLoads(*tree));
        }
    }
    view->saveNetworkDriveChanges();
    ASSERT_FALSE(view->networksetWindow()->isVisible());
    ASSERT_EQ(BackupSetFiles::readArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                  ApplicationFile::networkDriveBackupSetPath)),
              QStringList{folder});

    view->backupMappedDriveNow();
    EXPECT_TRUE(view->isNetworkDriveBackup());
    waitForSummary();
    ASSERT_FALSE(HasFatalFailure());

    const QMap<QString, QByteArray> stored = storedContents();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_EQ(storedContent(stored, "/E2EShare/Docs" + it.key()).value_or("(not stored)"), it.value())
            << it.key().toStdString() << " of " << QStringList(stored.keys()).join(", ").toStdString();
}

// After two backed-up files are deleted here, "Cleanup Now" lists exactly them; the confirmed
// delete removes them from the account and the cleanup's session log ends "Deleted successfully".
TEST_F(OnlineBackupHalvesEndToEnd, CleanupNowDeletesExactlyTheFilesGoneFromThisComputer)
{
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    TestBundle &bundle = *world.bundle;
    const QString sample = bundle.home() + "/Documents/CleanupSample";
    QMap<QString, QByteArray> files;
    for (int i = 0; i < 12; ++i)
        files.insert(QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray(50 + i, char('a' + i)));
    writeSample(bundle, sample, files);
    ASSERT_FALSE(HasFatalFailure());
    tickInSetWindow(*world.controller, *view, sample);
    ASSERT_FALSE(HasFatalFailure());
    view->startBackupImmdtly()->click();
    waitForSummary();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(storedContent(storedContents(), "/CleanupSample/f03.txt").has_value());

    const QStringList gone{"/f03.txt", "/f07.txt"};
    for (const QString &name : gone)
        ASSERT_TRUE(QFile::remove(sample + name));

    view->onSync();
    ASSERT_TRUE(view->otlSyncMsgWindow()->isVisible()) << world.answer.shown.join(" | ").toStdString();
    view->mCleanupNowButton()->click();
    ASSERT_TRUE(nettest::waitFor(
        [&] { return view->otlSyncDeleteListWindow() && view->otlSyncDeleteListWindow()->isVisible(); }, 120000))
        << "no delete list; alerts: " << world.answer.shown.join(" | ").toStdString();
    const QStringList listed = view->otlSyncListforDelete()->toPlainText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(listed.size(), gone.size()) << listed.join(" | ").toStdString();
    for (const QString &name : gone)
        EXPECT_EQ(listed.filter("/CleanupSample" + name).size(), 1) << name.toStdString();

    view->archiveCleanupDeleteButton()->click();
    ASSERT_TRUE(nettest::waitFor([&] { return !view->isArchiveCleanupRunning(); }, 120000));
    ASSERT_NE(view->archiveCleanupSession(), nullptr);
    const QString log = QString::fromUtf8(TestFiles::read(view->archiveCleanupSession()->sessionFilePath()));
    EXPECT_TRUE(log.contains("\nDeleted successfully"))
        << log.toStdString() << "\n-- trace:\n"
        << TestFiles::read(bundle.pathForKey("AppInterfaceTraceFilePath")).right(6000).toStdString();
    EXPECT_FALSE(view->otlSyncDeleteListWindow()->isVisible());

    // The account keeps the files under this computer's folder; the listed paths are local ones
    // that the delete places below the computer folder given as its destination.
    const QMap<QString, QByteArray> stored = storedContents();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_EQ(storedContent(stored, "/CleanupSample" + it.key()).has_value(), !gone.contains(it.key()))
            << it.key().toStdString() << " in " << QStringList(stored.keys()).join(", ").toStdString() << "\n"
            << log.toStdString();
}
