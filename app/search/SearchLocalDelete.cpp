#include "app/search/SearchLocalDelete.h"

#include "app/restore/LocalDeleteSet.h"

SearchLocalDelete SearchLocalDelete::fromChecked(const QList<FileSystemNode> &items, const QSet<QString> &checked)
{
    LocalDeleteSet set = LocalDeleteSet::fromChecked(items, checked);
    return {std::move(set.fileGroups), std::move(set.folders), std::move(set.paths)};
}
