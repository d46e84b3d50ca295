#pragma once

#include <QString>
#include <QVariant>

// What the engine shell asks of the scheduler side.
class SchedulerOperations {
public:
    virtual ~SchedulerOperations() = default;
    // "StopLocalBackupAndRestartOnlineBackup".
    virtual void stopLocalBackupAndStartOnlineBackup(const QString &user, const QString &profile) = 0;
    // The cancel-backup and show-progress commands of the engine application; the sender is the
    // application object (a text sender is the cancel message for the session log).
    virtual void cancelBackupProcess(const QVariant &sender) = 0;
    virtual void showProgress(const QVariant &sender) = 0;
};
