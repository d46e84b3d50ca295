// The engine's update tick: a request a profile's monitor left is installed from the engine's own
// checked copy, by the configured package tool, once; a silent one waits for a quiet machine.
#include "engine/shell/UpdateInstallation.h"

#include "tests/support/TestBundle.h"
#include "tests/support/TestSigning.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/account/ZPUtility.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kSetup = QStringLiteral("Quarvel-2.0.0.deb");
const QString kArguments = QStringLiteral("--collect --unit=update-test install --yes");

QString currentUserName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

class UpdateInstallationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        profile = currentUserName();
        ASSERT_FALSE(profile.isEmpty());
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{"ProfileHomeFolderPath", homes.path() + "/%@"}, {"UpdatePackageOpenerArguments", kArguments}});
        reloadZPLocalizedStringTable();
        keys = TestSigning::makeKeyPair();
        ASSERT_TRUE(TestSigning::writeFile(bundle->pathForKey(QStringLiteral("UpdatePublicKeyPath")), keys.publicPem));
        folder = homes.path() + "/" + profile + "/.local/share/Quarvel/Update";
        opener = bundle->relocated(QStringLiteral("/usr/bin/systemd-run"));

        UpdateInstallation::Host host;
        host.profiles = [this] { return QStringList{profile}; };
        host.signedInAccount = [this](const QString &p) { return p == profile ? QStringLiteral("alice") : QString(); };
        host.isBackupOrRestoreRunning = [this](const QString &account, const QString &p) {
            return backupRunning && account == QLatin1String("alice") && p == profile;
        };
        host.runningProcesses = [this] { return processes; };
        host.consoleProfile = [this] { return profile; };
        host.sendToMonitor = [this](const QVariantMap &message, long tag, const QString &p) {
            sent << QVariantMap{{"message", message}, {"tag", qlonglong(tag)}, {"profile", p}};
        };
        host.startDetached = [this](const QString &program, const QStringList &arguments) {
            started << (QStringList{program} + arguments);
            return true;
        };
        host.keyOwner = ::geteuid();
        installation = std::make_unique<UpdateInstallation>(host);
    }
    void TearDown() override { reloadZPLocalizedStringTable(); }

    void leave(const QString &installType, const QByteArray &setup)
    {
        const QString stem = folder + QStringLiteral("/Quarvel-2.0.0/");
        ASSERT_TRUE(QDir().mkpath(stem));
        ASSERT_TRUE(PropertyList::write(request(), QVariantMap{{"InstallType", installType}, {"SetupName", kSetup}}));
        ASSERT_TRUE(TestSigning::writeFile(stem + kSetup, setup, 0600));
        ASSERT_TRUE(TestSigning::writeFile(stem + kSetup + ".sig", TestSigning::sign(keys.privatePem, package), 0600));
    }
    QString request() const { return folder + QStringLiteral("/checkfile.plist"); }
    QString checkedCopy() const { return UpdateInstallation::checkedCopyFolder() + "/" + kSetup; }
    QStringList expectedInstaller() const
    {
        return QStringList{opener} + kArguments.split(' ') + QStringList{checkedCopy()};
    }

    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle;
    TestSigning::KeyPair keys;
    QString profile, folder, opener;
    std::unique_ptr<UpdateInstallation> installation;
    QStringList processes;
    bool backupRunning = false;
    QList<QVariantMap> sent;
    QList<QStringList> started;
    const QByteArray package = QByteArray("package bytes ") + QByteArray(2048, 'p');
};

} // namespace

TEST_F(UpdateInstallationTest, AnOrdinaryRequestIsInstalledOnceFromTheCheckedCopy)
{
    EXPECT_TRUE(installation->checkForUpdate().isEmpty()) << "no request, nothing to do";
    EXPECT_TRUE(started.isEmpty());

    // The windowed application running does not hold back an ordinary request.
    processes = {QStringLiteral("Quarvel")};
    leave(QStringLiteral("Default"), package);
    EXPECT_EQ(installation->checkForUpdate(), checkedCopy());
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first(), expectedInstaller()) << "the package is one argument after the configured ones";
    EXPECT_FALSE(QFile::exists(request())) << "the request is consumed";
    QFile copy(checkedCopy());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), package);
    EXPECT_TRUE(sent.isEmpty()) << "only a silent installation tells the monitor";
    QFile marker(bundle->pathForKey("ApplicationRootFolderPath") + "/autoLaunchCheckfile.txt");
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), QByteArray("0"));

    EXPECT_TRUE(installation->checkForUpdate().isEmpty()) << "one request, one installation";
    EXPECT_EQ(started.size(), 1);
}

// A package is taken once: a request naming a package already taken (a request left behind, or
// put back) reads and copies nothing again; a new package is taken anew.
TEST_F(UpdateInstallationTest, APackageIsTakenOnceAndANewOneAgain)
{
    leave(QStringLiteral("Default"), package);
    EXPECT_EQ(installation->checkForUpdate(), checkedCopy());
    ASSERT_TRUE(QFile::remove(checkedCopy()));
    ASSERT_TRUE(PropertyList::write(request(), QVariantMap{{"InstallType", "Default"}, {"SetupName", kSetup}}));
    EXPECT_TRUE(installation->checkForUpdate().isEmpty());
    EXPECT_EQ(started.size(), 1);
    EXPECT_FALSE(QFile::exists(checkedCopy())) << "the same package is not copied again";

    // A new file of the same size, maybe on the same inode: its time tells it apart, and file times
    // move in clock ticks of a few milliseconds.
    QThread::msleep(20);
    leave(QStringLiteral("Default"), package);
    EXPECT_EQ(installation->checkForUpdate(), checkedCopy());
    EXPECT_EQ(started.size(), 2);
}

TEST_F(UpdateInstallationTest, ASilentRequestWaitsForAQuietMachine)
{
    leave(QStringLiteral("SilentInstall"), package);
    processes = {QStringLiteral("Quarvel")};
    EXPECT_TRUE(installation->checkForUpdate().isEmpty()) << "the windowed application runs";
    processes.clear();
    backupRunning = true;
    EXPECT_TRUE(installation->checkForUpdate().isEmpty()) << "a signed-in account backs up";
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(QFile::exists(request())) << "the request stays for a later tick";

    backupRunning = false;
    EXPECT_EQ(installation->checkForUpdate(), checkedCopy());
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first(), expectedInstaller());
    EXPECT_FALSE(QFile::exists(request()));
    const QVariantMap progress{{"type", "RemoteManage"},
                               {"data", QVariantMap{{"profile", profile},
                                                    {"ChannelType", "updateprogress"},
                                                    {"opType", "updateprogress"}}}};
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), (QVariantMap{{"message", progress}, {"tag", qlonglong(1)}, {"profile", profile}}));
}

TEST_F(UpdateInstallationTest, ARefusedRequestIsRemovedAndNothingIsInstalled)
{
    QByteArray changed = package;
    changed[5] = 'X';
    leave(QStringLiteral("Default"), changed);
    EXPECT_TRUE(installation->checkForUpdate().isEmpty());
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(QFile::exists(request())) << "a refused request is not taken again every tick";
    EXPECT_FALSE(QFile::exists(checkedCopy()));

    // Without a configured package tool nothing runs, whatever the request.
    bundle.reset();
    bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine,
                                          QVariantMap{{"ProfileHomeFolderPath", homes.path() + "/%@"},
                                                      {"UpdatePackageOpener", "UpdatePackageOpener"}});
    reloadZPLocalizedStringTable();
    ASSERT_TRUE(TestSigning::writeFile(bundle->pathForKey(QStringLiteral("UpdatePublicKeyPath")), keys.publicPem));
    leave(QStringLiteral("Default"), package);
    EXPECT_TRUE(installation->checkForUpdate().isEmpty());
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(UpdateInstallationTest, TheInstallerGetsThePackagePathAsOneArgumentWithoutAShell)
{
    // The real starter and a recording package tool: a path with a blank and a quote arrives whole.
    const QString tool = homes.path() + QStringLiteral("/tools/install tool");
    const QString record = homes.path() + QStringLiteral("/installed");
    ASSERT_TRUE(QDir().mkpath(homes.path() + "/tools"));
    ASSERT_TRUE(TestSigning::writeFile(tool,
                                       "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > '" + record.toUtf8() + ".part'\nmv '" +
                                           record.toUtf8() + ".part' '" + record.toUtf8() + "'\n",
                                       0755));
    bundle.reset();
    bundle = std::make_unique<TestBundle>(
        MainBundle::Application::Engine,
        QVariantMap{{"ProfileHomeFolderPath", homes.path() + "/%@"},
                    {"UpdatePackageOpener", tool},
                    {"UpdatePackageOpenerArguments", "install"},
                    {"ApplicationRootFolderPath", homes.path() + "/engine root's"}});
    reloadZPLocalizedStringTable();
    ASSERT_TRUE(TestSigning::writeFile(bundle->pathForKey(QStringLiteral("UpdatePublicKeyPath")), keys.publicPem));
    leave(QStringLiteral("Default"), package);

    UpdateInstallation::Host host;
    host.profiles = [this] { return QStringList{profile}; };
    host.startDetached = [](const QString &program, const QStringList &arguments) {
        return ZPUtility::executeShellCommandAsynchronously(program, arguments) > 0;
    };
    host.keyOwner = ::geteuid();
    UpdateInstallation real(host);
    const QString installed = real.checkForUpdate();
    ASSERT_EQ(installed, homes.path() + "/engine root's/Update/" + kSetup);
    // The tool renames its record into place when it has written it.
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(record) && !deadline.hasExpired())
        QThread::msleep(10);
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()), "[install]\n[" + installed + "]\n");
}

// A package of holes a user leaves costs her a few kilobytes of disk: it was once copied whole
// into the engine's folder at every check (500 MB) before its signature failed. It is refused
// unread, and no copy is made.
TEST_F(UpdateInstallationTest, APackageWithHolesIsRefusedBeforeAnythingIsCopied)
{
    leave(QStringLiteral("Default"), package);
    const QString setup = folder + QStringLiteral("/Quarvel-2.0.0/") + kSetup;
    {
        QFile file(setup);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(qint64(500) << 20));
    }
    EXPECT_TRUE(installation->checkForUpdate().isEmpty());
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(QFile::exists(checkedCopy()));
    EXPECT_FALSE(QFile::exists(request()));
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("--"), true);
    QFile trace(bundle->pathForKey("DaemonTraceFilePath"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(trace.readAll()).contains(QStringLiteral("the setup cannot be taken: it has holes")));
}
