#include "lists/QuarvelDBFetchDedupFlows.h"

#include "lists/QuarvelDBFetchDefaultDedupFlows.h"

#include <mutex>

namespace {
std::mutex gFactoryLock;
QuarvelDBFetchDedupFlows::Factory &factory()
{
    static QuarvelDBFetchDedupFlows::Factory made;
    return made;
}
} // namespace

void QuarvelDBFetchDedupFlows::setFactory(Factory make)
{
    std::lock_guard lock(gFactoryLock);
    factory() = std::move(make);
}

std::shared_ptr<QuarvelDBFetchDedupFlows> QuarvelDBFetchDedupFlows::make()
{
    Factory make;
    {
        std::lock_guard lock(gFactoryLock);
        make = factory();
    }
    if (make) {
        if (auto flows = make())
            return flows;
    }
    return std::make_shared<QuarvelDBFetchDefaultDedupFlows>();
}
