#pragma once

#include "engine/remote/OwnedThreads.h"
#include "engine/remote/PollingChannel.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

class PropagationChannel;

// The running propagation channels of the polling flow, one per account (the registry's
// propagation users name the accounts that have one).
class PropagationChannels {
public:
    static PropagationChannels &instance();

    void startPropagationChannel(const QString &account, const QString &profile, const QString &server,
                                 const QString &machineId, const QString &machineName,
                                 const QString &browserId, const QString &token, const QString &domain);
    // Stops the account's channel unless another session of the account remains.
    void stopForUser(const QString &account);
    QList<std::shared_ptr<PropagationChannel>> channels() const;

private:
    friend class PropagationChannelsTestAccess;
    PropagationChannels();

    mutable std::mutex mLock;
    QList<std::shared_ptr<PropagationChannel>> mChannels;
    PollingChannel::Poster mPoster;
    OwnedThreads mReleases;
};
