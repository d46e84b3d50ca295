#include "engine/remote/ConsoleSessionResets.h"

#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "engine/remote/AdminConsoleChannel.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/remote/RemoteChannelsControl.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"

#include <QThreadPool>

#include <mutex>

namespace {

std::mutex gLock;
std::function<void(std::function<void()>)> gBackground;

void inBackground(std::function<void()> work)
{
    std::function<void(std::function<void()>)> run;
    {
        std::lock_guard lock(gLock);
        run = gBackground;
    }
    if (run)
        run(std::move(work));
    else
        QThreadPool::globalInstance()->start(std::move(work));
}

void resetInBackground(const QString &account, const QString &profile)
{
    inBackground([account, profile] { ConsoleSessionStarter::resetRemoteForUser(account, profile); });
}

QString accountOf(const QVariantMap &signIn)
{
    const QString named = signIn.value(QStringLiteral("QuarvelUsername")).toString();
    return named.isEmpty() ? signIn.value(QStringLiteral("Username")).toString() : named;
}

} // namespace

std::mutex &ConsoleSessionResets::sLock = gLock;
std::function<void(std::function<void()>)> &ConsoleSessionResets::sBackground = gBackground;

void ConsoleSessionResets::checkForRemoteManageIpChange(const QVariantMap &signIn, const QString &profile)
{
    const QString account = accountOf(signIn);
    if (account.isEmpty() || profile.isEmpty())
        return;
    const QString server = signIn.value(QStringLiteral("remote_manage_server_https")).toString();
    if (const auto session = UserDS::userDsObject()->connChannelForProfile(profile)) {
        if (session->userName() == account && session->serverIP() != server)
            resetPropagationAndRemoteManageChannels(account, profile);
    } else {
        remoteTrace(QStringLiteral("Creating connected channel from Reset Method for user %1 profile %2 \n").arg(account, profile));
        resetInBackground(account, profile);
    }
    const auto services = RemoteEngineServices::installed();
    if (!services || !services->validateUser(signIn))
        return;
    followAdminServer(signIn, account, profile);
}

void ConsoleSessionResets::followAdminServer(const QVariantMap &signIn, const QString &account, const QString &profile)
{
    const QString named = signIn.value(QStringLiteral("ParentAccount")).toString();
    const QString parent = signIn.contains(QStringLiteral("ParentAccount")) ? named : account;
    const QString server = signIn.contains(QStringLiteral("parent_remote_manage_server_https"))
                               ? signIn.value(QStringLiteral("parent_remote_manage_server_https")).toString()
                               : signIn.value(QStringLiteral("remote_manage_server_https")).toString();
    RemoteChannelsControl &control = RemoteChannelsControl::instance();
    if (const auto channel = control.adminChannelOf(parent)) {
        if (channel->serverIP() != server)
            inBackground([parent, account, profile] {
                RemoteChannelsControl::instance().resetAdminChannelForAdmin(parent, account, profile);
            });
        return;
    }
    remoteTrace(QStringLiteral("Creating Admin channel from Reset Method for user %1 profile %2 parentAccount %3\n")
                    .arg(account, profile, named));
    inBackground([account, profile] { RemoteChannelsControl::instance().startAdminChannelforUser(account, profile); });
}

void ConsoleSessionResets::resetPropagationAndRemoteManageChannels(const QString &account, const QString &profile)
{
    remoteTrace(QStringLiteral("resetPropagationAndRemoteManageChannelsForUser %1 Profile %2").arg(account, profile));
    RemoteChannelsControl::instance().stopPropagationChannelforUser(account, profile);
    resetInBackground(account, profile);
}

void ConsoleSessionResets::restartRemoteManageAfterNetworkRechability(const QString &account, const QString &profile)
{
    // One task: the admin channel's restart follows the session's.
    inBackground([account, profile] {
        ConsoleSessionStarter::resetRemoteForUser(account, profile);
        RemoteChannelsControl::instance().stopAndStartAdminChannelforUser(account, profile, QString());
    });
}
