#include "engine/remote/ConsoleSession.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"
#include "common/utility/urlEncode.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/WebSocketChannelConnection.h"
#include "tests/engine/remote/ConsoleFixture.h"
#include "tests/support/TestUsers.h"
#include "tests/support/WebSocketChannelConnectionTestAccess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace {

class RecordingServices : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &details) override
    {
        std::lock_guard lock(mLock);
        operations.append(details);
    }
    void sendToProfile(const QVariantMap &message, int, const QString &, const QString &, bool toMonitor) override
    {
        std::lock_guard lock(mLock);
        (toMonitor ? toMonitors : toApplications).append(message);
    }
    bool isNetworkReachable() const override { return true; }
    QList<QVariantMap> recordedOperations() const
    {
        std::lock_guard lock(mLock);
        return operations;
    }

    mutable std::mutex mLock;
    QList<QVariantMap> operations;
    QList<QVariantMap> toApplications;
    QList<QVariantMap> toMonitors;
};

class ConsoleSessionTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        services = std::make_shared<RecordingServices>();
        RemoteEngineServices::install(services);
        profile = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    }
    void TearDown() override
    {
        if (session)
            session->setStopOperation(true);
        session.reset();
        // The start's store writes end while the service still runs.
        QThreadPool::globalInstance()->waitForDone();
        SettingsStoreTransport::inOrder().sync([] {});
        RemoteEngineServices::install(nullptr);
    }

    QVariantMap extraOverrides() const override
    {
        return {{QStringLiteral("LoginDetailsFilePath"), logins.path() + QStringLiteral("/%@/LoginDetails.plist")}};
    }

    void startSession(const QString &sessionProfile)
    {
        // The account's sign-in details ask for the web-socket server.
        const QString details = QDir::cleanPath(logins.path() + QLatin1Char('/') +
                                                SystemLocations::homeDirectoryForProfile(sessionProfile) +
                                                QStringLiteral("/LoginDetails.plist"));
        QDir().mkpath(QFileInfo(details).absolutePath());
        ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("remote_manage_websock_server"), QStringLiteral("yes")}}));
        session = ConsoleSession::create();
        session->setReconnectDelay(std::chrono::milliseconds(200));
        session->setParams({{QStringLiteral("userName"), QLatin1String(kUser)},
                            {QStringLiteral("profileName"), sessionProfile},
                            {QStringLiteral("passwd"), encryptedString(QLatin1String(kPassword))},
                            {QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                            {QStringLiteral("disableState"), false},
                            {QStringLiteral("RemoteServerTime"),
                             urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch())}});
        ASSERT_TRUE(ConsoleStandin::waitFor([&] {
            return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
        }));
    }

    QTemporaryDir logins;
    std::shared_ptr<RecordingServices> services;
    std::shared_ptr<ConsoleSession> session;
    QString profile;
};

TEST_F(ConsoleSessionTest, ATreeViewRequestIsAnsweredWithTheFolderEntries)
{
    startSession(profile);
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Photos")));
    QFile file(folder.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const QVariantMap answer = ask(profile, QStringLiteral("treeview"), {{QStringLiteral("name"), folder.path()}});
    QStringList paths;
    for (const QVariant &entry : answer.value(QStringLiteral("content")).toList())
        paths.append(entry.toMap().value(QStringLiteral("path")).toString());
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("Photos"), QStringLiteral("notes.txt")}));

    const QVariantMap time = ask(profile, QStringLiteral("info"), {{QStringLiteral("cmd"), QStringLiteral("getsystime")}});
    EXPECT_FALSE(time.value(QStringLiteral("content")).toString().isEmpty());
}

TEST_F(ConsoleSessionTest, AConsoleRestoreReachesTheRoutingAsTheConsolesAndAStopToo)
{
    startSession(profile);
    QTemporaryDir destination;
    const QString message = QStringLiteral(R"({"channeltype":"restore","content":{"path":"%1","content":"/home/x/docs/\r\n/home/x/docs/a.txt:12"}})")
                                .arg(destination.path());
    ASSERT_EQ(console->run({QStringLiteral("--user"), QLatin1String(kUser), QStringLiteral("--message"), message,
                            QStringLiteral("--message"),
                            QStringLiteral(R"({"channeltype":"restorestop","content":{"prgtype":3}})"),
                            QStringLiteral("--wait"), QStringLiteral("1")}),
              0);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return services->recordedOperations().size() == 2; }));
    const QVariantMap start = services->recordedOperations().at(0);
    EXPECT_EQ(start.value(QStringLiteral("actionType")).toInt(), 0);
    EXPECT_EQ(start.value(QStringLiteral("operationType")).toInt(), 2);
    EXPECT_EQ(start.value(QStringLiteral("profileName")).toString(), profile);
    const QVariantMap data = start.value(QStringLiteral("operationData")).toMap();
    EXPECT_TRUE(data.value(QStringLiteral("isRemoteAction")).toBool());
    EXPECT_EQ(data.value(QStringLiteral("restoreLocation")).toString(), destination.path());
    const QVariantMap stop = services->recordedOperations().at(1);
    EXPECT_EQ(stop.value(QStringLiteral("actionType")).toInt(), 3);
    EXPECT_EQ(stop.value(QStringLiteral("operationType")).toInt(), 2);

    const QVariantMap path = ask(profile, QStringLiteral("getpath"), {});
    EXPECT_EQ(path.value(QStringLiteral("content")).toMap().value(QStringLiteral("path")).toString(), destination.path());
}

// A profile without logs still fills the console's log table, with an empty list: the console then
// shows no logs instead of the ones it had before.
TEST_F(ConsoleSessionTest, AProfileWithoutLogsSendsAnEmptyLogList)
{
    startSession(profile);
    session->addLogChangesToPersistentQueue();
    session->updatePersistentStorage(false);
    const auto logLists = [&] {
        QStringList found;
        for (const QVariantMap &entry : console->journal(QStringLiteral("store-requests.jsonl"))) {
            const QVariantMap request = entry.value(QStringLiteral("request")).toMap();
            if (request.value(QStringLiteral("table")).toString() == QLatin1String("logs"))
                for (const QVariant &row : request.value(QStringLiteral("content")).toList())
                    found << row.toMap().value(QStringLiteral("logdata")).toString();
        }
        return found;
    };
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !logLists().isEmpty(); }));
    EXPECT_EQ(logLists().first(), QStringLiteral("[]"));
}

TEST_F(ConsoleSessionTest, ARestoreIntoAFolderTheProfilesUserMayNotWriteIsRefused)
{
    std::optional<TestUser> owner;
    std::optional<TestUser> other;
    QString why;
    if (!TestUsers::both(&owner, &other, &why))
        GTEST_SKIP() << "needs root and two ordinary users: " << why.toStdString();
    startSession(owner->name);
    QTemporaryDir root;
    const QString foreign = root.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*other, foreign));
    TestUsers::allowTraversal(root.path());
    const QString message = QStringLiteral(R"({"channeltype":"restore","content":{"path":"%1","content":"/a.txt"}})").arg(foreign);
    ASSERT_EQ(console->run({QStringLiteral("--user"), QLatin1String(kUser), QStringLiteral("--profile"), owner->name,
                            QStringLiteral("--message"), message, QStringLiteral("--message"),
                            QStringLiteral(R"({"channeltype":"restorestop","content":{"prgtype":1}})"),
                            QStringLiteral("--wait"), QStringLiteral("1")}),
              0);
    // The stop sent after it arrives; the restore never does.
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !services->recordedOperations().isEmpty(); }));
    ASSERT_EQ(services->recordedOperations().size(), 1);
    EXPECT_EQ(services->recordedOperations().first().value(QStringLiteral("actionType")).toInt(), 3);
}

} // namespace

namespace {

QList<QVariantMap> storedDevices(const LoopbackService &service, const QString &account)
{
    QFile file(service.storeDir() + QStringLiteral("/console/db/") + account + QStringLiteral("/userinformation.json"));
    QList<QVariantMap> rows;
    if (file.open(QIODevice::ReadOnly))
        for (const QVariant &row : QJsonDocument::fromJson(file.readAll()).toVariant().toList())
            rows.append(row.toMap());
    return rows;
}

TEST_F(ConsoleSessionTest, TheComputerRegistersOnStartAndOnEverySwitchOfTheConsole)
{
    startSession(profile);
    QList<QVariantMap> rows = storedDevices(service, QLatin1String(kUser));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("cname")).toString(), QLatin1String(kUser));
    EXPECT_EQ(rows[0].value(QStringLiteral("pname")).toString(), profile);
    EXPECT_EQ(rows[0].value(QStringLiteral("mid")).toString(), session->macID());
    EXPECT_EQ(rows[0].value(QStringLiteral("ver")).toString(), QStringLiteral("vorn006"));
    // The session's own record leaves the switch to the console, and the store socket adds the build.
    EXPECT_EQ(rows[0].value(QStringLiteral("dk")).toString(), QString());
    EXPECT_EQ(rows[0].value(QStringLiteral("AddField4")).toString(), QStringLiteral("0"));
    EXPECT_TRUE(rows[0].contains(QStringLiteral("appver")));
    EXPECT_EQ(rows[0].value(QStringLiteral("dedup")).toString(), QStringLiteral("no"));

    // Off: recorded as disabled and the socket goes; on again: enabled and connected.
    session->enableRemoteManage(false);
    EXPECT_EQ(session->socket(), nullptr);
    session->enableRemoteManage(false); // no change, no record
    session->enableRemoteManage(true);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
    }));
    rows = storedDevices(service, QLatin1String(kUser));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].value(QStringLiteral("dk")).toString(), QStringLiteral("1"));
    EXPECT_EQ(rows[2].value(QStringLiteral("dk")).toString(), QStringLiteral("0"));
}

// A switch-off the console orders closes the socket and writes no record back to the store: the
// console knows already, and such a record would carry an empty block field over the order's block.
TEST_F(ConsoleSessionTest, AConsoleOrderedSwitchOffClosesTheSocketWithoutARecordOfItsOwn)
{
    startSession(profile);
    ASSERT_EQ(storedDevices(service, QLatin1String(kUser)).size(), 1);
    session->consoleMessage(
        {{QStringLiteral("channeltype"), QStringLiteral("startstop")},
         {QStringLiteral("content"), QVariantMap{{QStringLiteral("dk"), QStringLiteral("1")}}}});
    EXPECT_EQ(session->socket(), nullptr);
    EXPECT_TRUE(session->disableState());
    EXPECT_EQ(storedDevices(service, QLatin1String(kUser)).size(), 1);
}

TEST_F(ConsoleSessionTest, ABackupStartedOnTheConsoleReachesTheRoutingAsTheConsoles)
{
    startSession(profile);
    // The page's first call is answered, then the online set is pushed unasked.
    EXPECT_FALSE(ask(profile, QStringLiteral("info"), {{QStringLiteral("firstcall"), 1}, {QStringLiteral("cmd"), QStringLiteral("getsystime")}})
                     .isEmpty());
    const QString start = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("channeltype"), QStringLiteral("progress")},
                                  {QStringLiteral("content"),
                                   QJsonObject{{QStringLiteral("backupsetname"), QStringLiteral("Default BackupSet_") + profile}}}})
            .toJson(QJsonDocument::Compact));
    ASSERT_EQ(console->run({QStringLiteral("--user"), QLatin1String(kUser), QStringLiteral("--profile"), profile,
                            QStringLiteral("--message"), start, QStringLiteral("--wait"), QStringLiteral("1")}),
              0);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return !services->recordedOperations().isEmpty(); }));
    const QVariantMap operation = services->recordedOperations().first();
    EXPECT_EQ(operation.value(QStringLiteral("operationType")).toInt(), 0);
    EXPECT_EQ(operation.value(QStringLiteral("operationDetailedType")).toInt(), 0);
    EXPECT_EQ(operation.value(QStringLiteral("userName")).toString(), QLatin1String(kUser));
    EXPECT_TRUE(operation.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("isRemoteAction")).toBool());
    // The online set went out after the answer, with the dummy browser identifier.
    bool setPushed = false;
    for (const QVariantMap &entry : console->journal(QStringLiteral("pushed.jsonl"))) {
        const QVariantMap message = entry.value(QStringLiteral("message")).toMap();
        if (message.value(QStringLiteral("channeltype")).toString() == QLatin1String("defaultbackupset"))
            setPushed = message.value(QStringLiteral("bid")).toString() == QLatin1String("dummy");
    }
    EXPECT_TRUE(setPushed);
}

} // namespace

namespace {

// Items queued while the network is away are neither sent nor lost: the first drain after it
// returned sends them all, oldest first.
TEST_F(ConsoleSessionTest, ItemsQueuedOfflineGoOutOldestFirstOnceTheNetworkReturned)
{
    startSession(profile);
    const auto storedSettings = [&] {
        QList<int> order;
        for (const QVariantMap &entry : console->journal(QStringLiteral("store-requests.jsonl"))) {
            const QVariantMap request = entry.value(QStringLiteral("request")).toMap();
            if (request.value(QStringLiteral("table")).toString() != QLatin1String("settings"))
                continue;
            const QVariant content = request.value(QStringLiteral("content"));
            const QVariantMap item = content.typeId() == QMetaType::QVariantList ? content.toList().value(0).toMap() : content.toMap();
            order.append(item.value(QStringLiteral("n")).toInt());
        }
        return order;
    };

    session->networkReachability({{QStringLiteral("Rechability"), 0}});
    for (int n = 1; n <= 3; ++n) {
        session->requestQueue().enqueue(QStringLiteral("Settings"), QVariantMap{{QStringLiteral("n"), n}});
        session->updatePersistentStorage(false);
    }
    EXPECT_EQ(session->requestQueue().size(), 3);
    EXPECT_TRUE(storedSettings().isEmpty());

    session->networkReachability({{QStringLiteral("Rechability"), 1}});
    session->updatePersistentStorage(false);
    EXPECT_EQ(session->requestQueue().size(), 0);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return storedSettings().size() == 3; }));
    // In order: an older item landing last would leave the store with stale settings.
    EXPECT_EQ(storedSettings(), (QList<int>{1, 2, 3}));
}

} // namespace
