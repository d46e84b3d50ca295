#include "lists/QuarvelDBFetchDedupFlows.h"

#include "lists/QuarvelDBFetchDefaultDedupFlows.h"
#include "operations/QuarvelFactoryHook.h"

namespace {
QuarvelFactoryHook<QuarvelDBFetchDedupFlows::Factory> &factory()
{
    static QuarvelFactoryHook<QuarvelDBFetchDedupFlows::Factory> hook;
    return hook;
}
} // namespace

void QuarvelDBFetchDedupFlows::setFactory(Factory make)
{
    factory().set(std::move(make));
}

std::shared_ptr<QuarvelDBFetchDedupFlows> QuarvelDBFetchDedupFlows::make()
{
    if (const Factory make = factory().get()) {
        if (auto flows = make())
            return flows;
    }
    return std::make_shared<QuarvelDBFetchDefaultDedupFlows>();
}
