#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Whether the account service accepts a profile's own sign-in details for an account: the
// account-details script is asked with the account's name and the password those details hold.
// Only then may the engine record that the profile acts for the account. Blocks on the network:
// never called on the main thread.
class AccountCredentialCheck {
public:
    AccountCredentialCheck() = delete;

    // The password the sign-in details hold for the account (under "QuarvelUsername" with
    // "QuarvelPassword", or "Username" with "Password"); none when they name another account or
    // hold no password for it.
    static std::optional<QString> passwordFor(const QVariantMap &details, const QString &account);
    // Empty when the service accepted the name and password; the reason otherwise.
    [[nodiscard]] static QString refusalOf(const QString &account, const QString &password);
};
