#pragma once

#include "standins/qvornutil/QvornClient.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Makes the items of a run, in their order, on a thread of its own, at most `depth` items ahead
// of the one the caller takes: the next batch is read, hashed and asked about while the caller
// still writes out the last one. Ending the object (or stop()) tells `make` through `stopped` and
// waits for the thread. `finish` runs last on that thread, so what `make` made there ends there.
template <class Item>
class QvornAhead {
public:
    using Make = std::function<Item(qsizetype index, const std::atomic_bool &stopped)>;

    QvornAhead(qsizetype count, qsizetype depth, Make make, std::function<void()> finish = {})
        : mCount(count), mDepth(depth), mMake(std::move(make)), mFinish(std::move(finish))
    {
        mThread.reset(QThread::create([this]() { produce(); }));
        mThread->start();
    }
    ~QvornAhead() { stop(); }
    QvornAhead(const QvornAhead &) = delete;
    QvornAhead &operator=(const QvornAhead &) = delete;

    // The next item; nothing once all were taken or the maker was stopped.
    std::optional<Item> next()
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this]() { return !mReady.empty() || mDone; });
        if (mReady.empty())
            return std::nullopt;
        Item item = std::move(mReady.front());
        mReady.pop_front();
        mChanged.notify_all();
        return item;
    }

    void stop()
    {
        if (!mThread)
            return;
        {
            const std::lock_guard lock(mMutex);
            mStopped = true;
        }
        mChanged.notify_all();
        mThread->wait();
        mThread.reset();
    }

private:
    void produce()
    {
        for (qsizetype i = 0; i < mCount; ++i) {
            {
                std::unique_lock lock(mMutex);
                mChanged.wait(lock, [this]() { return qsizetype(mReady.size()) < mDepth || mStopped; });
                if (mStopped)
                    break;
            }
            Item item = mMake(i, mStopped);
            const std::lock_guard lock(mMutex);
            if (mStopped)
                break;
            mReady.push_back(std::move(item));
            mChanged.notify_all();
        }
        if (mFinish)
            mFinish();
        const std::lock_guard lock(mMutex);
        mDone = true;
        mChanged.notify_all();
    }

    const qsizetype mCount;
    const qsizetype mDepth;
    Make mMake;
    std::function<void()> mFinish;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<Item> mReady;
    std::atomic_bool mStopped = false;
    bool mDone = false;
    std::unique_ptr<QThread> mThread;
};

// The batches of a run in their order: with more than one, each is made ahead over a second
// connection of the run's session (`twin`, used and ended on the making thread alone); a single
// batch is made in turn over the run's own connection. Ending the object stops the making.
template <class Batch>
class QvornBatches {
public:
    using Make = std::function<Batch(qsizetype index, QvornClient &client, const std::atomic_bool &stopped)>;

    QvornBatches(qsizetype count, QvornClient &client, std::function<bool()> cancelled, Make make)
        : mCount(count), mClient(client), mMake(std::move(make))
    {
        if (count <= 1)
            return;
        mTwin = client.twin([this, cancelled = std::move(cancelled)]() { return mStopped || cancelled(); });
        mAhead.emplace(
            count, 1, [this](qsizetype k, const std::atomic_bool &stopped) { return mMake(k, *mTwin, stopped); },
            [this]() { mTwin.reset(); });
    }
    ~QvornBatches()
    {
        mStopped = true;
        if (mAhead)
            mAhead->stop();
    }
    QvornBatches(const QvornBatches &) = delete;
    QvornBatches &operator=(const QvornBatches &) = delete;

    // The next batch; nothing once all were taken or the making was stopped.
    std::optional<Batch> next()
    {
        if (mAhead)
            return mAhead->next();
        if (mTaken >= mCount)
            return std::nullopt;
        return mMake(mTaken++, mClient, mStopped);
    }

private:
    const qsizetype mCount;
    QvornClient &mClient;
    Make mMake;
    std::atomic_bool mStopped = false;
    std::unique_ptr<QvornClient> mTwin;
    std::optional<QvornAhead<Batch>> mAhead;
    qsizetype mTaken = 0;
};
