#include "remote/RemoteEngineServices.h"

#include "remote/RemoteTrace.h"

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

QString RemoteEngineServices::localRestoreListing(const LocalRestoreListing &)
{
    return QStringLiteral("###");
}

void RemoteEngineServices::uploadLocalBackupQuota(const QString &account, const QString &profile)
{
    remoteTrace(QStringLiteral("Local backup quota of user %1 profile %2 not uploaded: nothing measures it here").arg(account, profile));
}
