#include "app/localbackup/LocalBackupSetEntries.h"

#include "app/onlinebackup/BackupSetFiles.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCollator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

const QString kMissing = QStringLiteral("File/Folder is missing");

} // namespace

std::optional<LocalBackupSetEntries::Listing> LocalBackupSetEntries::refresh(bool fromTimer, const QDateTime &now) const
{
    const QStringList setList = BackupSetFiles::readArray(mFiles.set);
    const QSet<QString> set(setList.cbegin(), setList.cend());
    const QFileInfo sizeInfo(mFiles.sizes);
    const qint64 age = sizeInfo.exists() ? sizeInfo.lastModified().secsTo(now) : 0;
    const bool anyGone = std::any_of(set.cbegin(), set.cend(), [](const QString &path) {
        return !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
    });
    if (fromTimer && !anyGone && age > 10)
        return std::nullopt;

    Listing listing;
    if (set.isEmpty()) {
        PropertyList::write(mFiles.sizes, QVariantMap{});
        return listing;
    }
    QVariantMap sizes = PropertyList::readDictionary(mFiles.sizes);
    // A dictionary has no order of its own: entries follow the sorted keys.
    const QStringList order = sizes.keys();
    bool dropped = false;
    for (const QString &key : order)
        if (!set.contains(key)) {
            sizes.remove(key);
            dropped = true;
        }
    if (dropped)
        PropertyList::write(mFiles.sizes, sizes);
    const QVariantMap status = PropertyList::readDictionary(mFiles.status);

    QList<Entry> folders, others;
    for (const QString &path : order) {
        if (!sizes.contains(path))
            continue;
        const QString value = sizes.value(path).toString();
        Entry entry;
        entry.fullPath = path;
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) {
            entry.sizeText = kMissing;
        } else {
            const QVariant state = status.value(path);
            if (state.typeId() == QMetaType::QVariantMap) {
                const QVariantMap map = state.toMap();
                if (map.contains(QStringLiteral("fileStatus")) && !map.value(QStringLiteral("fileStatus")).toBool()) {
                    entry.canBackup = false;
                    listing.showFDAControls = true;
                }
            }
            entry.modified = info.lastModified();
            entry.bytes = value == QLatin1String("--") ? 0 : value.toDouble();
            entry.modificationDate = info.lastModified().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
            entry.isFolder = info.isDir() && !info.isSymLink();
            entry.sizeText = value == QLatin1String("--") ? value
                                                          : ZPUtilityBase::formatedFileSizeForOutlineView(value.toDouble());
            listing.total += value == QLatin1String("--") ? 0 : value.toDouble();
        }
        (entry.isFolder ? folders : others).append(entry);
    }
    listing.entries = folders + others;
    return listing;
}

QString LocalBackupSetEntries::totalText(double total)
{
    if (total == 0)
        return {};
    return ZPLocalizedString(QStringLiteral("Total Size: %@"))
        .replace(QStringLiteral("%@"), ZPUtilityBase::formatedFileSizeForOutlineView(total));
}

void LocalBackupSetEntries::sort(QList<Entry> &entries, int column, Qt::SortOrder order)
{
    // Names in the user's collation and without regard to case, so "big.bin" comes before "Docs"
    // whatever the locale (the C locale alone would order by bytes).
    QCollator names;
    names.setCaseSensitivity(Qt::CaseInsensitive);
    const auto less = [column, &names](const Entry &a, const Entry &b) {
        if (column == 1)
            return a.bytes < b.bytes;
        return names.compare(a.fullPath, b.fullPath) < 0;
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        return order == Qt::AscendingOrder ? less(a, b) : less(b, a);
    });
}
