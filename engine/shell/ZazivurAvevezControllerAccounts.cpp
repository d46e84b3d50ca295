// Who may act for which account over the local link: the profile-to-account record and the check
// of every message that names an account.

#include "engine/shell/LocalMessageConnection.h"
#include "engine/shell/ProfileAccounts.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "engine/shell/ZazivurAvevezControllerPrivate.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace {

constexpr unsigned kPingMessage = 3;
constexpr unsigned kPingFromMonitor = 14;
constexpr unsigned kLogout = 15;
constexpr unsigned kAutoLogin = 20;
constexpr unsigned kNormalLogin = 21;
constexpr unsigned kSaveRootDeviceInfo = 31;
constexpr unsigned kCalculateSize = 41;
constexpr unsigned kStopAllChannel = 44;
constexpr unsigned kMachineDelete = 49;
constexpr unsigned kSendFailureErrorReport = 55;

// Every key under which a handler reads the account, and the profile, of a message.
constexpr std::initializer_list<const char *> kAccountKeys{"quarvelUserName", "userName", "UserName",
                                                            "Username"};
constexpr std::initializer_list<const char *> kProfileKeys{"profileName", "Profile", "ProfileName", "profile"};

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, false);
}

// The one text the keys name; empty when none does. `clash` is set when two keys name different
// texts: the check would read one and a handler another.
QString namedUnder(const QVariantMap &data, std::initializer_list<const char *> keys, bool *clash = nullptr)
{
    QString named;
    for (const char *key : keys) {
        const QString value = data.value(QString::fromLatin1(key)).toString();
        if (value.isEmpty())
            continue;
        if (named.isEmpty())
            named = value;
        else if (value != named && clash)
            *clash = true;
    }
    return named;
}

QString profileNamedIn(const QVariantMap &data, const LocalMessageConnection &connection, bool *clash = nullptr)
{
    const QString named = namedUnder(data, kProfileKeys, clash);
    return named.isEmpty() ? connection.peerUserName() : named;
}

} // namespace

ProfileAccounts &ZazivurAvevezController::profileAccounts()
{
    return *sharedProfileAccounts();
}

std::shared_ptr<ProfileAccounts> ZazivurAvevezController::sharedProfileAccounts()
{
    std::lock_guard lock(d->profileAccountsLock);
    if (!d->profileAccounts)
        d->profileAccounts = std::make_shared<ProfileAccounts>();
    return d->profileAccounts;
}

ZazivurAvevezController::AccountCheck ZazivurAvevezController::mayActForAccount(const IPCMessage &message,
                                                                                unsigned code,
                                                                                const QVariantMap &data)
{
    const auto *connection = dynamic_cast<const LocalMessageConnection *>(message.connection.get());
    // Messages the engine hands itself, and in-process test clients, are not a peer's.
    if (!connection)
        return AccountCheck::Allow;
    const std::optional<uid_t> peer = connection->peerUid();
    const bool root = peer && *peer == 0;
    bool twoProfiles = false;
    bool twoAccounts = false;
    const QString profile = profileNamedIn(data, *connection, &twoProfiles);
    const QString account = namedUnder(data, kAccountKeys, &twoAccounts);
    const auto refuse = [&](const QString &why) {
        trace(QStringLiteral("Refused %1 for account \"%2\" on profile \"%3\" from uid %4: %5")
                  .arg(message.type, account, profile,
                       peer ? QString::number(*peer) : QStringLiteral("unknown"), why));
        return AccountCheck::Refuse;
    };

    if (code == kLogout) {
        profileAccounts().signOut(profile);
        return AccountCheck::Allow;
    }
    if (root) {
        // Root's applications may sign any profile in; the record still holds only sign-ins the
        // service accepted, checked away from this thread.
        if (code == kAutoLogin || code == kNormalLogin)
            recordSignInLater(profile, account);
        return AccountCheck::Allow;
    }
    if (!peer)
        return refuse(QStringLiteral("the peer is unknown"));
    // The check and the handler must read the same names, whichever key a handler reads.
    if (twoProfiles)
        return refuse(QStringLiteral("the message names two profiles"));
    if (twoAccounts)
        return refuse(QStringLiteral("the message names two accounts"));
    // The peer, the profile and the account together: the profile signed in with the account, and
    // the peer is the user the profile was when it did.
    const auto actsFor = [&](const QString &named) {
        const std::optional<ProfileAccounts::Entry> entry = profileAccounts().entryOf(profile);
        return profileAccounts().owns(profile, named) && entry && entry->uid == *peer;
    };
    if (code == kAutoLogin || code == kNormalLogin) {
        if (account.isEmpty())
            return refuse(QStringLiteral("the sign-in names no account"));
        return actsFor(account) ? AccountCheck::Allow : AccountCheck::CheckSignIn;
    }
    if (code == kSaveRootDeviceInfo) {
        // The machine-wide device file holds one entry per account: a peer writes only its own.
        const QVariant info = data.value(QStringLiteral("DeviceInfo"));
        if (info.typeId() != QMetaType::QVariantMap || info.toMap().isEmpty())
            return refuse(QStringLiteral("the message holds no device information"));
        const QStringList named = info.toMap().keys();
        for (const QString &entry : named) {
            if (!actsFor(entry))
                return refuse(QStringLiteral("the device information names account \"%1\", not the one the "
                                             "profile signed in with")
                                  .arg(entry));
        }
        return AccountCheck::Allow;
    }
    // These act on a whole account: a peer names the account its profile signed in with.
    const bool accountWide = code == kCalculateSize || code == kStopAllChannel || code == kMachineDelete ||
                             code == kSendFailureErrorReport;
    if (account.isEmpty())
        return accountWide ? refuse(QStringLiteral("the message names no account")) : AccountCheck::Allow;
    // The monitor usually starts before the application signs in: its binding waits for that.
    if (code == kPingFromMonitor && !actsFor(account))
        return AccountCheck::AwaitSignIn;
    if (!actsFor(account))
        return refuse(code == kPingMessage
                          ? QStringLiteral("the profile has not signed in with that account")
                          : QStringLiteral("the account is not the one the profile signed in with"));
    // Ending the account's console sessions and deleting the computer stop every profile's work for
    // the account: only when no other user's profile signed in with it.
    if ((code == kStopAllChannel || code == kMachineDelete) &&
        !profileAccounts().isAccountOnlyOf(account, *peer))
        return refuse(QStringLiteral("another user's profile signed in with that account too"));
    return AccountCheck::Allow;
}

std::optional<QStringList> ZazivurAvevezController::profilesMachineDeleteReaches(const IPCMessage &message,
                                                                                const QVariantMap &data,
                                                                                const QString &account)
{
    const auto *connection = dynamic_cast<const LocalMessageConnection *>(message.connection.get());
    if (!connection)
        return std::nullopt;
    // A user who knows the account's password must not remove what another user's profile keeps
    // of it without having signed in with it.
    QStringList profiles = profileAccounts().profilesOf(account);
    const QString sender = profileNamedIn(data, *connection);
    if (!sender.isEmpty() && !profiles.contains(sender))
        profiles.append(sender);
    return profiles;
}

void ZazivurAvevezController::recordSignInLater(const QString &profile, const QString &account)
{
    if (profile.isEmpty() || account.isEmpty())
        return;
    QPointer<ZazivurAvevezController> owner(this);
    QThreadPool::globalInstance()->start([owner, accounts = sharedProfileAccounts(), profile, account] {
        if (const QString why = accounts->signIn(profile, account); !why.isEmpty()) {
            trace(QStringLiteral("Profile \"%1\" is not recorded as signed in with \"%2\": %3")
                      .arg(profile, account, why));
            return;
        }
        QMetaObject::invokeMethod(
            owner.data(),
            [owner] {
                if (owner)
                    owner->retryBindingsAwaitingSignIn();
            },
            Qt::QueuedConnection);
    });
}

void ZazivurAvevezController::awaitSignIn(const IPCMessage &message)
{
    const auto *connection = dynamic_cast<const LocalMessageConnection *>(message.connection.get());
    bool known = false;
    d->awaitingSignIn.removeIf([&](const PrivateState::AwaitingSignIn &entry) {
        const auto alive = entry.connection.lock();
        known = known || alive == message.connection;
        return !alive || alive == message.connection;
    });
    d->awaitingSignIn.append({message.connection, message.type, message.data});
    // Said once per connection: the binding is checked again at every sign-in.
    if (!known && !d->retryingBindings && connection) {
        const QVariantMap data = message.data.toMap();
        trace(QStringLiteral("%1 for account \"%2\" on profile \"%3\" from uid %4 waits until the profile "
                             "signs in with that account")
                  .arg(message.type, namedUnder(data, kAccountKeys), profileNamedIn(data, *connection),
                       connection->peerUid() ? QString::number(*connection->peerUid())
                                             : QStringLiteral("unknown")));
    }
}

void ZazivurAvevezController::retryBindingsAwaitingSignIn()
{
    const QList<PrivateState::AwaitingSignIn> waiting = std::exchange(d->awaitingSignIn, {});
    d->retryingBindings = true;
    for (const PrivateState::AwaitingSignIn &entry : waiting) {
        // One that still may not bind waits again, quietly.
        if (auto connection = entry.connection.lock())
            didReceiveIPCMessage({entry.type, entry.data, std::move(connection)});
    }
    d->retryingBindings = false;
}

bool ZazivurAvevezController::holdWhileSignInIsChecked(const IPCMessage &message)
{
    const auto *connection = dynamic_cast<const LocalMessageConnection *>(message.connection.get());
    if (!connection || !connection->peerUid())
        return false;
    const auto pending = d->signInChecks.find(*connection->peerUid());
    if (pending == d->signInChecks.end())
        return false;
    pending->append(message);
    return true;
}

void ZazivurAvevezController::checkSignInThenDispatch(const IPCMessage &message, const QVariantMap &data)
{
    const auto *connection = dynamic_cast<const LocalMessageConnection *>(message.connection.get());
    const uid_t peer = *connection->peerUid();
    const QString profile = profileNamedIn(data, *connection);
    const QString account = namedUnder(data, kAccountKeys);
    // What the same user sends meanwhile waits, in order: nothing of theirs runs before the binding
    // it may need is decided.
    d->signInChecks.insert(peer, {});
    QPointer<ZazivurAvevezController> owner(this);
    QThreadPool::globalInstance()->start([owner, accounts = sharedProfileAccounts(), message, profile, account,
                                          peer] {
        const QString why = accounts->signIn(profile, account);
        QMetaObject::invokeMethod(
            owner.data(),
            [owner, message, profile, account, peer, why] {
                if (!owner)
                    return;
                const QList<IPCMessage> waiting = owner->d->signInChecks.take(peer);
                if (why.isEmpty()) {
                    owner->dispatchMessage(message, messageEnum(message.type), message.data.toMap());
                    owner->retryBindingsAwaitingSignIn();
                } else
                    trace(QStringLiteral("Refused %1 for account \"%2\" on profile \"%3\" from uid %4: %5")
                              .arg(message.type, account, profile, QString::number(peer), why));
                for (const IPCMessage &next : waiting)
                    owner->didReceiveIPCMessage(next);
            },
            Qt::QueuedConnection);
    });
}
