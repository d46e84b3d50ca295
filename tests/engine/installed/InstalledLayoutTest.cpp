// The files that cross between the root engine and a user's applications, in the installed
// layout: the engine's state where an installed system keeps it, the engine's code as root, and the
// application's side in a child running as an ordinary test user. Each road checks what the other
// side sees, and the owner and mode of what was written.
#include "tests/engine/installed/InstalledWorld.h"
#include "tests/support/EventWait.h"
#include "tests/support/NoPauses.h"
#include "tests/support/PrivateBus.h"

#include "common/account/AccountType.h"
#include "engine/driver/DriverPause.h"
#include "engine/driver/DriverState.h"
#include "engine/enumeration/ContinuousProtectionSettings.h"
#include "engine/foundation/AccountKeyChecks.h"
#include "common/foundation/AccountQuotaFile.h"
#include "common/foundation/GeneralSettingsStore.h"
#include "engine/foundation/MachineAdoption.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileThrottleFiles.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/foundation/UserDS.h"
#include "common/foundation/UserRequestFiles.h"
#include "common/network/OperationFollower.h"
#include "engine/listing/ListingLifecycle.h"
#include "engine/foundation/ProfileQuotaFiles.h"
#include "common/platform/MountTable.h"
#include "common/platform/ProcessTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleBackupSetUpdate.h"
#include "engine/remote/ConsoleLocalSettings.h"
#include "engine/remote/ConsoleRemoteInstall.h"
#include "engine/shell/AccountServerLookups.h"
#include "engine/shell/ControllerAccountFlags.h"
#include "common/utility/ZPUtilityBase.h"

#include "tests/support/ConsoleStandin.h"
#include "tests/support/FileTree.h"
#include "tests/support/LinkTestClient.h"
#include "standins/service/ServiceFileStore.h"
#include "tests/support/SmallFileSystem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <functional>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kAccount = QStringLiteral("zoe@example.com");

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A file of the account as the application's own table names it ("~" is the user's home).
QString applicationPath(const char *key)
{
    return StandardPath::standardize(StringFormat::format(ZPLocalizedString(QLatin1String(key)), {kAccount}));
}

// The messages of `type` the engine has sent on the link, waiting up to ten seconds for `count`.
QList<QVariantMap> messagesOf(LinkTestClient &link, const QString &type, int count)
{
    const QDeadlineTimer deadline(10000);
    QList<QVariantMap> found;
    do {
        zptest::serveEvents();
        found.clear();
        for (const QVariantMap &message : link.messages())
            if (message.value(QStringLiteral("type")).toString() == type)
                found.append(message);
        if (found.size() >= count)
            break;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return found;
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString why = InstalledWorld::unavailable();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        world = std::make_unique<InstalledWorld>();
        QString error;
        ASSERT_TRUE(world->install(&error)) << error.toStdString();
        world->actAsEngine();
        // Without the installation's pauses; the runs' cases set pacing of their own.
        ASSERT_TRUE(zptest::writeNoPauses(world->tableValue("ZazivurAvevez", "EnginePacingFilePath")));
        // The account's profile, as the engine's record of sign-ins knows it.
        ProfileAccountFiles::installProfileLookup([profile = world->profile()](const QString &account) {
            return account == kAccount ? QStringList{profile} : QStringList();
        });
    }
    void TearDown() override
    {
        if (application) {
            application->terminate();
            if (!application->waitForFinished(10000))
                application->kill();
            application->waitForFinished(10000);
        }
        ProfileAccountFiles::installProfileLookup(nullptr);
        world.reset();
    }

    // The running system: the stand-in service with the account, the installed engine, and the
    // user's windowed application (zp-installed-app, kept in `application`) signed in through its
    // panel; its report lines gather in `shown`. Fails the test on the way when a step fails.
    void signInThroughTheApplication();
    // The last lines of the installed engine's trace, for a failure's message.
    std::string engineTraceEnd() const;
    // The stand-in service with the account and the installed engine, as the sign-in above starts them.
    void startServiceAndEngine();
    bool systemStarted = false;
    // Sends a console page's message to the profile's computer through the console stand-in,
    // waiting for the engine's session of the profile to come up; whether it was delivered.
    bool consoleSends(const QString &message) const;

    std::unique_ptr<InstalledWorld> world;
    std::unique_ptr<QProcess> application;
    // The program the sign-in starts: of the build's bin folder, or a full path.
    QString applicationProgram = QStringLiteral("zp-installed-app");
    QByteArray shown;
};

const QString kPassword = QStringLiteral("zoe's pass");

// Waits until the program has written the line `wanted` (with `prefix`, a line that starts with
// it) on its standard output; what it wrote gathers in `written`.
bool waitForLine(QProcess &program, QByteArray *written, const QString &wanted, int timeoutMs, bool prefix = false)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        program.waitForReadyRead(100);
        zptest::serveEvents();
        *written += program.readAllStandardOutput();
        for (const QByteArray &line : written->split('\n'))
            if (prefix ? QString::fromUtf8(line).startsWith(wanted) : QString::fromUtf8(line) == wanted)
                return true;
        if (program.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

// The console page's message for the computer, as the web console sends it.
QString consoleMessage(const QString &type, const QJsonValue &content)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"channeltype", type}, {"content", content}}).toJson(QJsonDocument::Compact));
}

void Installed::startServiceAndEngine()
{
    QString error;
    ASSERT_TRUE(world->startService(&error)) << error.toStdString();
    ASSERT_TRUE(world->service()->addAccount(kAccount, kPassword));
    ASSERT_TRUE(world->recordRecentStart());
    ASSERT_TRUE(world->startEngine(&error)) << error.toStdString();
    systemStarted = true;
}

void Installed::signInThroughTheApplication()
{
    if (!systemStarted)
        startServiceAndEngine();
    ASSERT_FALSE(HasFatalFailure());
    application = world->startAsApplication(applicationProgram, {kAccount});
    ASSERT_TRUE(application->waitForStarted(10000));
    application->write((kPassword + "\n").toUtf8());
    ASSERT_TRUE(waitForLine(*application, &shown, "signed-in", 120000))
        << shown.toStdString() << "\nthe engine's trace ends:\n" << [&] {
               QFile trace(world->tableValue("ZazivurAvevez", "DaemonTraceFilePath"));
               return trace.open(QIODevice::ReadOnly) ? trace.readAll().right(3000).toStdString() : std::string("(none)");
           }();
}

std::string Installed::engineTraceEnd() const
{
    QFile trace(world->tableValue("ZazivurAvevez", "DaemonTraceFilePath"));
    if (!trace.open(QIODevice::ReadOnly))
        return "(none)";
    return trace.readAll().right(6000).toStdString();
}

bool Installed::consoleSends(const QString &message) const
{
    const ConsoleStandin console(*world->service());
    const bool sent = ConsoleStandin::waitFor([&] {
        return console.run({"--user", kAccount, "--profile", world->profile(), "--message", message, "--wait", "1"}) == 0;
    }, 60000);
    if (!sent) {
        QFile trace(world->tableValue("ZazivurAvevez", "RemoteTraceFile"));
        ADD_FAILURE() << "no console session of the profile; the engine's remote trace ends:\n"
                      << (trace.open(QIODevice::ReadOnly) ? trace.readAll().right(3000).toStdString() : "(none)");
    }
    return sent;
}

} // namespace

// The engine starts from the installed tree as root; its machine-wide files are root's and
// readable, so the user's application finds the link and reaches it.
TEST_F(Installed, TheInstalledEngineRunsAsRootAndTheUsersApplicationReachesIt)
{
    QString error;
    ASSERT_TRUE(world->startEngine(&error)) << error.toStdString();
    const struct stat state = statOf(world->installed("/var/lib/Quarvel"));
    EXPECT_EQ(state.st_uid, 0u);
    EXPECT_EQ(state.st_mode & 0022, 0u) << "nobody else may write the engine's state";
    const QString portFile = world->tableValue("ZazivurAvevez", "TCPPortFile");
    const struct stat port = statOf(portFile);
    EXPECT_EQ(port.st_uid, 0u);
    EXPECT_EQ(port.st_mode & 07777, 0644u);
    // The application reads the port where its own table names it, as the user.
    const quint16 expected = world->enginePort();
    EXPECT_EQ(world->asApplication([expected] {
        const quint16 read = quint16(PropertyList::readDictionary(applicationPath("TCPPortFile")).value("port").toUInt());
        return read == expected ? 0 : 1;
    }),
              0);
    const int link = TestUsers::connectAs(world->user(), expected);
    EXPECT_GE(link, 0) << "the user reaches the engine's link";
    if (link >= 0)
        ::close(link);
}

// The key and check files the application writes at sign-in are the user's, in the user's own
// folder, and the engine finds them there: a local backup may use the stored key.
TEST_F(Installed, TheSignInKeyFilesAreTheUsersAndTheEngineTakesThem)
{
    ASSERT_EQ(world->asApplication([] {
        const QString key = applicationPath("EncKeyPath") + "ENCL";
        const QString folder = applicationPath("UserFolder");
        if (!QDir().mkpath(QFileInfo(key).path()) || !QDir().mkpath(folder))
            return 1;
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        return write(key, "the stored key") &&
                       write(key + ".chk", ZPUtilityBase::md5HashOfFilePath(key).toUtf8()) &&
                       write(folder + "/" + kAccount + ".chk", ZPUtilityBase::md5HashOfString(kAccount).toUtf8())
                   ? 0
                   : 2;
    }),
              0);
    const QString folder = ProfileAccountFiles::path("UserFolder", world->profile(), kAccount);
    ASSERT_TRUE(folder.startsWith(world->home())) << folder.toStdString();
    for (const QString &file : {ProfileAccountFiles::path("EncKeyPath", world->profile(), kAccount) + "ENCL",
                                folder + "/" + kAccount + ".chk"}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(statOf(file).st_uid, world->user().uid);
    }
    EXPECT_TRUE(AccountKeyChecks::hold(world->profile(), kAccount));
}

// A console replacement of the local set leaves a copy the user's application can read and take.
TEST_F(Installed, TheConsolesSetCopyIsOneTheUsersApplicationReads)
{
    const QString documents = world->home() + "/Documents";
    ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), documents));
    ConsoleBackupSetUpdate::writeSet({documents}, "LocalBackupSet", world->profile(), kAccount, false);
    EXPECT_EQ(world->asApplication([documents] {
        const QVariant copy = PropertyList::read(applicationPath("TempLocalBackupsetPath"));
        if (copy.typeId() != QMetaType::QVariantList)
            return 1;
        return copy.toList().size() == 1 && PropertyList::toData(copy).contains(documents.toUtf8()) ? 0 : 2;
    }),
              0);
    const QString copy = ProfileAccountFiles::path("TempLocalBackupsetPath", world->profile(), kAccount);
    EXPECT_EQ(statOf(copy).st_uid, world->user().uid);
    EXPECT_EQ(statOf(copy).st_mode & 0077, 0u);
}

// The quota the engine learns is written into the copy the user's applications show, as the user's
// private file.
TEST_F(Installed, TheQuotaTheEngineLearnsIsTheOneTheUsersApplicationShows)
{
    ASSERT_TRUE(ProfileQuotaFiles::updateQuotaDetails({{"TOTALQUOTASIZE", 200.0}, {"USEDQUOTASIZE", 10.0}},
                                                      kAccount));
    EXPECT_EQ(world->asApplication([] {
        const QVariantMap quota = AccountQuotaFile::read(AccountQuotaFile::pathForAccount(kAccount));
        return quota.value("USEDQUOTASIZE").toDouble() == 10.0 && quota.value("TOTALQUOTASIZE").toDouble() == 200.0 ? 0 : 1;
    }),
              0);
    const QString file = ProfileAccountFiles::path("UserDetailsPath", world->profile(), kAccount);
    EXPECT_EQ(statOf(file).st_uid, world->user().uid);
    EXPECT_EQ(statOf(file).st_mode & 0077, 0u);
}

// Continuous protection as the user turns it on in the application is what the engine's protection
// reads; the console's change lands in the same file, still the user's, and the application shows it.
TEST_F(Installed, ContinuousProtectionIsOneFileTheApplicationTheEngineAndTheConsoleShare)
{
    const auto applicationSetting = [] {
        return GeneralSettingsStore(GeneralSettingsStore::pathsForAccount(kAccount), kAccount).continuousProtection();
    };
    ASSERT_EQ(world->asApplication([&] {
        GeneralSettingsStore(GeneralSettingsStore::pathsForAccount(kAccount), kAccount).saveContinuousProtection({true, 10});
        return applicationSetting().enabled ? 0 : 1;
    }),
              0);
    const ContinuousProtectionSettings read = ContinuousProtectionSettings::read(kAccount, world->profile());
    EXPECT_EQ(read.enabled, 1);
    EXPECT_EQ(read.frequency, 10);

    ConsoleLocalSettings(world->profile(), kAccount, AccountType::Dedup, true).applySettings({{"chk_cdp", "0"}});
    EXPECT_EQ(world->asApplication([&] { return applicationSetting().enabled ? 1 : 0; }), 0)
        << "the console's change reaches the application";
    EXPECT_EQ(world->asMonitor([&] { return applicationSetting().enabled ? 1 : 0; }), 0) << "and the monitor";
    EXPECT_EQ(ContinuousProtectionSettings::read(kAccount, world->profile()).enabled, 0);
    const QString file = ProfileAccountFiles::path("CDPFilePath", world->profile(), kAccount);
    EXPECT_TRUE(file.startsWith(world->home())) << file.toStdString();
    EXPECT_EQ(statOf(file).st_uid, world->user().uid);
    EXPECT_EQ(statOf(file).st_mode & 0077, 0u);
}

// Another computer's adoption of this one is the engine's mark in its root-only folder, which the
// user's monitor cannot read: the running engine tells the monitor over the link when it binds, and
// the account's sign-in on this computer ends the adoption and tells the monitor again.
TEST_F(Installed, TheMonitorLearnsTheAdoptionFromTheRunningEngine)
{
    const QString mark = MachineAdoption::path(kAccount);
    ASSERT_TRUE(mark.startsWith(world->installed("/var/lib/Quarvel/Users/"))) << mark.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(mark).path()));
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(mark).path()).constData(), 0700), 0);
    ASSERT_TRUE(MachineAdoption::mark(kAccount));
    ASSERT_TRUE(world->recordSignIn(kAccount));
    QString error;
    ASSERT_TRUE(world->startEngine(&error)) << error.toStdString();
    EXPECT_EQ(world->asApplication([&mark] { return QFileInfo::exists(mark) ? 1 : 0; }), 0)
        << "the mark stays the engine's own";

    LinkTestClient monitor;
    ASSERT_TRUE(monitor.adopt(TestUsers::connectAs(world->user(), world->enginePort())));
    const QVariantMap binding{{"profileName", world->profile()}, {"quarvelUserName", kAccount}};
    monitor.send("PingFromMonitor", binding);
    const QList<QVariantMap> told = messagesOf(monitor, "MachineAdoptStatus", 1);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().value("data").toMap(), (QVariantMap{{"UserName", kAccount}, {"IsMachineAdopted", true}}));

    LinkTestClient application;
    ASSERT_TRUE(application.adopt(TestUsers::connectAs(world->user(), world->enginePort())));
    QVariantMap signIn = binding;
    signIn.insert("userType", 0);
    application.send("NormalLogin", signIn);
    const QList<QVariantMap> again = messagesOf(monitor, "MachineAdoptStatus", 2);
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again.last().value("data").toMap().value("IsMachineAdopted"), false);
    EXPECT_FALSE(QFileInfo::exists(mark));
}

// A job's engines run as the profile's user and follow the throttle from the files their
// "--bw-file" arguments name: the engine writes them into the profile's own account folder with the
// user's rights, so the user's engines read the pause's hold and, after the resume, the value held.
// The pause mark stays the engine's, in the account's root-only folder.
TEST_F(Installed, APausedJobsEnginesReadTheHoldFromTheProfilesOwnThrottleFiles)
{
    const auto [firstArgument, secondArgument] =
        ControllerAccountFlags::bandwidthFileArguments(world->profile(), kAccount);
    const QString prefix = QStringLiteral("--bw-file=");
    ASSERT_TRUE(firstArgument.startsWith(prefix + world->home() + "/")) << firstArgument.toStdString();
    const QStringList files{firstArgument.mid(prefix.size()), secondArgument.mid(prefix.size())};
    const QString rootFolder =
        StandardPath::standardize(StringFormat::format(ZPLocalizedString("RootUserFolder"), {kAccount}));
    ASSERT_TRUE(QDir().mkpath(rootFolder));
    ASSERT_EQ(::chmod(QFile::encodeName(rootFolder).constData(), 0700), 0);
    // As the job's start leaves them.
    ASSERT_TRUE(ProfileThrottleFiles::write(world->profile(), kAccount, "60"));

    const auto engineReads = [&](const QByteArray &expected) {
        return world->asApplication([&files, expected] {
            for (const QString &path : files) {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly) || file.readAll() != expected)
                    return 1;
            }
            return 0;
        });
    };
    ASSERT_EQ(engineReads("60"), 0);

    DriverState state;
    state.gQuarvelUserName = kAccount;
    state.CurrentSchedulerUser = kAccount;
    state.currentDaemonOperationProfile = world->profile();
    DriverPause pause(state, nullptr);
    pause.pauseResume();
    EXPECT_EQ(engineReads("-1"), 0) << "the user's engines see the hold";
    const QString mark = rootFolder + "/pause.txt";
    EXPECT_EQ(statOf(mark).st_uid, 0u);
    EXPECT_EQ(world->asApplication([&mark] { return QFile(mark).open(QIODevice::ReadOnly) ? 1 : 0; }), 0)
        << "the pause mark is the engine's own";

    pause.pauseResume();
    EXPECT_EQ(engineReads("60"), 0) << "the resume gives back the value held";
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(statOf(path).st_uid, world->user().uid);
        EXPECT_EQ(statOf(path).st_mode & 07777, 0600u);
    }
    const struct stat folder = statOf(QFileInfo(files.first()).path());
    EXPECT_EQ(folder.st_uid, world->user().uid);
    EXPECT_EQ(folder.st_mode & 0077, 0u) << "only the user and root reach the throttle";
}

// The account information is the profile's copy: what the user's application keeps there gives the
// engine the account's type, and the status the engine learns lands in the same file, still the
// user's, where the user's monitor reads it.
TEST_F(Installed, TheAccountInformationIsTheProfilesCopyTheEngineReadsAndUpdates)
{
    ASSERT_EQ(world->asApplication([] {
        const QString file = applicationPath("UserInfoPath");
        return QDir().mkpath(QFileInfo(file).path()) &&
                       PropertyList::write(file, QVariantMap{{"Username", kAccount}, {"dedup", "off"}})
                   ? 0
                   : 1;
    }),
              0);
    EXPECT_EQ(UserDS::userDsObject()->typeOfUser(kAccount), AccountType::Plain);

    AccountServerState state;
    AccountServerLookups(state, kAccount, world->profile()).updateUserInfoWthAccountStatus("C");
    EXPECT_EQ(world->asMonitor([] {
        const QVariantMap info = PropertyList::readDictionary(applicationPath("UserInfoPath"));
        return info.value("accstat") == "C" && info.value("dedup") == "off" ? 0 : 1;
    }),
              0);
    const QString file = ProfileAccountFiles::path("UserInfoPath", world->profile(), kAccount);
    EXPECT_TRUE(file.startsWith(world->home() + "/")) << file.toStdString();
    EXPECT_EQ(statOf(file).st_uid, world->user().uid);
    EXPECT_EQ(statOf(file).st_mode & 0077, 0u);
}

// The listing details are the engine's, beside the account's scrambled password in its root-only
// folder; each change the engine makes reaches the copy in the profile's own folder, the user's
// private file, where the user's application reads the listing's state without the password.
TEST_F(Installed, TheListingStateReachesTheUsersCopyWithoutTheAccountsPassword)
{
    const QString kept = StandardPath::standardize(StringFormat::format(ZPLocalizedString("LDBDetailsFilePath"), {kAccount}));
    ASSERT_TRUE(kept.startsWith(world->installed("/var/lib/Quarvel/Users/"))) << kept.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(kept).path()));
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(kept).path()).constData(), 0700), 0);
    // As the online listing leaves them.
    ASSERT_TRUE(PropertyList::write(kept, QVariantMap{{"User Name", kAccount}, {"Password", "scrambled"},
                                                      {"Should perform listing for recalculate", true}}));

    ListingLifecycle({}).setLDBDetail(kAccount, "isLDBOperationInProgress", true);
    const auto applicationSees = [](bool running) {
        const QVariantMap copy = PropertyList::readDictionary(applicationPath("LDBDetailsFilePath"));
        return copy.value("isLDBOperationInProgress").toBool() == running &&
                       copy.value("Should perform listing for recalculate").toBool() && !copy.contains("Password")
                   ? 0
                   : 1;
    };
    EXPECT_EQ(world->asApplication([&] { return applicationSees(true); }), 0);
    ListingLifecycle({}).setLDBDetail(kAccount, "isLDBOperationInProgress", false);
    EXPECT_EQ(world->asApplication([&] { return applicationSees(false); }), 0) << "a later change reaches it too";
    EXPECT_EQ(world->asApplication([&kept] { return QFile(kept).open(QIODevice::ReadOnly) ? 1 : 0; }), 0)
        << "the engine's own file stays out of the user's reach";
    EXPECT_EQ(PropertyList::readDictionary(kept).value("Password"), "scrambled");

    const QString copy = ProfileAccountFiles::copyPath("LDBDetailsFilePath", world->profile(), kAccount);
    EXPECT_TRUE(copy.startsWith(world->home() + "/")) << copy.toStdString();
    EXPECT_EQ(statOf(copy).st_uid, world->user().uid);
    EXPECT_EQ(statOf(copy).st_mode & 07777, 0600u);
}

// The device information the user's application sends the running engine over the link is stored
// by the engine, as root, in its own files, and handed to the profile as the user's private copy,
// which the user's application then reads where its own table names it.
TEST_F(Installed, TheDeviceInformationSentOverTheLinkComesBackAsTheUsersCopy)
{
    const QString own = StandardPath::standardize(StringFormat::format(ZPLocalizedString("DeviceInfoPath"), {kAccount}));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(own).path()));
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(own).path()).constData(), 0700), 0);
    ASSERT_TRUE(world->recordSignIn(kAccount));
    QString error;
    ASSERT_TRUE(world->startEngine(&error)) << error.toStdString();

    LinkTestClient application;
    ASSERT_TRUE(application.adopt(TestUsers::connectAs(world->user(), world->enginePort())));
    const QVariantMap device{{"device_id", "dev-42"}, {"server_root", "/srv/root-7"}};
    application.send("SaveRootDeviceInfo", {{"profileName", world->profile()},
                                            {"DeviceInfo", QVariantMap{{kAccount, device}}}});
    const QString copy = ProfileAccountFiles::copyPath("DeviceInfoPath", world->profile(), kAccount);
    const QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(copy) && !deadline.hasExpired()) {
        zptest::serveEvents();
        QThread::msleep(20);
    }
    EXPECT_EQ(world->asApplication([] {
        return PropertyList::readDictionary(applicationPath("DeviceInfoPath")).value("device_id") == "dev-42" ? 0 : 1;
    }),
              0);
    EXPECT_EQ(statOf(copy).st_uid, world->user().uid);
    EXPECT_EQ(statOf(copy).st_mode & 07777, 0600u);
    EXPECT_EQ(PropertyList::readDictionary(own), device) << "the engine's own copy";
    EXPECT_EQ(statOf(own).st_uid, 0u);
    EXPECT_EQ(statOf(own).st_mode & 07777, 0600u);
}

// A local backup set the web console gives the profile reaches the running engine as propagated
// policy over the profile's console session; the engine hands it over in the user's own folder with
// the user's rights and tells the application, which takes it: the local backup view shows the
// console's set, and the user's set file holds it, still the user's private file.
TEST_F(Installed, TheConsolesLocalSetReplacesTheOneTheUsersViewShows)
{
    const QString documents = world->home() + "/Documents";
    ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), documents));
    signInThroughTheApplication();
    ASSERT_FALSE(HasFatalFailure());
    const QJsonObject content{{"value", QJsonArray{QJsonObject{{"path", "Documents"}, {"chk", "1"}}}},
                              {"time", QString::number(QDateTime::currentMSecsSinceEpoch())}};
    const QJsonObject policy{
        {"channeltype", "policy"},
        {"cname", kAccount},
        {"content", QJsonObject{{"backupset", QJsonArray{QJsonObject{
                                                  {"bkpsetname", "LocalBackupSet_MAC"},
                                                  {"bkpcontent", QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))}}}}}}};
    ASSERT_TRUE(consoleSends(QString::fromUtf8(QJsonDocument(policy).toJson(QJsonDocument::Compact))));
    EXPECT_TRUE(waitForLine(*application, &shown, "local-set " + documents, 30000)) << shown.toStdString();

    const QString set = ProfileAccountFiles::path("LocalBackupsetPath", world->profile(), kAccount);
    EXPECT_EQ(world->asApplication([&documents] {
        return PropertyList::read(applicationPath("LocalBackupsetPath")).toStringList() == QStringList{documents} ? 0 : 1;
    }),
              0) << "the user's set file holds the console's set";
    EXPECT_EQ(statOf(set).st_uid, world->user().uid);
    EXPECT_EQ(statOf(set).st_mode & 0077, 0u);
}

// A software update pushed from the web console while the user's monitor is not running reaches the
// running engine over the profile's console session and waits as a request in the user's own
// folder, the user's file: the monitor takes it at its start, as the user, and the next start finds
// nothing to fire again.
TEST_F(Installed, TheConsolesRemoteInstallIsTakenOnceByTheUsersMonitor)
{
    signInThroughTheApplication();
    ASSERT_FALSE(HasFatalFailure());
    const QString request = world->home() + "/.local/share/Quarvel/remoteInstall";
    ASSERT_TRUE(consoleSends(consoleMessage("startstop", QJsonObject{{"cmd", "install"}})));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return QFileInfo::exists(request); }, 30000));
    EXPECT_EQ(statOf(request).st_uid, world->user().uid);
    EXPECT_EQ(statOf(request).st_mode & 07777, 0600u);

    EXPECT_EQ(world->asMonitor([] { return UserRequestFiles::take("remoteInstall") ? 0 : 1; }), 0)
        << "the monitor's start takes the request";
    EXPECT_FALSE(QFileInfo::exists(request));
    EXPECT_EQ(world->asMonitor([] { return UserRequestFiles::take("remoteInstall") ? 1 : 0; }), 0)
        << "the next start does not fire again";
}

// A job the user's monitor makes with its scheduler's controller after the user signed in is the
// user's own list, which the running engine reads as the user's file: a job hours away it leaves
// alone, and the run the monitor asks for now it takes within its wait, marks in progress, runs
// and clears, in the same file, still the user's, where the monitor's controller reads it back.
TEST_F(Installed, AScheduleTheMonitorMakesIsTheOneTheEngineReadsAndMarks)
{
    signInThroughTheApplication();
    ASSERT_FALSE(HasFatalFailure());
    const QString at = QTime::currentTime().addSecs(6 * 3600).toString("HH:mm");
    const auto monitor = [&](const QStringList &arguments, QByteArray *output) {
        const std::unique_ptr<QProcess> run = world->startAsMonitor("zp-installed-monitor", arguments);
        if (!run->waitForFinished(60000))
            return -1;
        *output = run->readAllStandardOutput();
        return run->exitStatus() == QProcess::NormalExit ? run->exitCode() : -1;
    };
    QByteArray output;
    ASSERT_EQ(monitor({"new-daily", at}, &output), 0) << "the monitor's controller made no job";
    ASSERT_EQ(monitor({"show"}, &output), 0);
    const QByteArray recurring = output.trimmed();
    ASSERT_TRUE(recurring.startsWith(QStringLiteral("job %1 %2 %3").arg(QuarvelScheduleItem::Daily).arg(at).arg(QuarvelScheduleItem::NotStarted).toUtf8()))
        << recurring.toStdString();
    ASSERT_EQ(monitor({"run-now"}, &output), 0) << "the monitor's controller asked for no run";

    // Only the engine clears the one-off: it marks it in progress, runs it and removes it after its run.
    const QByteArray oneOff = QStringLiteral("job %1 ").arg(QuarvelScheduleItem::Immediate).toUtf8();
    const QDeadlineTimer deadline(180000);
    bool cleared = false;
    while (!cleared && !deadline.hasExpired()) {
        ASSERT_EQ(monitor({"show"}, &output), 0);
        const QList<QByteArray> lines = output.trimmed().split('\n');
        cleared = std::none_of(lines.begin(), lines.end(), [&](const QByteArray &line) { return line.startsWith(oneOff); });
        if (!cleared)
            QThread::msleep(200);
    }
    ASSERT_TRUE(cleared) << "the running engine did not run the job asked for now; the monitor lists:\n"
                         << output.toStdString() << "\nthe engine's schedule trace ends:\n" << [&] {
                                QFile trace(world->tableValue("ZazivurAvevez", "ScheduleTraceFilePath"));
                                return trace.open(QIODevice::ReadOnly) ? trace.readAll().right(3000).toStdString() : std::string("(none)");
                            }();
    EXPECT_EQ(output.trimmed(), recurring) << "the recurring job stays as the monitor made it";
    const QString list = QuarvelScheduleFile::pathForProfile(world->profile());
    EXPECT_TRUE(list.startsWith(world->home() + "/")) << list.toStdString();
    EXPECT_EQ(statOf(list).st_uid, world->user().uid);
    EXPECT_EQ(statOf(list).st_mode & 07777, 0600u) << "nobody else may read or write the list the engine runs";
}

namespace {

// A drive plugged in for this test alone, as a desktop mounts a user's drive: the user's own file
// system below /media. This thread takes a mount namespace of its own first (the engine and the
// user's programs it starts share it), and /media is covered there by an empty file system, so
// nothing of the machine's is touched or seen by anyone else.
class PluggedDrive {
public:
    PluggedDrive(const TestUser &user, const QString &name) : path(QStringLiteral("/media/") + name)
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = QStringLiteral("no mount namespace of the test's own: a drive cannot be plugged in without touching the machine's");
            return;
        }
        const QByteArray drive = QFile::encodeName(path);
        const QByteArray options = QStringLiteral("mode=0700,uid=%1,gid=%2,size=64m").arg(user.uid).arg(user.gid).toLatin1();
        if (::mount("zp-media", "/media", "tmpfs", 0, "mode=0755") != 0) {
            why = QStringLiteral("cannot cover /media in the test's mount namespace");
            return;
        }
        mCovered = true;
        if (::mkdir(drive.constData(), 0755) != 0 || ::mount("zp-drive", drive.constData(), "tmpfs", 0, options.constData()) != 0)
            why = QStringLiteral("cannot mount the drive");
    }
    ~PluggedDrive()
    {
        if (mCovered)
            ::umount2("/media", MNT_DETACH);
    }
    PluggedDrive(const PluggedDrive &) = delete;
    PluggedDrive &operator=(const PluggedDrive &) = delete;

    QString why; // empty when the drive is in
    const QString path;

private:
    bool mCovered = false;
};

} // namespace

// The running system end to end: the user's application signs in to the stand-in service through
// the installed engine, the web console's "setpath" and "setdrive" reach the engine over the
// profile's console session, the engine writes them into the user's own files with the user's
// rights and tells the application, and the application's restore and local backup views show them.
TEST_F(Installed, TheConsolesDriveAndRestorePathShowInTheUsersViews)
{
    // The drive: one plugged in for this test when it may have a mount namespace of its own (before
    // the engine starts, so that the engine sees it), else any mounted file system with a name.
    const PluggedDrive plugged(world->user(), QStringLiteral("ConsoleDrive"));
    QString driveName;
    if (plugged.why.isEmpty()) {
        driveName = QFileInfo(plugged.path).fileName();
    } else {
        for (const MountTable::Mount &mount : MountTable::mounts())
            if (!QFileInfo(mount.mountPoint).fileName().isEmpty())
                driveName = QFileInfo(mount.mountPoint).fileName();
    }
    const QString restoreFolder = world->home() + "/Restored";
    ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), restoreFolder));
    signInThroughTheApplication();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(consoleSends(consoleMessage("setpath", QJsonObject{{"path", restoreFolder}})));
    EXPECT_TRUE(waitForLine(*application, &shown, "restore-destination " + restoreFolder, 30000)) << shown.toStdString();
    const auto checkTheUsersOwn = [&](const QString &file) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(file.startsWith(world->home() + "/"));
        EXPECT_EQ(statOf(file).st_uid, world->user().uid);
        EXPECT_EQ(statOf(file).st_mode & 0022, 0u);
    };
    checkTheUsersOwn(ProfileAccountFiles::path("UserFolder", world->profile(), kAccount) + "/RestorePath");

    if (driveName.isEmpty())
        GTEST_SKIP() << "the restore path showed; the drive's part needs a mounted drive with a name, and this "
                        "machine has none and gives the test no mount namespace of its own ("
                     << plugged.why.toStdString() << ")";
    ASSERT_TRUE(consoleSends(consoleMessage("setdrive", QJsonObject{{"drive", driveName}})));
    EXPECT_TRUE(waitForLine(*application, &shown, "local-destination " + driveName, 30000)) << shown.toStdString();
    checkTheUsersOwn(ProfileAccountFiles::path("DestinationDrivePath", world->profile(), kAccount));
}

// The first road of a user's machine: the user's application signs in, and a local backup from its
// local backup view runs through the installed engine to the user's drive, its transfer engine
// asking for the account's default key ("--def-local=1") because the check files the sign-in left
// are the user's own and agree.
TEST_F(Installed, ASignInThenALocalBackupWithTheDefaultKey)
{
    const PluggedDrive drive(world->user(), QStringLiteral("InstalledDrive"));
    if (!drive.why.isEmpty())
        GTEST_SKIP() << drive.why.toStdString();
    // Where the installed transfer engine leaves the arguments of each run.
    const QString runs = world->installed("/usr/share/standins/runs");
    ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), runs));
    const QString sample = world->home() + "/Documents/Sample";
    const QMap<QString, QByteArray> files{{"/a.txt", "first file\n"}, {"/Inner/b.bin", QByteArray(70000, 'z')}};
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), QFileInfo(sample + it.key()).path()));
        ASSERT_TRUE(TestUsers::writeOwnedFile(world->user(), sample + it.key(), it.value()));
    }
    signInThroughTheApplication();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(AccountKeyChecks::hold(world->profile(), kAccount)) << "the sign-in's check files agree";

    application->write(("local-backup InstalledDrive " + sample + "\n").toUtf8());
    ASSERT_TRUE(waitForLine(*application, &shown, "local-backup-done ", 180000, true))
        << shown.toStdString() << "\nthe engine's trace ends:\n" << engineTraceEnd();

    QMap<QString, QString> arrived;
    for (QDirIterator it(drive.path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const qsizetype at = path.indexOf("/Documents/Sample/");
        if (at >= 0)
            arrived.insert(path.mid(at + QStringLiteral("/Documents/Sample").size()), path);
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(arrived.contains(it.key())) << shown.toStdString();
        QFile copy(arrived.value(it.key()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), it.value());
        EXPECT_EQ(statOf(arrived.value(it.key())).st_uid, world->user().uid) << "written with the user's rights";
    }
    QStringList backups;
    for (const QFileInfo &run : QDir(runs).entryInfoList({"*.args"}, QDir::Files)) {
        QFile file(run.filePath());
        file.open(QIODevice::ReadOnly);
        const QString arguments = QString::fromUtf8(file.readAll());
        if (arguments.contains("--portable"))
            backups.append(arguments);
    }
    ASSERT_FALSE(backups.isEmpty()) << "no local run of the transfer engine";
    for (const QString &arguments : backups)
        EXPECT_TRUE(arguments.split('\n').contains("--def-local=1")) << arguments.toStdString();
}

// A profile that signs in with the account gets the copies of what the engine keeps of it then,
// the listing state and the device information, without waiting for the engine's next change.
TEST_F(Installed, ASignInHandsTheProfileTheCopiesOfWhatTheEngineKeeps)
{
    const QString listing = StandardPath::standardize(StringFormat::format(ZPLocalizedString("LDBDetailsFilePath"), {kAccount}));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(listing).path()));
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(listing).path()).constData(), 0700), 0);
    ASSERT_TRUE(PropertyList::write(listing, QVariantMap{{"Password", "scrambled"}, {"Is listing done for recalculate", true}}));
    const QString machine = StandardPath::standardize(ZPLocalizedString("RootDeviceInfoPath"));
    ASSERT_TRUE(PropertyList::write(machine, QVariantMap{{kAccount, QVariantMap{{"device_id", "dev-7"}}}}));
    ASSERT_TRUE(world->recordSignIn(kAccount));
    QString error;
    ASSERT_TRUE(world->startEngine(&error)) << error.toStdString();

    LinkTestClient application;
    ASSERT_TRUE(application.adopt(TestUsers::connectAs(world->user(), world->enginePort())));
    application.send("NormalLogin", {{"profileName", world->profile()}, {"quarvelUserName", kAccount}, {"userType", 0}});
    const QStringList copies{ProfileAccountFiles::copyPath("LDBDetailsFilePath", world->profile(), kAccount),
                             ProfileAccountFiles::copyPath("DeviceInfoPath", world->profile(), kAccount)};
    const QDeadlineTimer deadline(10000);
    while (!(QFileInfo::exists(copies[0]) && QFileInfo::exists(copies[1])) && !deadline.hasExpired()) {
        zptest::serveEvents();
        QThread::msleep(20);
    }
    EXPECT_EQ(world->asApplication([] {
        const QVariantMap details = PropertyList::readDictionary(applicationPath("LDBDetailsFilePath"));
        if (!details.value("Is listing done for recalculate").toBool() || details.contains("Password"))
            return 1;
        return PropertyList::readDictionary(applicationPath("DeviceInfoPath")).value("device_id") == "dev-7" ? 0 : 2;
    }),
              0);
    for (const QString &copy : copies) {
        SCOPED_TRACE(copy.toStdString());
        EXPECT_EQ(statOf(copy).st_uid, world->user().uid);
        EXPECT_EQ(statOf(copy).st_mode & 07777, 0600u);
    }
}

// The error report of the monitor's backup-failure window crosses to the root engine, which adds
// the logs only it may read and sends the report to the feedback script; an account the user's
// profile never signed in with is refused.
TEST_F(Installed, TheFailureWindowsErrorReportLeavesThroughTheEngineWithItsLogs)
{
    QString error;
    ASSERT_TRUE(world->startService(&error)) << error.toStdString();
    ASSERT_TRUE(world->service()->addAccount(kAccount, kPassword));
    ASSERT_TRUE(world->recordSignIn(kAccount));
    ASSERT_TRUE(world->recordRecentStart());
    ASSERT_TRUE(world->startEngine(&error)) << error.toStdString();

    LinkTestClient monitor;
    ASSERT_TRUE(monitor.adopt(TestUsers::connectAs(world->user(), world->enginePort())));
    monitor.send("PingFromMonitor", {{"profileName", world->profile()}, {"quarvelUserName", kAccount}});
    const auto report = [&](const QString &account, const QString &message) {
        monitor.send("SendFailureErrorReport", {{"UserName", account},
                                                {"Email", "zoe@example.com"},
                                                {"Subject", "Quarvel user feedback"},
                                                {"Message", message}});
    };
    const auto reports = [&] {
        QStringList texts;
        for (const QVariantMap &request : world->service()->journal()) {
            if (request.value("path").toString() != "/cgi-bin/Notify_unicode")
                continue;
            // The report is the form's one part, in UTF-16.
            const QByteArray body = request.value("body").toByteArray();
            const qsizetype start = body.indexOf("\r\n\r\n") + 4;
            QStringDecoder utf16(QStringConverter::Utf16LE);
            texts << QString(utf16(body.mid(start, body.lastIndexOf("\r\n--") - start)));
        }
        return texts;
    };
    report("someone@example.com", "Not my account.");
    report(kAccount, "Backups stopped.");
    const QDeadlineTimer deadline(30000);
    while (reports().isEmpty() && !deadline.hasExpired()) {
        zptest::serveEvents();
        QThread::msleep(50);
    }
    const QStringList sent = reports();
    ASSERT_EQ(sent.size(), 1) << world->engineOutput().right(3000).toStdString();
    EXPECT_TRUE(sent.first().contains("Quarvel Username: zoe@example.com")) << sent.first().left(2000).toStdString();
    EXPECT_TRUE(sent.first().contains("Backups stopped."));
    EXPECT_TRUE(sent.first().contains("-------------- Daemon Trace Log ----------"));
    EXPECT_FALSE(sent.first().contains("Not my account."));
}

namespace {

// The user's desktop session bus, run by the test, and on it a notification service that records
// what it is asked to show. Any user may connect: the test (root) serves the notifications, the
// user's monitor and application send them.
class DesktopBus : public QDBusVirtualObject {
public:
    ~DesktopBus() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop-notes"));
        if (mDaemon.state() != QProcess::NotRunning) {
            mDaemon.kill();
            mDaemon.waitForFinished();
        }
    }
    // False (with the reason) when no bus could be started.
    bool start(const QString &folder, QString *error)
    {
        // Everyone's to enter, whatever our umask: the user's programs reach the socket through it.
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        const QString socket = folder + "/bus";
        QFile config(folder + "/bus.conf");
        if (!config.open(QIODevice::WriteOnly)) {
            *error = "cannot write the bus's configuration";
            return false;
        }
        config.write(QStringLiteral(
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>\n"
                         "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\"/>"
                         "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(busAddressPath(socket))
                         .toUtf8());
        config.close();
        mDaemon.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
        if (!mDaemon.waitForStarted(5000) || !mDaemon.waitForReadyRead(10000)) {
            *error = "no dbus-daemon could be started";
            return false;
        }
        address = QString::fromLocal8Bit(mDaemon.readLine()).trimmed();
        ::chmod(QFile::encodeName(socket).constData(), 0666);
        mBus = QDBusConnection::connectToBus(address, QStringLiteral("desktop-notes"));
        if (!mBus.registerService("org.freedesktop.Notifications") ||
            !mBus.registerVirtualObject("/org/freedesktop/Notifications", this)) {
            *error = "the notification service could not be registered on the bus";
            return false;
        }
        return true;
    }

    QString address;
    // "summary: body" of each note asked for, in order.
    QStringList notes;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("Notify") && args.size() == 8) {
            notes << args.at(3).toString() + ": " + args.at(4).toString();
            connection.send(message.createReply(QVariant::fromValue(uint(notes.size()))));
            return true;
        }
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant(QStringList{"body", "actions"})));
            return true;
        }
        if (message.member() == QLatin1String("CloseNotification")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    QProcess mDaemon;
    QDBusConnection mBus{QStringLiteral("none")};
};

// Waits for the answer to a command of the application: the line that starts with `prefix`, or a
// line that says why the command failed; true for the answer wanted.
bool waitForAnswer(QProcess &program, QByteArray *written, const QString &prefix, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        zptest::serveEvents();
        *written += program.readAllStandardOutput();
        for (const QByteArray &line : written->split('\n')) {
            if (line.startsWith(prefix.toUtf8()))
                return true;
            if (line.startsWith("failed "))
                return false;
        }
    }
    return false;
}

// Waits, serving the bus, until a note beyond the first `seen` arrives; all notes, for messages.
bool waitForNewNote(const DesktopBus &bus, qsizetype seen, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (bus.notes.size() <= seen && !deadline.hasExpired())
        zptest::serveEvents();
    return bus.notes.size() > seen;
}

} // namespace

// The desktop as a new user meets it, in one run: the monitor starts first, as the session's
// autostart starts it, before anyone signed in; the user then signs in through the application.
// A scheduled backup, an interactive one and one from the status menu's Backup Now each end with a
// desktop notification from the monitor; a search by a plain name finds the file that holds it;
// the status menu's Start brings the open
// application forward instead of starting another; and a local backup runs from the application to
// the user's drive and comes back from it through the application's restore view.
TEST_F(Installed, AWalkthroughOfTheDesktop)
{
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        GTEST_SKIP() << "the desktop's session bus needs dbus-daemon (package dbus), which this machine lacks";
    const PluggedDrive drive(world->user(), QStringLiteral("WalkDrive"));
    DesktopBus bus;
    QString error;
    ASSERT_TRUE(bus.start(world->root() + "/desktop", &error)) << error.toStdString();
    const QString runtime = world->root() + "/run-user";
    ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    world->setSessionVariable("DBUS_SESSION_BUS_ADDRESS", bus.address);
    world->setSessionVariable("XDG_RUNTIME_DIR", runtime);

    // The user's files, and the system-name filter off so that the test's temporary home shows in
    // the set window's tree; the folders above the home may be listed, as a machine's are.
    const QString sample = world->home() + "/Documents/Walk";
    const QMap<QString, QByteArray> files{{"/Report 0.txt", "the report\n"}, {"/Straße/notes.txt", "notes\n"},
                                          {"/Inner/b.bin", QByteArray(40000, 'w')}};
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), QFileInfo(sample + it.key()).path()));
        ASSERT_TRUE(TestUsers::writeOwnedFile(world->user(), sample + it.key(), it.value()));
    }
    for (const QString &above : {world->root(), world->root() + "/home"})
        ::chmod(QFile::encodeName(above).constData(), 0755);
    ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), world->home() + "/.local/share/Quarvel"));
    ASSERT_TRUE(TestUsers::writeOwnedFile(world->user(), world->home() + "/.local/share/Quarvel/ExcludeSystem.plist", QByteArray()));
    // The application runs where the package puts it, so that the monitor knows it by its name.
    const QString installedApplication = world->installed("/usr/bin/Quarvel");
    ASSERT_TRUE(QFile::remove(installedApplication));
    ASSERT_TRUE(QFile::copy(InstalledWorld::builtProgram("zp-installed-app"), installedApplication));
    ASSERT_EQ(::chmod(QFile::encodeName(installedApplication).constData(), 0755), 0);
    applicationProgram = installedApplication;

    startServiceAndEngine();
    ASSERT_FALSE(HasFatalFailure());
    // The monitor first, before the first sign-in.
    std::unique_ptr<QProcess> monitor = world->startAsMonitor("VurivevAzoveri", {});
    ASSERT_TRUE(monitor->waitForStarted(10000));
    const auto stopMonitor = qScopeGuard([&] {
        monitor->terminate();
        if (!monitor->waitForFinished(10000))
            monitor->kill();
        monitor->waitForFinished(10000);
    });
    QThread::msleep(500);
    ASSERT_EQ(monitor->state(), QProcess::Running) << "the monitor ended at its start";
    signInThroughTheApplication();
    ASSERT_FALSE(HasFatalFailure());

    // An interactive backup from the application ends with a note, as scheduled ones do. The
    // account's files go as they are, as in the demo.
    QByteArray answer;
    application->write("plain-backups\n");
    ASSERT_TRUE(waitForAnswer(*application, &answer, "plain-backups-done", 30000)) << answer.toStdString();
    qsizetype seen = bus.notes.size();
    answer.clear();
    application->write(("online-backup " + sample + "\n").toUtf8());
    ASSERT_TRUE(waitForAnswer(*application, &answer, "online-backup-done ", 180000))
        << answer.toStdString() << "\nthe engine's trace ends:\n" << [&] {
               QFile trace(world->tableValue("ZazivurAvevez", "DaemonTraceFilePath"));
               return trace.open(QIODevice::ReadOnly) ? trace.readAll().right(6000).toStdString() : std::string("(none)");
           }();
    EXPECT_TRUE(answer.contains("Files backed up now: ")) << answer.toStdString();
    EXPECT_TRUE(waitForNewNote(bus, seen, 60000))
        << "no note of the interactive backup; notes: " << bus.notes.join(" / ").toStdString();
    EXPECT_FALSE(bus.notes.mid(seen).join(" / ").contains("Unable")) << bus.notes.join(" / ").toStdString();

    // A scheduled backup of the same set, asked for now through the monitor's scheduler, ends with a
    // note too.
    const auto monitorTool = [&](const QStringList &arguments) {
        const std::unique_ptr<QProcess> run = world->startAsMonitor("zp-installed-monitor", arguments);
        return run->waitForFinished(60000) && run->exitStatus() == QProcess::NormalExit ? run->exitCode() : -1;
    };
    ASSERT_EQ(monitorTool({"new-daily", QTime::currentTime().addSecs(6 * 3600).toString("HH:mm")}), 0);
    seen = bus.notes.size();
    ASSERT_EQ(monitorTool({"run-now"}), 0);
    // The run is over when the engine has cleared the job asked for now.
    const auto oneOffLeft = [&] {
        const std::unique_ptr<QProcess> run = world->startAsMonitor("zp-installed-monitor", {"show"});
        run->waitForFinished(60000);
        return run->readAllStandardOutput().contains(QStringLiteral("job %1 ").arg(QuarvelScheduleItem::Immediate).toUtf8());
    };
    // False when the engine did not run the job; a run is reported by a note of the monitor's.
    const auto ranAndNoted = [&](const std::string &job) {
        const QDeadlineTimer ran(180000);
        while (oneOffLeft() && !ran.hasExpired())
            zptest::serveEvents();
        if (oneOffLeft())
            return false;
        EXPECT_TRUE(waitForNewNote(bus, seen, 30000))
            << "no note of " << job << "; notes: " << bus.notes.join(" / ").toStdString();
        EXPECT_FALSE(bus.notes.mid(seen).join(" / ").contains("Unable"))
            << bus.notes.join(" / ").toStdString();
        return true;
    };
    ASSERT_TRUE(ranAndNoted("the scheduled backup")) << "the engine did not run the scheduled job";

    // A search by a plain name finds the file whose name holds it.
    for (const auto &[key, wanted] : {std::pair{"Report 0.txt", "/Documents/Walk/Report 0.txt"},
                                      std::pair{"Straße", "/Documents/Walk/Straße/notes.txt"}}) {
        answer.clear();
        application->write(QStringLiteral("search %1\n").arg(QString::fromUtf8(key)).toUtf8());
        ASSERT_TRUE(waitForAnswer(*application, &answer, "search-found ", 120000)) << answer.toStdString();
        EXPECT_TRUE(answer.contains(wanted)) << key << ": " << answer.toStdString();
    }

    // The status menu's Start while the application runs: the open one comes forward and no
    // second one starts.
    answer.clear();
    application->write("minimize\n");
    ASSERT_TRUE(waitForAnswer(*application, &answer, "minimized", 30000)) << answer.toStdString();
    answer.clear();
    const std::unique_ptr<QProcess> start = world->startAsMonitor("zp-installed-monitor", {"start-application"});
    ASSERT_TRUE(start->waitForFinished(60000));
    EXPECT_EQ(start->exitCode(), 0);
    EXPECT_EQ(start->readAllStandardOutput(), QByteArray()) << "the menu started a program";
    EXPECT_TRUE(waitForAnswer(*application, &answer, "window-raised", 30000)) << answer.toStdString();
    // The running one was asked to come forward: by then a second one would have been started.
    int applications = 0;
    for (const qint64 pid : ProcessTable::processIds())
        if (const auto process = ProcessTable::entry(pid);
            process && process->uid == world->user().uid && process->executable == installedApplication)
            ++applications;
    EXPECT_EQ(applications, 1);

    // A second launch from the desktop (a menu entry, a double click) does the same: it hands its
    // arguments to the running application, whose window comes forward, and ends.
    answer.clear();
    application->write("minimize\n");
    ASSERT_TRUE(waitForAnswer(*application, &answer, "minimized", 30000)) << answer.toStdString();
    answer.clear();
    const std::unique_ptr<QProcess> again = world->startAsApplication(installedApplication, {kAccount});
    ASSERT_TRUE(again->waitForFinished(60000));
    EXPECT_EQ(again->exitCode(), 0);
    EXPECT_EQ(again->readAllStandardOutput(), QByteArray("handed-over\n")) << "the second launch signed in";
    EXPECT_TRUE(waitForAnswer(*application, &answer, QStringLiteral("launched-again ") + kAccount, 30000))
        << answer.toStdString();
    EXPECT_TRUE(waitForAnswer(*application, &answer, "window-raised", 30000)) << answer.toStdString();

    // The Logs window after the two runs: each once, named as the application names it.
    {
        const std::unique_ptr<QProcess> logs = world->startAsMonitor("zp-installed-monitor", {"logs"});
        ASSERT_TRUE(logs->waitForFinished(60000));
        EXPECT_EQ(logs->exitCode(), 0);
        const QStringList rows = QString::fromUtf8(logs->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QStringList operations;
        for (const QString &row : rows)
            if (row.startsWith("log-row "))
                operations << row.mid(8).section(" | ", 0, 0);
        operations.sort();
        EXPECT_EQ(operations, (QStringList{"Backup", "Scheduled Backup"})) << rows.join('\n').toStdString();
        EXPECT_FALSE(rows.join('\n').contains("Full Disk Access")) << rows.join('\n').toStdString();
    }

    // The status menu's Backup Now, clicked as the user clicks it: a notice that the job will
    // commence, and a second click before the job ran is told so; the root engine runs the job and
    // the monitor's note reports its end; once it is over, Backup Now schedules a job again.
    const QByteArray scheduledNotice =
        "notice The immediate backup has been scheduled, it will commence in a few seconds\n";
    for (const bool twice : {true, false}) {
        SCOPED_TRACE(twice ? "Backup Now, clicked twice" : "Backup Now after the job");
        seen = bus.notes.size();
        const std::unique_ptr<QProcess> press = world->startAsMonitor(
            "zp-installed-monitor", twice ? QStringList{"backup-now", "twice"} : QStringList{"backup-now"});
        ASSERT_TRUE(press->waitForFinished(60000));
        const QByteArray shown = press->readAllStandardOutput();
        ASSERT_EQ(press->exitCode(), 0) << shown.toStdString();
        EXPECT_EQ(shown, twice ? scheduledNotice +
                                     "alert Immediate schedule has already been scheduled. Please try "
                                     "after it completes.\n"
                               : scheduledNotice);
        ASSERT_TRUE(ranAndNoted("the backup Backup Now started"))
            << "the engine did not run the job of Backup Now";
        // The application, which did not start the run, hears of its end too.
        answer.clear();
        application->write("online-idle\n");
        EXPECT_TRUE(waitForAnswer(*application, &answer, "online-idle", 60000)) << answer.toStdString();
    }

    // A local backup to the user's drive.
    if (!drive.why.isEmpty())
        GTEST_SKIP() << "the online part passed; the local backup needs a drive: " << drive.why.toStdString();
    seen = bus.notes.size();
    answer.clear();
    application->write(("local-backup WalkDrive " + sample + "\n").toUtf8());
    ASSERT_TRUE(waitForAnswer(*application, &answer, "local-backup-done ", 180000)) << answer.toStdString();
    bool arrived = false;
    for (QDirIterator it(drive.path, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        if (it.next().endsWith("/Documents/Walk/Report 0.txt"))
            arrived = true;
    EXPECT_TRUE(arrived) << answer.toStdString();

    // The local backup comes back through the restore view into a folder of the user's.
    const QString restored = world->home() + "/Restored";
    ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), restored));
    // The local backup's own notes have come before the restore begins.
    waitForNewNote(bus, seen, 30000);
    seen = bus.notes.size();
    answer.clear();
    application->write(("local-restore WalkDrive " + restored + "\t" + sample + "\n").toUtf8());
    ASSERT_TRUE(waitForAnswer(*application, &answer, "local-restore-done ", 180000)) << answer.toStdString();
    // Its note calls it a restore and counts restored files, never a backup's.
    EXPECT_TRUE(waitForNewNote(bus, seen, 60000)) << "no note of the local restore; notes: "
                                                  << bus.notes.join(" / ").toStdString();
    {
        const QString restoreNotes = bus.notes.mid(seen).join(" / ");
        EXPECT_TRUE(restoreNotes.contains("Restore Status")) << restoreNotes.toStdString();
        EXPECT_FALSE(restoreNotes.contains("Backup status") || restoreNotes.contains("for backup"))
            << restoreNotes.toStdString();
    }
    QMap<QString, QString> back;
    for (QDirIterator it(restored, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const qsizetype at = path.indexOf("/Documents/Walk/");
        if (at >= 0)
            back.insert(path.mid(at + QStringLiteral("/Documents/Walk").size()), path);
    }
    ASSERT_EQ(back.keys(), files.keys()) << answer.toStdString() << "\nthe drive holds:\n" << [&] {
        QStringList held;
        for (QDirIterator it(drive.path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            held << it.next();
        return held.join('\n').toStdString();
    }() << "\nthe engine's trace of the restore ends:\n" << [&] {
        QFile trace(world->tableValue("ZazivurAvevez", "InteractiveTraceFilePath"));
        return trace.open(QIODevice::ReadOnly) ? trace.readAll().right(8000).toStdString() : std::string("(none)");
    }();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        QFile copy(back.value(it.key()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), it.value());
        EXPECT_EQ(statOf(copy.fileName()).st_uid, world->user().uid) << "written with the user's rights";
    }
}

// A folder of the set the user cannot open (mode 000, the user's own): the user's local backup
// names it in the summary as a folder whose files were not backed up, in this system's terms (its
// permissions and owner, no other platform's privacy pane), and once the user opens it again the
// next backup carries its files.
TEST_F(Installed, AFolderTheUserCannotOpenIsNamedWithItsFilesAndComesOnceOpened)
{
    const PluggedDrive drive(world->user(), QStringLiteral("LockedDrive"));
    if (!drive.why.isEmpty())
        GTEST_SKIP() << drive.why.toStdString();
    const QString sample = world->home() + "/Documents/Kept";
    const QString locked = sample + "/Locked";
    const QMap<QString, QByteArray> files{{"/open.txt", "readable\n"},
                                          {"/Locked/a.txt", "first hidden file\n"},
                                          {"/Locked/b.txt", "second hidden file\n"},
                                          {"/Locked/deeper/c.txt", "third hidden file\n"}};
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), QFileInfo(sample + it.key()).path()));
        ASSERT_TRUE(TestUsers::writeOwnedFile(world->user(), sample + it.key(), it.value()));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0000), 0);
    signInThroughTheApplication();
    ASSERT_FALSE(HasFatalFailure());

    application->write(("local-backup LockedDrive " + sample + "\n").toUtf8());
    ASSERT_TRUE(waitForLine(*application, &shown, "local-backup-done ", 180000, true))
        << shown.toStdString() << "\nthe engine's trace ends:\n" << engineTraceEnd();
    const QString summary = QString::fromUtf8(shown.mid(shown.lastIndexOf("local-backup-done ")));
    EXPECT_TRUE(summary.contains("1 folder(s) could not be read, so their files were not backed up")) << summary.toStdString();
    EXPECT_FALSE(summary.contains("Full Disk Access")) << summary.toStdString();
    // The session log names the folder, and says its files were left.
    QString log;
    for (QDirIterator it(world->home() + "/.local/share/Quarvel/SessionLogs", {"*[0-9]"}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            log += QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(log.contains(locked + " Reason : Operation not permitted; the folder could not be read and its files were not "
                                      "backed up"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("give your user read permission")) << log.toStdString();

    const auto arrived = [&] {
        QStringList names;
        for (QDirIterator it(drive.path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            const qsizetype at = path.indexOf("/Documents/Kept/");
            if (at >= 0)
                names << path.mid(at + QStringLiteral("/Documents/Kept").size());
        }
        names.sort();
        return names;
    };
    EXPECT_EQ(arrived(), QStringList{"/open.txt"});

    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0700), 0);
    shown.clear();
    application->write(("local-backup LockedDrive " + sample + "\n").toUtf8());
    ASSERT_TRUE(waitForLine(*application, &shown, "local-backup-done ", 180000, true))
        << shown.toStdString() << "\nthe engine's trace ends:\n" << engineTraceEnd();
    EXPECT_EQ(arrived(), QStringList(files.keys())) << shown.toStdString();
}

namespace {

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        zptest::serveEvents();
        QThread::msleep(20);
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The frames of `type` an application received.
QList<QVariantMap> framesOf(LinkTestClient &link, const QString &type)
{
    QCoreApplication::processEvents();
    QList<QVariantMap> found;
    for (const QVariantMap &frame : link.messages())
        if (frame.value("type").toString() == type)
            found << frame;
    return found;
}

const QString kInterrupted =
    QStringLiteral("Backup operation interrupted: the engine stopped while it ran. Start it again to complete it.");

// Runs of the signed-in profile that fail part way: the user's tree, its backups and restores
// asked for over the link as the user's application asks, and what the service, the session logs
// and the log view's records hold afterwards.
class InstalledRuns : public Installed {
protected:
    void SetUp() override
    {
        Installed::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        tree = world->home() + "/Documents/Tree";
        for (int folder = 0; folder < 5; ++folder)
            for (int i = 0; i < 30; ++i)
                files.insert(QStringLiteral("/folder %1/file%2.txt").arg(folder).arg(i),
                             QStringLiteral("file %1 of folder %2\n").arg(i).arg(folder).repeated(20 + i * 3).toUtf8());
        files.insert("/Grüße ñ.txt", "a name beyond ASCII\n");
        files.insert("/empty.txt", QByteArray());
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), QFileInfo(tree + it.key()).path()));
            ASSERT_TRUE(TestUsers::writeOwnedFile(world->user(), tree + it.key(), it.value()));
        }
        // What the engine writes into the world's state: the quiet time of a silent transfer engine
        // shortened to a second.
        const QString pacing = world->tableValue("ZazivurAvevez", "EnginePacingFilePath");
        ASSERT_TRUE(PropertyList::write(pacing, QVariantMap{{"EngineQuietNotice", 1000}}));
    }

    // Signs in through the application, has the account's files go as they are, sets the tree as
    // the backup set, and closes the application: the runs are asked for over the links below.
    void startSignedIn()
    {
        signInThroughTheApplication();
        ASSERT_FALSE(HasFatalFailure());
        QByteArray answer;
        application->write("plain-backups\n");
        ASSERT_TRUE(waitForLine(*application, &answer, "plain-backups-done", 30000)) << answer.toStdString();
        application->terminate();
        ASSERT_TRUE(application->waitForFinished(30000));
        application.reset();
        const QString set = ProfileAccountFiles::path("BackupsetPath", world->profile(), kAccount);
        ASSERT_TRUE(set.startsWith(world->home() + "/")) << set.toStdString();
        ASSERT_EQ(world->asApplication([&] {
            return QDir().mkpath(QFileInfo(set).path()) && PropertyList::write(set, QStringList{tree}) ? 0 : 1;
        }),
                  0);
    }

    // An application of the profile on the engine's link, as the user.
    void connect(LinkTestClient &link) const
    {
        ASSERT_TRUE(link.adopt(TestUsers::connectAs(world->user(), world->enginePort())));
        link.send("PingMessage", {{"profileName", world->profile()}, {"quarvelUserName", kAccount}});
    }

    QVariantMap request(int type, int detailed, const QVariantMap &data = {}, const QString &requestId = {}) const
    {
        QVariantMap details{{"operationType", type}, {"operationDetailedType", detailed}, {"actionType", 0},
                            {"operationStartType", 0}, {"serverType", 0}, {"profileName", world->profile()},
                            {"userName", kAccount}, {"operationData", data}};
        if (!requestId.isEmpty())
            details.insert("requestId", requestId);
        return details;
    }

    // Sends the request and waits for its completion: the completion's "operationData".
    QVariantMap run(LinkTestClient &link, const QVariantMap &details)
    {
        link.clear();
        link.send("clientCoreOperation", details);
        EXPECT_TRUE(waitUntil([&] { return !link.progress(6).isEmpty() || !link.isConnected(); }, 300000))
            << "no completion; the engine's trace ends:\n" << trace().toStdString();
        return link.progress(6).value("operationData").toMap();
    }
    QVariantMap backUp(LinkTestClient &link) { return run(link, request(0, 0)); }
    // Signs in, has the service hold the backup's first upload for good and asks for a backup over
    // the link, which then runs until the engine stops.
    void startABackupThatHangs(LinkTestClient &link)
    {
        startSignedIn();
        ASSERT_FALSE(HasFatalFailure());
        world->service()->addFault({{"op", "upload"}, {"action", "hang"}, {"count", 1}});
        connect(link);
        ASSERT_FALSE(HasFatalFailure());
        link.clear();
        link.send("clientCoreOperation", request(0, 0));
    }
    // A restore of the backed-up tree into `into`, with the restore set as the restore view leaves it.
    QVariantMap restoreInto(LinkTestClient &link, const QString &into)
    {
        const QString set = ProfileAccountFiles::path("RestoreSetSizePath", world->profile(), kAccount);
        const QVariantList entries{QVariantMap{{"FileName", remoteTree()}, {"FileType", "Folder"}}};
        EXPECT_EQ(world->asApplication([&] { return PropertyList::write(set, entries) ? 0 : 1; }), 0);
        return run(link, request(2, 2, {{"restoreLocation", into}}));
    }

    // The account's files on the service below the tree, by their path in it.
    QMap<QString, QByteArray> stored() const
    {
        ServiceFileStore store(world->service()->storeDir());
        QMap<QString, QByteArray> found;
        for (const ServiceBucket::Entry &entry : store.bucket(kAccount, "home").list("/", true, false)) {
            const qsizetype at = entry.path.indexOf(tree + "/");
            if (at >= 0)
                found.insert(entry.path.mid(at + tree.size()),
                             store.blobs().contentOf(entry.latest().blob).value_or("(unreadable)"));
        }
        return found;
    }
    // The tree's name on the service: below this computer's folder.
    QString remoteTree() const
    {
        ServiceFileStore store(world->service()->storeDir());
        for (const ServiceBucket::Entry &entry : store.bucket(kAccount, "home").list("/", true, false))
            if (const qsizetype at = entry.path.indexOf(tree + "/"); at >= 0)
                return entry.path.left(at) + tree;
        return {};
    }
    // The files restored into `into`, by their path below the tree.
    QMap<QString, QByteArray> restored(const QString &into) const
    {
        QMap<QString, QByteArray> found;
        const QMap<QString, QByteArray> below = FileTree::below(into + "/" + QFileInfo(tree).fileName(), readAll);
        for (auto it = below.cbegin(); it != below.cend(); ++it)
            found.insert("/" + it.key(), it.value());
        return found;
    }

    // The newest session log of the kind ("Backup", "Restore"), or its summary with ".summary".
    QString sessionLog(const QString &kind, const QString &suffix = {}) const
    {
        const QFileInfoList logs = QDir(world->home() + "/.local/share/Quarvel/SessionLogs/New/" + kind)
                                       .entryInfoList({"*[0-9]"}, QDir::Files, QDir::Time);
        return logs.isEmpty() ? QString() : QString::fromUtf8(readAll(logs.first().filePath() + suffix));
    }
    // The log view's records of the runs, every day's.
    QString dayRecords() const
    {
        QString records;
        for (QDirIterator it(world->home() + "/.local/share/Quarvel/SessionLogs/New/LOGXML", {"*.xml"}, QDir::Files);
             it.hasNext();)
            records += QString::fromUtf8(readAll(it.next()));
        return records;
    }
    QString trace() const
    {
        return QString::fromUtf8(readAll(world->tableValue("ZazivurAvevez", "InteractiveTraceFilePath")).right(6000));
    }

    QString tree;
    QMap<QString, QByteArray> files;
};

// What tells two trees apart: the files missing, those beyond, those whose bytes differ; empty
// when they are the same.
std::string treeDifference(const QMap<QString, QByteArray> &wanted, const QMap<QString, QByteArray> &got)
{
    QStringList missing, beyond, differ;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
        if (!got.contains(it.key()))
            missing << it.key();
        else if (got.value(it.key()) != it.value())
            differ << it.key();
    for (auto it = got.cbegin(); it != got.cend(); ++it)
        if (!wanted.contains(it.key()))
            beyond << it.key();
    if (missing.isEmpty() && beyond.isEmpty() && differ.isEmpty())
        return {};
    return QStringLiteral("%1 missing (first %2), %3 beyond (first %4), %5 differ (first %6)")
        .arg(missing.size())
        .arg(missing.value(0))
        .arg(beyond.size())
        .arg(beyond.value(0))
        .arg(differ.size())
        .arg(differ.value(0))
        .toStdString();
}

QString errorOf(const QVariantMap &completion)
{
    return completion.value("statsData").toMap().value("errorString").toString();
}

} // namespace

// Full disks, each met as a user's machine meets it. The engine's run folders on a full disk: the
// backup fails at once with the system's reason and the folder, in the application and the session
// log, and nothing goes to the service; once there is room the next backup carries every file. Then
// the user's home on a small disk that fills during a restore: the session log keeps its end and
// the summary says why the run ended; with room again the restore brings every file back.
TEST_F(InstalledRuns, AFullStateDiskAndAHomeThatFillsEndTheirRunsWithTheReasonAndLaterRunsBringEveryFileBack)
{
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    LinkTestClient link;
    connect(link);
    ASSERT_FALSE(HasFatalFailure());

    // The engine's run folders on a full disk of their own, root's as the engine made them.
    const QString runs = world->tableValue("ZazivurAvevez", "EngineRunFolderPath");
    ASSERT_TRUE(runs.startsWith(world->root())) << runs.toStdString();
    // Made as the engine makes them when no run has yet (root's 0711): the folder under the mount is
    // the one the later runs use.
    if (!QFileInfo(runs).isDir()) {
        ASSERT_TRUE(QDir().mkpath(runs));
        ASSERT_EQ(::chmod(QFile::encodeName(runs).constData(), 0711), 0);
    }
    const struct stat before = statOf(runs);
    {
        const SmallFileSystem state(runs, "1m");
        ASSERT_TRUE(state.isMounted()) << state.error().toStdString();
        ASSERT_EQ(::chown(QFile::encodeName(runs).constData(), before.st_uid, before.st_gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(runs).constData(), before.st_mode & 07777), 0);
        const QString filler = runs + "/filler";
        ASSERT_TRUE(SmallFileSystem::fillLeaving(filler, 0));

        QElapsedTimer took;
        took.start();
        const QVariantMap failed = backUp(link);
        EXPECT_LT(took.elapsed(), 100000) << "the run waited on transfer engines instead of failing at once";
        EXPECT_EQ(failed.value("completionStatus").toInt(), 1);
        EXPECT_TRUE(errorOf(failed).contains("No space left on device")) << errorOf(failed).toStdString();
        const QString log = sessionLog("Backup");
        EXPECT_TRUE(log.contains("No space left on device")) << log.toStdString();
        EXPECT_TRUE(log.contains(runs + "/")) << "the reason names the folder: " << log.toStdString();
        EXPECT_FALSE(log.contains("cancelled", Qt::CaseInsensitive)) << log.toStdString();
        EXPECT_TRUE(stored().isEmpty()) << "a transfer engine ran on lists that were never written";

        ASSERT_TRUE(QFile::remove(filler));
        const QVariantMap done = backUp(link);
        EXPECT_EQ(done.value("completionStatus").toInt(), 0) << errorOf(done).toStdString();
        EXPECT_EQ(treeDifference(files, stored()), "");
    }

    // The home on a small disk of its own, holding what it held, with less room left than the run's
    // log keeps back at best and the tree takes.
    const QString home = world->home();
    const struct stat homeStat = statOf(home);
    const QString aside = world->root() + "/home aside";
    const auto copy = [](const QString &from, const QString &to) {
        QDir().mkpath(to);
        return QProcess::execute("cp", {"-a", from + "/.", to}) == 0;
    };
    ASSERT_TRUE(copy(home, aside));
    const SmallFileSystem homeDisk(home, "16m");
    ASSERT_TRUE(homeDisk.isMounted()) << homeDisk.error().toStdString();
    ASSERT_TRUE(copy(aside, home));
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), homeStat.st_uid, homeStat.st_gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), homeStat.st_mode & 07777), 0);
    ASSERT_TRUE(SmallFileSystem::fillLeaving(home + "/.filler", 200 * 1024));

    const QString into = home + "/Restored";
    const QVariantMap full = restoreInto(link, into);
    EXPECT_EQ(full.value("completionStatus").toInt(), 1);
    EXPECT_FALSE(errorOf(full).isEmpty()) << "the application is told why";
    const QString log = sessionLog("Restore");
    EXPECT_TRUE(log.contains("\nEnd time: ")) << "the log has its end: " << log.right(500).toStdString();
    EXPECT_TRUE(log.trimmed().endsWith("--------------------------------------------------"))
        << "cut at " << log.size() << ": " << log.right(300).toStdString();
    const QString summary = sessionLog("Restore", ".summary");
    EXPECT_TRUE(summary.contains("Restore operation failed.")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Not enough free space on device"))
        << "the summary says why: " << summary.toStdString();

    ASSERT_TRUE(QFile::remove(home + "/.filler"));
    QDir(into).removeRecursively();
    const QVariantMap again = restoreInto(link, into);
    EXPECT_EQ(again.value("completionStatus").toInt(), 0)
        << errorOf(again).toStdString() << "\nthe engine's trace ends:\n" << trace().toStdString();
    EXPECT_EQ(treeDifference(files, restored(into)), "");
    for (QDirIterator it(into, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        EXPECT_EQ(statOf(it.next()).st_uid, world->user().uid) << "restored with the user's rights";
}

// A service stop (SIGTERM to the installed engine) while a backup waits on the service: the run ends
// as interrupted by the engine's stop, never as the user's cancel, in the application, the session
// log and its summary; the engine's next start shows it in the log view's records; then a backup
// completes and a restore brings back every file as it was.
TEST_F(InstalledRuns, AServiceStopEndsTheBackupAsInterruptedAndTheNextStartCompletesIt)
{
    LinkTestClient link;
    startABackupThatHangs(link);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return !link.progress(3).isEmpty(); }, 60000))
        << "the application never heard that the transfer waits; trace:\n" << trace().toStdString();

    EXPECT_EQ(world->stopEngine(SIGTERM, 120000), 0) << world->engineOutput().right(3000).toStdString();
    waitUntil([&] { return !link.progress(6).isEmpty() || !link.isConnected(); }, 5000);
    const QVariantMap completion = link.progress(6).value("operationData").toMap();
    ASSERT_FALSE(completion.isEmpty()) << "no completion reached the application";
    EXPECT_EQ(completion.value("completionStatus").toInt(), 1);
    EXPECT_EQ(errorOf(completion).toStdString(),
              ("Unable to continue the operation. \nReason: " + kInterrupted).toStdString());
    const QString log = sessionLog("Backup");
    EXPECT_TRUE(log.contains("\nEnd time: ")) << log.toStdString();
    EXPECT_TRUE(log.contains(kInterrupted)) << log.toStdString();
    EXPECT_FALSE(log.contains("cancelled", Qt::CaseInsensitive)) << log.toStdString();
    const QString summary = sessionLog("Backup", ".summary");
    EXPECT_TRUE(summary.contains(kInterrupted)) << summary.toStdString();

    QString error;
    ASSERT_TRUE(world->startEngine(&error)) << error.toStdString();
    const QString records = dayRecords();
    EXPECT_TRUE(records.contains("<status>Failure</status>")) << records.toStdString();
    EXPECT_TRUE(records.contains(kInterrupted)) << records.toStdString();
    EXPECT_FALSE(records.contains("cancelled", Qt::CaseInsensitive)) << records.toStdString();

    LinkTestClient after;
    connect(after);
    ASSERT_FALSE(HasFatalFailure());
    const QVariantMap done = backUp(after);
    EXPECT_EQ(done.value("completionStatus").toInt(), 0) << errorOf(done).toStdString();
    const QString into = world->home() + "/Restored";
    const QVariantMap back = restoreInto(after, into);
    EXPECT_EQ(back.value("completionStatus").toInt(), 0) << errorOf(back).toStdString();
    EXPECT_EQ(treeDifference(files, restored(into)), "");
}

// The service is unavailable once during a backup: the installed engine tries the run again on
// the retry port its installed table names, which the service serves beside its main one, and the
// backup completes; the application heard the retry with its count.
TEST_F(InstalledRuns, ARetriedTransferGoesToTheRetryPortTheTablesNameAndTheBackupCompletes)
{
    // Where the installed transfer engine leaves the arguments of each run.
    const QString runs = world->installed("/usr/share/standins/runs");
    ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), runs));
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    const quint16 retryPort = world->service()->ports().value(1);
    ASSERT_NE(retryPort, 0) << "the service serves no retry port";
    EXPECT_EQ(world->tableValue("ZazivurAvevez", "EngineRetryPort"), QString::number(retryPort));
    const QString pacing = world->tableValue("ZazivurAvevez", "EnginePacingFilePath");
    ASSERT_TRUE(PropertyList::write(pacing, QVariantMap{{"EngineQuietNotice", 1000}, {"EngineRetryWait", 1500}}));
    world->service()->addFault({{"op", "upload"}, {"path", "folder 3"}, {"action", "unavailable"},
                                {"text", "the service is restarting"}, {"count", 1}});
    LinkTestClient link;
    connect(link);
    ASSERT_FALSE(HasFatalFailure());
    const QVariantMap done = backUp(link);
    EXPECT_EQ(done.value("completionStatus").toInt(), 0) << errorOf(done).toStdString() << trace().toStdString();
    EXPECT_EQ(treeDifference(files, stored()), "");
    const QVariantMap retry = link.progress(3).value("operationData").toMap();
    EXPECT_EQ(retry.value("retryCount").toInt(), 1) << "the retry was not told with its count";

    const QString retried = "--port=" + QString::number(retryPort);
    int onRetryPort = 0;
    for (const QFileInfo &run : QDir(runs).entryInfoList({"*.args"}, QDir::Files))
        onRetryPort += QString::fromUtf8(readAll(run.filePath())).split('\n').contains(retried);
    EXPECT_EQ(onRetryPort, 1) << "one run went to the retry port " << retried.toStdString();
}

// While the profile's backup runs, the user's application reads the running jobs from its own copy,
// which names her job alone; the engine's record of every profile's jobs does not open for her,
// and the folder of the accounts' folders lists no account to her.
TEST_F(InstalledRuns, TheRunningJobsTheUsersApplicationReadsAreHerOwnAlone)
{
    LinkTestClient link;
    startABackupThatHangs(link);
    ASSERT_FALSE(HasFatalFailure());
    // As the application reads it: its own table's "CurrentJobs", "~" its home.
    const auto herJobs = [&] {
        return world->asApplication([] {
            const QVariantMap jobs =
                PropertyList::readDictionary(StandardPath::standardize(ZPLocalizedString("CurrentJobs")));
            const QVariantList own = jobs.value(kAccount).toList();
            return jobs.size() == 1 && own.size() == 1 ? 0 : 1;
        });
    };
    ASSERT_TRUE(waitUntil([&] { return herJobs() == 0; }, 60000))
        << "the application never saw its backup; trace:\n"
        << trace().toStdString();
    const QString record = world->tableValue("ZazivurAvevez", "CurrentJobs");
    ASSERT_TRUE(QFileInfo(record).isFile()) << record.toStdString();
    const QByteArray recordName = QFile::encodeName(record);
    EXPECT_NE(world->asApplication([&] {
        const int fd = ::open(recordName.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0 ? 0 : 1;
    }),
              0)
        << "the engine's record of every profile's jobs opens for the user";
    const QString accounts =
        QFileInfo(StringFormat::format(world->tableValue("ZazivurAvevez", "RootUserFolder"), {kAccount}))
            .path();
    ASSERT_TRUE(QFileInfo(accounts + "/" + kAccount).isDir()) << accounts.toStdString();
    const QByteArray accountsName = QFile::encodeName(accounts);
    EXPECT_NE(world->asApplication([&] {
        DIR *dir = ::opendir(accountsName.constData());
        if (dir)
            ::closedir(dir);
        return dir ? 0 : 1;
    }),
              0)
        << "the user lists the accounts the machine serves";
    EXPECT_EQ(world->stopEngine(SIGTERM, 120000), 0) << world->engineOutput().right(3000).toStdString();
}

// A transfer engine stopped (SIGSTOP) with the profile's backup in hand, and a second application
// of the profile: the application that started the backup and the session log hear of the silence
// while the engine is still stopped; the second application, joining, hears the run resent and its
// Backup Now, which that run would not carry, is kept until it ends; once the engine goes on the
// backup completes with every file, the kept one runs after it, and each application keeps to
// what it started. A third application's Stop of its kept start withdraws it alone.
TEST_F(InstalledRuns, AStoppedTransferEngineIsToldAndASecondApplicationsBackupIsKeptForAfterIt)
{
    // Every transfer engine starts through a script; the first one over a list of the backup's
    // files stops itself before it runs. The script is root's, as the installed engines are; what
    // it leaves is written as the profile's user, who runs it.
    const QString scripts = world->root() + "/engines";
    ASSERT_TRUE(QDir().mkpath(scripts));
    ASSERT_EQ(::chmod(QFile::encodeName(scripts).constData(), 0755), 0);
    const QString marks = world->root() + "/engine marks";
    ASSERT_TRUE(TestUsers::makeOwnedFolder(world->user(), marks));
    const QString pidFile = marks + "/stopped";
    const QString tableFile = world->installed("/usr/share/ZazivurAvevez/Localizable.plist");
    QVariantMap table = PropertyList::readDictionary(tableFile);
    for (const char *name : {"ExecuterPathVorn", "ExecuterPathDedupVorn"}) {
        const QString script = scripts + "/" + name;
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\ncase \"$*\" in *--files-from=*/File_*)\n"
                                  "  if mkdir '%1/once' 2>/dev/null; then echo $$ > '%2'; kill -STOP $$; fi;;\nesac\n"
                                  "exec '%3' \"$@\"\n")
                       .arg(marks, pidFile, table.value(name).toString())
                       .toUtf8());
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0755), 0);
        table.insert(name, script);
    }
    ASSERT_TRUE(PropertyList::write(tableFile, table));
    ASSERT_EQ(::chmod(QFile::encodeName(tableFile).constData(), 0644), 0);
    // Two runs here: without the installation's pauses, which only make each wait.
    ASSERT_TRUE(zptest::writeNoPauses(world->tableValue("ZazivurAvevez", "EnginePacingFilePath"),
                                      {{"EngineQuietNotice", 1000}}));
    // Whatever fails below, the stopped engine goes on, so the run can end.
    const auto goOn = qScopeGuard([&] {
        if (const pid_t pid = readAll(pidFile).trimmed().toInt(); pid > 0)
            ::kill(pid, SIGCONT);
    });
    const auto stateOf = [](pid_t pid) {
        const QByteArray fields = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = fields.lastIndexOf(')');
        return close > 0 && close + 2 < fields.size() ? fields.at(close + 2) : '?';
    };
    startSignedIn();
    ASSERT_FALSE(HasFatalFailure());

    LinkTestClient first;
    connect(first);
    ASSERT_FALSE(HasFatalFailure());
    OperationFollower firstSide;
    first.clear();
    first.send("clientCoreOperation", request(0, 0, {}, firstSide.startRequest()));
    ASSERT_TRUE(waitUntil([&] { return !first.progress(3).isEmpty(); }, 120000))
        << "the application never heard that the transfer waits; trace:\n" << trace().toStdString();
    const pid_t stopped = readAll(pidFile).trimmed().toInt();
    ASSERT_GT(stopped, 0) << "no transfer engine stopped";
    EXPECT_EQ(stateOf(stopped), 'T') << "heard while the engine was stopped";
    const QString quiet = QStringLiteral("No data from the server for 1 minute(s); still waiting");
    EXPECT_TRUE(waitUntil([&] { return sessionLog("Backup").contains(quiet); }, 10000))
        << sessionLog("Backup").toStdString();

    // The second application of the profile asks for a backup while that one runs.
    LinkTestClient second;
    connect(second);
    ASSERT_FALSE(HasFatalFailure());
    OperationFollower secondSide;
    const QString secondToken = secondSide.startRequest();
    second.send("clientCoreOperation", request(0, 0, {}, secondToken));
    QVariantMap told;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<QVariantMap> kept = framesOf(second, "operationQueued");
            told = kept.isEmpty() ? QVariantMap() : kept.last().value("data").toMap();
            return !told.isEmpty();
        },
        30000));
    EXPECT_TRUE(framesOf(second, "operationError").isEmpty()) << "refused";
    EXPECT_EQ(told.value("requestId").toString(), secondToken);
    secondSide.queued(told);
    EXPECT_EQ(stateOf(stopped), 'T');

    // A third application's Backup Now is carried by the kept one; its Stop, naming its start,
    // takes it off that start alone: the running backup is not stopped and the kept one stays for
    // the second application.
    LinkTestClient third;
    connect(third);
    ASSERT_FALSE(HasFatalFailure());
    OperationFollower thirdSide;
    third.send("clientCoreOperation", request(0, 0, {}, thirdSide.startRequest(0)));
    ASSERT_TRUE(waitUntil([&] { return !framesOf(third, "operationQueued").isEmpty(); }, 30000));
    thirdSide.queued(framesOf(third, "operationQueued").last().value("data").toMap());
    ASSERT_TRUE(thirdSide.keptStart(0));
    QVariantMap stop = request(0, 0, {}, *thirdSide.keptStart(0));
    stop.insert("actionType", 3);
    third.send("clientCoreOperation", stop);
    ASSERT_TRUE(waitUntil([&] { return !framesOf(third, "operationWithdrawn").isEmpty(); }, 30000))
        << trace().toStdString();
    EXPECT_TRUE(framesOf(third, "operationError").isEmpty()) << "refused";
    EXPECT_TRUE(framesOf(second, "operationWithdrawn").isEmpty()) << "the second application was told";
    EXPECT_EQ(stateOf(stopped), 'T');

    ASSERT_EQ(::kill(stopped, SIGCONT), 0);
    const auto ended = [](LinkTestClient &link) {
        int ends = 0;
        for (const QVariantMap &frame : framesOf(link, "operationProgress"))
            ends += frame.value("progressType").toInt() == 6 && frame.value("operationType").toInt() == 0;
        return ends;
    };
    ASSERT_TRUE(waitUntil([&] { return ended(first) == 2 && ended(second) == 2; }, 240000))
        << trace().toStdString();
    const QVariantMap completion = first.progress(6).value("operationData").toMap();
    EXPECT_EQ(completion.value("completionStatus").toInt(), 0) << errorOf(completion).toStdString();
    EXPECT_EQ(treeDifference(files, stored()), "");

    // Each application's frames, in the order they came, through the rule each keeps.
    struct Seen {
        int unnamed = 0;
        int ownEnds = 0;
        int othersEnds = 0;
        QSet<QString> ownRuns;
        QSet<QString> quietRuns;
    };
    const auto replay = [](LinkTestClient &link, OperationFollower &follower) {
        Seen seen;
        for (const QVariantMap &frame : framesOf(link, "operationProgress")) {
            seen.unnamed += frame.value("operationId").toString().isEmpty();
            const OperationFollower::Verdict verdict = follower.take(frame);
            const bool own = verdict == OperationFollower::Verdict::Own;
            if (own)
                seen.ownRuns << frame.value("operationId").toString();
            if (frame.value("progressType").toInt() == 3)
                seen.quietRuns << frame.value("operationId").toString();
            if (frame.value("progressType").toInt() == 6)
                ++(own ? seen.ownEnds : seen.othersEnds);
        }
        return seen;
    };
    const auto names = [](const QSet<QString> &runs) {
        QStringList sorted(runs.cbegin(), runs.cend());
        sorted.sort();
        return sorted.join(", ").toStdString();
    };
    const Seen a = replay(first, firstSide);
    const Seen b = replay(second, secondSide);
    EXPECT_EQ(a.unnamed, 0) << "every frame names its run";
    EXPECT_EQ(b.unnamed, 0) << "every frame names its run";
    EXPECT_EQ(a.ownEnds, 1);
    EXPECT_EQ(a.othersEnds, 1) << "the kept backup's end is not the first application's";
    EXPECT_EQ(a.ownRuns.size(), 1);
    EXPECT_EQ(names(a.quietRuns), names(a.ownRuns)) << "the quiet notice is of the application's own run";
    EXPECT_EQ(b.ownEnds, 1) << "the second application's own backup ran";
    EXPECT_EQ(b.othersEnds, 1) << "the run it waited behind is not its own";
    EXPECT_EQ(b.ownRuns.size(), 1);
    EXPECT_NE(names(b.ownRuns), names(a.ownRuns));
    EXPECT_EQ(told.value("operationId").toString().toStdString(), names(a.ownRuns))
        << "told which run it waits behind";
}
