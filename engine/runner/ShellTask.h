#pragma once

#include <QProcess>
#include <QString>

#include <memory>

// Runs a command line through the system shell. Only for command texts the program writes itself:
// nothing that comes from outside (a path, a name, a setting) may ever be part of one; such work
// takes a program and an argument list, or a system call.
class ShellTask {
public:
    ShellTask() = delete;

    // "/bin/sh -c <command>" with its standard input from the null device; not started.
    static std::unique_ptr<QProcess> taskForShellCommand(const QString &command);
    // Runs the command with standard output and error joined and answers everything it printed,
    // once the output is closed, as UTF-8; a null string when that is not valid UTF-8. The exit
    // status is not looked at.
    static QString executeShellCommandSynchronously(const QString &command);
};
