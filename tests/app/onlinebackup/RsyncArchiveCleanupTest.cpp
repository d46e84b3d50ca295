#include "tests/support/NetworkTestSupport.h"
#include "tests/app/onlinebackup/RecordingBackupHost.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestFiles.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/database/QBDatabase.h"
#include "common/database/QVDatabaseWrapper.h"
#include "app/foundation/AppOnlineLogController.h"
#include "app/onlinebackup/ArchiveCleanupDeleteSession.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/DedupBackupContainerViewController.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace onlinebackuptest;

// An rsync-type account: the view builds the list itself and deletes through the service's script.
struct RsyncHost : RecordingBackupHost {
    bool isVornUser() const override { return false; }
    QString mpcName() const override { return QStringLiteral("/MacBook"); }
    QStringList ends;
    void setBackupOrDeleteInProgress(bool running) override { ends << (running ? "running" : "idle"); }
};

class RsyncArchiveCleanupTest : public ::testing::Test {
protected:
    // Before the harness, which would make a core application of its own.
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(h.startService());
        module = h.path(QStringLiteral("module"));
        QDir().mkpath(module);
        h.createAccount(kAccount, QStringLiteral("pw"), 0, {QStringLiteral("--rsync-folder"), module});
        bundle.emplace(MainBundle::Application::Windowed,
                       QVariantMap{{QStringLiteral("TrustedCACertificatesPath"), h.store() + "/tls/ca.pem"}});
        prepareVolumes();
        User *user = User::sharedUser();
        user->setVornUser(false);
        user->setLoggedUserName(kAccount);
        user->setLoggedPassword(QStringLiteral("pw"));
        webServer = user->WebServerIP();
        user->setWebServerIP(QStringLiteral("127.0.0.1:%1").arg(h.port()));
        container = std::make_unique<DedupBackupContainerViewController>(host);
        view = new BackupViewController(host, nullptr, container.get());
        container->setBackupViewController(view);
    }

    void TearDown() override
    {
        container.reset();
        User::sharedUser()->setWebServerIP(webServer);
        User::sharedUser()->setVornUser(true);
    }

    // The account's listing of what was backed up, under the computer's folder.
    void writeListing(const QStringList &paths)
    {
        const QString folder =
            QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::LDBFolder);
        ASSERT_TRUE(QDir().mkpath(folder));
        QBDatabase db(folder + "/" + kAccount + ".zp");
        ASSERT_TRUE(db.openWithOutKey());
        ASSERT_TRUE(db.executeUpdate(QVDatabaseWrapper::kCreateMainTable));
        for (const QString &path : paths)
            ASSERT_TRUE(db.executeUpdate("INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?,?,?)",
                                         QVDatabaseWrapper::ldbWindowsPathWithString(path, true), "d", qint64(1), "",
                                         "", false, "NA", "NA"));
        db.close();
    }

    StandinHarness h;
    std::optional<TestBundle> bundle;
    QString module, webServer;
    RsyncHost host;
    std::unique_ptr<DedupBackupContainerViewController> container;
    BackupViewController *view = nullptr;
};

// The whole set's cleanup of an rsync-type account: the files recorded under the computer's folder
// that are gone from this disk are listed, and the delete button removes them from the account
// through the delete script, the window saying it deletes until the delete ends.
TEST_F(RsyncArchiveCleanupTest, TheListedFilesGoFromTheAccountThroughTheDeleteScript)
{
    QTemporaryDir data;
    const QString root = data.path();
    TestFiles::write(root + "/kept.txt", "k");
    ASSERT_TRUE(BackupSetFiles::writeArray(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath),
        {root}));
    const QString stored = module + "/MacBook" + root;
    for (const char *name : {"kept.txt", "gone.txt", "gone too.txt"})
        TestFiles::write(stored + "/" + name, "x");
    writeListing({"/MacBook" + root + "/kept.txt", "/MacBook" + root + "/gone.txt",
                  "/MacBook" + root + "/gone too.txt"});

    view->onSync();
    ASSERT_TRUE(view->otlSyncMsgWindow()->isVisible()) << host.alerts.join(" | ").toStdString();
    QTest::mouseClick(view->mCleanupNowButton(), Qt::LeftButton);
    ASSERT_TRUE(view->otlSyncDeleteListWindow() && view->otlSyncDeleteListWindow()->isVisible())
        << host.alerts.join(" | ").toStdString();
    QStringList listed = view->otlSyncListforDelete()->toPlainText().split('\n', Qt::SkipEmptyParts);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"/MacBook" + root + "/gone too.txt", "/MacBook" + root + "/gone.txt"}));
    EXPECT_FALSE(view->mArchieveCleanUpIndicator()->isVisible());

    QTest::mouseClick(view->archiveCleanupDeleteButton(), Qt::LeftButton);
    EXPECT_FALSE(view->archiveCleanupDeleteButton()->isEnabled());
    EXPECT_TRUE(view->mArchieveCleanUpIndicator()->isVisible());
    // The script's first batch is under way: the window says it deletes.
    EXPECT_TRUE(view->otlSyncDeleting()->isVisible());
    EXPECT_FALSE(view->preparingText()->isVisible());
    ASSERT_TRUE(nettest::waitFor([&] { return !view->otlSyncDeleteListWindow()->isVisible(); }, 60000));
    EXPECT_FALSE(view->mArchieveCleanUpIndicator()->isVisibleTo(view->otlSyncDeleteListWindow()));
    EXPECT_FALSE(view->otlSyncDeleting()->isVisibleTo(view->otlSyncDeleteListWindow()));
    EXPECT_TRUE(view->archiveCleanupDeleteButton()->isEnabled());
    EXPECT_FALSE(view->isArchiveCleanupRunning());
    EXPECT_EQ(host.ends, (QStringList{"running", "idle"}));

    EXPECT_FALSE(QFileInfo::exists(stored + "/gone.txt"));
    EXPECT_FALSE(QFileInfo::exists(stored + "/gone too.txt"));
    EXPECT_TRUE(QFileInfo::exists(stored + "/kept.txt"));
    EXPECT_FALSE(QFileInfo::exists(view->cleanupListPath()));
    const QString log = QString::fromUtf8(TestFiles::readOrMissing(view->archiveCleanupSession()->sessionFilePath()));
    EXPECT_TRUE(log.contains("File: MacBook" + root + "/gone.txt")) << log.toStdString();
    EXPECT_TRUE(log.contains("\nDeleted successfully")) << log.toStdString();
    EXPECT_EQ(app::AppOnlineLogController::SharedOnlineLogController()->operationStatus(), "Success");
    EXPECT_TRUE(host.alerts.isEmpty()) << host.alerts.join(" | ").toStdString();
}

// The delete script refuses the account: the failure ends the session log and the window is reset.
TEST_F(RsyncArchiveCleanupTest, ARefusedDeleteEndsTheLogWithItsReason)
{
    QTemporaryDir data;
    const QString root = data.path();
    ASSERT_TRUE(BackupSetFiles::writeArray(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath),
        {root}));
    TestFiles::write(module + "/MacBook" + root + "/gone.txt", "x");
    writeListing({"/MacBook" + root + "/gone.txt"});
    User::sharedUser()->setLoggedPassword(QStringLiteral("wrong"));

    view->onSync();
    QTest::mouseClick(view->mCleanupNowButton(), Qt::LeftButton);
    ASSERT_TRUE(view->otlSyncDeleteListWindow() && view->otlSyncDeleteListWindow()->isVisible());
    QTest::mouseClick(view->archiveCleanupDeleteButton(), Qt::LeftButton);
    ASSERT_TRUE(nettest::waitFor([&] { return !view->otlSyncDeleteListWindow()->isVisible(); }, 60000));
    EXPECT_TRUE(view->archiveCleanupDeleteButton()->isEnabled());
    EXPECT_TRUE(QFileInfo::exists(module + "/MacBook" + root + "/gone.txt"));
    const QString log = QString::fromUtf8(TestFiles::readOrMissing(view->archiveCleanupSession()->sessionFilePath()));
    EXPECT_TRUE(log.contains("\nDelete operation failed with error: ")) << log.toStdString();
    EXPECT_FALSE(log.contains("Deleted successfully"));
    EXPECT_EQ(app::AppOnlineLogController::SharedOnlineLogController()->operationStatus(), "Failure");
}

} // namespace
