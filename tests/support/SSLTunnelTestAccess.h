#pragma once

#include "common/account/SSLTunnel.h"

// Moves the tunnel's accepting port to a free one: a fixed port may be taken by another program.
class SSLTunnelTestAccess {
public:
    static void setAcceptPort(quint16 port) { SSLTunnel::sAcceptPort = port; }
};
