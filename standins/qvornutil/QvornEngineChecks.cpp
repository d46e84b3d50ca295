// The two check runs over a list of dedup lines ("path:checksum$mtime$size$seek$seek$seek"). Each
// listed file gets one answer element with the line's own values and a status, so the client can
// match an answer to the record it sent:
//   fname, checksum, fileSeekID, folderSeekID, mdt (seconds since 1970), fileSize, status,
//   fullPathSeekID.
// An answer is no error: only a line that is no dedup line, or a failing request, writes error text.
#include "QvornEngine.h"

#include "QvornTransferLine.h"

bool QvornEngine::resolveDevice()
{
    if (!startSession(QStringLiteral("devices")))
        return false;
    if (mSessionType == 0)
        return true;
    const QvornClient::Reply reply = mClient->get(QStringLiteral("/qvorn/devices"), {});
    if (!reply.ok()) {
        handleFailure(reply, QString());
        return false;
    }
    const QVariantList devices = reply.json.value(QStringLiteral("devices")).toList();
    // With several computers the files could belong to any of them: the check does not guess.
    if (devices.size() != 1) {
        fatal({QStringLiteral("qvorn: failed to get the device information"),
               QStringLiteral("qvorn error: error starting client-server protocol (code 5)")},
              StartClient);
        return false;
    }
    mArgs.deviceId = devices.first().toMap().value(QStringLiteral("device_id")).toString();
    return true;
}

void QvornEngine::writeCheckAnswer(const QvornListLine &line, const QString &path, bool held)
{
    QvornTransferLine out;
    out.set(QStringLiteral("fname"), path);
    out.set(QStringLiteral("checksum"), line.checksum);
    out.set(QStringLiteral("fileSeekID"), line.fileSeekId);
    out.set(QStringLiteral("folderSeekID"), line.folderSeekId);
    out.set(QStringLiteral("mdt"), QString::number(line.mtimeSeconds));
    out.set(QStringLiteral("fileSize"), QString::number(line.size));
    out.set(QStringLiteral("status"), held ? QStringLiteral("SUCCESS") : QStringLiteral("FAILURE"));
    out.set(QStringLiteral("fullPathSeekID"), line.fullPathSeekId);
    mOut->writeLine(out.toElement());
}

int QvornEngine::dedupCheck(const QStringList &lines)
{
    for (const QString &text : lines) {
        if (!checkControl())
            return mExit;
        const QvornListLine line = QvornListLine::parse(text);
        const QString path = QvornTarget::normalizePath(line.path);
        if (line.kind != QvornListLine::Kind::Dedup || path.isNull()) {
            fileError(text, QStringLiteral("invalid entry found in --files-from file"));
            continue;
        }
        // A held checksum is linked at once: the file is then on the account without its data.
        const QvornClient::Reply reply =
            mClient->post(QStringLiteral("/qvorn/link"),
                          {{QStringLiteral("path"), QvornTarget::join(mRemote.path, path)},
                           {QStringLiteral("md5"), line.checksum},
                           {QStringLiteral("size"), QString::number(line.size)},
                           {QStringLiteral("mtime"), QString::number(line.mtimeSeconds * 1000)},
                           {QStringLiteral("fileSeekId"), line.fileSeekId},
                           {QStringLiteral("folderSeekId"), line.folderSeekId},
                           {QStringLiteral("fullPathSeekId"), line.fullPathSeekId}},
                          {});
        if (!reply.ok()) {
            if (handleFailure(reply, line.errorName()) == Outcome::Fatal)
                return mExit;
            continue;
        }
        writeCheckAnswer(line, line.path,
                         reply.json.value(QStringLiteral("status")).toString() != QLatin1String("FAILED"));
    }
    return finish();
}

int QvornEngine::mdtCheck(const QStringList &lines)
{
    for (const QString &text : lines) {
        if (!checkControl())
            return mExit;
        const QvornListLine line = QvornListLine::parse(text);
        const QString path = QvornTarget::normalizePath(line.path);
        if (line.kind != QvornListLine::Kind::Dedup || path.isNull()) {
            fileError(text, QStringLiteral("invalid entry found in --files-from file"));
            continue;
        }
        const QvornClient::Reply reply = mClient->get(
            QStringLiteral("/qvorn/download/stat"), {{QStringLiteral("path"), QvornTarget::join(mRemote.path, path)},
                                                     {QStringLiteral("version"), QStringLiteral("0")},
                                                     {QStringLiteral("trash"), QStringLiteral("0")}});
        // A file the account does not hold is an answer, not an error.
        if (reply.status == 404 && !reply.timedOut && !reply.cancelled) {
            writeCheckAnswer(line, line.path, false);
            continue;
        }
        if (!reply.ok()) {
            if (handleFailure(reply, line.errorName()) == Outcome::Fatal)
                return mExit;
            continue;
        }
        // The date alone could miss a change that kept it; the size must match as well.
        const bool same = reply.json.value(QStringLiteral("mtime")).toLongLong() / 1000 == line.mtimeSeconds &&
                          reply.json.value(QStringLiteral("size")).toLongLong() == line.size;
        writeCheckAnswer(line, line.path, same);
    }
    return finish();
}
