#pragma once

#include "app/restore/FileSystemNode.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The restore set of search results as the restore view's set files carry it: one record per
// item ("FileName", "FileType" File/Folder, "fileSize") and the path -> file-flag dictionary.
// A local device's records name paths without their leading "/" (and a folder without its
// trailing one); an account search drops a checked file whose folder is already in the set.
class SearchRestoreSet {
public:
    // The checked items, in the results' order.
    static SearchRestoreSet checkedItems(const QList<FileSystemNode> &items, const QSet<QString> &checked,
                                         bool localSearch);
    // One clicked item.
    static SearchRestoreSet oneItem(const FileSystemNode &item, bool localSearch);

    bool isEmpty() const { return mRecords.isEmpty(); }
    const QVariantList &records() const { return mRecords; }
    const QVariantMap &sizes() const { return mSizes; }
    // Writes both set files atomically: the account's pair, or the local device's pair with the
    // dictionary under `localVolume`.
    bool write(bool localSearch, const QString &localVolume) const;

private:
    void add(const FileSystemNode &item, const QString &name);

    QVariantList mRecords;
    QVariantMap mSizes;
};
