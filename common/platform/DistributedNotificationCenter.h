#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QDBusMessage;

// Notifications between the programs of one desktop session (the windowed application and the
// monitor): a signal on the session bus. Every post is the signal `Posted(name, userInfo)` on
// kPath / kInterface, the user info as a JSON object text; observers are called on the thread of
// the object. Without a session bus nothing is posted or heard, and that is traced once.
class DistributedNotificationCenter : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kPath = "/org/quarvel/DistributedNotifications";
    static constexpr const char *kInterface = "org.quarvel.DistributedNotifications";
    static constexpr const char *kMember = "Posted";

    using Callback = std::function<void(const QString &name, const QVariantMap &userInfo)>;

    explicit DistributedNotificationCenter(QObject *parent = nullptr);
    DistributedNotificationCenter(QDBusConnection bus, QObject *parent = nullptr);

    virtual void post(const QString &name, const QVariantMap &userInfo = {});
    // One callback per name; a second one for the same name replaces the first.
    virtual void addObserver(const QString &name, Callback callback);
    bool isObserving(const QString &name) const { return mObservers.contains(name); }

protected:
    // Hands a notification to its observer; what the bus delivers comes here.
    void deliver(const QString &name, const QVariantMap &userInfo);

private slots:
    void onPosted(const QDBusMessage &message);

private:
    QDBusConnection mBus;
    QHash<QString, Callback> mObservers;
    bool mListening = false;
};
