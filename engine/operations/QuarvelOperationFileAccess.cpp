#include "operations/QuarvelOperationFileAccess.h"

#include "platform/SafeFile.h"
#include "platform/StandardPath.h"
#include "platform/SystemLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool isRoot()
{
    return ::geteuid() == 0;
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

void giveToProfile(int fd, const QString &profile)
{
    if (!isRoot())
        return;
    if (const auto owner = QuarvelOperationFileAccess::ownerOfProfile(profile))
        (void)::fchown(fd, owner->uid, owner->gid);
}

// Opens (creating it 0600 when missing) a plain file of ours or of the profile's user.
int openForUpdate(const QString &path, const QString &profile)
{
    const int fd = ::open(encoded(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(profile);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_uid != ::geteuid() && !(owner && st.st_uid == owner->uid))) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    if (st.st_uid == ::geteuid())
        giveToProfile(fd, profile);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        (void)::fchmod(fd, st.st_mode & 0755);
    return fd;
}

bool writeAt(int fd, const QByteArray &bytes, off_t at)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(left), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
        at += n;
    }
    return true;
}

// Walks down from `base` through `components` without following links, making the missing folders
// with the mode; each folder it made goes to `owner` when the engine runs as root.
bool makeFoldersBelow(const QString &base, const QStringList &components, mode_t mode,
                      const std::optional<QuarvelOperationFileAccess::Owner> &owner)
{
    int dirFd = ::open(encoded(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    for (const QString &component : components) {
        const QByteArray name = encoded(component);
        const bool created = ::mkdirat(dirFd, name.constData(), mode) == 0;
        if (!created && errno != EEXIST) {
            ::close(dirFd);
            return false;
        }
        const int next = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dirFd);
        if (next < 0)
            return false;
        dirFd = next;
        if (created) {
            (void)::fchmod(dirFd, mode);
            if (owner && isRoot())
                (void)::fchown(dirFd, owner->uid, owner->gid);
        }
    }
    ::close(dirFd);
    return true;
}

QuarvelOperationFileAccess::Owner gTreeOwner;

int giveEntry(const char *path, const struct stat *st, int flag, struct FTW *)
{
    if (flag == FTW_SL || flag == FTW_SLN)
        return 0; // a link is left as it is
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK |
                                    (flag == FTW_D || flag == FTW_DP ? O_DIRECTORY : 0));
    if (fd < 0)
        return 0;
    struct stat now {};
    // The entry must still be the one the walk saw.
    if (::fstat(fd, &now) == 0 && now.st_ino == st->st_ino && now.st_dev == st->st_dev) {
        if (isRoot())
            (void)::fchown(fd, gTreeOwner.uid, gTreeOwner.gid);
        (void)::fchmod(fd, now.st_mode & 07755 & ~mode_t(S_ISUID | S_ISGID));
    }
    ::close(fd);
    return 0;
}
} // namespace

std::optional<QuarvelOperationFileAccess::Owner>
QuarvelOperationFileAccess::ownerOfProfile(const QString &profile)
{
    if (profile.isEmpty())
        return std::nullopt;
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwnam_r(encoded(profile).constData(), &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return std::nullopt;
    return Owner{found->pw_uid, found->pw_gid};
}

bool QuarvelOperationFileAccess::makeFolder(const QString &path, const QString &profile, mode_t mode,
                                            FolderOwner owner)
{
    const QString folder = withoutTrailingSlash(StandardPath::standardize(path));
    if (folder.isEmpty())
        return false;
    const QString home = withoutTrailingSlash(SystemLocations::homeDirectoryForProfile(profile));
    if (home.isEmpty() || !folder.startsWith(home + QLatin1Char('/'))) {
        // A machine-wide place: the engine's own folders.
        const bool existed = QFileInfo(folder).isDir();
        if (!existed && !QDir().mkpath(folder))
            return false;
        if (!existed)
            ::chmod(encoded(folder).constData(), mode);
        return QFileInfo(folder).isDir();
    }
    const QStringList components = folder.mid(home.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const auto user = owner == FolderOwner::ProfileUser ? ownerOfProfile(profile) : std::nullopt;
    return makeFoldersBelow(home, components, mode, user);
}

bool QuarvelOperationFileAccess::makeFolderForOwner(const QString &path, const Owner &owner, mode_t mode)
{
    const QString folder = withoutTrailingSlash(StandardPath::standardize(path));
    if (!folder.startsWith(QLatin1Char('/')))
        return false;
    QString existing = folder;
    QStringList missing;
    struct stat st {};
    while (::stat(encoded(existing).constData(), &st) != 0) {
        if (errno != ENOENT || existing == QLatin1String("/"))
            return false;
        missing.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    if (!S_ISDIR(st.st_mode))
        return false;
    return makeFoldersBelow(existing, missing, mode, owner);
}

bool QuarvelOperationFileAccess::appendBytes(const QString &path, const QByteArray &bytes,
                                             const QString &profile)
{
    const int fd = openForUpdate(path, profile);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && writeAt(fd, bytes, st.st_size);
    ::close(fd);
    return ok;
}

bool QuarvelOperationFileAccess::insertBytes(const QString &path, const QByteArray &bytes, quint64 *offset,
                                             const QString &profile)
{
    const int fd = openForUpdate(path, profile);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    const off_t at = ok ? std::min<off_t>(off_t(*offset), st.st_size) : 0;
    QByteArray rest;
    if (ok && st.st_size > at) {
        rest.resize(qsizetype(st.st_size - at));
        ok = ::pread(fd, rest.data(), size_t(rest.size()), at) == ssize_t(rest.size());
    }
    ok = ok && writeAt(fd, bytes, at) && writeAt(fd, rest, at + bytes.size());
    if (ok)
        *offset = quint64(at + bytes.size());
    ::close(fd);
    return ok;
}

bool QuarvelOperationFileAccess::replaceFile(const QString &path, const QByteArray &bytes,
                                             const QString &profile, mode_t mode)
{
    Q_UNUSED(profile); // the new file goes to the owner of the file it replaces, or of the folder
    return SafeFile::replace(path, bytes, mode);
}

bool QuarvelOperationFileAccess::userMayWrite(const QString &folder, const Owner &owner)
{
    QString probe = withoutTrailingSlash(StandardPath::standardize(folder));
    if (!probe.startsWith(QLatin1Char('/')))
        return false;
    struct stat st {};
    while (::stat(encoded(probe).constData(), &st) != 0) {
        if (errno != ENOENT || probe == QLatin1String("/"))
            return false;
        probe = QFileInfo(probe).absolutePath();
    }
    if (!S_ISDIR(st.st_mode))
        return false;
    if (owner.uid == 0)
        return true;
    if (st.st_uid == owner.uid)
        return (st.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
    bool inGroup = st.st_gid == owner.gid;
    if (!inGroup) {
        struct passwd *entry = ::getpwuid(owner.uid);
        if (entry) {
            int count = 64;
            std::vector<gid_t> groups(static_cast<size_t>(count));
            if (::getgrouplist(entry->pw_name, owner.gid, groups.data(), &count) < 0) {
                groups.resize(size_t(count));
                ::getgrouplist(entry->pw_name, owner.gid, groups.data(), &count);
            }
            for (int i = 0; i < count; ++i)
                inGroup = inGroup || groups[size_t(i)] == st.st_gid;
        }
    }
    if (inGroup)
        return (st.st_mode & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP);
    return (st.st_mode & (S_IWOTH | S_IXOTH)) == (S_IWOTH | S_IXOTH);
}

bool QuarvelOperationFileAccess::giveTreeToOwner(const QString &root, const Owner &owner)
{
    struct stat st {};
    if (::lstat(encoded(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    static std::mutex walkLock; // nftw's call-back has no context argument
    std::lock_guard lock(walkLock);
    gTreeOwner = owner;
    return ::nftw(encoded(root).constData(), giveEntry, 32, FTW_PHYS | FTW_MOUNT) == 0;
}
