#include "app/restore/RestoreRequest.h"

#include "common/platform/SystemLocations.h"

#include "common/utility/ZPUtilityBase.h"

namespace {

const QString kOperationType = QStringLiteral("operationType");
const QString kDetailedType = QStringLiteral("operationDetailedType");
const QString kOperationData = QStringLiteral("operationData");

QVariantMap details(int type, int detailed, const QVariantMap &data = {})
{
    return {{kOperationType, type}, {kDetailedType, detailed}, {kOperationData, data}};
}

bool unsafe(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

QString findUnsafe(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (unsafe(it.key()))
                return it.key();
            const QString found = findUnsafe(it.value());
            if (!found.isEmpty())
                return found;
        }
        return {};
    }
    case QMetaType::QVariantList:
        for (const QVariant &item : value.toList()) {
            const QString found = findUnsafe(item);
            if (!found.isEmpty())
                return found;
        }
        return {};
    case QMetaType::QString:
        return unsafe(value.toString()) ? value.toString() : QString();
    default:
        return {};
    }
}

} // namespace

std::optional<QVariantMap> RestoreRequest::detailsForType(int type, const Context &context)
{
    switch (type) {
    case 0:
        return details(context.localDisk ? 3 : 2, 6,
                       {{QStringLiteral("versionRestoreType"), 0},
                        {QStringLiteral("versionForRestore"), context.selectedTag}});
    case 3:
        return QVariantMap();
    case 4:
        return details(2, 3);
    case 5:
        return details(2, 3,
                       context.newDBVorn ? QVariantMap{{QStringLiteral("newDBVorn"), QStringLiteral("1")}}
                                         : QVariantMap());
    case 6:
    case 7:
        return context.localSearch ? details(3, 11) : details(2, 4);
    default:
        return std::nullopt;
    }
}

QVariantMap RestoreRequest::complete(const QVariantMap &given, int action, const Context &context)
{
    QVariantMap result;
    QVariantMap data{{QStringLiteral("restoreLocation"), context.restoreLocation}};
    if (!given.isEmpty()) {
        result = given;
        const QVariantMap extra = given.value(kOperationData).toMap();
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), it.value());
    } else {
        result.insert(kOperationType, context.localDisk ? 3 : 2);
        result.insert(kDetailedType, context.localDisk ? 10 : 2);
    }
    result.insert(QStringLiteral("actionType"), action);
    if (context.localDisk)
        // Where the drive is mounted on this system, as the local backup that wrote it names it.
        data.insert(QStringLiteral("localBackupDestination"), SystemLocations::volumePath(context.localVolume));
    if (context.dedup && context.snapshot) {
        result.insert(kDetailedType, 5);
        data.insert(QStringLiteral("snapShotEndDate"), ZPUtilityBase::convertDateFormatToUnix(context.endDate));
    }
    if (context.dedup) {
        data.insert(QStringLiteral("deviceID"), context.deviceId);
        data.insert(QStringLiteral("nickName"), context.nickName);
    }
    result.insert(kOperationData, data);
    return result;
}

QString RestoreRequest::unsafeValue(const QVariantMap &details)
{
    return findUnsafe(details);
}
