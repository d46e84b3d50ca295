#include "platform/SystemLocations.h"

#include "platform/StandardPath.h"
#include "platform/StringFormat.h"
#include "platform/ZPLocalizedString.h"

namespace {
const QString kVolumesRootKey = QStringLiteral("VolumesRootPath");
const QString kProfileHomeKey = QStringLiteral("ProfileHomeFolderPath");
} // namespace

QString SystemLocations::volumesRoot()
{
    const QString configured = StandardPath::standardize(ZPLocalizedString(kVolumesRootKey));
    if (!configured.startsWith(QLatin1Char('/')))
        return QStringLiteral("/media");
    return configured;
}

QString SystemLocations::volumePath(const QString &volumeName)
{
    return volumesRoot() + QLatin1Char('/') + volumeName;
}

QString SystemLocations::volumeNameOfPath(const QString &path)
{
    const QString root = volumesRoot() + QLatin1Char('/');
    if (!path.startsWith(root))
        return {};
    const QString rest = path.mid(root.size());
    const QString name = rest.section(QLatin1Char('/'), 0, 0);
    return name.isEmpty() ? QString() : name;
}

QString SystemLocations::homeDirectoryForProfile(const QString &profile)
{
    if (profile.isEmpty())
        return {};
    const QString format = ZPLocalizedString(kProfileHomeKey);
    if (!format.isEmpty() && format != kProfileHomeKey)
        return StandardPath::standardize(StringFormat::format(format, {profile}));
    const QString home = StandardPath::homeDirectoryForUser(profile);
    return home.isEmpty() ? QString() : home;
}

QString SystemLocations::expandTildeForProfile(const QString &path, const QString &profile)
{
    if (path != QLatin1String("~") && !path.startsWith(QLatin1String("~/")))
        return path;
    const QString home = homeDirectoryForProfile(profile);
    if (home.isEmpty())
        return path;
    return home + path.mid(1);
}

QString SystemLocations::userPreferencesFolder(const QString &homeDirectory)
{
    return homeDirectory + QStringLiteral("/.config/");
}
