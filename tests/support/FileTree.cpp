#include "FileTree.h"

#include <QDir>
#include <QDirIterator>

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
