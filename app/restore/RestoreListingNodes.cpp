#include "app/restore/RestoreListingNodes.h"

#include "common/utility/ZPUtilityBase.h"

#include <QDateTime>
#include <QVariantMap>

namespace {

QString lastComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.section(QLatin1Char('/'), -1);
}

QString displayDate(const QString &text, bool local)
{
    if (local)
        return text;
    const QDateTime date = ZPUtilityBase::dateFromString(text);
    return date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")) : QString();
}

} // namespace

bool RestoreListingNodes::isAtOrBelow(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return true;
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

RestoreListingNodes::Output RestoreListingNodes::build(const Input &input)
{
    Output out;
    const bool backupDatabase = lastComponent(input.folder) == QLatin1String("Backups.backupdb");
    const qint64 startState = input.folderChecked ? 1 : 0;
    QSet<QString> waiting;
    for (const QString &path : input.checkedPaths)
        if (path != input.folder && isAtOrBelow(path, input.folder))
            waiting.insert(path);
    QSet<QString> seen;
    for (const QVariant &value : input.records) {
        const QVariantMap record = value.toMap();
        const QString fileName = record.value(QStringLiteral("FileName")).toString();
        const QString name = lastComponent(fileName);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name == QLatin1String("/"))
            continue;
        if (!input.showHidden && name.startsWith(QLatin1Char('.')))
            continue;
        if (backupDatabase && name.endsWith(QLatin1String(".idxlist")))
            continue;
        Row row;
        row.name = name;
        row.path = input.folder + QLatin1Char('/') + name;
        if (seen.contains(row.path))
            continue;
        seen.insert(row.path);
        row.isDir = record.value(QStringLiteral("FileType")).toString() != QLatin1String("F");
        // Sizes come as text and may be larger than an int or carry a fraction.
        const double bytes = record.value(QStringLiteral("FileSize")).toString().toDouble();
        row.bytes = qint64(bytes);
        row.sizeText = row.isDir ? QStringLiteral("-") : ZPUtilityBase::formatedFileSizeForOutlineView(bytes);
        row.version = record.value(QStringLiteral("VersionInfo")).toString();
        row.dateText = displayDate(record.value(QStringLiteral("FileModificationDate")).toString(), input.localSource);

        for (auto it = waiting.begin(); it != waiting.end();)
            it = isAtOrBelow(*it, row.path) ? waiting.erase(it) : std::next(it);

        row.state = startState;
        for (const QString &entry : input.restoreSet) {
            if (input.folderChecked || entry == row.path) {
                row.state = 1;
                out.nowCarried.insert(row.path);
                break;
            }
            if (entry.startsWith(row.path + QLatin1Char('/'))) {
                row.state = -1;
                break;
            }
            row.state = 0;
        }
        out.rows.append(row);
    }
    out.vanished = waiting;
    return out;
}
