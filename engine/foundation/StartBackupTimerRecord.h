#pragma once

#include "engine/foundation/TimerData.h"

#include <QString>

#include <atomic>
#include <mutex>

// The per-profile record of a dedup account's delayed start of a backup. The delay is never armed:
// the record carries the account and whether a continuous-protection event armed it last, its
// timer is never valid and its count stays 0, so a check of it never waits for a start.
class StartBackupTimerRecord : public TimerData {
public:
    void setUsername(const QString &account) override;
    QString username() const;
    // Nothing is armed, so nothing is stopped.
    void InvalidateTimerData() override {}

    // Arming and counting do nothing.
    void initiateBackupTimer(bool isCDPEvent);
    void checkForTimerCount(qint64) {}

    bool isTimerValid() const { return false; }
    qint64 timerCount() const { return 0; }
    bool isTimerEnabled() const { return false; }
    bool isCDPEvent() const { return mIsCDPEvent; }

private:
    mutable std::mutex mLock;
    QString mUsername;
    std::atomic<bool> mIsCDPEvent{false};
};
