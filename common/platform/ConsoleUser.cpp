#include "common/platform/ConsoleUser.h"

#include "common/platform/MessageSendingModule.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>

#include <optional>

#include <csignal>
#include <cstring>
#include <paths.h>
#include <utmpx.h>

namespace {

const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");
constexpr int kBusTimeoutMs = 2000;

std::optional<QVariant> login1Property(QDBusConnection &bus, const QString &path, const QString &interface,
                                       const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLogin1Service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

} // namespace

std::optional<QString> ConsoleUser::consoleUserFromLogind(QDBusConnection bus)
{
    if (!bus.isConnected())
        return std::nullopt;
    const auto active =
        login1Property(bus, QStringLiteral("/org/freedesktop/login1/seat/seat0"),
                       QStringLiteral("org.freedesktop.login1.Seat"), QStringLiteral("ActiveSession"));
    if (!active || !active->canConvert<QDBusArgument>())
        return std::nullopt;
    QString sessionId;
    QDBusObjectPath sessionPath;
    const QDBusArgument argument = active->value<QDBusArgument>();
    argument.beginStructure();
    argument >> sessionId >> sessionPath;
    argument.endStructure();
    if (sessionId.isEmpty() || sessionPath.path() == QLatin1String("/"))
        return QString();
    const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    const auto sessionClass =
        login1Property(bus, sessionPath.path(), sessionInterface, QStringLiteral("Class"));
    const auto name = login1Property(bus, sessionPath.path(), sessionInterface, QStringLiteral("Name"));
    if (!sessionClass || !name)
        return std::nullopt;
    if (sessionClass->toString() != QLatin1String("user") || name->toString().isEmpty())
        return QString();
    return name->toString();
}

namespace {

QString fieldText(const char *field, size_t size)
{
    const void *end = memchr(field, '\0', size);
    const size_t length = end ? size_t(static_cast<const char *>(end) - field) : size;
    return QString::fromLocal8Bit(QByteArray(field, qsizetype(length)));
}

// A local login: a virtual terminal, an X display or the console itself, never a pseudo-terminal.
bool isConsoleLogin(const struct utmpx &record)
{
    if (record.ut_type != USER_PROCESS || record.ut_user[0] == '\0')
        return false;
    const QString line = fieldText(record.ut_line, sizeof record.ut_line);
    const QString host = fieldText(record.ut_host, sizeof record.ut_host);
    if (!host.isEmpty() && !host.startsWith(QLatin1Char(':')))
        return false;
    const bool terminal = line.startsWith(QLatin1String("tty")) && line.size() > 3 && line.at(3).isDigit();
    return terminal || line.startsWith(QLatin1Char(':')) || line == QLatin1String("console") ||
           line.startsWith(QLatin1String("seat"));
}

template <typename Visit> bool forEachRecord(const QString &path, Visit visit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    struct utmpx record {};
    while (file.read(reinterpret_cast<char *>(&record), sizeof record) == qint64(sizeof record))
        visit(record);
    return true;
}

qint64 loginTime(const struct utmpx &record)
{
    return qint64(record.ut_tv.tv_sec) * 1000000 + record.ut_tv.tv_usec;
}

bool processExists(pid_t pid)
{
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

QString ConsoleUser::activeConsoleUserFromUtmp(const QString &utmpPath)
{
    QString user;
    qint64 latest = -1;
    forEachRecord(utmpPath, [&](const struct utmpx &record) {
        // A crashed session may leave its record behind: only a living login process counts.
        if (!isConsoleLogin(record) || !processExists(record.ut_pid) || loginTime(record) < latest)
            return;
        latest = loginTime(record);
        user = fieldText(record.ut_user, sizeof record.ut_user);
    });
    return user;
}

QString ConsoleUser::lastConsoleUserFromWtmp(const QString &wtmpPath)
{
    QString user = QStringLiteral("");
    forEachRecord(wtmpPath, [&](const struct utmpx &record) {
        if (isConsoleLogin(record))
            user = fieldText(record.ut_user, sizeof record.ut_user);
    });
    return user;
}

QString ConsoleUser::currentConsoleUserName()
{
    if (qEnvironmentVariableIsSet(kOverrideVariable)) {
        const QString overridden = qEnvironmentVariable(kOverrideVariable);
        return overridden.isEmpty() ? QString() : overridden;
    }
    if (const auto fromLogind = consoleUserFromLogind(QDBusConnection::systemBus()))
        return *fromLogind;
    const QString fromRecords = activeConsoleUserFromUtmp(QStringLiteral(_PATH_UTMP));
    return fromRecords.isEmpty() ? QString() : fromRecords;
}

QString ConsoleUser::sessionUserName()
{
    return qEnvironmentVariableIsSet(kOverrideVariable) ? currentConsoleUserName()
                                                        : MessageSendingModule::currentUserName();
}

QString ConsoleUser::lastConsoleUserName()
{
    return lastConsoleUserFromWtmp(QStringLiteral(_PATH_WTMP));
}
