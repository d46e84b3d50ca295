#include "foundation/QuarvelWifiWebDavTransferManager.h"

#include <mutex>

namespace {
std::mutex gFactoryLock;
QuarvelWifiWebDavTransferManager::Factory &factory()
{
    static QuarvelWifiWebDavTransferManager::Factory instance;
    return instance;
}
} // namespace

void QuarvelWifiWebDavTransferManager::setFactory(Factory make)
{
    std::lock_guard lock(gFactoryLock);
    factory() = std::move(make);
}

std::shared_ptr<QuarvelWifiWebDavTransferManager> QuarvelWifiWebDavTransferManager::create()
{
    Factory make;
    {
        std::lock_guard lock(gFactoryLock);
        make = factory();
    }
    return make ? make() : nullptr;
}
