#include "engine/remote/PropagatedDataPulls.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/NotificationCenter.h"
#include "engine/remote/AdminConsoleChannel.h"
#include "engine/remote/ConsoleParentPolicy.h"
#include "engine/remote/ConsolePropagatedItems.h"
#include "engine/remote/PollReply.h"
#include "engine/remote/PropagationChannel.h"
#include "engine/remote/PropagationChannels.h"
#include "engine/remote/RemoteChannelsControl.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteTrace.h"

#include <thread>

PropagatedDataPulls &PropagatedDataPulls::instance()
{
    static PropagatedDataPulls pulls;
    return pulls;
}

PropagatedDataPulls::PropagatedDataPulls(bool networkReachable)
    : mReachable(networkReachable), mPoster(PollingChannel::defaultPoster())
{
    mHooks.run = [](std::function<void()> work) {
        std::thread([work = std::move(work)] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            work();
        }).detach();
    };
    mHooks.applyAccount = [](const QString &account, const QString &text, const QString &profile) {
        ConsolePropagatedItems(account, false).applyTotal(text, profile);
    };
    mHooks.applyAdmin = [](const QString &parent, const QString &text, const QString &sub, const QString &profile) {
        ConsoleParentPolicy(parent).applyDocument(text, sub, profile);
    };
    mHooks.pushToPersistence = [](const QStringList &profiles) {
        ConsolePropagatedItems::updatePropagationDataToPersistentforProfiles(profiles);
    };
}

void PropagatedDataPulls::networkReachability(const QVariantMap &info)
{
    const QVariant value = info.value(QStringLiteral("Rechability"));
    const bool reachable = value.toInt() == 1 || (value.typeId() == QMetaType::Bool && value.toBool());
    remoteTrace(QStringLiteral("networkReachability:%1  self.isNetworkRechable:%2 ").arg(reachable ? 1 : 0).arg(mReachable ? 1 : 0));
    if (reachable) {
        const bool was = mReachable.exchange(true);
        if (!was)
            gate(false, mAwake);
    } else {
        mReachable = false;
    }
    // The channels follow the network as the sessions do.
    for (const auto &channel : RemoteChannelsControl::instance().adminChannels())
        channel->setRemoteReachability(reachable);
    for (const auto &channel : PropagationChannels::instance().channels())
        channel->setRemoteReachability(reachable);
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("NetworkReachbilityNotificationForRemote"), nullptr, info);
}

void PropagatedDataPulls::receiveWakeNotification()
{
    remoteTrace(QStringLiteral("Recieved wake notification:%1 ").arg(QStringLiteral("PrepareForSleep")));
    if (!mAwake)
        gate(mReachable, false);
    mAwake = true;
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("MachineSleepWakeNotificationForRemote"), nullptr,
                                                         {{QStringLiteral("awake"), true}});
}

void PropagatedDataPulls::receiveSleepNotification()
{
    remoteTrace(QStringLiteral("Recieved sleep notification:%1 ").arg(QStringLiteral("PrepareForSleep")));
    mAwake = false;
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("MachineSleepWakeNotificationForRemote"), nullptr,
                                                         {{QStringLiteral("awake"), false}});
}

void PropagatedDataPulls::gate(bool reachable, bool awake)
{
    if (reachable && awake)
        return;
    if (!mReachable)
        return;
    mHooks.run([this, reachable, awake] {
        remoteTrace(QStringLiteral("PULL PERSISTENCE DATA ON NETWORK RECHABILITY:%1 OR Machine Awake:%2").arg(reachable ? 1 : 0).arg(awake ? 1 : 0));
        pullPropagatedDataForAllUsersAndPropfiles();
    });
}

QMap<QString, PropagatedDataPulls::AccountEntry> PropagatedDataPulls::accountsToPull()
{
    QMap<QString, AccountEntry> entries;
    QSet<QString> webSocketAccounts;
    const auto sessions = UserDS::userDsObject()->profileConnChannels();
    remoteTrace(QStringLiteral("Fetching accounts to pull account propagated data after network connectivity for accounts on profiles %1")
                    .arg(sessions.keys().join(QLatin1Char(','))));
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        const auto &session = it.value();
        if (!session)
            continue;
        const QString account = session->userName();
        if (entries.contains(account)) {
            entries[account].profiles.append(it.key());
            continue;
        }
        if (webSocketAccounts.contains(account))
            continue;
        if (session->serverIP().isEmpty() || session->serverTime().isEmpty()) {
            remoteTrace(QStringLiteral("Fetching accounts to pull account propagated data after network connectivity failed as ST/Ip not "
                                       "available for account %1 on profile %2")
                            .arg(account, it.key()));
            continue;
        }
        // Web-socket accounts are not pulled here: their sessions restart on network return.
        if (!session->shouldFollowPollingFlow()) {
            webSocketAccounts.insert(account);
            continue;
        }
        entries.insert(account, {session->serverIP(), session->serverTime(), {it.key()}});
    }
    return entries;
}

void PropagatedDataPulls::pullAccounts()
{
    const auto entries = accountsToPull();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        remoteTrace(QStringLiteral("Pulling account propagated data after network connectivity for user %1").arg(it.key()));
        const QString channel = PollingChannel::escaped(ZPUtility::modifyZephaneUserName(it.key()) + QStringLiteral("_prop_serv"));
        URLError error;
        const auto data = PollReply::fileData(mPoster(PollingChannel::url(it->server, RemoteConnectionFormat::serverPort(), QStringLiteral("sub")),
                                           QStringLiteral("?cname=%1&seq=1&ps=1&st=%2").arg(channel, it->serverTime), &error));
        if (!error.isNull())
            remoteTrace(QStringLiteral("pullAccountPropagatedDataForUserDetails \t\t\tUser: %1 Reason:%2")
                            .arg(it.key(), error.localizedDescription()));
        if (!data)
            continue;
        for (const QString &profile : it->profiles)
            mHooks.applyAccount(it.key(), *data, profile);
    }
}

void PropagatedDataPulls::pullAdmins()
{
    for (const auto &channel : RemoteChannelsControl::instance().adminChannels()) {
        const QString parent = channel->parentAccountName();
        const QString token = channel->serverTime();
        // The token is a credential: the line says only whether there is one.
        remoteTrace(QStringLiteral("Attempting to pull admin data after network connectivity for parent account %1 ST %2")
                        .arg(parent, token.isEmpty() ? QString() : QStringLiteral("<token>")));
        if (token.isEmpty()) {
            remoteTrace(QStringLiteral("Pulling admin data after network connectivity failed ad ST not available for parent account %1").arg(parent));
            continue;
        }
        // Without the channel's server there is nobody to ask.
        if (channel->serverIP().isEmpty())
            continue;
        const QString name = PollingChannel::escaped(parent + QStringLiteral("_master_prop_serv_grp"));
        URLError error;
        const auto data = PollReply::fileData(mPoster(PollingChannel::url(channel->serverIP(), RemoteConnectionFormat::serverPort(), QStringLiteral("sub")),
                                           QStringLiteral("?cname=%1&seq=1&st=%2&ps=1").arg(name, token), &error));
        if (!error.isNull())
            remoteTrace(QStringLiteral("pullAdminPropagatedDataAndUpdateAllSubAccountsOfParentAccount \t\t\tparentAccount: %1 Reason:%2")
                            .arg(parent, error.localizedDescription()));
        if (!data)
            continue;
        const auto registry = UserDS::userDsObject();
        for (const QString &sub : registry->addedSubAccountsForParentAccount(parent))
            for (const QString &profile : registry->profilesForSubAccount(sub))
                mHooks.applyAdmin(parent, *data, sub, profile);
    }
}

void PropagatedDataPulls::pullPropagatedDataForAllUsersAndPropfiles()
{
    pullAccounts();
    pullAdmins();
    mHooks.pushToPersistence(UserDS::userDsObject()->profileConnChannels().keys());
}
