#pragma once

#include "engine/remote/WebSockChannel.h"

#include <mutex>

// The channel's next query and sequence, and whether its clock ticks.
class WebSockChannelTestAccess {
public:
    static qint64 sequence(const WebSockChannel &channel)
    {
        std::lock_guard lock(channel.mStateLock);
        return channel.mSequence;
    }
    static QString httpsMakeUrl(const WebSockChannel &channel)
    {
        std::lock_guard lock(channel.mStateLock);
        return channel.mHttpsMakeUrl;
    }
};
