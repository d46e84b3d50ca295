// The speed test's window against the stand-in service through the real transfer engine, and its
// failure paths through small engines of the test's own.
#include "tests/app/settings/RecordingHost.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/DataTransferRateControllerTestAccess.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestBundle.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "app/settings/DataTransferRateController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The widgets need a QApplication before the stand-in harness would make a plain one.
struct WidgetApplication : ::testing::Environment {
    void SetUp() override { RecordingHost::ensureApplication(); }
};
const auto *const kApplication = ::testing::AddGlobalTestEnvironment(new WidgetApplication);

bool waitFor(const std::function<bool()> &done)
{
    return nettest::waitFor(done, 60000);
}

class SpeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingHost::ensureApplication();
        ASSERT_TRUE(h.startService());
        h.createAccount("alice", "pw");
        QFile secret(h.secretFile("pw.enc", "pw"));
        ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
        User *user = User::sharedUser();
        user->setUserName("Alice");
        user->setVornServerIP("127.0.0.1");
        user->setServerIP("127.0.0.1");
        user->setPort(QString("--port=%1").arg(h.port()));
        user->setEncodedPwd(QString::fromUtf8(secret.readAll()));
        user->setEncodedPvtKey(QString());
        user->setVornUser(true);
        ZPUtilityBase::setUserTypeWithDedupState(false);
        window = std::make_unique<DataTransferRateController>(host);
        DataTransferRateControllerTestAccess::setExecutorPath(*window, StandinHarness::binary("qvornutil"));
        connect();
    }
    void TearDown() override { QDir(QVSupportFileManager::secretFolderPath()).removeRecursively(); }
    void connect()
    {
        QObject::connect(window.get(), &DataTransferRateController::finished, [this] { ++ends; });
    }
    // An engine that writes the text to standard error and fails.
    QString failingEngine(const QString &errorText)
    {
        const QString path = h.path(QStringLiteral("engine%1.sh").arg(++engines));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho '%1' >&2\nexit 5\n").arg(errorText).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    StandinHarness h;
    TestBundle bundle{MainBundle::Application::Windowed};
    RecordingHost host;
    std::unique_ptr<DataTransferRateController> window;
    int ends = 0, engines = 0;
};

TEST_F(SpeedTest, BothTestsShowTheLoopbackServicesRate)
{
    window->getUploadTransferRate();
    EXPECT_FALSE(window->uploadButton()->isEnabled()) << "both buttons rest while a test runs";
    EXPECT_EQ(window->processingMessage()->text(), QStringLiteral("Upload bandwidth test is in progress..."));
    ASSERT_TRUE(waitFor([this] { return ends == 1; }));
    EXPECT_TRUE(host.alerts.isEmpty()) << host.alerts.join("\n").toStdString();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Upload Speed"));
    EXPECT_EQ(window->heading()->text(), QStringLiteral("Your current upload speed is:"));
    EXPECT_TRUE(window->resultText()->text().endsWith(QStringLiteral(" Mb/sec"))) << window->resultText()->text().toStdString();
    EXPECT_TRUE(window->ratePerHour()->text().startsWith(QStringLiteral("It will take ")));
    EXPECT_TRUE(window->ratePerHour()->text().endsWith(QStringLiteral(" to upload 1GB of data")));
    EXPECT_TRUE(DataTransferRateControllerTestAccess::startedArguments(*window).contains(
        QStringLiteral("--trf-uprate")));
    EXPECT_TRUE(window->uploadButton()->isEnabled());

    window->getDownloadTransferRate();
    EXPECT_EQ(window->windowTitle(), QStringLiteral(" "));
    ASSERT_TRUE(waitFor([this] { return ends == 2; }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Download Speed"));
    EXPECT_TRUE(window->ratePerHour()->text().endsWith(QStringLiteral(" to download 1GB of data")));
    const QStringList arguments = DataTransferRateControllerTestAccess::startedArguments(*window);
    ASSERT_GE(arguments.size(), 7);
    EXPECT_EQ(arguments.mid(0, 2), (QStringList{"--xml-output", "--encode"}));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--trf-downrate")));
    EXPECT_EQ(arguments.last(), QStringLiteral("alice@127.0.0.1::home/"));
    EXPECT_TRUE(QDir(QVSupportFileManager::secretFolderPath()).entryList(QDir::Files).isEmpty())
        << "the run's secret files are gone";
}

TEST_F(SpeedTest, FailuresAlertAndCloseAndAClosedRunEndsQuietly)
{
    DataTransferRateControllerTestAccess::setExecutorPath(
        *window, failingEngine(QStringLiteral("qvorn: account is under maintenance")));
    window->getUploadTransferRate();
    ASSERT_TRUE(waitFor([this] { return ends == 1; }));
    EXPECT_EQ(host.alerts, QStringList{QStringLiteral("Your account is under maintenance. Try later.")});
    EXPECT_TRUE(window->isHidden());
    EXPECT_TRUE(window->uploadButton()->isEnabled());

    // The user closes the window while a test runs: the engine stops and no alert comes.
    QFile slow(h.path("slow.sh"));
    ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
    slow.write("#!/bin/sh\nexec /bin/sleep 30\n");
    slow.close();
    slow.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DataTransferRateControllerTestAccess::setExecutorPath(*window, slow.fileName());
    window->getDownloadTransferRate();
    ASSERT_TRUE(waitFor([this] { return DataTransferRateControllerTestAccess::isRunning(*window); }));
    window->closeWindow();
    EXPECT_TRUE(window->isClosed());
    EXPECT_FALSE(DataTransferRateControllerTestAccess::isRunning(*window));

    // The next test starts afresh: its failure is reported.
    DataTransferRateControllerTestAccess::setExecutorPath(
        *window, failingEngine(QStringLiteral("@ERROR: protocol version mismatch")));
    window->getUploadTransferRate();
    EXPECT_FALSE(window->isClosed());
    ASSERT_TRUE(waitFor([this] { return ends == 2; }));
    ASSERT_EQ(host.alerts.size(), 2);
    EXPECT_TRUE(host.alerts.at(1).startsWith(QStringLiteral("You are currently using an older version")));
}

} // namespace
