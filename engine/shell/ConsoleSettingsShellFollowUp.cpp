#include "engine/shell/ConsoleSettingsShellFollowUp.h"

#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "engine/foundation/UserDS.h"
#include "engine/shell/BackupTimerMessages.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/DeduplicationChecks.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/UserSessionLauncher.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/RemoteTrace.h"

namespace {

constexpr long kTag = 100;

QString text(const QVariantMap &details, const char *key)
{
    return details.value(QLatin1String(key)).toString();
}

// By its path, else by its name.
void startMonitorWith(const ConsoleSettingsShellFollowUp::MonitorStarter &start, const QString &profile)
{
    const QString path = StandardPath::standardize(ZPLocalizedString(QStringLiteral("MonitorExecPath")));
    const QString name = ZPLocalizedString(QStringLiteral("MonitorName"));
    if (!start(profile, path) && !start(profile, name))
        remoteTrace(QStringLiteral("Monitor could not be started for profile %1").arg(profile));
}

} // namespace

ConsoleSettingsShellFollowUp::ConsoleSettingsShellFollowUp(ZazivurAvevezController &controller, MonitorStarter starter)
    : mController(&controller), mStartMonitor(starter ? std::move(starter) : MonitorStarter(&UserSessionLauncher::start))
{
}

void ConsoleSettingsShellFollowUp::onMain(std::function<void(ZazivurAvevezController &)> work) const
{
    QPointer<ZazivurAvevezController> controller = mController;
    if (!controller)
        return;
    QMetaObject::invokeMethod(controller.data(), [controller, work = std::move(work)] {
        if (controller)
            work(*controller);
    });
}

void ConsoleSettingsShellFollowUp::continuousProtectionChanged(const QVariantMap &details)
{
    onMain([details](ZazivurAvevezController &c) {
        if (const auto cdp = c.vornCDPBackupController())
            cdp->receivedCDPUpdateMessageWithDetails(details);
    });
}

void ConsoleSettingsShellFollowUp::exclusionsChanged(const QVariantMap &details, bool restartDedup)
{
    onMain([details, restartDedup](ZazivurAvevezController &c) {
        const QString account = text(details, "UserName");
        const auto cdp = c.vornCDPBackupController();
        if (cdp && cdp->watchedUserName() == account && cdp->isCDPRunning())
            cdp->excludeChanged();
        if (!restartDedup)
            return;
        if (const auto enumeration = c.messageHandlers().enumeration)
            enumeration->excludeSettingsChangesObservedForDedupUserFromRemote(details);
        else
            stopBackupAndRestartEnumerationAndBackupWithDetails(
                c, {{QStringLiteral("userName"), account},
                    {QStringLiteral("profileName"), text(details, "Profile")},
                    {QStringLiteral("cancelType"), 4}});
    });
}

void ConsoleSettingsShellFollowUp::bandwidthChanged(const QVariantMap &details)
{
    onMain([details](ZazivurAvevezController &c) { receivedBandwidthThrottleChangedMessageWithDetails(c, details); });
}

void ConsoleSettingsShellFollowUp::backupTimerChanged(const QVariantMap &details)
{
    onMain([details](ZazivurAvevezController &c) {
        if (const auto timer = c.messageHandlers().backupTimer)
            timer->initiateBackupTimer(details);
    });
}

void ConsoleSettingsShellFollowUp::enumerateNow(const QString &account, const QString &profile)
{
    onMain([account, profile](ZazivurAvevezController &c) {
        if (const auto enumeration = c.messageHandlers().enumeration)
            enumeration->startEnumeration({{QStringLiteral("Username"), account},
                                           {QStringLiteral("Profile"), profile},
                                           {QStringLiteral("BackupsetType"), QStringLiteral("Online")}});
    });
}

void ConsoleSettingsShellFollowUp::deduplicationChanged(const QVariantMap &details)
{
    onMain([details](ZazivurAvevezController &c) {
        if (const auto checks = c.messageHandlers().deduplication)
            checks->deduplicationCheckMethodWithDetails(details);
    });
}

void ConsoleSettingsShellFollowUp::monitorStartChanged(const QString &, const QString &profile)
{
    onMain([profile, start = mStartMonitor](ZazivurAvevezController &c) {
        if (UserDS::userDsObject()->MonitorSocketOnProfile(profile)) {
            c.sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("UpdateLoginItem")}, {QStringLiteral("data"), QVariantMap()}},
                                   kTag, profile);
            return;
        }
        startMonitorWith(start, profile);
    });
}

void ConsoleSettingsShellFollowUp::startMonitor(const QString &profile)
{
    onMain([profile, start = mStartMonitor](ZazivurAvevezController &) { startMonitorWith(start, profile); });
}

bool ConsoleSettingsShellFollowUp::handInstallToMonitor(const QString &profile)
{
    if (!mController || !UserDS::userDsObject()->MonitorSocketOnProfile(profile))
        return false;
    onMain([profile](ZazivurAvevezController &c) {
        c.sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                                                     {QStringLiteral("ChannelType"), QStringLiteral("remoteInstall")},
                                                                     {QStringLiteral("opType"), QStringLiteral("remoteInstall")}}}},
                               kTag, profile);
    });
    return true;
}

void ConsoleSettingsShellFollowUp::install(ZazivurAvevezController &controller)
{
    ConsoleSettingsFollowUp::install(std::make_shared<ConsoleSettingsShellFollowUp>(controller));
}
