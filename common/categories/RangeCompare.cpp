#include "common/categories/RangeCompare.h"

int CompareString(const QString &receiver, const QString &other, int n)
{
    if (n <= 0)
        return 0;
    if (receiver.size() < n || other.size() < n)
        return -1;
    return QStringView(receiver).left(n) == QStringView(other).left(n) ? 0 : -1;
}

bool RPathCompare(const QString &receiver, const QString &other)
{
    if (receiver.size() != other.size())
        return false;
    // Paths differ mostly near their end, so compare from there.
    for (qsizetype i = receiver.size() - 1; i >= 0; --i) {
        if (receiver.at(i) != other.at(i))
            return false;
    }
    return true;
}

bool CompareInEnd(const QString &receiver, const QString &other)
{
    if (receiver.size() < other.size())
        return false;
    return receiver.endsWith(other);
}
