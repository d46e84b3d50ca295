#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The backup-set paths that archive cleanup and the periodic cleanup look at: the keys of the
// profile's backup-set size file, folders ending in "/", without paths below the volumes root that
// lie on no mounted local disk (when at least one local disk other than "/" is mounted).
namespace CleanupBackupSet {

// `selected`: only the keys it names take part (a selective cleanup); null: every key.
QStringList forAccount(const QString &user, const QString &profile, bool keepVolumesWithoutDisks,
                       const QStringList *selected = nullptr);
// The rule alone, for the keys and the mounted local disks given ("/" among them is ignored).
// `anyVolumeWithoutDisks`: what a volume path does when no local disk is listed (archive cleanup
// keeps it, the periodic cleanup drops it).
QStringList filter(const QMap<QString, bool> &keysIsFolder, const QStringList &localDisks,
                   bool keepVolumesWithoutDisks);

} // namespace CleanupBackupSet
