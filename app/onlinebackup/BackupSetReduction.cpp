#include "onlinebackup/BackupSetReduction.h"

#include "onlinebackup/SelectionPaths.h"

#include <algorithm>

namespace {

using P = SelectionPaths;

bool anyBelow(const QStringList &hidden, const QString &folder)
{
    return std::any_of(hidden.cbegin(), hidden.cend(), [&](const QString &h) { return P::isBelow(h, folder); });
}

bool atOrBelowAny(const QStringList &hidden, const QString &path)
{
    return std::any_of(hidden.cbegin(), hidden.cend(), [&](const QString &h) { return P::isSameOrBelow(path, h); });
}

void expand(const QString &folder, const QStringList &hidden,
            const std::function<QStringList(const QString &)> &shown, QSet<QString> &into)
{
    for (const QString &entry : shown(folder)) {
        if (atOrBelowAny(hidden, entry))
            continue;
        if (anyBelow(hidden, entry))
            expand(entry, hidden, shown, into);
        else
            into.insert(entry);
    }
}

} // namespace

QSet<QString> BackupSetReduction::reduce(const QSet<QString> &set, const QStringList &hidden,
                                         const std::function<QStringList(const QString &)> &shown)
{
    QSet<QString> reduced;
    for (const QString &path : set) {
        if (atOrBelowAny(hidden, path))
            continue;
        if (anyBelow(hidden, path))
            expand(path, hidden, shown, reduced);
        else
            reduced.insert(path);
    }
    return reduced;
}
