#pragma once

#include "common/platform/Result.h"

#include <QString>

// The running user's private folder for local sockets: $XDG_RUNTIME_DIR when it is that user's own
// folder closed to everybody else, otherwise a folder of the user's own under the temporary folder
// named by the uid. A folder that is a link, belongs to someone else or lets others in is refused,
// since whoever controls it could stand in for our peers.
class UserRuntimeFolder {
public:
    static Result<QString> path();
    // The same, with the fallback made below `temporaryBase` (tests point it elsewhere).
    static Result<QString> path(const QString &temporaryBase);
    // The folder as it stands: a real folder (not a link) of this process's user, mode 0700 or narrower.
    static Result<QString> checked(const QString &folder);
    // Makes `folder` 0700 when it is missing (never following a link), then checks it.
    static Result<QString> makePrivate(const QString &folder);
};
