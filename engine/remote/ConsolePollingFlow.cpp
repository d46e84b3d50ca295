#include "engine/remote/ConsolePollingFlow.h"

#include "common/account/ZPUtility.h"
#include "common/platform/BoundedXmlReader.h"
#include "common/utility/urlEncode.h"
#include "engine/foundation/UserDS.h"
#include "engine/remote/ChannelReadWriteOperation.h"
#include "engine/remote/ConsolePollingStatus.h"
#include "engine/remote/ConsoleProgressChannel.h"
#include "engine/remote/ConsoleRegistration.h"
#include "engine/remote/PollReply.h"
#include "engine/remote/PollingFlowSession.h"
#include "engine/remote/PropagationChannels.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/RequestChannel.h"
#include "engine/remote/SettingsStoreTransport.h"
#include "engine/remote/WebSockChannel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kBrowserPause{10000};
constexpr std::chrono::milliseconds kAuthFailurePause{120000};
std::atomic<double> gPauseScale{1.0};

std::chrono::milliseconds scaled(std::chrono::milliseconds duration)
{
    return std::chrono::milliseconds(qint64(double(duration.count()) * gPauseScale.load()));
}

QString lower(const QString &account)
{
    return ZPUtility::modifyZephaneUserName(account);
}

std::optional<QVariantMap> jsonObject(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

} // namespace

std::atomic<double> &ConsolePollingFlow::sPauseScale = gPauseScale;

// The browser monitor's loop, on a thread of its own.
class ConsolePollingFlow::Monitor : public PollingChannel {
public:
    Monitor(const ChannelParams &params, std::weak_ptr<ConsolePollingFlow> flow) : PollingChannel(params), mFlow(std::move(flow)) {}
    ~Monitor() override { endLoop(); }
    std::chrono::milliseconds cycle() override
    {
        const auto flow = mFlow.lock();
        return flow ? flow->monitorCycle() : kBrowserPause;
    }
    bool wait(std::chrono::milliseconds duration) { return pause(duration); }

protected:
    QString startLine() const override
    {
        return QStringLiteral("Connected Channels for remote web access start. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName());
    }
    QString stopLine() const override
    {
        return QStringLiteral("Monitoring for Browsers ended. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName());
    }

private:
    std::weak_ptr<ConsolePollingFlow> mFlow;
};

std::shared_ptr<ConsolePollingFlow> ConsolePollingFlow::create(std::weak_ptr<PollingFlowSession> session)
{
    return std::shared_ptr<ConsolePollingFlow>(new ConsolePollingFlow(std::move(session)));
}

ConsolePollingFlow::ConsolePollingFlow(std::weak_ptr<PollingFlowSession> session)
    : mSession(std::move(session)), mPoster(PollingChannel::defaultPoster()), mAlivePeriod(scaled(std::chrono::seconds(25)))
{
}

ConsolePollingFlow::~ConsolePollingFlow()
{
    stop();
}

std::optional<QJsonValue> ConsolePollingFlow::post(const QString &path, const QString &body, URLError *error) const
{
    const auto session = mSession.lock();
    if (!session)
        return std::nullopt;
    return mPoster(PollingChannel::url(session->serverIP(), session->serverPort(), path), body, error);
}

QString ConsolePollingFlow::pollingServerTime() const
{
    const auto session = mSession.lock();
    return session ? session->serverTime() : QString();
}

ConsolePollingFlow::Freshness ConsolePollingFlow::freshness(qint64 browserTime, qint64 serverSeconds)
{
    if (browserTime == 0 || serverSeconds == 0)
        return Freshness::Unknown;
    return serverSeconds - browserTime < 300 ? Freshness::Fresh : Freshness::Stale;
}

void ConsolePollingFlow::startRemoteAccess()
{
    const auto session = mSession.lock();
    if (!session)
        return;
    const ChannelParams params(session->userName(), session->profileName(), session->serverIP(), session->serverPort(),
                               session->macID(), session->machineName(), QString(), session->serverIP());
    {
        std::lock_guard lock(mLock);
        if (mMonitor)
            return;
        mMonitor = std::make_unique<Monitor>(params, weak_from_this());
        mMonitor->setPoster(mPoster);
        mMonitor->setPauseScale(gPauseScale);
    }
    mMonitor->start();
    // A final status held back while the network was away; its request must not hold the start.
    const auto status = std::shared_ptr<ConsolePollingStatus>(pollingStatus(*session));
    QThreadPool::globalInstance()->start([status] { status->updateLastBackupStatusToServer(); });
    if (!session->disableState()) {
        registerMac();
        session->initializePersistence();
    }
}

void ConsolePollingFlow::stop()
{
    std::unique_ptr<Monitor> monitor;
    {
        std::lock_guard lock(mLock);
        monitor = std::move(mMonitor);
    }
    if (monitor) {
        monitor->setStopOperation(true);
        monitor->join();
    }
    removeAllBrowsers();
    joinReleases();
}

bool ConsolePollingFlow::registerMac()
{
    const auto session = mSession.lock();
    return session && registerMac(*session, mPoster);
}

bool ConsolePollingFlow::registerMac(PollingFlowSession &session, const PollingChannel::Poster &poster)
{
    const QString machine = ZPUtility::machineName();
    session.setMachineName(machine);
    remoteTrace(QStringLiteral("Registering MacID: %1 User: %2 Profile: %3 machinename %4")
                    .arg(session.macID(), session.userName(), session.profileName(), machine));
    const QString account = PollingChannel::escaped(lower(session.userName()));
    const QString rest = QStringLiteral("pname=%1&mid=%2&ver=vorn004&hname=%3&nname=%4&type=mac&st=%5&ct=0")
                             .arg(session.profileName(), session.macID(), machine,
                                  ConsoleRegistration::computerName(session.userName(), session.profileName()),
                                  session.serverTime());
    URLError error;
    poster(PollingChannel::url(session.serverIP(), session.serverPort(), QStringLiteral("cdpush")),
           QStringLiteral("?cname=%1&aname=%1&").arg(account) + QString::fromUtf8(QUrl::toPercentEncoding(rest, "=&")), &error);
    const bool registered = error.code() == 0;
    if (!registered)
        remoteTrace(QStringLiteral("Error (https)code : %1  while registering User: %2 Profile: %3 ")
                        .arg(error.code()).arg(session.userName(), session.profileName()));
    // Registered again, the computer is no longer one the console deleted.
    ZPUtility::removeMachineDeleteEntryForUser(session.userName(), session.profileName());
    return registered;
}

std::function<void(int)> ConsolePollingFlow::pushFailure(const QString &type, const QString &account,
                                                         const QString &profile)
{
    QString line;
    if (type == QLatin1String("Settings"))
        line = QStringLiteral("Error code : %1  while updating setting in remote User: %2 Profile: %3 ");
    else if (type == QLatin1String("Scheduler"))
        line = QStringLiteral(
            "Error code : %1  while updating scheduler details in remote User: %2 Profile: %3 ");
    else if (type == QLatin1String("OnlineBackupSet") || type == QLatin1String("LocalBackupSet"))
        line = QStringLiteral("Error code : %1  while updating backupset in remote User: %2 Profile: %3 ");
    else if (type == QLatin1String("ArchiveCleanup"))
        line = QStringLiteral(
            "Error code : %1  while updating periodic cleanup setting in remote User: %2 Profile: %3 ");
    if (line.isEmpty())
        return {};
    return [line, account, profile](int code) { remoteTrace(line.arg(code).arg(account, profile)); };
}

void ConsolePollingFlow::drain(ConsoleItemQueue &queue)
{
    const auto session = mSession.lock();
    if (!session)
        return;
    queue.drain([&](const ConsoleItemQueue::Item &item) {
        const QString channel = ConsoleItemQueue::pollingChannel(item.type, session->userName(), session->macID(), session->profileName());
        if (channel.isEmpty() || item.data.typeId() != QMetaType::QString)
            return true; // items without a channel of this flow are dropped
        // Items are queued in the channel encoding, except the account status, encoded as it leaves.
        const QString content = item.type == QLatin1String("AccountStatus") ? urlEncode::encodePerRequirement(item.data.toString())
                                                                              : item.data.toString();
        SettingsStoreTransport::writeToServer(
            session->serverIP(), session->serverPort(), channel, content, session->serverTime(), 0,
            pushFailure(item.type, session->userName(), session->profileName()));
        return true;
    });
}

std::chrono::milliseconds ConsolePollingFlow::monitorCycle()
{
    const auto session = mSession.lock();
    if (!session || session->disableState())
        return kBrowserPause;
    const QString who = QStringLiteral("User: %1 Profile: %2").arg(session->userName(), session->profileName());
    remoteTrace(QStringLiteral("Monitoring for Browsers. \t\t\t") + who);
    const QString channel = PollingChannel::escaped(lower(session->userName()) + QStringLiteral("_browser"));
    URLError error;
    const auto reply = post(QStringLiteral("sub"), QStringLiteral("?cname=%1&seq=1&ps=1&st=%2").arg(channel, session->serverTime()), &error);
    if (error.code() != 0)
        remoteTrace(QStringLiteral("Error code : %1  while monitoring browsers User: %2 Profile: %3 ")
                        .arg(error.code())
                        .arg(session->userName(), session->profileName()));
    const auto read = PollReply::read(reply);
    if (!read)
        return kBrowserPause;
    if (read->kind == PollReply::Kind::AuthFailed) {
        const qint64 failures = ++mAuthFailures;
        // The server's reply in the channel encoding, as the remote trace keeps replies.
        remoteTrace(
            QStringLiteral("Retrying Remote script call for user :%1 due to user authentication failed with "
                           "retry count %2 while moniotring browsers : %3")
                .arg(session->userName())
                .arg(failures)
                .arg(urlEncode::encodePerRequirement(QString::fromUtf8(
                    QJsonDocument(read->object.toObject()).toJson(QJsonDocument::Compact)))));
        std::unique_lock lock(mLock);
        Monitor *monitor = mMonitor.get();
        lock.unlock();
        if (failures > 1 && monitor && !monitor->wait(kAuthFailurePause))
            return kBrowserPause;
        session->resetServerTime();
        return kBrowserPause;
    }
    const QJsonObject object = read->object.toObject();
    const QJsonValue content = object.contains(QLatin1String("730c560e")) ? object.value(QLatin1String("730c560e"))
                                                                           : object.value(QLatin1String("content"));
    if (reply->isArray()) {
        setMachineListFromPieces(content.toString(), urlEncode::decrtyptServerTime(session->serverTime()).left(10).toLongLong());
        return kBrowserPause;
    }
    const QVariantList browsers = content.toObject().value(QLatin1String("browser")).toArray().toVariantList();
    if (!browsers.isEmpty())
        setMachineList(browsers, urlEncode::decrtyptServerTime(session->serverTime()).left(10).toLongLong());
    const QVariantList devices = content.toObject().value(QLatin1String("device")).toArray().toVariantList();
    if (!devices.isEmpty()) {
        remoteTrace(QStringLiteral("Device list of the browser poll: %1 entries %2").arg(devices.size()).arg(who));
        // On this loop's own thread: two polls never handle the same entry at once.
        const auto status = pollingStatus(*session);
        status->checkForDeviceInfo(devices, ChannelReadWriteOperation::getDeviceIDForUser(session->userName()));
    }
    return kBrowserPause;
}

void ConsolePollingFlow::setMachineList(const QVariantList &browsers, qint64 serverSeconds, bool recordRemovals)
{
    const auto session = mSession.lock();
    if (!session)
        return;
    const QString ownStage = session->macID() + session->profileName();
    QVariantList inactive;
    for (const QVariant &value : browsers) {
        const QVariantMap entry = value.toMap();
        if (entry.isEmpty())
            continue;
        const QString bid = entry.value(QStringLiteral("bid")).toString();
        const Freshness state = freshness(entry.value(QStringLiteral("time")).toLongLong(), serverSeconds);
        if (state == Freshness::Unknown)
            continue;
        if (state == Freshness::Stale) {
            remoteTrace(QStringLiteral("Difference between browser server time and self server time more than 5 mins %1").arg(bid));
            std::lock_guard lock(mLock);
            if (mConnected.removeAll(bid) > 0)
                inactive.append(entry);
        } else if (entry.value(QStringLiteral("stage")).toString() == ownStage) {
            bool added = false;
            {
                std::lock_guard lock(mLock);
                if (!mConnected.contains(bid)) {
                    mConnected.append(bid);
                    added = true;
                }
            }
            if (added) {
                session->initializePersistence();
                startMachineChannels();
                startOperationChannels(bid);
            }
            askForPropagationChannel(bid);
        } else {
            askForPropagationChannel(bid);
            startMachineChannels();
        }
        if (state == Freshness::Fresh) {
            session->watchForLogChangesInPastHour();
            session->updatePersistentStorage(false);
        }
        if (!inactive.isEmpty() && recordRemovals)
            removeInactiveBrowsers(inactive);
    }
}

void ConsolePollingFlow::setMachineListFromPieces(const QString &text, qint64 serverSeconds)
{
    const auto session = mSession.lock();
    if (!session || text.isEmpty())
        return;
    QVariantList entries;
    for (const QString &piece : text.split(QStringLiteral("###"), Qt::SkipEmptyParts)) {
        // The service's text: a document type or an entity is refused unread.
        BoundedXmlReader xml(urlEncode::decodePerRequirement(piece));
        bool found = false;
        while (!xml.atEnd() && !xml.hasError()) {
            if (xml.readNext() != QXmlStreamReader::StartElement ||
                xml.stream().name() != QLatin1String("item"))
                continue;
            const auto attributes = xml.stream().attributes();
            entries.append(QVariantMap{{QStringLiteral("bid"), attributes.value(QLatin1String("browserid")).toString()},
                                       {QStringLiteral("time"), attributes.value(QLatin1String("time")).toLongLong()},
                                       {QStringLiteral("stage"), attributes.value(QLatin1String("stage")).toString()}});
            found = true;
            break;
        }
        // A piece without an item ends the reply's handling.
        if (!found) {
            if (xml.refused())
                remoteTrace(QStringLiteral("Browser list not read (%1) User: %2 Profile: %3")
                                .arg(xml.errorString(), session->userName(), session->profileName()));
            break;
        }
    }
    QStringList stale;
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        if (freshness(map.value(QStringLiteral("time")).toLongLong(), serverSeconds) == Freshness::Stale) {
            std::lock_guard lock(mLock);
            if (mConnected.contains(map.value(QStringLiteral("bid")).toString()))
                stale.append(map.value(QStringLiteral("bid")).toString());
        }
    }
    setMachineList(entries, serverSeconds, false);
    if (stale.isEmpty())
        return;
    remoteTrace(QStringLiteral("removing inactive browsers: %1 User: %2 Profile: %3")
                    .arg(stale.join(QLatin1Char(',')), session->userName(), session->profileName()));
    for (const QString &id : stale)
        stopChannelsOf(id);
    URLError error;
    post(QStringLiteral("clear"),
         QStringLiteral("?cname=%1&seq=1&st=%2")
             .arg(PollingChannel::escaped(lower(session->userName()) + QStringLiteral("_browsers")), session->serverTime()),
         &error);
    if (error.code() != 0)
        remoteTrace(QStringLiteral("Error code : %1  while clearing inactive browsers User: %2 Profile: %3 ")
                        .arg(error.code())
                        .arg(session->userName(), session->profileName()));
}

void ConsolePollingFlow::askForPropagationChannel(const QString &browserId)
{
    const auto session = mSession.lock();
    if (!session || UserDS::userDsObject()->userPropagation().contains(session->userName()))
        return;
    PropagationChannels::instance().startPropagationChannel(
        session->userName(), session->profileName(), session->serverIP(), session->macID(), QString(),
        browserId, session->serverTime(), session->serverIP());
}

QList<std::shared_ptr<ProgressChannel>> ConsolePollingFlow::progressChannels() const
{
    QList<std::shared_ptr<ProgressChannel>> found;
    std::lock_guard lock(mLock);
    for (const auto &channels : mChannels)
        for (const auto &channel : channels)
            if (auto progress = std::dynamic_pointer_cast<ConsoleProgressChannel>(channel))
                found.append(progress);
    return found;
}

std::unique_ptr<ConsolePollingStatus> ConsolePollingFlow::pollingStatus(const PollingFlowSession &session) const
{
    auto status = std::make_unique<ConsolePollingStatus>(ConsolePollingStatus::Target{
        session.userName(), session.profileName(), session.macID(), session.serverIP(), session.serverPort(), session.serverTime()});
    // The flow's poster closes every connection after its request.
    status->setPost([poster = mPoster](const QString &url, const QString &body, int *errorCode,
                                       bool) -> std::optional<QByteArray> {
        URLError error;
        const auto reply = poster(url, body, &error);
        if (errorCode)
            *errorCode = error.code();
        if (!reply)
            return std::nullopt;
        if (reply->isObject())
            return QJsonDocument(reply->toObject()).toJson(QJsonDocument::Compact);
        if (reply->isArray())
            return QJsonDocument(reply->toArray()).toJson(QJsonDocument::Compact);
        return reply->toString().toUtf8();
    });
    return status;
}

void ConsolePollingFlow::pushFinalStops(const PollingFlowSession &session, const QString &browserId) const
{
    const auto status = pollingStatus(session);
    status->stopProgressWeb(QStringLiteral("Backup"), QStringLiteral("1"), browserId);
    status->stopProgressWeb(QStringLiteral("Restore"), QStringLiteral("3"), browserId);
}

void ConsolePollingFlow::startOperationChannels(const QString &browserId)
{
    const auto session = mSession.lock();
    if (!session)
        return;
    // A page that opens shows no progress left over from an earlier operation.
    pushFinalStops(*session, browserId);
    remoteTrace(QStringLiteral("Start operation channels for browser: %1 User: %2 Profile: %3")
                    .arg(browserId, session->userName(), session->profileName()));
    const ChannelParams params(session->userName(), session->profileName(), session->serverIP(), session->serverPort(),
                               session->macID(), session->machineName(), browserId, session->serverIP());
    const std::weak_ptr<PollingChannelOwner> owner = weak_from_this();
    const std::weak_ptr<PollingFlowSession> weakSession = mSession;
    QList<std::shared_ptr<PollingChannel>> channels{
        std::make_shared<WebSockChannel>(params, owner), std::make_shared<RequestChannel>(params, owner),
        std::make_shared<ConsoleProgressChannel>(params, owner, [weakSession, browserId](const QString &set) {
            if (const auto s = weakSession.lock())
                ChannelReadWriteOperation(*s).parseProgressChannelData({{QStringLiteral("backupsetname"), set}}, browserId);
        })};
    for (const auto &channel : channels) {
        channel->setPoster(mPoster);
        channel->setPauseScale(gPauseScale);
    }
    {
        std::lock_guard lock(mLock);
        mChannels.insert(browserId, channels);
    }
    for (const auto &channel : channels)
        channel->start();
    pushFinalStops(*session, browserId);
}

void ConsolePollingFlow::stopChannelsOf(const QString &browserId)
{
    QList<std::shared_ptr<PollingChannel>> channels;
    {
        std::lock_guard lock(mLock);
        channels = mChannels.take(browserId);
    }
    for (const auto &channel : channels)
        channel->setStopOperation(true);
    if (channels.isEmpty())
        return;
    // Their loops may be inside a request: they are let go on a thread of their own, which the
    // flow's stop waits for (none may outlive the flow).
    mReleases.run([c = std::move(channels)]() mutable { c.clear(); });
}

void ConsolePollingFlow::joinReleases()
{
    // A channel's own loop (a console command stopping the session) cannot wait: the release
    // of its own channel waits for it.
    mReleases.joinAll(!PollingChannel::isLoopThread());
}

void ConsolePollingFlow::removeInactiveBrowsers(const QVariantList &entries)
{
    const auto session = mSession.lock();
    if (!session)
        return;
    remoteTrace(QStringLiteral("Removing inactive browsers: %1 User: %2 Profile: %3")
                    .arg(entries.size())
                    .arg(session->userName(), session->profileName()));
    for (const QVariant &entry : entries)
        stopChannelsOf(entry.toMap().value(QStringLiteral("bid")).toString());
    const QString channel = PollingChannel::escaped(lower(session->userName()) + QStringLiteral("_browser"));
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        URLError error;
        post(QStringLiteral("cbpush"),
             QStringLiteral("?cname=%1&bid=%2&pname=%3&stage=%4&seq=1&ps=1&st=%5&rm=1")
                 .arg(channel, PollingChannel::escaped(entry.value(QStringLiteral("bid")).toString()),
                      PollingChannel::escaped(session->profileName()),
                      PollingChannel::escaped(entry.value(QStringLiteral("stage")).toString()), session->serverTime()),
             &error);
        if (error.code() != 0)
            remoteTrace(QStringLiteral("Error (https)code : %1  while removing browser info of  User: %2 Profile: %3 ")
                            .arg(error.code())
                            .arg(session->userName(), entry.value(QStringLiteral("pname")).toString()));
        remoteTrace(QStringLiteral("Removed browser info  \t\t User: %1 Profile: %2 browserID: %3 stage %4")
                        .arg(session->userName(), session->profileName(), entry.value(QStringLiteral("bid")).toString(),
                             entry.value(QStringLiteral("stage")).toString()));
    }
}

void ConsolePollingFlow::removeAllBrowsers()
{
    mAlive.invalidate();
    QStringList ids;
    {
        std::lock_guard lock(mLock);
        mConnected.clear();
        ids = mChannels.keys();
    }
    for (const QString &id : ids)
        stopChannelsOf(id);
}

void ConsolePollingFlow::startMachineChannels()
{
    if (mAlive.isValid())
        return;
    writeActiveTimeInServer();
    const std::weak_ptr<ConsolePollingFlow> weak = weak_from_this();
    mAlive.start(mAlivePeriod, [weak] {
        if (const auto flow = weak.lock())
            flow->writeActiveTimeInServer();
    });
}

void ConsolePollingFlow::writeActiveTimeInServer()
{
    const auto session = mSession.lock();
    if (!session)
        return;
    const QString item = QStringLiteral("<item alivetime=\"%1\"/>").arg(urlEncode::decrtyptServerTime(session->serverTime()));
    const QString channel = PollingChannel::escaped(lower(session->userName()) + session->macID() + session->profileName() +
                                                    QStringLiteral("_sysalive"));
    URLError error;
    post(QStringLiteral("push"),
         QStringLiteral("?cname=%1&content=%2&st=%3").arg(channel, urlEncode::encodePerRequirement(item), session->serverTime()), &error);
    if (error.code() != 0)
        remoteTrace(QStringLiteral("Error (https)code : %1  while writing server Time User: %2 Profile: %3 ")
                        .arg(error.code()).arg(session->userName(), session->profileName()));
}

void ConsolePollingFlow::parsePolledData(const QString &text)
{
    const auto session = mSession.lock();
    const auto message = jsonObject(text);
    if (!session)
        return;
    if (!message && text.trimmed().startsWith(QLatin1Char('<'))) {
        // The server's own form: an XML item.
        ChannelReadWriteOperation(*session).parseData(text);
        return;
    }
    if (!message) {
        remoteTrace(QStringLiteral("Request channel item not understood (%1 characters) User: %2 Profile: %3")
                        .arg(text.size())
                        .arg(session->userName(), session->profileName()));
        return;
    }
    ChannelReadWriteOperation(*session).handle(*message);
}

QString ConsolePollingFlow::parsePolledCommand(const QString &text)
{
    const auto session = mSession.lock();
    const auto message = jsonObject(text);
    if (!session)
        return {};
    if (!message && text.trimmed().startsWith(QLatin1Char('<')))
        return ChannelReadWriteOperation(*session).parseWebSockText(text);
    if (!message) {
        remoteTrace(QStringLiteral("Websock channel command not understood (%1 characters) User: %2 Profile: %3")
                        .arg(text.size())
                        .arg(session->userName(), session->profileName()));
        return {};
    }
    QVariantMap request = message->value(QStringLiteral("content")).toMap();
    request.insert(QStringLiteral("channel"), message->value(QStringLiteral("channeltype")).toString());
    const QVariant answer = ChannelReadWriteOperation(*session).parseWebSockData(request);
    if (answer.isNull())
        return {};
    if (answer.typeId() == QMetaType::QString)
        return answer.toString();
    return QString::fromUtf8(QJsonDocument::fromVariant(answer).toJson(QJsonDocument::Compact));
}
