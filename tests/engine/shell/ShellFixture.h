#pragma once

#include "tests/support/LinkFrame.h"
#include "tests/support/EventWait.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/SessionUploadsEnd.h"
#include "tests/support/TestBundle.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ArchiveCleanupDBRecreateController.h"
#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyTransferDriver.h"
#include "engine/remote/RemoteAccessControl.h"
#include "engine/scheduler/SchedulerOperations.h"
#include "engine/shell/BackupTimerMessages.h"
#include "engine/shell/ClientBindingMessages.h"
#include "engine/shell/ControllerSupport.h"
#include "engine/shell/CoreOperationRouting.h"
#include "engine/shell/DeduplicationChecks.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/LocalMessageConnection.h"
#include "engine/shell/LegacyJobMessages.h"
#include "engine/shell/PerAccountRequests.h"
#include "engine/shell/ProfileAccounts.h"
#include "engine/shell/StopOperations.h"
#include "common/platform/TcpPeerCredentials.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/PropertyList.h"
#include "tests/support/TestApplication.h"
#include "tests/support/UserDSTestAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <atomic>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace shelltest {

// Runs the main thread's events until the condition holds or the time is up.
inline bool pumpUntil(const std::function<bool()> &condition, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        zptest::serveEvents();
    }
    return true;
}

// The account running the tests: the one profile its clients may always bind.
inline QString selfName()
{
    return TcpPeerCredentials::userNameForUid(::geteuid());
}

// The profile the tests bind as the console user's: "alice" when root runs them (root's clients
// may bind any profile), the running user's own otherwise (an ordinary user's clients bind only
// their own, and cases with several users' profiles skip).
inline QString ownProfile()
{
    return ::geteuid() == 0 ? QStringLiteral("alice") : selfName();
}

// The engine's daemon trace so far, flushed first.
inline QString daemonTrace(const TestBundle &bundle)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("--"), true);
    QFile file(bundle.pathForKey("DaemonTraceFilePath"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline void pumpFor(int milliseconds)
{
    pumpUntil([] { return false; }, milliseconds);
}

// Every timer of this thread started before now for at most `milliseconds` has fired: Qt fires due
// timers in the order they fall due, and one started now for twice as long falls due after them
// (a coarse timer moves by 5% at most).
inline bool timersDue(int milliseconds)
{
    const auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(2 * milliseconds, [fired] { *fired = true; });
    return pumpUntil([fired] { return *fired; }, 2 * milliseconds + 15000);
}

// Forks a client that drops to the given uid and gid, connects to the engine's port on loopback,
// writes the frames and reads until the link closes; the caller kills and reaps it. Only system
// calls run in the child: the parent's threads are gone in that copy.
inline pid_t sendAsOtherUser(uid_t uid, gid_t gid, quint16 port, const QByteArray &frames)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    if (::setgid(gid) != 0 || ::setuid(uid) != 0)
        ::_exit(2);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        ::_exit(3);
    if (::write(fd, frames.constData(), size_t(frames.size())) != frames.size())
        ::_exit(4);
    char buffer[256];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::_exit(0);
}

inline QByteArray frameOf(const QByteArray &body)
{
    return LinkFrame::encode(body);
}

inline QByteArray frameOf(const QString &type, const QVariant &data)
{
    return LinkFrame::encode(type, data);
}

// One client of the engine, on the main thread like the engine's own sockets.
class Client {
public:
    explicit Client(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket.waitForConnected(5000));
    }
    void sendRaw(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    void send(const QString &type, const QVariant &data) { sendRaw(frameOf(type, data)); }

    // Every whole frame received so far, decoded.
    QList<QVariantMap> frames()
    {
        received += socket.readAll();
        QList<QVariantMap> result;
        qsizetype at = 0;
        while (received.size() - at >= 8) {
            const quint64 length = qFromLittleEndian<quint64>(received.constData() + at);
            if (quint64(received.size() - at - 8) < length)
                break;
            QJsonParseError error{};
            const QJsonDocument document =
                QJsonDocument::fromJson(received.mid(at + 8, qsizetype(length)), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << "a frame that is not whole JSON";
            result.append(document.toVariant().toMap());
            at += 8 + qsizetype(length);
        }
        return result;
    }
    bool waitForFrames(int count, int milliseconds = 5000)
    {
        return pumpUntil([&] { return frames().size() >= count; }, milliseconds);
    }
    bool waitForDisconnect(int milliseconds = 5000)
    {
        return pumpUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, milliseconds);
    }

    // Waits for the frame `marker` and takes it out of what was received, so that the frames the
    // test looks at are the engine's own.
    bool waitForMarker(const QByteArray &marker, int milliseconds = 5000)
    {
        const bool seen = pumpUntil(
            [&] {
                received += socket.readAll();
                return received.contains(marker);
            },
            milliseconds);
        if (seen)
            received.remove(received.indexOf(marker), marker.size());
        return seen;
    }

    QTcpSocket socket;
    QByteArray received;
};

// The engine's end of the connection from a client's local port; null once the engine dropped it.
inline std::shared_ptr<LocalMessageConnection> engineEndOf(const ZazivurAvevezController &engine,
                                                           quint16 clientPort)
{
    for (const auto &connection : engine.connectedSockets()) {
        const QTcpSocket *socket = connection->socket();
        if (socket && socket->peerPort() == clientPort)
            return connection;
    }
    return nullptr;
}

inline std::shared_ptr<LocalMessageConnection> engineEndOf(const ZazivurAvevezController &engine,
                                                           const Client &client)
{
    return engineEndOf(engine, client.socket.localPort());
}

// Everything the engine wrote to the client before now has arrived: a marker frame written on the
// engine's end of the same connection, behind whatever it queued there, has come through. A check
// that the client got nothing stands behind this, not behind a pause.
inline bool drained(const ZazivurAvevezController &engine, Client &client)
{
    static int serial = 0;
    // A connection just made is the engine's once it has accepted it.
    std::shared_ptr<LocalMessageConnection> end;
    pumpUntil([&] { return bool(end = engineEndOf(engine, client)); });
    EXPECT_TRUE(end) << "the engine holds no connection of this client";
    if (!end)
        return false;
    const QByteArray marker = UserDS::frameForMessage(
        QVariantMap{{"type", "test-marker"}, {"data", ++serial}});
    // Writes handed to the connection's thread before now go first.
    QCoreApplication::sendPostedEvents();
    end->writeData(marker, 0);
    return client.waitForMarker(marker);
}

struct Call {
    QString method;
    QVariant argument;
    QString thread; // "main" or "other"
};

// Every handler of the engine in one object that records what reached it. The binding messages
// bind the connection in the user registry, as the real handlers do.
class RecordingHandlers : public ClientBindingMessages,
                          public EnumerationMessages,
                          public LegacyJobMessages,
                          public BackupTimerMessages,
                          public PerAccountRequests,
                          public DeduplicationChecks,
                          public StopOperations,
                          public ControllerSupport,
                          public CoreOperationRouting,
                          public SchedulerOperations,
                          public LegacyTransferDriver,
                          public RemoteAccessControl,
                          public QuarvelVornCDPBackupController {
public:
    void record(const QString &method, const QVariant &argument = {})
    {
        std::lock_guard lock(mMutex);
        const bool main = QThread::currentThread() == QCoreApplication::instance()->thread();
        mCalls.append({method, argument, main ? QStringLiteral("main") : QStringLiteral("other")});
    }
    QList<Call> calls() const
    {
        std::lock_guard lock(mMutex);
        return mCalls;
    }
    QStringList methods() const
    {
        QStringList names;
        for (const Call &call : calls())
            names << call.method;
        return names;
    }
    bool waitFor(const QString &method, int milliseconds = 5000) const
    {
        return pumpUntil([&] { return methods().contains(method); }, milliseconds);
    }
    bool waitForCount(const QString &method, int count, int milliseconds = 5000) const
    {
        return pumpUntil([&] { return methods().count(method) >= count; }, milliseconds);
    }
    void clear()
    {
        std::lock_guard lock(mMutex);
        mCalls.clear();
    }
    Call last(const QString &method) const
    {
        const QList<Call> all = calls();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->method == method)
                return *it;
        }
        return {};
    }

    void handlePingMessage(const QVariantMap &data,
                           const std::shared_ptr<LocalMessageSocket> &connection) override
    {
        UserDS::userDsObject()->addEntryForUser(data.value("quarvelUserName").toString(),
                                                data.value("profileName").toString(), connection, true);
        record("PingMessage", data);
    }
    void handlePingFromMonitor(const QVariantMap &data,
                               const std::shared_ptr<LocalMessageSocket> &connection) override
    {
        UserDS::userDsObject()->addEntryForUser(data.value("quarvelUserName").toString(),
                                                data.value("profileName").toString(), connection, false);
        record("PingFromMonitor", data);
    }
    void handleLogout(const QVariantMap &data) override { record("Logout", data); }
    void handleAutoLogin(const QVariantMap &data) override { record("AutoLogin", data); }
    void handleNormalLogin(const QVariantMap &data) override { record("NormalLogin", data); }
    void handleEnumeration(const QVariantMap &data) override { record("Enumeration", data); }
    void deleteFilesDB(const QVariantMap &data) override { record("deleteFilesDB", data); }
    void handleDeleteFilesFromDB(const IPCMessage &message) override
    {
        record("DeleteFilesFromDB", QVariantList{message.type, message.data, bool(message.connection)});
    }
    void excludeSettingsChanged(const QVariantMap &data) override { record("excludeSettingsChanged", data); }
    void handleBackupSetChanged(const QVariantMap &data) override { record("BackupSetChanged", data); }
    void handleLocalReIndexing(const QVariantMap &data) override { record("LocalReIndexing", data); }
    void startEnumeration(const QVariantMap &details) override { record("startEnumeration", details); }
    void reStartEnumerationForUser(const QString &user) override
    {
        record("reStartEnumerationForUser", user);
    }
    void checkForBackup(const QVariantMap &data) override { record("checkForBackup", data); }
    bool isJobRunning(const QVariantMap &) const override { return legacyJobRunning; }
    std::atomic<bool> legacyJobRunning{false};
    void initiateBackupTimer(const QVariantMap &details) override { record("initiateBackupTimer", details); }
    void saveDeviceInfoWithDict(const QVariantMap &deviceInfo) override
    {
        record("saveDeviceInfoWithDict", deviceInfo);
    }
    void performArchiveCleanup(const QVariantMap &data) override { record("performArchiveCleanup", data); }
    void resetBackupStatusForAllFilesForUserProfile(const QVariantMap &data) override
    {
        record("resetBackupStatusForAllFilesForUserProfile", data);
    }
    void StopSizeCalculationOfUIDisplay() override { record("StopSizeCalculationOfUIDisplay"); }
    void CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin(const QString &user) override
    {
        record("CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin", user);
    }
    void deduplicationCheckMethodWithDetails(const QVariantMap &details) override
    {
        record("deduplicationCheckMethodWithDetails", details);
    }
    void CheckFullDiskAccessPermissionOfDaemon(const QVariantMap &data) override
    {
        record("CheckFullDiskAccessPermissionOfDaemon", data);
    }
    void senndFDAMessageToMonitor(const QVariantMap &data) override
    {
        record("senndFDAMessageToMonitor", data);
    }
    void stopSyncForUser(const QString &user, const QString &profile) override
    {
        record("stopSyncForUser", QStringList{user, profile});
    }
    void setPermission() override { record("setPermission"); }
    void receivedCoreOperationMessageWithDetails(const QVariantMap &details) override
    {
        record("receivedCoreOperationMessageWithDetails", details);
    }
    void receivedBandwidthThrottleChangedMessageWithDetails(const QVariantMap &details) override
    {
        record("receivedBandwidthThrottleChangedMessageWithDetails", details);
    }
    void stopLocalBackupAndStartOnlineBackup(const QString &user, const QString &profile) override
    {
        record("stopLocalBackupAndStartOnlineBackup", QStringList{user, profile});
    }
    void cancelBackupProcess(const QVariant &sender) override { record("cancelBackupProcess", sender); }
    void showProgress(const QVariant &sender) override { record("showProgress", sender); }
    void bandwidthThrottleVaclueChange(const QVariant &value) override
    {
        record("bandwidthThrottleVaclueChange", value);
    }
    void stopBackupDueToCutoff() override { record("stopBackupDueToCutoff"); }
    void invokeConnectedChannels(const std::shared_ptr<ConnectedChannels> &channel,
                                 const QVariantMap &data) override
    {
        QVariantMap seen = data;
        seen.insert("hadChannel", bool(channel));
        record("invokeConnectedChannels", seen);
    }
    void stopConnectedChannelForUser(const QString &user) override
    {
        record("stopConnectedChannelForUser", user);
    }
    void stopAdminChannelForUser(const QString &user) override { record("stopAdminChannelForUser", user); }
    void removeAllSettingFilesForUser(const QString &user, bool shouldSendLogoutMessage,
                                      const std::optional<QStringList> &onlyProfiles) override
    {
        QVariantList arguments{user, shouldSendLogoutMessage};
        if (onlyProfiles)
            arguments.append(*onlyProfiles);
        record("removeAllSettingFilesForUser", arguments);
    }
    void receivedCDPUpdateMessageWithDetails(const QVariantMap &details) override
    {
        record("receivedCDPUpdateMessageWithDetails", details);
    }

private:
    mutable std::mutex mMutex;
    QList<Call> mCalls;
};

// A real engine controller listening on a free port, with every handler recording, in a private
// bundle where "alice", "bob" and "carol" have homes under the temporary folder and ownProfile()
// sits at the console.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ZP_CONSOLE_USER", ownProfile().toLocal8Bit());
        // The registry outlives each test's controller: bindings and walks of earlier tests go.
        UserDSTestAccess::dropAllEntries(*UserDS::userDsObject());
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine,
                                              QVariantMap{{"ProfileHomeFolderPath", homes.path() + "/%@"}});
        bundle->pathForKey("DaemonTraceFilePath"); // makes the log folder
        handlers = std::make_shared<RecordingHandlers>();
        ZazivurAvevezController::MessageHandlers &h = controller.messageHandlers();
        h.binding = handlers;
        h.enumeration = handlers;
        h.legacyJobs = handlers;
        h.backupTimer = handlers;
        h.perAccount = handlers;
        h.deduplication = handlers;
        h.stopOperations = handlers;
        h.support = handlers;
        h.coreOperations = handlers;
        h.scheduler = handlers;
        h.legacyDriver = handlers;
        h.remote = handlers;
        controller.setVornCDPBackupController(handlers);
    }
    void startServer()
    {
        ASSERT_TRUE(controller.initializeTCPServer());
        ASSERT_NE(controller.listeningPort(), 0);
    }
    // The configuration table is read once per process: a test with values of its own makes the
    // bundle again with them before anything reads the table, and the controller loads its paths.
    void rebuildBundleWith(const QVariantMap &overrides)
    {
        QVariantMap table{{"ProfileHomeFolderPath", homes.path() + "/%@"}};
        table.insert(overrides);
        bundle.reset();
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine, table);
        loadAppFilePath(controller);
    }
    // The stand-in service knows the account and the profile's sign-in details (the user `uid`'s)
    // hold its password: the service then accepts the profile's sign-in with it. Before startServer.
    void acceptSignIn(LoopbackService &service, const QString &profile, const QString &account, uid_t uid)
    {
        const QString password = "secret-of-" + account;
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.addAccount(account, password));
        rebuildBundleWith(service.bundleOverrides());
        bundle->pathForKey("DaemonTraceFilePath"); // makes the log folder
        const QString details = homes.path() + "/" + profile + "/.local/share/Quarvel/" + account + "/LoginDetails.plist";
        ASSERT_TRUE(QDir().mkpath(QFileInfo(details).path()));
        ASSERT_TRUE(PropertyList::write(
            details, QVariantMap{{"QuarvelUsername", account}, {"Password", encryptedString(password)}}));
        ASSERT_EQ(::chown(QFile::encodeName(details).constData(), uid, uid), 0);
    }
    std::unique_ptr<Client> connect() { return std::make_unique<Client>(controller.listeningPort()); }
    bool drained(Client &client) { return shelltest::drained(controller, client); }
    // The engine has handled every message the client sent before now: it reads a connection's
    // frames in order, and a size-calculation stop sent behind them reaches its handler last. Work
    // a handler hands to the thread pool is done as well.
    bool handled(Client &client)
    {
        // A fixture with the engine's own per-account handler has the backup timer's message
        // recorded instead.
        const ZazivurAvevezController::MessageHandlers &h = controller.messageHandlers();
        const bool stopRecorded = h.perAccount.get() == static_cast<PerAccountRequests *>(handlers.get());
        EXPECT_TRUE(stopRecorded || h.backupTimer.get() == static_cast<BackupTimerMessages *>(handlers.get()))
            << "no recorded handler to send a message to";
        const QString method = stopRecorded ? "StopSizeCalculationOfUIDisplay" : "initiateBackupTimer";
        const qsizetype before = handlers->methods().count(method);
        client.send(stopRecorded ? "StopSizeCalculation" : "FireBackupTimer", QVariantMap{});
        const bool answered = handlers->waitForCount(method, int(before) + 1);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        return answered;
    }
    // The engine's record that the profile signed in with the account as the user `uid`, as the
    // engine writes it once the service accepted the sign-in. An engine run by an ordinary user acts
    // for a profile only as this record allows (root's engine takes root's clients' word), and reads
    // it once: a test records every sign-in before the engine's first check. The test world's
    // profiles other than the running user's are no accounts of the machine, so they are the
    // engine's user's own, as the running user's is.
    struct SignIn {
        QString profile;
        QString account;
        uid_t uid = ::geteuid();
    };
    void recordSignIns(const QList<SignIn> &signIns)
    {
        if (::geteuid() == 0)
            return;
        const QString record = bundle->pathForKey("ProfileAccountsFilePath");
        ASSERT_FALSE(record.isEmpty());
        QVariantMap entries = PropertyList::readDictionary(record);
        for (const SignIn &s : signIns)
            entries.insert(s.profile,
                           QVariantMap{{"account", s.account}, {"uid", qlonglong(s.uid)}, {"serviceAccepted", true}});
        ASSERT_TRUE(PropertyList::write(record, entries));
        ASSERT_TRUE(QFile::setPermissions(record, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        for (const SignIn &s : signIns)
            ASSERT_TRUE(controller.profileAccounts().owns(s.profile, s.account))
                << "the engine read its record of sign-ins before " << s.profile.toStdString()
                << " signed in with " << s.account.toStdString()
                << ": record every sign-in of the test before its first message";
    }
    void recordSignIn(const QString &profile, const QString &account, uid_t uid = ::geteuid())
    {
        recordSignIns({{profile, account, uid}});
    }
    // A client bound as the windowed application (or the monitor) of a profile.
    std::unique_ptr<Client> bound(const QString &profile, const QString &user, bool monitor = false)
    {
        recordSignIn(profile, user);
        auto client = connect();
        const int before = int(handlers->calls().size());
        client->send(monitor ? "PingFromMonitor" : "PingMessage",
                     QVariantMap{{"profileName", profile}, {"quarvelUserName", user}});
        EXPECT_TRUE(pumpUntil([&] { return handlers->calls().size() > before; }));
        return client;
    }

    std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle;
    std::shared_ptr<RecordingHandlers> handlers;
    SessionUploadsEnd uploadsEnd; // goes after the controller, before the bundle and the homes
    ZazivurAvevezController controller;
};

} // namespace shelltest
