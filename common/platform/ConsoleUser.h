#pragma once

#include <QString>

// Who is logged in at the machine's console (seat0), from systemd-logind over the system bus,
// else from the login records. ZP_CONSOLE_USER, when set, answers instead (empty: nobody).
class ConsoleUser {
public:
    ConsoleUser() = delete;

    static constexpr const char *kOverrideVariable = "ZP_CONSOLE_USER";

    // The user of seat0's active user session; null when nobody is logged in there (a greeter or
    // lock screen counts as nobody).
    static QString currentConsoleUserName();
    // The user of the latest console login recorded in wtmp; empty when there is none.
    static QString lastConsoleUserName();

    // The record files' readers, by path.
    static QString activeConsoleUserFromUtmp(const QString &utmpPath);
    static QString lastConsoleUserFromWtmp(const QString &wtmpPath);
};
