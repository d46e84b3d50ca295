#include "engine/shell/CoreOperationRouting.h"

#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"

void CoreOperationRouting::answerError(const std::shared_ptr<LocalMessageSocket> &sender,
                                       const QVariantMap &details, const QString &reason,
                                       const QVariantMap &facts)
{
    answer(sender, details, QStringLiteral("operationError"), reason, facts);
}

void CoreOperationRouting::answerQueued(const std::shared_ptr<LocalMessageSocket> &sender,
                                        const QVariantMap &details, const QString &reason,
                                        const QVariantMap &facts)
{
    answer(sender, details, QStringLiteral("operationQueued"), reason, facts);
}

void CoreOperationRouting::answerWithdrawn(const std::shared_ptr<LocalMessageSocket> &sender,
                                           const QVariantMap &details, const QString &reason,
                                           const QVariantMap &facts)
{
    answer(sender, details, QStringLiteral("operationWithdrawn"), reason, facts);
}

void CoreOperationRouting::answer(const std::shared_ptr<LocalMessageSocket> &sender,
                                  const QVariantMap &details, const QString &type, const QString &reason,
                                  const QVariantMap &facts)
{
    // The reason may quote what the peer sent; neither the trace nor the answer carries more of it
    // than a name could need.
    constexpr qsizetype kLongestEcho = 256;
    const QString bounded =
        reason.size() > 2 * kLongestEcho ? reason.left(2 * kLongestEcho) + QStringLiteral("...") : reason;
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        (type == QLatin1String("operationError")
             ? QStringLiteral("Answered clientCoreOperation with an error: %1")
         : type == QLatin1String("operationWithdrawn")
             ? QStringLiteral("Answered clientCoreOperation as withdrawn: %1")
             : QStringLiteral("Answered clientCoreOperation as kept: %1"))
            .arg(bounded),
        true);
    if (!sender)
        return;
    QVariantMap data = facts;
    data.insert(QStringLiteral("requestType"), QStringLiteral("clientCoreOperation"));
    data.insert(QStringLiteral("reason"), bounded);
    for (const char *key : {"profileName", "userName", "operationType", "actionType"}) {
        const QVariant value = details.value(QString::fromLatin1(key));
        // Only names and numbers go back, and no name longer than any account's.
        const bool echoed = value.typeId() == QMetaType::QString ? value.toString().size() <= kLongestEcho
                                                                 : value.typeId() == QMetaType::Double ||
                                                                       value.typeId() == QMetaType::LongLong ||
                                                                       value.typeId() == QMetaType::Int ||
                                                                       value.typeId() == QMetaType::Bool;
        if (echoed)
            data.insert(QString::fromLatin1(key), value);
    }
    sender->writeData(
        UserDS::frameForMessage({{QStringLiteral("type"), type}, {QStringLiteral("data"), data}}), 0);
}
