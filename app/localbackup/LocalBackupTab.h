#pragma once

#include "app/shell/QVMainController.h"

// Builds the local backup tab for the main controller's start-up (QVMainControllerOptions::localTab):
// the view over a backup host of the controller, with the machine's destinations.
class LocalBackupTab {
public:
    LocalBackupTab() = delete;
    static QVLocalTabParts makeTab(QVMainController &controller);
};
