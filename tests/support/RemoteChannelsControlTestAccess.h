#pragma once

#include "engine/remote/AdminConsoleChannel.h"
#include "engine/remote/PropagationChannel.h"
#include "engine/remote/RemoteChannelsControl.h"
#include "tests/support/PropagationChannelsTestAccess.h"

#include <mutex>
#include <utility>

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
