#include "platform/FileSideLock.h"

#include <QFileInfo>

#include <cerrno>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool FileSideLock::lockWithin(int fd, std::chrono::milliseconds patience)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

FileSideLock::FileSideLock(const QString &path, std::chrono::milliseconds patience)
{
    const QByteArray lockPath = (path + QStringLiteral(".lock")).toLocal8Bit();
    // O_NONBLOCK: a FIFO in the lock file's place answers at once and is refused below.
    mFd = ::open(lockPath.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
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
    if (!lockWithin(mFd, patience)) {
        ::close(mFd);
        mFd = -1;
    }
}

FileSideLock::~FileSideLock()
{
    if (mFd >= 0)
        ::close(mFd); // releases the lock
}
