#pragma once

#include <QString>

// Starts a program in a user's own session as that user (a transient unit of the user's service
// manager), never as root and never through a shell.
class UserSessionLauncher {
public:
    UserSessionLauncher() = delete;

    // True when the user's service manager took the program. `program` is a path or a name
    // looked up in that session's search path.
    static bool start(const QString &user, const QString &program);
};
