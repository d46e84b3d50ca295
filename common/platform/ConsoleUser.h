#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

// Who is logged in at the machine's console (seat0), from systemd-logind over the system bus,
// else from the login records. ZP_CONSOLE_USER, when set, answers instead (empty: nobody).
class ConsoleUser {
public:
    ConsoleUser() = delete;

    static constexpr const char *kOverrideVariable = "ZP_CONSOLE_USER";

    // The user of seat0's active user session; null when nobody is logged in there (a greeter or
    // lock screen counts as nobody).
    static QString currentConsoleUserName();
    // The profile a program of the user's desktop session speaks for: the user it runs as, whoever
    // holds the seat (a bare X server has no logind session). ZP_CONSOLE_USER, when set, answers
    // instead, as above.
    static QString sessionUserName();
    // The user of the latest console login recorded in wtmp; empty when there is none.
    static QString lastConsoleUserName();

    // seat0's active user session on the bus: empty when nobody (or a greeter) is there, nothing
    // when logind cannot be asked.
    static std::optional<QString> consoleUserFromLogind(QDBusConnection bus);

    // The record files' readers, by path.
    static QString activeConsoleUserFromUtmp(const QString &utmpPath);
    static QString lastConsoleUserFromWtmp(const QString &wtmpPath);
};
