#pragma once

#include <QVariantMap>

// "FireBackupTimer": the delayed start of a backup.
class BackupTimerMessages {
public:
    virtual ~BackupTimerMessages() = default;
    virtual void initiateBackupTimer(const QVariantMap &details) = 0;
};
