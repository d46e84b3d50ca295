// The runs that move stored items:
// - rename ("--rename2"): the list holds "--O=<old path>" and "--N=<new path>" lines in pairs; each
//   pair is one element line {op_status "success" or "failed", oldname, newname, desc}. A pair that
//   fails is data of the answer, not an error of the run (a file's missing thumbnail companion
//   fails without failing the rename);
// - put back ("--moveto-original"): each listed trash item returns to where it was deleted from,
//   {op="moved", fname} per item, then {tot_items_moved, op_end}; an item the trash does not hold
//   is a per-file "IOERROR [item] Reason: No such file or directory" line.
#include "standins/qvornutil/QvornEngine.h"

#include "standins/qvornutil/QvornTransferLine.h"

namespace {
QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}
} // namespace

int QvornEngine::rename(const QStringList &lines)
{
    static const QLatin1String oldPrefix("--O=");
    static const QLatin1String newPrefix("--N=");
    if (lines.size() % 2 != 0) {
        fatal({QStringLiteral("qvorn: the rename list must hold --O= and --N= lines in pairs"),
               QStringLiteral("qvorn error: syntax or usage error (code 1)")},
              Syntax);
        return mExit;
    }
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        if (!lines.at(i).startsWith(oldPrefix) || !lines.at(i + 1).startsWith(newPrefix)) {
            fatal({QStringLiteral("qvorn: rename list line %1 is not a --O=/--N= pair").arg(i + 1),
                   QStringLiteral("qvorn error: syntax or usage error (code 1)")},
                  Syntax);
            return mExit;
        }
    }
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        if (!checkControl())
            return mExit;
        const QString oldName = lines.at(i).mid(oldPrefix.size());
        const QString newName = lines.at(i + 1).mid(newPrefix.size());
        QvornTransferLine line;
        line.set(QStringLiteral("op_status"), QStringLiteral("success"));
        line.set(QStringLiteral("oldname"), oldName);
        line.set(QStringLiteral("newname"), newName);
        line.set(QStringLiteral("desc"), QString());
        const QString from = QvornTarget::normalizePath(oldName);
        const QString to = QvornTarget::normalizePath(newName);
        if (from.isEmpty() || to.isEmpty() || from == QLatin1String("/") || to == QLatin1String("/")) {
            line.set(QStringLiteral("op_status"), QStringLiteral("failed"));
            line.set(QStringLiteral("desc"), QStringLiteral("Path not Found"));
            writeElement(line);
            continue;
        }
        const QvornClient::Reply reply =
            mClient->post(QStringLiteral("/qvorn/rename"),
                          {{QStringLiteral("path"), from}, {QStringLiteral("to"), to}}, QByteArray());
        if (!reply.ok()) {
            if (reply.status == 0 || text(reply.json(), "kind") != QLatin1String("file")) {
                handleFailure(reply, QString());
                return mExit;
            }
            line.set(QStringLiteral("op_status"), QStringLiteral("failed"));
            line.set(QStringLiteral("desc"), text(reply.json(), "error"));
        }
        writeElement(line);
    }
    return finishWith(QString());
}

int QvornEngine::putBack(const QStringList &lines)
{
    qint64 moved = 0;
    for (const QString &item : lines) {
        if (!checkControl())
            return mExit;
        const QString path = QvornTarget::normalizePath(item);
        if (path.isEmpty() || path == QLatin1String("/")) {
            ++mFileErrors;
            errorLine(QStringLiteral("IOERROR [%1] Reason: Path not Found").arg(item));
            continue;
        }
        const QvornClient::Reply reply =
            mClient->post(QStringLiteral("/qvorn/putback"), {{QStringLiteral("path"), path}}, QByteArray());
        if (!reply.ok()) {
            if (reply.status == 0 || text(reply.json(), "kind") != QLatin1String("file")) {
                handleFailure(reply, path);
                return mExit;
            }
            ++mFileErrors;
            errorLine(QStringLiteral("IOERROR [%1] Reason: %2").arg(path, text(reply.json(), "error")));
            continue;
        }
        ++moved;
        QvornTransferLine line;
        line.set(QStringLiteral("op"), QStringLiteral("moved"));
        line.set(QStringLiteral("fname"), path);
        writeElement(line);
    }
    QvornTransferLine summary;
    summary.set(QStringLiteral("tot_items_moved"), QString::number(moved));
    summary.set(QStringLiteral("op_end"), QStringLiteral("1"));
    writeElement(summary);
    return finishWith(QStringLiteral("qvorn error: some files could not be moved (code 23)"));
}
