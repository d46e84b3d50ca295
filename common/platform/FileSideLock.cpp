#include "common/platform/FileSideLock.h"

#include <QFileInfo>

#include <cerrno>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waiters look again this often; between two looks only a waiter at the turnstile polls the lock.
constexpr std::chrono::milliseconds kPoll{2};

// The turnstile: an open-file-description lock on the lock file's first byte, taken before the
// flock and let go as soon as the flock is held. A writer that comes straight back for the lock
// meets the turnstile of the one that waits and queues behind it; without it a writer that locks
// again at once left the others only microseconds between its turns, so a waiter that polls
// missed every one of them and gave up while the first went on writing.
enum class Turnstile { Taken, Busy, None };

struct flock firstByte(short type)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return range;
}

Turnstile takeTurnstile(int fd)
{
    struct flock range = firstByte(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0)
        return Turnstile::Taken;
    // A descriptor not open for writing (a folder, a read-only file) has no turnstile: it waits
    // on the flock alone.
    return errno == EAGAIN || errno == EACCES || errno == EINTR ? Turnstile::Busy : Turnstile::None;
}

void releaseTurnstile(int fd)
{
    struct flock range = firstByte(F_UNLCK);
    (void)::fcntl(fd, F_OFD_SETLK, &range);
}

} // namespace

bool FileSideLock::lockWithin(int fd, std::chrono::milliseconds patience)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    const auto late = [&] { return std::chrono::steady_clock::now() >= until; };
    Turnstile turnstile;
    while ((turnstile = takeTurnstile(fd)) == Turnstile::Busy) {
        if (late())
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    bool locked = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            break;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || late())
            break;
        std::this_thread::sleep_for(kPoll);
    }
    if (turnstile == Turnstile::Taken)
        releaseTurnstile(fd);
    return locked;
}

FileSideLock::FileSideLock(const QString &path, std::chrono::milliseconds patience)
{
    const QByteArray lockPath = (path + QStringLiteral(".lock")).toLocal8Bit();
    // O_NONBLOCK: a FIFO in the lock file's place answers at once and is refused below. Open for
    // writing for the turnstile; a lock file this process may only read still locks without it.
    constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    mFd = ::open(lockPath.constData(), O_RDWR | kFlags, 0600);
    if (mFd < 0 && errno == EACCES)
        mFd = ::open(lockPath.constData(), O_RDONLY | kFlags, 0600);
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
