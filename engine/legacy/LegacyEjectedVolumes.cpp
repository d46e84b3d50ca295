#include "engine/legacy/LegacyEjectedVolumes.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SystemLocations.h"
#include "common/utility/ZPUtilityBase.h"

LegacyEjectedVolumes::LegacyEjectedVolumes(Settings settings) : mSettings(std::move(settings))
{
    if (mSettings.volumesRoot.isEmpty())
        mSettings.volumesRoot = SystemLocations::volumesRoot();
    if (!mSettings.isWritableVolume) {
        mSettings.isWritableVolume = [](const QString &root) {
            return ZPUtilityBase::isVolume(root) && ZPUtilityBase::isWritableFileAtPath(root);
        };
    }
}

std::optional<QString> LegacyEjectedVolumes::goneVolumeOf(const QString &path) const
{
    const QString prefix = mSettings.volumesRoot + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return std::nullopt;
    const QString name = path.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
    if (name.isEmpty())
        return std::nullopt;
    const QString root = prefix + name;
    if (mSettings.isWritableVolume(root + QLatin1Char('/')))
        return std::nullopt;
    return root;
}

void LegacyEjectedVolumes::backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path)
{
    const std::optional<QString> root = goneVolumeOf(path);
    if (!root)
        return;
    std::lock_guard lock(mLock);
    mVolumes.insert(*root);
}

void LegacyEjectedVolumes::volumeUnmountedDuringBackup(const QString &volume, const QStringList &backupSet)
{
    // A plain prefix, as the set's entries are compared elsewhere too: "Disk" also matches "Disk2".
    bool holdsPart = false;
    for (const QString &entry : backupSet) {
        if (entry.startsWith(volume)) {
            holdsPart = true;
            break;
        }
    }
    if (!holdsPart)
        return;
    const QString line = QStringLiteral("Volume UnMounted observed during interactive backup: %1").arg(volume);
    if (mSettings.trace)
        mSettings.trace(line);
    else
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(line, true);
    std::lock_guard lock(mLock);
    mVolumes.insert(volume);
}

QSet<QString> LegacyEjectedVolumes::volumes() const
{
    std::lock_guard lock(mLock);
    return mVolumes;
}
