#include "engine/remote/ConsoleSession.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/platform/SerialQueue.h"
#include "engine/remote/ConsoleAccountStatus.h"
#include "engine/remote/ConsoleBackupSetReport.h"
#include "engine/remote/ChannelReadWriteOperation.h"
#include "engine/remote/ConsoleLocalSettings.h"
#include "engine/remote/ConsoleLogFeed.h"
#include "engine/remote/ConsolePollingFlow.h"
#include "engine/remote/ConsoleLogPush.h"
#include "engine/remote/ConsoleScheduleItems.h"
#include "engine/remote/ConsoleRegistration.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/SettingsStoreTransport.h"
#include "engine/remote/WebSocketChannelConnection.h"
#include "common/utility/ChannelParams.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/utility/urlEncode.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QThreadPool>

std::shared_ptr<ConsoleSession> ConsoleSession::create()
{
    std::shared_ptr<ConsoleSession> session(new ConsoleSession);
    session->mDispatch = std::make_unique<ChannelReadWriteOperation>(*session);
    const std::weak_ptr<ConsoleSession> weak = session;
    ConsoleDashboard::Link link;
    link.identity = [weak] {
        const auto s = weak.lock();
        return s ? s->identity() : ConsoleRegistration::Identity{};
    };
    link.serverTime = [weak] {
        const auto s = weak.lock();
        return s ? s->serverTime() : QString();
    };
    link.storeUrl = [weak] {
        const auto s = weak.lock();
        return s ? s->fetchWebSocketURLForDBReadWrite() : QString();
    };
    link.networkReachable = [weak] {
        const auto s = weak.lock();
        return s && s->isNetworkReachable();
    };
    session->mDashboard = std::make_shared<ConsoleDashboard>(std::move(link));
    session->mLogPush = std::make_unique<ConsoleLogPush>([weak](const QVariantMap &info) {
        const auto current = weak.lock();
        if (!current || current->stopOperation() || !ConsoleLogPush::concerns(info, current->userName(), current->profileName()))
            return;
        QThreadPool::globalInstance()->start([weak] {
            if (const auto alive = weak.lock())
                alive->updateLogs();
        });
    });
    return session;
}

ConsoleSession::~ConsoleSession()
{
    NotificationCenter::defaultCenter().removeObserver(std::exchange(mReregisterToken, 0));
    if (const auto polling = pollingFlow())
        polling->stop();
    mLogPush.reset();
    stopWebsocketChannel();
    if (mClock)
        mClock->invalidateTimer();
}

QString ConsoleSession::getAname() const
{
    return mParentName.isEmpty() ? mUserName : mParentName;
}

void ConsoleSession::setParams(const QVariantMap &info)
{
    mMacID = ZPUtility::machineIDForRemoteMange();
    mMachineName = ZPUtility::machineName();
    mUserName = info.value(QStringLiteral("userName")).toString();
    mProfileName = info.value(QStringLiteral("profileName")).toString();
    mPassword = info.value(QStringLiteral("passwd")).toString();
    mParentName = info.value(QStringLiteral("parentName")).toString();
    mPortNo = RemoteConnectionFormat::serverPort();
    mComputerName = ConsoleRegistration::computerName(mUserName, mProfileName);
    mRemoteAccessStarted = false;
    const QString https = info.value(QStringLiteral("remote_manage_server_https")).toString();
    mServerIP = !https.isEmpty() ? https : info.value(QStringLiteral("remotemanageServer")).toString();
    mDomain = https;
    mPollingFlow = ZPUtility::shouldFollowPollingFlowForUser(mUserName, mProfileName);
    mDisableState = info.value(QStringLiteral("disableState")).toBool();
    for (const QVariant &group : info.value(QStringLiteral("currentgroups")).toList())
        mCurrentGroups.insert(group.toString());
    remoteTrace(!https.isEmpty()
                    ? QStringLiteral("Connected Channel started with new HTTPS flow with https  %1 for user %2 profile %3")
                          .arg(https, mUserName, mProfileName)
                    : QStringLiteral("Connected Channel(http fall back flow) started with old HTTP flow with http  %1 for user %2 profile %3")
                          .arg(mServerIP, mUserName, mProfileName));
    mNetworkReachable = true;
    mMachineAwake = true;

    const QString token = info.value(QStringLiteral("RemoteServerTime")).toString();
    if (token.isEmpty()) {
        remoteTrace(QStringLiteral("Remote access not started as ST not available. \t\t\tUser: %1 Profile: %2")
                        .arg(mUserName, mProfileName));
        return;
    }
    mClock = std::make_unique<ServerTimeClock>(
        ServerTimeClock::Identity{mUserName, mProfileName, mPassword, mMacID}, !mPollingFlow);
    mClock->start(urlEncode::encryptServerTime(urlEncode::decrtyptServerTime(token).toLongLong()));
    const std::weak_ptr<ConsoleSession> weak = weak_from_this();
    mReregisterToken = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("reregisterForAccountDashboard"), nullptr, [weak](const Notification &) {
            const auto session = weak.lock();
            if (session && !session->stopOperation())
                session->registerMac();
        });

    if (mPollingFlow) {
        const auto polling = ConsolePollingFlow::create(weak_from_this());
        {
            std::lock_guard lock(mLock);
            mPolling = polling;
        }
        mRemoteAccessStarted = true;
        polling->startRemoteAccess();
        return;
    }
    if (mDisableState) {
        remoteTrace(QStringLiteral("Remote access not started as disable state is YES \t\t\tUser: %1 Profile: %2")
                        .arg(mUserName, mProfileName));
        return;
    }
    const auto services = RemoteEngineServices::installed();
    if (services && !services->isNetworkReachable()) {
        remoteTrace(QStringLiteral("NO internet available \t\t\tUser: %1 Profile: %2").arg(mUserName, mProfileName));
        return;
    }
    mRemoteAccessStarted = true;
    registerMacUsingWebSocketConnection({});
    startWebsocketChannel();
    updateLastBackupStatusInDashboard();
}

QString ConsoleSession::machineName() const
{
    std::lock_guard lock(mLock);
    return mMachineName;
}

void ConsoleSession::setMachineName(const QString &name)
{
    std::lock_guard lock(mLock);
    mMachineName = name;
}

void ConsoleSession::registerMac()
{
    if (const auto polling = pollingFlow()) {
        polling->registerMac();
        return;
    }
    ConsolePollingFlow::registerMac(*this, PollingChannel::defaultPoster());
}

ConsoleRegistration::Identity ConsoleSession::registrationIdentity() const
{
    std::lock_guard lock(mLock);
    return {mUserName, mParentName, mProfileName, mMacID, mMachineName, mComputerName};
}

bool ConsoleSession::registerMacUsingWebSocketConnection(const QVariantMap &record)
{
    return ConsoleRegistration::registerWithStore(registrationIdentity(), mServerIP, mPortNo, serverTime(), record);
}

void ConsoleSession::startWebsocketChannel()
{
    const ChannelParams params = ChannelParams::forSessionSocket(mUserName, mPassword, mProfileName, mServerIP, mPortNo,
                                                                 mMacID, machineName(), mParentName, mDomain);
    remoteTrace(QStringLiteral("Start Websocket channel for  User: %1 Profile: %2").arg(mUserName, mProfileName));
    auto socket = std::make_shared<WebSocketChannelConnection>(params, weak_from_this());
    socket->setReconnectDelay(mReconnectDelay);
    // The groups joined so far go with the socket that replaces another.
    if (const auto previous = this->socket())
        socket->setGroupNames(previous->groupNames());
    else
        socket->setGroupNames(mCurrentGroups);
    std::shared_ptr<WebSocketChannelConnection> old;
    {
        std::lock_guard lock(mLock);
        old = std::exchange(mSocket, socket);
    }
    if (old)
        old->clearWebsocketConnection();
    mDashboard->startObserving();
    socket->main();
}

void ConsoleSession::stopWebsocketChannel()
{
    std::shared_ptr<WebSocketChannelConnection> socket;
    {
        std::lock_guard lock(mLock);
        socket = std::exchange(mSocket, nullptr);
    }
    remoteTrace(QStringLiteral("Stop Websocket channel for  User: %1 Profile: %2").arg(userName(), profileName()));
    if (socket) {
        remoteTrace(QStringLiteral("Stopping websocket channel for user %1 profile %2\n").arg(userName(), profileName()));
        socket->clearWebsocketConnection();
    }
    if (mDashboard)
        mDashboard->stopObserving();
}

std::shared_ptr<ConsolePollingFlow> ConsoleSession::pollingFlow() const
{
    std::lock_guard lock(mLock);
    return mPolling;
}

QList<std::shared_ptr<ProgressChannel>> ConsoleSession::progressChannels() const
{
    const auto polling = pollingFlow();
    return polling ? polling->progressChannels() : QList<std::shared_ptr<ProgressChannel>>();
}

std::shared_ptr<WebSocketChannel> ConsoleSession::webSocketChannel() const
{
    return socket();
}

std::shared_ptr<WebSocketChannelConnection> ConsoleSession::socket() const
{
    std::lock_guard lock(mLock);
    return mSocket;
}

void ConsoleSession::setStopOperation(bool stop)
{
    mStopOperation = stop;
    if (!stop)
        return;
    NotificationCenter::defaultCenter().removeObserver(std::exchange(mReregisterToken, 0));
    stopWebsocketChannel();
    if (const auto polling = pollingFlow())
        polling->stop();
    if (mClock)
        mClock->invalidateTimer();
}

bool ConsoleSession::resetServerTime()
{
    return mClock && mClock->resetServerTime();
}

void ConsoleSession::enableRemoteManage(bool enable)
{
    if (enable == !mDisableState)
        return;
    mDisableState = !enable;
    if (mPollingFlow) {
        const auto polling = pollingFlow();
        if (!polling)
            return;
        if (!enable) {
            // The alive pings and every page's channels stop; the monitor idles.
            polling->removeAllBrowsers();
            return;
        }
        polling->registerMac();
    } else {
        const QVariantMap record = ConsoleRegistration::record(registrationIdentity(), !enable);
        if (!enable) {
            registerMacUsingWebSocketConnection(record);
            stopWebsocketChannel();
            return;
        }
        const auto services = RemoteEngineServices::installed();
        if (!services || services->isNetworkReachable()) {
            registerMacUsingWebSocketConnection(record);
            startWebsocketChannel();
        }
    }
    initializePersistence();
}

void ConsoleSession::disableFromConsole()
{
    if (mPollingFlow) {
        enableRemoteManage(false);
        return;
    }
    // No record of the switch goes back to the store: it would also carry an empty block field
    // over a block the same order set.
    if (mDisableState.exchange(true))
        return;
    stopWebsocketChannel();
}

ConsoleSession::NetworkReaction ConsoleSession::networkReachability(const QVariantMap &notification)
{
    if (notification.value(QStringLiteral("Rechability")).toInt() != 1) {
        mNetworkReachable = false;
        return NetworkReaction::None;
    }
    const bool wasReachable = mNetworkReachable.exchange(true);
    if (wasReachable && mRemoteAccessStarted)
        return NetworkReaction::None;
    if (!mRemoteAccessStarted.exchange(true)) {
        remoteTrace(QStringLiteral("Restarting remote acces on internet rechability. \t\t\tUser: %1 Profile: %2")
                        .arg(mUserName, mProfileName));
        return NetworkReaction::Restart;
    }
    return NetworkReaction::SendStatus;
}

ConsoleSession::NetworkReaction ConsoleSession::machineSleepWake(bool awake)
{
    if (mPollingFlow)
        return NetworkReaction::None;
    if (!awake) {
        // The socket closes and stays closed until the wake replaces the session; the session
        // itself stays registered so the wake finds it.
        mMachineAwake = false;
        mRemoteAccessStarted = false;
        stopWebsocketChannel();
        return NetworkReaction::None;
    }
    if (mMachineAwake.exchange(true) && mRemoteAccessStarted)
        return NetworkReaction::None;
    if (!mRemoteAccessStarted.exchange(true)) {
        remoteTrace(QStringLiteral("Resetting server time after Machine wake notification rechability. \t\t\tUser: %1 Profile: %2")
                        .arg(mUserName, mProfileName));
        return NetworkReaction::Restart;
    }
    return NetworkReaction::SendStatus;
}

void ConsoleSession::sendStringThroughWebSocket(const QString &text)
{
    if (const auto s = socket())
        s->sendString(text);
}

void ConsoleSession::consoleMessage(const QVariantMap &message)
{
    mDispatch->handle(message);
}

QString ConsoleSession::fetchWebSocketURLForDBReadWrite() const
{
    return RemoteConnectionFormat::storeSocketUrl(mServerIP, mPortNo, mUserName, mParentName);
}

void ConsoleSession::addLogChangesToPersistentQueue()
{
    if (mPollingFlow) {
        // The polling flow sends every profile's records of the account as item lines, gzip
        // compressed and in base64; no records at all is one empty line.
        QString lines;
        for (const QVariant &entry : mDispatch->fetchLogsAndSendForUser())
            lines += ConsoleLogFeed::itemLine(entry.toMap());
        const QString content = lines.isEmpty() ? QStringLiteral("\r\n") : ZPUtilityBase::getCompressedStringFromString(lines);
        mRequestQueue.enqueue(QStringLiteral("Log"), urlEncode::encodePerRequirement(content));
        return;
    }
    // Every profile of the account, as in the other flow; an empty list too: the console then
    // shows that no log is left.
    mRequestQueue.enqueue(QStringLiteral("Log"), mDispatch->fetchLogsAndSendForUser());
}

void ConsoleSession::watchForLogChangesInPastHour()
{
    const QString folder = mDispatch->recordFolder(mProfileName);
    bool any = false;
    bool recent = false;
    runWithProfileUserRights(mProfileName, [&] {
        QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        const QDateTime now = QDateTime::currentDateTime();
        while (!recent && entries.hasNext()) {
            entries.next();
            any = true;
            recent = ConsoleItemQueue::isWithinLast10Secs(entries.fileInfo().lastModified(), now);
        }
        return true;
    });
    if (!any || recent)
        addLogChangesToPersistentQueue();
}

void ConsoleSession::addBackupSetDetailsToPersistentQueue(const QString &kind)
{
    // No kind: both sets, the online one first.
    if (kind.isEmpty() || kind == QLatin1String("online"))
        mRequestQueue.enqueue(QStringLiteral("OnlineBackupSetSizeDetails"),
                              ConsoleBackupSetReport::sizeDetails(QStringLiteral("OnlineBackupSet"), mProfileName, mUserName, true));
    if (kind.isEmpty() || kind == QLatin1String("local"))
        mRequestQueue.enqueue(QStringLiteral("LocalBackupSetSizeDetails"),
                              ConsoleBackupSetReport::sizeDetails(QStringLiteral("LocalBackupSet"), mProfileName, mUserName, true));
}

std::optional<std::pair<QString, QVariantMap>> ConsoleSession::storeRecord(const ConsoleItemQueue::Item &item,
                                                                           const QVariantMap &addressing,
                                                                           const QString &profile)
{
    const auto json = [](const QVariant &data) {
        return QString::fromUtf8(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact));
    };
    QString table;
    QVariant content;
    if (item.type == QLatin1String("LocalBackupSetSizeDetails") || item.type == QLatin1String("OnlineBackupSetSizeDetails")) {
        table = QStringLiteral("backupset");
        const QString set = item.type.startsWith(QLatin1String("Local")) ? QStringLiteral("LocalBackupSet_")
                                                                         : QStringLiteral("Default BackupSet_");
        content = QVariantList{QVariantMap{{QStringLiteral("bkpsetname"), set + profile},
                                           {QStringLiteral("bkpcontent"), json(item.data)}}};
    } else if (item.type == QLatin1String("Settings")) {
        table = QStringLiteral("settings");
        content = item.data;
    } else if (item.type == QLatin1String("Scheduler")) {
        table = QStringLiteral("scheduler");
        content = item.data;
    } else if (item.type == QLatin1String("Log")) {
        table = QStringLiteral("logs");
        content = QVariantMap{{QStringLiteral("logdata"), json(item.data)}};
    } else if (item.type == QLatin1String("ArchiveCleanup")) {
        table = QStringLiteral("config");
        content = item.data;
    } else {
        return std::nullopt;
    }
    QVariantMap record = addressing;
    record.insert(QStringLiteral("content"), content);
    return std::make_pair(table, record);
}

void ConsoleSession::updatePersistentStorage(bool checkStatus)
{
    drainRequestQueue();
    if (checkStatus)
        checkAccountStatus();
}

void ConsoleSession::backupSetSizesKnown(bool online, bool updateStore)
{
    if (updateStore) {
        if (!mPollingFlow)
            addBackupSetDetailsToPersistentQueue(online ? QStringLiteral("online") : QStringLiteral("local"));
        updatePersistentStorage(false);
    }
    if (mPollingFlow)
        return;
    pushDataForChannel(online ? QStringLiteral("defaultbackupset") : QStringLiteral("localbackupset"), {});
    remoteTrace(QStringLiteral("Push Size CalCulation details for user:%1 profile:%2").arg(mUserName, mProfileName));
}

void ConsoleSession::checkAccountStatus()
{
    remoteTrace(QStringLiteral("Check accstatus. \t\t\tUser: %1 Profile: %2").arg(mUserName, mProfileName));
    // Each flow asks where it keeps the status; either way the profile's monitor learns it.
    if (mPollingFlow)
        ConsoleAccountStatus::checkAfterDrain(serverTime(), mUserName, mProfileName, mMacID, mServerIP);
    else
        ConsoleAccountStatus::checkUsingStore(serverTime(), mUserName, mProfileName, mMacID, mServerIP, mParentName);
}

void ConsoleSession::drainRequestQueue()
{
    // Offline the items stay queued: the first drain after the network returned sends them, oldest
    // first, instead of each failing and being lost.
    if (!mNetworkReachable) {
        remoteTrace(QStringLiteral("Console items kept until the network returns: %1 \t\t\tUser: %2 Profile: %3")
                        .arg(mRequestQueue.size())
                        .arg(mUserName, mProfileName));
        return;
    }
    if (mPollingFlow) {
        if (const auto polling = pollingFlow())
            polling->drain(mRequestQueue);
        return;
    }
    const QString url = fetchWebSocketURLForDBReadWrite();
    const QString token = serverTime();
    const QVariantMap addressing{{QStringLiteral("cname"), ZPUtility::modifyZephaneUserName(mUserName)},
                                 {QStringLiteral("aname"), ZPUtility::modifyZephaneUserName(getAname())},
                                 {QStringLiteral("pname"), mProfileName},
                                 {QStringLiteral("mid"), mMacID}};
    mRequestQueue.drain([&](const ConsoleItemQueue::Item &item) {
        const auto stored = storeRecord(item, addressing, mProfileName);
        if (!stored)
            return true; // a kind the store does not keep is dropped
        if (item.type == QLatin1String("OnlineBackupSetSizeDetails"))
            remoteTrace(QStringLiteral("Updating DB with Online backupset Changes for  user %1 profile %2\n").arg(mUserName, mProfileName));
        // Written in the order taken, never on the caller's thread (it may be the main one): a
        // newer item must never land before an older one of the same table and be overwritten by it.
        SettingsStoreTransport::inOrder().async([url, token, record = stored->second, table = stored->first] {
            SettingsStoreTransport::writeToDB(url, record, table, token, 0);
        });
        return true;
    });
}

void ConsoleSession::queueCurrentItem(const QString &kind, bool atStart, const QString &backupType)
{
    QString type;
    QVariant data;
    const bool set = kind == QLatin1String("OnlineBackupSet") || kind == QLatin1String("LocalBackupSet");
    if (mPollingFlow && set) {
        // The polling flow shows the set itself (one path a line), the other flow its sizes.
        type = kind;
        data = ConsoleBackupSetReport::backupsetChanges(kind, mProfileName, mUserName);
    } else if (set) {
        addBackupSetDetailsToPersistentQueue(kind == QLatin1String("OnlineBackupSet") ? QStringLiteral("online")
                                                                                      : QStringLiteral("local"));
        return;
    } else if (kind == QLatin1String("Settings")) {
        type = kind;
        data = ConsoleLocalSettings::forSession(mProfileName, mUserName).settingsItem(mPollingFlow);
    } else if (kind == QLatin1String("Scheduler")) {
        type = kind;
        // The change names the schedule kind; the start and a change without one push the online one.
        data = ConsoleScheduleItems(mProfileName, mUserName)
                   .build(backupType.isEmpty() ? QStringLiteral("online") : backupType, mPollingFlow);
    } else if (kind == QLatin1String("archivecleanup")) {
        type = QStringLiteral("ArchiveCleanup");
        data = ConsoleLocalSettings::forSession(mProfileName, mUserName).cleanupItem(mPollingFlow);
    }
    const bool empty = data.isNull() || (data.typeId() == QMetaType::QVariantMap && data.toMap().isEmpty()) ||
                       (data.typeId() == QMetaType::QVariantList && data.toList().isEmpty()) ||
                       (data.typeId() == QMetaType::QString && data.toString().isEmpty());
    // Settings go in the polling flow whatever they hold, the start included; an emptied set goes
    // too, so the console does not keep showing the old one, but not at the start.
    const bool goesEmpty = mPollingFlow && (kind == QLatin1String("Settings") || (set && !atStart));
    if (type.isEmpty() || (empty && !goesEmpty))
        return;
    // Items of the polling flow travel in the channel encoding; they are encoded once, here.
    mRequestQueue.enqueue(type, mPollingFlow ? QVariant(urlEncode::encodePerRequirement(data.toString())) : data);
}

void ConsoleSession::pushDataToDBForChannelType(const QString &kind)
{
    pushDataToDBForChannelType(kind, {});
}

void ConsoleSession::pushDataToDBForChannelType(const QString &kind, const QString &backupType)
{
    queueCurrentItem(kind, false, backupType);
    updatePersistentStorage(false);
}

void ConsoleSession::initializePersistence()
{
    queueInitialItems(true);
}

void ConsoleSession::queueInitialItems(bool withSets)
{
    remoteTrace(QStringLiteral("Initialize persistence. \t\t\tUser: %1 Profile: %2").arg(mUserName, mProfileName));
    queueCurrentItem(QStringLiteral("archivecleanup"), true);
    if (mPollingFlow) {
        queueCurrentItem(QStringLiteral("OnlineBackupSet"), true);
        queueCurrentItem(QStringLiteral("LocalBackupSet"), true);
    } else if (withSets) {
        addBackupSetDetailsToPersistentQueue({});
    }
    queueCurrentItem(QStringLiteral("Scheduler"), true);
    queueCurrentItem(QStringLiteral("Settings"), true);
    addLogChangesToPersistentQueue();
    updatePersistentStorage(false);
}

void ConsoleSession::pushDataForChannel(const QString &type, const QVariant &content)
{
    mDispatch->pushDataForChannel(type, content);
}

QSet<QString> ConsoleSession::groupNames() const
{
    const auto s = socket();
    return s ? s->groupNames() : mCurrentGroups;
}

void ConsoleSession::setGroupNames(const QSet<QString> &names)
{
    if (const auto s = socket())
        s->setGroupNames(names);
}

qint64 ConsoleSession::connectedBrowsersCount() const
{
    const auto s = socket();
    return s ? s->connectedBrowsersCount() : 0;
}

void ConsoleSession::updateBackupStatusInDashboard(const QString &status, bool inProgress, bool isLastActivity)
{
    // The engine's final statuses are progress 0; the dashboard keeps those for a retry.
    mDashboard->updateInBackground(status, inProgress ? ConsoleDashboard::kInProgress : 0, isLastActivity);
}

void ConsoleSession::updateLastBackupStatusInDashboard()
{
    if (!mPollingFlow)
        mDashboard->updateLastBackupStatus();
}

void ConsoleSession::settingsChanged()
{
    if (mDisableState)
        return;
    const QString name = ConsoleRegistration::computerName(mUserName, mProfileName);
    {
        std::lock_guard lock(mLock);
        if (name == mComputerName)
            return;
        mComputerName = name;
    }
    if (mPollingFlow) {
        if (const auto polling = pollingFlow())
            polling->registerMac();
    } else if (mClock) {
        registerMacUsingWebSocketConnection({});
    }
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("logOperationStatus"), nullptr,
                                                         {{QStringLiteral("UserName"), mUserName},
                                                          {QStringLiteral("ProfileName"), mProfileName},
                                                          {QStringLiteral("Type"), QStringLiteral("LastActivity")}});
}

void ConsoleSession::updateLogs()
{
    if (!mPollingFlow && socket())
        pushDataForChannel(QStringLiteral("log"));
    addLogChangesToPersistentQueue();
    updatePersistentStorage(false);
}
