#include "standins/qvornutil/QvornLineWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    errno = 0;
    const bool whole = mFile.write(bytes) == bytes.size() && mFile.flush();
    if (!whole && mFailure.isEmpty())
        mFailure = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : mFile.errorString();
}
