#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

class ConsoleSession;

// Brings a profile's console session in line with a sign-in: the profile's last sign-in file
// names the account, its scrambled password and the console server; a storage-service account
// with a server gets a session with a fresh server-time token, registered for the profile. A
// session of the same account and server stays; any other is stopped and replaced.
// Both calls block (a token fetch): run them off the main thread.
class ConsoleSessionStarter {
public:
    ConsoleSessionStarter() = delete;

    static void resetRemoteOnLogin(const QString &account, const QString &profile);
    // Replaces the profile's session; the new one, or null with the reason traced.
    static std::shared_ptr<ConsoleSession> resetRemoteForUser(const QString &account, const QString &profile);

    // The profile's last sign-in file, read as the profile's file; empty when missing or refused.
    static QVariantMap lastSignIn(const QString &profile);
};
