#include "operations/QuarvelCoreOperationsCoordinator.h"

#include <mutex>

namespace {
std::mutex gLock;
std::shared_ptr<QuarvelCoreOperationsCoordinator> &instance()
{
    static std::shared_ptr<QuarvelCoreOperationsCoordinator> coordinator;
    return coordinator;
}
} // namespace

std::shared_ptr<QuarvelCoreOperationsCoordinator> QuarvelCoreOperationsCoordinator::sharedCoordinator()
{
    std::lock_guard lock(gLock);
    return instance();
}

void QuarvelCoreOperationsCoordinator::setSharedCoordinator(
    std::shared_ptr<QuarvelCoreOperationsCoordinator> coordinator)
{
    std::lock_guard lock(gLock);
    instance() = std::move(coordinator);
}
