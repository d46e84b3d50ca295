#include "common/categories/MyExtensions.h"

#include "common/platform/DiskDescription.h"
#include "common/platform/KeyedArchive.h"
#include "common/platform/MountTable.h"
#include "common/platform/RegularFile.h"

#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>

bool writeToArchivedFile(const QVariantList &list, const QString &path, const QString &key, QString *error)
{
    const auto refuse = [&](const QString &why) {
        if (error)
            *error = why;
        else
            qWarning("Archived list not written to %s: %s", qPrintable(path), qPrintable(why));
        return false;
    };
    if (path.isEmpty() || key.isEmpty())
        return refuse(path.isEmpty() ? QStringLiteral("no path given") : QStringLiteral("no key given"));
    QString why;
    if (!KeyedArchive::write(path, {{key, list}}, &why))
        return refuse(why);
    return true;
}

std::optional<QVariantList> initWithContentsOfArchivedFile(const QString &path, const QString &key,
                                                           QString *error, qint64 maxBytes)
{
    // A list that was never written is no fault worth a log line.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        if (error)
            *error =
                path.isEmpty() ? QStringLiteral("no path given") : QStringLiteral("no file at %1").arg(path);
        return std::nullopt;
    }
    const auto refuse = [&](const QString &why) -> std::optional<QVariantList> {
        if (error)
            *error = why;
        else
            qWarning("Archived list not read from %s: %s", qPrintable(path), qPrintable(why));
        return std::nullopt;
    };
    QString why;
    std::optional<QVariantMap> top;
    if (maxBytes < 0) {
        top = KeyedArchive::read(path, &why);
    } else {
        const RegularFile::Content content = RegularFile::read(path, maxBytes);
        if (content.ok())
            top = KeyedArchive::unarchive(content.bytes, &why);
        else
            why = content.error;
    }
    if (!top)
        return refuse(why);
    const QVariant value = top->value(key);
    if (!value.isValid())
        return QVariantList();
    if (value.metaType().id() != QMetaType::QVariantList)
        return refuse(
            QStringLiteral("\"%1\" holds a %2, not a list").arg(key, QString::fromLatin1(value.typeName())));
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

std::optional<QStringList> objectsWithPrefix(const QStringList &list, const QString &prefix)
{
    if (prefix.isNull() || list.isEmpty())
        return std::nullopt;
    QStringList found;
    for (const QString &element : list)
        if (element.startsWith(prefix))
            found.append(element);
    return found;
}

QString objectWithPrefix(const QStringList &list, const QString &prefix)
{
    if (prefix.isNull() || list.isEmpty())
        return {};
    QString search = prefix;
    for (;;) {
        if (search.split(QLatin1Char('/')).size() < 2)
            return {};
        for (const QString &element : list)
            if (element.startsWith(search))
                return element;
        const qsizetype slash = search.lastIndexOf(QLatin1Char('/'));
        // "/a" shortens to "/", which still names the root; "a" has no folder left.
        const QString shorter = slash <= 0 ? (slash == 0 ? QStringLiteral("/") : QString()) : search.left(slash);
        if (shorter.isEmpty() || shorter == search)
            return {};
        search = shorter;
    }
}

void insertObjectsFromArray(QVariantList &list, const QVariantList &items, qsizetype index)
{
    index = qBound<qsizetype>(0, index, list.size());
    for (const QVariant &item : items)
        list.insert(index++, item);
}

int filterEmptyEntries(QStringList &list)
{
    int removed = 0;
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (list.at(i).isEmpty()) {
            list.removeAt(i);
            ++removed;
        }
    return removed;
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
            removable.append(mount.mountPoint + QLatin1Char('/'));
    }
    paths.removeIf([&](const QString &path) {
        for (const QString &medium : std::as_const(removable))
            if (path.startsWith(medium) || path + QLatin1Char('/') == medium)
                return true;
        if (!QFileInfo::exists(path))
            return false;
        const auto mount = MountTable::mountHolding(path, mounts);
        return mount && MountTable::isNetworkFileSystem(*mount);
    });
}
