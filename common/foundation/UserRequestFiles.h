#pragma once

#include <QString>

// Requests left for a user's monitor ("remoteInstall", "viewLogs", "viewManageScheduleJobs") lie in
// that user's own application folder ("ApplicationUserFolderPath"): the engine writes one with the
// user's rights, and the monitor, running as the user, takes it once.
class UserRequestFiles {
public:
    UserRequestFiles() = delete;

    // Whether the request `name` was waiting; it is removed, so it is taken once. A request that
    // could not be removed still counts, with a trace line.
    static bool take(const QString &name);
};
