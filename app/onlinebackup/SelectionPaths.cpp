#include "app/onlinebackup/SelectionPaths.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

namespace {
const QString kSlash = QStringLiteral("/");
}

QString SelectionPaths::volumesRoot()
{
    return SystemLocations::volumesRoot();
}

QString SelectionPaths::bootVolumeName()
{
    const QString name = ZPLocalizedString(QStringLiteral("BootVolumeName"));
    // A missing or unusable setting must still give one path component.
    if (name.isEmpty() || name == QStringLiteral("BootVolumeName") || name.contains(QLatin1Char('/')))
        return QStringLiteral("Computer");
    return name;
}

QString SelectionPaths::bootVolumePath()
{
    return volumesRoot() + kSlash + bootVolumeName();
}

QString SelectionPaths::homeNodePath(const QString &homeFolder)
{
    if (isSameOrBelow(homeFolder, volumesRoot()))
        return homeFolder;
    return bootVolumePath() + withoutTrailingSlash(homeFolder);
}

QStringList SelectionPaths::shortcutFolders(const QString &homeFolder)
{
    const QString home = homeNodePath(homeFolder);
    QStringList list;
    for (const char *name : {"Desktop", "Library", "Music", "Documents", "Pictures"})
        list << home + kSlash + QLatin1String(name);
    return list;
}

QStringList SelectionPaths::defaultSetFolders(const QString &homeFolder)
{
    const QString home = homeNodePath(homeFolder);
    QStringList list;
    for (const char *name : {"Desktop", "Library/Mail", "Music", "Documents", "Pictures"})
        list << home + kSlash + QLatin1String(name);
    return list;
}

bool SelectionPaths::isBelow(const QString &path, const QString &base)
{
    if (base == kSlash)
        return path.size() > 1 && path.startsWith(kSlash);
    return path.size() > base.size() && path.startsWith(base) && path.at(base.size()) == QLatin1Char('/');
}

bool SelectionPaths::isSameOrBelow(const QString &path, const QString &base)
{
    return path == base || isBelow(path, base);
}

QString SelectionPaths::withoutTrailingSlash(const QString &path)
{
    return path.size() > 1 && path.endsWith(kSlash) ? removeTrailingCharacter(path) : path;
}

QString SelectionPaths::parentPath(const QString &path)
{
    const QString clean = withoutTrailingSlash(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? kSlash : clean.left(slash);
}

QString SelectionPaths::rootForm(const QString &treePath)
{
    const QString boot = bootVolumePath();
    if (treePath == boot)
        return kSlash;
    if (isBelow(treePath, boot))
        return treePath.mid(boot.size());
    return treePath;
}

QString SelectionPaths::treePath(const QString &stored, bool remoteForm)
{
    if (isSameOrBelow(stored, volumesRoot()))
        return stored;
    if (stored == kSlash)
        return bootVolumePath();
    if (remoteForm || stored.startsWith(kSlash))
        return bootVolumePath() + (stored.startsWith(kSlash) ? stored : kSlash + stored);
    return kSlash + stored;
}

QString SelectionPaths::diskPath(const QString &path)
{
    const QString boot = bootVolumePath();
    if (path == boot)
        return kSlash;
    if (isBelow(path, boot))
        return path.mid(boot.size());
    return path;
}
