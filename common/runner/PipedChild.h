#pragma once

#include "common/platform/ChildProcessSpawner.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

#include <sys/types.h>

// One child process whose standard output and error are pipes of ours (standard input is
// /dev/null). It is signalled through a pidfd, so a stop never reaches a process that took over
// its number after it was reaped.
class PipedChild {
public:
    PipedChild() = default;
    ~PipedChild();
    PipedChild(const PipedChild &) = delete;
    PipedChild &operator=(const PipedChild &) = delete;

    // Starts the child; false with the reason when it could not run.
    bool start(const ChildSpawnOptions &options, QString *error);
    pid_t processId() const { return mPid; }
    bool running() const;

    // Reads both pipes until both have ended, handing every chunk on as it arrives (`fromError`
    // tells the stream), then reaps the child. Answers its wait status.
    int readToEndAndWait(const std::function<void(const QByteArray &chunk, bool fromError)> &chunk);
    // Sends the signal while the child has not been reaped; from any thread.
    void signal(int signalNumber);

private:
    void closeAll();

    mutable std::mutex mLock;
    pid_t mPid = 0;
    int mPidFd = -1;
    int mOut = -1;
    int mErr = -1;
    bool mReaped = true;
};
