#include "search/SearchLocalDelete.h"

namespace {

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

SearchLocalDelete SearchLocalDelete::fromChecked(const QList<FileSystemNode> &items, const QSet<QString> &checked)
{
    SearchLocalDelete set;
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
