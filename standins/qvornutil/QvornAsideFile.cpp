#include "QvornAsideFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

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

bool QvornAsideFile::commit(mode_t mode, qint64 mtimeMs)
{
    if (!mFile.flush()) {
        mFile.remove();
        return false;
    }
    // Set through the open file, after its last write: the rename keeps both.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = mtimeMs / 1000;
    times[1].tv_nsec = (mtimeMs % 1000) * 1000000;
    ::fchmod(mFile.handle(), mode);
    ::futimens(mFile.handle(), times);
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
