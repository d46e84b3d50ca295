#pragma once

#include "engine/remote/AdminChannelToken.h"
#include "engine/remote/OwnedThreads.h"
#include "engine/remote/PollingChannel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class AdminConsoleChannel;
class PropagationChannel;

// The engine's admin channels (one per parent account with sub-accounts signed in here) and
// propagation channels (one per account) of the polling flow: their start, stop and restart, and
// the one-shot pulls of an account's propagated data and of a parent's policies. The registry's
// admin table (`UserDS::adminUsers`) tells which parents have a channel; the propagation users
// which accounts have one. Calls block (token requests, pulls): run them off the main thread.
class RemoteChannelsControl {
public:
    static RemoteChannelsControl &instance();

    // Engine start: admin channels for every profile (nothing while the engine-start pass is
    // deferred or the proxy gate refuses).
    void startAdminChannel(const QStringList &profiles);
    void startAdminChannelforUser(const QString &account, const QString &profile);
    // True when an admin channel was stopped.
    bool stopAdminChannelForUser(const QString &account, const QString &profile);
    // The same for the account on every profile (adoption, "StopAllChannel"): it leaves its parent's
    // sub-accounts with all its profiles.
    bool stopAdminChannelForUser(const QString &account);
    // Waits (10 s), stops for the previous account when one is given, starts for the account.
    void stopAndStartAdminChannelforUser(const QString &account, const QString &profile, const QString &previous);
    // Restarts the parent's channel for all its recorded sub-accounts and profiles.
    void resetAdminChannelForAdmin(const QString &parent, const QString &subAccount, const QString &profile);
    // One pull of the parent's policies for a sub-account's profile.
    void pullAdminPropagationData(const QString &account, const QString &server, const QString &token,
                                  const QString &profile, const QString &port, const QString &parent, bool skipPropagation);
    // After a business sign-in, when the account has no lock file yet: its parent's policies
    // through the running admin channel's clock.
    void pullLockDetailsForUser(const QString &account, const QString &profile);

    // Stops the account's channel unless another session of the account remains.
    void stopPropagationChannelforUser(const QString &account, const QString &profile);

    QList<std::shared_ptr<AdminConsoleChannel>> adminChannels() const;
    // The running admin channel of a parent account, or null.
    std::shared_ptr<AdminConsoleChannel> adminChannelOf(const QString &parent) const;

    // The POST of the channels and pulls.
    PollingChannel::Poster poster() const;
    // A parent's token for a sub-account's sign-in (account, scrambled password, parent, what the
    // fetch met) -> the reply; tests replace it (null: the token request).
    using TokenFetch = std::function<std::optional<QJsonValue>(
        const QString &, const QString &, const QString &, AdminChannelToken::Outcome *)>;
    void setTokenFetch(TokenFetch fetch);
    // Tests: the pause of the stop-and-start (10 s).
    void setRestartPause(std::chrono::milliseconds pause) { mRestartPause = pause; }

    // The admin server of a sign-in: "parent_remote_manage_server_https", else the session's.
    static QString adminServerOf(const QVariantMap &signIn);

private:
    friend class RemoteChannelsControlTestAccess;
    enum class Road { EngineStart, Login };
    RemoteChannelsControl();
    // False ends the engine-start pass.
    bool startForProfile(Road road, const QString &account, const QString &profile, const QVariantMap &signIn);
    static QString parentOfSubAccount(const QString &account);
    // Stops the parent's admin channel once no sub-account of it is left; true when one stopped.
    bool stopAdminChannelOfParent(const QString &parent);
    void release(std::shared_ptr<AdminConsoleChannel> channel);

    mutable std::mutex mLock;
    QList<std::shared_ptr<AdminConsoleChannel>> mAdminChannels;
    PollingChannel::Poster mPoster;
    TokenFetch mTokenFetch;
    std::chrono::milliseconds mRestartPause{10000};
    OwnedThreads mReleases;
};
