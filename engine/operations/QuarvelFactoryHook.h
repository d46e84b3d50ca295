#pragma once

#include <mutex>

// A factory that another part of the engine installs once and managers read on any thread: the
// reader gets its own copy, so an install while a run starts never tears the one in use.
template <typename Factory> class QuarvelFactoryHook {
public:
    void set(Factory factory)
    {
        std::lock_guard lock(mLock);
        mFactory = std::move(factory);
    }
    Factory get() const
    {
        std::lock_guard lock(mLock);
        return mFactory;
    }

private:
    mutable std::mutex mLock;
    Factory mFactory;
};
