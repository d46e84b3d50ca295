#include "engine/runner/QuarvelEngineOperationQueue.h"

#include "common/platform/OperationQueue.h"
#include "engine/runner/QuarvelCoreOperationEngineOperation.h"

#include <mutex>

struct QuarvelEngineOperationQueue::State {
    mutable std::mutex lock;
    QList<std::shared_ptr<QuarvelCoreOperationEngineOperation>> operations;
    OperationQueue queue;
    explicit State(const QString &name) : queue(1, name) {}
};

QuarvelEngineOperationQueue::QuarvelEngineOperationQueue(const QString &name)
    : mState(std::make_shared<State>(name))
{
}

QuarvelEngineOperationQueue::~QuarvelEngineOperationQueue()
{
    mState->queue.waitUntilAllOperationsAreFinished();
}

void QuarvelEngineOperationQueue::setMaxConcurrentOperationCount(int count)
{
    mState->queue.setMaxConcurrentOperationCount(count);
}

void QuarvelEngineOperationQueue::addOperation(
    const std::shared_ptr<QuarvelCoreOperationEngineOperation> &operation)
{
    {
        std::lock_guard lock(mState->lock);
        mState->operations.append(operation);
    }
    std::weak_ptr<State> weak = mState;
    mState->queue.addOperation([weak, operation] {
        operation->start();
        std::function<void()> completion = operation->takeCompletionAction();
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->lock);
            state->operations.removeOne(operation);
        }
        if (completion)
            completion();
    });
}

int QuarvelEngineOperationQueue::operationCount() const
{
    std::lock_guard lock(mState->lock);
    return int(mState->operations.size());
}

QList<std::shared_ptr<QuarvelCoreOperationEngineOperation>> QuarvelEngineOperationQueue::operations() const
{
    std::lock_guard lock(mState->lock);
    return mState->operations;
}

void QuarvelEngineOperationQueue::cancelAllOperations()
{
    for (const auto &operation : operations())
        operation->cancel();
}

void QuarvelEngineOperationQueue::waitUntilAllOperationsAreFinished()
{
    mState->queue.waitUntilAllOperationsAreFinished();
}
