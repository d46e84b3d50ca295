#include "common/platform/ChildProcessSpawner.h"

#include "common/platform/MachineAccounts.h"
#include "common/platform/SystemErrorText.h"
#include "common/platform/ThreadIdentity.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/securebits.h>
#include <pwd.h>
#include <sanitizer/asan_interface.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Owned C strings, made before the fork: the child of a threaded process may not allocate.
struct CStrings {
    std::vector<QByteArray> storage;
    std::vector<char *> pointers;
    char **data()
    {
        pointers.clear();
        for (QByteArray &s : storage)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

enum class Step : int { Streams, Groups, GroupId, UserId, Privileges, Parent, Folder, Execute };

struct ChildFailure {
    Step step;
    int error;
};

QString stepText(Step step)
{
    switch (step) {
    case Step::Streams:
        return QStringLiteral("cannot set up its standard streams");
    case Step::Groups:
        return QStringLiteral("cannot take the user's groups");
    case Step::GroupId:
        return QStringLiteral("cannot take the user's group id");
    case Step::UserId:
        return QStringLiteral("cannot take the user's id");
    case Step::Privileges:
        return QStringLiteral("cannot drop its privileges");
    case Step::Parent:
        return QStringLiteral("cannot tie itself to the engine");
    case Step::Folder:
        return QStringLiteral("cannot enter its working folder");
    case Step::Execute:
        break;
    }
    return QStringLiteral("cannot run");
}

// From here to runChild(), code runs in the forked child: system calls only.
[[noreturn]] void failInChild(int reportFd, Step step)
{
    const ChildFailure failure{step, errno};
    [[maybe_unused]] const ssize_t n = ::write(reportFd, &failure, sizeof failure);
    ::_exit(127);
}

void closeOtherDescriptors(int keep)
{
#ifdef SYS_close_range
    if ((keep == 3 || ::syscall(SYS_close_range, 3U, unsigned(keep) - 1, 0U) == 0) &&
        ::syscall(SYS_close_range, unsigned(keep) + 1, ~0U, 0U) == 0)
        return;
#endif
    for (int fd = 3; fd < 65536; ++fd) {
        if (fd != keep)
            ::close(fd);
    }
}

struct Prepared {
    const char *executable = nullptr;
    char **argv = nullptr;
    char **envp = nullptr;
    const char *folder = nullptr;
    int streams[3] = {-1, -1, -1};
    const ChildUser *user = nullptr;
    // The engine's process id when the child is to end with its parent; 0 otherwise.
    pid_t parent = 0;
};

void takeUser(const ChildUser &user, int reportFd)
{
    // The raw calls change this process alone; glibc's wrappers would signal every thread of the
    // engine that the fork copied the memory of. An engine run by the user itself has no groups to
    // give and may not set them: its child keeps the groups the user already has.
    const bool alreadyTheUser = user.uid != 0 && user.uid == ::geteuid() && user.gid == ::getegid();
    if (!alreadyTheUser && ::syscall(SYS_setgroups, user.groups.size(), user.groups.data()) != 0)
        failInChild(reportFd, Step::Groups);
    if (::syscall(SYS_setresgid, user.gid, user.gid, user.gid) != 0)
        failInChild(reportFd, Step::GroupId);
    if (::syscall(SYS_setresuid, user.uid, user.uid, user.uid) != 0)
        failInChild(reportFd, Step::UserId);
    if (user.uid != 0) {
        if ((::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) ||
            ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            failInChild(reportFd, Step::Privileges);
    }
}

[[noreturn]] void runChild(const Prepared &p, int reportFd)
{
    sigset_t none;
    sigemptyset(&none);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            ::signal(sig, SIG_DFL);
    }
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // The report pipe must not land on a standard stream.
    if (reportFd <= 2) {
        const int moved = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
        if (moved < 0)
            ::_exit(127);
        reportFd = moved;
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        failInChild(reportFd, Step::Streams);
    // Sources are first lifted above the standard streams, so one dup2 never overwrites another's
    // source.
    int sources[3];
    for (int i = 0; i < 3; ++i) {
        sources[i] = ::fcntl(p.streams[i] >= 0 ? p.streams[i] : devNull, F_DUPFD_CLOEXEC, 3);
        if (sources[i] < 0)
            failInChild(reportFd, Step::Streams);
    }
    for (int i = 0; i < 3; ++i) {
        if (::dup2(sources[i], i) < 0)
            failInChild(reportFd, Step::Streams);
    }
    closeOtherDescriptors(reportFd);

    if (p.user)
        takeUser(*p.user, reportFd);
    // After the ids: a change of user id clears the parent-death signal. A parent that died
    // meanwhile is seen by the check that follows.
    if (p.parent != 0 && (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != p.parent))
        failInChild(reportFd, Step::Parent);
    if (p.folder && ::chdir(p.folder) != 0)
        failInChild(reportFd, Step::Folder);
    ::execve(p.executable, p.argv, p.envp);
    failInChild(reportFd, Step::Execute);
}

QString keptCapabilities(const std::optional<ChildUser> &user)
{
    if (!user || user->uid == 0)
        return {};
    // With this bit set the kernel would let the child keep root's capabilities across the change
    // of user id.
    const int bits = ::prctl(PR_GET_SECUREBITS, 0, 0, 0, 0);
    if (bits < 0 || (bits & SECBIT_KEEP_CAPS))
        return QStringLiteral(
            "the engine keeps its capabilities across a change of user; no child is started");
    return {};
}

// Reads the child's report: nothing when the pipe closed without one.
std::optional<ChildFailure> readReport(int fd, bool *partial)
{
    ChildFailure failure{};
    ssize_t got = 0;
    do {
        got = ::read(fd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    *partial = got > 0 && got != ssize_t(sizeof failure);
    if (got != ssize_t(sizeof failure))
        return std::nullopt;
    return failure;
}

int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

QString failureText(const ChildFailure &failure)
{
    return QStringLiteral("%1: %2").arg(stepText(failure.step), SystemErrorText::of(failure.error));
}

// A child forked with a close-on-exec report pipe: what it reported before it ran its program or
// ended, or why it could not be forked.
struct Forked {
    pid_t pid = -1;
    std::optional<ChildFailure> failure;
    bool partial = false;
    QString error;
};

// In the parent once the child is started (or could not be): closes the pipe's writing end and
// reads what the child reported, or records why it could not start.
void awaitReport(Forked *forked, const int report[2], int startError)
{
    ::close(report[1]);
    if (forked->pid < 0) {
        ::close(report[0]);
        forked->error = SystemErrorText::of(startError);
        return;
    }
    forked->failure = readReport(report[0], &forked->partial);
    ::close(report[0]);
}

// `child` runs in the forked child with the pipe's writing end and never returns.
template <typename Child> Forked forkReporting(Child child)
{
    Forked forked;
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        forked.error = SystemErrorText::of(errno);
        return forked;
    }
    forked.pid = ::fork();
    if (forked.pid == 0) {
        ::close(report[0]);
        child(report[1]);
    }
    awaitReport(&forked, report, errno);
    return forked;
}

// As forkReporting, but the child shares the engine's memory until it runs its program (a clone
// with CLONE_VM and CLONE_VFORK, as posix_spawn makes one): the engine's page tables are not copied
// for each child and its pages are not copied on write afterwards. The calling thread waits until
// the child runs its program or ends. Every signal stays blocked across the clone, so no handler of
// the engine runs in the child, which takes default handlers before it unblocks them. A change of
// ids in the child marks the shared memory as not dumpable (the kernel's guard against the user
// reading it meanwhile); the engine's own setting is put back once the child has left it, and the
// lock keeps that from happening while another thread's child is still in it.
std::mutex sharedMemoryChildren;

template <typename Child> Forked cloneReporting(Child child)
{
    Forked forked;
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        forked.error = SystemErrorText::of(errno);
        return forked;
    }
    constexpr size_t kStack = 256 * 1024;
    void *stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        forked.error = SystemErrorText::of(errno);
        ::close(report[0]);
        ::close(report[1]);
        return forked;
    }
    struct Context {
        Child *child;
        int reportFd;
    } context{&child, report[1]};
    int cloneError = 0;
    {
        const std::lock_guard<std::mutex> lock(sharedMemoryChildren);
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        const int dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        forked.pid = ::clone(
            [](void *data) -> int {
                const auto *c = static_cast<Context *>(data);
                (*c->child)(c->reportFd);
                return 127;
            },
            static_cast<char *>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &context);
        cloneError = errno;
        if (dumpable >= 0 && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != dumpable)
            ::prctl(PR_SET_DUMPABLE, dumpable, 0, 0, 0);
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    // Under the address sanitizer the child's frames marked parts of this stack as redzones and
    // never returned to clear them; the marks would outlive the mapping and make whatever is mapped
    // there next (a database's shared-memory page, say) look like a stack to the checks.
    ASAN_UNPOISON_MEMORY_REGION(stack, kStack);
    ::munmap(stack, kStack);
    awaitReport(&forked, report, cloneError);
    return forked;
}

} // namespace

Result<ChildUser> ChildUser::forName(const QString &name)
{
    if (name.isEmpty())
        return Result<ChildUser>::failure(QStringLiteral("no user account named"));
    const QByteArray native = name.toUtf8();
    const std::optional<MachineAccounts::Account> account = MachineAccounts::find(name);
    if (!account)
        return Result<ChildUser>::failure(
            QStringLiteral("the user account %1 does not exist on this computer").arg(name));
    ChildUser user;
    user.name = name;
    user.uid = account->uid;
    user.gid = account->gid;
    if (MachineAccounts::usesConfiguredFile()) {
        // A configured user database has no group file: the account's own group alone.
        user.groups = {user.gid};
        return Result<ChildUser>::success(std::move(user));
    }
    int count = 32;
    user.groups.resize(size_t(count));
    // The group database is the engine's to read, as the user database is.
    const OwnThreadIdentity own;
    while (::getgrouplist(native.constData(), user.gid, user.groups.data(), &count) < 0) {
        if (count <= int(user.groups.size()))
            count = int(user.groups.size()) * 2;
        user.groups.resize(size_t(count));
    }
    user.groups.resize(size_t(count));
    return Result<ChildUser>::success(std::move(user));
}

Result<int> ChildProcessSpawner::runAs(const ChildUser &user, int (*work)(void *context), void *context)
{
    if (const QString kept = keptCapabilities(user); !kept.isEmpty())
        return Result<int>::failure(kept);
    const Forked forked = forkReporting([&](int reportFd) {
        takeUser(user, reportFd);
        ::close(reportFd);
        ::_exit(work(context) & 0xff);
    });
    if (forked.pid < 0)
        return Result<int>::failure(forked.error);
    const int status = reap(forked.pid);
    if (forked.failure)
        return Result<int>::failure(failureText(*forked.failure));
    if (status < 0 || !WIFEXITED(status))
        return Result<int>::failure(QStringLiteral("the child ended abnormally"));
    return Result<int>::success(WEXITSTATUS(status));
}

Result<pid_t> ChildProcessSpawner::spawn(const ChildSpawnOptions &options)
{
    if (options.arguments.isEmpty())
        return Result<pid_t>::failure(QStringLiteral("no executable given"));
    if (const QString kept = keptCapabilities(options.user); !kept.isEmpty())
        return Result<pid_t>::failure(kept);
    CStrings argv;
    for (const QString &argument : options.arguments)
        argv.storage.push_back(QFile::encodeName(argument));
    CStrings envp;
    if (options.environment) {
        QMap<QString, QString> environment = *options.environment;
        // A transfer engine formats the file times of its listings in the zone it finds; without
        // ours a user far from UTC would read them off by hours.
        for (const char *name : {"TZ", "TZDIR"}) {
            const QString key = QString::fromLatin1(name);
            if (qEnvironmentVariableIsSet(name) && !environment.contains(key))
                environment.insert(key, qEnvironmentVariable(name));
        }
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            envp.storage.push_back((it.key() + QLatin1Char('=') + it.value()).toUtf8());
    }
    const QByteArray folder = QFile::encodeName(options.workingDirectory);

    Prepared prepared;
    prepared.executable = argv.storage.front().constData();
    prepared.argv = argv.data();
    prepared.envp = options.environment ? envp.data() : environ;
    prepared.folder = folder.isEmpty() ? nullptr : folder.constData();
    prepared.streams[0] = options.standardInput;
    prepared.streams[1] = options.standardOutput;
    prepared.streams[2] = options.standardError;
    prepared.user = options.user ? &*options.user : nullptr;
    prepared.parent = options.endsWithParent ? ::getpid() : 0;

    const Forked forked = cloneReporting([&](int reportFd) { runChild(prepared, reportFd); });
    if (forked.pid < 0)
        return Result<pid_t>::failure(forked.error);
    if (!forked.failure && !forked.partial)
        return Result<pid_t>::success(forked.pid); // the pipe closed on exec: the program runs
    reap(forked.pid);
    if (!forked.failure)
        return Result<pid_t>::failure(QStringLiteral("the child ended before it could run"));
    return Result<pid_t>::failure(failureText(*forked.failure));
}
