#include "common/ui/RetryProgressLine.h"

QString RetryProgressLine::text(const QString &retrying, const QVariantMap &operationData)
{
    bool ok = false;
    const qint64 count = operationData.value(QStringLiteral("retryCount")).toLongLong(&ok);
    if (!ok || count <= 0)
        return retrying;
    return QStringLiteral("%1 (retry %2)").arg(retrying).arg(count);
}
