#include "engine/shell/RemoteShellServices.h"
#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "engine/shell/BackupSetSizeTrigger.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/foundation/UserDS.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/listing/RemoteLocalListing.h"
#include "engine/remote/ConsoleComputerDeletion.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/remote/RemoteChannelsControl.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/ServerDatabaseOrchestration.h"
#include "engine/shell/PerAccountRequestHandler.h"
#include "engine/shell/ReportSupport.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QThread>
#include <QThreadPool>
#include <QTimer>

void RemoteShellServices::receivedCoreOperationMessageWithDetails(const QVariantMap &details)
{
    // The routing runs on the main thread, as for the clients' requests.
    QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return;
    QMetaObject::invokeMethod(controller.data(), [controller, details] {
        if (controller)
            ::receivedCoreOperationMessageWithDetails(*controller, details);
    });
}

void RemoteShellServices::sendToProfile(const QVariantMap &message, int tag, const QString &profile,
                                        const QString &account, bool toMonitor)
{
    const QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return;
    if (toMonitor)
        controller->sendDataTagToProfile(message, tag, profile);
    else
        controller->sendTCPToClientSpecifiedProfileWithData(message, tag, profile, account);
}

bool RemoteShellServices::isNetworkReachable() const
{
    const QPointer<ZazivurAvevezController> controller = mController;
    return controller && controller->isNetworkRechable();
}

QString RemoteShellServices::localRestoreListing(const LocalRestoreListing &request)
{
    const bool dedup = UserDS::userDsObject()->isDedupServerForUserName(request.account);
    const QString folder = RemoteLocalListing::databaseFolder(request.drive, request.account, dedup, request.deviceId);
    if (folder.isEmpty())
        return QStringLiteral("###");
    // The drive is named in a file the user writes: the listing is read with the user's rights.
    QString answer = QStringLiteral("###");
    if (!runWithProfileUserRights(request.profile, [&] {
            answer = RemoteLocalListing::listingResponse({request.account, folder, request.rootPath, false});
            return true;
        }))
        return QStringLiteral("###");
    return answer;
}

void RemoteShellServices::uploadLocalBackupQuota(const QString &account, const QString &profile)
{
    const QPointer<ZazivurAvevezController> controller = mController;
    if (controller)
        controller->uploadLocalBackupQuotaForUser(account, profile);
}

bool RemoteShellServices::validateUser(const QVariantMap &signIn) const
{
    const QPointer<ZazivurAvevezController> controller = mController;
    return controller ? controller->validateUser(signIn) : RemoteEngineServices::validateUser(signIn);
}

bool RemoteShellServices::isScheduleExistForUser(const QString &key) const
{
    const QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return RemoteEngineServices::isScheduleExistForUser(key);
    // The console user's file: read with that user's rights.
    const QString profile = controller->applicationFileConsoleUser();
    const auto items = QuarvelScheduleFile(QuarvelScheduleFile::pathForProfile(profile), profile).read();
    if (!items)
        return false;
    for (const QuarvelScheduleItem &item : *items)
        if (item.username() == key)
            return true;
    return false;
}

std::optional<QDateTime> RemoteShellServices::nextScheduledTime() const
{
    const QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return RemoteEngineServices::nextScheduledTime();
    const QString profile = controller->applicationFileConsoleUser();
    const auto job = ReportSupport::nextScheduledItem(
        ReportSupport::scheduledJobs(QuarvelScheduleFile::pathForProfile(profile), profile),
        QDateTime::currentDateTime());
    if (!job)
        return std::nullopt;
    return job->scheduleTime;
}

void RemoteShellServices::rememberMonitorMessage(const QString &profile, const QVariantMap &message)
{
    const QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return;
    // The shell reads the table on the main thread: it is changed there too.
    QMetaObject::invokeMethod(controller.data(), [controller, profile, message] {
        if (!controller)
            return;
        QVariantMap table = controller->monitorEnableDisable();
        table.insert(profile, message);
        controller->setMonitorEnableDisable(table);
    });
}

QStringList RemoteShellServices::profiles() const
{
    const QPointer<ZazivurAvevezController> controller = mController;
    return controller ? controller->homeDirProfile().values() : QStringList();
}

void RemoteShellServices::stopAllOperationOnMachineAdopt(const QString &account, const QString &deviceId)
{
    const QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return;
    QMetaObject::invokeMethod(controller.data(), [controller, account, deviceId] {
        if (controller)
            controller->stopAllOperationOnMachineAdoptforUser(account, deviceId);
    });
}

void RemoteShellServices::restartServerDatabasesAfterAdoption(const QString &account, const QString &profile)
{
    const QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return;
    const auto mirrors = std::dynamic_pointer_cast<ServerDatabaseOrchestration>(controller->messageHandlers().dedupStartup);
    if (!mirrors)
        return;
    mirrors->cancelAllServerDBDownloadOperationForUserName(account);
    UserDS::userDsObject()->setShouldRecreateAccountDB(true);
    mirrors->initiateAccountServerOperationWithUsername(account, profile);
    if (!ZPUtility::isRepoDBDownloadedForUser(account)) {
        UserDS::userDsObject()->setShouldRecreateRepoDB(true);
        mirrors->initiateRepoServerOperationWithUsername(account, profile);
    }
}

void RemoteShellServices::stopAllOperationOnMachineDelete(const QString &account, const QString &profile,
                                                          const QVariantMap &data)
{
    ConsoleComputerDeletion::deleteForProfile(account, profile, data, *this);
}

void RemoteShellServices::stopAllOperationsForUser(const QString &account, const QString &profile)
{
    const QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return;
    const auto work = [controller, account, profile] {
        if (!controller)
            return;
        if (const auto handler = std::dynamic_pointer_cast<PerAccountRequestHandler>(controller->messageHandlers().perAccount))
            handler->stopAllOperationsForUser(account, profile);
        else
            stopAllCoreOperationsForUser(*controller, account, profile);
    };
    // The operations are stopped where they are started; the caller waits, as it goes on to wait
    // for their end.
    if (QThread::currentThread() == controller->thread())
        work();
    else
        QMetaObject::invokeMethod(controller.data(), work, Qt::BlockingQueuedConnection);
}

void RemoteShellServices::updateLoginDetailsForUser(const QString &account, const QString &profile,
                                                    const QString &address)
{
    const QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return;
    // Files only: the channel's own thread writes them, as the user of the profile.
    if (const auto handler = std::dynamic_pointer_cast<PerAccountRequestHandler>(controller->messageHandlers().perAccount))
        handler->updateLoginDetailsForUser(account, profile, address);
}

void RemoteShellServices::stopContinuousProtectionForUser(const QString &account)
{
    const QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return;
    const auto work = [controller, account] {
        if (!controller)
            return;
        const auto cdp = controller->vornCDPBackupController();
        if (cdp && !account.isEmpty() && cdp->watchedUserName() == account)
            cdp->stopCDPController();
    };
    if (QThread::currentThread() == controller->thread())
        work();
    else
        QMetaObject::invokeMethod(controller.data(), work, Qt::BlockingQueuedConnection);
}

bool RemoteShellServices::doesOperationExistForUser(const QString &account, const QString &profile) const
{
    const QPointer<ZazivurAvevezController> controller = mController;
    return controller && ::doesOperationExistForUser(*controller, account, profile);
}

void RemoteShellServices::stopBackupAndRestartEnumerationAndBackup(const QVariantMap &details)
{
    const QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return;
    QMetaObject::invokeMethod(controller.data(), [controller, details] {
        if (controller)
            ::stopBackupAndRestartEnumerationAndBackupWithDetails(*controller, details);
    });
}

void RemoteShellServices::stopBackgroundSizeCalculator(bool local)
{
    if (const auto trigger = BackupSetSizeTrigger::installed())
        trigger->stopBackgroundSizeCalculator(local);
}

void RemoteShellServices::onlineSetChangedForDedup(const QString &account, const QString &profile)
{
    const QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return;
    QMetaObject::invokeMethod(controller.data(), [controller, account, profile] {
        if (!controller)
            return;
        // Decided while the watch still holds the previous set.
        if (const auto enumeration = controller->messageHandlers().enumeration)
            enumeration->updateCacheDBSkip(account, profile);
        const auto cdp = controller->vornCDPBackupController();
        if (cdp && cdp->watchedUserName() == account)
            cdp->changeBackupSetArray();
    });
}

void RemoteShellServices::install(ZazivurAvevezController &controller)
{
    RemoteEngineServices::install(std::make_shared<RemoteShellServices>(controller));
}

void RemoteShellServices::startConsoleSessions(ZazivurAvevezController &controller)
{
    const QStringList profiles = controller.homeDirProfile().values();
    // A pool of its own, never waited for at exit: token retries may hold the pass for minutes.
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    // The start is recorded here, while the start-up runs, not whenever the pool comes to it.
    if (ConsoleSessionStarter::recordEngineStart()) {
        pool->start([profiles] {
            ConsoleSessionStarter::startRemoteManage(profiles);
            RemoteChannelsControl::instance().startAdminChannel(profiles);
        });
        return;
    }
    QTimer::singleShot(120000, &controller, [profiles] {
        // The deferred start restarts each profile's admin channel itself.
        pool->start([profiles] {
            ConsoleSessionStarter::startRemoteMangeAdminPostSkipping(
                profiles, [](const QString &account, const QString &profile) {
                    RemoteChannelsControl::instance().stopAndStartAdminChannelforUser(account, profile, {});
                });
        });
    });
}
