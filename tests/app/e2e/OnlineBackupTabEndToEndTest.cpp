#include "tests/app/e2e/AppEngineWorld.h"
#include "tests/app/e2e/SetWindowTicks.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "standins/service/ServiceBlobStore.h"
#include "standins/service/ServiceFileStore.h"
#include "tests/support/TestBundle.h"
#include "common/account/QVSupportFileManager.h"
#include "common/network/QVEngineLink.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/onlinebackup/SelectionPaths.h"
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
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace e2etest;

const QString kUser = QStringLiteral("tabby@example.com");
const QString kPassword = QStringLiteral("tab pass");

} // namespace

// The application offscreen signs in to the stand-in service; the test ticks a folder in the
// Online Backup tab's tree and presses Backup Now; the real engine backs it up; the tab shows the
// progress and the summary, and the account's store holds the folder's files.
TEST(OnlineBackupTabEndToEnd, ATickedFolderIsBackedUpThroughTheTab)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine runs only as root";
    AppEngineWorld world;
    // The progress bar and the file line are seen only while the engine's pauses hold the run.
    world.installationPacing = true;
    world.startWithTabs(kUser, kPassword, [](QVMainControllerOptions &options) {
        options.backupTab = &QVMainControllerBackupHost::makeTab;
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    LoopbackService &service = *world.service;
    TestBundle &bundle = *world.bundle;
    AnswerYes &answer = world.answer;
    std::unique_ptr<QVMainController> &controller = world.controller;
    std::unique_ptr<QVSignInBridge> &bridge = world.bridge;
    auto *view = dynamic_cast<BackupViewController *>(controller->views().backup);
    ASSERT_NE(view, nullptr);
    ProgressViewController *panel = view->mProgressViewController();
    int bestPercent = 0;
    QString fileLine;
    QList<int> types;
    QVariantList seen;
    QObject::connect(controller->TCPwithDaemon(), &QVEngineLink::progressReceived, [&](const QVariantMap &p) {
        types << p.value("progressType").toInt();
        seen << p;
        bestPercent = std::max(bestPercent, panel->progressBar()->value());
        if (!panel->filePathLabel()->text().trimmed().isEmpty())
            fileLine = panel->filePathLabel()->text();
    });
    world.signInPlain(kUser, kPassword);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // A small folder; the system-name filter is off so that the test's temporary home shows.
    const QString sample = bundle.home() + "/Documents/TabSample";
    // Enough files for progress to go on after the engine's lists are complete.
    QMap<QString, QByteArray> files{{"/a.txt", "first file\n"}, {"/Inner/b.bin", QByteArray(70000, '\x5a') + "end"}};
    for (int i = 0; i < 40; ++i)
        files.insert(QStringLiteral("/Inner/n%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray(200 + i, char('a' + i % 26)));
    writeSample(bundle, sample, files);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    tickInSetWindow(*controller, *view, sample);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    view->startBackupImmdtly()->click();
    ASSERT_TRUE(nettest::waitFor([&] { return view->mBackupCancelPanel()->isVisible(); }, 180000))
        << "no summary; progress types seen: " << QVariant(QVariantList(types.begin(), types.end())).toString().toStdString()
        << " alerts: " << answer.shown.join(" | ").toStdString();
    EXPECT_EQ(BackupSetFiles::readArray(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                  ApplicationFile::BackupsetPath)),
              QStringList{sample});
    EXPECT_GT(bestPercent, 0) << QJsonDocument::fromVariant(seen).toJson().toStdString();
    EXPECT_FALSE(fileLine.isEmpty());
    const QString summary = view->mBackupSummaryTextView()->toPlainText();
    EXPECT_TRUE(summary.contains("Files considered for backup: 42 \n")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Files backed up now: 42, Size: ")) << summary.toStdString();
    EXPECT_FALSE(view->mBackupRunning());

    ServiceFileStore store(service.storeDir());
    const auto stored = store.bucket(kUser, "home").list("/", true, false);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const ServiceBucket::Entry *entry = nullptr;
        for (const ServiceBucket::Entry &candidate : stored)
            if (candidate.path.endsWith("/Documents/TabSample" + it.key()))
                entry = &candidate;
        ASSERT_NE(entry, nullptr) << it.key().toStdString();
        EXPECT_EQ(store.blobs().contentOf(entry->latest().blob).value_or("(unreadable)"), it.value())
            << it.key().toStdString();
    }

    bridge.reset();
    controller.reset();
    qunsetenv("ZP_CONSOLE_USER");
}

// The service is unavailable once during the backup: the tab says that the run retries and how
// often, its elapsed time goes on while the engine waits, and the retried run, sent to the
// service's second port as the engine's table names it, completes the backup.
TEST(OnlineBackupTabEndToEnd, ARetryShowsInTheTabWithItsCountWhileTheTimeGoesOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine runs only as root";
    AppEngineWorld world;
    world.serviceArguments = {"--extra-port", "0"};
    world.startWithTabs(
        kUser, kPassword,
        [](QVMainControllerOptions &options) { options.backupTab = &QVMainControllerBackupHost::makeTab; },
        [&world] {
            // A retry wait of a few seconds, the installation's other pauses none.
            const QString shipped =
                PropertyList::readDictionary(binDir() + "/../share/ZazivurAvevez/Localizable.plist")
                    .value("EnginePacingFilePath")
                    .toString();
            ASSERT_TRUE(zptest::writeNoPauses(world.bundle->relocated(shipped), {{"EngineRetryWait", 3200}}));
        });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_NE(world.service->ports().value(1), 0) << "the service has no second port";
    auto *view = dynamic_cast<BackupViewController *>(world.controller->views().backup);
    ASSERT_NE(view, nullptr);
    ProgressViewController *panel = view->mProgressViewController();
    QStringList retryLines;
    QList<int> elapsed;
    QObject::connect(
        world.controller->TCPwithDaemon(), &QVEngineLink::progressReceived, [&](const QVariantMap &p) {
            if (p.value("progressType").toInt() != 3)
                return;
            retryLines << panel->filePathLabel()->text();
            const QStringList hms = ProgressViewControllerTestAccess::elapsedTime(*panel).split(':');
            if (hms.size() == 3)
                elapsed << hms.at(0).toInt() * 3600 + hms.at(1).toInt() * 60 + hms.at(2).toInt();
        });
    world.signInPlain(kUser, kPassword);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const QString sample = world.bundle->home() + "/Documents/RetrySample";
    QMap<QString, QByteArray> files{{"/a.txt", "first file\n"}};
    for (int i = 0; i < 12; ++i)
        files.insert(QStringLiteral("/Later/n%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                     QByteArray(300 + i, char('a' + i)));
    writeSample(*world.bundle, sample, files);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    tickInSetWindow(*world.controller, *view, sample);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    world.service->addFault({{"op", "upload"},
                             {"path", "RetrySample/Later"},
                             {"action", "unavailable"},
                             {"text", "the service is restarting"},
                             {"count", 1}});

    view->startBackupImmdtly()->click();
    ASSERT_TRUE(nettest::waitFor([&] { return view->mBackupCancelPanel()->isVisible(); }, 60000))
        << "no summary; retry lines: " << retryLines.join(" | ").toStdString();
    const QString summary = view->mBackupSummaryTextView()->toPlainText();
    EXPECT_TRUE(summary.contains("Files backed up now: 13, Size: ")) << summary.toStdString();
    ASSERT_FALSE(retryLines.isEmpty()) << "the tab never showed the retry";
    for (const QString &line : std::as_const(retryLines))
        EXPECT_EQ(line.toStdString(), "Retrying... (retry 1)");
    ASSERT_GE(elapsed.size(), 3) << "the tab heard nothing while the engine waited";
    EXPECT_GT(elapsed.last(), elapsed.first()) << "the elapsed time stood still while the engine waited";
}
