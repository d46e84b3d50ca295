// The message-type table of the local link and the dispatch of each message to its handler.

#include "engine/cleanup/ProfileArchiveCleanup.h"
#include "engine/foundation/ArchiveCleanupDBRecreateController.h"
#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyTransferDriver.h"
#include "common/platform/NotificationCenter.h"
#include "engine/remote/ConsoleComputerDeletion.h"
#include "engine/remote/RemoteAccessControl.h"
#include "engine/scheduler/SchedulerOperations.h"
#include "engine/shell/BackupTimerMessages.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/ClientBindingMessages.h"
#include "engine/shell/ControllerSupport.h"
#include "engine/shell/CoreOperationRouting.h"
#include "engine/shell/DeduplicationChecks.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/ListingMessages.h"
#include "engine/shell/LocalMessageConnection.h"
#include "engine/shell/LegacyCancelCommand.h"
#include "engine/shell/LegacyJobMessages.h"
#include "engine/shell/PerAccountRequests.h"
#include "engine/shell/StopOperations.h"
#include "engine/shell/ZazivurAvevezController.h"

#include "engine/shell/DriverServices.h"
#include "engine/shell/ZazivurAvevezControllerPrivate.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"

#include <QHash>
#include <QThreadPool>
#include <QTimer>

#include <exception>

namespace {

constexpr int kPermissionRetryMs = 5000;
constexpr int kFullDiskAccessDelayMs = 1000;

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, false);
}

QString text(const QVariantMap &data, const char *key)
{
    return data.value(QString::fromLatin1(key)).toString();
}

// The profile a re-index message acts for: the peer's own, empty for root and the engine's own
// messages; false for a peer whose user is unknown.
bool reIndexSender(const IPCMessage &message, const QString &name, QString &sender)
{
    const auto *peer = dynamic_cast<const LocalMessageConnection *>(message.connection.get());
    const bool root = peer && peer->peerUid() && *peer->peerUid() == 0;
    if (peer && !root && peer->peerUserName().isEmpty()) {
        trace(QStringLiteral("%1 from an unknown peer refused").arg(name));
        return false;
    }
    sender = peer && !root ? peer->peerUserName() : QString();
    return true;
}

const QHash<QString, unsigned> &messageTable()
{
    static const QHash<QString, unsigned> table{
        {QStringLiteral("OpenDesktopNotification"), EngineMessage::OpenDesktopNotification},
        {QStringLiteral("ShowDesktopNotification"), EngineMessage::ShowDesktopNotification},
        {QStringLiteral("SetToolTip"), EngineMessage::SetToolTip},
        {QStringLiteral("PingMessage"), EngineMessage::PingMessage},
        {QStringLiteral("ScheduledBackupStatus"), EngineMessage::ScheduledBackupStatus},
        {QStringLiteral("OpenWindowforUpgrade"), EngineMessage::OpenWindowforUpgrade},
        {QStringLiteral("OpenWindowToViewFile"), EngineMessage::OpenWindowToViewFile},
        {QStringLiteral("SetPauseState"), EngineMessage::SetPauseState},
        {QStringLiteral("SetResumeState"), EngineMessage::SetResumeState},
        {QStringLiteral("SetPermisson"), EngineMessage::SetPermisson},
        {QStringLiteral("InProgressLog"), EngineMessage::InProgressLog},
        {QStringLiteral("BackupRestore"), EngineMessage::BackupRestore},
        {QStringLiteral("StopLocalBackupAndRestartOnlineBackup"),
         EngineMessage::StopLocalBackupAndRestartOnlineBackup},
        {QStringLiteral("ScThrottlechanged"), EngineMessage::ScThrottlechanged},
        {QStringLiteral("PingFromMonitor"), EngineMessage::PingFromMonitor},
        {QStringLiteral("Logout"), EngineMessage::Logout},
        {QStringLiteral("LocalReIndexDatabase"), EngineMessage::LocalReIndexDatabase},
        {QStringLiteral("StopLocalReIndexDatabase"), EngineMessage::StopLocalReIndexDatabase},
        {QStringLiteral("RemoteManage"), EngineMessage::RemoteManage},
        {QStringLiteral("AutoLogin"), EngineMessage::AutoLogin},
        {QStringLiteral("NormalLogin"), EngineMessage::NormalLogin},
        {QStringLiteral("FullDiskAccess"), EngineMessage::FullDiskAccess},
        {QStringLiteral("LogReports"), EngineMessage::LogReports},
        {QStringLiteral("RegisterAlerts"), EngineMessage::RegisterAlerts},
        {QStringLiteral("Enumeration"), EngineMessage::Enumeration},
        {QStringLiteral("FileEnumeration"), EngineMessage::FileEnumeration},
        {QStringLiteral("DeleteOperation"), EngineMessage::DeleteOperation},
        {QStringLiteral("DeleteFilesFromDB"), EngineMessage::DeleteFilesFromDB},
        {QStringLiteral("ExcludeChanged"), EngineMessage::ExcludeChanged},
        {QStringLiteral("EnumerationNow"), EngineMessage::EnumerationNow},
        {QStringLiteral("SaveRootDeviceInfo"), EngineMessage::SaveRootDeviceInfo},
        {QStringLiteral("ArchiveCleanup"), EngineMessage::ArchiveCleanup},
        {QStringLiteral("FireBackupTimer"), EngineMessage::FireBackupTimer},
        {QStringLiteral("BackupSetChanged"), EngineMessage::BackupSetChanged},
        {QStringLiteral("ResetBackupStatus"), EngineMessage::ResetBackupStatus},
        {QStringLiteral("clientCoreOperation"), EngineMessage::clientCoreOperation},
        {QStringLiteral("bandwidthThrottleChanged"), EngineMessage::bandwidthThrottleChanged},
        {QStringLiteral("CDPTimer"), EngineMessage::CDPTimer},
        {QStringLiteral("StopSizeCalculation"), EngineMessage::StopSizeCalculation},
        {QStringLiteral("CalculateSize"), EngineMessage::CalculateSize},
        {QStringLiteral("RecreateArchiveCleanupDB"), EngineMessage::RecreateArchiveCleanupDB},
        {QStringLiteral("LocalReIndexing"), EngineMessage::LocalReIndexing},
        {QStringLiteral("StopAllChannel"), EngineMessage::StopAllChannel},
        {QStringLiteral("logoutOnMachineDelete"), EngineMessage::logoutOnMachineDelete},
        {QStringLiteral("DeduplicationState"), EngineMessage::DeduplicationState},
        {QStringLiteral("FDAMessage"), EngineMessage::FDAMessage},
        {QStringLiteral("MachineDelete"), EngineMessage::MachineDelete},
        {QStringLiteral("StopSync"), EngineMessage::StopSync},
        // The engine application's two commands, from the console user's own programs.
        {QStringLiteral("CancelBackup"), EngineMessage::CancelBackup},
        {QStringLiteral("ShowProgress"), EngineMessage::ShowProgress},
        // The console user's display of the engine's status window: a click on its view and its
        // sync pause button.
        {QStringLiteral("viewWasClicked"), EngineMessage::viewWasClicked},
        {QStringLiteral("syncPauseResume"), EngineMessage::syncPauseResume},
        // The error report of a monitor's backup-failure window, sent with the engine's logs.
        {QStringLiteral("SendFailureErrorReport"), EngineMessage::SendFailureErrorReport},
    };
    return table;
}

// Runs a handler's work; what it throws is logged, never let out into the event loop or a
// worker thread.
template <typename Work> void runGuarded(const QString &message, Work work)
{
    try {
        work();
    } catch (const std::exception &e) {
        trace(QStringLiteral("%1 Exception rasied %2").arg(message, QString::fromUtf8(e.what())));
    } catch (...) {
        trace(QStringLiteral("%1 Exception rasied").arg(message));
    }
}

} // namespace

unsigned ZazivurAvevezController::messageEnum(const QString &name)
{
    return messageTable().value(name, 0);
}

template <typename Handler, typename Call>
void ZazivurAvevezController::callHandler(const std::shared_ptr<Handler> &handler, const QString &message,
                                          Call call)
{
    if (!handler) {
        trace(QStringLiteral("No handler for %1").arg(message));
        return;
    }
    runGuarded(message, [&] { call(*handler); });
}

template <typename Handler, typename Call>
void ZazivurAvevezController::callHandlerInBackground(const std::shared_ptr<Handler> &handler,
                                                      const QString &message, Call call)
{
    if (!handler) {
        trace(QStringLiteral("No handler for %1").arg(message));
        return;
    }
    QThreadPool::globalInstance()->start(
        [handler, message, call] { runGuarded(message, [&] { call(*handler); }); });
}

template <typename Handler, typename Call>
void ZazivurAvevezController::callHandlerLater(int milliseconds, const std::shared_ptr<Handler> &handler,
                                               const QString &message, Call call)
{
    QTimer::singleShot(milliseconds, this,
                       [this, handler, message, call] { callHandler(handler, message, call); });
}

void ZazivurAvevezController::postLogOperationStatus(const QVariantMap &userInfo)
{
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("logOperationStatus"), nullptr,
                                                         userInfo);
}

void ZazivurAvevezController::recreateArchiveCleanupDB(const QVariantMap &data)
{
    const auto factory = d->archiveCleanupFactory.get();
    if (!factory) {
        trace(QStringLiteral("No handler for RecreateArchiveCleanupDB"));
        return;
    }
    runGuarded(QStringLiteral("RecreateArchiveCleanupDB"), [&] {
        const auto controller = factory(data, this);
        if (!controller)
            return;
        controller->InitializeArchiveCleanupDBRecreation();
        UserDS::userDsObject()->AddArchiveCleanupDBRecreateController(controller, text(data, "ProfileName"),
                                                                      text(data, "UserName"));
    });
}

// ---- The application's scripting commands ----

bool ZazivurAvevezController::fromRootOrProfile(const IPCMessage &message, const QString &profile,
                                                const QString &refusal)
{
    const auto *connection = dynamic_cast<const LocalMessageConnection *>(message.connection.get());
    if (!connection)
        return true;
    const std::optional<uid_t> peer = connection->peerUid();
    if (peer && *peer == 0)
        return true;
    if (peer && !profile.isEmpty() && connection->peerUserName() == profile)
        return true;
    trace(QStringLiteral("Refused %1 from uid %2: %3")
              .arg(message.type, peer ? QString::number(*peer) : QStringLiteral("unknown"), refusal));
    return false;
}

bool ZazivurAvevezController::mayCommandJob(const IPCMessage &message)
{
    const QString profile = LegacyCancelCommand::commandProfile(driverState(), profileNameForConsole());
    return fromRootOrProfile(message, profile, QStringLiteral("the job is profile \"%1\"'s").arg(profile));
}

bool ZazivurAvevezController::mayUseStatusWindow(const IPCMessage &message)
{
    const QString console = profileNameForConsole();
    return fromRootOrProfile(message, console,
                             QStringLiteral("the status window is the console user \"%1\"'s").arg(console));
}

void ZazivurAvevezController::cancelBackupProcess(const QVariant &sender)
{
    callHandler(mHandlers.scheduler, QStringLiteral("cancel backup command"),
                [&sender](SchedulerOperations &scheduler) { scheduler.cancelBackupProcess(sender); });
}

void ZazivurAvevezController::showProgress(const QVariant &sender)
{
    callHandler(mHandlers.scheduler, QStringLiteral("show progress command"),
                [&sender](SchedulerOperations &scheduler) { scheduler.showProgress(sender); });
}

void ZazivurAvevezController::stopCoordinatedJob(const IPCMessage &message, const QVariantMap &data)
{
    static const QHash<QString, int> operationTypes{{QStringLiteral("IntBackup"), 0},
                                                    {QStringLiteral("IntLocalBackup"), 1},
                                                    {QStringLiteral("IntRestore"), 2}};
    const QString jobType = text(data, "JobType");
    if (!operationTypes.contains(jobType)) {
        trace(QStringLiteral("BackupRestore stop for an unknown job type \"%1\" ignored").arg(jobType));
        return;
    }
    QString profile = text(data, "Profile");
    if (profile.isEmpty())
        if (const auto *connection = dynamic_cast<const LocalMessageConnection *>(message.connection.get()))
            profile = connection->peerUserName();
    const QVariantMap request{{QStringLiteral("profileName"), profile},
                              {QStringLiteral("userName"), text(data, "UserName")},
                              {QStringLiteral("operationType"), operationTypes.value(jobType)},
                              {QStringLiteral("actionType"), 3},
                              {QStringLiteral("operationStartType"), 0}};
    callHandler(mHandlers.coreOperations, message.type, [&](CoreOperationRouting &r) {
        r.receivedCoreOperationMessage(request, message.connection);
    });
}

void ZazivurAvevezController::throttleCoordinatedJob(const IPCMessage &message, const QVariantMap &data)
{
    QString profile = text(data, "Profile");
    if (profile.isEmpty())
        if (const auto *connection = dynamic_cast<const LocalMessageConnection *>(message.connection.get()))
            profile = connection->peerUserName();
    const QVariantMap details{{QStringLiteral("profileName"), profile},
                              {QStringLiteral("userName"), text(data, "UserName")}};
    callHandler(mHandlers.coreOperations, message.type, [&](CoreOperationRouting &r) {
        r.receivedBandwidthThrottleChangedMessageWithDetails(details);
    });
}

void ZazivurAvevezController::didReceiveIPCMessage(const IPCMessage &message)
{
    const unsigned code = messageEnum(message.type);
    if (code <= EngineMessage::SetToolTip || code > EngineMessage::SendFailureErrorReport)
        return;
    if (holdWhileSignInIsChecked(message))
        return;
    QVariantMap data = message.data.toMap();
    switch (mayActForAccount(message, code, data)) {
    case AccountCheck::Refuse:
        if (code == kClientCoreOperation)
            CoreOperationRouting::answerError(
                message.connection, data,
                QStringLiteral("The account is not the one the profile signed in with"));
        return;
    case AccountCheck::CheckSignIn:
        checkSignInThenDispatch(message, data);
        return;
    case AccountCheck::AwaitSignIn:
        awaitSignIn(message);
        return;
    case AccountCheck::Allow:
        break;
    }
    // Only the engine's own scheduler starts scheduled or continuous operations (and may power the
    // machine off after one): whatever a peer claims, its request is an interactive one.
    if (code == kClientCoreOperation && dynamic_cast<const LocalMessageConnection *>(message.connection.get()) &&
        data.contains(QStringLiteral("operationStartType")) &&
        data.value(QStringLiteral("operationStartType")).toInt() != 0) {
        if (data.value(QStringLiteral("actionType")).toInt() == 0)
            trace(QStringLiteral("clientCoreOperation: the start type %1 a peer sent is taken as interactive")
                      .arg(data.value(QStringLiteral("operationStartType")).toString()));
        data.insert(QStringLiteral("operationStartType"), 0);
    }
    dispatchMessage(message, code, data);
}

void ZazivurAvevezController::dispatchMessage(const IPCMessage &message, unsigned code, const QVariantMap &data)
{
    const QString &name = message.type;
    const MessageHandlers &h = mHandlers;
    switch (code) {
    case EngineMessage::PingMessage:
        callHandler(h.binding, name,
                    [&](ClientBindingMessages &b) { b.handlePingMessage(data, message.connection); });
        break;
    case EngineMessage::PingFromMonitor:
        callHandler(h.binding, name,
                    [&](ClientBindingMessages &b) { b.handlePingFromMonitor(data, message.connection); });
        break;
    case EngineMessage::Logout:
        callHandler(h.binding, name, [&](ClientBindingMessages &b) { b.handleLogout(data); });
        break;
    case EngineMessage::LocalReIndexDatabase:
    case EngineMessage::StopLocalReIndexDatabase: {
        // The re-index of the sender's own local restore device; its start and end go back on the
        // sender's connection.
        QString sender;
        if (!reIndexSender(message, name, sender))
            break;
        if (code == EngineMessage::StopLocalReIndexDatabase) {
            callHandler(h.listing, name, [&](ListingMessages &l) { l.stopLocalReIndex(data, sender); });
            break;
        }
        const std::weak_ptr<LocalMessageSocket> connection = message.connection;
        callHandler(h.listing, name, [&](ListingMessages &l) {
            l.startLocalReIndex(data, sender, [connection](const QVariantMap &answer) {
                if (const auto socket = connection.lock())
                    socket->writeData(UserDS::frameForMessage({{QStringLiteral("type"),
                                                                QStringLiteral("LocalReIndexDatabase")},
                                                               {QStringLiteral("data"), answer}}),
                                      0);
            });
        });
        break;
    }
    case EngineMessage::AutoLogin:
        callHandler(h.binding, name, [&](ClientBindingMessages &b) { b.handleAutoLogin(data); });
        break;
    case EngineMessage::NormalLogin:
        callHandler(h.binding, name, [&](ClientBindingMessages &b) { b.handleNormalLogin(data); });
        break;
    case EngineMessage::SetPermisson: {
        const auto call = [](ControllerSupport &s) { s.setPermission(); };
        if (!gQuarvelUserName().isEmpty())
            callHandler(h.support, name, call);
        else
            callHandlerLater(kPermissionRetryMs, h.support, name, call);
        break;
    }
    case EngineMessage::BackupRestore: {
        // A stop reaches the older per-job path only when that path runs such a job; otherwise
        // it stops the coordinator's operation of the account on the sender's profile.
        const bool stop = text(data, "State") == QLatin1String("Stop");
        if (stop && !(h.legacyJobs && h.legacyJobs->isJobRunning(data))) {
            stopCoordinatedJob(message, data);
            break;
        }
        // A moved throttle also reaches the coordinator's backup of the account, in the form the
        // windowed application sends it.
        if (text(data, "State") == QLatin1String("BandwidthChanged"))
            throttleCoordinatedJob(message, data);
        // A pause or resume while the in-controller driver runs a job holds or frees its engines.
        const QString state = text(data, "State");
        if ((state == QLatin1String("Pause") || state == QLatin1String("Resume")) && h.driver &&
            !(h.legacyJobs && h.legacyJobs->isJobRunning(data)) &&
            h.driver->pauseFromLink(state == QLatin1String("Pause")))
            break;
        callHandler(h.legacyJobs, name, [&](LegacyJobMessages &j) { j.checkForBackup(data); });
        break;
    }
    case EngineMessage::StopLocalBackupAndRestartOnlineBackup:
        callHandler(h.scheduler, name, [&](SchedulerOperations &s) {
            s.stopLocalBackupAndStartOnlineBackup(text(data, "UserName"), text(data, "Profile"));
        });
        break;
    case EngineMessage::ScThrottlechanged:
        callHandler(h.legacyDriver, name,
                    [&](LegacyTransferDriver &l) { l.bandwidthThrottleVaclueChange(message.data); });
        break;
    case EngineMessage::RemoteManage: {
        // The clients name the profile "Profile"; the engine's own notices use "profile".
        const QString profile =
            data.contains(QStringLiteral("Profile")) ? text(data, "Profile") : text(data, "profile");
        callHandlerInBackground(h.remote, name, [data, profile](RemoteAccessControl &r) {
            r.invokeConnectedChannels(UserDS::userDsObject()->connChannelForProfile(profile), data);
        });
        break;
    }
    case EngineMessage::FullDiskAccess:
    case EngineMessage::FDAMessage:
        // Every supported system answers: the engine's access does not depend on a system version.
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("Recived 111 FullDiskAccess message in Daemon"), false);
        if (code == EngineMessage::FullDiskAccess)
            callHandlerLater(kFullDiskAccessDelayMs, h.stopOperations, name,
                             [data](StopOperations &s) { s.CheckFullDiskAccessPermissionOfDaemon(data); });
        else
            callHandlerLater(kFullDiskAccessDelayMs, h.stopOperations, name,
                             [data](StopOperations &s) { s.senndFDAMessageToMonitor(data); });
        break;
    case EngineMessage::LogReports:
        postLogOperationStatus({{QStringLiteral("UserName"), data.value(QStringLiteral("userName"))},
                                {QStringLiteral("ProfileName"), data.value(QStringLiteral("profileName"))},
                                {QStringLiteral("Type"), QStringLiteral("LastActivity")}});
        break;
    case EngineMessage::RegisterAlerts: {
        QVariantMap userInfo = data;
        userInfo.insert(QStringLiteral("Type"), QStringLiteral("RegisterAlerts"));
        postLogOperationStatus(userInfo);
        break;
    }
    case EngineMessage::Enumeration:
        callHandler(h.enumeration, name, [&](EnumerationMessages &e) { e.handleEnumeration(data); });
        break;
    case EngineMessage::DeleteOperation:
        callHandler(h.enumeration, name, [&](EnumerationMessages &e) { e.deleteFilesDB(data); });
        break;
    case EngineMessage::DeleteFilesFromDB:
        callHandler(h.enumeration, name, [&](EnumerationMessages &e) { e.handleDeleteFilesFromDB(message); });
        // Rows that a local restore view deleted leave the drive's listing; the sender has been
        // checked against the profile and account the data names.
        if (h.listing && data.value(QStringLiteral("Location")).toString() == QLatin1String("Local")) {
            const auto *peer = dynamic_cast<const LocalMessageConnection *>(message.connection.get());
            const bool anyProfile = !peer || (peer->peerUid() && *peer->peerUid() == 0);
            callHandler(h.listing, name, [&](ListingMessages &l) {
                l.deleteFilesFromLocalListing(data, anyProfile ? QString() : peer->peerUserName());
            });
            break;
        }
        // What the restore view deleted leaves the cleanup table too, away from the main thread.
        {
            const QString user = text(data, "UserName");
            const QString profile = text(data, "Profile");
            QThreadPool::globalInstance()->start([user, profile] {
                runGuarded(QStringLiteral("DeleteFilesFromDB cleanup table"), [&] {
                    ProfileArchiveCleanup::removeEntriesFromZpfile_cleanupAfterRestoreDelete(user, profile);
                });
            });
        }
        break;
    case EngineMessage::ExcludeChanged:
        callHandler(h.enumeration, name, [&](EnumerationMessages &e) { e.excludeSettingsChanged(data); });
        break;
    case EngineMessage::SaveRootDeviceInfo:
        callHandler(h.perAccount, name, [&](PerAccountRequests &p) {
            p.saveDeviceInfoWithDict(data.value(QStringLiteral("DeviceInfo")).toMap());
        });
        break;
    case EngineMessage::ArchiveCleanup:
        callHandler(h.perAccount, name, [&](PerAccountRequests &p) { p.performArchiveCleanup(data); });
        break;
    case EngineMessage::FireBackupTimer:
        trace(ZPLoggerSupport::stringWithFormat(QStringLiteral("FireBackupTimer Message Received = %@"),
                                                {message.data}));
        callHandler(h.backupTimer, name, [&](BackupTimerMessages &b) { b.initiateBackupTimer(data); });
        break;
    case EngineMessage::BackupSetChanged:
        callHandler(h.enumeration, name, [&](EnumerationMessages &e) { e.handleBackupSetChanged(data); });
        break;
    case EngineMessage::ResetBackupStatus:
        callHandler(h.perAccount, name,
                    [&](PerAccountRequests &p) { p.resetBackupStatusForAllFilesForUserProfile(data); });
        break;
    case EngineMessage::clientCoreOperation:
        callHandler(h.coreOperations, name, [&](CoreOperationRouting &r) {
            r.receivedCoreOperationMessage(data, message.connection);
        });
        break;
    case EngineMessage::bandwidthThrottleChanged:
        callHandler(h.coreOperations, name, [&](CoreOperationRouting &r) {
            r.receivedBandwidthThrottleChangedMessageWithDetails(data);
        });
        break;
    case EngineMessage::CDPTimer:
        callHandler(vornCDPBackupController(), name,
                    [&](QuarvelVornCDPBackupController &c) { c.receivedCDPUpdateMessageWithDetails(data); });
        break;
    case EngineMessage::StopSizeCalculation:
        callHandler(h.perAccount, name, [](PerAccountRequests &p) { p.StopSizeCalculationOfUIDisplay(); });
        break;
    case EngineMessage::CalculateSize:
        callHandler(h.perAccount, name, [&](PerAccountRequests &p) {
            p.CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin(text(data, "quarvelUserName"));
        });
        break;
    case EngineMessage::RecreateArchiveCleanupDB:
        recreateArchiveCleanupDB(data);
        break;
    case EngineMessage::LocalReIndexing: {
        // The windowed application sends the account as "UserName". The listing opened is the one
        // the engine's own re-index wrote for the sender's profile, never a path the message names.
        QString sender;
        if (!reIndexSender(message, name, sender))
            break;
        const QString listing = h.listing ? h.listing->reIndexedListing(data, sender) : QString();
        if (listing.isEmpty()) {
            trace(QStringLiteral("%1 for %2 refused: no re-index of the engine finished for it")
                      .arg(name, text(data, "UserName")));
            break;
        }
        if (data.contains(QStringLiteral("DBPath")) && text(data, "DBPath") != listing)
            trace(QStringLiteral("%1: the named listing %2 is ignored for %3").arg(name, text(data, "DBPath"), listing));
        QVariantMap details = data;
        details.insert(QStringLiteral("DBPath"), listing);
        if (!details.contains(QStringLiteral("quarvelUserName")) &&
            details.contains(QStringLiteral("UserName")))
            details.insert(QStringLiteral("quarvelUserName"), details.value(QStringLiteral("UserName")));
        callHandler(h.enumeration, name, [&](EnumerationMessages &e) { e.handleLocalReIndexing(details); });
        break;
    }
    case EngineMessage::StopAllChannel: {
        const QString user = text(data, "UserName");
        callHandlerInBackground(h.remote, name, [user](RemoteAccessControl &r) {
            r.stopConnectedChannelForUser(user);
            r.stopAdminChannelForUser(user);
        });
        break;
    }
    case EngineMessage::DeduplicationState:
        callHandler(h.deduplication, name,
                    [&](DeduplicationChecks &c) { c.deduplicationCheckMethodWithDetails(data); });
        break;
    case EngineMessage::MachineDelete: {
        const QString account = text(data, "quarvelUserName");
        const std::optional<QStringList> profiles = profilesMachineDeleteReaches(message, data, account);
        if (!h.remote) {
            // The deletion waits for the account's work to stop: never on this thread.
            ConsoleComputerDeletion::removeAllSettingFilesForUserInBackground(account, false, profiles);
            break;
        }
        callHandler(h.remote, name,
                    [&](RemoteAccessControl &r) { r.removeAllSettingFilesForUser(account, false, profiles); });
        break;
    }
    case EngineMessage::StopSync:
        callHandler(h.stopOperations, name, [&](StopOperations &s) {
            s.stopSyncForUser(text(data, "quarvelUserName"), text(data, "profileName"));
        });
        break;
    case EngineMessage::CancelBackup:
    case EngineMessage::ShowProgress:
        // A command acts on the job of the profile it names; nothing a peer sends becomes the
        // reason recorded for the cancel.
        if (!mayCommandJob(message))
            break;
        if (code == EngineMessage::CancelBackup)
            cancelBackupProcess(QVariant());
        else
            showProgress(QVariant());
        break;
    case EngineMessage::viewWasClicked:
    case EngineMessage::syncPauseResume: {
        // The window is the console user's: only that user's programs, or root's, use it.
        if (!mayUseStatusWindow(message) || !h.driver)
            break;
        QVariantMap window;
        runGuarded(name, [&] {
            window = code == EngineMessage::viewWasClicked ? h.driver->viewWasClicked()
                                                           : h.driver->syncPauseResume();
        });
        if (const auto socket = message.connection)
            socket->writeData(UserDS::frameForMessage({{QStringLiteral("type"), name}, {QStringLiteral("data"), window}}), 0);
        break;
    }
    case EngineMessage::SendFailureErrorReport: {
        // The report goes for the profile of the peer's own connection, never one it names.
        QString profile = text(data, "profileName");
        if (const auto *connection = dynamic_cast<const LocalMessageConnection *>(message.connection.get()))
            if (connection->peerUid() && *connection->peerUid() != 0)
                profile = connection->peerUserName();
        const LegacyJobHooksPtr hooks = legacyJobHooks();
        if (!hooks || !hooks->sendErrorReport(data, profile))
            trace(QStringLiteral("%1 of \"%2\" not sent").arg(name, text(data, "UserName")));
        break;
    }
    default:
        // Names the engine only sends (4-8, 10, 45), and the two kinds of "Enumeration" (26, 30).
        break;
    }
}
