#pragma once

#include "common/network/URLExchange.h"

// Sets the network hook (an empty function takes it away): every exchange is answered by it and
// none opens a connection.
class URLExchangeTestAccess {
public:
    static void replaceNetwork(URLExchange::NetworkReplacement replacement)
    {
        URLExchange::sNetworkReplacement.set(
            replacement ? std::make_shared<const URLExchange::NetworkReplacement>(std::move(replacement))
                        : nullptr);
    }
};
