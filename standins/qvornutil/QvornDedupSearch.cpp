// The dedup search run ("--dedup-search" for the account database, "--dedup-search2" for the
// repository): the rows after "--rowid=", at most "--limit=" of them, one element line each, and a
// closing line with the number of rows found ("items_found", 0 when the rows are all read).
#include "standins/qvornutil/QvornEngine.h"

#include "standins/qvornutil/QvornTransferLine.h"

int QvornEngine::dedupSearch()
{
    const QvornClient::Reply reply =
        mClient->get(QStringLiteral("/qvorn/dedup-search"),
                     {{QStringLiteral("repo"), mArgs.dedupRepository ? QStringLiteral("1") : QStringLiteral("0")},
                      {QStringLiteral("rowid"), mArgs.rowId.isEmpty() ? QStringLiteral("0") : mArgs.rowId},
                      {QStringLiteral("limit"), QString::number(mArgs.limit > 0 ? mArgs.limit : 4000)}});
    if (!reply.ok()) {
        handleFailure(reply, QString());
        return mExit;
    }
    for (const QVariant &item : reply.json().value(QStringLiteral("rows")).toList()) {
        if (mControl.cancelled()) {
            mExit = Cancelled;
            return mExit;
        }
        const QVariantMap row = item.toMap();
        QvornTransferLine line;
        for (const char *key : {"fname", "checksum", "version", "repo_number", "soft_link", "ref_id", "fullpath_seekid"})
            line.set(QLatin1String(key), row.value(QLatin1String(key)).toString());
        mOut->writeLine(line.toElement());
    }
    QvornTransferLine found;
    found.set(QStringLiteral("items_found"), reply.json().value(QStringLiteral("items_found")).toString());
    mOut->writeLine(found.toElement());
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
