#include "SmallFileSystem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

SmallFileSystem::SmallFileSystem(const QString &folder, const QByteArray &size)
    : mFolder(QFile::encodeName(folder))
{
    QDir().mkpath(folder);
    const QByteArray options = "size=" + size;
    mMounted = ::mount("tmpfs", mFolder.constData(), "tmpfs", 0, options.constData()) == 0;
    if (!mMounted)
        mError = QString::fromLocal8Bit(std::strerror(errno));
}

SmallFileSystem::~SmallFileSystem()
{
    // Detached, so a file a test left open cannot keep the mount.
    if (mMounted)
        ::umount2(mFolder.constData(), MNT_DETACH);
}
