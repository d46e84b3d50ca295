#include "tests/support/SmallFileSystem.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A child that waits for the end of the pipe's other side, which comes when the test process lets
// go of the mount or dies in any way, and then detaches the mount: a crash leaves none behind.
// It keeps no other descriptor of the test process, so it holds no pipe or socket open.
int startUnmountWatch(const QByteArray &folder, pid_t *child)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child of a threaded process: plain system calls only.
        ::dup2(ends[0], 0);
        ::syscall(SYS_close_range, 1, ~0U, 0);
        char byte;
        while (::read(0, &byte, 1) < 0 && errno == EINTR) {
        }
        ::umount2(folder.constData(), MNT_DETACH);
        ::_exit(0);
    }
    ::close(ends[0]);
    *child = pid;
    if (pid < 0) {
        ::close(ends[1]);
        return -1;
    }
    return ends[1];
}
} // namespace

SmallFileSystem::SmallFileSystem(const QString &folder, const QByteArray &size)
    : mFolder(QFile::encodeName(folder))
{
    QDir().mkpath(folder);
    const QByteArray options = "size=" + size;
    mMounted = ::mount("tmpfs", mFolder.constData(), "tmpfs", 0, options.constData()) == 0;
    if (!mMounted) {
        mError = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mWatch = startUnmountWatch(mFolder, &mWatcher);
    if (mWatch < 0) {
        ::umount2(mFolder.constData(), MNT_DETACH);
        mMounted = false;
        mError = QStringLiteral("no watch to unmount it after a crash");
    }
}

SmallFileSystem::~SmallFileSystem()
{
    // Detached, so a file a test left open cannot keep the mount.
    if (mMounted)
        ::umount2(mFolder.constData(), MNT_DETACH);
    if (mWatch >= 0) {
        ::close(mWatch);
        while (::waitpid(mWatcher, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

bool SmallFileSystem::fillLeaving(const QString &path, off_t left)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    off_t size = 0;
    while (::write(fd, block.constData(), size_t(block.size())) == block.size())
        size += block.size();
    const bool ok = errno == ENOSPC && ::ftruncate(fd, std::max<off_t>(0, size - left)) == 0;
    ::close(fd);
    return ok;
}
