#pragma once

#include "app/restore/FileSystemNode.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The items of one search page as the search view shows them: entries of the search operations
// turned into records, hidden names and index lists skipped (and counted, for the page end), and
// the reference id and type of the newest entry, where the next page starts.
class SearchResults {
public:
    static constexpr int kPageSize = 1000;

    struct Kind {
        bool local = false;  // a listing-database search: dates already display text
        bool rsync = false;  // a sister-service account: names relative to `rootPath`
        bool showHidden = false;
        QString rootPath;
        QString nickName; // the dedup device's name, when the account is dedup
        bool dedup = false;
    };

    // The record of an entry; none for a skipped one.
    static std::optional<FileSystemNode> itemForEntry(const QVariantMap &entry, const Kind &kind);
    // Adds a batch: items in order, skipped entries counted, the reference id and type kept.
    // Answers the entries shown (what a page file keeps).
    QVariantList addEntries(const QVariantList &entries, const Kind &kind);
    void clear();
    // Items of one folder next to each other (a local delete groups them by folder).
    void sortByParentFolder();
    // Sorts the shown items by a column's sort key ("Size", "Version", "modificationDate", any
    // other: the name).
    void sortBy(const QString &key, bool ascending);
    // Drops the items of these full paths.
    // Removes the items `out` answers true for.
    void removeIf(const std::function<bool(const FileSystemNode &)> &out) { mItems.removeIf(out); }

    // A page is full at 1,000 entries, shown and skipped together: more may follow.
    bool pageIsFull() const { return mItems.size() + mSkipped >= kPageSize; }
    const QList<FileSystemNode> &items() const { return mItems; }
    qint64 skipped() const { return mSkipped; }
    QString currRefId() const { return mCurrRefId; }
    QString lastFileType() const { return mLastFileType; }
    void setCurrRefId(const QString &id) { mCurrRefId = id; }
    void setLastFileType(const QString &type) { mLastFileType = type; }

    // "12 items found", "1 item found".
    static QString foundText(qint64 count);
    // "Showing 1001 - 2000 items" for page 1 of 1,000 items.
    static QString pageCountText(qint64 page, qint64 count);

private:
    QList<FileSystemNode> mItems;
    qint64 mSkipped = 0;
    QString mCurrRefId;
    QString mLastFileType;
};
