#include "engine/foundation/RestoreSearchLines.h"

#include "common/utility/VornFileListHandler.h"
#include "common/utility/ZPSYNCParser.h"

#include <utility>

namespace RestoreSearchLines {

std::optional<QVariantMap> storageRecord(const QString &line, bool snapshot)
{
    VornFileListHandler record;
    if (line.isEmpty() || ZPSYNCParser::ParseLineStr(line, &record, 1) != 0)
        return std::nullopt;
    const QString name = record.fileName();
    if (name.isEmpty() || name.endsWith(QLatin1Char('/')))
        return std::nullopt;
    QVariantMap file;
    file.insert(QStringLiteral("FileName"),
                snapshot ? QStringLiteral("%1_ZPVER00%2").arg(name, record.fileVersion()) : name);
    const std::pair<const char *, QString> rest[] = {{"VersionInfo", record.fileVersion()},
                                                     {"FileSize", record.fileSize()},
                                                     {"FileModificationDate", record.modificationTime()},
                                                     {"ThumbnailStatus", record.thumbnail()},
                                                     {"InTrash", record.inTrash()},
                                                     {"RefId", record.refId()}};
    for (const auto &[key, value] : rest) {
        if (value.isNull())
            break;
        file.insert(QLatin1String(key), value);
    }
    return file;
}

std::optional<QVariantMap> storageFolderRecord(const QString &line)
{
    VornFileListHandler record;
    if (line.isEmpty() || ZPSYNCParser::ParseLineStr(line, &record, 1) != 0)
        return std::nullopt;
    const QString name = record.fileName();
    if (name.size() < 2 || !name.endsWith(QLatin1Char('/')))
        return std::nullopt;
    QVariantMap folder{{QStringLiteral("FileName"), name}, {QStringLiteral("FileSize"), QStringLiteral("0")}};
    if (!record.modificationTime().isNull())
        folder.insert(QStringLiteral("FileModificationDate"), record.modificationTime());
    if (!record.refId().isNull())
        folder.insert(QStringLiteral("RefId"), record.refId());
    return folder;
}

bool holdsDeviceFailurePhrase(const QString &lowered)
{
    static const QLatin1String phrases[] = {
        QLatin1String("invalid device id"),
        QLatin1String("failed to get the device information"),
        QLatin1String("encryption verification failed"),
        QLatin1String("device is deleted/removed."),
    };
    for (const QLatin1String phrase : phrases)
        if (lowered.contains(phrase))
            return true;
    return false;
}

} // namespace RestoreSearchLines
