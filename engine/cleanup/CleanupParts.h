#pragma once

#include "engine/cleanup/PeriodicCleanup.h"
#include "engine/foundation/ArchiveCleanupController.h"

#include <memory>

class UserDS;

// Installs archive cleanup on the registry (a controller per profile for the "ArchiveCleanup"
// requests) and makes the periodic cleanup the engine's timers run.
std::shared_ptr<PeriodicCleanup> installCleanupParts(UserDS &registry, PeriodicCleanup::Services periodic);
