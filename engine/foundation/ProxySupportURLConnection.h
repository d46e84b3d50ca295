#pragma once

#include "common/network/URLConnection.h"

// The engine's request wrapper for remote-management calls and status posts: the proxy-support
// flavour of URLConnection under the name its callers use.
class ProxySupportURLConnection : public URLConnection {
public:
    explicit ProxySupportURLConnection(const std::optional<URLRequest> &request = std::nullopt)
        : URLConnection(request, Flavour::ProxySupport)
    {
    }
};
