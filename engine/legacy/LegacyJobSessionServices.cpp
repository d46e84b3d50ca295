#include "engine/legacy/LegacyJobSessionServices.h"

#include <mutex>

namespace {

std::mutex &installLock()
{
    static std::mutex lock;
    return lock;
}

// Held weakly: the shell owns its services, and a job must not keep a gone shell alive.
std::weak_ptr<LegacyJobSessionServices> &installedServices()
{
    static std::weak_ptr<LegacyJobSessionServices> services;
    return services;
}

} // namespace

std::shared_ptr<LegacyJobSessionServices> LegacyJobSessionServices::installed()
{
    const std::lock_guard<std::mutex> guard(installLock());
    return installedServices().lock();
}

void LegacyJobSessionServices::install(std::shared_ptr<LegacyJobSessionServices> services)
{
    const std::lock_guard<std::mutex> guard(installLock());
    installedServices() = services;
}

void LegacyJobSessionServices::closeJob(const JobTotals &totals, const QString &statusText)
{
    const auto services = installed();
    if (!services)
        return;
    services->setJobTotals(totals);
    services->logFileTransferCounts();
    services->sendNotificationReports(statusText);
    services->logoutStr();
    services->closeBackupProgressWindow();
}
