#pragma once

#include <QList>
#include <QString>

#include <memory>

class QuarvelCoreOperationEngineOperation;

// The operation queue of engine operations: at most the width run at once, in the order they were
// added. Like the platform's queue of operations it keeps every operation until it has finished:
// a cancelled operation that has not started still runs, ends at once and runs its completion
// action, so whoever counts completions never waits for one that was silently dropped. An
// operation leaves the count before its completion action runs.
class QuarvelEngineOperationQueue {
public:
    explicit QuarvelEngineOperationQueue(const QString &name);
    // Waits for the operations still queued or running.
    ~QuarvelEngineOperationQueue();
    QuarvelEngineOperationQueue(const QuarvelEngineOperationQueue &) = delete;
    QuarvelEngineOperationQueue &operator=(const QuarvelEngineOperationQueue &) = delete;

    void setMaxConcurrentOperationCount(int count);
    void addOperation(const std::shared_ptr<QuarvelCoreOperationEngineOperation> &operation);
    // Operations queued or running.
    int operationCount() const;
    QList<std::shared_ptr<QuarvelCoreOperationEngineOperation>> operations() const;
    // Marks every operation cancelled; each still passes through the queue.
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();

    struct State;

private:
    std::shared_ptr<State> mState;
};
