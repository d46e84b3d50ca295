#include "engine/database/DatabaseFiles.h"
#include "common/platform/RegularFile.h"
#include "common/platform/SystemErrorText.h"

#include "common/database/QBDatabaseQueue.h"
#include "common/platform/MachineAccounts.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/UserFileIdentity.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

struct Owner {
    uid_t uid = 0;
    gid_t gid = 0;
    bool known = false;
};

Owner accountOwner(const QString &account)
{
    Owner owner;
    if (account.isEmpty())
        return owner;
    if (const std::optional<MachineAccounts::Account> found = MachineAccounts::find(account)) {
        owner.uid = found->uid;
        owner.gid = found->gid;
        owner.known = true;
    }
    return owner;
}

// The same home as the folders are prepared below, so what is made as the user is used as the user.
QString homeOf(const QString &homeFolder, const QString &profile)
{
    return withoutTrailingSlashes(homeFolder.isEmpty() ? SystemLocations::homeDirectoryForProfile(profile) : homeFolder);
}

// Runs the work with the user's identity when there is one.
bool runAs(const std::optional<ChildUser> &user, const std::function<bool()> &work)
{
    return user ? UserFileIdentity::run(*user, work) : work();
}
} // namespace

namespace DatabaseFiles {

static bool walkFolder(const QString &home, const QString &folder, const Owner &owner, const Trace &trace);
static bool prepareFileAsIs(const QString &path, const QString &profile, const Trace &trace);

std::optional<ChildUser> userOfPath(const QString &path, const QString &homeFolder, const QString &profile)
{
    if (geteuid() != 0)
        return std::nullopt;
    const QString home = homeOf(homeFolder, profile);
    const bool inHome =
        !home.isEmpty() && home != QLatin1String("/") && path.startsWith(home + QLatin1Char('/'));
    // Outside the home, a place a user could change is the user's as well.
    if (!inHome && UserFileIdentity::onlyEngineChanges(path))
        return std::nullopt;
    return UserFileIdentity::userOfProfile(profile);
}

bool runForPath(const QString &path, const QString &home, const QString &profile, const std::function<bool()> &work)
{
    return runAs(userOfPath(path, home, profile), work);
}

bool removeWithSideFiles(const QString &path, const QString &home, const QString &profile, QString *error)
{
    bool removed = false;
    runForPath(path, home, profile, [&] {
        const QByteArray name = QFile::encodeName(path);
        removed = ::unlink(name.constData()) == 0;
        if (!removed && error)
            *error = SystemErrorText::of(errno);
        for (const char *suffix : {"-wal", "-shm", "-journal"})
            ::unlink((name + suffix).constData());
        return true;
    });
    return removed;
}

std::shared_ptr<QBDatabaseQueue> openQueue(const QString &path, const QString &home, const QString &profile)
{
    if (const auto user = userOfPath(path, home, profile))
        return QBDatabaseQueue::databaseQueueWithPathForUser(path, *user);
    return QBDatabaseQueue::databaseQueueWithPath(path);
}

bool prepareFolder(const QString &folder, const QString &homeFolder, const QString &profile, const Trace &trace)
{
    // Below the profile's home every component is walked without following links, so a link
    // planted there cannot send the root engine elsewhere. Created folders are owner-only and
    // belong to the profile's account.
    if (!folder.startsWith(QLatin1Char('/')))
        return false;
    const QString home = homeOf(homeFolder, profile);
    const Owner owner = geteuid() == 0 ? accountOwner(profile) : Owner{};
    if (home.isEmpty() || !folder.startsWith(home + QLatin1Char('/'))) {
        // A machine-wide place is the engine's own; one a user could change is made as that user.
        const auto user = userOfPath(folder, homeFolder, profile);
        return runAs(user, [&] {
            QDir().mkpath(folder);
            struct stat st {};
            const QByteArray name = QFile::encodeName(folder);
            if (lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                (st.st_uid != geteuid() && !(user && st.st_uid == user->uid))) {
                trace(QStringLiteral("Database folder %1 is not a plain folder of the engine").arg(folder));
                return false;
            }
            chmod(name.constData(), 0700);
            return true;
        });
    }
    const auto user = userOfPath(folder, homeFolder, profile);
    if (!user && geteuid() == 0 && owner.known) {
        trace(QStringLiteral("Database folder %1: the profile's user cannot be looked up").arg(folder));
        return false;
    }
    return runAs(user, [&] { return walkFolder(home, folder, owner, trace); });
}

static bool walkFolder(const QString &home, const QString &folder, const Owner &owner, const Trace &trace)
{
    int dirFd = ::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        trace(
            QStringLiteral("Database folder %1 cannot be reached: %2").arg(home, SystemErrorText::of(errno)));
        return false;
    }
    const QStringList components = folder.mid(home.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &component : components) {
        const QByteArray name = QFile::encodeName(component);
        const bool created = mkdirat(dirFd, name.constData(), 0700) == 0;
        if (!created && errno != EEXIST) {
            trace(QStringLiteral("Database folder %1 cannot be created: %2")
                      .arg(folder, SystemErrorText::of(errno)));
            ::close(dirFd);
            return false;
        }
        const int next = openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dirFd);
        if (next < 0) {
            trace(QStringLiteral("Database folder %1 is not a plain folder").arg(folder));
            return false;
        }
        dirFd = next;
        if (created && owner.known && fchown(dirFd, owner.uid, owner.gid) != 0)
            trace(QStringLiteral("Database folder %1 could not be given to its account").arg(folder));
    }
    struct stat st {};
    const bool ours =
        fstat(dirFd, &st) == 0 && (st.st_uid == geteuid() || (owner.known && st.st_uid == owner.uid));
    if (ours)
        fchmod(dirFd, 0700);
    ::close(dirFd);
    if (!ours)
        trace(QStringLiteral("Database folder %1 belongs to another account").arg(folder));
    return ours;
}

bool prepareFile(const QString &path, const QString &home, const QString &profile, const Trace &trace)
{
    return runAs(userOfPath(path, home, profile), [&] { return prepareFileAsIs(path, profile, trace); });
}

static bool prepareFileAsIs(const QString &path, const QString &profile, const Trace &trace)
{
    // Created owner-only before SQLite opens it, never through a link, and only used when it
    // belongs to the engine or the profile's account. SQLite gives its side files the same
    // mode and owner.
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        const QByteArray side = QFile::encodeName(path + QLatin1String(suffix));
        struct stat st {};
        if (lstat(side.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(side.constData());
    }
    const RegularFile::Opened opened = RegularFile::open(path, O_RDWR | O_CREAT, 0600);
    if (!opened.ok()) {
        trace(QStringLiteral("Database file %1 cannot be opened: %2").arg(path, opened.error));
        return false;
    }
    const int fd = opened.fd;
    const Owner owner = geteuid() == 0 ? accountOwner(profile) : Owner{};
    const struct stat &st = opened.st;
    bool usable = st.st_uid == geteuid() || st.st_uid == 0 || (owner.known && st.st_uid == owner.uid);
    if (usable) {
        fchmod(fd, 0600);
        if (owner.known && st.st_uid != owner.uid && fchown(fd, owner.uid, owner.gid) != 0)
            trace(QStringLiteral("Database file %1 could not be given to its account").arg(path));
    } else {
        trace(QStringLiteral("Database file %1 is not a plain file of this account").arg(path));
    }
    ::close(fd);
    return usable;
}

} // namespace DatabaseFiles
