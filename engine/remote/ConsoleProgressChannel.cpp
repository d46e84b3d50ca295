#include "engine/remote/ConsoleProgressChannel.h"

#include "common/account/ZPUtility.h"
#include "common/platform/BoundedXmlReader.h"
#include "common/utility/urlEncode.h"
#include "engine/remote/PollReply.h"
#include "engine/remote/PollingChannelOwner.h"
#include "engine/remote/RemoteTrace.h"

namespace {
constexpr std::chrono::milliseconds kPause{5000};
}

ConsoleProgressChannel::ConsoleProgressChannel(const ChannelParams &params, std::weak_ptr<PollingChannelOwner> owner,
                                               Starter starter)
    : PollingChannel(params), mOwner(std::move(owner)), mStarter(std::move(starter)),
      mChannelName(ZPUtility::modifyZephaneUserName(params.userName()) + params.machineID() + params.profileName() +
                   params.browserID() + QStringLiteral("_progress"))
{
}

QString ConsoleProgressChannel::operationType() const
{
    std::lock_guard lock(mStateLock);
    return mOperationType;
}

QString ConsoleProgressChannel::backUpSetName() const
{
    std::lock_guard lock(mStateLock);
    return mBackUpSetName;
}

QString ConsoleProgressChannel::startLine() const
{
    return QStringLiteral("Progress channel Start. \t\t\tbrowser: %1 User: %2 Profile: %3").arg(browserId(), userName(), profileName());
}

QString ConsoleProgressChannel::stopLine() const
{
    return QStringLiteral("Stop ProgressChannel. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName());
}

void ConsoleProgressChannel::parseData(const QString &text)
{
    if (text.isEmpty())
        return;
    // The service's text: a document type or an entity is refused unread, and starts nothing.
    BoundedXmlReader xml(text);
    bool sawElement = false;
    QString name;
    bool named = false;
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        sawElement = true;
        if (xml.stream().name() != QLatin1String("item"))
            continue;
        named = xml.stream().attributes().hasAttribute(QLatin1String("backupsetname"));
        name = xml.stream().attributes().value(QLatin1String("backupsetname")).toString();
        break;
    }
    if (xml.refused()) {
        remoteTrace(QStringLiteral("Progress channel data not read (%1) User: %2 Profile: %3")
                        .arg(xml.errorString(), userName(), profileName()));
        return;
    }
    QString set;
    {
        std::lock_guard lock(mStateLock);
        if (sawElement) {
            if (!named)
                return;
            mBackUpSetName = name;
        }
        set = mBackUpSetName;
    }
    if (set.isEmpty())
        return;
    remoteTrace(QStringLiteral("Progress channel start request for %1. \t\t\tbrowser: %2 User: %3 Profile: %4 ")
                    .arg(set, browserId(), userName(), profileName()));
    if (mStarter)
        mStarter(set);
}

std::chrono::milliseconds ConsoleProgressChannel::cycle()
{
    const auto owner = mOwner.lock();
    if (!owner || !isRemoteReachability())
        return kPause;
    const QString token = owner->pollingServerTime();
    const QString name = escaped(mChannelName);
    URLError error;
    const auto reply = PollReply::read(
        post(url(serverIP(), portNo(), operationType()), QStringLiteral("?cname=%1&seq=1&st=%2").arg(name, token), &error));
    if (error.code() != 0)
        remoteTrace(QStringLiteral("Error code : %1  while polling/fetching from progress channel User: %2 Profile: %3 ")
                        .arg(error.code()).arg(userName(), profileName()));
    if (reply && reply->kind == PollReply::Kind::Data) {
        bool fresh = false;
        {
            std::lock_guard lock(mStateLock);
            fresh = reply->sequence != mSequence;
            if (fresh)
                mSequence = reply->sequence;
        }
        if (fresh) {
            if (const auto text = reply->decoded())
                parseData(*text);
            else if (!reply->encoded.isNull())
                // Undecodable data is the console's fault: traced, and the channel goes on.
                remoteTrace(QStringLiteral("Progress channel. Exception in polling. \t\t\tbrowser: %1 User: %2 Profile: %3 ")
                                .arg(browserId(), userName(), profileName()));
        }
    } else if (reply && reply->kind == PollReply::Kind::Acknowledged) {
        std::lock_guard lock(mStateLock);
        if (reply->sequence != 0)
            mSequence = reply->sequence;
        mBackUpSetName.clear();
    }
    // One waiting item leaves per pass, whatever becomes of it.
    const auto item = requestQueue().takeFirst();
    if (item) {
        URLError pushError;
        post(url(serverIP(), portNo(), QStringLiteral("push")),
             QStringLiteral("?cname=%1&content=%2&st=%3").arg(name, urlEncode::encodePerRequirement(*item), token), &pushError);
        if (pushError.code() != 0)
            remoteTrace(QStringLiteral("Error  : %1  while pushing progress data User: %2 Profile: %3 ")
                            .arg(pushError.code()).arg(userName(), profileName()));
    }
    std::lock_guard lock(mStateLock);
    mOperationType = item ? QStringLiteral("push") : QStringLiteral("sub");
    return kPause;
}
