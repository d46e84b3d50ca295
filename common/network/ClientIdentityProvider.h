#pragma once

#include <QSslConfiguration>

#include <optional>

// The client identity an HTTPS request offers. The HTTP layer is handed one rather than reading
// the account record; the account layer's (UserIdentityProvider) is installed at start-up.
class ClientIdentityProvider {
public:
    virtual ~ClientIdentityProvider() = default;
    // The identity as the TLS configuration carrying it; nothing when the installation has none
    // or it cannot be opened.
    virtual std::optional<QSslConfiguration> clientIdentity() const = 0;
};
