#include "common/logging/HeldLogFile.h"

#include "common/logging/LogFileWriter.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

HeldLogFile::~HeldLogFile()
{
    release();
}

void HeldLogFile::release()
{
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
    mFile.clear();
}

bool HeldLogFile::holds(const QString &file) const
{
    if (mFd < 0 || file != mFile)
        return false;
    struct stat st {};
    return ::lstat(QFile::encodeName(file).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_dev == mDevice && st.st_ino == mInode;
}

void HeldLogFile::hold(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    mFd = fd;
    mFile = file;
    mDevice = st.st_dev;
    mInode = st.st_ino;
}

bool HeldLogFile::append(const QString &path, const QString &text)
{
    if (path.isEmpty() || text.isEmpty() || !ZPLoggerSupport::isEncodable(text))
        return false;
    const QString file = StandardPath::expandTilde(path);
    if (holds(file))
        return SafeFile::writeAll(mFd, text.toUtf8());
    release();
    // The first line, or one after the file changed: the checked road, which creates or refuses.
    const bool written = writeToFile(file, text);
    if (written)
        hold(file);
    return written;
}
