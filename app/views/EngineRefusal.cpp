#include "app/views/EngineRefusal.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/views/AlertPaneWindowController.h"

std::optional<EngineRefusal> EngineRefusal::fromMessage(const QString &type, const QVariantMap &data)
{
    if (type != QLatin1String("operationError") ||
        data.value(QStringLiteral("requestType")).toString() != QLatin1String("clientCoreOperation"))
        return std::nullopt;
    EngineRefusal refusal;
    refusal.operationType = data.value(QStringLiteral("operationType")).toInt();
    refusal.action = data.value(QStringLiteral("actionType")).toInt();
    refusal.account = data.value(QStringLiteral("userName")).toString();
    refusal.reason = data.value(QStringLiteral("reason")).toString();
    refusal.operationRuns = data.value(QStringLiteral("operationRunning"), true).toBool();
    return refusal;
}

QString queuedBackupText()
{
    return ZPLocalizedString(
        QStringLiteral("Waiting for the backup in progress to end. This backup starts right after it."));
}

QString EngineRefusal::failed() const
{
    const bool restore = operationType == 2 || operationType == 3;
    switch (action) {
    case 0:
        return restore ? ZPLocalizedString(QStringLiteral("The restore could not be started"))
                       : ZPLocalizedString(QStringLiteral("The backup could not be started"));
    case 1:
        return restore ? ZPLocalizedString(QStringLiteral("The restore could not be paused"))
                       : ZPLocalizedString(QStringLiteral("The backup could not be paused"));
    case 2:
        return restore ? ZPLocalizedString(QStringLiteral("The restore could not be resumed"))
                       : ZPLocalizedString(QStringLiteral("The backup could not be resumed"));
    default:
        return restore ? ZPLocalizedString(QStringLiteral("The restore could not be stopped"))
                       : ZPLocalizedString(QStringLiteral("The backup could not be stopped"));
    }
}

QString EngineRefusal::retry() const
{
    switch (action) {
    case 0:
        return operationType == 2 || operationType == 3 ? ZPLocalizedString(QStringLiteral("Press Restore to try again."))
                                                        : ZPLocalizedString(QStringLiteral("Press Backup Now to try again."));
    case 1:
        return ZPLocalizedString(QStringLiteral("Press Pause to try again."));
    case 2:
        return ZPLocalizedString(QStringLiteral("Press Resume to try again."));
    default:
        return ZPLocalizedString(QStringLiteral("Press Stop to try again."));
    }
}

void EngineRefusal::show(QVAlertPresenter &alerts) const
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("Refused by the engine: %1: %2").arg(failed(), reason), true);
    AlertPaneWindowController(alerts, ZPLocalizedString(QStringLiteral("OK")))
        .displayMessage(message(), ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
}

QString EngineRefusal::message() const
{
    return ZPLocalizedString(QStringLiteral("%1: the backup service answered \"%2\". %3")).arg(failed(), reason, retry());
}
