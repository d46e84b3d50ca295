#pragma once

#include "app/shell/QVMainController.h"

// Builds the sync tab for the main controller: the tab reads the signed-in account from the user
// and asks the controller for the sync account's work.
namespace SyncTab {
QVSyncTabParts makeTab(QVMainController &controller);
}
