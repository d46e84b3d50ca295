#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

struct Notification {
    QString name;
    const void *object = nullptr; // the sender, compared by identity only
    QVariantMap userInfo;
};

// In-process notifications. Observers are called synchronously on the posting thread, in the
// order they were added; they may add and remove observers, themselves included, from inside
// their call.
class NotificationCenter {
public:
    using Token = quint64; // 0 is never a valid token
    using Callback = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // A null name observes every name; a null object observes every sender.
    Token addObserver(const QString &name, const void *object, Callback callback);
    // After it returns the observer gets no further call, except one already under way on
    // another thread.
    void removeObserver(Token token);
    void postNotification(const QString &name, const void *object = nullptr,
                          const QVariantMap &userInfo = {});
    void postNotification(const Notification &notification);

private:
    struct State;
    std::unique_ptr<State> mState;
};
