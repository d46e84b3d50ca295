#include "remote/ConsoleSessionStarter.h"

#include "account/ZPUtility.h"
#include "foundation/ProfileFiles.h"
#include "foundation/UserDS.h"
#include "platform/SystemLocations.h"
#include "platform/ZPLocalizedString.h"
#include "remote/ConsoleSession.h"
#include "remote/RemoteTrace.h"
#include "remote/ServerTimeClock.h"

#include <mutex>

namespace {

const QString kServerKey = QStringLiteral("remote_manage_server_https");

// One reset at a time, so two sign-ins in a row never leave two sessions for a profile.
std::mutex &resetLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

QVariantMap ConsoleSessionStarter::lastSignIn(const QString &profile)
{
    const QString path = SystemLocations::expandTildeForProfile(ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), profile);
    return ProfileFiles::readDictionary(path, profile);
}

void ConsoleSessionStarter::resetRemoteOnLogin(const QString &account, const QString &profile)
{
    const auto current = UserDS::userDsObject()->connChannelForProfile(profile);
    if (current && current->userName() == account) {
        if (lastSignIn(profile).value(kServerKey).toString() == current->serverIP())
            return;
        remoteTrace(QStringLiteral("resetRemoteOnLoginForUser %1 profile %2\n").arg(account, profile));
    } else {
        remoteTrace(QStringLiteral("resetRemoteOnLoginForUser (Different User Case On normal login) %1 profile %2\n")
                        .arg(account, profile));
    }
    resetRemoteForUser(account, profile);
}

std::shared_ptr<ConsoleSession> ConsoleSessionStarter::resetRemoteForUser(const QString &account, const QString &profile)
{
    std::lock_guard guard(resetLock());
    UserDS *registry = UserDS::userDsObject();
    if (const auto previous = registry->connChannelForProfile(profile)) {
        remoteTrace(QStringLiteral("resetRemoteForUser stopping and removing previous connected channel"));
        previous->setStopOperation(true);
        registry->removeConnChannelsforProfile(profile);
    }
    const QVariantMap signIn = lastSignIn(profile);
    if (!signIn.value(QStringLiteral("isVorn")).toBool() || signIn.value(QStringLiteral("Username")).toString() != account)
        return nullptr;
    const QString server = signIn.value(kServerKey).toString();
    if (server.isEmpty()) {
        remoteTrace(QStringLiteral("Remote Manage server  not found (is new flow ) for user %1 profile %2").arg(account, profile));
        return nullptr;
    }
    const QString password = signIn.value(QStringLiteral("Password")).toString();
    // A clock of its own fetches the first token; the session's clock takes it from there.
    ServerTimeClock first({account, profile, password, ZPUtility::machineIDForRemoteMange()},
                          !ZPUtility::shouldFollowPollingFlowForUser(account, profile));
    if (!first.resetServerTime()) {
        remoteTrace(QStringLiteral("Getting exception while fetching ST for remote access on login,etc.. \t\t\tUser: %1 Profile: %2 Reason: %3")
                        .arg(account, profile, QStringLiteral("no token")));
        return nullptr;
    }
    const auto session = ConsoleSession::create();
    registry->addConnChannel(session, profile);
    session->setParams({{QStringLiteral("userName"), account},
                        {QStringLiteral("profileName"), profile},
                        {kServerKey, server},
                        {QStringLiteral("passwd"), password},
                        // The console's own disable arrives as an order on the session.
                        {QStringLiteral("disableState"), false},
                        {QStringLiteral("parentName"), signIn.value(QStringLiteral("ParentAccount")).toString().toLower()},
                        {QStringLiteral("RemoteServerTime"), first.getServerTime()}});
    return session;
}
