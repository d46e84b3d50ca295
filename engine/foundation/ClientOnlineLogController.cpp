#include "foundation/ClientOnlineLogController.h"

#include <mutex>

namespace {
std::mutex gFactoryLock;
ClientOnlineLogController::Factory &factory()
{
    static ClientOnlineLogController::Factory instance;
    return instance;
}
} // namespace

void ClientOnlineLogController::setFactory(Factory make)
{
    std::lock_guard lock(gFactoryLock);
    factory() = std::move(make);
}

std::shared_ptr<ClientOnlineLogController> ClientOnlineLogController::create()
{
    Factory make;
    {
        std::lock_guard lock(gFactoryLock);
        make = factory();
    }
    return make ? make() : nullptr;
}
