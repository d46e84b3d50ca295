#include "bench/e2e/ToolRun.h"

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

ToolRun runTool(const ToolCommand &command)
{
    ToolRun run;
    // Everything the child needs is prepared before fork: it may only call async-signal-safe code.
    std::vector<QByteArray> arguments;
    for (const QString &argument : command.arguments)
        arguments.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> settings;
    for (const QString &setting : command.environment)
        settings.push_back(setting.toLocal8Bit());
    // Ours come first: the first of two equal names wins.
    std::vector<char *> envp;
    for (QByteArray &setting : settings)
        envp.push_back(setting.data());
    for (char **entry = environ; *entry; ++entry)
        envp.push_back(*entry);
    envp.push_back(nullptr);
    const QByteArray errorFile = command.errorFile.toLocal8Bit();

    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.error = QStringLiteral("fork failed");
        return run;
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        const int errors = ::open(errorFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(errors >= 0 ? errors : null, STDERR_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.peakKib = usage.ru_maxrss;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok) {
        QFile file(command.errorFile);
        run.error = file.open(QIODevice::ReadOnly)
                        ? QString::fromLocal8Bit(file.read(2000)).trimmed()
                        : QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    }
    return run;
}
