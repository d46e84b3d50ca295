#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <mutex>

// The volumes of a job's backup set found missing while it was walked or unmounted while it ran;
// the job reports them at its end. Called from the walking thread and the job's thread alike.
class LegacyEjectedVolumes {
public:
    struct Settings {
        QString volumesRoot; // SystemLocations::volumesRoot() when empty
        // A mounted volume's root that can be written to; ZPUtility's checks when unset.
        std::function<bool(const QString &root)> isWritableVolume;
        std::function<void(const QString &line)> trace;
    };

    explicit LegacyEjectedVolumes(Settings settings = {});

    // A selected path the walk did not find: its volume counts when it is gone or read-only.
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path);
    // The volume root of a missing selected path when that volume is gone or read-only; none for
    // a path on no volume, or on one that is mounted and writable.
    std::optional<QString> goneVolumeOf(const QString &path) const;
    // A volume was unmounted: it counts when some selected entry lies on it.
    void volumeUnmountedDuringBackup(const QString &volume, const QStringList &backupSet);

    QSet<QString> volumes() const;

private:
    Settings mSettings;
    mutable std::mutex mLock;
    QSet<QString> mVolumes;
};
