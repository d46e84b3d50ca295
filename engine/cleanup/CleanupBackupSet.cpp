#include "engine/cleanup/CleanupBackupSet.h"

#include "engine/foundation/ProfileFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/MountTable.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QMap>

namespace CleanupBackupSet {

QStringList filter(const QMap<QString, bool> &keysIsFolder, const QStringList &localDisks,
                   bool keepVolumesWithoutDisks)
{
    QStringList result;
    for (auto it = keysIsFolder.cbegin(); it != keysIsFolder.cend(); ++it) {
        QString path = it.key();
        if (it.value() && path != QLatin1String("/") && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        result.append(path);
    }
    QStringList disks = localDisks;
    disks.removeAll(QStringLiteral("/"));
    const QString volumes = SystemLocations::volumesRoot() + QLatin1Char('/');
    if (disks.isEmpty() && keepVolumesWithoutDisks)
        return result;
    QStringList kept;
    for (const QString &path : std::as_const(result)) {
        if (path.startsWith(volumes)) {
            bool onDisk = false;
            for (const QString &disk : std::as_const(disks))
                onDisk = onDisk || path.startsWith(disk);
            if (!onDisk)
                continue;
        }
        kept.append(path);
    }
    return kept;
}

QStringList forAccount(const QString &user, const QString &profile, bool keepVolumesWithoutDisks,
                       const QStringList *selected)
{
    QStringList disks;
    for (const MountTable::Mount &mount : MountTable::mounts())
        if (MountTable::isBlockDevice(mount) && !disks.contains(mount.mountPoint))
            disks.append(mount.mountPoint);
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    QString value = ZPLocalizedString(QStringLiteral("DedupBackupsetSize"));
    if (value.startsWith(QLatin1Char('~')))
        value = home + value.mid(1);
    const QString path = StandardPath::standardize(value.replace(QStringLiteral("%@"), user));
    const QVariantMap sizes = home.isEmpty() ? QVariantMap() : ProfileFiles::readDictionary(path, profile);
    QMap<QString, bool> keys;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        if (selected && !selected->contains(it.key()))
            continue;
        keys.insert(it.key(),
                    it.value().toMap().value(QStringLiteral("IsFile")).toString() == QLatin1String("0"));
    }
    // Archive cleanup keeps volume paths when no local disk is listed; the periodic cleanup does not.
    const QString before = keepVolumesWithoutDisks
                               ? QStringLiteral("Modifying backupset for archive cleanup & cdp.Backupset before "
                                                "modification %1")
                               : QStringLiteral("Modifying backupset for periodic cleanup. Backupset before "
                                                "modification %1");
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(
        before.arg(QStringList(keys.keys()).join(QStringLiteral(", "))), false);
    const QStringList result = filter(keys, disks, keepVolumesWithoutDisks);
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(
        QStringLiteral("Backupset after Modification : %1").arg(result.join(QStringLiteral(", "))), true);
    return result;
}

} // namespace CleanupBackupSet
