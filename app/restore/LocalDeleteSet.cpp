#include "app/restore/LocalDeleteSet.h"

#include <QVariantMap>

#include <algorithm>

namespace {

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

LocalDeleteSet LocalDeleteSet::fromChecked(const QList<FileSystemNode> &items, const QSet<QString> &checked)
{
    LocalDeleteSet set;
    QString runParent;
    QStringList run;
    for (const FileSystemNode &item : items) {
        if (!checked.contains(item.fullPath) || item.fullPath == QLatin1String("/"))
            continue;
        QString path = item.fullPath;
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        set.paths.append(path.mid(1));
        if (!item.isAFile) {
            set.folders.append(path.mid(1));
            continue;
        }
        const QString parent = parentOf(path);
        if (!run.isEmpty() && parent != runParent) {
            set.fileGroups.append(run);
            run.clear();
        }
        runParent = parent;
        run.append(path);
    }
    if (!run.isEmpty())
        set.fileGroups.append(run);
    return set;
}

LocalDeleteSet LocalDeleteSet::fromRecords(const QVariantList &records, const QString &deviceId)
{
    QList<FileSystemNode> items;
    QSet<QString> checked;
    const QString device = deviceId.isEmpty() ? QString() : QLatin1Char('/') + deviceId;
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        QString path = record.value(QStringLiteral("FileName")).toString();
        if (path.isEmpty())
            continue;
        if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QLatin1Char('/'));
        if (!device.isEmpty() && path != device && !path.startsWith(device + QLatin1Char('/')))
            path.prepend(device);
        FileSystemNode item;
        item.fullPath = path;
        item.isAFile = record.value(QStringLiteral("FileType")).toString() != QLatin1String("Folder");
        items.append(item);
        checked.insert(path);
    }
    std::sort(items.begin(), items.end(),
              [](const FileSystemNode &a, const FileSystemNode &b) { return a.fullPath < b.fullPath; });
    return fromChecked(items, checked);
}
