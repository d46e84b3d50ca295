#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

// The running processes as /proc shows them, and the record of which of them this program
// started. Only processes this program started are ever signalled: its own children and their
// descendants, and the detached ones it noted when it started them.
class ProcessTable {
public:
    ProcessTable() = delete;

    struct Entry {
        qint64 pid = 0;
        qint64 parent = 0;
        uid_t uid = 0;
        char state = '?';
        quint64 startTime = 0; // clock ticks after boot; tells a reused number apart
        QString name;          // the kernel's short command name
        QString executable;    // the program's path; empty when hidden from us
        QStringList arguments; // the command line, the program first
    };

    static QList<qint64> processIds();
    // Nothing when there is no such process (or it is already gone).
    static std::optional<Entry> entry(qint64 pid);

    // Records a process this program started detached (it is no child of ours afterwards).
    static void noteStarted(qint64 pid);
    // A child or later descendant of this process, or a process noted above that is still the same
    // process (same start time).
    static bool isStartedByThisProgram(qint64 pid);
    // True once the process has ended (gone or a zombie).
    static bool hasEnded(qint64 pid);
};
