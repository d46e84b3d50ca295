#include "engine/foundation/StartBackupTimerRecord.h"

void StartBackupTimerRecord::setUsername(const QString &account)
{
    std::lock_guard lock(mLock);
    mUsername = account;
}

QString StartBackupTimerRecord::username() const
{
    std::lock_guard lock(mLock);
    return mUsername;
}

void StartBackupTimerRecord::initiateBackupTimer(bool isCDPEvent)
{
    mIsCDPEvent = isCDPEvent;
}
