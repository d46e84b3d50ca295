#include "tests/app/e2e/AppEngineWorld.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "standins/service/ServiceBlobStore.h"
#include "standins/service/ServiceFileStore.h"
#include "tests/support/TestBundle.h"
#include "common/account/QVSupportFileManager.h"
#include "common/network/QVEngineLink.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "common/foundation/BandwidthSettingsStore.h"
#include "app/settings/SettingsTab.h"
#include "app/settings/SettingsViewController.h"
#include "common/ui/NetworkViewController.h"
#include "common/platform/PropertyList.h"
#include "app/shell/QVMainController.h"
#include "app/shell/QVSignInBridge.h"
#include "app/signin/QVLoginPanel.h"
#include "app/views/QVAlertPresenter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace e2etest;

const QString kUser = QStringLiteral("throttle@example.com");
const QString kPassword = QStringLiteral("tab pass");

} // namespace

// During a backup of a large file through the real engine and the stand-ins, the user sets 10 % in
// the settings tab's Bandwidth section and saves: the running operation's throttle file reads 10
// soon after, and the backup completes.
TEST(BandwidthEndToEnd, ASavedThrottleReachesTheRunningBackup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine runs only as root";
    AppEngineWorld world;
    world.startWithTabs(kUser, kPassword, [](QVMainControllerOptions &options) {
        options.backupTab = &QVMainControllerBackupHost::makeTab;
        options.settingsTab = &SettingsTab::makeTab;
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    LoopbackService &service = *world.service;
    TestBundle &bundle = *world.bundle;
    AnswerYes &answer = world.answer;
    std::unique_ptr<QVMainController> &controller = world.controller;
    std::unique_ptr<QVSignInBridge> &bridge = world.bridge;
    auto *view = dynamic_cast<BackupViewController *>(controller->views().backup);
    ASSERT_NE(view, nullptr);
    world.signInPlain(kUser, kPassword);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // The backup starts slow (1 %, some 330 KB/s) from the account's entry of the profile's file.
    const QString account = kUser;
    ASSERT_TRUE(BandwidthSettingsStore(BandwidthSettingsStore::profilePath(), account, true)
                    .save({false, 1, 25, 100})
                    .written);
    const QString big = bundle.home() + "/Documents/Large/big.bin";
    QDir().mkpath(QFileInfo(big).path());
    QByteArray content(12 * 1024 * 1024, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 7919) >> 5);
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QString noSystemNames = bundle.pathForKey("ExcludeSystemFilePath");
    QFile(noSystemNames).open(QIODevice::WriteOnly);
    ASSERT_TRUE(BackupSetFiles::writeArray(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath),
        {QFileInfo(big).path()}));
    controller->mTabViewController()->displayBackupView();
    view->startBackupImmdtly()->click();

    // The run's throttle file shows the slow value while the file moves.
    const QString runs = bundle.relocated("/var/lib/Quarvel/Runs");
    QString throttleFile;
    const auto readThrottle = [&] {
        if (throttleFile.isEmpty()) {
            QDirIterator it(runs, {"ZPThrottle"}, QDir::Files, QDirIterator::Subdirectories);
            if (it.hasNext())
                throttleFile = it.next();
        }
        QFile file(throttleFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };
    ASSERT_TRUE(nettest::waitFor([&] { return readThrottle() == "1"; }, 120000))
        << "throttle file: " << throttleFile.toStdString() << " alerts: " << answer.shown.join(" | ").toStdString();
    ASSERT_TRUE(view->mBackupRunning());

    // The settings tab's Bandwidth section: 10 %, Save Settings.
    auto *settings = dynamic_cast<SettingsViewController *>(controller->views().settings);
    ASSERT_NE(settings, nullptr);
    settings->showSection(3);
    settings->bandwidthView()->throttleSlider()->setValue(10);
    EXPECT_TRUE(settings->isDirtyWindow());
    settings->saveButton()->click();
    EXPECT_TRUE(nettest::waitFor([&] { return readThrottle() == "10"; }, 20000)) << readThrottle().toStdString();
    ASSERT_TRUE(nettest::waitFor([&] { return !view->mBackupRunning(); }, 180000));
    EXPECT_TRUE(answer.shown.isEmpty()) << answer.shown.join(" | ").toStdString();

    ServiceFileStore store(service.storeDir());
    const ServiceBucket::Entry *entry = nullptr;
    const auto stored = store.bucket(kUser, "home").list("/", true, false);
    for (const ServiceBucket::Entry &candidate : stored)
        if (candidate.path.endsWith("/Documents/Large/big.bin"))
            entry = &candidate;
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(store.blobs().contentOf(entry->latest().blob) == content);

    bridge.reset();
    controller.reset();
    qunsetenv("ZP_CONSOLE_USER");
}
