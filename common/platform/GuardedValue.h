#pragma once

#include <mutex>
#include <utility>

// A value that any thread may read or replace; a reader gets either the old or the new value
// whole, never a torn one.
template <typename T> class GuardedValue {
public:
    GuardedValue() = default;
    explicit GuardedValue(T value) : mValue(std::move(value)) {}
    GuardedValue(const GuardedValue &) = delete;
    GuardedValue &operator=(const GuardedValue &) = delete;

    T get() const
    {
        std::lock_guard lock(mMutex);
        return mValue;
    }
    void set(T value)
    {
        std::lock_guard lock(mMutex);
        mValue = std::move(value);
    }

private:
    mutable std::mutex mMutex;
    T mValue{};
};
