#pragma once

#include "engine/remote/PropagationChannel.h"
#include "engine/remote/PropagationChannels.h"

#include <mutex>
#include <utility>

// The tests' hold on the running console channels: another POST for them, and a stop of every
// channel between cases (the engine's process ends with its channels).
class PropagationChannelsTestAccess {
public:
    static void setPoster(PollingChannel::Poster poster)
    {
        PropagationChannels &channels = PropagationChannels::instance();
        std::lock_guard lock(channels.mLock);
        channels.mPoster = poster ? std::move(poster) : PollingChannel::defaultPoster();
    }

    // Stops every channel and waits for their loops and for the channels being let go.
    static void stopAll()
    {
        PropagationChannels &channels = PropagationChannels::instance();
        QList<std::shared_ptr<PropagationChannel>> all;
        {
            std::lock_guard lock(channels.mLock);
            all = std::exchange(channels.mChannels, {});
        }
        for (const auto &channel : all)
            channel->setStopOperation(true);
        for (const auto &channel : all)
            channel->join();
        channels.mReleases.joinAll(!PollingChannel::isLoopThread());
    }
};
