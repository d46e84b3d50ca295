#include "engine/legacy/LegacyRestoreSetPaths.h"

QString LegacyRestoreSetPaths::versionSuffix(qint64 v)
{
    if (v < 1 || v > 29)
        return {};
    return (v < 10 ? QStringLiteral("_ZPVER00") : QStringLiteral("_ZPVER0")) + QString::number(v);
}

QString LegacyRestoreSetPaths::restorePath(const QVariantMap &entry, bool localRestore, bool folderVersionRestore,
                                           qint64 folderVersion)
{
    const QString name = entry.value(QStringLiteral("FileName")).toString();
    if (name.endsWith(QLatin1Char('/')))
        return {};
    const qint64 v = entry.value(QStringLiteral("VersionInfo")).toLongLong() - folderVersion;
    const QString suffix = folderVersionRestore && folderVersion > 0 ? versionSuffix(v) : QString();
    if (!localRestore)
        return name + suffix;
    const QString folderId = entry.value(QStringLiteral("folderID")).toString();
    const QString encName = entry.value(QStringLiteral("encFilename")).toString();
    if (!suffix.isEmpty() || folderVersionRestore)
        return QLatin1Char('/') + folderId + QLatin1Char('/') + encName + suffix;
    return entry.value(QStringLiteral("mpcName")).toString() + QLatin1Char('/') + folderId + QLatin1Char('/') + encName;
}
