#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QStringList>

#include <functional>
#include <mutex>

#include <unistd.h>

// logind's manager as far as the engine uses it (Inhibit, Suspend, PowerOff), on a test's own
// bus. It records each call with the uid of the caller, as the bus daemon reports it, and answers
// a power request as the system's policy would: `allows(uid, method)` false is the refusal polkit
// gives a non-interactive request it would only grant after asking for a password (an ordinary
// user while other users' sessions are open).
class StandInLogind : public QDBusVirtualObject {
public:
    struct Call {
        QString method;
        QVariantList arguments;
        uint callerUid = uint(-1);
    };

    std::function<bool(uint uid, const QString &method)> allows = [](uint, const QString &) { return true; };

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QDBusReply<uint> uid = connection.interface()->serviceUid(message.service());
        const Call call{message.member(), message.arguments(), uid.isValid() ? uid.value() : uint(-1)};
        {
            std::lock_guard lock(mLock);
            mCalls << call;
        }
        if (message.member() == QLatin1String("Inhibit")) {
            int fds[2];
            if (::pipe(fds) != 0)
                return false;
            QDBusUnixFileDescriptor fd(fds[0]);
            ::close(fds[0]);
            ::close(fds[1]);
            return connection.send(message.createReply(QVariantList{QVariant::fromValue(fd)}));
        }
        if (!allows(call.callerUid, call.method))
            return connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"),
                QStringLiteral("Interactive authentication required.")));
        return connection.send(message.createReply());
    }
    QString introspect(const QString &) const override { return {}; }

    QList<Call> calls() const
    {
        std::lock_guard lock(mLock);
        return mCalls;
    }
    // "Method firstArgument" of each call in order ("Inhibit what mode" for an inhibitor).
    QStringList callLines() const
    {
        QStringList lines;
        for (const Call &call : calls()) {
            QString line = call.method + QLatin1Char(' ') + call.arguments.value(0).toString();
            if (call.method == QLatin1String("Inhibit"))
                line += QLatin1Char(' ') + call.arguments.value(3).toString();
            lines << line;
        }
        return lines;
    }

private:
    mutable std::mutex mLock;
    QList<Call> mCalls;
};
