#include "tests/support/FileTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

QMap<QString, QByteArray> FileTree::below(const QString &folder, const ValueOf &valueOf)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), valueOf(path));
    }
    return files;
}

QMap<QString, QString> FileTree::folders(const QString &folder)
{
    QMap<QString, QString> found;
    const auto add = [&](const QString &path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return;
        found.insert(QDir(folder).relativeFilePath(path),
                     QStringLiteral("%1 %2")
                         .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                         .arg(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000));
    };
    add(folder);
    QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        add(it.next());
    return found;
}

bool FileTree::setFolderTime(const QString &folder, qint64 mtimeMs)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtimeMs / 1000), long(mtimeMs % 1000) * 1000000}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
