// The dedup search run ("--dedup-search" for the account database, "--dedup-search2" for the
// repository): the rows after "--rowid=", at most "--limit=" of them, one element line each, and a
// closing line with the number of rows found ("items_found", 0 when the rows are all read).
// "--dedup-search3" answers every row of the account database in one run.
#include "standins/qvornutil/QvornEngine.h"

#include "standins/qvornutil/QvornTransferLine.h"

int QvornEngine::dedupSearch()
{
    // The whole account database is read from the service a window at a time and written as one
    // answer.
    const bool whole = mArgs.dedupWholeAccount;
    QString after = whole || mArgs.rowId.isEmpty() ? QStringLiteral("0") : mArgs.rowId;
    const QString limit = QString::number(mArgs.limit > 0 && !whole ? mArgs.limit : 4000);
    qint64 found = 0;
    for (;;) {
        const QvornClient::Reply reply = mClient->get(
            QStringLiteral("/qvorn/dedup-search"),
            {{QStringLiteral("repo"), mArgs.dedupRepository ? QStringLiteral("1") : QStringLiteral("0")},
             {QStringLiteral("rowid"), after},
             {QStringLiteral("limit"), limit}});
        if (!reply.ok()) {
            handleFailure(reply, QString());
            return mExit;
        }
        const QVariantList rows = reply.json().value(QStringLiteral("rows")).toList();
        for (const QVariant &item : rows) {
            if (mControl.cancelled()) {
                mExit = Cancelled;
                return mExit;
            }
            const QVariantMap row = item.toMap();
            QvornTransferLine line;
            for (const char *key :
                 {"fname", "checksum", "version", "repo_number", "soft_link", "ref_id", "fullpath_seekid"})
                line.set(QLatin1String(key), row.value(QLatin1String(key)).toString());
            mOut->writeLine(line.toElement());
            after = row.value(QStringLiteral("ref_id")).toString();
        }
        found += rows.size();
        if (!whole || rows.isEmpty())
            break;
    }
    QvornTransferLine end;
    end.set(QStringLiteral("items_found"), QString::number(found));
    mOut->writeLine(end.toElement());
    return finish();
}

int QvornEngine::lastIndexAnswer(const QvornArguments &arguments)
{
    // The account's last file index and the time the server last re-created it; the stand-in keeps
    // no index of its own, so the index is 0 and the time is the one its index answers always give.
    QvornLineWriter out(arguments.outputFile, QvornLineWriter::Fallback::StandardOutput);
    QvornTransferLine line;
    line.set(QStringLiteral("index"), QStringLiteral("0"));
    line.set(QStringLiteral("last_recreate_time"), QStringLiteral("1700000000000000000"));
    out.writeLine(line.toElement());
    return Ok;
}
