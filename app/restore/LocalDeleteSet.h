#pragma once

#include "app/restore/FileSystemNode.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariantList>

// What a delete on a local device hands the delete operation: runs of files that share a parent
// folder (one lookup and one engine run each), folders without their slashes, and every path for
// the session log. Items come sorted by parent folder, so a folder between two files of one parent
// does not split their run.
struct LocalDeleteSet {
    QList<QStringList> fileGroups;
    QStringList folders;
    QStringList paths;

    static LocalDeleteSet fromChecked(const QList<FileSystemNode> &items, const QSet<QString> &checked);
    // The restore set's records ("FileName", "FileType"), sorted by path first. On a dedup device
    // every path lies below the computer's folder.
    static LocalDeleteSet fromRecords(const QVariantList &records, const QString &deviceId = {});
};
