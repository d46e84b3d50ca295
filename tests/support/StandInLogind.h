#pragma once

#include "engine/scheduler/SessionPowerPolicy.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

#include <unistd.h>

// logind as far as the engine uses it, on a test's own bus: the manager's Inhibit, Suspend,
// PowerOff, ListSessions, ListInhibitors and idle settings, and each session's properties (register
// it with QDBusConnection::SubPath for those). It records each call with the uid of the caller, as
// the bus daemon reports it, and answers a power request as logind does for a caller that is in no
// session: root (CAP_SYS_BOOT) is let through, anybody else gets the refusal polkit gives a
// non-interactive request it would only grant after a password (`refusal` may say otherwise).
class StandInLogind : public QDBusVirtualObject {
public:
    struct Call {
        QString method;
        QVariantList arguments;
        uint callerUid = uint(-1);
        QString path;
    };
    struct Session {
        QString id;
        uint uid = 0;
        QString user;
        QString seat; // empty: a remote session (ssh)
        bool active = false;
        QString sessionClass = QStringLiteral("user");
    };

    static inline const QString kSessionPathPrefix = QStringLiteral("/org/freedesktop/login1/session/_");

    // The error a power request gets, or nothing when it is taken.
    std::function<QString(uint uid, const QString &method)> refusal = [](uint uid, const QString &) {
        return uid == 0 ? QString()
                        : QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired");
    };

    void setSessions(const QList<Session> &sessions)
    {
        std::lock_guard lock(mLock);
        mSessions = sessions;
    }
    QList<Session> sessions() const
    {
        std::lock_guard lock(mLock);
        return mSessions;
    }
    void setInhibitors(const QList<LoginInhibitorRow> &inhibitors)
    {
        std::lock_guard lock(mLock);
        mInhibitors = inhibitors;
    }
    // logind's IdleAction and IdleActionUSec; nothing makes their reads fail.
    void setIdleSettings(std::optional<std::pair<QString, quint64>> settings)
    {
        std::lock_guard lock(mLock);
        mIdle = std::move(settings);
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        registerLoginBusTypes();
        const QDBusReply<uint> uid = connection.interface()->serviceUid(message.service());
        const Call call{message.member(), message.arguments(), uid.isValid() ? uid.value() : uint(-1),
                        message.path()};
        {
            std::lock_guard lock(mLock);
            mCalls << call;
        }
        const auto refuse = [&](const QString &name, const QString &text) {
            return connection.send(message.createErrorReply(name, text));
        };
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties"))
            return answerProperties(message, connection);
        if (message.path() != QLatin1String("/org/freedesktop/login1"))
            return refuse(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), message.path());
        if (member == QLatin1String("Inhibit")) {
            int fds[2];
            if (::pipe(fds) != 0)
                return false;
            QDBusUnixFileDescriptor fd(fds[0]);
            ::close(fds[0]);
            ::close(fds[1]);
            return connection.send(message.createReply(QVariantList{QVariant::fromValue(fd)}));
        }
        if (member == QLatin1String("ListSessions")) {
            QList<LoginSessionRow> rows;
            for (const Session &session : sessions())
                rows << LoginSessionRow{session.id, session.uid, session.user, session.seat,
                                        QDBusObjectPath(kSessionPathPrefix + session.id)};
            return connection.send(message.createReply(QVariantList{QVariant::fromValue(rows)}));
        }
        if (member == QLatin1String("ListInhibitors")) {
            std::lock_guard lock(mLock);
            return connection.send(message.createReply(QVariantList{QVariant::fromValue(mInhibitors)}));
        }
        if (member == QLatin1String("PowerOff") || member == QLatin1String("Suspend")) {
            if (message.signature() != QLatin1String("b"))
                return refuse(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), message.signature());
            const QString error = refusal(call.callerUid, member);
            if (!error.isEmpty())
                return refuse(error, QStringLiteral("Interactive authentication required."));
            return connection.send(message.createReply());
        }
        return refuse(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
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
    // The power requests (PowerOff, Suspend) that reached logind, with their callers' uids.
    QList<Call> powerCalls() const
    {
        QList<Call> power;
        for (const Call &call : calls())
            if (call.method == QLatin1String("PowerOff") || call.method == QLatin1String("Suspend"))
                power << call;
        return power;
    }

private:
    bool answerProperties(const QDBusMessage &message, const QDBusConnection &connection)
    {
        const auto refuse = [&](const QString &name, const QString &text) {
            return connection.send(message.createErrorReply(name, text));
        };
        const QString path = message.path();
        if (message.member() == QLatin1String("GetAll") && path.startsWith(kSessionPathPrefix) &&
            message.signature() == QLatin1String("s")) {
            const QString id = path.mid(kSessionPathPrefix.size());
            for (const Session &session : sessions())
                if (session.id == id)
                    return connection.send(message.createReply(QVariantList{
                        QVariant(QVariantMap{{QStringLiteral("Id"), session.id},
                                             {QStringLiteral("Active"), session.active},
                                             {QStringLiteral("Class"), session.sessionClass},
                                             {QStringLiteral("Remote"), session.seat.isEmpty()}})}));
            return refuse(QStringLiteral("org.freedesktop.login1.NoSuchSession"), id);
        }
        if (message.member() == QLatin1String("Get") && path == QLatin1String("/org/freedesktop/login1") &&
            message.signature() == QLatin1String("ss")) {
            std::optional<std::pair<QString, quint64>> idle;
            {
                std::lock_guard lock(mLock);
                idle = mIdle;
            }
            const QString name = message.arguments().value(1).toString();
            if (!idle)
                return refuse(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("not now"));
            if (name == QLatin1String("IdleAction"))
                return connection.send(
                    message.createReply(QVariantList{QVariant::fromValue(QDBusVariant(idle->first))}));
            if (name == QLatin1String("IdleActionUSec"))
                return connection.send(message.createReply(QVariantList{
                    QVariant::fromValue(QDBusVariant(QVariant::fromValue(qulonglong(idle->second))))}));
        }
        return refuse(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), message.member());
    }

    mutable std::mutex mLock;
    QList<Call> mCalls;
    QList<Session> mSessions;
    QList<LoginInhibitorRow> mInhibitors;
    std::optional<std::pair<QString, quint64>> mIdle =
        std::make_pair(QStringLiteral("ignore"), quint64(1800000000));
};

// polkit's authority on a test's own bus: records each CheckAuthorization (its subject, action,
// flags and caller) and answers by `decides`, by default the table of a machine where an ordinary
// user may power off or suspend from her active local session alone and needs an administrator's
// password for anything more (another user's session open, an inhibitor to pass, an inactive or
// remote session).
class StandInPolkit : public QDBusVirtualObject {
public:
    struct Check {
        QString subjectKind;
        QString sessionId;
        QString action;
        uint flags = 0;
        uint callerUid = uint(-1);
    };
    // The session's state as the table reads it; nothing for a session the machine does not have.
    std::function<std::optional<StandInLogind::Session>(const QString &id)> session;
    std::function<bool(const Check &check)> decides = [this](const Check &check) {
        const std::optional<StandInLogind::Session> s = session ? session(check.sessionId) : std::nullopt;
        const bool plain = check.action == QLatin1String("org.freedesktop.login1.power-off") ||
                           check.action == QLatin1String("org.freedesktop.login1.suspend");
        return s && s->active && !s->seat.isEmpty() && plain;
    };

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        registerLoginBusTypes();
        if (message.member() != QLatin1String("CheckAuthorization") ||
            message.signature() != QLatin1String("(sa{sv})sa{ss}us"))
            return connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                         message.member() + QLatin1Char(' ') + message.signature()));
        const QVariantList args = message.arguments();
        const auto subject = qdbus_cast<PolicySubject>(args.value(0));
        const QDBusReply<uint> uid = connection.interface()->serviceUid(message.service());
        const Check check{subject.kind, subject.details.value(QStringLiteral("session-id")).toString(),
                          args.value(1).toString(), args.value(3).toUInt(),
                          uid.isValid() ? uid.value() : uint(-1)};
        {
            std::lock_guard lock(mLock);
            mChecks << check;
        }
        const bool authorized = check.subjectKind == QLatin1String("unix-session") && decides(check);
        const PolicyAnswer answer{authorized, !authorized, {}};
        return connection.send(message.createReply(QVariantList{QVariant::fromValue(answer)}));
    }
    QString introspect(const QString &) const override { return {}; }

    QList<Check> checks() const
    {
        std::lock_guard lock(mLock);
        return mChecks;
    }
    // "session action" of each check in order.
    QStringList checkLines() const
    {
        QStringList lines;
        for (const Check &check : checks())
            lines << check.sessionId + QLatin1Char(' ') + check.action;
        return lines;
    }

private:
    mutable std::mutex mLock;
    QList<Check> mChecks;
};
