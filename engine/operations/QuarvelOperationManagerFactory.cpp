#include "engine/operations/QuarvelOperationManagerFactory.h"

#include "engine/operations/QuarvelEnumerateBackupManager.h"

#include <map>
#include <mutex>

namespace {
std::mutex gLock;
std::map<QuarvelOperationManagerFactory::Kind, QuarvelOperationManagerFactory::Factory> &factories()
{
    static std::map<QuarvelOperationManagerFactory::Kind, QuarvelOperationManagerFactory::Factory> table;
    return table;
}
} // namespace

void QuarvelOperationManagerFactory::setFactory(Kind kind, Factory factory)
{
    std::lock_guard lock(gLock);
    if (factory)
        factories()[kind] = std::move(factory);
    else
        factories().erase(kind);
}

std::shared_ptr<QuarvelCoreOperationManager> QuarvelOperationManagerFactory::make(Kind kind)
{
    Factory factory;
    {
        std::lock_guard lock(gLock);
        const auto found = factories().find(kind);
        if (found != factories().end())
            factory = found->second;
    }
    if (factory)
        return factory();
    if (kind == Kind::EnumerateBackup)
        return std::make_shared<QuarvelEnumerateBackupManager>();
    return nullptr;
}
