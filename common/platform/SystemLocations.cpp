#include "common/platform/SystemLocations.h"

#include "common/platform/LookupCounts.h"
#include "common/platform/MountTable.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"

#include <pwd.h>
#include <unistd.h>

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

QList<SystemLocations::Volume> SystemLocations::mountedVolumes()
{
    const QString root = volumesRoot() + QLatin1Char('/');
    QList<Volume> volumes;
    for (const MountTable::Mount &mount : MountTable::mounts()) {
        if (!mount.mountPoint.startsWith(root) || mount.mountPoint.size() == root.size())
            continue;
        volumes.append({mount.mountPoint.section(QLatin1Char('/'), -1), mount.mountPoint});
    }
    return volumes;
}

QString SystemLocations::volumePath(const QString &volumeName)
{
    const QString direct = volumesRoot() + QLatin1Char('/') + volumeName;
    if (volumeName.isEmpty() || volumeName.contains(QLatin1Char('/')))
        return direct;
    const QList<Volume> volumes = mountedVolumes();
    const passwd *user = ::getpwuid(::geteuid());
    const QString own = user ? volumesRoot() + QLatin1Char('/') + QString::fromLocal8Bit(user->pw_name) +
                                   QLatin1Char('/') + volumeName
                             : QString();
    QString found;
    for (const Volume &volume : volumes) {
        if (volume.mountPoint == direct || volume.mountPoint == own)
            return volume.mountPoint;
        if (found.isEmpty() && volume.name == volumeName)
            found = volume.mountPoint;
    }
    return found.isEmpty() ? direct : found;
}

QString SystemLocations::volumeNameOfPath(const QString &path)
{
    const QString root = volumesRoot() + QLatin1Char('/');
    if (!path.startsWith(root))
        return {};
    QString deepest;
    for (const Volume &volume : mountedVolumes())
        if ((path == volume.mountPoint || path.startsWith(volume.mountPoint + QLatin1Char('/'))) &&
            volume.mountPoint.size() > deepest.size())
            deepest = volume.mountPoint;
    if (!deepest.isEmpty())
        return deepest.section(QLatin1Char('/'), -1);
    const QString rest = path.mid(root.size());
    const QString name = rest.section(QLatin1Char('/'), 0, 0);
    return name.isEmpty() ? QString() : name;
}

QString SystemLocations::homeDirectoryForProfile(const QString &profile)
{
    LookupCounts::count(LookupCounts::homes);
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
    // Without a home there is no such folder: never "/.config/".
    if (homeDirectory.isEmpty())
        return {};
    return homeDirectory + QStringLiteral("/.config/");
}
