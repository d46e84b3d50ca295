#include "categories/FolderCompare.h"

#include "categories/RangeCompare.h"

int FolderCompare(const QString &receiver, const QString &other)
{
    return RPathCompare(receiver, other) ? 0 : -1;
}
