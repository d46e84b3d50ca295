#include "standins/qvornutil/QvornAsideFile.h"

#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// An unnamed file is named through its descriptor where the system lets this user (root), else
// through the descriptor's entry under /proc, whose lookup costs about as much as a small file's
// write. 0, or -1 with errno.
int linkDescriptor(int fd, int folder, const QByteArray &name)
{
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", folder, name.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != EPERM && errno != EACCES && errno != EINVAL && errno != ENOENT)
            return -1;
        byDescriptor = false;
    }
    const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW);
}

QByteArray asideName()
{
    return ".qvorn-restore-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}
} // namespace

QvornAsideFile::~QvornAsideFile()
{
    cancelWriting();
}

bool QvornAsideFile::fail()
{
    mError = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool QvornAsideFile::open(int folder, const QByteArray &name, bool inPlace)
{
    cancelWriting();
    mFolder = folder;
    mName = name;
    if (inPlace) {
        // Never through a link, and never over what stands there.
        mFd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (mFd >= 0) {
            mInPlace = true;
            return true;
        }
        if (errno != EEXIST)
            return fail();
    }
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (procFds)
        mFd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (mFd >= 0)
        return true;
    for (int tries = 0; tries < 100; ++tries) {
        const QByteArray aside = asideName();
        mFd = ::openat(folder, aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (mFd >= 0) {
            mAside = aside;
            return true;
        }
        if (errno != EEXIST)
            return fail();
    }
    return fail();
}

qint64 QvornAsideFile::write(const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(mFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            fail();
            return -1;
        }
        done += n;
    }
    return done;
}

void QvornAsideFile::cancelWriting()
{
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
    if (!mAside.isEmpty())
        ::unlinkat(mFolder, mAside.constData(), 0);
    mAside.clear();
    if (mInPlace)
        ::unlinkat(mFolder, mName.constData(), 0);
    mInPlace = false;
}

bool QvornAsideFile::nameAside()
{
    for (int tries = 0; tries < 100; ++tries) {
        // linkat refuses a name that exists: another try takes another one.
        const QByteArray aside = asideName();
        if (linkDescriptor(mFd, mFolder, aside) == 0) {
            mAside = aside;
            return true;
        }
        if (errno != EEXIST)
            return fail();
    }
    return fail();
}

bool QvornAsideFile::commit(mode_t mode, qint64 mtimeMs)
{
    if (mFd < 0)
        return false;
    // Set through the open file, after its last write: linking or renaming keeps both.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = mtimeMs / 1000;
    times[1].tv_nsec = (mtimeMs % 1000) * 1000000;
    if (mInPlace) {
        // Already under its name: it is whole once its mode and time are set.
        if (::fchmod(mFd, mode) != 0 || ::futimens(mFd, times) != 0 || ::close(mFd) != 0) {
            mFd = -1;
            fail();
            cancelWriting();
            return false;
        }
        mFd = -1;
        mInPlace = false;
        return true;
    }
    ::fchmod(mFd, mode);
    ::futimens(mFd, times);
    if (mAside.isEmpty()) {
        // Nothing there yet: the file appears whole under its name in one step.
        if (linkDescriptor(mFd, mFolder, mName) == 0) {
            ::close(mFd);
            mFd = -1;
            return true;
        }
        if (errno != EEXIST || !nameAside()) {
            fail();
            cancelWriting();
            return false;
        }
    }
    // rename(2) replaces an existing target in one step.
    if (::renameat(mFolder, mAside.constData(), mFolder, mName.constData()) != 0) {
        fail();
        cancelWriting();
        return false;
    }
    mAside.clear();
    ::close(mFd);
    mFd = -1;
    return true;
}
