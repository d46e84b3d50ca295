#pragma once

#include <functional>
#include <memory>
#include <mutex>

// How the engine makes the object of a neighbouring part that sets its factory at start-up: a
// missing factory makes nothing, and the caller goes on without it.
template <typename T> class FactoryHook {
public:
    using Factory = std::function<std::shared_ptr<T>()>;

    void set(Factory factory)
    {
        std::lock_guard lock(mLock);
        mFactory = std::move(factory);
    }
    std::shared_ptr<T> make() const
    {
        Factory factory;
        {
            std::lock_guard lock(mLock);
            factory = mFactory;
        }
        return factory ? factory() : nullptr;
    }

private:
    mutable std::mutex mLock;
    Factory mFactory;
};
