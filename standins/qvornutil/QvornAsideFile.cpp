#include "standins/qvornutil/QvornAsideFile.h"

#include <QFile>
#include <QFileInfo>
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
int linkDescriptor(int fd, const QByteArray &name)
{
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != EPERM && errno != EACCES && errno != EINVAL && errno != ENOENT)
            return -1;
        byDescriptor = false;
    }
    const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
}
} // namespace

QvornAsideFile::QvornAsideFile(QString target)
    : mTarget(std::move(target)), mTargetPath(QFile::encodeName(mTarget)),
      mFolder(QFile::encodeName(QFileInfo(mTarget).absolutePath()))
{
}

QvornAsideFile::~QvornAsideFile()
{
    cancelWriting();
}

bool QvornAsideFile::fail()
{
    mError = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool QvornAsideFile::open(QIODevice::OpenMode)
{
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (procFds)
        mFd = ::open(mFolder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (mFd >= 0)
        return true;
    QByteArray aside = mFolder + "/.qvorn-restore-XXXXXX";
    mFd = ::mkostemp(aside.data(), O_CLOEXEC);
    if (mFd < 0)
        return fail();
    mAside = aside;
    return true;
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
        ::unlink(mAside.constData());
    mAside.clear();
}

bool QvornAsideFile::nameAside()
{
    for (int tries = 0; tries < 100; ++tries) {
        // linkat refuses a name that exists: another try takes another one.
        const QByteArray aside =
            mFolder + "/.qvorn-restore-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        if (linkDescriptor(mFd, aside) == 0) {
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
    ::fchmod(mFd, mode);
    ::futimens(mFd, times);
    if (mAside.isEmpty()) {
        // Nothing there yet: the file appears whole under its name in one step.
        if (linkDescriptor(mFd, mTargetPath) == 0) {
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
    if (std::rename(mAside.constData(), mTargetPath.constData()) != 0) {
        fail();
        cancelWriting();
        return false;
    }
    mAside.clear();
    ::close(mFd);
    mFd = -1;
    return true;
}
