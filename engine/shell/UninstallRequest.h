#pragma once

#include <QString>

#include <functional>
#include <sys/types.h>

class ZazivurAvevezController;

// The uninstaller's request that the engine end itself: the file named by "UninstallPath" holding
// {"KILLDAEMON": true}. Only a file the engine's own user owns, writable by nobody else and in a
// folder nobody else may write, counts: a user cannot stop the engine for everybody through it.
// Looked at at the end of every update tick.
class UninstallRequest {
public:
    UninstallRequest() = delete;

    // Whether the file at `path` asks the engine to end, as an owner `owner` file.
    static bool isRequested(const QString &path, uid_t owner);
    // One look: when asked, the scheduler tunnel is stopped, the logs trimmed, the request removed
    // and `quit` called (the process ends with status 0). True when it was asked.
    static bool checkKillForUninstall(const QString &path, uid_t owner, const QString &consoleProfile,
                                      const std::function<void()> &quit);
    // The tick's guarded end failed: the failure is traced, what the older driver's two engines
    // still hold for the drive's listing is written (a backup marked running, no restore), then
    // `quit` is called.
    static void endAfterTickFailure(ZazivurAvevezController &controller, const QString &failure,
                                    const std::function<void()> &quit);
    // Chains the look onto the controller's update tick, after the steps chained before it.
    static void install(ZazivurAvevezController &controller);
};
