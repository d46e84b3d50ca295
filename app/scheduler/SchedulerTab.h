#pragma once

#include "shell/QVMainController.h"

// Builds the scheduler tab for the main controller's start-up (QVMainControllerOptions::schedulerTab).
class SchedulerTab {
public:
    SchedulerTab() = delete;
    static QVSchedulerTabParts makeTab(QVMainController &controller);
};
