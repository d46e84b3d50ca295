// The search run of the transfer engine: every file at or below the remote place (or, for a last
// component with "*" or "?", every file below its folder whose name matches), one report line each,
// newest version first known to the service; with "--snap-shot2" the version each file had at the
// end date instead, and with "--trash" the files of the trash.
#include "QvornEngine.h"

#include "QvornTransferLine.h"

#include <QRegularExpression>
#include <QSet>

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
    // The end date is in microseconds; versions are stamped in milliseconds.
    qint64 endMs = -1;
    if (mArgs.snapshot) {
        bool ok = false;
        const qint64 micro = mArgs.snapshotEndDate.toLongLong(&ok);
        if (!ok || micro < 0) {
            fatal({QStringLiteral("qvorn: invalid value for --snapshot-edate: \"%1\"")
                       .arg(mArgs.snapshotEndDate),
                   QStringLiteral("qvorn error: syntax or usage error (code 1)")},
                  Syntax);
            return mExit;
        }
        endMs = micro / 1000;
    }
    QSet<QString> reportedFolders;
    const auto write = [this](const QvornTransferLine &line) {
        mOut->writeLine(mArgs.xmlOutput ? line.toElement() : bracketed(line));
    };
    // The listing comes page by page and each page is written out before the next is asked for, so
    // a search of any size holds one page at a time.
    const QString pageSize = QString::number(searchPageSize());
    QString after;
    for (;;) {
        const QvornClient::Reply reply = mClient->get(
            QStringLiteral("/qvorn/search"),
            {{QStringLiteral("path"), folder},
             {QStringLiteral("trash"), mArgs.trash ? QStringLiteral("1") : QStringLiteral("0")},
             {QStringLiteral("limit"), pageSize},
             {QStringLiteral("after"), after}});
        if (!reply.ok()) {
            handleFailure(reply, QString());
            return mExit;
        }
        const QVariantList entries = reply.json.value(QStringLiteral("entries")).toList();
        for (const QVariant &item : entries) {
            if (mControl.cancelled()) {
                mExit = Cancelled;
                return mExit;
            }
            const QVariantMap entry = item.toMap();
            const QString path = text(entry, "path");
            if (pattern.isValid() && !pattern.pattern().isEmpty() &&
                !pattern.match(path.section(QLatin1Char('/'), -1)).hasMatch())
                continue;
            QVariantMap chosen;
            for (const QVariant &v : entry.value(QStringLiteral("versions")).toList()) {
                const QVariantMap version = v.toMap();
                if (endMs >= 0 && version.value(QStringLiteral("stored")).toLongLong() > endMs)
                    continue;
                if (chosen.isEmpty() || version.value(QStringLiteral("number")).toInt() >
                                            chosen.value(QStringLiteral("number")).toInt())
                    chosen = version;
            }
            if (chosen.isEmpty())
                continue;
            if (!mArgs.filesOnly) {
                // Folders are reported once each, before the first file they hold.
                QStringList missing;
                for (QString p = parentOf(path);
                     p != folder && p != QLatin1String("/") && !reportedFolders.contains(p); p = parentOf(p))
                    missing.prepend(p);
                for (const QString &p : std::as_const(missing)) {
                    reportedFolders.insert(p);
                    QvornTransferLine line;
                    line.set(QStringLiteral("restype"), QStringLiteral("D"));
                    line.set(QStringLiteral("fname"), p + QLatin1Char('/'));
                    line.set(QStringLiteral("size"), QStringLiteral("0"));
                    line.set(QStringLiteral("mod_time"), QStringLiteral("0"));
                    line.set(QStringLiteral("in_trash"), mArgs.trash ? QStringLiteral("1") : QStringLiteral("0"));
                    write(line);
                }
            }
            QvornTransferLine line;
            line.set(QStringLiteral("restype"), QStringLiteral("F"));
            line.set(QStringLiteral("fname"), path);
            line.set(QStringLiteral("file_ver"), text(chosen, "number"));
            line.set(QStringLiteral("size"), text(chosen, "size"));
            line.set(QStringLiteral("mod_time"),
                     QString::number(chosen.value(QStringLiteral("mtime")).toLongLong() / 1000));
            line.set(QStringLiteral("thumb"), QStringLiteral("0"));
            line.set(QStringLiteral("in_trash"), mArgs.trash ? QStringLiteral("1") : QStringLiteral("0"));
            line.set(QStringLiteral("ref_id"), text(entry, "fullPathSeekId"));
            write(line);
        }
        after = reply.json.value(QStringLiteral("next")).toString();
        if (after.isEmpty() || entries.isEmpty())
            break;
    }
    return finish();
}
