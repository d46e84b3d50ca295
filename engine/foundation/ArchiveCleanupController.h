#pragma once

#include <QString>

// The archive-cleanup controller of one profile and the account it works for.
class ArchiveCleanupController {
public:
    virtual ~ArchiveCleanupController() = default;
    virtual void setUserName(const QString &account) = 0;
    virtual void setProfileName(const QString &profile) = 0;
    virtual QString userName() const = 0;
    // Asks a running cleanup to stop at its next check; does not wait.
    virtual void setShouldStopCleanupOperation(bool stop) = 0;
};
