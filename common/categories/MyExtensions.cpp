#include "categories/MyExtensions.h"

#include "platform/DiskDescription.h"
#include "platform/KeyedArchive.h"
#include "platform/MountTable.h"

#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>

bool writeToArchivedFile(const QVariantList &list, const QString &path, const QString &key)
{
    if (path.isEmpty() || key.isEmpty()) {
        qWarning("Archived list not written: no %s given", path.isEmpty() ? "path" : "key");
        return false;
    }
    QString error;
    if (!KeyedArchive::write(path, {{key, list}}, &error)) {
        qWarning("Archived list not written to %s: %s", qPrintable(path), qPrintable(error));
        return false;
    }
    return true;
}

std::optional<QVariantList> initWithContentsOfArchivedFile(const QString &path, const QString &key)
{
    // A list that was never written is no fault worth a log line.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    QString error;
    const auto top = KeyedArchive::read(path, &error);
    if (!top) {
        qWarning("Archived list not read from %s: %s", qPrintable(path), qPrintable(error));
        return std::nullopt;
    }
    const QVariant value = top->value(key);
    if (!value.isValid())
        return QVariantList();
    if (value.metaType().id() != QMetaType::QVariantList) {
        qWarning("Archived list not read from %s: \"%s\" holds a %s, not a list", qPrintable(path),
                 qPrintable(key), value.typeName());
        return std::nullopt;
    }
    return value.toList();
}

void enqueueObject(QVariantList &list, const QVariant &element)
{
    list.append(element);
}

QVariant dequeueObject(QVariantList &list)
{
    if (list.isEmpty())
        return {};
    return list.takeFirst();
}

void filterRemovableMediaFilePaths(QStringList &paths)
{
    const QList<MountTable::Mount> mounts = MountTable::mounts();
    QStringList removable;
    for (const MountTable::Mount &mount : mounts) {
        if (mount.mountPoint == QLatin1String("/") || !MountTable::isBlockDevice(mount))
            continue;
        const auto disk = DiskDescription::forDevice(mount.major, mount.minor);
        if (disk && (disk->isRemovable() || disk->isEjectable()))
            removable << mount.mountPoint;
    }
    const auto onRemovable = [&removable](const QString &path) {
        return std::any_of(removable.cbegin(), removable.cend(), [&path](const QString &point) {
            return path == point || path.startsWith(point + QLatin1Char('/'));
        });
    };
    const auto notHereToStay = [&](const QString &path) {
        if (onRemovable(path) || !QFileInfo::exists(path))
            return true;
        const auto mount = MountTable::mountHolding(path, mounts);
        return mount && MountTable::isNetworkFileSystem(*mount);
    };
    paths.erase(std::remove_if(paths.begin(), paths.end(), notHereToStay), paths.end());
}
