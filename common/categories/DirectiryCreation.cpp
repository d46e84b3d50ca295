#include "common/categories/DirectiryCreation.h"

#include <QDir>

void createDirectoryHierarchyAtPath(const QString &path)
{
    if (!path.isEmpty())
        QDir().mkpath(path);
}
