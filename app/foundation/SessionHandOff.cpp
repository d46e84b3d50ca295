#include "app/foundation/SessionHandOff.h"

#include "common/utility/ZPUtilityBase.h"

void SessionHandOff::upload(const QString &operation) const
{
    if (uploader)
        uploader({{QStringLiteral("opType"), operation}});
}

void SessionHandOff::record(const QString &operation, qint64 totalFileCount, qint64 syncFileCount,
                            const QString &sessionLogFilePath, const QString &startTime, bool dashes) const
{
    if (recorder)
        recorder(operation, totalFileCount, syncFileCount, sessionLogFilePath,
                 ZPUtilityBase::getSessionDurationWithStartDate(startTime, ZPUtilityBase::getSessionLogTime()),
                 dashes);
}

void SessionHandOff::report(const QString &operation, const QString &status) const
{
    if (reporter)
        reporter({{QStringLiteral("operationType"), operation}, {QStringLiteral("operationStatus"), status}});
}
