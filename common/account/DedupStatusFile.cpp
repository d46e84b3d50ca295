#include "common/account/DedupStatusFile.h"

namespace {
const QLatin1String kStatus("EnumerationStatus");
}

namespace DedupStatusFile {

bool flowsOn(const QVariant &content)
{
    if (content.metaType().id() != QMetaType::QVariantMap)
        return true;
    const QVariant status = content.toMap().value(kStatus);
    // Only the exact text: a number 0 or "00" written by someone else leaves the flows on.
    return !(status.metaType().id() == QMetaType::QString && status.toString() == QLatin1String("0"));
}

QVariantMap offContent()
{
    return {{kStatus, QStringLiteral("0")}};
}

} // namespace DedupStatusFile
