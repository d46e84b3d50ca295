#pragma once

#include "common/platform/ChildProcessSpawner.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// What systemd-logind and polkit exchange on the system bus about sessions and power, in the forms
// their interfaces give them.

// A row of logind's Manager.ListSessions, a(susso).
struct LoginSessionRow {
    QString id;
    uint uid = 0;
    QString user;
    QString seat;
    QDBusObjectPath path;
};
// A row of logind's Manager.ListInhibitors, a(ssssuu).
struct LoginInhibitorRow {
    QString what; // colon-separated: "shutdown", "sleep", "idle", ...
    QString who;
    QString why;
    QString mode; // "block" or "delay"
    uint uid = 0;
    uint pid = 0;
};
// polkit's subject, (sa{sv}): here always ("unix-session", {"session-id": id}).
struct PolicySubject {
    QString kind;
    QVariantMap details;
};
// polkit's Authority.CheckAuthorization answer, (bba{ss}).
struct PolicyAnswer {
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
};

Q_DECLARE_METATYPE(LoginSessionRow)
Q_DECLARE_METATYPE(LoginInhibitorRow)
Q_DECLARE_METATYPE(PolicySubject)
Q_DECLARE_METATYPE(PolicyAnswer)

QDBusArgument &operator<<(QDBusArgument &argument, const LoginSessionRow &row);
const QDBusArgument &operator>>(const QDBusArgument &argument, LoginSessionRow &row);
QDBusArgument &operator<<(QDBusArgument &argument, const LoginInhibitorRow &row);
const QDBusArgument &operator>>(const QDBusArgument &argument, LoginInhibitorRow &row);
QDBusArgument &operator<<(QDBusArgument &argument, const PolicySubject &subject);
const QDBusArgument &operator>>(const QDBusArgument &argument, PolicySubject &subject);
QDBusArgument &operator<<(QDBusArgument &argument, const PolicyAnswer &answer);
const QDBusArgument &operator>>(const QDBusArgument &argument, PolicyAnswer &answer);

// Registers the forms above with Qt's D-Bus type system (once per process; any thread).
void registerLoginBusTypes();

// Whether the system's policy lets a user's session power the machine off or suspend it now,
// decided as logind decides it for a request from a process of that session: logind's own choice
// of polkit action (with other users' sessions open the "-multiple-sessions" one, with another
// user's inhibitor blocking the "-ignore-inhibit" one, both when both hold), asked of polkit for the
// subject "unix-session" of her session, never with user interaction. The engine (root, CAP_SYS_BOOT)
// may make the call logind would refuse her; it makes it only on an "Allowed" verdict. Root's own
// requests are allowed without asking.
class SessionPowerPolicy {
public:
    enum class Request { PowerOff, Suspend };
    enum class Verdict {
        Allowed,
        // The policy said no, or she has no session to be asked for.
        Refused,
        // logind or the bus is not there (yet).
        NotReady,
        // An answer that tells nothing (an error of logind or polkit other than the above).
        Unknown,
    };
    struct Decision {
        Verdict verdict = Verdict::Unknown;
        QString reason;
        // The session and the actions asked for (tests and traces).
        QString sessionId;
        QStringList actions;
    };

    static inline const QString kAuthorityService = QStringLiteral("org.freedesktop.PolicyKit1");
    static inline const QString kAuthorityPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
    static inline const QString kAuthorityInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
    static inline const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    // How long each bus call may take.
    static constexpr int kCallMilliseconds = 25000;
    // Sessions looked at; a machine with more is taken as having other users' sessions open.
    static constexpr qsizetype kMostSessions = 4096;

    SessionPowerPolicy(QDBusConnection bus, QString loginService,
                       QString authorityService = kAuthorityService);

    Decision decide(Request request, const ChildUser &user) const;

    // logind's polkit action for the request: "org.freedesktop.login1.power-off", "...suspend".
    static QString baseAction(Request request);
    // The verdict an error reply of the bus stands for.
    static Verdict verdictOfError(const QDBusError &error);

private:
    QDBusConnection mBus;
    QString mLoginService;
    QString mAuthorityService;
};
