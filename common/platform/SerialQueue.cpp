#include "common/platform/SerialQueue.h"

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>

struct SerialQueue::State {
    QString label;
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<std::function<void()>> blocks;
    bool stopping = false;
};

namespace {
thread_local const SerialQueue::State *tCurrentState = nullptr;

void invoke(const QString &label, const std::function<void()> &block)
{
    // An exception never crosses the queue: it is logged where it arose.
    try {
        block();
    } catch (const std::exception &e) {
        qWarning("Exception raised on queue %s: %s", qPrintable(label), e.what());
    } catch (...) {
        qWarning("Exception raised on queue %s", qPrintable(label));
    }
}

void runWorker(std::shared_ptr<SerialQueue::State> state)
{
    tCurrentState = state.get();
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(state->mutex);
            state->condition.wait(lock, [&] { return state->stopping || !state->blocks.empty(); });
            if (state->blocks.empty())
                return;
            block = std::move(state->blocks.front());
            state->blocks.pop_front();
        }
        invoke(state->label, block);
    }
}
} // namespace

SerialQueue::SerialQueue(QString label) : mState(std::make_shared<State>())
{
    mState->label = std::move(label);
    std::thread worker(runWorker, mState);
    worker.detach();
}

SerialQueue::~SerialQueue()
{
    std::promise<void> drained;
    const bool fromOwnBlock = isCurrent();
    {
        // The last block goes in with the stop itself: an idle worker woken by the stop alone
        // would find nothing queued and leave before it arrived.
        std::lock_guard lock(mState->mutex);
        if (!fromOwnBlock)
            mState->blocks.push_back([&drained] { drained.set_value(); });
        mState->stopping = true;
    }
    mState->condition.notify_all();
    if (fromOwnBlock)
        return; // destroyed from its own block: the worker ends after what is queued
    drained.get_future().wait();
}

void SerialQueue::async(std::function<void()> block)
{
    if (!block)
        return;
    {
        std::lock_guard lock(mState->mutex);
        mState->blocks.push_back(std::move(block));
    }
    mState->condition.notify_one();
}

void SerialQueue::sync(const std::function<void()> &block)
{
    if (!block)
        return;
    if (isCurrent()) {
        invoke(mState->label, block);
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    async([&block, &done, label = mState->label] {
        invoke(label, block);
        done.set_value();
    });
    finished.wait();
}

bool SerialQueue::isCurrent() const
{
    return tCurrentState == mState.get();
}
