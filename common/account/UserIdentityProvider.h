#pragma once

#include "common/network/ClientIdentityProvider.h"

// The built-in client identity the account record (User) keeps.
class UserIdentityProvider : public ClientIdentityProvider {
public:
    std::optional<QSslConfiguration> clientIdentity() const override;

    // Hands it to every HTTPS exchange from now on (see URLExchange::setIdentityProvider).
    static void install();
};
