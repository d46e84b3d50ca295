// The delete run of the transfer engine: every path of the list leaves the account for its trash.
// Listed paths lie below the run's remote place (a computer's folder on older accounts, the
// account's root otherwise): "/home/a.txt" to "home/MPC" is the account's "/MPC/home/a.txt";
// the trash's own delete ("--empty-trash", "--deletefrom-trash") removes listed trash items for
// good, "/" the whole trash.
// A deleted path is reported as an element line {op="deleted", fname}, named as the account holds
// it (below the computer's device folder on accounts with a bucket per computer); a path the
// account does not hold is a per-file "IOERROR [path] Reason: No such file or directory" line. The
// run ends with the summary element {tot_items_deleted}. Its lines are elements in either output form.
#include "standins/qvornutil/QvornEngine.h"

#include "standins/qvornutil/QvornTransferLine.h"

namespace {
QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}
} // namespace

int QvornEngine::deleteItems(const QStringList &lines)
{
    const bool fromTrash = mArgs.isTrashDelete();
    qint64 deleted = 0;
    for (const QString &line : lines) {
        if (!checkControl())
            return mExit;
        const QString listed = QvornTarget::normalizePath(line);
        // "/" would be the whole remote place: only the trash is ever emptied whole.
        if (listed.isEmpty() || (listed == QLatin1String("/") && !fromTrash)) {
            ++mFileErrors;
            errorLine(QStringLiteral("IOERROR [%1] Reason: Path not Found").arg(line));
            continue;
        }
        const QString path = QvornTarget::join(mRemote.path, listed);
        const QvornClient::Reply reply =
            mClient->post(fromTrash ? QStringLiteral("/qvorn/purge") : QStringLiteral("/qvorn/trash"),
                          {{QStringLiteral("path"), path}}, QByteArray(), "application/octet-stream");
        if (!reply.ok()) {
            if (reply.status == 0 || text(reply.json(), "kind") != QLatin1String("file")) {
                handleFailure(reply, path);
                return mExit;
            }
            ++mFileErrors;
            errorLine(QStringLiteral("IOERROR [%1] Reason: %2").arg(path, text(reply.json(), "error")));
            continue;
        }
        ++deleted;
        QvornTransferLine item;
        item.set(QStringLiteral("op"), QStringLiteral("deleted"));
        item.set(QStringLiteral("fname"), mArgs.deviceId.isEmpty() || mSessionType == 0
                                              ? path
                                              : QLatin1Char('/') + mArgs.deviceId + path);
        mOut->writeLine(item.toElement());
    }
    QvornTransferLine summary;
    summary.set(QStringLiteral("tot_items_deleted"), QString::number(deleted));
    mOut->writeLine(summary.toElement());
    return finishWith(QStringLiteral("qvorn error: some files could not be deleted (code 23)"));
}
