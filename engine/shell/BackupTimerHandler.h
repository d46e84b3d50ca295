#pragma once

#include "engine/shell/BackupTimerMessages.h"

// The engine's "FireBackupTimer" handler (also asked by the dedup enumeration's end and the remote
// settings): keeps each profile's start-backup record on the dedup account that asked last, with
// its continuous-protection flag. The record arms nothing, so no delayed start ever waits.
class BackupTimerHandler : public BackupTimerMessages {
public:
    void initiateBackupTimer(const QVariantMap &details) override;
};
