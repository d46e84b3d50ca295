#include "tests/support/AccountInformation.h"
#include "tests/support/TestBundle.h"

#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/enumeration/EnumerationStateReader.h"
#include "engine/foundation/ArchiveCleanupController.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/LocalQBDBQueueWrapper.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/LocalQuarvelDBManager.h"
#include "engine/foundation/TcpMessageSocket.h"
#include "engine/foundation/TimerData.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/PropertyList.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "tests/support/TestApplication.h"
#include "tests/support/UserDSTestAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

UserDS *registry()
{
    return UserDS::userDsObject();
}

// Records every write with its tag.
class RecordingSocket : public LocalMessageSocket {
public:
    void writeData(const QByteArray &data, long tag) override
    {
        std::lock_guard lock(mMutex);
        mWrites.append({data, tag});
    }
    quint16 localPort() const override { return 50123; }
    QList<QPair<QByteArray, long>> writes() const
    {
        std::lock_guard lock(mMutex);
        return mWrites;
    }
    QByteArray bytes() const
    {
        QByteArray all;
        for (const auto &w : writes())
            all += w.first;
        return all;
    }

private:
    mutable std::mutex mMutex;
    QList<QPair<QByteArray, long>> mWrites;
};

std::shared_ptr<RecordingSocket> newSocket()
{
    return std::make_shared<RecordingSocket>();
}

// A message whose compact JSON text is exactly `size` bytes.
QVariantMap messageOfSize(int size)
{
    QVariantMap message{{"type", "Progress"}, {"data", QVariantMap{{"t", QString()}}}};
    const int bare = int(QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact).size());
    message["data"] = QVariantMap{{"t", QString(size - bare, 'x')}};
    return message;
}

// The registry only stores and hands out database controllers; a stand-in object is enough.
struct FakeDatabase {
    QString user;
    QString profile;
    bool dedup;
};

std::shared_ptr<DataBaseController> asController(const std::shared_ptr<FakeDatabase> &fake)
{
    return std::shared_ptr<DataBaseController>(fake, reinterpret_cast<DataBaseController *>(fake.get()));
}

const FakeDatabase *fakeOf(const std::shared_ptr<DataBaseController> &controller)
{
    return reinterpret_cast<const FakeDatabase *>(controller.get());
}

struct FakeServerDatabase {
    QString kind;
};

std::shared_ptr<QVServerDatabaseController> asMirror(const std::shared_ptr<FakeServerDatabase> &fake)
{
    return std::shared_ptr<QVServerDatabaseController>(fake,
                                                       reinterpret_cast<QVServerDatabaseController *>(fake.get()));
}

class FakeWrapper : public LocalQBDBQueueWrapper {
public:
    void updateLocalDatabase(const QVariantList &, int) override {}
    std::optional<QVariantList> selectQueryLocalDatabase(const QVariantMap &) override { return std::nullopt; }
};

class FakeManager : public LocalQuarvelDBManager {
public:
    void setIsDedupServer(bool isDedup) override { dedup = isDedup; }
    void setMIsLocalBackupRunning(bool) override {}
    void addBackedUpFile(const QVariantMap &) override {}
    void stopDBOperation() override {}
    bool dedup = false;
};

class FakeCleanup : public ArchiveCleanupController {
public:
    void setUserName(const QString &account) override { user = account; }
    void setProfileName(const QString &name) override { profile = name; }
    QString userName() const override { return user; }
    void setShouldStopCleanupOperation(bool value) override { stop = value; }
    QString user;
    QString profile;
    bool stop = false;
};

class FakeChannel : public ConnectedChannels {
public:
    void setStopOperation(bool value) override { stopped = value; }
    bool stopped = false;
};

class FakeTimer : public TimerData {
public:
    void setUsername(const QString &account) override { user = account; }
    void InvalidateTimerData() override { invalidated = true; }
    QString user;
    bool invalidated = false;
};

class FakeEnumeration : public DedupFileEnumeration {
public:
    bool isEnumerationProgress() const override { return true; }
    bool isSyncCheckDone() const override { return false; }
    bool isCdpChecksumIsInProgress() const override { return false; }
    int checksumCreationStatus() const override { return 3; }
    bool didSkipSyncCheck() const override { return false; }
};

class UserDSTest : public ::testing::Test {
protected:
    UserDSTest()
    {
        qputenv("ZP_CONSOLE_USER", "alice");
        resetRegistry();
        installEnumerationStateReader(*registry());
    }
    ~UserDSTest() override
    {
        resetRegistry();
        qunsetenv("ZP_CONSOLE_USER");
    }

    // The registry lives as long as the process: each case starts from, and leaves, one with no
    // bindings, no kept objects, no factories (theirs hold the case's locals) and its flags down.
    static void resetRegistry()
    {
        UserDS *r = registry();
        UserDSTestAccess::dropAllEntries(*r);
        r->setDatabaseControllerFactory({});
        r->setServerDatabaseControllerFactory({});
        r->setServerDatabaseUpdaterFactory({});
        r->setLocalQBDBQueueWrapperFactory({});
        r->setDBManagerFactory({});
        r->setLocalDBManagerFactory({});
        r->setThumbnailManagerFactory({});
        r->setArchiveCleanupControllerFactory({});
        r->setTimerDataFactory({});
        r->setNotificationPoster({});
        r->setEnumerationStateReader({});
        r->setShouldRecreateRepoDB(false);
        r->setShouldRecreateAccountDB(false);
        r->setShouldUpdateDedupType(false);
        r->setShouldSkipCacheDBCheck(false);
    }

    QString homeOf(const QString &profile) const { return homes.path() + "/" + profile; }
    // A per-profile file of the engine's table, in the profile's home folder.
    QString profileFile(const QString &key, const QString &profile, const QString &account) const
    {
        QString value = bundle.table().value(key).toString();
        if (value.startsWith("~"))
            value.replace(0, 1, homeOf(profile));
        else
            value.replace(value.indexOf("%@"), 2, homeOf(profile));
        if (value.contains("%@"))
            value.replace(value.indexOf("%@"), 2, account);
        QDir().mkpath(QFileInfo(value).absolutePath());
        return value;
    }

    QTemporaryDir homes;
    TestBundle bundle{MainBundle::Application::Engine, {{"ProfileHomeFolderPath", homes.path() + "/%@"}}};
};

} // namespace

TEST_F(UserDSTest, OneRegistryWhicheverThreadAsksFirst)
{
    std::vector<UserDS *> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = UserDS::userDsObject(); });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(std::set<UserDS *>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(UserDSTest, RegistrationBindsSocketsToProfiles)
{
    const auto client = newSocket();
    const auto monitor = newSocket();
    registry()->addEntryForUser("alice@example.com", "alice", client, true);
    registry()->addEntryForUser("other@example.com", "alice", monitor, false);
    // The later registration decides the profile's account.
    EXPECT_EQ(registry()->userLoggedInProfile("alice"), QString("other@example.com"));
    EXPECT_EQ(registry()->socketOnProfile("alice"), client);
    EXPECT_EQ(registry()->MonitorSocketOnProfile("alice"), monitor);
    EXPECT_EQ(registry()->profilesForUser("alice@example.com"), QSet<QString>{"alice"});
    EXPECT_EQ(registry()->getProfileUserDetails(), (QVariantMap{{"alice", "other@example.com"}}));

    // A sign-out lets the profile's applications go; its monitor stays.
    registry()->removeUserOnLogout("alice@example.com", "alice");
    EXPECT_EQ(registry()->socketOnProfile("alice"), nullptr);
    EXPECT_TRUE(registry()->socketsOnProfile("alice", true).isEmpty());
    EXPECT_EQ(registry()->MonitorSocketOnProfile("alice"), monitor);
    EXPECT_EQ(registry()->userLoggedInProfile("alice"), QString("other@example.com"));
    const QString trace = bundle.pathForKey("DaemonTraceFilePath");
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace("end", true);
    const QString text = readText(trace);
    EXPECT_TRUE(text.contains("Adding client socket for profile alice with port 50123"));
    EXPECT_TRUE(text.contains("Removing client socket for profile alice on logout"));
}

TEST_F(UserDSTest, MessagesToWindowedApplications)
{
    const auto alice = newSocket();
    const auto bob = newSocket();
    const auto carol = newSocket();
    registry()->addEntryForUser("shared@example.com", "alice", alice, true);
    registry()->addEntryForUser("shared@example.com", "bob", bob, true);
    registry()->addEntryForUser("carol@example.com", "carol", carol, true);
    const QVariantMap message{{"type", "operationProgress"}, {"data", QVariantMap{{"progressType", 1}}}};
    const QByteArray frame = UserDS::frameForMessage(message);

    // No profile: every profile signed in with the account.
    registry()->sendDataTagToProfileForUser(message, 7, QString(), "shared@example.com");
    EXPECT_EQ(alice->bytes(), frame);
    EXPECT_EQ(bob->bytes(), frame);
    EXPECT_TRUE(carol->writes().isEmpty());

    // A profile: only the console user's (alice), and only for the account signed in there.
    registry()->sendDataTagToProfileForUser(message, 7, "bob", "shared@example.com");
    EXPECT_EQ(alice->bytes(), frame + frame);
    EXPECT_EQ(bob->bytes(), frame);
    registry()->sendDataTagToProfileForUser(message, 7, "carol", "carol@example.com");
    EXPECT_TRUE(carol->writes().isEmpty());
}

TEST_F(UserDSTest, EveryApplicationAndMonitorOfAProfileIsServed)
{
    const auto window = newSocket();
    const auto helper = newSocket();
    const auto monitor = newSocket();
    const auto secondMonitor = newSocket();
    registry()->addEntryForUser("a@example.com", "alice", window, true);
    registry()->addEntryForUser("a@example.com", "alice", helper, true);
    registry()->addEntryForUser("a@example.com", "alice", monitor, false);
    registry()->addEntryForUser("a@example.com", "alice", secondMonitor, false);
    EXPECT_EQ(registry()->socketOnProfile("alice"), helper) << "the latest";

    const QVariantMap progress{{"type", "operationProgress"}, {"profileName", "alice"}};
    registry()->sendDataTagToProfileForUser(progress, 1, QString(), "a@example.com");
    registry()->sendDataTagToProfile(progress, 1, QString());
    registry()->sendProfileUserDetailsToMonitors(1);
    const QByteArray frame = UserDS::frameForMessage(progress);
    EXPECT_EQ(window->bytes(), frame);
    EXPECT_EQ(helper->bytes(), frame);
    EXPECT_EQ(monitor->writes().size(), 2);
    EXPECT_EQ(secondMonitor->bytes(), monitor->bytes());

    // A closed connection goes; the others stay. Signing out drops every application.
    registry()->removeSocket(helper);
    EXPECT_EQ(registry()->socketsOnProfile("alice", true), QList<UserDS::SocketPtr>{window});
    registry()->addEntryForUser("a@example.com", "alice", helper, true);
    registry()->removeUserOnLogout("a@example.com", "alice");
    EXPECT_TRUE(registry()->socketsOnProfile("alice", true).isEmpty());
    EXPECT_EQ(registry()->socketsOnProfile("alice", false).size(), 2);
}

// A socket whose peer may not act for the profile is never bound to it.
TEST_F(UserDSTest, SocketsOfAnotherUserAreNotBound)
{
    class Refusing : public RecordingSocket {
    public:
        bool mayActForProfile(const QString &profile) const override { return profile == "bob"; }
    };
    const auto socket = std::make_shared<Refusing>();
    registry()->addEntryForUser("a@example.com", "alice", socket, true);
    registry()->addEntryForUser("a@example.com", "alice", socket, false);
    EXPECT_TRUE(registry()->userLoggedInProfile("alice").isNull());
    EXPECT_EQ(registry()->socketOnProfile("alice"), nullptr);
    EXPECT_EQ(registry()->MonitorSocketOnProfile("alice"), nullptr);
    EXPECT_TRUE(registry()->socketsForAllMonitors().isEmpty());
    registry()->addEntryForUser("b@example.com", "bob", socket, true);
    EXPECT_EQ(registry()->socketOnProfile("bob"), socket);
}

TEST_F(UserDSTest, MessagesToMonitors)
{
    const QVariantMap message{{"type", "Refresh"}, {"data", QVariantMap()}};
    registry()->sendDataTagToProfile(message, 3, QString()); // nobody registered: nothing happens
    const auto first = newSocket();
    const auto second = newSocket();
    registry()->addEntryForUser("a@example.com", "alice", first, false);
    registry()->addEntryForUser("b@example.com", "bob", second, false);
    registry()->sendDataTagToProfile(message, 3, QString());
    EXPECT_EQ(first->bytes(), UserDS::frameForMessage(message));
    EXPECT_EQ(second->bytes(), first->bytes());
    registry()->sendDataTagToProfile(message, 3, "bob");
    EXPECT_EQ(first->writes().size(), 1);
    EXPECT_EQ(second->writes().size(), 2);
    // Each frame is one write, with the caller's tag.
    EXPECT_EQ(second->writes().at(1).first, UserDS::frameForMessage(message));
    EXPECT_EQ(second->writes().at(1).second, 3);
}

TEST_F(UserDSTest, FrameOfA300ByteMessageOverTcp)
{
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket monitor;
    monitor.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket *engineSide = server.nextPendingConnection();
    ASSERT_TRUE(monitor.waitForConnected(5000));

    registry()->addEntryForUser("alice@example.com", "alice", std::make_shared<TcpMessageSocket>(engineSide),
                                false);
    const QVariantMap message = messageOfSize(300);
    registry()->sendDataTagToProfile(message, 1, QString());
    engineSide->flush();

    QByteArray received;
    while (received.size() < 308 && monitor.waitForReadyRead(5000))
        received += monitor.readAll();
    ASSERT_EQ(received.size(), 308);
    EXPECT_EQ(received.left(8), QByteArray::fromHex("2C01000000000000"));
    EXPECT_EQ(QJsonDocument::fromJson(received.mid(8)).toVariant().toMap(), message);
}

TEST_F(UserDSTest, FramesFromManyThreadsNeverInterleave)
{
    const auto socket = newSocket();
    registry()->addEntryForUser("alice@example.com", "alice", socket, false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                registry()->sendDataTagToProfile(messageOfSize(40 + t * 17), t, QString());
        });
    }
    for (auto &t : threads)
        t.join();
    const auto writes = socket->writes();
    ASSERT_EQ(writes.size(), 8 * 50);
    for (const auto &write : writes) {
        ASSERT_GE(write.first.size(), 8);
        EXPECT_EQ(qFromLittleEndian<quint64>(write.first.constData()), quint64(write.first.size() - 8));
        EXPECT_EQ(write.first.size() - 8, 40 + write.second * 17);
    }
}

TEST_F(UserDSTest, AccountTypes)
{
    // The account information and the deduplication setting are the files of a profile signed in
    // with the account.
    const AccountInformation::SignedIn signedIn("alice");
    // Nothing known yet: 2, and asked again next time.
    EXPECT_EQ(registry()->typeOfUser("new@example.com"), AccountType::Dedup);
    ASSERT_TRUE(AccountInformation::write("new@example.com", QVariantMap{{"dedup", "off"}}, "alice"));
    EXPECT_EQ(registry()->typeOfUser("new@example.com"), AccountType::Plain);
    // Cached from then on, whatever the files say.
    ASSERT_TRUE(AccountInformation::write("new@example.com", QVariantMap{{"dedup", "on"}}, "alice"));
    EXPECT_EQ(registry()->typeOfUser("new@example.com"), AccountType::Plain);
    EXPECT_FALSE(registry()->isDedupServerForUserName("new@example.com"));

    struct Case {
        QString account;
        QVariantMap userInfo;      // not written when empty
        QVariantMap dedupSettings; // not written when empty
        QVariantMap loginDetails;  // in the console user's home; not written when empty
        int expected;
        bool cached;
    };
    const QList<Case> cases = {
        {"on@example.com", {{"dedup", "on"}}, {}, {}, 2, true},
        {"setting@example.com", {{"dedup", "off"}}, {{"deduplicationEnabled", true}}, {}, 1, true},
        {"settingoff@example.com", {{"dedup", "on"}}, {{"deduplicationEnabled", false}}, {}, 2, true},
        {"old@example.com", {{"accstat", "A"}}, {}, {}, 0, false},
        {"rsync@example.com", {}, {}, {{"Username", "rsync"}}, 3, true},
        {"vorn@example.com", {}, {}, {{"isVorn", true}, {"dedup", "on"}}, 2, true},
        {"vornoff@example.com", {}, {}, {{"isVorn", true}, {"dedup", "off"}}, 0, true},
        {"vornnone@example.com", {}, {}, {{"isVorn", true}}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.account.toStdString());
        if (!c.userInfo.isEmpty()) {
            ASSERT_TRUE(AccountInformation::write(c.account, c.userInfo, "alice"));
        }
        if (!c.dedupSettings.isEmpty()) {
            ASSERT_TRUE(
                PropertyList::write(profileFile("DeduplicationSettingFilePath", "alice", c.account), c.dedupSettings));
        }
        if (!c.loginDetails.isEmpty()) {
            ASSERT_TRUE(
                PropertyList::write(profileFile("LoginDetailsFilePath", "alice", c.account), c.loginDetails));
        }
        EXPECT_EQ(registry()->typeOfUser(c.account), AccountType(c.expected));
        // A changed file shows whether the answer was cached.
        ASSERT_TRUE(AccountInformation::write(c.account, QVariantMap{{"dedup", "on"}}, "alice"));
        QFile::remove(profileFile("DeduplicationSettingFilePath", "alice", c.account));
        EXPECT_EQ(registry()->typeOfUser(c.account), c.cached ? AccountType(c.expected) : AccountType::Dedup);
    }

    // A user-information file that is not a property list counts as no information.
    ASSERT_TRUE(AccountInformation::write("broken@example.com", QVariantMap(), "alice"));
    writeBytes(AccountInformation::path("broken@example.com", "alice"), "not a plist");
    EXPECT_EQ(registry()->typeOfUser("broken@example.com"), AccountType::Dedup);
}

TEST_F(UserDSTest, StoredTypesChangeOnlyWhenAllowed)
{
    registry()->setUserType(AccountType::Plain, "a@example.com");
    registry()->setUserType(AccountType::Dedup, "a@example.com");
    EXPECT_EQ(registry()->typeOfUser("a@example.com"), AccountType::Plain);
    registry()->setShouldUpdateDedupType(true);
    registry()->setUserType(AccountType::Dedup, "a@example.com");
    registry()->setShouldUpdateDedupType(false);
    EXPECT_EQ(registry()->typeOfUser("a@example.com"), AccountType::Dedup);
    EXPECT_TRUE(registry()->isDedupServerForUserName("a@example.com"));
}

TEST_F(UserDSTest, StoragePortAndComputerFolderName)
{
    EXPECT_EQ(registry()->getVornSrvPort("alice"), QString("443"));
    ASSERT_TRUE(PropertyList::write(profileFile("LastUserLoginDetailsFilePath", "alice", ""),
                                    QVariantMap{{"vornsrvrport", "4437"}}));
    EXPECT_EQ(registry()->getVornSrvPort("alice"), QString("4437"));
    EXPECT_EQ(registry()->getVornSrvPort("bob"), QString("443"));

    writeBytes(bundle.pathForKey("MachineInfoFilePath"), "PRETTY_HOSTNAME=\"Studio Mac\"\n");
    EXPECT_EQ(registry()->currentMPCNameForUser("alice@example.com"), QString("StudioMac"));
    ASSERT_TRUE(PropertyList::write(
        bundle.pathForKey("MultiplePCStateFilePath"),
        QVariantMap{{"alice@example.com", QVariantMap{{"MultipleMacFolderName", "Office"}}}}));
    EXPECT_EQ(registry()->currentMPCNameForUser("alice@example.com"), QString("Office"));
    EXPECT_EQ(registry()->currentMPCNameForUser("bob@example.com"), QString("StudioMac"));
}

TEST_F(UserDSTest, DatabaseControllersAreMadeOncePerUserAndProfile)
{
    EXPECT_EQ(registry()->dbControllerForUser("a@example.com", "alice"), nullptr); // no factory yet
    std::atomic<int> made{0};
    registry()->setDatabaseControllerFactory(
        [&made](const QString &user, const QString &profile, bool dedup) {
            ++made;
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // opening takes a while
            return asController(std::make_shared<FakeDatabase>(FakeDatabase{user, profile, dedup}));
        });
    registry()->setUserType(AccountType::Dedup, "a@example.com");

    std::vector<std::shared_ptr<DataBaseController>> seen(16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back(
            [&seen, i] { seen[i] = registry()->dbControllerForUser("a@example.com", "alice"); });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(made, 1);
    for (const auto &controller : seen)
        EXPECT_EQ(controller, seen.front());
    EXPECT_EQ(fakeOf(seen.front())->user, QString("a@example.com"));
    EXPECT_EQ(fakeOf(seen.front())->profile, QString("alice"));
    EXPECT_TRUE(fakeOf(seen.front())->dedup);

    const auto other = registry()->dbControllerForUser("a@example.com", "bob");
    EXPECT_NE(other, seen.front());
    EXPECT_EQ(made, 2);
    registry()->setUserType(AccountType::Plain, "b@example.com");
    EXPECT_FALSE(fakeOf(registry()->dbControllerForUser("b@example.com", "alice"))->dedup);
}

TEST_F(UserDSTest, ServerMirrorsAreKeptUntilARebuildIsAsked)
{
    std::vector<std::shared_ptr<FakeServerDatabase>> made;
    registry()->setServerDatabaseControllerFactory([&made](const QString &, const QString &, bool repository) {
        made.push_back(std::make_shared<FakeServerDatabase>(
            FakeServerDatabase{repository ? QString("repo") : QString("account")}));
        return asMirror(made.back());
    });
    const auto account = registry()->serverAccountDatabaseControllerForUser("a@example.com", "alice");
    EXPECT_EQ(registry()->serverAccountDatabaseControllerForUser("a@example.com", "bob"), account);
    EXPECT_EQ(made.front()->kind, QString("account"));
    const auto repo = registry()->serverRepoDatabaseControllerForUser("a@example.com", "alice");
    EXPECT_NE(repo, account);
    EXPECT_EQ(made.back()->kind, QString("repo"));

    registry()->setShouldRecreateAccountDB(true);
    const auto rebuilt = registry()->serverAccountDatabaseControllerForUser("a@example.com", "alice");
    EXPECT_NE(rebuilt, account);
    EXPECT_FALSE(registry()->shouldRecreateAccountDB());
    EXPECT_EQ(registry()->serverAccountDatabaseControllerForUser("a@example.com", "alice"), rebuilt);
    EXPECT_EQ(registry()->serverRepoDatabaseControllerForUser("a@example.com", "alice"), repo);

    // A profile and an account whose joined key reads like a mirror's stay apart from it.
    registry()->setDatabaseControllerFactory([](const QString &user, const QString &profile, bool dedup) {
        return asController(std::make_shared<FakeDatabase>(FakeDatabase{user, profile, dedup}));
    });
    registry()->setUserType(AccountType::Plain, "accountDB");
    registry()->dbControllerForUser("accountDB", "a@example.com");
    EXPECT_EQ(registry()->serverAccountDatabaseControllerForUser("a@example.com", "alice"), rebuilt);
}

TEST_F(UserDSTest, ListingObjects)
{
    int wrappers = 0;
    registry()->setLocalQBDBQueueWrapperFactory([&wrappers](const QString &, bool, const QString &) {
        ++wrappers;
        return std::make_shared<FakeWrapper>();
    });
    const QString dbPath = bundle.root() + "/listing.db";
    writeBytes(dbPath, "db");
    const auto wrapper = registry()->getLocalQBDBQueueWrapperObject(dbPath, false, {});
    EXPECT_EQ(registry()->getLocalQBDBQueueWrapperObject(dbPath, false, {}), wrapper);
    QFile::remove(dbPath);
    EXPECT_NE(registry()->getLocalQBDBQueueWrapperObject(dbPath, false, {}), wrapper);
    EXPECT_EQ(wrappers, 2);

    registry()->setDBManagerFactory([] { return std::make_shared<FakeManager>(); });
    registry()->setLocalDBManagerFactory([] { return std::make_shared<FakeManager>(); });
    registry()->setUserType(AccountType::DedupDBFetch, "d@example.com");
    const auto online = registry()->dbManagerForUser("d@example.com", false);
    const auto local = registry()->dbManagerForUser("d@example.com", true);
    EXPECT_NE(online, local);
    EXPECT_NE(std::dynamic_pointer_cast<LocalQuarvelDBManager>(local), nullptr);
    EXPECT_TRUE(std::static_pointer_cast<FakeManager>(online)->dedup);
    EXPECT_EQ(registry()->dbManagerForUser("d@example.com", true), local);

    // Signed in on two profiles: the managers stay; on one: they go.
    registry()->addEntryForUser("d@example.com", "alice", newSocket(), true);
    registry()->addEntryForUser("d@example.com", "bob", newSocket(), true);
    registry()->removeDBManagerForUser("d@example.com");
    EXPECT_EQ(registry()->dbManagerForUser("d@example.com", false), online);
    registry()->setUserType(AccountType::Plain, "e@example.com");
    const auto single = registry()->dbManagerForUser("e@example.com", false);
    registry()->addEntryForUser("e@example.com", "carol", newSocket(), true);
    registry()->removeDBManagerForUser("e@example.com");
    EXPECT_NE(registry()->dbManagerForUser("e@example.com", false), single);
}

TEST_F(UserDSTest, CleanupControllerOfAnotherAccountIsStopped)
{
    registry()->setArchiveCleanupControllerFactory([] { return std::make_shared<FakeCleanup>(); });
    const auto first =
        std::static_pointer_cast<FakeCleanup>(registry()->getArchiveControllerForProfile("alice", "a"));
    EXPECT_EQ(first->user, QString("a"));
    EXPECT_EQ(first->profile, QString("alice"));
    EXPECT_EQ(registry()->getArchiveControllerForProfile("alice", "a"), first);
    const auto second = registry()->getArchiveControllerForProfile("alice", "b");
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->stop);
}

TEST_F(UserDSTest, OperationsEnumerationTimersAndChannels)
{
    registry()->addOperation("IntBackup", nullptr, "a", "alice");
    registry()->addOperation("IntRestore", nullptr, "a", "alice");
    EXPECT_EQ(registry()->operationsRunningForUser("a"), (QStringList{"IntBackup", "IntRestore"}));
    EXPECT_TRUE(registry()->doesOperation("IntBackup", "a"));
    registry()->removeOperation("IntBackup", "a", "alice");
    EXPECT_FALSE(registry()->doesOperation("IntBackup", "a"));

    // Without an enumeration controller: not enumerating, sync done and skipped, checksums busy.
    EXPECT_FALSE(registry()->isEnumerationInProgressForUser("a", "alice", "Online"));
    EXPECT_TRUE(registry()->isSyncCheckDoneForUser("a", "alice", "Online"));
    EXPECT_TRUE(registry()->didSkipSyncForUser("a", "alice", "Online"));
    EXPECT_TRUE(registry()->isCdpChecksumInProgress("a", "alice", "Online"));
    EXPECT_EQ(registry()->isChecksumInsertionInProgressForUser("a", "alice", "Online"), 0);
    registry()->addEnumerationController(std::make_shared<FakeEnumeration>(), "alice", "a", "Online");
    EXPECT_TRUE(registry()->isEnumerationInProgressForUser("someone", "alice", "Online"));
    EXPECT_FALSE(registry()->isSyncCheckDoneForUser("a", "alice", "Online"));
    EXPECT_EQ(registry()->isChecksumInsertionInProgressForUser("a", "alice", "Online"), 3);
    EXPECT_FALSE(registry()->isEnumerationInProgressForUser("a", "alice", "Local"));
    registry()->removeEnumerationControllerForProfile("alice", "Online");
    EXPECT_FALSE(registry()->isEnumerationInProgressForUser("a", "alice", "Online"));

    registry()->setTimerDataFactory([] { return std::make_shared<FakeTimer>(); });
    const auto timer = std::static_pointer_cast<FakeTimer>(
        registry()->createTimerDataWithDetailsAndAdd({{"profileName", "alice"}, {"userName", "a"}}));
    EXPECT_EQ(timer->user, QString("a"));
    EXPECT_EQ(registry()->GetTimerDataForProfileName("alice"), timer);
    registry()->RemoveTimerDataForProfile("alice");
    EXPECT_TRUE(timer->invalidated);
    EXPECT_EQ(registry()->GetTimerDataForProfileName("alice"), nullptr);

    const auto oldChannel = std::make_shared<FakeChannel>();
    const auto newChannel = std::make_shared<FakeChannel>();
    registry()->addConnChannel(oldChannel, "alice");
    registry()->addConnChannel(newChannel, "alice");
    EXPECT_TRUE(oldChannel->stopped);
    EXPECT_FALSE(newChannel->stopped);
    EXPECT_EQ(registry()->connChannelForProfile("alice"), newChannel);
}

TEST_F(UserDSTest, KeptEnumerationReadsAsNoneWithoutItsReader)
{
    registry()->setEnumerationStateReader(nullptr);
    registry()->addEnumerationController(std::make_shared<FakeEnumeration>(), "alice", "a", "Online");
    EXPECT_FALSE(registry()->isEnumerationInProgressForUser("a", "alice", "Online"));
    EXPECT_TRUE(registry()->isSyncCheckDoneForUser("a", "alice", "Online"));
    EXPECT_EQ(registry()->isChecksumInsertionInProgressForUser("a", "alice", "Online"), 0);
}

TEST_F(UserDSTest, SubAccountsAndBlockedProfiles)
{
    registry()->addSubaccountName("sub", "alice", "parent");
    registry()->addSubaccountName("sub", "bob", "parent");
    registry()->addSubaccountName("sub2", "alice", QString()); // no parent: nothing
    EXPECT_EQ(registry()->addedSubAccountsForParentAccount("parent"), QSet<QString>{"sub"});
    EXPECT_EQ(registry()->profilesForSubAccount("sub"), (QSet<QString>{"alice", "bob"}));
    EXPECT_TRUE(registry()->profilesForSubAccount("sub2").isEmpty());
    registry()->removeSubaccountNameForProfileForParentAccount("sub", "alice", "parent");
    EXPECT_EQ(registry()->profilesForSubAccount("sub"), QSet<QString>{"bob"});
    registry()->removeSubaccountNameForParentAccount("sub", "parent");
    EXPECT_TRUE(registry()->adminUsers().isEmpty());
    EXPECT_TRUE(registry()->adminConsoleUserProfiles().isEmpty());

    QList<QVariantMap> posted;
    registry()->setNotificationPoster([&posted](const QString &name, const QVariantMap &info) {
        EXPECT_EQ(name, QString("logOperationStatus"));
        posted.append(info);
    });
    registry()->blockForProfile("alice", true, "a");
    EXPECT_EQ(registry()->profileBlockStatus(), (QMap<QString, bool>{{"alice", true}}));
    registry()->blockForProfile("alice", false, "a");
    EXPECT_TRUE(registry()->profileBlockStatus().isEmpty());
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted.front(),
              (QVariantMap{{"Type", "BlockProfile"}, {"ProfileName", "alice"}, {"UserName", "a"}}));
}
