#include "tests/support/TestUsers.h"

#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::optional<TestUser> lookUp(const QString &name)
{
    const QByteArray n = name.toLocal8Bit();
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwnam_r(n.constData(), &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return std::nullopt;
    return TestUser{name, found->pw_uid, found->pw_gid};
}

// Tests of several executables ask at once; useradd takes its own lock, but only one of us
// should find the account missing and make it. The lock is taken on the folder of the account
// database itself, so no lock file is left anywhere.
class AccountsLock {
public:
    AccountsLock() : mFd(::open("/etc", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (mFd >= 0)
            ::flock(mFd, LOCK_EX);
    }
    ~AccountsLock()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    AccountsLock(const AccountsLock &) = delete;
    AccountsLock &operator=(const AccountsLock &) = delete;

private:
    int mFd;
};

QString userAdd(const QStringList &arguments)
{
    QProcess add;
    add.start(QStringLiteral("useradd"), arguments);
    if (!add.waitForFinished(60000) || add.exitStatus() != QProcess::NormalExit || add.exitCode() != 0)
        return QStringLiteral("useradd %1 failed: %2")
            .arg(arguments.join(QLatin1Char(' ')), add.errorString() + QString::fromLocal8Bit(add.readAllStandardError()));
    return {};
}

QByteArray passwdLine(const QString &name, const QString &home)
{
    const QByteArray n = name.toLocal8Bit();
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwnam_r(n.constData(), &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return {};
    return QStringLiteral("%1:x:%2:%3::%4:%5\n")
        .arg(name)
        .arg(found->pw_uid)
        .arg(found->pw_gid)
        .arg(home, QString::fromLocal8Bit(found->pw_shell ? found->pw_shell : ""))
        .toLocal8Bit();
}

std::optional<TestUser> account(const QString &name, QString *why)
{
    if (::geteuid() != 0) {
        if (why)
            *why = QStringLiteral("needs root to make the test accounts");
        return std::nullopt;
    }
    std::optional<TestUser> user;
    QString failure;
    {
        const AccountsLock lock;
        user = lookUp(name);
        if (!user) {
            failure = userAdd({QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                               QStringLiteral("/usr/sbin/nologin"), QStringLiteral("--user-group"), name});
            user = lookUp(name);
        }
    }
    if (!user && why)
        *why = failure.isEmpty() ? QStringLiteral("account %1 not found after useradd").arg(name) : failure;
    if (user)
        TestUsers::addToConfiguredUsers(*user);
    return user;
}
} // namespace

std::optional<TestUser> TestUsers::first(QString *why)
{
    return account(QStringLiteral("zptest-usera"), why);
}

std::optional<TestUser> TestUsers::second(QString *why)
{
    return account(QStringLiteral("zptest-userb"), why);
}

bool TestUsers::both(std::optional<TestUser> *a, std::optional<TestUser> *b, QString *why)
{
    *a = TestUsers::first(why);
    *b = *a ? TestUsers::second(why) : std::nullopt;
    return *a && *b;
}

QByteArray TestUsers::passwdFile(const QString &home, const QString &homes)
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    const QString self = ::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found
                             ? QString::fromLocal8Bit(found->pw_name)
                             : QString();
    QByteArray users = passwdLine(self, home);
    for (const QString &name : {QStringLiteral("root"), QStringLiteral("nobody"), QStringLiteral("zptest-usera"),
                                QStringLiteral("zptest-userb")})
        if (name != self)
            users += passwdLine(name, homes + QLatin1Char('/') + name);
    return users;
}

void TestUsers::addToConfiguredUsers(const TestUser &user)
{
    const QString file = ZPLocalizedString(QStringLiteral("UsersFilePath"));
    if (file.isEmpty() || file == QLatin1String("UsersFilePath"))
        return;
    QFile users(file);
    if (!users.open(QIODevice::ReadWrite))
        return;
    const QByteArray listed = users.readAll();
    if (listed.startsWith(user.name.toLocal8Bit() + ':') || listed.contains('\n' + user.name.toLocal8Bit() + ':'))
        return;
    users.write(passwdLine(user.name, QFileInfo(file).path() + QStringLiteral("/homes/") + user.name));
}

void TestUsers::allowTraversal(const QString &folder)
{
    QString path = QFileInfo(folder).absoluteFilePath();
    while (!path.isEmpty() && path != QLatin1String("/")) {
        struct stat st {};
        const QByteArray p = QFile::encodeName(path);
        if (::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IXOTH) == 0)
            ::chmod(p.constData(), (st.st_mode & 07777) | S_IXOTH);
        path = QFileInfo(path).path();
    }
}

// Makes the missing folders of `folder` as a machine's umask 022 would (0755), whatever ours is:
// the test users read through them.
static bool makeOpenFolders(const QString &folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    QString path;
    for (const QString &name : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + name;
        const QByteArray p = QFile::encodeName(path);
        if (::mkdir(p.constData(), 0755) == 0) {
            if (::chmod(p.constData(), 0755) != 0)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return QFileInfo(absolute).isDir();
}

bool TestUsers::makeOwnedFolder(const TestUser &user, const QString &folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const QString parent = QFileInfo(absolute).path();
    if (!makeOpenFolders(parent))
        return false;
    allowTraversal(parent);
    const QByteArray p = QFile::encodeName(absolute);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return ::lchown(p.constData(), user.uid, user.gid) == 0 && ::chmod(p.constData(), 0700) == 0;
}

bool TestUsers::writeOwnedFile(const TestUser &user, const QString &path, const QByteArray &bytes,
                               mode_t mode)
{
    makeOpenFolders(QFileInfo(path).path());
    const QByteArray p = QFile::encodeName(path);
    ::unlink(p.constData());
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() &&
                    ::fchown(fd, user.uid, user.gid) == 0 && ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ok;
}

int TestUsers::runAs(const TestUser &user, const std::function<int()> &work)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Raw system calls: the child of a threaded process has one thread, and glibc's wrappers
        // would try to reach the others.
        const gid_t groups[] = {user.gid};
        if (::syscall(SYS_setgroups, 1, groups) != 0 ||
            ::syscall(SYS_setresgid, user.gid, user.gid, user.gid) != 0 ||
            ::syscall(SYS_setresuid, user.uid, user.uid, user.uid) != 0)
            ::_exit(126);
        ::_exit(work());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int TestUsers::connectAs(const TestUser &user, quint16 port)
{
    // A socket belongs to the file-system id of its maker; setfsuid changes this thread alone.
    const int previous = int(::syscall(SYS_setfsuid, user.uid));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::syscall(SYS_setfsuid, previous);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
