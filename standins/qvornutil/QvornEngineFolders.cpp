// The folders that hold a run's files: their modes and modification times go to the service with
// the backup and come back with the restore, after the last file written into them.
#include "standins/qvornutil/QvornEngine.h"

#include "standins/qvornutil/QvornFolderTimes.h"
#include "standins/qvornutil/QvornListLine.h"
#include "standins/shared/StandinJsonWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Folders asked about in one request.
constexpr size_t kFolderBatch = 1000;

// The "state" of each record of an answer, in their order: what the service writes of a folder
// batch ({"folders": [{"state": "..."}, ...]}), read without building its JSON. A state with an
// escape in it is no state of ours, and reads as none.
std::vector<QByteArrayView> statesOf(const QByteArray &body)
{
    static constexpr QByteArrayView kKey = "\"state\":\"";
    std::vector<QByteArrayView> states;
    for (qsizetype at = body.indexOf(kKey); at >= 0; at = body.indexOf(kKey, at)) {
        at += kKey.size();
        const qsizetype end = body.indexOf('"', at);
        if (end < 0)
            break;
        states.push_back(QByteArrayView(body).sliced(at, end - at));
    }
    return states;
}

bool unreachable(const QvornClient::Reply &reply)
{
    return reply.cancelled || reply.timedOut || reply.networkError != QvornClient::NetworkError::NoError;
}
} // namespace

QvornEngine::Outcome QvornEngine::sendHoldingFolders(const QStringList &lines)
{
    // Only a run that keeps the list's paths keeps their folders.
    if (!mArgs.isRelative())
        return Outcome::Done;
    QStringList relatives;
    relatives.reserve(lines.size());
    for (const QString &line : lines) {
        const QString relative = QvornTarget::normalizePath(QvornListLine::parse(line).path);
        if (!relative.isNull())
            relatives.append(relative);
    }
    struct Held {
        QString local;
        QString remote;
        QString mode;
        qint64 mtimeMs = 0;
    };
    std::vector<Held> folders;
    for (const QString &relative : QvornFolderTimes::holdingFolders(relatives)) {
        struct stat st;
        const QString local = QDir::cleanPath(mLocal + relative);
        if (::lstat(QFile::encodeName(local).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        folders.push_back({local, remotePathOf(relative), QString::number(st.st_mode & 0777, 8),
                           qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000});
    }
    // A folder's own request, for one a batch left open.
    const auto sendOne = [this](const Held &folder) {
        return mClient->post(QStringLiteral("/qvorn/upload/folder"),
                             {{QStringLiteral("path"), folder.remote},
                              {QStringLiteral("mode"), folder.mode},
                              {QStringLiteral("mtime"), QString::number(folder.mtimeMs)}},
                             {});
    };
    // Many folders a request: a run's folders cost the service one change, not one each.
    for (size_t start = 0; start < folders.size(); start += kFolderBatch) {
        if (!checkControl())
            return Outcome::Fatal;
        const size_t end = qMin(folders.size(), start + kFolderBatch);
        StandinJsonWriter body;
        body.beginObject();
        body.key(QLatin1StringView("folders"));
        body.beginArray();
        for (size_t i = start; i < end; ++i) {
            body.beginObject();
            body.key(QLatin1StringView("mode"));
            body.string(folders[i].mode);
            body.key(QLatin1StringView("mtime"));
            body.integer(folders[i].mtimeMs);
            body.key(QLatin1StringView("path"));
            body.string(folders[i].remote);
            body.endObject();
        }
        body.endArray();
        body.endObject();
        const QvornClient::Reply reply =
            mClient->post(QStringLiteral("/qvorn/upload/folders"), {}, body.take(), "application/json");
        if (unreachable(reply))
            return handleFailure(reply, folders[start].local + QLatin1Char('/'));
        const std::vector<QByteArrayView> states =
            reply.ok() ? statesOf(reply.body) : std::vector<QByteArrayView>();
        const bool answered = end - start == states.size();
        for (size_t i = start; i < end; ++i) {
            // A folder whose record the service could not keep is no file of the list: its files
            // are kept all the same, and the next backup sends it again.
            if (answered && states[i - start] != "ask")
                continue;
            if (!checkControl())
                return Outcome::Fatal;
            const QvornClient::Reply own = sendOne(folders[i]);
            if (unreachable(own))
                return handleFailure(own, folders[i].local + QLatin1Char('/'));
        }
    }
    return Outcome::Done;
}

QvornEngine::Outcome QvornEngine::restoreHoldingFolders(const QStringList &relatives)
{
    if (!mArgs.isRelative())
        return Outcome::Done;
    const QString trash = mArgs.trash ? QStringLiteral("1") : QStringLiteral("0");
    const QStringList folders = QvornFolderTimes::holdingFolders(relatives);
    // Only the folder the restore wrote into, never a link in its place.
    const auto apply = [this](const QString &relative, int mode, qint64 mtimeMs) {
        const QString local = QDir::cleanPath(mLocal + relative);
        const int fd = ::open(QFile::encodeName(local).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        QvornFolderTimes::apply(fd, mode, mtimeMs);
        ::close(fd);
    };
    for (qsizetype start = 0; start < folders.size(); start += qsizetype(kFolderBatch)) {
        if (!checkControl())
            return Outcome::Fatal;
        const qsizetype end = qMin(folders.size(), start + qsizetype(kFolderBatch));
        QJsonArray batch;
        for (qsizetype i = start; i < end; ++i)
            batch.append(QvornTarget::join(mRemote.path, folders.at(i)));
        const QvornClient::Reply reply =
            mClient->post(QStringLiteral("/qvorn/download/folders"), {},
                          QJsonDocument(QJsonObject{{QStringLiteral("trash"), mArgs.trash},
                                                    {QStringLiteral("folders"), batch}})
                              .toJson(QJsonDocument::Compact),
                          "application/json");
        if (unreachable(reply))
            return handleFailure(reply, folders.at(start) + QLatin1Char('/'));
        const QVariantList answers =
            reply.ok() ? reply.json().value(QStringLiteral("folders")).toList() : QVariantList();
        const bool answered = end - start == answers.size();
        for (qsizetype i = start; i < end; ++i) {
            const QString &relative = folders.at(i);
            const QVariantMap answer = answered ? answers.at(i - start).toMap() : QVariantMap();
            const QString state = answer.value(QStringLiteral("state")).toString();
            // A folder the service holds no record of (an older backup's) keeps what the restore gave it.
            if (state == QLatin1String("missing"))
                continue;
            if (state == QLatin1String("held")) {
                apply(relative, answer.value(QStringLiteral("mode")).toInt(),
                      answer.value(QStringLiteral("mtime")).toLongLong());
                continue;
            }
            if (!checkControl())
                return Outcome::Fatal;
            const QvornClient::Reply own =
                mClient->get(QStringLiteral("/qvorn/download/folder"),
                             {{QStringLiteral("path"), QvornTarget::join(mRemote.path, relative)},
                              {QStringLiteral("trash"), trash}});
            if (unreachable(own))
                return handleFailure(own, relative + QLatin1Char('/'));
            if (own.ok())
                apply(relative, own.json().value(QStringLiteral("mode")).toInt(),
                      own.json().value(QStringLiteral("mtime")).toLongLong());
        }
    }
    return Outcome::Done;
}
