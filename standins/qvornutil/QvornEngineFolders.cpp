// The folders that hold a run's files: their modes and modification times go to the service with
// the backup and come back with the restore, after the last file written into them.
#include "standins/qvornutil/QvornEngine.h"

#include "standins/qvornutil/QvornFolderTimes.h"
#include "standins/qvornutil/QvornListLine.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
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
    for (const QString &relative : QvornFolderTimes::holdingFolders(relatives)) {
        if (!checkControl())
            return Outcome::Fatal;
        struct stat st;
        const QString local = QDir::cleanPath(mLocal + relative);
        if (::lstat(QFile::encodeName(local).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const qint64 mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        const QvornClient::Reply reply = mClient->post(
            QStringLiteral("/qvorn/upload/folder"),
            {{QStringLiteral("path"), remotePathOf(relative)},
             {QStringLiteral("mode"), QString::number(st.st_mode & 0777, 8)},
             {QStringLiteral("mtime"), QString::number(mtimeMs)}},
            {});
        // A folder whose record the service could not keep is no file of the list: its files are
        // kept all the same, and the next backup sends it again.
        if (unreachable(reply))
            return handleFailure(reply, local + QLatin1Char('/'));
    }
    return Outcome::Done;
}

QvornEngine::Outcome QvornEngine::restoreHoldingFolders(const QStringList &relatives)
{
    if (!mArgs.isRelative())
        return Outcome::Done;
    for (const QString &relative : QvornFolderTimes::holdingFolders(relatives)) {
        if (!checkControl())
            return Outcome::Fatal;
        const QvornClient::Reply reply =
            mClient->get(QStringLiteral("/qvorn/download/folder"),
                         {{QStringLiteral("path"), QvornTarget::join(mRemote.path, relative)},
                          {QStringLiteral("trash"), mArgs.trash ? QStringLiteral("1") : QStringLiteral("0")}});
        if (unreachable(reply))
            return handleFailure(reply, relative + QLatin1Char('/'));
        // A folder the service holds no record of (an older backup's) keeps what the restore gave it.
        if (!reply.ok())
            continue;
        // Only the folder the restore wrote into, never a link in its place.
        const QString local = QDir::cleanPath(mLocal + relative);
        const int fd = ::open(QFile::encodeName(local).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        QvornFolderTimes::apply(fd, reply.json().value(QStringLiteral("mode")).toInt(),
                                reply.json().value(QStringLiteral("mtime")).toLongLong());
        ::close(fd);
    }
    return Outcome::Done;
}
