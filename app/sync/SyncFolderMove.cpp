#include "app/sync/SyncFolderMove.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>

QString SyncFolderMove::move(const QString &from, const QString &to, int *renameError)
{
    if (renameError)
        *renameError = 0;
    QDir().mkpath(QFileInfo(to).absolutePath());
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {};
    const int error = errno;
    if (error != EXDEV && error != EINVAL) {
        if (renameError)
            *renameError = error;
        return QString::fromLocal8Bit(std::strerror(error));
    }
    QString reason;
    if (!copyTree(from, to, &reason)) {
        // The source stays; a partial copy goes.
        QDir(to).removeRecursively();
        return reason;
    }
    QDir(from).removeRecursively();
    return {};
}

bool SyncFolderMove::copyTree(const QString &from, const QString &to, QString *error)
{
    if (!QDir().mkpath(to)) {
        *error = QStringLiteral("Unable to create %1").arg(to);
        return false;
    }
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        bool done = false;
        if (entry.isSymLink())
            done = QFile::link(entry.symLinkTarget(), target);
        else if (entry.isDir())
            done = copyTree(entry.filePath(), target, error);
        else
            done = QFile::copy(entry.filePath(), target);
        if (!done) {
            if (error->isEmpty())
                *error = QStringLiteral("Unable to copy %1").arg(entry.filePath());
            return false;
        }
    }
    return true;
}

QString SyncFolderMove::moveWithoutBlocking(const QString &from, const QString &to, int *renameError)
{
    QString result;
    QEventLoop loop;
    QThread *worker = QThread::create([&] { result = move(from, to, renameError); });
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    return result;
}
