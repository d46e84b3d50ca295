#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

// The console groups of an account, asked of the account web server when the console announces its
// ping interval: at most once an hour per profile and account, the time of the last call kept in
// the profile's group-call file (the user's own file, 0600; the engine removes it at start).
class ConsoleUserGroups {
public:
    ConsoleUserGroups() = delete;

    // Whether the group-call file asks for a call: no file, no time in it, or one an hour old.
    static bool isDue(const QString &callInfoPath, const QString &profile, const QDateTime &now);
    // The account's group names ("grps", comma-separated); nothing when the call failed.
    static std::optional<QSet<QString>> fetch(const QString &account, const QString &scrambledPassword,
                                              const QString &profile);
    // Records the call in the group-call file, with the profile's user's rights.
    static void recordCall(const QString &callInfoPath, const QString &profile, const QDateTime &now);
};
