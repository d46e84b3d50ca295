#include "engine/driver/DriverPaths.h"

#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>

QString DriverPaths::profilePath(const QString &key, const QString &profile) const
{
    const QString value = ZPLocalizedString(key);
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (value.isEmpty() || value == key || home.isEmpty())
        return {};
    return QDir::cleanPath(
        SystemLocations::expandTildeForProfile(QString(value).replace(QStringLiteral("%@"), home), profile));
}
