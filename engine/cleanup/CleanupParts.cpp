#include "engine/cleanup/CleanupParts.h"

#include "engine/cleanup/ProfileArchiveCleanup.h"
#include "engine/foundation/UserDS.h"

std::shared_ptr<PeriodicCleanup> installCleanupParts(UserDS &registry, PeriodicCleanup::Services periodic)
{
    registry.setArchiveCleanupControllerFactory([] { return std::make_shared<ProfileArchiveCleanup>(); });
    return std::make_shared<PeriodicCleanup>(std::move(periodic));
}
