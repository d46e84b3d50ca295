// The bytes of one local-link connection cut into frames by IPCFrameReader, every message handed
// to the engine controller's dispatch: with handlers that only record, or with none at all, and
// the binding and sign-in messages either recorded or handled by the engine's own
// ClientBindingMessageHandler (with no hooks and no delays).

#include "fuzz/support/FuzzWorld.h"

#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyTransferDriver.h"
#include "engine/remote/RemoteAccessControl.h"
#include "engine/scheduler/SchedulerOperations.h"
#include "engine/shell/BackupTimerMessages.h"
#include "engine/shell/ClientBindingMessageHandler.h"
#include "engine/shell/ClientBindingMessages.h"
#include "engine/shell/ControllerSupport.h"
#include "engine/shell/CoreOperationRouting.h"
#include "engine/shell/DeduplicationChecks.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/IPCFrameReader.h"
#include "engine/shell/LegacyJobMessages.h"
#include "engine/shell/LocalMessageConnection.h"
#include "engine/shell/PerAccountRequests.h"
#include "engine/shell/StopOperations.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "tests/support/ClientBindingMessageHandlerTestAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpSocket>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Every handler of the engine in one object that counts its calls and reads what it was given;
// the binding messages bind the connection in the user registry, as the real handlers do.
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
    void record(const QVariant &argument = {}) { mSeen += argument.toString().size() + 1; }
    // The profiles bound by this input, to unbind afterwards.
    QList<QPair<QString, QString>> bound() const
    {
        std::lock_guard lock(mMutex);
        return mBound;
    }

    void handlePingMessage(const QVariantMap &data,
                           const std::shared_ptr<LocalMessageSocket> &connection) override
    {
        bind(data, connection, true);
    }
    void handlePingFromMonitor(const QVariantMap &data,
                               const std::shared_ptr<LocalMessageSocket> &connection) override
    {
        bind(data, connection, false);
    }
    void handleLogout(const QVariantMap &data) override { record(data); }
    void handleAutoLogin(const QVariantMap &data) override { record(data); }
    void handleNormalLogin(const QVariantMap &data) override { record(data); }
    void handleEnumeration(const QVariantMap &data) override { record(data); }
    void deleteFilesDB(const QVariantMap &data) override { record(data); }
    void handleDeleteFilesFromDB(const IPCMessage &message) override { record(message.data); }
    void excludeSettingsChanged(const QVariantMap &data) override { record(data); }
    void handleBackupSetChanged(const QVariantMap &data) override { record(data); }
    void handleLocalReIndexing(const QVariantMap &data) override { record(data); }
    void startEnumeration(const QVariantMap &details) override { record(details); }
    void reStartEnumerationForUser(const QString &user) override { record(user); }
    void checkForBackup(const QVariantMap &data) override { record(data); }
    void initiateBackupTimer(const QVariantMap &details) override { record(details); }
    void saveDeviceInfoWithDict(const QVariantMap &deviceInfo) override { record(deviceInfo); }
    void performArchiveCleanup(const QVariantMap &data) override { record(data); }
    void resetBackupStatusForAllFilesForUserProfile(const QVariantMap &data) override { record(data); }
    void StopSizeCalculationOfUIDisplay() override { record(); }
    void CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin(const QString &user) override { record(user); }
    void deduplicationCheckMethodWithDetails(const QVariantMap &details) override { record(details); }
    void CheckFullDiskAccessPermissionOfDaemon(const QVariantMap &data) override { record(data); }
    void senndFDAMessageToMonitor(const QVariantMap &data) override { record(data); }
    void stopSyncForUser(const QString &user, const QString &profile) override { record(user + profile); }
    void setPermission() override { record(); }
    void receivedCoreOperationMessageWithDetails(const QVariantMap &details) override { record(details); }
    void receivedBandwidthThrottleChangedMessageWithDetails(const QVariantMap &details) override
    {
        record(details);
    }
    void stopLocalBackupAndStartOnlineBackup(const QString &user, const QString &profile) override
    {
        record(user + profile);
    }
    void cancelBackupProcess(const QVariant &sender) override { record(sender); }
    void showProgress(const QVariant &sender) override { record(sender); }
    void bandwidthThrottleVaclueChange(const QVariant &value) override { record(value); }
    void stopBackupDueToCutoff() override { record({}); }
    void invokeConnectedChannels(const std::shared_ptr<ConnectedChannels> &, const QVariantMap &data) override
    {
        record(data);
    }
    void stopConnectedChannelForUser(const QString &user) override { record(user); }
    void stopAdminChannelForUser(const QString &user) override { record(user); }
    void removeAllSettingFilesForUser(const QString &user, bool, const std::optional<QStringList> &) override
    {
        record(user);
    }
    void receivedCDPUpdateMessageWithDetails(const QVariantMap &details) override { record(details); }

private:
    void bind(const QVariantMap &data, const std::shared_ptr<LocalMessageSocket> &connection, bool client)
    {
        const QString user = data.value(QStringLiteral("quarvelUserName")).toString();
        const QString profile = data.value(QStringLiteral("profileName")).toString();
        UserDS::userDsObject()->addEntryForUser(user, profile, connection, client);
        std::lock_guard lock(mMutex);
        mBound.append({user, profile});
    }

    std::atomic<qsizetype> mSeen{0};
    mutable std::mutex mMutex;
    QList<QPair<QString, QString>> mBound;
};

void install(ZazivurAvevezController &controller, const std::shared_ptr<RecordingHandlers> &handlers)
{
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

// The engine's traces of a long run would fill the disk; they are started afresh now and then.
void trimTraces()
{
    static quint64 inputs = 0;
    if (++inputs % 20000 == 0)
        QDir(fuzzworld::root() + QStringLiteral("/root/var/log")).removeRecursively();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

// Byte 0: recording handlers or none, the peer (root, another user, unknown), the engine's binding
// handler (the top bit, with handlers) and the size of the reads; the rest: the bytes of the
// connection.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const QByteArray stream = fuzzworld::bytes(data + 1, size - 1);
    const qsizetype step = 1 + (flags >> 3) * 16;

    auto handlers = std::make_shared<RecordingHandlers>();
    {
        // A controller of its own for each input: timers it left for later go with it.
        ZazivurAvevezController controller;
        if (flags & 1)
            install(controller, handlers);
        if ((flags & 1) && (flags & 0x80)) {
            installClientBinding(controller);
            auto *binding = dynamic_cast<ClientBindingMessageHandler *>(controller.messageHandlers().binding.get());
            ClientBindingMessageHandlerTestAccess::setTimings(*binding, {0, 0, 0});
        }
        controller.setGQuarvelUserName((flags & 2) ? QStringLiteral("alice") : QString());
        QTcpSocket socket;
        const std::optional<uid_t> peer =
            (flags & 4) ? std::optional<uid_t>(0) : ((flags & 8) ? std::optional<uid_t>(1000) : std::nullopt);
        const auto connection = std::make_shared<LocalMessageConnection>(&socket, peer);

        IPCFrameReader &reader = connection->reader();
        for (qsizetype at = 0; at < stream.size(); at += step) {
            reader.append(stream.mid(at, step));
            for (;;) {
                const IPCFrameReader::Frame frame = reader.next();
                if (frame.status == IPCFrameReader::Status::NeedMore)
                    break;
                if (frame.status != IPCFrameReader::Status::Message) {
                    if (frame.length != 0 && frame.length <= IPCFrameReader::kMaxFrameLength &&
                        frame.status == IPCFrameReader::Status::BadLength)
                        fuzzworld::violated("a length within bounds was called bad");
                    if (reader.next().status != frame.status)
                        fuzzworld::violated("a broken stream read on");
                    break;
                }
                connection->mayActForProfile(
                    frame.data.toMap().value(QStringLiteral("profileName")).toString());
                controller.didReceiveIPCMessage(IPCMessage{frame.type, frame.data, connection});
            }
            if (reader.bufferedBytes() > qsizetype(8 + IPCFrameReader::kMaxFrameLength))
                fuzzworld::violated("the reader holds more than one frame");
        }
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    for (const auto &[user, profile] : handlers->bound())
        UserDS::userDsObject()->removeUserOnLogout(user, profile);
    trimTraces();
    return 0;
}
