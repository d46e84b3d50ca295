#pragma once

#include "engine/remote/PollingChannel.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>

// Pulls of propagated data after the network came back or the machine woke: every account with a
// polling-flow session is asked once (its data applied to each of its profiles), then every
// parent account with an admin channel, then every session sends its items again. A pull runs
// only on a change: a reachable report while the network was already reachable, or a wake while
// the machine was taken as awake, starts none.
class PropagatedDataPulls {
public:
    // One account's pull: the session's server and token, and the profiles it is signed in on.
    struct AccountEntry {
        QString server;
        QString serverTime;
        QStringList profiles;
    };
    struct Hooks {
        // Runs the pull off the caller's thread (a detached thread by default).
        std::function<void(std::function<void()>)> run;
        std::function<void(const QString &account, const QString &text, const QString &profile)> applyAccount;
        std::function<void(const QString &parent, const QString &text, const QString &subAccount, const QString &profile)> applyAdmin;
        std::function<void(const QStringList &profiles)> pushToPersistence;
    };

    static PropagatedDataPulls &instance();
    explicit PropagatedDataPulls(bool networkReachable = true);

    // {"Rechability": 1 or true} when the network is reachable; other values when it is not.
    void networkReachability(const QVariantMap &info);
    void receiveWakeNotification();
    void receiveSleepNotification();
    bool isNetworkRechable() const { return mReachable; }
    bool isMachineAwake() const { return mAwake; }
    void setNetworkRechable(bool reachable) { mReachable = reachable; }

    // The pull itself (synchronous).
    void pullPropagatedDataForAllUsersAndPropfiles();
    // Polling-flow accounts from the registry's sessions.
    static QMap<QString, AccountEntry> accountsToPull();

    void setHooks(Hooks hooks) { mHooks = std::move(hooks); }
    void setPoster(PollingChannel::Poster poster) { mPoster = std::move(poster); }

private:
    void gate(bool reachable, bool awake);
    void pullAccounts();
    void pullAdmins();

    std::atomic<bool> mReachable;
    std::atomic<bool> mAwake{true};
    Hooks mHooks;
    PollingChannel::Poster mPoster;
};
