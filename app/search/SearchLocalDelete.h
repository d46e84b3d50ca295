#pragma once

#include "app/restore/FileSystemNode.h"

#include <QList>
#include <QSet>
#include <QStringList>

// What a local device's delete of checked results hands the delete operation: runs of files that
// share a parent folder (one lookup and one engine run each), folders without their slashes, and
// every path for the session log. Results come sorted by parent folder, so a folder between two
// files of one parent does not split their run.
struct SearchLocalDelete {
    QList<QStringList> fileGroups;
    QStringList folders;
    QStringList paths;

    static SearchLocalDelete fromChecked(const QList<FileSystemNode> &items, const QSet<QString> &checked);
};
