// The two check runs over a list of dedup lines ("path:checksum$mtime$size$seek$seek$seek"). Each
// listed file gets one answer element with the line's own values and a status, so the client can
// match an answer to the record it sent:
//   fname, checksum, fileSeekID, folderSeekID, mdt (seconds since 1970), fileSize, status,
//   fullPathSeekID.
// An answer is no error: only a line that is no dedup line, or a failing request, writes error text.
#include "standins/qvornutil/QvornEngine.h"

#include "standins/qvornutil/QvornTransferLine.h"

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
    const QVariantList devices = reply.json().value(QStringLiteral("devices")).toList();
    // No computer has backed up yet: the account holds nothing to answer with (a restore has
    // nothing to come from).
    if (devices.isEmpty() && mMode != Mode::Restore) {
        mNoComputer = true;
        return true;
    }
    // With several computers the files could belong to any of them: the run does not guess.
    if (devices.size() != 1) {
        fatal({QStringLiteral("@ERROR: failed to get the device information"),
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

int QvornEngine::checkEach(const QStringList &lines,
                           const std::function<bool(const QvornListLine &line, const QString &path)> &ask)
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
        if (mNoComputer) {
            writeCheckAnswer(line, line.path, false);
            continue;
        }
        if (!ask(line, path))
            return mExit;
    }
    return finish();
}

int QvornEngine::dedupCheck(const QStringList &lines)
{
    return checkEach(lines, [this](const QvornListLine &line, const QString &path) {
        // A held checksum is linked at once: the file is then on the account without its data.
        const QvornClient::Reply reply = postLink(line, path);
        if (!reply.ok())
            return handleFailure(reply, line.errorName()) != Outcome::Fatal;
        writeCheckAnswer(line, line.path,
                         reply.json().value(QStringLiteral("status")).toString() != QLatin1String("FAILED"));
        return true;
    });
}

int QvornEngine::mdtCheck(const QStringList &lines)
{
    return checkEach(lines, [this](const QvornListLine &line, const QString &path) {
        const QvornClient::Reply reply = mClient->get(
            QStringLiteral("/qvorn/download/stat"), {{QStringLiteral("path"), QvornTarget::join(mRemote.path, path)},
                                                     {QStringLiteral("version"), QStringLiteral("0")},
                                                     {QStringLiteral("trash"), QStringLiteral("0")}});
        // A file the account does not hold is an answer, not an error.
        if (reply.status == 404 && !reply.timedOut && !reply.cancelled) {
            writeCheckAnswer(line, line.path, false);
            return true;
        }
        if (!reply.ok())
            return handleFailure(reply, line.errorName()) != Outcome::Fatal;
        // The date alone could miss a change that kept it; the size must match as well.
        const bool same = reply.json().value(QStringLiteral("mtime")).toLongLong() / 1000 == line.mtimeSeconds &&
                          reply.json().value(QStringLiteral("size")).toLongLong() == line.size;
        writeCheckAnswer(line, line.path, same);
        return true;
    });
}
