#include "common/account/ZPUtility.h"

#include "common/platform/MachineAccounts.h"
#include "common/platform/ProcessTable.h"
#include "common/platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <pwd.h>

namespace {

// An application is a program installed as <prefix>/bin/<name> with its bundle at
// <prefix>/share/<name>/, as the three applications are.
QString bundleOfExecutable(const QString &executable)
{
    const QFileInfo program(executable);
    const QDir bin = program.absoluteDir();
    if (bin.dirName() != QLatin1String("bin"))
        return {};
    const QString bundle =
        QDir::cleanPath(bin.absolutePath() + QStringLiteral("/../share/") + program.fileName());
    return QFileInfo(bundle + QStringLiteral("/Info.plist")).isFile() ? bundle : QString();
}

QString executableOf(const ProcessTable::Entry &process)
{
    QString executable = process.executable;
    if (executable.endsWith(QLatin1String(" (deleted)")))
        executable.chop(10);
    if (executable.isEmpty() && !process.arguments.isEmpty())
        executable = process.arguments.first();
    return executable;
}

} // namespace

QStringList ZPUtility::getBSDProcessList()
{
    QStringList names;
    for (qint64 pid : ProcessTable::processIds()) {
        const QString name = infoForPID(pid).value(QStringLiteral("CFBundleName")).toString();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

QVariantMap ZPUtility::infoForPID(qint64 pid)
{
    const auto process = ProcessTable::entry(pid);
    if (!process)
        return {};
    const QString executable = executableOf(*process);
    QVariantMap info{{QStringLiteral("pid"), pid}, {QStringLiteral("CFBundleExecutable"), executable}};
    const QString bundle = bundleOfExecutable(executable);
    if (!bundle.isEmpty()) {
        const QVariantMap plist = PropertyList::readDictionary(bundle + QStringLiteral("/Info.plist"));
        const QString name = plist.value(QStringLiteral("CFBundleName")).toString();
        info.insert(QStringLiteral("BundlePath"), bundle);
        info.insert(QStringLiteral("CFBundleName"), name.isEmpty() ? QFileInfo(executable).fileName() : name);
    }
    return info;
}

int ZPUtility::killProcess(qint64 pid)
{
    if (pid < 1)
        return 0;
    if (!ProcessTable::isStartedByThisProgram(pid)) {
        qWarning("Process %lld not stopped: this program did not start it", pid);
        return -1;
    }
    return ::kill(pid_t(pid), SIGKILL) == 0 ? 0 : -1;
}

bool ZPUtility::isApplicationRunningForUser(const QString &application, const QString &user)
{
    if (application.isEmpty() || user.isEmpty())
        return false;
    const std::optional<MachineAccounts::Account> account = MachineAccounts::find(user);
    if (!account)
        return false;
    const uid_t uid = account->uid;
    for (qint64 pid : ProcessTable::processIds()) {
        const auto process = ProcessTable::entry(pid);
        // The program itself, by its name: a command that only names it (a build, an editor, a
        // search for it) is not the program running.
        if (process && process->uid == uid && !process->arguments.isEmpty() &&
            QFileInfo(process->arguments.first()).fileName() == application)
            return true;
    }
    return false;
}

std::unique_ptr<QProcess> ZPUtility::taskForShellCommand(const QString &program, const QStringList &arguments)
{
    auto task = std::make_unique<QProcess>();
    task->setProgram(program);
    task->setArguments(arguments);
    task->setStandardInputFile(QProcess::nullDevice());
    return task;
}

qint64 ZPUtility::executeShellCommandAsynchronously(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return 0;
    const auto task = taskForShellCommand(program, arguments);
    task->setStandardOutputFile(QProcess::nullDevice());
    task->setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!task->startDetached(&pid))
        return 0;
    ProcessTable::noteStarted(pid);
    return pid;
}

void ZPUtility::runEmbeddedScriptSource(const QString &)
{
    qWarning("Embedded script not run: AppleScript is not available on this system");
}
