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

void PropagationChannels::setPoster(PollingChannel::Poster poster)
{
    std::lock_guard lock(mLock);
    mPoster = poster ? std::move(poster) : PollingChannel::defaultPoster();
}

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
        // Its loop may be inside a request: it is let go on a thread of its own, which `stopAll`
        // waits for.
        mReleases.run([c = std::move(stopped)]() mutable { c.reset(); });
    }
    UserDS::userDsObject()->removeUserForPropagation(account);
}

QList<std::shared_ptr<PropagationChannel>> PropagationChannels::channels() const
{
    std::lock_guard lock(mLock);
    return mChannels;
}

void PropagationChannels::stopAll()
{
    QList<std::shared_ptr<PropagationChannel>> all;
    {
        std::lock_guard lock(mLock);
        all = std::exchange(mChannels, {});
    }
    for (const auto &channel : all)
        channel->setStopOperation(true);
    for (const auto &channel : all)
        channel->join();
    // A channel's own loop cannot wait: the release of its own channel waits for it.
    mReleases.joinAll(!PollingChannel::isLoopThread());
}
