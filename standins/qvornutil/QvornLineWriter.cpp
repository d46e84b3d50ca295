#include "QvornLineWriter.h"

#include <cstdio>

QvornLineWriter::QvornLineWriter(const QString &path, Fallback fallback)
{
    if (path.isEmpty()) {
        mFile.open(fallback == Fallback::StandardOutput ? stdout : stderr, QIODevice::WriteOnly);
        return;
    }
    mFile.setFileName(path);
    // Each line goes out in one write of its own, which is what a buffer would flush anyway.
    mFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
               QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

void QvornLineWriter::writeLine(const QString &line)
{
    if (!mFile.isOpen())
        return;
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    mFile.write(bytes);
    mFile.flush();
}
