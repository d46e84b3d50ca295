#include "common/categories/PrivateSort.h"

#include <algorithm>

int compareSort(const QString &receiver, const QString &other)
{
    const int c = receiver.compare(other);
    return c < 0 ? 1 : (c > 0 ? -1 : 0);
}

QString ReverseString(const QString &receiver)
{
    QString out = receiver;
    std::reverse(out.begin(), out.end());
    return out;
}
