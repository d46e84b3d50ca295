#include "engine/legacy/LegacyLocalRestoreSet.h"

#include <algorithm>

QVariantList LegacyLocalRestoreSet::withinFolder(const QVariantList &entries, const QString &folder)
{
    QString root = folder;
    while (root.startsWith(QLatin1Char('/')))
        root.remove(0, 1);
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (root.isEmpty())
        return entries;
    QVariantList moved;
    for (const QVariant &value : entries) {
        QVariantMap entry = value.toMap();
        QString name = entry.value(QStringLiteral("FileName")).toString();
        while (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        const bool inside = name == root || name.startsWith(root + QLatin1Char('/'));
        if (!inside)
            name = name.isEmpty() ? root : root + QLatin1Char('/') + name;
        entry.insert(QStringLiteral("FileName"), QLatin1Char('/') + name);
        moved.append(entry);
    }
    return moved;
}

QList<VornOperationManager::RestoreGroup> LegacyLocalRestoreSet::groupedByParent(QStringList files)
{
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    QList<VornOperationManager::RestoreGroup> groups;
    for (const QString &file : std::as_const(files)) {
        const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || slash == file.size() - 1)
            continue;
        const QString header = file.left(slash + 1);
        if (groups.isEmpty() || groups.constLast().header != header)
            groups.append({header, {}});
        groups.last().paths.append(file.mid(slash + 1));
    }
    return groups;
}
