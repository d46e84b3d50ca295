#include "common/account/UserIdentityProvider.h"

#include "common/account/User.h"
#include "common/network/URLExchange.h"

#include <memory>

std::optional<QSslConfiguration> UserIdentityProvider::clientIdentity() const
{
    const User *user = User::sharedUser();
    // An installation without an identity is normal; only one that cannot be opened is traced.
    if (user->decodeCertificateData().isEmpty())
        return std::nullopt;
    return user->getIdentityForCertificate();
}

void UserIdentityProvider::install()
{
    URLExchange::setIdentityProvider(std::make_shared<const UserIdentityProvider>());
}
