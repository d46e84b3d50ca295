// The search run of the transfer engine: every file at or below the remote place (or, for a last
// component with "*" or "?", every file below its folder whose name matches; for a last component
// without them that names nothing the account holds, every file below its folder whose path there
// holds that text, as a user's plain search key asks), one report line each,
// newest version first known to the service; with "--snap-shot2" the version each file had at the
// end date instead, and with "--trash" the files of the trash. With "--prv-versions=N" a line
// describes the N-th version before the newest (the oldest when there are fewer): its size and
// time, while "file_ver" stays the newest version's number, from which the engine's restore lists
// count back themselves ("_ZPVER" names of a folder version). Folders come once each, before the
// first file they hold, unless "--file". With "--limit" the run answers one page: at most that many
// lines after "--rowid" (files) and "--fld-rowid" (folders), in row-id order.
#include "standins/qvornutil/QvornEngine.h"

#include "standins/qvornutil/QvornTransferLine.h"

#include <QRegularExpression>
#include <QSet>

#include <map>

namespace {
QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// Files per page of the service's listing; QVORNUTIL_SEARCH_PAGE overrides it (tests page small
// listings).
int searchPageSize()
{
    bool ok = false;
    const int size = qEnvironmentVariableIntValue("QVORNUTIL_SEARCH_PAGE", &ok);
    return ok && size > 0 ? size : 2000;
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The search columns as the bracketed form writes them, the name last.
QString bracketed(const QvornTransferLine &line)
{
    QString out;
    for (const char *column : {"mod_time", "size", "file_ver", "in_trash"})
        out += QLatin1Char('[') + line.value(QLatin1String(column)).rightJustified(14, QLatin1Char(' ')) +
               QLatin1Char(']');
    QString name = line.value(QStringLiteral("fname"));
    name.replace(QLatin1Char('\n'), QLatin1Char('?'));
    return out + QLatin1Char('[') + name;
}
} // namespace

QVariantMap QvornEngine::chooseVersion(const QVariantMap &entry, qint64 endMs, int previous)
{
    QList<QVariantMap> versions;
    for (const QVariant &v : entry.value(QStringLiteral("versions")).toList()) {
        const QVariantMap version = v.toMap();
        if (endMs < 0 || version.value(QStringLiteral("stored")).toLongLong() <= endMs)
            versions.append(version);
    }
    if (versions.isEmpty())
        return {};
    std::sort(versions.begin(), versions.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value(QStringLiteral("number")).toInt() < b.value(QStringLiteral("number")).toInt();
    });
    const qsizetype index = versions.size() - 1 - qMax(0, previous);
    return versions.at(qMax<qsizetype>(0, index));
}

qint64 QvornEngine::snapshotEndMs()
{
    if (!mArgs.snapshot)
        return -1;
    // The end date is in microseconds; versions are stamped in milliseconds.
    bool ok = false;
    const qint64 micro = mArgs.snapshotEndDate.toLongLong(&ok);
    if (!ok || micro < 0) {
        fatal({QStringLiteral("qvorn: invalid value for --snapshot-edate: \"%1\"").arg(mArgs.snapshotEndDate),
               QStringLiteral("qvorn error: syntax or usage error (code 1)")},
              Syntax);
        return -2;
    }
    return micro / 1000;
}

bool QvornEngine::walkFolder(const QString &folder, bool inTrash,
                             const std::function<bool(const QVariantMap &)> &visit,
                             const std::function<void(const QVariantList &)> &emptyFolders)
{
    // The listing comes page by page and each page is handed on before the next is asked for, so
    // a walk of any size holds one page at a time.
    const QString pageSize = QString::number(searchPageSize());
    QString after;
    for (;;) {
        const QvornClient::Reply reply =
            mClient->get(QStringLiteral("/qvorn/search"),
                         {{QStringLiteral("path"), folder},
                          {QStringLiteral("trash"), inTrash ? QStringLiteral("1") : QStringLiteral("0")},
                          {QStringLiteral("limit"), pageSize},
                          {QStringLiteral("after"), after}});
        if (!reply.ok()) {
            handleFailure(reply, QString());
            return false;
        }
        const QVariantList entries = reply.json().value(QStringLiteral("entries")).toList();
        const QVariantMap folders = reply.json().value(QStringLiteral("folders")).toMap();
        if (emptyFolders && reply.json().contains(QStringLiteral("emptyFolders")))
            emptyFolders(reply.json().value(QStringLiteral("emptyFolders")).toList());
        for (const QVariant &item : entries) {
            if (mControl.cancelled()) {
                mExit = Cancelled;
                return false;
            }
            QVariantMap entry = item.toMap();
            entry.insert(QStringLiteral("folders"), folders);
            if (!visit(entry))
                return true;
        }
        after = reply.json().value(QStringLiteral("next")).toString();
        if (after.isEmpty() || entries.isEmpty())
            return true;
    }
}

void QvornEngine::writeElement(const QvornTransferLine &line)
{
    mOut->writeLine(line.toElement());
}

int QvornEngine::search()
{
    QString folder = mRemote.path;
    QRegularExpression pattern;
    const QString last = folder.section(QLatin1Char('/'), -1);
    if (last.contains(QLatin1Char('*')) || last.contains(QLatin1Char('?'))) {
        pattern.setPattern(QRegularExpression::wildcardToRegularExpression(last));
        if (!mArgs.caseSensitive)
            pattern.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
        folder = parentOf(folder);
    }
    const qint64 endMs = snapshotEndMs();
    if (endMs == -2)
        return mExit;
    // A page: the lines after the row ids, the `limit` lowest row ids kept while the walk goes on.
    const bool paged = mArgs.limit >= 0;
    const qint64 afterFile = mArgs.rowId.toLongLong();
    const qint64 afterFolder = mArgs.folderRowId < 0 ? afterFile : mArgs.folderRowId;
    std::map<std::pair<qint64, int>, QvornTransferLine> page;
    const auto write = [&](const QvornTransferLine &line, qint64 rowId, bool isFolder) {
        if (!paged) {
            mOut->writeLine(mArgs.xmlOutput ? line.toElement() : bracketed(line));
            return;
        }
        if (rowId <= (isFolder ? afterFolder : afterFile) || mArgs.limit == 0)
            return;
        page.emplace(std::make_pair(rowId, isFolder ? 0 : 1), line);
        if (qsizetype(page.size()) > mArgs.limit)
            page.erase(std::prev(page.end()));
    };
    const QString inTrash = mArgs.trash ? QStringLiteral("1") : QStringLiteral("0");
    QSet<QString> reportedFolders;
    // A plain key, once the place it names turned out empty: matched anywhere below its folder.
    QString plainKey;
    const Qt::CaseSensitivity keyCase = mArgs.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const auto holdsKey = [&](const QString &path) {
        return path.mid(folder == QLatin1String("/") ? 0 : folder.size()).contains(plainKey, keyCase);
    };
    bool anyFound = false;
    const auto walk = [&] {
        return walkFolder(folder, mArgs.trash, [&](const QVariantMap &entry) {
            const QString path = text(entry, "path");
            if (!pattern.pattern().isEmpty() && !pattern.match(path.section(QLatin1Char('/'), -1)).hasMatch())
                return true;
            if (!plainKey.isEmpty() && !holdsKey(path))
                return true;
            anyFound = true;
            const QVariantMap newest = chooseVersion(entry, endMs, 0);
            const QVariantMap chosen = chooseVersion(entry, endMs, mArgs.previousVersions);
            if (chosen.isEmpty())
                return true;
            const QString modTime =
                QvornTransferLine::timeText(chosen.value(QStringLiteral("mtime")).toLongLong());
            if (!mArgs.filesOnly) {
                const QVariantMap folderIds = entry.value(QStringLiteral("folders")).toMap();
                QStringList missing;
                for (QString p = parentOf(path);
                     p != folder && p != QLatin1String("/") && !reportedFolders.contains(p); p = parentOf(p))
                    missing.prepend(p);
                for (const QString &p : std::as_const(missing)) {
                    reportedFolders.insert(p);
                    QvornTransferLine line;
                    line.set(QStringLiteral("restype"), QStringLiteral("D"));
                    line.set(QStringLiteral("fname"), p + QLatin1Char('/'));
                    line.set(QStringLiteral("mod_time"), modTime);
                    line.set(QStringLiteral("in_trash"), inTrash);
                    line.set(QStringLiteral("ref_id"), folderIds.value(p).toString());
                    write(line, folderIds.value(p).toLongLong(), true);
                }
            }
            QvornTransferLine line;
            line.set(QStringLiteral("restype"), QStringLiteral("F"));
            line.set(QStringLiteral("fname"), path);
            line.set(QStringLiteral("file_ver"), text(newest, "number"));
            line.set(QStringLiteral("size"), text(chosen, "size"));
            line.set(QStringLiteral("mod_time"), modTime);
            line.set(QStringLiteral("thumb"), QStringLiteral("0"));
            line.set(QStringLiteral("in_trash"), inTrash);
            line.set(QStringLiteral("ref_id"), text(entry, "rowId"));
            write(line, entry.value(QStringLiteral("rowId")).toLongLong(), false);
            return true;
        }, [&](const QVariantList &emptyFolders) {
            // An empty folder is an entry of its own, also for "--file"; it has no file whose name a
            // pattern could match.
            if (!pattern.pattern().isEmpty())
                return;
            for (const QVariant &item : emptyFolders) {
                const QVariantMap entry = item.toMap();
                const QString path = text(entry, "path");
                if (path == folder || reportedFolders.contains(path) || (!plainKey.isEmpty() && !holdsKey(path)))
                    continue;
                anyFound = true;
                reportedFolders.insert(path);
                QvornTransferLine line;
                line.set(QStringLiteral("restype"), QStringLiteral("D"));
                line.set(QStringLiteral("fname"), path + QLatin1Char('/'));
                line.set(QStringLiteral("mod_time"),
                         QvornTransferLine::timeText(entry.value(QStringLiteral("mtime")).toLongLong()));
                line.set(QStringLiteral("in_trash"), inTrash);
                line.set(QStringLiteral("ref_id"), text(entry, "rowId"));
                write(line, entry.value(QStringLiteral("rowId")).toLongLong(), true);
            }
        });
    };
    if (!walk())
        return mExit;
    if (!anyFound && pattern.pattern().isEmpty() && !last.isEmpty() && folder != QLatin1String("/")) {
        plainKey = last;
        folder = parentOf(folder);
        if (!walk())
            return mExit;
    }
    for (const auto &[key, line] : page)
        mOut->writeLine(mArgs.xmlOutput ? line.toElement() : bracketed(line));
    return finish();
}
