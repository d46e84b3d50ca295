#include "engine/legacy/LegacyRsyncBatches.h"

#include "common/account/ZPUtility.h"

#include <QFileInfo>

#include <array>
#include <cmath>

namespace LegacyRsyncBatches {

QList<Batch> backupBatches(const QStringList &paths, int batchSize)
{
    QList<Batch> batches;
    std::array<QStringList, 2> lists; // [0] engine one, [1] engine two
    const auto flush = [&](int index) {
        if (!lists[index].isEmpty())
            batches.append({index + 1, std::exchange(lists[index], {}), {}});
    };
    for (qsizetype i = 0; i < paths.size(); ++i) {
        lists[i % 2 == 0 ? 1 : 0].append(paths.at(i));
        for (int index : {0, 1})
            if (lists[index].size() >= batchSize)
                flush(index);
    }
    flush(0);
    flush(1);
    return batches;
}

namespace {

QString parentOf(const QString &path)
{
    const QString parent = QFileInfo(path).path();
    return parent == QLatin1String(".") ? QString() : parent;
}

QString folderKey(const QString &snapshot, const QString &folder)
{
    const QString key = snapshot.isEmpty() ? folder : snapshot + folder;
    return key.isEmpty() ? QStringLiteral("/") : key;
}

} // namespace

QList<Batch> restoreBatches(const QStringList &serverPaths, int batchSize)
{
    QList<Batch> batches;
    std::array<QStringList, 2> lists;
    QString current;
    const auto flush = [&](int index, const QString &folder) {
        if (!lists[index].isEmpty())
            batches.append({index + 1, std::exchange(lists[index], {}), folder});
    };
    for (qsizetype i = 0; i < serverPaths.size(); ++i) {
        const QStringList parts = ZPUtility::parentFolderAndFilePath(serverPaths.at(i));
        const QString snapshot = parts.value(0);
        const QString path = parts.value(1);
        lists[i % 2 == 0 ? 1 : 0].append(QFileInfo(path).fileName());
        current = folderKey(snapshot, parentOf(path));
        QString next = current;
        if (i + 1 < serverPaths.size()) {
            const QString following = serverPaths.at(i + 1);
            const QStringList nextParts = ZPUtility::parentFolderAndFilePath(following);
            next = folderKey(nextParts.value(0), parentOf(nextParts.value(1)));
        }
        for (int index : {0, 1})
            if (lists[index].size() >= batchSize || current != next)
                flush(index, current);
    }
    flush(0, current);
    flush(1, current);
    return batches;
}

Trimmed trimToQuota(const QStringList &fullEntries, const QStringList &incrementalEntries, double remainingMiB,
                    const std::function<std::optional<quint64>(const QString &path)> &sizeOf)
{
    Trimmed t;
    t.remainingMiB = remainingMiB;
    const auto usable = [](const QString &entry) { return !entry.isEmpty() && entry != QLatin1String(" "); };
    for (const QString &entry : incrementalEntries)
        if (usable(entry))
            t.kept << entry;
    for (QString entry : fullEntries) {
        if (!usable(entry))
            continue;
        if (!entry.startsWith(QLatin1Char('/')))
            entry.prepend(QLatin1Char('/'));
        const std::optional<quint64> size = sizeOf(entry);
        if (!size)
            continue;
        const double mib = std::floor(double(*size) / 1048576.0);
        if (t.remainingMiB - mib < 0)
            continue;
        t.remainingMiB -= mib;
        t.kept << entry;
    }
    return t;
}

} // namespace LegacyRsyncBatches
