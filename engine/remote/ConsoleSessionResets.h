#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// Decides, when the account's remote-management address changed or the network came back, whether a
// profile's console session stays or is replaced (`ConsoleSessionStarter::resetRemoteForUser`).
// Replacements run on a background task so the caller never waits for a token or the reset's pause.
// The parent accounts' admin channels are not served here: a change that concerns them is traced.
class ConsoleSessionResets {
public:
    ConsoleSessionResets() = delete;

    // `signIn` is the profile's updated last sign-in file.
    static void checkForRemoteManageIpChange(const QVariantMap &signIn, const QString &profile);
    // The session of a known account moved to another server.
    static void resetPropagationAndRemoteManageChannels(const QString &account, const QString &profile);
    // The network is back or the machine woke: the session is replaced.
    static void restartRemoteManageAfterNetworkRechability(const QString &account, const QString &profile);

    // Tests: where the background tasks run (a new pool task by default).
    static void setBackground(std::function<void(std::function<void()>)> run);
};
