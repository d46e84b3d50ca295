#include "engine/enumeration/OnlineScheduleItems.h"

#include "engine/foundation/ProfileFiles.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/KeyedArchive.h"

#include <QFile>

std::optional<QList<QVariantMap>> onlineScheduleItems(const QString &profile, const QString &user, QString *error)
{
    const QString file = QuarvelScheduleFile::pathForProfile(profile);
    if (file.isEmpty() || !QFile::exists(file))
        return QList<QVariantMap>();
    QString failure;
    const ProfileFiles::Content content = ProfileFiles::read(file, profile, QuarvelScheduleFile::kMaxBytes);
    const auto archive = content.ok() ? KeyedArchive::unarchive(content.bytes, &failure) : std::nullopt;
    if (!content.ok())
        failure = content.error;
    if (!archive) {
        if (error)
            *error = QStringLiteral("Schedule list %1 could not be read: %2").arg(file, failure);
        return std::nullopt;
    }
    QList<QVariantMap> items;
    for (const QVariant &entry : archive->value(QStringLiteral("Schedules")).toList()) {
        if (!entry.canConvert<ArchivedObject>())
            continue;
        const QVariantMap item = entry.value<ArchivedObject>().fields;
        if (item.value(QStringLiteral("profileName")).toString() != profile ||
            item.value(QStringLiteral("quarvelUserName")).toString() != user ||
            item.value(QStringLiteral("backupType")).toInt() != 0)
            continue;
        items << item;
    }
    return items;
}
