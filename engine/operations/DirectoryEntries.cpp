#include "engine/operations/DirectoryEntries.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
} // namespace

void DirectoryEntries::Closer::operator()(DIR *dir) const
{
    if (dir)
        ::closedir(dir);
}

int DirectoryEntries::openFolder(const QString &path)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

QString DirectoryEntries::prefixOf(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

DirectoryEntries::DirectoryEntries(int dirFd, QString prefix) : mFd(dirFd), mPrefix(std::move(prefix))
{
    if (dirFd < 0) {
        mError = EBADF;
        return;
    }
    mDir.reset(::fdopendir(dirFd));
    if (!mDir) {
        mError = errno;
        ::close(dirFd);
        mFd = -1;
    }
}

DirectoryEntries::~DirectoryEntries() = default;

bool DirectoryEntries::next(Entry &entry)
{
    if (!mDir)
        return false;
    for (;;) {
        errno = 0;
        const dirent *found = ::readdir(mDir.get());
        if (!found) {
            mError = errno;
            return false;
        }
        if (isDotOrDotDot(found->d_name))
            continue;
        entry.name = QByteArray(found->d_name);
        entry.path = mPrefix + QFile::decodeName(entry.name);
        entry.kindKnown = true;
        entry.error = 0;
        unsigned char type = found->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems leave the kind out of the listing.
            struct stat st {};
            if (::fstatat(mFd, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                entry.kindKnown = false;
                entry.error = errno;
                entry.isDirectory = false;
                return true;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        entry.isDirectory = type == DT_DIR;
        return true;
    }
}

int DirectoryEntries::openChild(const Entry &entry) const
{
    if (mFd < 0) {
        errno = EBADF;
        return -1;
    }
    return ::openat(mFd, entry.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}
