#include "shell/CoreOperationRouting.h"

#include "foundation/UserDS.h"
#include "logging/ZPBackupProgressLogger.h"

void CoreOperationRouting::answerError(const std::shared_ptr<LocalMessageSocket> &sender,
                                       const QVariantMap &details, const QString &reason)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("Answered clientCoreOperation with an error: %1").arg(reason), true);
    if (!sender)
        return;
    QVariantMap data{{QStringLiteral("requestType"), QStringLiteral("clientCoreOperation")},
                     {QStringLiteral("reason"), reason}};
    for (const char *key : {"profileName", "userName", "operationType", "actionType"}) {
        const QString name = QString::fromLatin1(key);
        if (details.contains(name))
            data.insert(name, details.value(name));
    }
    sender->writeData(UserDS::frameForMessage({{QStringLiteral("type"), QStringLiteral("operationError")},
                                               {QStringLiteral("data"), data}}),
                      0);
}
