#pragma once

#include "common/platform/Result.h"

#include <QString>

// The running user's private folder for local sockets and locks: $XDG_RUNTIME_DIR when it is that
// user's own folder closed to everybody else, else the one the login manager keeps for the user
// (/run/user/<uid>), else a folder of the user's own in the home ("~/.cache/Quarvel/runtime").
// Never a name in a folder every user may write (/tmp): whoever made it first would hold the
// user's sockets or keep them from her. A folder that is a link, belongs to someone else or lets
// others in is refused, since whoever controls it could stand in for our peers.
class UserRuntimeFolder {
public:
    // Where the folders are looked for (tests point them elsewhere).
    struct Places {
        // The login manager's folder of the users' runtime folders.
        QString runUserRoot = QStringLiteral("/run/user");
        // The user's home; empty: $HOME, else the home of the account database.
        QString home;
    };

    static Result<QString> path();
    static Result<QString> path(const Places &places);
    // The folder as it stands: a real folder (not a link) of this process's user, mode 0700 or narrower.
    static Result<QString> checked(const QString &folder);
    // Makes `folder` 0700 when it is missing (never following a link), then checks it.
    static Result<QString> makePrivate(const QString &folder);
};
