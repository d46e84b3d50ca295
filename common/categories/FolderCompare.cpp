#include "common/categories/FolderCompare.h"

#include "common/categories/RangeCompare.h"

int FolderCompare(const QString &receiver, const QString &other)
{
    return RPathCompare(receiver, other) ? 0 : -1;
}
