#include "engine/runner/QuarvelOperationFolder.h"

#include "common/platform/FileModes.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemErrorText.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kFolderMode = 0700;
// Root's run folders: the run's user passes to the files made for it, nobody lists them.
constexpr mode_t kRunFolderMode = 0711;

// An open folder descriptor, closed with the object.
class Fd {
public:
    explicit Fd(int fd = -1) : mFd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : mFd(other.release()) {}
    Fd &operator=(Fd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }
    int release()
    {
        const int fd = mFd;
        mFd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = fd;
    }

private:
    int mFd;
};

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString systemError()
{
    return SystemErrorText::of(errno);
}

// Only root may change a root-owned folder that no one else can write.
bool onlyRootWrites(int dirFd)
{
    struct stat st {};
    return ::fstat(dirFd, &st) == 0 && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int openFolderAt(int dirFd, const QByteArray &name, bool followLink)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    return ::openat(dirFd, name.constData(), flags);
}

void giveTo(int fd, const std::optional<QuarvelOperationFolder::Owner> &owner, mode_t mode = kFolderMode)
{
    if (owner)
        (void)::fchown(fd, owner->uid, owner->gid);
    ::fchmod(fd, mode);
}

// Nobody but the engine can rename or replace what the engine made in the folder: the folder is
// the engine's (root's) and nobody else may write it, or only its sticky bit lets others write it.
bool keepsRootEntries(int dirFd)
{
    struct stat st {};
    return ::fstat(dirFd, &st) == 0 && (st.st_uid == 0 || st.st_uid == ::geteuid()) &&
           ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

struct WalkRules {
    bool create = false;
    mode_t mode = kFolderMode;
    std::optional<QuarvelOperationFolder::Owner> owner;
    // Every folder on the way must be one whose root-owned entries only root can rename.
    bool rootChain = false;
};

Fd walk(const QStringList &components, const WalkRules &rules, QString *error, bool *missing = nullptr);

// Opens each component of the absolute path in turn; missing ones are made when `create` is set.
// Answers the descriptor of the last folder.
Fd walk(const QStringList &components, bool create, const std::optional<QuarvelOperationFolder::Owner> &owner,
        QString *error, bool *missing = nullptr)
{
    WalkRules rules;
    rules.create = create;
    rules.owner = owner;
    return walk(components, rules, error, missing);
}

Fd walk(const QStringList &components, const WalkRules &rules, QString *error, bool *missing)
{
    const bool create = rules.create;
    Fd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) {
        fail(error, systemError());
        return Fd();
    }
    QString walked;
    for (const QString &component : components) {
        if (rules.rootChain && !keepsRootEntries(current.get())) {
            fail(error, QStringLiteral("%1 is a folder others may change; no run folder is made in it")
                            .arg(walked.isEmpty() ? QStringLiteral("/") : walked));
            return Fd();
        }
        walked += QLatin1Char('/') + component;
        const QByteArray name = QFile::encodeName(component);
        int next = openFolderAt(current.get(), name, false);
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            struct stat st {};
            const bool isLink = ::fstatat(current.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISLNK(st.st_mode);
            if (!isLink) {
                fail(error, QStringLiteral("%1 is not a folder").arg(walked));
                return Fd();
            }
            if (!onlyRootWrites(current.get())) {
                fail(error,
                     QStringLiteral("%1 is a link in a folder others can write; not followed").arg(walked));
                return Fd();
            }
            next = openFolderAt(current.get(), name, true);
        }
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.get(), name.constData(), rules.mode) != 0 && errno != EEXIST) {
                fail(error, QStringLiteral("%1 cannot be made: %2").arg(walked, systemError()));
                return Fd();
            }
            next = openFolderAt(current.get(), name, false);
            if (next >= 0)
                giveTo(next, rules.owner, rules.mode);
        }
        if (next < 0) {
            if (missing)
                *missing = errno == ENOENT;
            fail(error, QStringLiteral("%1 cannot be opened: %2").arg(walked, systemError()));
            return Fd();
        }
        current.reset(next);
    }
    return current;
}

QStringList componentsOf(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Empties the open folder: files and links are unlinked (never followed), folders emptied and
// removed in turn.
bool clearContents(int dirFd, const QString &where, QString *error)
{
    const auto names = FileModes::entryNames(dirFd);
    if (!names)
        return fail(error, systemError());
    bool cleared = true;
    for (const QByteArray &name : *names) {
        if (::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT)
            continue;
        if (errno != EISDIR && errno != EPERM) {
            cleared = fail(error, QStringLiteral("%1/%2 cannot be removed: %3")
                                      .arg(where, QFile::decodeName(name), systemError()));
            continue;
        }
        Fd child(openFolderAt(dirFd, name, false));
        if (!child.valid()) {
            cleared = fail(error, QStringLiteral("%1/%2 cannot be opened: %3")
                                      .arg(where, QFile::decodeName(name), systemError()));
            continue;
        }
        const QString childPath = where + QLatin1Char('/') + QFile::decodeName(name);
        if (!clearContents(child.get(), childPath, error)) {
            cleared = false;
            continue;
        }
        if (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            cleared = fail(error, QStringLiteral("%1 cannot be removed: %2").arg(childPath, systemError()));
    }
    return cleared;
}

// Removes the last component from the open parent.
bool removeEntry(int parentFd, const QString &folder, QString *error)
{
    const QByteArray name = QFile::encodeName(componentsOf(folder).constLast());
    if (::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT)
        return true; // a file or link stood there: gone, nothing followed
    Fd target(openFolderAt(parentFd, name, false));
    if (!target.valid())
        return fail(error, QStringLiteral("%1 cannot be opened: %2").arg(folder, systemError()));
    if (!clearContents(target.get(), folder, error))
        return false;
    if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return fail(error, QStringLiteral("%1 cannot be removed: %2").arg(folder, systemError()));
    return true;
}

} // namespace

Result<bool> QuarvelOperationFolder::removeTree(const QString &folder)
{
    QStringList components = componentsOf(folder);
    if (!folder.startsWith(QLatin1Char('/')) || components.isEmpty())
        return Result<bool>::failure(QStringLiteral("%1 is no absolute folder path").arg(folder));
    components.removeLast();
    QString why;
    bool missing = false;
    Fd parent = walk(components, false, std::nullopt, &why, &missing);
    // A parent that is not there holds nothing to remove.
    if (!parent.valid() && !missing)
        return Result<bool>::failure(why);
    if (parent.valid() && !removeEntry(parent.get(), folder, &why))
        return Result<bool>::failure(why);
    return Result<bool>::success(true);
}

Result<bool> QuarvelOperationFolder::removeTreeWithoutLinks(const QString &folder)
{
    QStringList components = componentsOf(folder);
    if (!folder.startsWith(QLatin1Char('/')) || components.isEmpty())
        return Result<bool>::failure(QStringLiteral("%1 is no absolute folder path").arg(folder));
    components.removeLast();
    const QString parentPath = QLatin1Char('/') + components.join(QLatin1Char('/'));
    Fd parent(UserFileIdentity::openFolderWithoutLinks(parentPath));
    if (!parent.valid()) {
        // A parent that is not there holds nothing to remove.
        if (errno == ENOENT)
            return Result<bool>::success(true);
        return Result<bool>::failure(
            QStringLiteral("%1 cannot be opened without links: %2").arg(parentPath, systemError()));
    }
    QString why;
    if (!removeEntry(parent.get(), folder, &why))
        return Result<bool>::failure(why);
    return Result<bool>::success(true);
}

Result<bool> QuarvelOperationFolder::recreate(const QString &folder, const std::optional<Owner> &parentsOwner,
                                              const std::optional<Owner> &folderOwner)
{
    const auto failed = [](const QString &reason) { return Result<bool>::failure(reason); };
    const std::optional<Owner> &owner = parentsOwner;
    QStringList components = componentsOf(folder);
    if (!folder.startsWith(QLatin1Char('/')) || components.isEmpty())
        return failed(QStringLiteral("%1 is no absolute folder path").arg(folder));
    const QByteArray name = QFile::encodeName(components.takeLast());
    QString why;
    Fd parent = walk(components, true, owner, &why);
    if (!parent.valid())
        return failed(why);
    if (!removeEntry(parent.get(), folder, &why))
        return failed(why);
    // The parent ("Operation") is kept to the engine and the profile's user.
    struct stat st {};
    if (::fstat(parent.get(), &st) == 0 && (st.st_uid == ::geteuid() || (owner && st.st_uid == owner->uid)))
        ::fchmod(parent.get(), kFolderMode);
    if (::mkdirat(parent.get(), name.constData(), kFolderMode) != 0)
        return failed(QStringLiteral("%1 cannot be made: %2").arg(folder, systemError()));
    Fd made(openFolderAt(parent.get(), name, false));
    if (!made.valid())
        return failed(QStringLiteral("%1 cannot be opened: %2").arg(folder, systemError()));
    giveTo(made.get(), folderOwner);
    return Result<bool>::success(true);
}

Result<bool> QuarvelOperationFolder::make(const QString &folder, const std::optional<Owner> &owner)
{
    if (!folder.startsWith(QLatin1Char('/')))
        return Result<bool>::failure(QStringLiteral("%1 is no absolute folder path").arg(folder));
    QString why;
    if (!walk(componentsOf(folder), true, owner, &why).valid())
        return Result<bool>::failure(why);
    return Result<bool>::success(true);
}

QString QuarvelOperationFolder::runFolderPath(const QString &runsRoot, const Owner &user,
                                              const QString &account, const QString &name)
{
    QString root = runsRoot;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const auto isComponent = [](const QString &text) {
        return !text.isEmpty() && !text.contains(QLatin1Char('/')) && text != QLatin1String(".") &&
               text != QLatin1String("..");
    };
    if (!root.startsWith(QLatin1Char('/')) || !isComponent(account) || !isComponent(name))
        return {};
    return QStringLiteral("%1/%2/%3/%4/").arg(root).arg(user.uid).arg(account, name);
}

Result<bool> QuarvelOperationFolder::recreateRunFolder(const QString &folder)
{
    const auto failed = [](const QString &reason) { return Result<bool>::failure(reason); };
    QStringList components = componentsOf(folder);
    if (!folder.startsWith(QLatin1Char('/')) || components.isEmpty())
        return failed(QStringLiteral("%1 is no absolute folder path").arg(folder));
    const QByteArray name = QFile::encodeName(components.takeLast());
    WalkRules rules;
    rules.create = true;
    rules.mode = kRunFolderMode;
    rules.rootChain = true;
    QString why;
    Fd parent = walk(components, rules, &why);
    if (!parent.valid())
        return failed(why);
    if (!keepsRootEntries(parent.get()))
        return failed(QStringLiteral("%1 lies in a folder others may change").arg(folder));
    if (!removeEntry(parent.get(), folder, &why))
        return failed(why);
    if (::mkdirat(parent.get(), name.constData(), kRunFolderMode) != 0)
        return failed(QStringLiteral("%1 cannot be made: %2").arg(folder, systemError()));
    Fd made(openFolderAt(parent.get(), name, false));
    if (!made.valid())
        return failed(QStringLiteral("%1 cannot be opened: %2").arg(folder, systemError()));
    giveTo(made.get(), std::nullopt, kRunFolderMode);
    return Result<bool>::success(true);
}

QString QuarvelOperationFolder::runFolderForProfile(const QString &profile, const QString &account,
                                                    const QString &name)
{
    return runFolderForOwner(QuarvelOperationFileAccess::ownerOfProfile(profile), account, name);
}

QString QuarvelOperationFolder::runFolderForOwner(const std::optional<Owner> &user, const QString &account,
                                                  const QString &name)
{
    if (!user)
        return {};
    return runFolderPath(StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineRunFolderPath"))),
                         *user, account, name);
}
