#pragma once

#include <QString>

#include <chrono>

class QuarvelCoreOperationProcessLib;

// What an engine run tells the one who started it. Every call comes on the thread that called
// startProcess().
class QuarvelCoreOperationProcessLibProtocol {
public:
    virtual ~QuarvelCoreOperationProcessLibProtocol() = default;
    // Complete output lines, each followed by "\n".
    virtual void taskDidReceiveData(const QString &text, QuarvelCoreOperationProcessLib *runner) = 0;
    // Complete lines of the error file (its unfinished last line at the end of the run).
    virtual void taskDidReceiveError(const QString &text, QuarvelCoreOperationProcessLib *runner) = 0;
    // The run has ended and the runner is idle again; once per run.
    virtual void taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *runner) = 0;
    // Whether the run is being stopped (the end of the run then skips its pauses).
    virtual bool taskCancelledDuringExecution() = 0;
    // Whether the child may rightly write nothing for now (a paused operation), so that silence
    // is not taken as a stall.
    virtual bool taskMayBeQuiet() { return false; }
    // The child has written nothing for `quiet`; once per quiet spell, while it may still go on.
    virtual void taskHasBeenQuiet(std::chrono::seconds quiet) { (void)quiet; }
};
