#include "app/views/UnsentRequestAlert.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/views/AlertPaneWindowController.h"

bool UnsentRequestAlert::send(const Request &request, QVAlertPresenter &alerts)
{
    if (request.send && request.send())
        return true;
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("Not received by the engine: %1").arg(request.failed), true);
    if (request.backToIdle)
        request.backToIdle();
    AlertPaneWindowController(alerts, ZPLocalizedString(QStringLiteral("OK")))
        .displayMessage(message(request.failed, request.retry),
                        ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
    return false;
}

UnsentRequestAlert::Request UnsentRequestAlert::savedChange(std::function<bool()> send)
{
    return {ZPLocalizedString(
                QStringLiteral("The change was saved but could not be handed to the backup service")),
            ZPLocalizedString(QStringLiteral("Save the change again once it runs.")),
            std::move(send),
            {}};
}

QString UnsentRequestAlert::message(const QString &failed, const QString &retry)
{
    return ZPLocalizedString(QStringLiteral("%1: the backup service is not running or cannot be reached. %2"))
        .arg(failed, retry);
}
