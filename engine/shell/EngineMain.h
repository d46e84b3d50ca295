#pragma once

#include <QString>

#include <functional>
#include <mutex>

#include <fcntl.h>

// Process entry of the engine. It serves the whole machine, so it only runs as root; it waits
// until a console user can be named, then runs the application with its controller.
class EngineMain {
public:
    using ConsoleUserSource = std::function<QString()>; // null: nobody can be named yet
    using WaitStep = std::function<void()>;

    static constexpr int kConsoleUserWaitSeconds = 5;
    // How long the process's teardown may take after its event loop ended.
    static constexpr int kTeardownGraceMs = 3000;
    // After a stop signal's own end (operations, flush, teardown) would be over: the process then
    // ends whatever holds it, still well inside a service manager's stop timeout (90 s).
    static constexpr int kLastResortMarginMs = 5000;
    // From this size on a block is mapped on its own (the allocator's starting bound, kept).
    static constexpr int kLargeBlockBytes = 128 * 1024;

    // Never returns when the engine ran: the process ends through endProcess.
    static int run(int argc, char *argv[]);
    // Ends the process with the status after the engine's own teardown, without the exit-time
    // teardown of libraries and static objects that threads still running would meet.
    [[noreturn]] static void endProcess(int status);

    // The console user, else the last console user ("" when none is recorded, which counts as a
    // name); null only when neither can be asked.
    static QString CopyCurrentConsoleUsername();
    // Asks the source until it names someone (the empty name included), taking a step between
    // tries; returns the name.
    static QString waitForConsoleUser();

    // YES when the real user id is root's.
    static bool checkForRoot();

    // Opens (creating it, owner-only) and locks the whole file without waiting. The descriptor is
    // stored even when the lock is refused, so that cleanuplockfiles releases it; -1 when the
    // open failed.
    static bool ChildLockfile(const char *path, struct flock *lock, int *descriptor);
    // Unlocks and closes; 1 when a lock file was released, -1 when the descriptor was -1.
    static int cleanuplockfiles(struct flock *lock, int *descriptor);
    [[noreturn]] static void handler();

private:
    friend class EngineMainTestAccess;
    // Another source or step than the default (CopyCurrentConsoleUsername, a 5-second sleep),
    // under the lock.
    static std::mutex &sHooksMutex;
    static ConsoleUserSource &sConsoleUserSource;
    static WaitStep &sWaitStep;
};
