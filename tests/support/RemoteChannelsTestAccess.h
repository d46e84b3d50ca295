#pragma once

#include "engine/remote/AdminConsoleChannel.h"
#include "engine/remote/PropagationChannel.h"
#include "engine/remote/PropagationChannels.h"
#include "engine/remote/RemoteChannelsControl.h"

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

class RemoteChannelsControlTestAccess {
public:
    static void setPoster(PollingChannel::Poster poster)
    {
        PropagationChannelsTestAccess::setPoster(poster);
        RemoteChannelsControl &control = RemoteChannelsControl::instance();
        std::lock_guard lock(control.mLock);
        control.mPoster = poster ? std::move(poster) : PollingChannel::defaultPoster();
    }

    static QList<std::shared_ptr<PropagationChannel>> propagationChannels()
    {
        return PropagationChannels::instance().channels();
    }

    // The admin channels and the propagation channels stopped, their loops waited for.
    static void stopAll()
    {
        RemoteChannelsControl &control = RemoteChannelsControl::instance();
        QList<std::shared_ptr<AdminConsoleChannel>> admins;
        {
            std::lock_guard lock(control.mLock);
            admins = std::exchange(control.mAdminChannels, {});
        }
        for (const auto &channel : admins)
            channel->setStopOperation(true);
        for (auto &channel : admins)
            channel->join();
        PropagationChannelsTestAccess::stopAll();
        control.mReleases.joinAll(!PollingChannel::isLoopThread());
    }
};
