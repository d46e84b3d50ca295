#pragma once

#include "engine/remote/RemoteLoginToken.h"

#include <chrono>
#include <mutex>

class RemoteLoginTokenTestAccess {
public:
    // The pause between the retrying fetch's tries (120 s).
    static void setRetryPause(std::chrono::milliseconds pause)
    {
        RemoteLoginToken::sRetryPause = pause.count();
    }
    // When the last request for the account and profile was sent; invalid when none.
    static QDateTime lastFetch(const QString &account, const QString &profile)
    {
        std::lock_guard lock(RemoteLoginToken::sTimesLock);
        return RemoteLoginToken::sFetchTimes.value(QStringLiteral("%1_%2").arg(account, profile));
    }
};
