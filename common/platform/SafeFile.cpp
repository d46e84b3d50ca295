#include "common/platform/SafeFile.h"

#include "common/platform/SystemErrorText.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Whether this thread's file calls are root's: not so while a user's file-system identity is in
// force (UserFileIdentity), when what is made is that user's already and no chown is possible.
bool threadActsAsRoot()
{
    return ::geteuid() == 0 && ::syscall(SYS_setfsuid, uid_t(-1)) == 0;
}

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

QString systemError()
{
    return SystemErrorText::of(errno);
}

// Renames only when nothing is at the target (0, or -1 with errno; EEXIST when something is).
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without RENAME_NOREPLACE: a link fails on an existing name as well.
    if (::link(from.constData(), to.constData()) != 0)
        return -1;
    ::unlink(from.constData());
    return 0;
}

// The owner a file written by root should have: the replaced file's, else the folder's.
bool ownerFor(const QByteArray &target, const QByteArray &folder, struct stat *owner)
{
    return ::lstat(target.constData(), owner) == 0 || ::stat(folder.constData(), owner) == 0;
}

// Writes the bytes into a new file beside the target; returns its name, or empty on failure.
QByteArray writeAside(const QString &path, const QByteArray &bytes, mode_t mode, QString *error,
                      const std::optional<SafeFile::Owner> &newFileOwner = std::nullopt,
                      SafeFile::Sync sync = SafeFile::Sync::Durable)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray name = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC); // exclusive, 0600
    if (fd < 0) {
        fail(error, QStringLiteral("cannot write in %1: %2").arg(info.absolutePath(), systemError()));
        return {};
    }
    bool ok = SafeFile::writeAll(fd, bytes) && ::fchmod(fd, mode) == 0;
    struct stat owner {};
    if (ok && threadActsAsRoot()) {
        if (::lstat(target.constData(), &owner) != 0 && newFileOwner) {
            owner.st_uid = newFileOwner->uid;
            owner.st_gid = newFileOwner->gid;
        } else if (!ownerFor(target, folder, &owner)) {
            owner.st_uid = 0;
            owner.st_gid = 0;
        }
        if (owner.st_uid != 0 || owner.st_gid != 0)
            ok = ::fchown(fd, owner.st_uid, owner.st_gid) == 0;
    }
    ok = ok && (sync == SafeFile::Sync::Transient || ::fsync(fd) == 0);
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        fail(error, QStringLiteral("cannot write %1: %2").arg(path, systemError()));
        ::unlink(name.constData());
        return {};
    }
    return name;
}
} // namespace

bool SafeFile::writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

bool SafeFile::isSymbolicLink(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool SafeFile::replace(const QString &path, const QByteArray &bytes, mode_t mode, QString *error, Sync sync)
{
    return replaceWith(path, bytes, mode, std::nullopt, error, sync);
}

::Result<bool> SafeFile::replaceFor(const QString &path, const QByteArray &bytes, const Owner &owner, Sync sync)
{
    QString error;
    return replaceWith(path, bytes, 0600, owner, &error, sync) ? ::Result<bool>::success(true)
                                                               : ::Result<bool>::failure(error);
}

bool SafeFile::prepareFor(const QString &path, const Owner &owner, QString *error)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("no path to prepare"));
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(error, QStringLiteral("cannot make %1: %2").arg(path, systemError()));
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    if (ok && threadActsAsRoot() && (st.st_uid != owner.uid || st.st_gid != owner.gid))
        ok = ::fchown(fd, owner.uid, owner.gid) == 0;
    ok = ok && ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok || fail(error, QStringLiteral("%1 is no plain file of its own for the user").arg(path));
}

bool SafeFile::replaceWith(const QString &path, const QByteArray &bytes, mode_t mode,
                           const std::optional<Owner> &newFileOwner, QString *error, Sync sync)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("no path to write to"));
    if (isSymbolicLink(path))
        return fail(error, QStringLiteral("%1 is a symbolic link; not replaced").arg(path));
    const QByteArray aside = writeAside(path, bytes, mode, error, newFileOwner, sync);
    if (aside.isEmpty())
        return false;
    // rename() replaces what is at the target and never writes through it.
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    if (::rename(aside.constData(), target.constData()) != 0) {
        fail(error, QStringLiteral("cannot replace %1: %2").arg(path, systemError()));
        ::unlink(aside.constData());
        return false;
    }
    return true;
}

SafeFile::Result SafeFile::create(const QString &path, const QByteArray &bytes, mode_t mode, QString *error)
{
    if (path.isEmpty()) {
        fail(error, QStringLiteral("no path to write to"));
        return Result::Failed;
    }
    const QByteArray aside = writeAside(path, bytes, mode, error);
    if (aside.isEmpty())
        return Result::Failed;
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const int rc = renameNoReplace(aside, target);
    const int saved = errno;
    if (rc != 0)
        ::unlink(aside.constData());
    if (rc == 0)
        return Result::Written;
    errno = saved;
    if (saved == EEXIST)
        return Result::Exists;
    fail(error, QStringLiteral("cannot create %1: %2").arg(path, systemError()));
    return Result::Failed;
}

QString SafeFile::keepAside(const QString &path, const QString &tag, QString *error)
{
    const QByteArray from = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    for (int n = 1; n <= kMaxAside; ++n) {
        const QString aside = n == 1 ? QStringLiteral("%1.%2").arg(path, tag)
                                     : QStringLiteral("%1.%2-%3").arg(path, tag).arg(n);
        if (renameNoReplace(from, QFile::encodeName(QFileInfo(aside).absoluteFilePath())) == 0)
            return aside;
        if (errno != EEXIST) {
            fail(error, QStringLiteral("cannot keep %1 aside: %2").arg(path, systemError()));
            return {};
        }
    }
    fail(error, QStringLiteral("cannot keep %1 aside: %2 names taken").arg(path).arg(kMaxAside));
    return {};
}
