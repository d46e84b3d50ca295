#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// A progress channel of the console's polling flow: the texts waiting to be sent to the console.
class ProgressChannel {
public:
    // The queue is taken from by the channel's sender while operations add to it.
    class RequestQueue {
    public:
        void enqueueObject(const QString &text)
        {
            std::lock_guard lock(mLock);
            mItems.append(text);
        }
        qsizetype count() const
        {
            std::lock_guard lock(mLock);
            return mItems.size();
        }
        void removeAllObjects()
        {
            std::lock_guard lock(mLock);
            mItems.clear();
        }
        // The oldest text, or nothing when the queue is empty.
        std::optional<QString> takeFirst()
        {
            std::lock_guard lock(mLock);
            if (mItems.isEmpty())
                return std::nullopt;
            return mItems.takeFirst();
        }
        QStringList takeAll()
        {
            std::lock_guard lock(mLock);
            return std::exchange(mItems, {});
        }
        QStringList items() const
        {
            std::lock_guard lock(mLock);
            return mItems;
        }

    private:
        mutable std::mutex mLock;
        QStringList mItems;
    };

    virtual ~ProgressChannel() = default;
    RequestQueue &requestQueue() { return mRequestQueue; }

private:
    RequestQueue mRequestQueue;
};
