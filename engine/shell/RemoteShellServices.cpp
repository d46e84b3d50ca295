#include "shell/RemoteShellServices.h"

#include "foundation/ProfileUserRights.h"
#include "foundation/UserDS.h"
#include "listing/RemoteLocalListing.h"
#include "shell/CoreOperations.h"
#include "shell/ZazivurAvevezController.h"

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

void RemoteShellServices::install(ZazivurAvevezController &controller)
{
    RemoteEngineServices::install(std::make_shared<RemoteShellServices>(controller));
}
