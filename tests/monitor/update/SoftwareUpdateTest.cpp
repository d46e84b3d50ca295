// The software update against the stand-in service: the version script, the verified download,
// the signature check and the hand-over (checkfile and the launcher).
#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestSigning.h"
#include "tests/support/UpdateWindowsTestAccess.h"

#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "monitor/update/MonitorSoftwareUpdate.h"
#include "monitor/update/UpdateLauncher.h"
#include "monitor/update/UpdateRules.h"
#include "monitor/update/UpdateWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "monitor_update_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

struct RecordingAlerts : MonitorAlerts {
    QStringList windows, questions;
    int answer = 1;
    void displayWindowWithAlertMsg(const QString &message) override { windows << message; }
    int ask(const QString &, const QString &message, const QString &, const QString &, Harmless) override
    {
        questions << message;
        return answer;
    }
};

struct RecordingOpener : MonitorTargetOpener {
    QStringList urls;
    bool openUrl(const QUrl &url) override
    {
        urls << url.toString();
        return true;
    }
    bool openFile(const QString &) override { return false; }
};

const QString kSetup = QStringLiteral("Quarvel-2.0.0.deb");
const QString kUnable = QStringLiteral("\t\t\tUnable to download.\n \tAn error occurred while downloading.");

class SoftwareUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(offerDir.isValid());
        shipped = TestSigning::makeKeyPair();
        package = QByteArray(300000, 'p') + "package";
    }

    void TearDown() override
    {
        update.reset();
        bundle.reset();
        if (service)
            service->stop();
        reloadZPLocalizedStringTable();
    }

    // The service offers `version` with the setup `served` and the signature `signature`.
    void serve(const QString &version, const QByteArray &served, const QByteArray &signature,
               const QString &name = kSetup)
    {
        const QString setup = offerDir.filePath(name);
        ASSERT_TRUE(TestSigning::writeFile(setup, served));
        QStringList arguments{QStringLiteral("--app-version"), version, QStringLiteral("--app-setup"), setup};
        if (!signature.isNull()) {
            ASSERT_TRUE(TestSigning::writeFile(setup + QStringLiteral(".sig"), signature));
            arguments << QStringLiteral("--app-signature") << setup + QStringLiteral(".sig");
        }
        service = std::make_unique<LoopbackService>();
        service->setServeArguments(arguments);
        ASSERT_TRUE(service->start());
        QVariantMap overrides = service->bundleOverrides();
        overrides.insert(QStringLiteral("DownloadServerURL"), service->url());
        for (auto entry = extraOverrides.cbegin(); entry != extraOverrides.cend(); ++entry)
            overrides.insert(entry.key(), entry.value());
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Monitor, overrides);
        ASSERT_TRUE(PropertyList::write(bundle->bundlePath() + QStringLiteral("/Info.plist"),
                                        QVariantMap{{QStringLiteral("CFBundleVersion"), installed}}));
        ASSERT_TRUE(TestSigning::writeFile(bundle->pathForKey(QStringLiteral("UpdatePublicKeyPath")),
                                           shipped.publicPem));
        root = bundle->pathForKey(QStringLiteral("UpdateHandOverFolderPath"));
        QDir().mkpath(root);
        SoftwareUpdateHost host;
        host.alerts = &alerts;
        host.opener = &opener;
        host.popOver = [this](const QString &text) { popOvers << text; };
        host.startDetached = [this](const QString &program, const QStringList &arguments) {
            launched << QStringList{program} + arguments;
            return true;
        };
        host.account = [] { return QStringLiteral("alice"); };
        host.now = [this] { return clock; };
        host.publicKeyOwner = ::geteuid();
        host.automaticDelayMs = 0;
        update = std::make_unique<MonitorSoftwareUpdate>(host);
        QObject::connect(update.get(), &MonitorSoftwareUpdate::attemptFinished,
                         [this](bool handedOver) { outcomes << handedOver; });
        QObject::connect(update.get(), &MonitorSoftwareUpdate::queryFinished, [this] { ++queries; });
    }

    // The newer version, its setup signed with the shipped key. A test goes on only when this
    // succeeded (ASSERT_NO_FATAL_FAILURE): without a service there is no update to drive.
    void serveSigned(const QString &name = kSetup)
    {
        serve(QStringLiteral("2.0.0"), package, TestSigning::sign(shipped.privatePem, package), name);
    }

    // Waits for the attempt under way to end; its outcome.
    bool finished()
    {
        const int before = outcomes.size();
        EXPECT_TRUE(nettest::waitFor([&] { return outcomes.size() > before; }, 60000)) << "the attempt did not end";
        return outcomes.size() > before && outcomes.last();
    }

    // Waits for the version query under way to be answered and decided.
    bool answered()
    {
        const int before = queries;
        return nettest::waitFor([&] { return queries > before; }, 60000);
    }

    QString checkfile() const
    {
        return PropertyList::readDictionary(root + QStringLiteral("/checkfile.plist"))
            .value(QStringLiteral("InstallType"))
            .toString();
    }

    QString downloaded() const { return root + QStringLiteral("/Quarvel-2.0.0/") + kSetup; }

    int versionQueries() const
    {
        int count = 0;
        for (const QVariantMap &request : service->journal())
            if (request.value(QStringLiteral("path")) == QLatin1String("/quarvel/app/getAppVersionAndSetup")) {
                EXPECT_EQ(request.value(QStringLiteral("query")).toString(), QStringLiteral("appname=QuarvelLinux"));
                ++count;
            }
        return count;
    }

    // A window's button, found by its title as a user finds it.
    static QPushButton *button(QWidget *window, const QString &title)
    {
        for (QPushButton *candidate : window->findChildren<QPushButton *>())
            if (candidate->text() == title)
                return candidate;
        ADD_FAILURE() << "no button " << qPrintable(title);
        return nullptr;
    }

    // The alert of an attended update, after a manual check has named the setup.
    UpdateAlertWindow *attendedAlert()
    {
        alerts.answer = 0;
        update->updateSoftware();
        EXPECT_TRUE(answered());
        update->showUpdateAlert();
        EXPECT_TRUE(update->updateAlert() && update->updateAlert()->isVisible());
        return update->updateAlert();
    }

    QVariantMap extraOverrides;
    QTemporaryDir offerDir;
    TestSigning::KeyPair shipped;
    QByteArray package;
    QString installed = QStringLiteral("1.0.0");
    QDateTime clock{QDate(2026, 12, 15), QTime(10, 0)};
    std::unique_ptr<LoopbackService> service;
    std::unique_ptr<TestBundle> bundle;
    QString root;
    RecordingAlerts alerts;
    RecordingOpener opener;
    QStringList popOvers;
    QList<QStringList> launched;
    std::unique_ptr<MonitorSoftwareUpdate> update;
    QList<bool> outcomes;
    int queries = 0;
};

TEST_F(SoftwareUpdateTest, AutomaticCheckHandsASilentInstallToTheEngineAndARemoteOneToTheLauncher)
{
    ASSERT_NO_FATAL_FAILURE(serveSigned());

    update->start();
    ASSERT_TRUE(finished());
    EXPECT_EQ(checkfile(), QStringLiteral("SilentInstall"));
    // The hand-over lies in the user's own closed folder and names its setup for the engine.
    EXPECT_TRUE(root.startsWith(bundle->home() + QLatin1Char('/'))) << qPrintable(root);
    EXPECT_EQ(int(QFileInfo(root).permissions() & 0x7077), 0x7000) << "rwx for the owner, nothing for others";
    EXPECT_EQ(PropertyList::readDictionary(root + QStringLiteral("/checkfile.plist")).value(QStringLiteral("SetupName")),
              kSetup);
    QFile setup(downloaded());
    ASSERT_TRUE(setup.open(QIODevice::ReadOnly));
    EXPECT_EQ(setup.readAll(), package);
    EXPECT_TRUE(launched.isEmpty()) << "a silent install is the engine's";
    EXPECT_TRUE(alerts.windows.isEmpty());
    EXPECT_EQ(versionQueries(), 1);
    EXPECT_EQ(update->getdate(), clock.addSecs(86400)) << "next check a day later";
    EXPECT_FALSE(update->AutomaticUpdate()) << "not due again today";

    QFile::remove(root + QStringLiteral("/checkfile.plist"));
    update->remoteInstall();
    update->remoteInstall(); // ignored while the first runs
    ASSERT_TRUE(finished());
    EXPECT_EQ(checkfile(), QStringLiteral("Default"));
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched.first(),
              (QStringList{bundle->pathForKey(QStringLiteral("UpdateLauncherPath")), root,
                           QStringLiteral("Quarvel Online Backup")}));
    EXPECT_EQ(versionQueries(), 2);
    EXPECT_FALSE(update->isUpdateRunning());
}

TEST_F(SoftwareUpdateTest, RemoteRequestInstallsEvenWhenTheVersionIsNotNewer)
{
    installed = QStringLiteral("2.0.0");
    ASSERT_NO_FATAL_FAILURE(serveSigned());
    update->start();
    ASSERT_TRUE(answered());
    EXPECT_FALSE(update->isUpdateRunning()) << "not older: the automatic attempt ends at the query";
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/checkfile.plist")));

    update->remoteInstall();
    ASSERT_TRUE(finished());
    EXPECT_EQ(checkfile(), QStringLiteral("Default"));
    EXPECT_EQ(launched.size(), 1);
}

TEST_F(SoftwareUpdateTest, AHandOverFolderThatIsALinkTakesNothing)
{
    // Without a served update the folder is unknown: an empty path would remove the working folder.
    ASSERT_NO_FATAL_FAILURE(serveSigned());
    ASSERT_FALSE(root.isEmpty());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), root));
    update->remoteInstall();
    EXPECT_FALSE(finished());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing written through the link";
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(SoftwareUpdateTest, ASetupThatDoesNotVerifyLeavesNothingBehind)
{
    QByteArray changed = package;
    changed[4242] = 'q';
    const TestSigning::KeyPair other = TestSigning::makeKeyPair();
    const struct {
        const char *what;
        QByteArray served, signature;
    } cases[] = {
        {"one byte changed", changed, TestSigning::sign(shipped.privatePem, package)},
        {"signed with another key", package, TestSigning::sign(other.privatePem, package)},
        {"no signature", package, QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(serve(QStringLiteral("2.0.0"), c.served, c.signature));
        update->remoteInstall();
        EXPECT_FALSE(finished());
        EXPECT_FALSE(QFile::exists(root + QStringLiteral("/checkfile.plist")));
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Quarvel-2.0.0")));
        EXPECT_TRUE(launched.isEmpty());
        EXPECT_TRUE(alerts.windows.isEmpty()) << "a remote attempt is not attended";

        // The same download asked for from the update alert tells the user.
        update->downloadSoftware();
        EXPECT_FALSE(finished());
        EXPECT_EQ(alerts.windows, QStringList{kUnable});
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Quarvel-2.0.0")));
        alerts.windows.clear();
        update.reset();
        bundle.reset();
        service.reset();
    }
}

TEST_F(SoftwareUpdateTest, AttendedDownloadShowsItsProgressAndLaunches)
{
    ASSERT_NO_FATAL_FAILURE(serveSigned());
    update->updateSoftware();
    ASSERT_TRUE(answered());
    EXPECT_EQ(alerts.questions,
              QStringList{QStringLiteral("Do you want to download the latest version 2.0.0 of Quarvel Online Backup?")});
    EXPECT_EQ(opener.urls, QStringList{service->url() + QStringLiteral("/downloads/") + kSetup});

    update->showUpdateAlert();
    ASSERT_TRUE(update->updateAlert());
    EXPECT_EQ(UpdateAlertWindowTestAccess::title(*update->updateAlert()),
              QStringLiteral("Quarvel Online Backup update"));
    update->downloadSoftware();
    ASSERT_TRUE(update->progressWindow());
    EXPECT_TRUE(update->progressWindow()->isVisible());
    ASSERT_TRUE(finished());
    EXPECT_EQ(UpdateProgressWindowTestAccess::byteLabel(*update->progressWindow()),
              UpdateRules::byteLabel(package.size(), package.size()));
    EXPECT_FALSE(update->progressWindow()->isVisible());
    EXPECT_EQ(checkfile(), QStringLiteral("Default"));
    EXPECT_EQ(launched.size(), 1);
}

TEST_F(SoftwareUpdateTest, RemindMeLaterMovesTheNextCheckAndCancelLeavesNothing)
{
    ASSERT_NO_FATAL_FAILURE(serveSigned());
    UpdateAlertWindow *alert = attendedAlert();
    ASSERT_TRUE(alert);
    auto *remind = alert->findChild<QComboBox *>(QStringLiteral("mremindmelater"));
    ASSERT_TRUE(remind);
    remind->setCurrentText(QStringLiteral("10 days"));
    QTest::mouseClick(button(alert, QStringLiteral("Remind me later")), Qt::LeftButton);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(update->getdate(), clock.addSecs(864000));

    update->showUpdateAlert();
    QTest::mouseClick(button(alert, QStringLiteral("Update")), Qt::LeftButton);
    EXPECT_FALSE(alert->isVisible());
    UpdateProgressWindow *progress = update->progressWindow();
    ASSERT_TRUE(progress && progress->isVisible());
    EXPECT_TRUE(update->isUpdateRunning());
    update->remoteInstall(); // refused while the download runs
    QTest::mouseClick(button(progress, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(update->isUpdateRunning());
    ASSERT_EQ(outcomes, QList<bool>{false});
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Quarvel-2.0.0"))) << "no partial download kept";
    EXPECT_TRUE(alerts.windows.isEmpty()) << "a cancel is not a failure to report";

    // A later attempt still runs to its end, alone.
    update->showUpdateAlert();
    QTest::mouseClick(button(alert, QStringLiteral("Update")), Qt::LeftButton);
    ASSERT_TRUE(finished());
    EXPECT_EQ(outcomes, (QList<bool>{false, true}));
    EXPECT_EQ(checkfile(), QStringLiteral("Default"));
    EXPECT_EQ(launched.size(), 1);
}

TEST_F(SoftwareUpdateTest, ADownloadThatCannotStartIsReportedOnce)
{
    extraOverrides.insert(QStringLiteral("DownloadServerURL"), QStringLiteral("http://127.0.0.1:9"));
    ASSERT_NO_FATAL_FAILURE(serveSigned());
    UpdateAlertWindow *alert = attendedAlert();
    ASSERT_TRUE(alert);
    QTest::mouseClick(button(alert, QStringLiteral("Update")), Qt::LeftButton);
    EXPECT_EQ(outcomes, QList<bool>{false});
    EXPECT_EQ(alerts.windows, QStringList{kUnable});
    EXPECT_FALSE(update->progressWindow() && update->progressWindow()->isVisible());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Quarvel-2.0.0")));
    EXPECT_FALSE(update->isUpdateRunning());
}

TEST_F(SoftwareUpdateTest, ManualCheckWithNothingNewerSaysSo)
{
    installed = QStringLiteral("2.0.0");
    ASSERT_NO_FATAL_FAILURE(serveSigned());
    update->updateSoftware();
    ASSERT_TRUE(answered());
    EXPECT_TRUE(alerts.questions.isEmpty());
    EXPECT_EQ(alerts.windows,
              QStringList{QStringLiteral("The latest version of Quarvel Online Backup is already installed on your computer.")});
}

TEST_F(SoftwareUpdateTest, WhenAutomaticChecksRun)
{
    ASSERT_NO_FATAL_FAILURE(serveSigned());
    const QString settings = bundle->pathForKey(QStringLiteral("AppDefaultSettings"));
    EXPECT_EQ(update->getdate(), clock.addSecs(-600)) << "no date file: due at once";

    update->setdate(3600);
    EXPECT_FALSE(update->AutomaticUpdate()) << "not due yet";
    clock = clock.addSecs(3600);
    const auto autoUpdate = [&](const QVariant &value) {
        QVariantMap entry;
        if (value.isValid())
            entry.insert(QStringLiteral("AutoUpdate"), value);
        ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{QStringLiteral("alice"), entry}}));
    };
    autoUpdate(false);
    EXPECT_FALSE(update->AutomaticUpdate()) << "switched off for the account";
    autoUpdate(QVariant());
    EXPECT_TRUE(update->AutomaticUpdate()) << "a missing key allows it";
}

TEST_F(SoftwareUpdateTest, ABundleVersionEndingInDoubleZeroNeverChecksAndAnOddSetupNameIsRefused)
{
    installed = QStringLiteral("1.0.100");
    ASSERT_NO_FATAL_FAILURE(serveSigned(QStringLiteral(".Quarvel.deb")));
    update->start();
    EXPECT_FALSE(QFileInfo::exists(update->dateFile())) << "no check was made";

    update->remoteInstall();
    EXPECT_FALSE(finished());
    EXPECT_EQ(update->setupName(), QStringLiteral(".Quarvel.deb"));
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{})
        << "no folder for an odd name";
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/checkfile.plist")));
}

TEST_F(SoftwareUpdateTest, UpdateInProgressLeavesTheMarkerAndTellsTheUser)
{
    ASSERT_NO_FATAL_FAILURE(serveSigned());
    update->showUpdateInProgress();
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/silentInstall.txt")));
    EXPECT_EQ(popOvers, QStringList{QStringLiteral("Quarvel Online Backup is updating")});
}

} // namespace

namespace {

TEST_F(SoftwareUpdateTest, TheLauncherHandsOnlyAVerifiedSetupToThePackageInstaller)
{
    ASSERT_NO_FATAL_FAILURE(serveSigned());
    update->remoteInstall();
    ASSERT_TRUE(finished());
    const QString opener = bundle->pathForKey(QStringLiteral("UpdatePackageOpener"));
    const QString record = bundle->root() + QStringLiteral("/opened");
    ASSERT_TRUE(TestSigning::writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.toUtf8() + "'\n", 0755));

    QString handed, why;
    EXPECT_EQ(UpdateLauncher::run(root, QStringLiteral("Quarvel Online Backup"), ::geteuid(), &handed, &why), 0)
        << why.toStdString();
    EXPECT_EQ(handed, downloaded());
    QFile opened(record);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), downloaded().toUtf8() + '\n');
    opened.close();

    // Changed after the check: the launcher checks again and hands nothing over.
    QFile::remove(record);
    QByteArray changed = package;
    changed[7] = 'z';
    ASSERT_TRUE(TestSigning::writeFile(downloaded(), changed, 0600));
    EXPECT_EQ(UpdateLauncher::run(root, QStringLiteral("Quarvel Online Backup"), ::geteuid(), &handed, &why), 1);
    EXPECT_FALSE(QFile::exists(record));
}

} // namespace
