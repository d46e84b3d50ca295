#include "common/categories/PathSet.h"

bool HasPrefix(const QSet<QString> &paths, const QString &prefix)
{
    for (const QString &p : paths) {
        if (!p.isEmpty() && p.startsWith(prefix))
            return true;
    }
    return false;
}

bool fileHasPrefix(const QSet<QString> &paths, const QString &path)
{
    if (path.isEmpty())
        return false;
    for (const QString &p : paths) {
        if (!p.isEmpty() && path.startsWith(p))
            return true;
    }
    return false;
}
