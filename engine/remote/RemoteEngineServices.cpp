#include "engine/remote/RemoteEngineServices.h"

#include "engine/remote/RemoteTrace.h"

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

bool RemoteEngineServices::validateUser(const QVariantMap &signIn) const
{
    return signIn.contains(QStringLiteral("ParentAccount"));
}

bool RemoteEngineServices::isScheduleExistForUser(const QString &) const
{
    return true;
}

void RemoteEngineServices::rememberMonitorMessage(const QString &, const QVariantMap &) {}

void RemoteEngineServices::stopAllOperationOnMachineDelete(const QString &account, const QString &profile,
                                                           const QVariantMap &)
{
    // Nothing here stops the account's work, so nothing of its is removed either.
    remoteTrace(QStringLiteral("Computer deleted from the console for user %1 profile %2: nothing here stops its work")
                    .arg(account, profile));
}

void RemoteEngineServices::stopAllOperationsForUser(const QString &account, const QString &profile)
{
    remoteTrace(QStringLiteral("Operations of user %1 profile %2 not stopped: nothing here runs them").arg(account, profile));
}

void RemoteEngineServices::updateLoginDetailsForUser(const QString &account, const QString &profile,
                                                     const QString &)
{
    remoteTrace(QStringLiteral("Sign-in files of user %1 profile %2 keep their address: nothing here writes them")
                    .arg(account, profile));
}

void RemoteEngineServices::stopContinuousProtectionForUser(const QString &) {}

bool RemoteEngineServices::doesOperationExistForUser(const QString &, const QString &) const
{
    return false;
}

QStringList RemoteEngineServices::profiles() const
{
    return {};
}

void RemoteEngineServices::restartServerDatabasesAfterAdoption(const QString &account, const QString &profile)
{
    remoteTrace(QStringLiteral("No server databases to download again after adoption for user %1 profile %2").arg(account, profile));
}

void RemoteEngineServices::stopAllOperationOnMachineAdopt(const QString &account, const QString &)
{
    remoteTrace(QStringLiteral("Device of user %1 adopted elsewhere: nothing here stops its work").arg(account));
}

void RemoteEngineServices::stopBackgroundSizeCalculator(bool) {}

void RemoteEngineServices::onlineSetChangedForDedup(const QString &, const QString &) {}

void RemoteEngineServices::stopBackupAndRestartEnumerationAndBackup(const QVariantMap &details)
{
    remoteTrace(QStringLiteral("Backup of user %1 not restarted: nothing here restarts it")
                    .arg(details.value(QStringLiteral("userName")).toString()));
}

std::optional<QDateTime> RemoteEngineServices::nextScheduledTime() const
{
    return std::nullopt;
}
