#include "QvornLineWriter.h"

#include <cstdio>

QvornLineWriter::QvornLineWriter(const QString &path, Fallback fallback)
{
    if (path.isEmpty()) {
        mFile.open(fallback == Fallback::StandardOutput ? stdout : stderr, QIODevice::WriteOnly);
        return;
    }
    mFile.setFileName(path);
    mFile.open(QIODevice::WriteOnly | QIODevice::Append,
               QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

void QvornLineWriter::writeLine(const QString &line)
{
    if (!mFile.isOpen())
        return;
    mFile.write(line.toUtf8() + '\n');
    mFile.flush();
}
