#include "app/search/SearchResults.h"

#include "common/account/User.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDateTime>

#include <algorithm>

namespace {

QString plural(qint64 count)
{
    return count < 2 ? QStringLiteral("item") : QStringLiteral("items");
}

} // namespace

std::optional<FileSystemNode> SearchResults::itemForEntry(const QVariantMap &entry, const Kind &kind)
{
    const QString name = entry.value(QStringLiteral("FileName")).toString();
    const QString last = name.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if ((!kind.showHidden && last.startsWith(QLatin1Char('.'))) || name.endsWith(QLatin1String(".idxlist")))
        return std::nullopt;
    const QString sizeText = entry.value(QStringLiteral("FileSize")).toString();
    QString path = name;
    bool folder = entry.value(QStringLiteral("FileType")).toString() == QLatin1String("D") &&
                  sizeText == QLatin1String("-");
    if (kind.rsync) {
        QString root = kind.rootPath;
        // A snapshot folder carries the account's own name where the sign-in name stands.
        if (root.contains(QLatin1String("BackUp_nightly.")))
            root.replace(User::sharedUser()->LoggedUserName(), User::sharedUser()->UserName());
        path = root + name;
        folder = name.endsWith(QLatin1Char('/'));
    }
    QString date = entry.value(QStringLiteral("FileModificationDate")).toString();
    if (!kind.local) {
        const QDateTime parsed = ZPUtilityBase::dateFromString(date);
        if (parsed.isValid())
            date = parsed.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    }
    bool numeric = false;
    const qint64 bytes = sizeText.toLongLong(&numeric);
    const QString shownSize = folder ? QStringLiteral("-")
                                     : ZPUtilityBase::formatedFileSizeForOutlineView(numeric ? std::optional<double>(bytes)
                                                                                              : std::nullopt);
    FileSystemNode item(path, shownSize, date, !folder, entry.value(QStringLiteral("VersionInfo")).toString());
    item.mSize = numeric ? bytes : 0;
    if (!kind.rsync) {
        item.encFileName = entry.value(QStringLiteral("encFilename")).toString();
        item.folderID = entry.value(QStringLiteral("folderID")).toString();
        item.mpcName = kind.dedup ? kind.nickName : entry.value(QStringLiteral("mpcName")).toString();
    }
    return item;
}

QVariantList SearchResults::addEntries(const QVariantList &entries, const Kind &kind)
{
    QVariantList shown;
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        if (std::optional<FileSystemNode> item = itemForEntry(entry, kind)) {
            mItems.append(*item);
            shown.append(entry);
        } else {
            ++mSkipped;
        }
        if (!kind.local && !kind.rsync) {
            mCurrRefId = entry.value(QStringLiteral("RefId")).toString();
            if (entry.contains(QStringLiteral("FileType")))
                mLastFileType = entry.value(QStringLiteral("FileType")).toString();
        }
    }
    return shown;
}

void SearchResults::clear()
{
    mItems.clear();
    mSkipped = 0;
}

void SearchResults::sortByParentFolder()
{
    std::stable_sort(mItems.begin(), mItems.end(), [](const FileSystemNode &a, const FileSystemNode &b) {
        return a.compareParentFolderPath(b) < 0;
    });
}

QString SearchResults::foundText(qint64 count)
{
    return QStringLiteral("%1 %2 found").arg(count).arg(plural(count));
}

QString SearchResults::pageCountText(qint64 page, qint64 count)
{
    return QStringLiteral("Showing %1 - %2 %3").arg(page * kPageSize + 1).arg(page * kPageSize + count).arg(plural(count));
}

void SearchResults::sortBy(const QString &key, bool ascending)
{
    using Compare = int (FileSystemNode::*)(const FileSystemNode &) const;
    Compare compare = ascending ? &FileSystemNode::compareNameAscending : &FileSystemNode::compareNameDescending;
    if (key == QLatin1String("Size"))
        compare = ascending ? &FileSystemNode::compareSizeForSearchAscending
                            : &FileSystemNode::compareSizeForSearchDescending;
    else if (key == QLatin1String("Version"))
        compare = ascending ? &FileSystemNode::compareVersionForSearchAscending
                            : &FileSystemNode::compareVersionForSearchDescending;
    else if (key == QLatin1String("modificationDate"))
        compare = ascending ? &FileSystemNode::compareDateAscending : &FileSystemNode::compareDateDescending;
    std::stable_sort(mItems.begin(), mItems.end(),
                     [compare](const FileSystemNode &a, const FileSystemNode &b) { return (a.*compare)(b) < 0; });
}

