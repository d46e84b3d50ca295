#pragma once

#include "engine/remote/WebSocketChannelConnection.h"

class WebSocketChannelConnectionTestAccess {
public:
    static bool isConnected(const WebSocketChannelConnection &socket) { return socket.mConnected; }
    static QString webSockUrl(const WebSocketChannelConnection &socket) { return socket.mUrl; }
};
