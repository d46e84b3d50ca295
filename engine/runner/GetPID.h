#pragma once

#include <QString>

#include <sys/types.h>

// Lookup of running processes by executable name, over the kernel's process table.
//
// The kernel keeps a short name of every process: at most 15 characters on this system, so
// names are compared on that many characters (a longer name matches the process whose short
// name holds its beginning).

// Statuses of GetAllPIDsForProcessName.
enum GetPIDStatus : int {
    kGetPIDFound = 0,
    kGetPIDNoMatch = -1,
    kGetPIDMissingArgument = -2,
    kGetPIDReadFailed = -3,
    kGetPIDOutOfMemory = -4,
    kGetPIDArrayTooSmall = -5,
};

// Fills `pids` with the ids of the processes of that name in the kernel's order; `count` gets how
// many. `systemError` (optional) gets errno when the table cannot be read.
int GetAllPIDsForProcessName(const char *name, pid_t *pids, size_t capacity, size_t *count, int *systemError);
// The id of the one process of that name; -1 when there is none, more than one, or the lookup
// failed.
pid_t GetPIDForProcessName(const char *name);
// How many processes run the executable file of that name (the last component of its path) and
// belong to that account. A process whose path cannot be seen does not count.
int processIDsForUserName(const QString &executableName, const QString &userName);
