#include "common/platform/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Gives a folder just made the owner of the folder it was made in, so a folder the root engine
// makes under a user's home stays that user's.
void takeParentOwner(const QByteArray &path, const QByteArray &parent)
{
    if (::geteuid() != 0)
        return;
    struct stat owner {};
    if (::stat(parent.constData(), &owner) != 0 || (owner.st_uid == 0 && owner.st_gid == 0))
        return;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fchown(fd, owner.st_uid, owner.st_gid) != 0) {
        // Left to root; the folder is owner-only either way.
    }
    ::close(fd);
}

} // namespace

bool FileModes::isRealFolder(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileModes::makeFolder(const QString &path, mode_t mode)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (isRealFolder(absolute))
        return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !isRealFolder(parent) && !makeFolder(parent, mode))
        return false;
    const QByteArray name = native(absolute);
    if (::mkdir(name.constData(), mode) != 0)
        return errno == EEXIST && isRealFolder(absolute);
    // mkdir applies the umask; the folder gets exactly the mode asked for.
    setMode(absolute, mode);
    takeParentOwner(name, native(parent));
    return true;
}

bool FileModes::setMode(const QString &path, mode_t mode)
{
    if (path.isEmpty())
        return false;
    // O_NOFOLLOW makes a link at the path fail instead of reaching what it points to.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool done = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return done;
}

std::optional<std::vector<QByteArray>> FileModes::entryNames(int folderFd)
{
    // A copy of the descriptor is read, so the caller's own keeps its position and stays open.
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return std::nullopt;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        const int saved = errno;
        ::close(listFd);
        errno = saved;
        return std::nullopt;
    }
    ::rewinddir(dir);
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}
