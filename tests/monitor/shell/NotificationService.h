#pragma once

#include "tests/support/PrivateBus.h"
#include "tests/support/EventWait.h"

#include <QDir>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <functional>

namespace monitortest {

// A private session bus and, on it, a desktop notification service that records what it is asked.
class NotificationService : public QDBusVirtualObject {
public:
    struct Note {
        uint id = 0;
        QString application, summary, body;
        QStringList actions;
        int timeout = 0;
    };

    // False when no dbus-daemon can be started (the caller skips).
    bool start()
    {
        if (!mDaemon.start() || (mAddress = mDaemon.address()).isEmpty())
            return false;
        mBus = QDBusConnection::connectToBus(mAddress, QStringLiteral("note-service"));
        return mBus.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
               mBus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this);
    }
    ~NotificationService() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("note-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("monitor-notes"));
        mDaemon.stop();
    }
    // The monitor's own connection to the same bus.
    QDBusConnection clientBus() const
    {
        return QDBusConnection::connectToBus(mAddress, QStringLiteral("monitor-notes"));
    }

    // The user clicks the note.
    void click(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        mBus.send(signal);
    }

    // The note leaves the screen (1: it expired).
    void expire(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("NotificationClosed"));
        signal << id << uint(1);
        mBus.send(signal);
    }

    static bool waitFor(const std::function<bool()> &condition, int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        while (!condition() && !deadline.hasExpired())
            zptest::serveEvents();
        return condition();
    }

    QList<Note> notes;
    QList<uint> closed;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("Notify") && args.size() == 8) {
            Note note;
            note.id = ++mNextId;
            note.application = args.at(0).toString();
            note.summary = args.at(3).toString();
            note.body = args.at(4).toString();
            note.actions = args.at(5).toStringList();
            note.timeout = args.at(7).toInt();
            notes << note;
            connection.send(message.createReply(QVariant::fromValue(note.id)));
            return true;
        }
        if (message.member() == QLatin1String("CloseNotification") && args.size() == 1) {
            closed << args.at(0).toUInt();
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    PrivateBus mDaemon;
    QString mAddress;
    QDBusConnection mBus{QStringLiteral("none")};
    uint mNextId = 0;
};

} // namespace monitortest
