#include "engine/remote/WebSockChannel.h"

#include "common/account/ZPUtility.h"
#include "engine/remote/PollReply.h"
#include "engine/remote/RemoteTrace.h"
#include "common/utility/urlEncode.h"

namespace {
constexpr std::chrono::milliseconds kUnreachablePause{30000};
constexpr std::chrono::milliseconds kNoPause{0};
// The server holds a request until it has something; one that answers "nothing" at once (or fails)
// would otherwise turn the loop into a busy one.
constexpr std::chrono::milliseconds kIdlePause{1000};
} // namespace

WebSockChannel::WebSockChannel(const ChannelParams &params, std::weak_ptr<PollingChannelOwner> owner)
    : PollingChannel(params), mOwner(std::move(owner)),
      mChannelName(ZPUtility::modifyZephaneUserName(params.userName()) + params.machineID() + params.profileName() +
                   params.browserID() + QStringLiteral("_websock"))
{
    setQuery({});
}

void WebSockChannel::setQuery(const QString &answer)
{
    // Called with the state lock held, or from the constructor.
    mHttpsMakeUrl = answer.isEmpty()
                        ? QStringLiteral("?cname=%1&seq=1").arg(escaped(mChannelName))
                        : QStringLiteral("?cname=%1&content=%2").arg(escaped(mChannelName), urlEncode::encodePerRequirement(answer));
}

QString WebSockChannel::operationType() const
{
    std::lock_guard lock(mStateLock);
    return mOperationType;
}

QString WebSockChannel::responseString() const
{
    std::lock_guard lock(mStateLock);
    return mResponseString;
}

QString WebSockChannel::startLine() const
{
    return QStringLiteral("Websock channel Start. \t\t\tbrowser: %1 User: %2 Profile: %3").arg(browserId(), userName(), profileName());
}

QString WebSockChannel::stopLine() const
{
    return QStringLiteral("Stop WebsockChannel. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName());
}

std::chrono::milliseconds WebSockChannel::cycle()
{
    const auto owner = mOwner.lock();
    if (!owner || !isRemoteReachability())
        return kUnreachablePause;
    QString path;
    QString query;
    qint64 sequence = 0;
    {
        std::lock_guard lock(mStateLock);
        path = mOperationType;
        query = mHttpsMakeUrl;
        sequence = mSequence;
    }
    URLError error;
    const auto reply = PollReply::read(
        post(url(serverIP(), portNo(), path), QStringLiteral("%1&st=%2").arg(query, owner->pollingServerTime()), &error));
    if (error.code() != 0)
        remoteTrace(QStringLiteral("Error code : %1  while polling/fetching data from websock channel User: %2 Profile: %3 ")
                        .arg(error.code()).arg(userName(), profileName()));
    if (reply && reply->kind == PollReply::Kind::Data) {
        if (reply->sequence == sequence)
            return kNoPause;
        const auto text = reply->decoded();
        const QString answer = text && !text->isEmpty() ? owner->parsePolledCommand(*text) : QString();
        std::lock_guard lock(mStateLock);
        mResponseString = answer;
        mSequence = reply->sequence;
        if (!text || text->isEmpty())
            return kNoPause;
        setQuery(answer);
        mOperationType = answer.isEmpty() ? QStringLiteral("websockr") : QStringLiteral("websock");
        return kNoPause;
    }
    if (!reply || reply->kind == PollReply::Kind::Acknowledged) {
        std::lock_guard lock(mStateLock);
        mSequence = reply ? reply->sequence : 0;
        mOperationType = QStringLiteral("websockr");
    }
    return kIdlePause;
}
