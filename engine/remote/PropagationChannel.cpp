#include "engine/remote/PropagationChannel.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "engine/remote/ConsolePropagatedItems.h"
#include "engine/remote/PollReply.h"
#include "engine/remote/RemoteTrace.h"
#include "common/utility/urlEncode.h"

namespace {
constexpr std::chrono::milliseconds kPause{5000};
}

PropagationChannel::PropagationChannel(const ChannelParams &params)
    : PollingChannel(params), mClock(ServerTimeClock::Identity{params.userName(), params.profileName(), {}, params.machineID()}, false),
      mApplier([](const QString &account, const QString &text, const QStringList &profiles) {
          ConsolePropagatedItems(account, false).apply(text, profiles);
      })
{
}

PropagationChannel::~PropagationChannel()
{
    endLoop();
    mClock.invalidateTimer();
}

void PropagationChannel::propagationServerTime(const QString &token)
{
    mClock.start(urlEncode::encryptServerTime(urlEncode::decrtyptServerTime(token).toLongLong()));
}

QString PropagationChannel::channelName() const
{
    return ZPUtility::modifyZephaneUserName(userName()) + QStringLiteral("_prop");
}

QStringList PropagationChannel::profilesOfAccount(const QString &account)
{
    QStringList profiles;
    const auto sessions = UserDS::userDsObject()->profileConnChannels();
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        if (it.value() && it.value()->userName() == account)
            profiles.append(it.key());
    return profiles;
}

QString PropagationChannel::startLine() const
{
    return QStringLiteral("Propagation channel Start. \t\t\tbrowser: %1 User: %2 Profile: %3").arg(browserId(), userName(), profileName());
}

QString PropagationChannel::stopLine() const
{
    return QStringLiteral("stop Propagation Channel. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName());
}

void PropagationChannel::loopEnded()
{
    mClock.invalidateTimer();
}

std::chrono::milliseconds PropagationChannel::cycle()
{
    if (!isRemoteReachability())
        return kPause;
    const QString body = QStringLiteral("?cname=%1&seq=1&st=%2").arg(escaped(channelName()), serverTime());
    URLError error;
    const auto reply = PollReply::read(post(url(serverIP(), portNo(), QStringLiteral("sub")), body, &error));
    if (error.code() != 0)
        remoteTrace(QStringLiteral("Error code : %1  while polling propagation channel User: %2 Profile: %3 ")
                        .arg(error.code()).arg(userName(), profileName()));
    if (!reply)
        return kPause;
    if (reply->kind == PollReply::Kind::Data && reply->sequence != mSequence) {
        const QStringList profiles = profilesOfAccount(userName());
        if (const auto text = reply->decoded()) {
            for (const QString &profile : profiles)
                remoteTrace(QStringLiteral("Data received by account to account propagation : %1. \t\t\tUser: %2 Profile: %3")
                                .arg(QStringLiteral("%1 characters").arg(text->size()), userName(), profile));
            mApplier(userName(), *text, profiles);
        }
        mSequence = reply->sequence;
    } else if (reply->kind == PollReply::Kind::Acknowledged) {
        mSequence = reply->sequence;
    }
    return kPause;
}
