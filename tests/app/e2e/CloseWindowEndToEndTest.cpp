#include "tests/app/e2e/AppEngineWorld.h"
#include "standins/service/ServiceBlobStore.h"
#include "standins/service/ServiceFileStore.h"
#include "common/account/QVSupportFileManager.h"
#include "common/foundation/BandwidthSettingsStore.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/shell/QVCloseWindow.h"
#include "app/signin/QVAccountFiles.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace e2etest;

const QString kPassword = QStringLiteral("close pass");

// Answers the close question with `answer` (1 Yes, 0 No) and anything else with Yes.
struct CloseAnswer : QVAlertPresenter {
    int answer = 1;
    QStringList shown;
    int present(const QVAlertRequest &request) override
    {
        shown << request.message;
        return request.message.contains(QStringLiteral("operation is in progress")) ? answer : 1;
    }
};

// A signed-in application whose online backup of a slow 4 MiB file runs in the real engine.
class CloseWindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the engine runs only as root";
    }

    void startBackup(const QString &user)
    {
        world.startWithTabs(user, kPassword, [](QVMainControllerOptions &options) {
            options.backupTab = &QVMainControllerBackupHost::makeTab;
        });
        ASSERT_FALSE(HasFatalFailure());
        view = dynamic_cast<BackupViewController *>(world.controller->views().backup);
        ASSERT_NE(view, nullptr);
        world.signInPlain(user, kPassword);
        ASSERT_FALSE(HasFatalFailure());
        world.controller->setAlertPresenter(&close);
        // 1 % of the line keeps the file moving for several seconds.
        ASSERT_TRUE(
            BandwidthSettingsStore(BandwidthSettingsStore::profilePath(), user, true).save({false, 1, 25, 100}).written);
        const QString big = world.bundle->home() + "/Documents/Close/big.bin";
        QDir().mkpath(QFileInfo(big).path());
        content = QByteArray(4 * 1024 * 1024, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = char((i * 7919) >> 5);
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QFile(world.bundle->pathForKey("ExcludeSystemFilePath")).open(QIODevice::WriteOnly);
        ASSERT_TRUE(BackupSetFiles::writeArray(
            QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath),
            {QFileInfo(big).path()}));
        world.controller->mTabViewController()->displayBackupView();
        view->startBackupImmdtly()->click();
        // The engine lists the job for this profile: the close question sees it.
        ASSERT_TRUE(nettest::waitFor(
            [&] { return QVCloseWindow::runningJobs(user, consoleName()).onlineBackup && view->mBackupRunning(); },
            120000))
            << close.shown.join(" | ").toStdString();
    }

    // The application's own trace: the completion the engine sent.
    QString completion() const
    {
        QFile trace(world.bundle->pathForKey("AppInterfaceTraceFilePath"));
        if (!trace.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(trace.readAll());
        const qsizetype at = text.lastIndexOf(QStringLiteral("received online backup completion with data"));
        return at < 0 ? QString() : text.mid(at, text.indexOf(QLatin1Char('\n'), at) - at);
    }

    bool storedWhole(const QString &user) const
    {
        ServiceFileStore store(world.service->storeDir());
        for (const ServiceBucket::Entry &entry : store.bucket(user, "home").list("/", true, false))
            if (entry.path.endsWith("/Documents/Close/big.bin"))
                return store.blobs().contentOf(entry.latest().blob) == content;
        return false;
    }

    AppEngineWorld world;
    CloseAnswer close;
    BackupViewController *view = nullptr;
    QByteArray content;
};

} // namespace

// "No": the application stops the backup before it ends; the engine ends the run as cancelled.
TEST_F(CloseWindowEndToEnd, AnsweringNoStopsTheRunningBackupAndTheEngineCancelsIt)
{
    const QString user = QStringLiteral("close.no@example.com");
    startBackup(user);
    ASSERT_FALSE(HasFatalFailure());
    close.answer = 0;
    EXPECT_FALSE(world.controller->windowShouldClose()) << "the application ends after its pauses";
    ASSERT_EQ(close.shown.size(), 1);
    EXPECT_EQ(close.shown.first(),
              QStringLiteral("Backup operation is in progress. Would you like to close the application and continue "
                             "the job in background?"));
    ASSERT_TRUE(nettest::waitFor([&] { return !completion().isEmpty(); }, 60000));
    EXPECT_TRUE(completion().contains(QStringLiteral("\"completionStatus\":2"))) << completion().toStdString();
    ASSERT_TRUE(nettest::waitFor([&] { return !QVCloseWindow::runningJobs(user, consoleName()).any(); }, 30000));
    EXPECT_FALSE(storedWhole(user));
    // The ending follows the two pauses and records the last account.
    ASSERT_TRUE(nettest::waitFor(
        [&] { return QVAccountFiles::exists(QVAccountFiles::setting(QStringLiteral("LastAccountName"))); }, 10000));
}

// "Yes": the application quits at once after its pauses and the engine finishes the backup alone.
TEST_F(CloseWindowEndToEnd, AnsweringYesQuitsAndTheEngineFinishesTheBackup)
{
    const QString user = QStringLiteral("close.yes@example.com");
    startBackup(user);
    ASSERT_FALSE(HasFatalFailure());
    close.answer = 1;
    EXPECT_FALSE(world.controller->windowShouldClose());
    ASSERT_EQ(close.shown.size(), 1);
    ASSERT_TRUE(nettest::waitFor(
        [&] { return QVAccountFiles::exists(QVAccountFiles::setting(QStringLiteral("LastAccountName"))); }, 10000));
    EXPECT_TRUE(completion().isEmpty()) << "nothing was stopped";
    // The application is gone; the engine goes on.
    world.bridge.reset();
    world.controller.reset();
    ASSERT_TRUE(QVCloseWindow::runningJobs(user, consoleName()).onlineBackup);
    ASSERT_TRUE(nettest::waitFor([&] { return storedWhole(user); }, 180000));
    EXPECT_TRUE(nettest::waitFor([&] { return !QVCloseWindow::runningJobs(user, consoleName()).any(); }, 30000));
}
