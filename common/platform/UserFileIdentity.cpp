#include "common/platform/UserFileIdentity.h"

#include "common/platform/StandardPath.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>

#include <sys/syscall.h>
#include <unistd.h>

namespace {
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
} // namespace

UserFileIdentity::UserFileIdentity(const ChildUser &user)
{
    if (::geteuid() != 0 || user.uid == 0)
        return;
    std::optional<ThreadIdentity> own = ThreadIdentity::current();
    if (!own) {
        mActive = false;
        return;
    }
    mOwn = std::move(*own);
    mUser = {user.uid, user.gid, user.groups.empty() ? std::vector<gid_t>{user.gid} : user.groups};
    mSwitched = true;
    mActive = ThreadIdentity::takeUser(mUser);
    // What the thread looks up for the engine meanwhile (the account database) it reads as the
    // engine (OwnThreadIdentity).
    ThreadIdentity::pushHeld(&mOwn, &mUser);
}

UserFileIdentity::~UserFileIdentity()
{
    if (!mSwitched)
        return;
    ThreadIdentity::popHeld();
    // A thread of the engine that cannot be given its own identity back must not go on.
    if (!ThreadIdentity::takeOwn(mOwn))
        std::abort();
}

std::optional<ChildUser> UserFileIdentity::userOfProfile(const QString &profile)
{
    if (profile.isEmpty())
        return std::nullopt;
    Result<ChildUser> user = ChildUser::forName(profile);
    if (!user)
        return std::nullopt;
    return user.value();
}

bool UserFileIdentity::isInProfileHome(const QString &path, const ProfileOwner &profile)
{
    const QString home = withoutTrailingSlash(StandardPath::standardize(profile.home()));
    if (home.isEmpty() || home == QLatin1String("/"))
        return false;
    const QString clean = withoutTrailingSlash(QDir::cleanPath(StandardPath::standardize(path)));
    return clean == home || clean.startsWith(home + QLatin1Char('/'));
}

bool UserFileIdentity::run(const ChildUser &user, const std::function<bool()> &work)
{
    const UserFileIdentity identity(user);
    return identity.active() && work();
}

bool UserFileIdentity::runForProfile(const ProfileOwner &profile, const std::function<bool()> &work)
{
    const std::optional<ChildUser> &user = profile.user();
    return user && run(*user, work);
}

bool UserFileIdentity::onlyEngineChanges(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    // Judged as it is written: the kernel takes ".." after whatever the name before it leads to,
    // so a path cleaned of ".." would be judged on another path than the one a caller opens with
    // it. "." and doubled or trailing "/" lead the same way cleaned or not.
    if (path.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return false;
    const uid_t engine = ::geteuid();
    const auto engineOwns = [engine](const struct stat &st) { return st.st_uid == 0 || st.st_uid == engine; };
    struct stat st {};
    if (::lstat("/", &st) != 0 || !engineOwns(st) || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
    QStringList pending = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    bool sticky = false;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            // `at` holds no link, so its parent is the folder it lies in, checked already.
            at = at.left(std::max<qsizetype>(0, at.lastIndexOf(QLatin1Char('/'))));
            if (::lstat(at.isEmpty() ? "/" : QFile::encodeName(at).constData(), &st) != 0)
                return false;
            sticky = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
            continue;
        }
        const QString next = at + QLatin1Char('/') + name;
        const QByteArray native = QFile::encodeName(next);
        if (::lstat(native.constData(), &st) != 0)
            return errno == ENOENT && !sticky;
        // In a sticky folder only an entry of the engine's stays as it is.
        if (sticky && !engineOwns(st))
            return false;
        if (S_ISLNK(st.st_mode)) {
            // Made by the engine in a folder only it may change: followed, and its target checked.
            if (++links > 40)
                return false;
            QByteArray content(PATH_MAX, '\0');
            const ssize_t length = ::readlink(native.constData(), content.data(), size_t(content.size()));
            if (length <= 0 || length >= content.size())
                return false;
            content.truncate(length);
            QStringList expanded = QFile::decodeName(content).split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (content.startsWith('/'))
                at.clear();
            expanded.append(pending);
            pending = expanded;
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return pending.isEmpty();
        if (!engineOwns(st))
            return false;
        sticky = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (sticky && !(st.st_mode & S_ISVTX))
            return false;
        at = next;
    }
    return true;
}

bool UserFileIdentity::runForPath(const QString &path, const ProfileOwner &profile,
                                  const std::function<bool()> &work)
{
    return isInProfileHome(path, profile) || !onlyEngineChanges(path) ? runForProfileIfKnown(profile, work)
                                                                      : work();
}

bool UserFileIdentity::runForProfileIfKnown(const ProfileOwner &profile, const std::function<bool()> &work)
{
    // A profile without an account of the machine has no user who could have made its folders.
    const std::optional<ChildUser> &user = profile.user();
    return user ? run(*user, work) : work();
}

int UserFileIdentity::openFolderWithoutLinks(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        errno = EINVAL;
        return -1;
    }
    const QByteArray native = QFile::encodeName(path);
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return int(::syscall(SYS_openat2, AT_FDCWD, native.constData(), &how, sizeof how));
}
