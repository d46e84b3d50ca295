#include "common/platform/OperationQueue.h"

#include <QThread>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

struct OperationQueue::State {
    mutable std::mutex mutex;
    std::condition_variable idle; // signalled whenever an operation finishes or is dropped
    std::deque<std::function<void()>> pending;
    QString name;
    int width = 0;
    int workers = 0;   // live worker threads; each runs one operation at a time
    int executing = 0; // operations running now
};

namespace {
thread_local const OperationQueue::State *tCurrentState = nullptr;

int effectiveWidth(int count)
{
    return count < 0 ? qMax(1, QThread::idealThreadCount()) : count;
}

void invoke(const QString &name, const std::function<void()> &operation)
{
    // An exception never crosses the queue: it is logged where it arose.
    try {
        operation();
    } catch (const std::exception &e) {
        qWarning("Exception raised in an operation of queue %s: %s", qPrintable(name), e.what());
    } catch (...) {
        qWarning("Exception raised in an operation of queue %s", qPrintable(name));
    }
}

void runWorker(const std::shared_ptr<OperationQueue::State> &state)
{
    tCurrentState = state.get();
    std::unique_lock lock(state->mutex);
    // A worker leaves when nothing waits or when the width was lowered below the workers alive.
    while (!state->pending.empty() && state->workers <= state->width) {
        std::function<void()> operation = std::move(state->pending.front());
        state->pending.pop_front();
        ++state->executing;
        const QString name = state->name;
        lock.unlock();
        invoke(name, operation);
        operation = nullptr; // captured state is released outside the lock
        lock.lock();
        --state->executing;
        state->idle.notify_all();
    }
    --state->workers;
    state->idle.notify_all();
}

// Starts workers for waiting operations up to the width. Called with the mutex held.
void startWorkers(const std::shared_ptr<OperationQueue::State> &state)
{
    const auto unclaimed = [&] { return qsizetype(state->workers - state->executing); };
    while (state->workers < state->width && unclaimed() < qsizetype(state->pending.size())) {
        try {
            std::thread(runWorker, state).detach();
        } catch (const std::system_error &e) {
            qWarning("Queue %s cannot start a worker thread: %s", qPrintable(state->name), e.what());
            return;
        }
        ++state->workers;
    }
}
} // namespace

OperationQueue::OperationQueue(int maxConcurrentOperationCount, QString name)
    : mState(std::make_shared<State>())
{
    mState->name = std::move(name);
    mState->width = effectiveWidth(maxConcurrentOperationCount);
}

OperationQueue::~OperationQueue()
{
    if (tCurrentState == mState.get())
        return;
    if (maxConcurrentOperationCount() == 0 && operationCount() > 0) {
        qWarning("Queue %s destroyed while held back; its waiting operations are dropped",
                 qPrintable(name()));
        cancelAllOperations();
    }
    waitUntilAllOperationsAreFinished();
}

QString OperationQueue::name() const
{
    std::lock_guard lock(mState->mutex);
    return mState->name;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(mState->mutex);
    return mState->width;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::lock_guard lock(mState->mutex);
    mState->width = effectiveWidth(count);
    startWorkers(mState);
}

void OperationQueue::addOperation(std::function<void()> operation)
{
    if (!operation)
        return;
    std::lock_guard lock(mState->mutex);
    mState->pending.push_back(std::move(operation));
    startWorkers(mState);
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(mState->mutex);
    return int(mState->pending.size()) + mState->executing;
}

void OperationQueue::cancelAllOperations()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mState->mutex);
        dropped.swap(mState->pending);
    }
    mState->idle.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(mState->mutex);
    if (tCurrentState == mState.get()) {
        qWarning("Queue %s: an operation waited for its own queue to finish; not waiting",
                 qPrintable(mState->name));
        return;
    }
    mState->idle.wait(lock, [this] { return mState->pending.empty() && mState->executing == 0; });
}
