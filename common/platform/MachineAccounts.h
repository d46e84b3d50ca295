#pragma once

#include <QList>
#include <QString>

// The people's accounts of this machine: the user database (the file of the setting
// "UsersFilePath" when it names one, else the system's through getpwent) without the system's
// own accounts: a user id below UID_MIN of "LoginDefsFilePath" (1000 when unset), a shell that
// refuses logins (nologin, false), a name beginning with "_", and nobody, root and daemon.
class MachineAccounts {
public:
    MachineAccounts() = delete;

    struct Account {
        QString name;
        QString home;
        uint uid = 0;
    };

    static QList<Account> loginAccounts();
    // The lowest user id of a person's account from a login.defs file; 1000 without one.
    static uint minimumLoginUid(const QString &loginDefsPath);
    static bool isLoginShell(const QString &shell);
};
