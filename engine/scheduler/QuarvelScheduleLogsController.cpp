#include "scheduler/QuarvelScheduleLogsController.h"

#include <mutex>

namespace {
std::mutex gFactoryLock;
QuarvelScheduleLogsController::Factory &factory()
{
    static QuarvelScheduleLogsController::Factory instance;
    return instance;
}
} // namespace

void QuarvelScheduleLogsController::setFactory(Factory make)
{
    std::lock_guard lock(gFactoryLock);
    factory() = std::move(make);
}

std::shared_ptr<QuarvelScheduleLogsController> QuarvelScheduleLogsController::create()
{
    Factory make;
    {
        std::lock_guard lock(gFactoryLock);
        make = factory();
    }
    return make ? make() : nullptr;
}
