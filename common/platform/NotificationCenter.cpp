#include "common/platform/NotificationCenter.h"

#include <QtGlobal>

#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

namespace {
struct Observer {
    NotificationCenter::Token token = 0;
    QString name;
    const void *object = nullptr;
    NotificationCenter::Callback callback;
    std::atomic<bool> removed{false};

    bool matches(const Notification &n) const
    {
        return (name.isNull() || name == n.name) && (!object || object == n.object);
    }
};
} // namespace

struct NotificationCenter::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
    Token lastToken = 0;
};

NotificationCenter &NotificationCenter::defaultCenter()
{
    // Lives for the whole process: observers may still post while other statics are destroyed.
    static NotificationCenter *center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() : mState(std::make_unique<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, const void *object,
                                                          Callback callback)
{
    if (!callback)
        return 0;
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->object = object;
    observer->callback = std::move(callback);
    std::lock_guard lock(mState->mutex);
    observer->token = ++mState->lastToken;
    mState->observers.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::shared_ptr<Observer> gone;
    {
        std::lock_guard lock(mState->mutex);
        auto &list = mState->observers;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if ((*it)->token == token) {
                gone = std::move(*it);
                list.erase(it);
                break;
            }
        }
    }
    if (gone)
        gone->removed = true;
    // The callback, and what it captured, is released here, outside the lock, unless a post
    // still holds it.
}

void NotificationCenter::postNotification(const QString &name, const void *object,
                                          const QVariantMap &userInfo)
{
    postNotification(Notification{name, object, userInfo});
}

void NotificationCenter::postNotification(const Notification &notification)
{
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mState->mutex);
        for (const auto &observer : mState->observers) {
            if (observer->matches(notification))
                matching.push_back(observer);
        }
    }
    // Called without the lock, so a callback may add or remove observers or post again.
    for (const auto &observer : matching) {
        if (observer->removed)
            continue;
        try {
            observer->callback(notification);
        } catch (const std::exception &e) {
            qWarning("Exception raised by an observer of %s: %s", qPrintable(notification.name), e.what());
        } catch (...) {
            qWarning("Exception raised by an observer of %s", qPrintable(notification.name));
        }
    }
}
