#pragma once

#include <QList>
#include <QString>

#include <optional>

// The accounts of this machine from one user database: the file of the setting "UsersFilePath"
// when it names one (a test world hands in its own passwd file, so nothing depends on the
// machine's real accounts), else the system's (getpwnam, getpwent). Every lookup of an account
// by name goes through here.
class MachineAccounts {
public:
    MachineAccounts() = delete;

    struct Account {
        QString name;
        QString home;
        uint uid = 0;
        uint gid = 0;
    };

    // The account of that name; nullopt when the user database does not know it.
    static std::optional<Account> find(const QString &name);
    // Whether the accounts come from the configured file rather than the system's database.
    static bool usesConfiguredFile();

    // The people's accounts, those that can have schedules and settings: without the system's
    // own accounts (a user id outside UID_MIN..UID_MAX of "LoginDefsFilePath", 1000..60000 when
    // unset), a shell that refuses logins (nologin, false), no home, a name beginning with "_",
    // and nobody, root and daemon.
    static QList<Account> loginAccounts();
    // The lowest user id of a person's account from a login.defs file; 1000 without one.
    static uint minimumLoginUid(const QString &loginDefsPath);
    // The highest one; 60000 without one.
    static uint maximumLoginUid(const QString &loginDefsPath);
    static bool isLoginShell(const QString &shell);
};
