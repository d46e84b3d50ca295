#include "QvornAsideFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

QvornAsideFile::QvornAsideFile(QString target)
    : mTarget(std::move(target)),
      mFile(QFileInfo(mTarget).absolutePath() + QStringLiteral("/.qvorn-restore-XXXXXX"))
{
}

bool QvornAsideFile::open(QIODevice::OpenMode)
{
    return mFile.open();
}

void QvornAsideFile::cancelWriting()
{
    mFile.remove();
}

bool QvornAsideFile::commit()
{
    if (!mFile.flush()) {
        mFile.remove();
        return false;
    }
    const QString aside = mFile.fileName();
    mFile.close();
    // rename(2) replaces an existing target in one step, which QFile::rename refuses to do.
    if (std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(mTarget).constData()) != 0) {
        mError = QString::fromLocal8Bit(std::strerror(errno));
        mFile.remove();
        return false;
    }
    mFile.setAutoRemove(false);
    return true;
}
