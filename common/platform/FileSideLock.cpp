#include "platform/FileSideLock.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileSideLock::FileSideLock(const QString &path)
{
    const QByteArray lockPath = (path + QStringLiteral(".lock")).toLocal8Bit();
    mFd = ::open(lockPath.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mFd < 0)
        return;
    struct stat st {};
    if (::fstat(mFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(mFd);
        mFd = -1;
        return;
    }
    if (::geteuid() == 0) {
        struct stat folder {};
        const QByteArray folderPath = QFileInfo(path).absolutePath().toLocal8Bit();
        if (::stat(folderPath.constData(), &folder) == 0 && folder.st_uid != st.st_uid)
            (void)::fchown(mFd, folder.st_uid, folder.st_gid);
    }
    while (::flock(mFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(mFd);
            mFd = -1;
            return;
        }
    }
}

FileSideLock::~FileSideLock()
{
    if (mFd >= 0)
        ::close(mFd); // releases the lock
}
