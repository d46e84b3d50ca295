#pragma once

#include <QThread>

#include <functional>
#include <memory>

// A thread of its own with an event loop, where the network callbacks of a blocking send run
// while the caller waits (the platform ran them on a private operation queue).
class PrivateRunLoop {
public:
    using Finish = std::function<void()>;
    // What `work` keeps alive for the loop's life; it is released on the thread, after the loop
    // ends, so objects made there also die there.
    using KeepAlive = std::shared_ptr<void>;
    using Work = std::function<KeepAlive(const Finish &finish)>;

    PrivateRunLoop() = delete;

    // Starts the thread: `work` runs first, then the loop until `finish` is called (from the
    // thread itself). The caller owns the thread and waits for it.
    static std::unique_ptr<QThread> start(Work work);
    // The same for work nobody waits for: the thread object is released when it ends.
    static void detach(Work work);
};
