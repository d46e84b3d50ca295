#include "app/onlinebackup/FolderLoad.h"

#include "common/categories/ZephaneExtension.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/platform/MountTable.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using P = SelectionPaths;

QString storedToTree(const QString &key)
{
    if (key.isEmpty() || P::isSameOrBelow(key, P::volumesRoot()))
        return key;
    if (key.startsWith(QLatin1Char('/')))
        return key == QStringLiteral("/") ? P::bootVolumePath() : P::bootVolumePath() + key;
    return QStringLiteral("/") + key;
}

bool existsInTree(const QString &treePath)
{
    return QFileInfo::exists(P::diskPath(treePath));
}

} // namespace

QStringList FolderLoad::defaultSystemNames()
{
    return {QStringLiteral("/Desktop DB"), QStringLiteral("/Desktop DF"), QStringLiteral("/Network"),
            QStringLiteral("/Temporary Items"), QStringLiteral("/TheVolumeSettingsFolder"), QStringLiteral("/Trash"),
            QStringLiteral("/Volumes"), QStringLiteral("/automount"), QStringLiteral("/bin"), QStringLiteral("/cores"),
            QStringLiteral("/dev"), QStringLiteral("/etc"), QStringLiteral("/net"),
            QStringLiteral("/mach"), QStringLiteral("/mach.sym"), QStringLiteral("/mach_kernel"),
            QStringLiteral("/mach_kernel.ctfsys"), QStringLiteral("/private"), QStringLiteral("/sbin"),
            QStringLiteral("/tmp"), QStringLiteral("/usr"), QStringLiteral("/var"), QStringLiteral("Icon\r"),
            QStringLiteral("/System"), QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/run")};
}

FolderLoadResult FolderLoad::run(const FolderLoadRequest &request)
{
    FolderLoadResult result;
    const auto cancelled = [&] { return request.cancel && request.cancel->load(); };
    const QString folder = request.treePath;
    QStringList names;
    if (request.isRoot) {
        names << P::bootVolumeName();
        for (const MountTable::Mount &mount : MountTable::mounts())
            if (P::isBelow(mount.mountPoint, folder))
                names << mount.mountPoint.mid(folder.size() + 1);
    } else {
        const QString disk = P::diskPath(folder);
        QDir dir(disk);
        if (!dir.exists() || !dir.isReadable()) {
            result.error = QStringLiteral("cannot list %1").arg(disk);
        } else {
            names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Unsorted);
        }
    }

    // Saved entries that are no longer on the disk.
    for (const QString &key : request.historyKeys) {
        const QString q = storedToTree(key);
        if (q.isEmpty() || existsInTree(q))
            continue;
        QString d = P::parentPath(q);
        const QString last = d.section(QLatin1Char('/'), -1);
        if (last.contains(QLatin1Char('.')) && !last.startsWith(QLatin1Char('.')))
            d = d.left(d.size() - last.size()) + last.section(QLatin1Char('.'), 0, 0);
        if (d == folder) {
            result.history.append({q, key, false});
        } else if (!d.isEmpty() && !existsInTree(d) && P::isBelow(d, folder)) {
            const QString m = folder + QLatin1Char('/') + d.mid(folder.size() + 1).section(QLatin1Char('/'), 0, 0);
            if (!existsInTree(m) &&
                std::none_of(result.history.cbegin(), result.history.cend(),
                             [&](const FolderLoadHistory &h) { return h.name == m; }))
                result.history.append({m, QString(), true});
        }
    }

    int counted = 0;
    const QString disk = P::diskPath(folder);
    const QString homes = request.homeFolder.isEmpty() ? QString() : QFileInfo(QDir::cleanPath(request.homeFolder)).path();
    const bool amongHomes = !request.isRoot && !homes.isEmpty() && homes != QLatin1String("/") &&
                            QDir::cleanPath(disk) == homes;
    for (const QString &name : std::as_const(names)) {
        if (cancelled()) {
            result.cancelled = true;
            return result;
        }
        if (!request.showHidden && name.startsWith(QLatin1Char('.')))
            continue;
        const QString child = folder + QLatin1Char('/') + name;
        // Left out before it is counted.
        if ((request.keep && !request.keep(child)) || request.hiddenPaths.contains(child))
            continue;
        if (++counted % 5000 == 0 && request.pause)
            request.pause();
        if (request.atVolumeTop && !request.isRoot &&
            std::any_of(request.systemNames.cbegin(), request.systemNames.cend(),
                        [&](const QString &s) { return child.endsWith(s); }))
            continue;
        FolderLoadEntry entry;
        entry.name = name;
        if (request.isRoot) {
            entry.isDir = true;
            result.entries.append(entry);
            continue;
        }
        const QString path = disk == QStringLiteral("/") ? disk + name : disk + QLatin1Char('/') + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            if (QFileInfo::exists(disk))
                continue;
            entry.attributesRead = false;
        } else {
            // Another user's home is theirs to back up, not this user's to see in the tree.
            if (amongHomes && S_ISDIR(st.st_mode) && st.st_uid != ::geteuid())
                continue;
            entry.size = quint64(st.st_size);
            entry.modified = QDateTime::fromSecsSinceEpoch(st.st_mtime);
        }
        // A folder, links followed (packages count as folders).
        entry.isDir = isDir(path);
        if (entry.isDir)
            entry.size = 0;
        result.entries.append(entry);
    }
    return result;
}

quint64 FolderLoad::folderSize(const QString &folder, const std::atomic_bool *cancel)
{
    quint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (cancel && cancel->load())
            break;
        it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(it.filePath()).constData(), &st) == 0 && S_ISREG(st.st_mode))
            total += quint64(st.st_size);
    }
    return total;
}
