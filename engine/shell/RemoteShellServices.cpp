#include "shell/RemoteShellServices.h"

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

void RemoteShellServices::install(ZazivurAvevezController &controller)
{
    RemoteEngineServices::install(std::make_shared<RemoteShellServices>(controller));
}
