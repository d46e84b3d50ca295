#pragma once

#include "engine/foundation/OnlineLogController.h"

#include <QString>

// The process's session log outlives each test's runs. When this goes (declared after a test's
// folder, so before that folder), the log's uploads have ended and it lets go of the test's
// session file and folder: a line a run's thread writes later would make them again.
struct SessionUploadsEnd {
    SessionUploadsEnd() = default;
    SessionUploadsEnd(const SessionUploadsEnd &) = delete;
    SessionUploadsEnd &operator=(const SessionUploadsEnd &) = delete;
    ~SessionUploadsEnd()
    {
        OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
        log->waitForUploads();
        log->SetOperationSessionFile(QString());
        log->SetSessionPath(QString());
    }
};
