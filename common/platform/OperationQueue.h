#pragma once

#include <QString>

#include <functional>
#include <memory>

// Runs operations on worker threads, at most maxConcurrentOperationCount at once, in the order
// they were added. Operations may add further operations to their own queue.
class OperationQueue {
public:
    // As many at once as the machine has processor cores.
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(int maxConcurrentOperationCount = kDefaultMaxConcurrentOperationCount,
                            QString name = {});
    // Waits until every added operation has finished; cancelAllOperations() first to drop the
    // waiting ones. Destroyed from one of its own operations, it returns at once and the
    // remaining operations still run.
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    QString name() const;
    int maxConcurrentOperationCount() const;
    // 0 holds every waiting operation back until the count is raised again.
    void setMaxConcurrentOperationCount(int count);

    void addOperation(std::function<void()> operation);
    // Operations waiting or running.
    int operationCount() const;
    // Drops the operations that have not started; running ones finish.
    void cancelAllOperations();
    // Called from one of this queue's own operations it would wait for itself, so it only logs.
    void waitUntilAllOperationsAreFinished();

    struct State;

private:
    std::shared_ptr<State> mState; // shared with the workers, which may outlive the queue object
};
