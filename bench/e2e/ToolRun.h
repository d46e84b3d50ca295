#pragma once

#include <QString>
#include <QStringList>

// One run of an outside program (restic, rsync), timed, with its peak resident memory.
struct ToolRun {
    bool ok = false;
    double seconds = 0;
    qint64 peakKib = 0; // the program's and its waited-for children's
    double cpuSeconds = 0; // user and system time of the program and its waited-for children
    QString error;      // the program's error output when it failed
};

struct ToolCommand {
    QStringList arguments;   // the program first, found on PATH
    QStringList environment; // NAME=value added to ours
    QString errorFile;       // receives the program's error output
};

ToolRun runTool(const ToolCommand &command);
