#pragma once

#include "app/shell/QVMainController.h"

#include <QDateTime>

#include <functional>

// Builds the scheduler tab for the main controller's start-up (QVMainControllerOptions::schedulerTab).
class SchedulerTab {
public:
    SchedulerTab() = delete;
    static QVSchedulerTabParts makeTab(QVMainController &controller);
    // With the clock the tab reads the time by (the machine's when empty).
    static QVSchedulerTabParts makeTabWithClock(QVMainController &controller,
                                                std::function<QDateTime()> clock);
};
