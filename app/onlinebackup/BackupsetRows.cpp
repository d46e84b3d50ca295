#include "app/onlinebackup/BackupsetRows.h"

#include "common/platform/PropertyList.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>

#include <algorithm>

namespace {
const QString kUnknown = QStringLiteral("--");

// An entry of the engine's new-size file whose "fileStatus" is present and false.
bool isUnreadable(const QVariantMap &status, const QString &path)
{
    const QVariant entry = status.value(path);
    if (entry.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = entry.toMap();
    return map.contains(QStringLiteral("fileStatus")) && !map.value(QStringLiteral("fileStatus")).toBool();
}
} // namespace

QString BackupsetRows::formatted(const QString &size)
{
    return ZPUtilityBase::formatedFileSizeForOutlineView(size.toDouble());
}

QVariantMap BackupsetRows::prune(const QString &path, const QStringList &set)
{
    QVariantMap dictionary = PropertyList::readDictionary(path);
    bool removed = false;
    for (auto it = dictionary.begin(); it != dictionary.end();) {
        if (set.contains(it.key())) {
            ++it;
        } else {
            it = dictionary.erase(it);
            removed = true;
        }
    }
    if (removed)
        PropertyList::write(path, dictionary);
    return dictionary;
}

BackupsetRows::Result BackupsetRows::sizeRows(const QVariantMap &sizes, const QVariantMap &dedupSizes,
                                              const QVariantMap *status, MissingMarks marks)
{
    Result result;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        const QString &path = it.key();
        const QString size = it.value().toString();
        BackupsetRow row{path, QString(), QString(), false, true};
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink()) {
            if (status && isUnreadable(*status, path)) {
                row.canBackup = false;
                result.unreadable = true;
            }
            row.isFolder = info.isDir();
            row.sizeText = size == kUnknown ? kUnknown : formatted(size);
            if (size != kUnknown)
                row.bytes = size.toDouble();
        } else if (marks == MissingMarks::Generic) {
            row.sizeText = QStringLiteral("File/Folder is missing");
        } else {
            const QVariantMap entry = dedupSizes.value(path).toMap();
            const QString mark = !entry.contains(QStringLiteral("IsFile")) ? QStringLiteral("File/Folder is missing")
                                 : entry.value(QStringLiteral("IsFile")).toString() == QLatin1String("1")
                                     ? QStringLiteral("File is missing")
                                     : QStringLiteral("Folder is missing");
            row.sizeText = mark;
            row.thirdText = mark;
        }
        result.rows.append(row);
        result.total += size == kUnknown ? 0 : size.toDouble();
    }
    return result;
}

BackupsetRows::Result BackupsetRows::dedupRows(const QVariantMap &dedupSizes, const QVariantMap &order,
                                               qsizetype count, bool statusOnlyWithSize)
{
    Result result;
    for (qsizetype i = 0; i < count; ++i) {
        const QString path = order.value(QString::number(i)).toString();
        const QVariantMap entry = dedupSizes.value(path).toMap();
        BackupsetRow row{path, QString(), QString(), false, true};
        QString size;
        const bool sized = entry.contains(QStringLiteral("fileSize"));
        if (sized) {
            size = entry.value(QStringLiteral("fileSize")).toString();
            const QString count = entry.value(QStringLiteral("fileCount")).toString();
            row.thirdText = entry.value(QStringLiteral("fileCount")).toLongLong() == 1
                                ? QStringLiteral("%1 File").arg(count)
                                : QStringLiteral("%1 Files").arg(count);
        } else {
            if (!result.scanPending)
                row.thirdText = QStringLiteral("Scanning...");
            result.scanPending = true;
        }
        const QFileInfo info(path);
        if (!path.isEmpty() && (info.exists() || info.isSymLink())) {
            const bool checkStatus = !statusOnlyWithSize || sized;
            if (checkStatus && entry.contains(QStringLiteral("fileStatus")) &&
                !entry.value(QStringLiteral("fileStatus")).toBool()) {
                row.canBackup = false;
                result.unreadable = true;
            }
            row.isFolder = info.isDir();
            row.sizeText = size.isEmpty() ? QString() : formatted(size);
            if (!size.isEmpty())
                row.bytes = size.toDouble();
        } else {
            row.thirdText = entry.value(QStringLiteral("IsFile")).toString() == QLatin1String("1")
                                ? QStringLiteral("File is missing")
                                : QStringLiteral("Folder is missing");
        }
        result.rows.append(row);
    }
    return result;
}

void BackupsetRows::sortFoldersFirst(QList<BackupsetRow> &rows)
{
    std::stable_sort(rows.begin(), rows.end(),
                     [](const BackupsetRow &a, const BackupsetRow &b) { return a.isFolder && !b.isFolder; });
}

void BackupsetRows::sortRows(QList<BackupsetRow> &rows, SortKey key, bool ascending)
{
    std::stable_sort(rows.begin(), rows.end(), [key, ascending](const BackupsetRow &a, const BackupsetRow &b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        if (key == SortKey::Size) {
            if (a.bytes == b.bytes)
                return false;
            return ascending ? a.bytes < b.bytes : a.bytes > b.bytes;
        }
        const int order = a.fullPath.compare(b.fullPath, Qt::CaseInsensitive);
        return ascending ? order < 0 : order > 0;
    });
}
