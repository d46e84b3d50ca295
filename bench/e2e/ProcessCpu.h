#pragma once

#include <sys/types.h>

// CPU time a running process has used so far, read from /proc/<pid>/stat: its own (every thread,
// user and system) and that of the children it has waited for. Load on a shared machine stretches
// wall-clock times but hardly these, so a step's cost per file is read from their differences.
struct ProcessCpu {
    double ownSeconds = 0;
    double childrenSeconds = 0;
    bool valid = false;

    static ProcessCpu of(pid_t pid);
    ProcessCpu operator-(const ProcessCpu &earlier) const
    {
        return {ownSeconds - earlier.ownSeconds, childrenSeconds - earlier.childrenSeconds, valid && earlier.valid};
    }
};
