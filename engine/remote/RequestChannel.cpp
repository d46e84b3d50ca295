#include "engine/remote/RequestChannel.h"

#include "common/account/ZPUtility.h"
#include "engine/remote/PollReply.h"
#include "engine/remote/RemoteTrace.h"

namespace {
constexpr std::chrono::milliseconds kPause{5000};
}

RequestChannel::RequestChannel(const ChannelParams &params, std::weak_ptr<PollingChannelOwner> owner)
    : PollingChannel(params), mOwner(std::move(owner))
{
}

QString RequestChannel::channelName() const
{
    return ZPUtility::modifyZephaneUserName(userName()) + macId() + profileName() + browserId() + QStringLiteral("_req");
}

QString RequestChannel::startLine() const
{
    return QStringLiteral("Request channel Start. \t\t\tbrowser: %1 User: %2 Profile: %3").arg(browserId(), userName(), profileName());
}

QString RequestChannel::stopLine() const
{
    return QStringLiteral("Stop Request Channel. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName());
}

std::chrono::milliseconds RequestChannel::cycle()
{
    const auto owner = mOwner.lock();
    if (!owner || !isRemoteReachability())
        return kPause;
    const QString body = QStringLiteral("?cname=%1&seq=1&cl=1&st=%2").arg(escaped(channelName()), owner->pollingServerTime());
    URLError error;
    const auto reply = PollReply::read(post(url(serverIP(), portNo(), QStringLiteral("sub")), body, &error));
    if (error.code() != 0)
        remoteTrace(QStringLiteral("Error code : %1  while polling request channel User: %2 Profile: %3 ")
                        .arg(error.code()).arg(userName(), profileName()));
    if (!reply)
        return kPause;
    if (reply->kind == PollReply::Kind::Data && reply->sequence != mSequence) {
        if (const auto text = reply->decoded())
            owner->parsePolledData(*text);
        mSequence = reply->sequence;
    } else if (reply->kind == PollReply::Kind::Acknowledged) {
        mSequence = reply->sequence;
    }
    return kPause;
}
