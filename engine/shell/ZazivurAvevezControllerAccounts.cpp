// Who may act for which account over the local link: the profile-to-account record and the check
// of every message that names an account.

#include "shell/LocalMessageConnection.h"
#include "shell/ProfileAccounts.h"
#include "shell/ZazivurAvevezController.h"
#include "shell/ZazivurAvevezControllerPrivate.h"
#include "logging/ZPBackupProgressLogger.h"

namespace {

constexpr unsigned kPingMessage = 3;
constexpr unsigned kPingFromMonitor = 14;
constexpr unsigned kLogout = 15;
constexpr unsigned kAutoLogin = 20;
constexpr unsigned kNormalLogin = 21;
constexpr unsigned kCalculateSize = 41;
constexpr unsigned kStopAllChannel = 44;
constexpr unsigned kMachineDelete = 49;

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, false);
}

// The first non-empty text under one of the keys.
QString firstOf(const QVariantMap &data, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString value = data.value(QString::fromLatin1(key)).toString();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString accountNamedIn(const QVariantMap &data)
{
    return firstOf(data, {"quarvelUserName", "userName", "UserName", "Username"});
}

} // namespace

ProfileAccounts &ZazivurAvevezController::profileAccounts()
{
    std::lock_guard lock(d->profileAccountsLock);
    if (!d->profileAccounts)
        d->profileAccounts = std::make_unique<ProfileAccounts>();
    return *d->profileAccounts;
}

bool ZazivurAvevezController::mayActForAccount(const IPCMessage &message, unsigned code,
                                               const QVariantMap &data)
{
    const auto *connection = dynamic_cast<const LocalMessageConnection *>(message.connection.get());
    // Messages the engine hands itself, and in-process test clients, are not a peer's.
    if (!connection)
        return true;
    const std::optional<uid_t> peer = connection->peerUid();
    const bool root = peer && *peer == 0;
    QString profile = firstOf(data, {"profileName", "Profile", "ProfileName", "profile"});
    if (profile.isEmpty())
        profile = connection->peerUserName();
    const QString account = accountNamedIn(data);
    const auto refuse = [&](const QString &why) {
        trace(QStringLiteral("Refused %1 for account \"%2\" on profile \"%3\" from uid %4: %5")
                  .arg(message.type, account, profile,
                       peer ? QString::number(*peer) : QStringLiteral("unknown"), why));
        return false;
    };

    if (code == kLogout) {
        profileAccounts().signOut(profile);
        return true;
    }
    if (code == kAutoLogin || code == kNormalLogin) {
        const QString why = profileAccounts().signIn(profile, account);
        if (why.isEmpty())
            return true;
        // Root's applications may sign any profile in; the record only ever holds checked sign-ins.
        if (root)
            return true;
        return refuse(why);
    }
    // These act on a whole account: a peer names the account its profile signed in with.
    const bool accountWide = code == kCalculateSize || code == kStopAllChannel || code == kMachineDelete;
    if (!root && account.isEmpty() && accountWide)
        return refuse(QStringLiteral("the message names no account"));
    // Their handlers read the account under different keys, so every key must name the same one.
    if (!root && accountWide) {
        for (const char *key : {"quarvelUserName", "userName", "UserName", "Username"}) {
            const QString named = data.value(QString::fromLatin1(key)).toString();
            if (!named.isEmpty() && named != account)
                return refuse(QStringLiteral("the message names two accounts"));
        }
    }
    if (root || account.isEmpty())
        return true;
    if (!peer)
        return refuse(QStringLiteral("the peer is unknown"));
    // The peer, the profile and the account together: the profile signed in with the account, and the
    // peer is the user the profile was when it did.
    const std::optional<ProfileAccounts::Entry> entry = profileAccounts().entryOf(profile);
    if (profileAccounts().owns(profile, account) && entry && entry->uid == *peer)
        return true;
    return refuse(code == kPingMessage || code == kPingFromMonitor
                      ? QStringLiteral("the profile has not signed in with that account")
                      : QStringLiteral("the account is not the one the profile signed in with"));
}
