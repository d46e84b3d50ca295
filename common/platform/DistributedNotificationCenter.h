#pragma once

#include "common/platform/SessionBusNames.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// Notifications between the programs of one desktop session (the windowed application and the
// monitor): a signal on the session bus, in the form SessionBusNames gives; observers are called
// on the thread of the object. Without a session bus nothing is posted or heard, and that is traced once.
class DistributedNotificationCenter : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kPath = SessionBusNames::kPath;
    static constexpr const char *kInterface = SessionBusNames::kInterface;
    static constexpr const char *kMember = SessionBusNames::kPostedMember;

    // The signal of one post; a program without an observer of its own (the windowed
    // application's notices) sends it as it is.
    static QDBusMessage postedSignal(const QString &name, const QVariantMap &userInfo = {});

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
