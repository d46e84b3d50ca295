#include "engine/runner/QuarvelOperationFileAccess.h"

#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/FileModes.h"
#include "common/platform/RegularFile.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemErrorText.h"
#include "common/platform/UserFileIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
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

// Opens (creating it 0600 when missing) a plain file of ours or of the profile's user, the
// `owner`. The caller looks the owner up before taking the user's identity: the machine's account
// database is the engine's to read, and may be out of the user's reach.
int openForUpdate(const QString &path, const std::optional<QuarvelOperationFileAccess::Owner> &owner)
{
    // O_NONBLOCK and O_NOCTTY: whatever a user put at the name answers at once and is refused below.
    const int fd = ::open(encoded(path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_uid != ::geteuid() && !(owner && st.st_uid == owner->uid))) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    if (st.st_uid == ::geteuid() && owner && isRoot())
        (void)::fchown(fd, owner->uid, owner->gid);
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

// What a user's own file may keep: no set-id bits, no write for group or others.
constexpr mode_t kKeptModeBits = 07777 & ~mode_t(S_ISUID | S_ISGID | S_IWGRP | S_IWOTH);

void giveOpened(int fd, const struct stat &st, const QuarvelOperationFileAccess::Owner &owner)
{
    if (isRoot() && (st.st_uid != owner.uid || st.st_gid != owner.gid))
        (void)::fchown(fd, owner.uid, owner.gid);
    (void)::fchmod(fd, st.st_mode & kKeptModeBits);
}

bool giveEntry(int dirFd, const QByteArray &name, dev_t device, const QuarvelOperationFileAccess::Owner &owner,
               int depth);

// Gives every entry of the open folder, and of its folders on the same file system, to the owner.
void giveFolderEntries(int dirFd, dev_t device, const QuarvelOperationFileAccess::Owner &owner, int depth)
{
    if (depth > 512)
        return;
    const auto names = FileModes::entryNames(dirFd);
    if (!names)
        return;
    for (const QByteArray &name : *names)
        giveEntry(dirFd, name, device, owner, depth);
}

// Gives one entry of the open folder, opened from its descriptor without following a link, so an
// entry swapped meanwhile can never lead outside the tree; links and special files are left as
// they are, and so is anything on another file system than the device (0: any).
bool giveEntry(int dirFd, const QByteArray &name, dev_t device, const QuarvelOperationFileAccess::Owner &owner,
               int depth)
{
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const bool folder = S_ISDIR(st.st_mode);
    if ((!folder && !S_ISREG(st.st_mode)) || (device != 0 && st.st_dev != device))
        return false;
    // A file of someone else's with another name elsewhere was linked in, not restored.
    if (!folder && st.st_nlink > 1 && st.st_uid != owner.uid)
        return false;
    // A file already the owner's with no bit to take away is left as it is, unopened: a restore's
    // files are mostly such, and nothing would change.
    if (!folder && (!isRoot() || (st.st_uid == owner.uid && st.st_gid == owner.gid)) &&
        (st.st_mode & 07777) == (st.st_mode & kKeptModeBits))
        return true;
    const int fd = ::openat(dirFd, name.constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    struct stat now {};
    const bool same = ::fstat(fd, &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev;
    if (same) {
        giveOpened(fd, now, owner);
        if (folder)
            giveFolderEntries(fd, now.st_dev, owner, depth + 1);
    }
    ::close(fd);
    return same;
}

// The account of the owner, with its groups, for work done with that user's rights.
std::optional<ChildUser> childUserOf(const QuarvelOperationFileAccess::Owner &owner)
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(owner.uid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return std::nullopt;
    Result<ChildUser> user = ChildUser::forName(QString::fromUtf8(found->pw_name));
    if (!user)
        return std::nullopt;
    return user.value();
}

// Work done in a child with the user's ids: only system calls on what was prepared before.
struct WritableProbe {
    const std::vector<QByteArray> *candidates = nullptr; // the folder, then each parent up to "/"
    uid_t uid = 0;
};

int probeWritable(void *context)
{
    const auto *probe = static_cast<const WritableProbe *>(context);
    for (const QByteArray &path : *probe->candidates) {
        struct stat st {};
        if (::stat(path.constData(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            return 1;
        }
        if (!S_ISDIR(st.st_mode) || ::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) != 0)
            return 1;
        // In a sticky folder of someone else, names the user makes can be taken or replaced by others.
        if ((st.st_mode & S_ISVTX) && st.st_uid != probe->uid)
            return 1;
        return 0;
    }
    return 1;
}

struct FolderMaker {
    const char *base = nullptr;
    const std::vector<QByteArray> *missing = nullptr;
    mode_t mode = 0755;
};

int makeFoldersAsUser(void *context)
{
    const auto *maker = static_cast<const FolderMaker *>(context);
    ::umask(0);
    int dirFd = ::open(maker->base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 1;
    for (const QByteArray &name : *maker->missing) {
        if (::mkdirat(dirFd, name.constData(), maker->mode) != 0 && errno != EEXIST)
            return 1;
        const int next = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dirFd);
        if (next < 0)
            return 1;
        dirFd = next;
    }
    ::close(dirFd);
    return 0;
}

// Whether the work is to be done in a child with the user's ids rather than by the engine itself.
bool actsForAnotherUser(const QuarvelOperationFileAccess::Owner &owner)
{
    return isRoot() && owner.uid != 0;
}
} // namespace

std::optional<QuarvelOperationFileAccess::Owner>
QuarvelOperationFileAccess::ownerOfProfile(const ProfileOwner &profile)
{
    const std::optional<ProfileOwner::Ids> ids = profile.ids();
    if (!ids)
        return std::nullopt;
    return Owner{ids->uid, ids->gid};
}

std::optional<SafeFile::Owner> QuarvelOperationFileAccess::fileOwnerOfProfile(const ProfileOwner &profile)
{
    if (const auto owner = ownerOfProfile(profile))
        return SafeFile::Owner{owner->uid, owner->gid};
    return std::nullopt;
}

bool QuarvelOperationFileAccess::makeFolder(const QString &path, const ProfileOwner &profile, mode_t mode,
                                            FolderOwner owner)
{
    const QString folder = withoutTrailingSlash(StandardPath::standardize(path));
    if (folder.isEmpty())
        return false;
    const QString &home = profile.home();
    if (home.isEmpty() || !folder.startsWith(home + QLatin1Char('/'))) {
        const auto make = [&] {
            if (QFileInfo(folder).isDir())
                return true;
            if (!folder.startsWith(QLatin1Char('/')))
                return false;
            // The folders made on the way are 0755 whatever the umask (0700 under 077 would shut
            // the users out of their own run folders below them); the folder itself takes `mode`.
            QString way;
            for (const QString &name : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                way += QLatin1Char('/') + name;
                if (::mkdir(encoded(way).constData(), 0755) == 0)
                    ::chmod(encoded(way).constData(), way == folder ? mode : 0755);
                else if (errno != EEXIST)
                    return false;
            }
            return QFileInfo(folder).isDir();
        };
        // The engine's own places as root; anywhere a user could change the way, as the user.
        return UserFileIdentity::runForPath(folder, profile, make);
    }
    if (owner == FolderOwner::Engine) {
        const QStringList components =
            folder.mid(home.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        return makeFoldersBelow(home, components, mode, std::nullopt);
    }
    return makeFolderBelowHome(folder, home, profile.user(), mode);
}

bool QuarvelOperationFileAccess::makeFolderBelowHome(const QString &path, const QString &home,
                                                     const std::optional<ChildUser> &user, mode_t mode)
{
    const QString folder = withoutTrailingSlash(StandardPath::standardize(path));
    if (home.isEmpty() || !folder.startsWith(home + QLatin1Char('/')))
        return false;
    const QStringList components = folder.mid(home.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const std::optional<Owner> owner =
        user ? std::optional<Owner>(Owner{user->uid, user->gid}) : std::nullopt;
    const auto make = [&] { return makeFoldersBelow(home, components, mode, owner); };
    // Below the home its user makes them; a profile the machine does not know has none to act as.
    return user ? UserFileIdentity::run(*user, make) : make();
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
    if (!actsForAnotherUser(owner))
        return makeFoldersBelow(existing, missing, mode, owner);
    // Made by the user itself: a folder on the way that the user may not write, or a link, stops it.
    const auto user = childUserOf(owner);
    if (!user)
        return false;
    const QByteArray base = encoded(existing);
    std::vector<QByteArray> names;
    for (const QString &name : std::as_const(missing))
        names.push_back(encoded(name));
    FolderMaker maker{base.constData(), &names, mode};
    const Result<int> made = ChildProcessSpawner::runAs(*user, makeFoldersAsUser, &maker);
    return made && made.value() == 0;
}

Result<bool> QuarvelOperationFileAccess::appendBytes(const QString &path, const QByteArray &bytes,
                                                     const ProfileOwner &profile)
{
    int fd = -1;
    int openError = 0;
    const auto owner = ownerOfProfile(profile);
    UserFileIdentity::runForPath(path, profile, [&] {
        fd = openForUpdate(path, owner);
        openError = errno;
        return fd >= 0;
    });
    if (fd < 0)
        return Result<bool>::failure(SystemErrorText::of(openError));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Result<bool>::failure(QString());
    }
    if (!writeAt(fd, bytes, st.st_size)) {
        const QString reason = SystemErrorText::of(errno);
        // What went in of them goes again: a reader never meets half a line.
        (void)::ftruncate(fd, st.st_size);
        ::close(fd);
        return Result<bool>::failure(reason);
    }
    ::close(fd);
    return Result<bool>::success(true);
}

bool QuarvelOperationFileAccess::reserveSpace(const QString &path, qint64 bytes, const ProfileOwner &profile)
{
    int fd = -1;
    const auto owner = ownerOfProfile(profile);
    UserFileIdentity::runForPath(path, profile, [&] { return (fd = openForUpdate(path, owner)) >= 0; });
    if (fd < 0)
        return false;
    const bool ok = ::posix_fallocate(fd, 0, off_t(bytes)) == 0;
    ::close(fd);
    return ok;
}

void QuarvelOperationFileAccess::releaseSpace(const QString &path, const ProfileOwner &profile)
{
    UserFileIdentity::runForPath(path, profile, [&] { return ::unlink(encoded(path).constData()) == 0; });
}

bool QuarvelOperationFileAccess::insertBytes(const QString &path, const QByteArray &bytes, quint64 *offset,
                                             const ProfileOwner &profile)
{
    int fd = -1;
    const auto owner = ownerOfProfile(profile);
    UserFileIdentity::runForPath(path, profile, [&] { return (fd = openForUpdate(path, owner)) >= 0; });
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

Result<QByteArray> QuarvelOperationFileAccess::readFile(const QString &path, const ProfileOwner &profile,
                                                        qint64 limit)
{
    RegularFile::Content content;
    UserFileIdentity::runForPath(path, profile, [&] {
        content = RegularFile::read(path, limit);
        return content.ok();
    });
    return content.ok() ? Result<QByteArray>::success(content.bytes) : Result<QByteArray>::failure(content.error);
}

bool QuarvelOperationFileAccess::replaceFile(const QString &path, const QByteArray &bytes,
                                             const ProfileOwner &profile, mode_t mode)
{
    // Below the profile's home, or anywhere a user could change the way, the file is written with
    // the user's identity, so a folder on the way swapped for a link leads only where the user
    // could write alone.
    return UserFileIdentity::runForPath(path, profile, [&] { return SafeFile::replace(path, bytes, mode); });
}

QString QuarvelOperationFileAccess::unwritableRunFileReason(const QString &subject, const QString &path,
                                                           const QString &error)
{
    const QFileInfo file(path);
    const QString named = subject.contains(QLatin1String("%1")) ? subject.arg(file.fileName()) : subject;
    return QStringLiteral("%1 could not be written in %2: %3")
        .arg(named, file.path(), error.isEmpty() ? QStringLiteral("unknown error") : error);
}

Result<bool> QuarvelOperationFileAccess::writeRunFile(const QString &path, const QByteArray &bytes,
                                                      const ProfileOwner &profile)
{
    // Read only by the run it is written for: no sync to the disk, which a list at every run of
    // a backup made a wait on the disk's journal each.
    if (const auto owner = fileOwnerOfProfile(profile))
        return SafeFile::replaceFor(path, bytes, *owner, SafeFile::Sync::Transient);
    QString error;
    return SafeFile::replace(path, bytes, 0600, &error, SafeFile::Sync::Transient)
               ? Result<bool>::success(true)
               : Result<bool>::failure(error);
}

namespace {
// The path resolved with the user's own rights: every folder on the way passable, the folder (or
// its nearest existing parent) writable for the user, and no sticky folder of someone else.
bool userReachesToWrite(const QString &folder, const QuarvelOperationFileAccess::Owner &owner)
{
    const auto user = childUserOf(owner);
    if (!user)
        return false;
    std::vector<QByteArray> candidates;
    QString probe = withoutTrailingSlash(StandardPath::standardize(folder));
    for (;;) {
        candidates.push_back(encoded(probe));
        if (probe == QLatin1String("/"))
            break;
        probe = QFileInfo(probe).absolutePath();
    }
    WritableProbe context{&candidates, owner.uid};
    const Result<int> answer = ChildProcessSpawner::runAs(*user, probeWritable, &context);
    return answer && answer.value() == 0;
}
} // namespace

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
    if (actsForAnotherUser(owner) && !userReachesToWrite(folder, owner))
        return false;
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
    // The root is reached by name: with no link anywhere on the way, so a folder on the way
    // swapped for a link cannot lead root's rights to someone else's files. Below it everything
    // is fd-relative.
    const QString clean = withoutTrailingSlash(QDir::cleanPath(StandardPath::standardize(root)));
    const int fd = UserFileIdentity::openFolderWithoutLinks(clean);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool opened = ::fstat(fd, &st) == 0;
    if (opened) {
        giveOpened(fd, st, owner);
        giveFolderEntries(fd, st.st_dev, owner, 0);
    }
    ::close(fd);
    return opened;
}

bool QuarvelOperationFileAccess::giveEntryToOwner(int folder, const QByteArray &name, const Owner &owner)
{
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return false;
    return giveEntry(folder, name, 0, owner, 0);
}
