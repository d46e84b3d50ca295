#pragma once

#include "engine/legacy/LegacyConsoleProgress.h"

#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

// What runs beside a started job of either older-path transfer manager: the job's items on the web
// console (preparing items, transfer items, a stop item) and, for a backup, the refresh of the
// throttle settings and idle state every `throttleRefresh`. Runs on the thread that starts it.
class LegacyRunTimers {
public:
    struct Settings {
        LegacyConsoleProgress::Settings console;
        std::chrono::milliseconds throttleRefresh{1000};
        // The running backup takes the throttle now in force; none for a restore.
        std::function<void()> refreshThrottle;
    };

    LegacyRunTimers();
    ~LegacyRunTimers();
    LegacyRunTimers(const LegacyRunTimers &) = delete;
    LegacyRunTimers &operator=(const LegacyRunTimers &) = delete;

    void start(Settings settings);
    // Transfer items of the running job.
    void queueItems(const QStringList &items);
    // A pause empties the console's queues.
    void pause();
    // A backup's walk ended: its preparing items end.
    void walkEnded();
    // The stop item to every channel; whether the console still expects one after it (none
    // when the job had no console items).
    std::optional<bool> stopConsole();
    void stopThrottle();

private:
    std::unique_ptr<LegacyConsoleProgress> mConsole;
    std::unique_ptr<QTimer> mThrottleTimer;
};
