#include "remote/ConsoleSessionResets.h"

#include "foundation/ConnectedChannels.h"
#include "foundation/UserDS.h"
#include "remote/ConsoleSessionStarter.h"
#include "remote/RemoteEngineServices.h"
#include "remote/RemoteTrace.h"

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

void ConsoleSessionResets::setBackground(std::function<void(std::function<void()>)> run)
{
    std::lock_guard lock(gLock);
    gBackground = std::move(run);
}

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
    const QString parent = signIn.value(QStringLiteral("ParentAccount"), account).toString();
    const QString parentServer = signIn.value(QStringLiteral("parent_remote_manage_server_https"), server).toString();
    remoteTrace(QStringLiteral("Admin channel of parent account %1 (server %2) for user %3 profile %4 is not served here")
                    .arg(parent, parentServer, account, profile));
}

void ConsoleSessionResets::resetPropagationAndRemoteManageChannels(const QString &account, const QString &profile)
{
    remoteTrace(QStringLiteral("resetPropagationAndRemoteManageChannelsForUser %1 Profile %2").arg(account, profile));
    resetInBackground(account, profile);
}

void ConsoleSessionResets::restartRemoteManageAfterNetworkRechability(const QString &account, const QString &profile)
{
    resetInBackground(account, profile);
}
