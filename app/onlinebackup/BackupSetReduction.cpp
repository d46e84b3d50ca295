#include "app/onlinebackup/BackupSetReduction.h"

#include "app/onlinebackup/SelectionPaths.h"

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

// A path is kept, dropped (at or below a hidden one) or replaced by what the chooser shows in it.
void take(const QString &path, const QStringList &hidden,
          const std::function<QStringList(const QString &)> &shown, QSet<QString> &into)
{
    if (atOrBelowAny(hidden, path))
        return;
    if (!anyBelow(hidden, path)) {
        into.insert(path);
        return;
    }
    for (const QString &entry : shown(path))
        take(entry, hidden, shown, into);
}

} // namespace

QSet<QString> BackupSetReduction::reduce(const QSet<QString> &set, const QStringList &hidden,
                                         const std::function<QStringList(const QString &)> &shown)
{
    QSet<QString> reduced;
    for (const QString &path : set)
        take(path, hidden, shown, reduced);
    return reduced;
}
