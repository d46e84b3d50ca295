#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>

// Decides, when the account's remote-management address changed or the network came back, whether a
// profile's console session stays or is replaced (`ConsoleSessionStarter::resetRemoteForUser`).
// Replacements run on a background task so the caller never waits for a token or the reset's pause.
// A business account's admin channel follows its parent's server the same way: it is started when
// the parent has none and restarted when the parent's server moved.
class ConsoleSessionResets {
public:
    ConsoleSessionResets() = delete;

    // `signIn` is the profile's updated last sign-in file.
    static void checkForRemoteManageIpChange(const QVariantMap &signIn, const QString &profile);
    // The admin part of an address change (the sign-in passed the business-account check): the
    // parent's channel is started, restarted on its new server, or left as it is.
    static void followAdminServer(const QVariantMap &signIn, const QString &account, const QString &profile);
    // The session of a known account moved to another server: the account's propagation channel
    // stops and the session is replaced.
    static void resetPropagationAndRemoteManageChannels(const QString &account, const QString &profile);
    // The network is back or the machine woke: the session is replaced, then the admin channel of
    // the account is started again (after the channels' restart pause).
    static void restartRemoteManageAfterNetworkRechability(const QString &account, const QString &profile);

private:
    friend class ConsoleSessionResetsTestAccess;
    // Where the background tasks run (a new pool task when empty), under the lock.
    static std::mutex &sLock;
    static std::function<void(std::function<void()>)> &sBackground;
};
