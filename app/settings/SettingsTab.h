#pragma once

#include "app/shell/QVMainController.h"

// Builds the settings tab for the main controller's start-up (QVMainControllerOptions::settingsTab).
class SettingsTab {
public:
    SettingsTab() = delete;
    static QVSettingsTabParts makeTab(QVMainController &controller);
};
