#include "engine/scheduler/SessionPowerPolicy.h"

#include <QDBusMessage>
#include <QDBusMetaType>

#include <algorithm>
#include <mutex>
#include <optional>

QDBusArgument &operator<<(QDBusArgument &argument, const LoginSessionRow &row)
{
    argument.beginStructure();
    argument << row.id << row.uid << row.user << row.seat << row.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, LoginSessionRow &row)
{
    argument.beginStructure();
    argument >> row.id >> row.uid >> row.user >> row.seat >> row.path;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const LoginInhibitorRow &row)
{
    argument.beginStructure();
    argument << row.what << row.who << row.why << row.mode << row.uid << row.pid;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, LoginInhibitorRow &row)
{
    argument.beginStructure();
    argument >> row.what >> row.who >> row.why >> row.mode >> row.uid >> row.pid;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const PolicySubject &subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PolicySubject &subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const PolicyAnswer &answer)
{
    argument.beginStructure();
    argument << answer.authorized << answer.challenge << answer.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PolicyAnswer &answer)
{
    argument.beginStructure();
    argument >> answer.authorized >> answer.challenge >> answer.details;
    argument.endStructure();
    return argument;
}

void registerLoginBusTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<LoginSessionRow>();
        qDBusRegisterMetaType<QList<LoginSessionRow>>();
        qDBusRegisterMetaType<LoginInhibitorRow>();
        qDBusRegisterMetaType<QList<LoginInhibitorRow>>();
        qDBusRegisterMetaType<PolicySubject>();
        qDBusRegisterMetaType<PolicyAnswer>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
    });
}

namespace {

const QString kPolicyLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kPolicyLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kPolicyProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QString policyErrorText(const QDBusMessage &reply)
{
    const QString text = reply.errorMessage().left(512);
    return reply.errorName() + (text.isEmpty() ? QString() : QStringLiteral(": ") + text);
}

// What logind says of one session; nothing when it could not be read (the session may have ended).
struct LoginSessionState {
    bool active = false;
    QString sessionClass;
};

std::optional<LoginSessionState> loginSessionState(const QDBusConnection &bus, const QString &service,
                                                   const QDBusObjectPath &path)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path.path(), kPolicyProperties, QStringLiteral("GetAll"));
    call << SessionPowerPolicy::kSessionInterface;
    const QDBusMessage reply = bus.call(call, QDBus::Block, SessionPowerPolicy::kCallMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{sv}"))
        return std::nullopt;
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    return LoginSessionState{properties.value(QStringLiteral("Active")).toBool(),
                             properties.value(QStringLiteral("Class")).toString()};
}

// One of logind's manager lists (`member`, answered in the form `signature`); nothing, with the
// verdict and reason in `failure`, when it could not be had.
std::optional<QVariant> managerList(const QDBusConnection &bus, const QString &service, const QString &member,
                                    const QString &signature, const QString &what,
                                    SessionPowerPolicy::Decision *failure)
{
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(service, kPolicyLoginPath, kPolicyLoginManager, member),
                 QDBus::Block, SessionPowerPolicy::kCallMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        failure->verdict = SessionPowerPolicy::verdictOfError(QDBusError(reply));
        failure->reason = QStringLiteral("logind did not list the %1: %2").arg(what, policyErrorText(reply));
        return std::nullopt;
    }
    if (reply.signature() != signature) {
        failure->verdict = SessionPowerPolicy::Verdict::Unknown;
        failure->reason = QStringLiteral("logind listed the %1 in a form it does not use (%2)")
                              .arg(what, reply.signature());
        return std::nullopt;
    }
    return reply.arguments().value(0);
}

// The session of hers that the policy is asked for: one of class "user", the active one, one on a
// seat (local), in that order of weight; the first listed among equals.
struct HerSession {
    QString id;
    int weight = 0;
};

} // namespace

SessionPowerPolicy::SessionPowerPolicy(QDBusConnection bus, QString loginService, QString authorityService)
    : mBus(std::move(bus)), mLoginService(std::move(loginService)),
      mAuthorityService(std::move(authorityService))
{
}

QString SessionPowerPolicy::baseAction(Request request)
{
    return request == Request::PowerOff ? QStringLiteral("org.freedesktop.login1.power-off")
                                        : QStringLiteral("org.freedesktop.login1.suspend");
}

SessionPowerPolicy::Verdict SessionPowerPolicy::verdictOfError(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::NoNetwork:
    case QDBusError::ServiceUnknown:
        return Verdict::NotReady;
    default:
        return Verdict::Unknown;
    }
}

SessionPowerPolicy::Decision SessionPowerPolicy::decide(Request request, const ChildUser &user) const
{
    const QString who = QStringLiteral("%1 (uid %2)").arg(user.name).arg(user.uid);
    if (user.uid == 0)
        return {Verdict::Allowed, QStringLiteral("root's own request"), {}, {}};
    registerLoginBusTypes();
    if (!mBus.isConnected())
        return {Verdict::NotReady,
                QStringLiteral("the system bus is not reachable: %1").arg(mBus.lastError().message()),
                {},
                {}};

    Decision failure;
    const std::optional<QVariant> listed =
        managerList(mBus, mLoginService, QStringLiteral("ListSessions"), QStringLiteral("a(susso)"),
                    QStringLiteral("sessions"), &failure);
    if (!listed)
        return failure;
    QList<LoginSessionRow> rows = qdbus_cast<QList<LoginSessionRow>>(*listed);
    // Past the bound the machine is taken as a shared one: the stricter action is asked for.
    bool othersOpen = rows.size() > kMostSessions;
    if (othersOpen)
        rows.resize(kMostSessions);

    std::optional<HerSession> hers;
    for (const LoginSessionRow &row : rows) {
        if (row.uid == user.uid) {
            const std::optional<LoginSessionState> state = loginSessionState(mBus, mLoginService, row.path);
            if (!state)
                continue;
            const int weight = (state->sessionClass.startsWith(QLatin1String("user")) ? 4 : 0) +
                               (state->active ? 2 : 0) + (row.seat.isEmpty() ? 0 : 1);
            if (!hers || weight > hers->weight)
                hers = HerSession{row.id, weight};
        } else if (!othersOpen) {
            // As logind counts them: sessions of a user class ("user", and the "user-..." kinds of
            // later versions) of any other uid; a greeter's or a lock screen's do not count.
            const std::optional<LoginSessionState> state = loginSessionState(mBus, mLoginService, row.path);
            othersOpen = state && state->sessionClass.startsWith(QLatin1String("user"));
        }
    }
    if (!hers)
        return {
            Verdict::Refused,
            QStringLiteral("%1 has no session open on this machine, so nothing of hers can be asked of the "
                           "system's policy")
                .arg(who),
            {},
            {}};

    failure.sessionId = hers->id;
    const std::optional<QVariant> inhibitors =
        managerList(mBus, mLoginService, QStringLiteral("ListInhibitors"), QStringLiteral("a(ssssuu)"),
                    QStringLiteral("inhibitors"), &failure);
    if (!inhibitors)
        return failure;
    const QString what = request == Request::PowerOff ? QStringLiteral("shutdown") : QStringLiteral("sleep");
    const QList<LoginInhibitorRow> locks = qdbus_cast<QList<LoginInhibitorRow>>(*inhibitors);
    // Her own inhibitors do not hold her back, as logind ignores the caller's.
    const bool blocked = std::any_of(locks.cbegin(), locks.cend(), [&](const LoginInhibitorRow &lock) {
        return lock.mode == QLatin1String("block") && lock.uid != user.uid &&
               lock.what.split(QLatin1Char(':')).contains(what);
    });

    const QString base = baseAction(request);
    QStringList actions;
    if (othersOpen)
        actions << base + QStringLiteral("-multiple-sessions");
    if (blocked)
        actions << base + QStringLiteral("-ignore-inhibit");
    if (actions.isEmpty())
        actions << base;

    for (const QString &action : actions) {
        QDBusMessage check = QDBusMessage::createMethodCall(
            mAuthorityService, kAuthorityPath, kAuthorityInterface, QStringLiteral("CheckAuthorization"));
        const PolicySubject subject{QStringLiteral("unix-session"),
                                    {{QStringLiteral("session-id"), QVariant(hers->id)}}};
        // No flag: the policy agent is never asked to let her type a password.
        check << QVariant::fromValue(subject) << action << QVariant::fromValue(QMap<QString, QString>())
              << uint(0) << QString();
        const QDBusMessage answered = mBus.call(check, QDBus::Block, kCallMilliseconds);
        if (answered.type() != QDBusMessage::ReplyMessage) {
            const QDBusError error(answered);
            // Without polkit, logind lets nobody but root do this.
            if (error.type() == QDBusError::ServiceUnknown)
                return {
                    Verdict::Refused,
                    QStringLiteral("no policy authority (polkit) answers on the system bus, and without one "
                                   "only root may %1")
                        .arg(action),
                    hers->id, actions};
            return {verdictOfError(error),
                    QStringLiteral("polkit did not answer for %1: %2").arg(action, policyErrorText(answered)),
                    hers->id, actions};
        }
        if (answered.signature() != QLatin1String("(bba{ss})"))
            return {
                Verdict::Unknown,
                QStringLiteral("polkit answered in a form it does not use (%1)").arg(answered.signature()),
                hers->id, actions};
        const auto answer = qdbus_cast<PolicyAnswer>(answered.arguments().value(0));
        if (!answer.authorized)
            return {Verdict::Refused,
                    QStringLiteral("the system's policy does not let session %1 of %2 have %3%4")
                        .arg(hers->id, who, action,
                             answer.challenge ? QStringLiteral(" without a password") : QString()),
                    hers->id, actions};
    }
    return {Verdict::Allowed,
            QStringLiteral("the system's policy lets session %1 of %2 have %3")
                .arg(hers->id, who, actions.join(QStringLiteral(", "))),
            hers->id, actions};
}
