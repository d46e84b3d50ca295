#include "engine/remote/RemoteChannelsControl.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/DomainResponseHandler.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/AdminChannelToken.h"
#include "engine/remote/AdminConsoleChannel.h"
#include "engine/remote/ConsoleAccountStatus.h"
#include "engine/remote/ConsoleParentPolicy.h"
#include "engine/remote/ConsolePropagatedItems.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/remote/LastSignInFile.h"
#include "engine/remote/PollReply.h"
#include "engine/remote/PropagatedDataPull.h"
#include "engine/remote/PropagationChannel.h"
#include "engine/remote/PropagationChannels.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/RemoteTrace.h"
#include "common/utility/urlEncode.h"

#include <QFileInfo>

#include <exception>
#include <thread>

RemoteChannelsControl &RemoteChannelsControl::instance()
{
    static RemoteChannelsControl control;
    return control;
}

RemoteChannelsControl::RemoteChannelsControl() : mPoster(PollingChannel::defaultPoster())
{
    setTokenFetch(nullptr);
}

PollingChannel::Poster RemoteChannelsControl::poster() const
{
    std::lock_guard lock(mLock);
    return mPoster;
}

void RemoteChannelsControl::setTokenFetch(TokenFetch fetch)
{
    if (!fetch)
        fetch = [](const QString &account, const QString &password, const QString &parent,
                   AdminChannelToken::Outcome *outcome) {
            return AdminChannelToken::fetch(account, password, parent, outcome);
        };
    std::lock_guard lock(mLock);
    mTokenFetch = std::move(fetch);
}

QString RemoteChannelsControl::adminServerOf(const QVariantMap &signIn)
{
    const QString parent = signIn.value(QStringLiteral("parent_remote_manage_server_https")).toString();
    return !parent.isEmpty() ? parent : signIn.value(QStringLiteral("remote_manage_server_https")).toString();
}

QList<std::shared_ptr<AdminConsoleChannel>> RemoteChannelsControl::adminChannels() const
{
    std::lock_guard lock(mLock);
    return mAdminChannels;
}

std::shared_ptr<AdminConsoleChannel> RemoteChannelsControl::adminChannelOf(const QString &parent) const
{
    std::lock_guard lock(mLock);
    for (const auto &channel : mAdminChannels)
        if (channel->parentAccountName() == parent)
            return channel;
    return nullptr;
}

QString RemoteChannelsControl::parentOfSubAccount(const QString &account)
{
    const auto table = UserDS::userDsObject()->adminUsers();
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (it.value().contains(account))
            return it.key();
    return {};
}

void RemoteChannelsControl::startAdminChannel(const QStringList &profiles)
{
    if (ConsoleSessionStarter::isDaemonStartedWithin5mins())
        return;
    if (!DomainResponseHandler::isValidResponse()) {
        ZPLogger::logDaemonTrace(QStringLiteral("Proxy Failure:start admin chanel failed"));
        return;
    }
    for (const QString &profile : profiles) {
        const QVariantMap signIn = LastSignInFile::read(profile);
        if (!signIn.value(QStringLiteral("isVorn")).toBool())
            continue;
        const QString account = signIn.value(QStringLiteral("Username")).toString();
        if (!ZPUtility::shouldFollowPollingFlowForUser(account, profile)) {
            remoteTrace(QStringLiteral("Skipping admin channel for user %1 profile %2 (new flow)").arg(account, profile));
            continue;
        }
        if (ConsoleSessionStarter::isAdopted(account)) {
            ZPLogger::logDaemonTrace(QStringLiteral("Machine adopted. Hence, not started Admin channel  for user : %1 ").arg(account));
            continue;
        }
        try {
            if (!startForProfile(Road::EngineStart, account, profile, signIn))
                break;
        } catch (const std::exception &e) {
            remoteTrace(
                QStringLiteral(
                    "Getting exception while fetching ST for admin access on daemon start. \t\t\tUser: %1 "
                    "Profile: %2 Reason: %3")
                    .arg(account, profile, QString::fromUtf8(e.what())));
        }
    }
}

void RemoteChannelsControl::startAdminChannelforUser(const QString &account, const QString &profile)
{
    const QVariantMap signIn = LastSignInFile::read(profile);
    if (!signIn.value(QStringLiteral("isVorn")).toBool())
        return;
    if (ConsoleSessionStarter::isAdopted(account)) {
        ZPLogger::logDaemonTrace(QStringLiteral("Machine adopted. Hence, not started Admin channel  for user : %1 ").arg(account));
        return;
    }
    if (!ZPUtility::shouldFollowPollingFlowForUser(account, profile)) {
        remoteTrace(QStringLiteral("(startAdminChannelforUser) Skipping admin channel for user %1 profile %2 (new flow)").arg(account, profile));
        return;
    }
    if (!DomainResponseHandler::isValidResponse()) {
        ZPLogger::logDaemonTrace(QStringLiteral("Proxy Failure:start admin chanel failed"));
        return;
    }
    try {
        startForProfile(Road::Login, account, profile, signIn);
    } catch (const std::exception &e) {
        remoteTrace(QStringLiteral(
                        "Getting exception while fetching ST for admin access on login,etc... \t\t\tUser: %1 "
                        "Profile: %2 Reason: %3")
                        .arg(account, profile, QString::fromUtf8(e.what())));
    }
}

bool RemoteChannelsControl::startForProfile(Road road, const QString &given, const QString &profile, const QVariantMap &signIn)
{
    const QString parent = ConsoleSessionStarter::businessNameOf(signIn);
    if (parent.isEmpty())
        return true;
    const QString account = road == Road::EngineStart ? signIn.value(QStringLiteral("Username")).toString() : given;
    TokenFetch fetch;
    {
        std::lock_guard lock(mLock);
        fetch = mTokenFetch;
    }
    AdminChannelToken::Outcome met;
    const auto reply = fetch(signIn.value(QStringLiteral("Username")).toString(),
                             signIn.value(QStringLiteral("Password")).toString(), parent, &met);
    // The reply carries the token: only its size is traced.
    remoteTrace(
        (road == Road::EngineStart
             ? QStringLiteral(
                   "Fetching ST data for admin access on daemon start:  \t\t\tUser: %1 Profile: %2 ::: %3 | "
                   "error while fetching from server : %4 | | error while parsing : %5")
             : QStringLiteral(
                   "Fetching ST data for admin access on login,etc..:  \t\t\tUser: %1 Profile: %2 ::: %3 | "
                   "error while fetching from server : %4 | error while parsing : %5"))
            .arg(account, profile, QStringLiteral("%1 bytes").arg(met.bytes))
            .arg(met.errorCode)
            .arg(met.parseError));
    const QString server = adminServerOf(signIn);
    if (server.isEmpty()) {
        remoteTrace((road == Road::EngineStart
                         ? QStringLiteral("No admin ip observed for enterprise account on daemon start, subAccount %1, Parent Account %2, profile %3")
                         : QStringLiteral("No admin ip observed for enterprise account on login,etc..,  subAccount %1, Parent Account %2, profile %3"))
                        .arg(account, parent, profile));
        return true;
    }
    const QString token = RemoteLoginToken::tokenOf(reply);
    if (token.isEmpty())
        return true;
    const QString port = RemoteConnectionFormat::serverPort();
    pullAdminPropagationData(account, server, token, profile, port, parent, false);

    UserDS *registry = UserDS::userDsObject();
    if (registry->adminUsers().contains(parent)) {
        registry->addSubaccountName(account, profile, parent);
        ConsoleAccountStatus::sendAlertStatusOnOverInstallation(account, profile);
        ConsoleAccountStatus::sendLastActivityStatus(QString(), account, profile);
        return road != Road::EngineStart;
    }
    registry->addSubaccountName(account, profile, parent);
    remoteTrace(QStringLiteral("AdminConsoleChannel started with new HTTPS flow with https ip %1 for admin account %2").arg(server, parent));
    const ChannelParams params(account, profile, server, port, ZPUtility::machineIDForRemoteMange(), ZPUtility::machineName(), QString(), server);
    auto channel = std::make_shared<AdminConsoleChannel>(params, parent);
    {
        std::lock_guard lock(mLock);
        channel->setPoster(mPoster);
    }
    channel->initializeObervers();
    channel->adminPropagationServerTime(token);
    {
        std::lock_guard lock(mLock);
        mAdminChannels.append(channel);
    }
    channel->start();
    ConsoleAccountStatus::sendAlertStatusOnOverInstallation(account, profile);
    return true;
}

void RemoteChannelsControl::release(std::shared_ptr<AdminConsoleChannel> channel)
{
    if (!channel)
        return;
    channel->setStopOperation(true);
    // Its loop may still be inside a request: it is let go on a thread of its own, kept
    // until it ends.
    mReleases.run([c = std::move(channel)]() mutable { c.reset(); });
}

bool RemoteChannelsControl::stopAdminChannelForUser(const QString &account, const QString &profile)
{
    const QString parent = parentOfSubAccount(account);
    if (parent.isEmpty())
        return false;
    UserDS::userDsObject()->removeSubaccountNameForProfileForParentAccount(account, profile, parent);
    return stopAdminChannelOfParent(parent);
}

bool RemoteChannelsControl::stopAdminChannelForUser(const QString &account)
{
    const QString parent = parentOfSubAccount(account);
    if (parent.isEmpty())
        return false;
    UserDS::userDsObject()->removeSubaccountNameForParentAccount(account, parent);
    return stopAdminChannelOfParent(parent);
}

bool RemoteChannelsControl::stopAdminChannelOfParent(const QString &parent)
{
    if (UserDS::userDsObject()->adminUsers().contains(parent))
        return false;
    std::shared_ptr<AdminConsoleChannel> stopped;
    {
        std::lock_guard lock(mLock);
        for (qsizetype i = 0; i < mAdminChannels.size(); ++i)
            if (mAdminChannels.at(i)->parentAccountName() == parent) {
                stopped = mAdminChannels.takeAt(i);
                break;
            }
    }
    const bool any = stopped != nullptr;
    release(std::move(stopped));
    return any;
}

void RemoteChannelsControl::stopAndStartAdminChannelforUser(const QString &account, const QString &profile,
                                                            const QString &previous)
{
    std::this_thread::sleep_for(mRestartPause);
    if (!previous.isEmpty())
        stopAdminChannelForUser(previous, profile);
    startAdminChannelforUser(account, profile);
}

void RemoteChannelsControl::resetAdminChannelForAdmin(const QString &parent, const QString &subAccount, const QString &profile)
{
    remoteTrace(QStringLiteral("resetAdminChannelForAdmin %1 SubAccount = %2 Profile %3").arg(parent, subAccount, profile));
    UserDS *registry = UserDS::userDsObject();
    const QSet<QString> subs = registry->addedSubAccountsForParentAccount(parent);
    registry->removeAdminUser(parent);
    std::shared_ptr<AdminConsoleChannel> stopped;
    {
        std::lock_guard lock(mLock);
        for (qsizetype i = 0; i < mAdminChannels.size(); ++i)
            if (mAdminChannels.at(i)->parentAccountName() == parent) {
                stopped = mAdminChannels.takeAt(i);
                break;
            }
    }
    release(std::move(stopped));
    // The restarted channels read the admin server from the sub-accounts' sign-in files: they get
    // the address the given profile signed in with first.
    const QVariantMap signIn = LastSignInFile::read(profile);
    const QString server = signIn.contains(QStringLiteral("parent_remote_manage_server_https"))
                               ? signIn.value(QStringLiteral("parent_remote_manage_server_https")).toString()
                               : signIn.value(QStringLiteral("remote_manage_server_https")).toString();
    const auto services = RemoteEngineServices::installed();
    for (const QString &sub : subs)
        for (const QString &subProfile : registry->profilesForSubAccount(sub)) {
            if (services)
                services->updateLoginDetailsForUser(sub, subProfile, server);
            startAdminChannelforUser(sub, subProfile);
        }
}

void RemoteChannelsControl::pullAdminPropagationData(const QString &account, const QString &server, const QString &token,
                                                     const QString &profile, const QString &port, const QString &parent,
                                                     bool skipPropagation)
{
    (void)skipPropagation;
    PropagatedDataPull::forParent(account, server, token, profile, port, parent, poster());
}

void RemoteChannelsControl::pullLockDetailsForUser(const QString &account, const QString &profile)
{
    const QString format = ZPLocalizedString(QStringLiteral("lockDetailsPath"));
    if (format != QLatin1String("lockDetailsPath") && QFileInfo::exists(ZPLoggerSupport::stringWithFormat(format, {account})))
        return;
    const QVariantMap signIn = LastSignInFile::read(profile);
    if (!signIn.value(QStringLiteral("isVorn")).toBool() || ConsoleSessionStarter::businessNameOf(signIn).isEmpty())
        return;
    const QString parent = parentOfSubAccount(account);
    const auto channel = parent.isEmpty() ? nullptr : adminChannelOf(parent);
    if (!channel)
        return;
    const QString server = adminServerOf(signIn);
    if (server.isEmpty()) {
        remoteTrace(QStringLiteral("No admin ip 3rd"));
        return;
    }
    pullAdminPropagationData(signIn.value(QStringLiteral("Username")).toString(), server, channel->serverTime(), profile,
                             RemoteConnectionFormat::serverPort(), parent, true);
}

void RemoteChannelsControl::stopPropagationChannelforUser(const QString &account, const QString &profile)
{
    (void)profile;
    PropagationChannels::instance().stopForUser(account);
}
