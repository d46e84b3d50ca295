#include "engine/remote/ConsoleSettingsFollowUp.h"

#include "engine/remote/ConsoleComputerName.h"
#include "engine/remote/RemoteTrace.h"

#include <QThreadPool>

#include <mutex>

namespace {
std::mutex gLock;
std::shared_ptr<ConsoleSettingsFollowUp> gFollowUp;

void notTold(const char *what, const QString &account, const QString &profile)
{
    remoteTrace(QStringLiteral("Console settings change (%1) of user %2 profile %3: nothing installed to follow it")
                    .arg(QLatin1String(what), account, profile));
}

QString detail(const QVariantMap &details, const char *first, const char *second)
{
    const QString value = details.value(QLatin1String(first)).toString();
    return value.isEmpty() ? details.value(QLatin1String(second)).toString() : value;
}
} // namespace

void ConsoleSettingsFollowUp::continuousProtectionChanged(const QVariantMap &d)
{
    notTold("continuous protection", detail(d, "userName", "UserName"), detail(d, "profileName", "Profile"));
}

void ConsoleSettingsFollowUp::exclusionsChanged(const QVariantMap &d, bool)
{
    notTold("exclusions", detail(d, "userName", "UserName"), detail(d, "profileName", "Profile"));
}

void ConsoleSettingsFollowUp::bandwidthChanged(const QVariantMap &d)
{
    notTold("bandwidth", detail(d, "userName", "UserName"), detail(d, "profileName", "Profile"));
}

void ConsoleSettingsFollowUp::backupTimerChanged(const QVariantMap &d)
{
    notTold("delayed start", detail(d, "userName", "UserName"), detail(d, "profileName", "Profile"));
}

void ConsoleSettingsFollowUp::enumerateNow(const QString &account, const QString &profile)
{
    notTold("verify now", account, profile);
}

void ConsoleSettingsFollowUp::deduplicationChanged(const QVariantMap &d)
{
    notTold("CPU optimisation", detail(d, "userName", "UserName"), detail(d, "profileName", "Profile"));
}

void ConsoleSettingsFollowUp::computerNameChanged(const QString &name, const QString &account, const QString &profile)
{
    // The transfer engine's run may take its time; the console's item is not held up by it. On the
    // pool, whose end is waited for, so the run never outlives the engine.
    QThreadPool::globalInstance()->start([name, account, profile] { ConsoleComputerName::invokeMPCNameUpdateCommand(name, account, profile); });
}

void ConsoleSettingsFollowUp::monitorStartChanged(const QString &account, const QString &profile)
{
    notTold("monitor start", account, profile);
}

bool ConsoleSettingsFollowUp::handInstallToMonitor(const QString &profile)
{
    notTold("software update", QString(), profile);
    return false;
}

void ConsoleSettingsFollowUp::startMonitor(const QString &profile)
{
    notTold("monitor start", QString(), profile);
}

void ConsoleSettingsFollowUp::install(std::shared_ptr<ConsoleSettingsFollowUp> followUp)
{
    std::lock_guard lock(gLock);
    gFollowUp = std::move(followUp);
}

std::shared_ptr<ConsoleSettingsFollowUp> ConsoleSettingsFollowUp::installed()
{
    std::lock_guard lock(gLock);
    if (!gFollowUp)
        gFollowUp = std::make_shared<ConsoleSettingsFollowUp>();
    return gFollowUp;
}
