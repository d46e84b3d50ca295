#include "remote/RemoteEngineServices.h"

#include <mutex>

namespace {
std::mutex gLock;
std::shared_ptr<RemoteEngineServices> gServices;
} // namespace

void RemoteEngineServices::install(std::shared_ptr<RemoteEngineServices> services)
{
    std::lock_guard lock(gLock);
    gServices = std::move(services);
}

std::shared_ptr<RemoteEngineServices> RemoteEngineServices::installed()
{
    std::lock_guard lock(gLock);
    return gServices;
}
