#include "engine/remote/PropagationChannels.h"

#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "engine/remote/PropagationChannel.h"
#include "engine/remote/RemoteConnectionFormat.h"

PropagationChannels &PropagationChannels::instance()
{
    static PropagationChannels channels;
    return channels;
}

PropagationChannels::PropagationChannels() : mPoster(PollingChannel::defaultPoster()) {}

void PropagationChannels::startPropagationChannel(const QString &account, const QString &profile,
                                                  const QString &server, const QString &machineId,
                                                  const QString &machineName, const QString &browserId,
                                                  const QString &token, const QString &domain)
{
    const ChannelParams params(account, profile, server, RemoteConnectionFormat::serverPort(), machineId, machineName, browserId, domain);
    auto channel = std::make_shared<PropagationChannel>(params);
    channel->propagationServerTime(token);
    {
        std::lock_guard lock(mLock);
        channel->setPoster(mPoster);
        mChannels.append(channel);
    }
    UserDS::userDsObject()->addUserForPropagation(account);
    channel->start();
}

void PropagationChannels::stopForUser(const QString &account)
{
    int sessions = 0;
    for (const auto &session : UserDS::userDsObject()->allConnectedChannels())
        if (session && session->userName() == account)
            ++sessions;
    if (sessions > 1)
        return;
    std::shared_ptr<PropagationChannel> stopped;
    {
        std::lock_guard lock(mLock);
        for (qsizetype i = 0; i < mChannels.size(); ++i)
            if (mChannels.at(i)->userName() == account) {
                stopped = mChannels.takeAt(i);
                break;
            }
    }
    if (stopped) {
        stopped->setStopOperation(true);
        // Its loop may be inside a request: it is let go on a thread of its own, kept
        // until it ends.
        mReleases.run([c = std::move(stopped)]() mutable { c.reset(); });
    }
    UserDS::userDsObject()->removeUserForPropagation(account);
}

QList<std::shared_ptr<PropagationChannel>> PropagationChannels::channels() const
{
    std::lock_guard lock(mLock);
    return mChannels;
}
