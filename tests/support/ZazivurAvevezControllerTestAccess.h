#pragma once

#include "engine/shell/ZazivurAvevezController.h"
#include "engine/shell/ZazivurAvevezControllerPrivate.h"

#include <functional>
#include <utility>

// The tests' hold on the engine controller: the process-wide instance, shorter timer intervals, the
// bus the console watch asks, a recorded process exit, the session check and the link limits.
class ZazivurAvevezControllerTestAccess {
public:
    // The one controller of the process, once its start-up has run; null before.
    static ZazivurAvevezController *sharedObj() { return ZazivurAvevezController::sSharedController.load(); }
    static void setTimerIntervals(ZazivurAvevezController &controller,
                                  const ZazivurAvevezController::TimerIntervals &intervals)
    {
        controller.d->timerIntervals.set(intervals);
    }
    // Empty: the system bus.
    static void setConsoleUserBusAddress(ZazivurAvevezController &controller, const QString &address)
    {
        controller.d->consoleBusAddress.set(address);
    }
    // How the process ends when the console profile comes back (exit 0 by default).
    static void setProcessExit(ZazivurAvevezController &controller, std::function<void(int)> exit)
    {
        controller.d->processExit.set(std::move(exit));
    }
    // Whether a session of the profile still runs.
    static void setSessionRunningCheck(ZazivurAvevezController &controller,
                                       std::function<bool(const QString &profile)> check)
    {
        controller.d->sessionRunningCheck.set(std::move(check));
    }
    // What one user may hold of the server (connections, unfinished bytes, idle time).
    static void setLinkLimits(ZazivurAvevezController &controller, const LinkLimits &limits)
    {
        controller.d->linkLimits = limits;
    }
};
