#include "engine/shell/RemoteChannelsShellWiring.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/NotificationCenter.h"
#include "common/platform/SystemSleepWatcher.h"
#include "engine/remote/AdminConsoleChannel.h"
#include "engine/remote/ConsoleAccountStatus.h"
#include "engine/remote/ConsoleLocalChanges.h"
#include "engine/remote/ConsoleSessionNetworkEvents.h"
#include "engine/remote/PropagatedDataPulls.h"
#include "engine/remote/RemoteChannelsControl.h"
#include "engine/shell/ClientBindingHooks.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QThreadPool>

namespace {

// Channel starts wait for tokens and pull requests: one pool of their own, never waited for at exit.
QThreadPool *channelPool()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return pool;
}

} // namespace

void installRemoteChannelHooks(ClientBindingHooks &hooks)
{
    // Remote management switched off from the monitor ends the account's propagation channel too.
    ConsoleLocalChanges::installPropagationStop([](const QString &account, const QString &profile) {
        RemoteChannelsControl::instance().stopPropagationChannelforUser(account, profile);
    });
    hooks.pullLockDetailsForUser = [](const QString &user, const QString &profile) {
        channelPool()->start([user, profile] { RemoteChannelsControl::instance().pullLockDetailsForUser(user, profile); });
    };
    hooks.resetAdminChannelForAdmin = [](const QString &admin, const QString &sub, const QString &profile) {
        channelPool()->start([admin, sub, profile] { RemoteChannelsControl::instance().resetAdminChannelForAdmin(admin, sub, profile); });
    };
    hooks.stopPropagationChannelforUser = [](const QString &user, const QString &profile) {
        RemoteChannelsControl::instance().stopPropagationChannelforUser(user, profile);
    };
    hooks.stopAndStartAdminChannelforUser = [](const QString &user, const QString &profile, const QString &previous) {
        channelPool()->start([user, profile, previous] {
            RemoteChannelsControl::instance().stopAndStartAdminChannelforUser(user, profile, previous);
        });
    };
    // A sign-in is the account's last activity on the console's dashboard.
    hooks.sendLastActivityStatusNotificationWithErrorString = [](const QString &error, const QString &user,
                                                                 const QString &profile) {
        ConsoleAccountStatus::sendLastActivityStatus(error, user, profile);
    };
    hooks.hasAdminConsoleOperationOnOtherServer = [](const QString &admin, const QString &server) {
        for (const auto &channel : RemoteChannelsControl::instance().adminChannels())
            if (channel->parentAccountName() == admin && channel->serverIP() != server)
                return true;
        return false;
    };
}

void installRemoteChannelWatches(ZazivurAvevezController &controller)
{
    PropagatedDataPulls &pulls = PropagatedDataPulls::instance();
    // The start decided whether the network counts as reachable (a restart within five minutes
    // does without asking): a first reachable report after that pulls nothing when it was.
    pulls.setNetworkRechable(controller.isNetworkRechable());
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("NetworkReachability"), nullptr, [](const Notification &n) {
        PropagatedDataPulls::instance().networkReachability(n.userInfo);
    });
    // The pulls repost both events for the console sessions.
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("NetworkReachbilityNotificationForRemote"), nullptr,
                                                    [](const Notification &n) { ConsoleSessionNetworkEvents::networkReachability(n.userInfo); });
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("MachineSleepWakeNotificationForRemote"), nullptr, [](const Notification &n) {
        ConsoleSessionNetworkEvents::machineSleepWake(n.userInfo.value(QStringLiteral("awake")).toBool());
    });
    // The controller owns the watcher; its call-backs run on the main thread.
    auto *watcher = new SystemSleepWatcher(&controller);
    watcher->setWillSleep([] { PropagatedDataPulls::instance().receiveSleepNotification(); });
    watcher->setDidWake([] { PropagatedDataPulls::instance().receiveWakeNotification(); });
    if (!watcher->start())
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The system bus cannot be reached: no pull of propagated data on wake"), true);
}
