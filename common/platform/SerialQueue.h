#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <thread>

// A serial work queue with its own worker thread: blocks run one at a time in submission order.
// sync() from a block already running on this queue runs the new block at once instead of
// waiting for itself forever.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue(); // runs what is queued, then stops the worker
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> block);
    void sync(const std::function<void()> &block);
    // True on this queue's worker thread.
    bool isCurrent() const;

    struct State;

private:
    std::shared_ptr<State> mState; // shared with the worker, so a queue may be destroyed by its own block
};
