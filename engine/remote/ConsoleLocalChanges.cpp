#include "engine/remote/ConsoleLocalChanges.h"

#include "common/foundation/LogParseOperation.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/LogNode.h"
#include "common/utility/urlEncode.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/foundation/UserDS.h"
#include "engine/remote/ConsoleAccountStatus.h"
#include "engine/remote/ConsoleLogFeed.h"
#include "engine/remote/ConsoleRegistration.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace {

const QString kChannelType = QStringLiteral("ChannelType");
const QString kUserName = QStringLiteral("UserName");
const QString kProfile = QStringLiteral("Profile");
const QString kBlock = QStringLiteral("block");

std::atomic<qint64> gDisableWaitMs{10000};
std::mutex gStopLock;
ConsoleLocalChanges::PropagationStop gPropagationStop;

bool keepAliveExists(const QString &profile)
{
    const QString key = QStringLiteral("KeepAlive");
    if (ZPLocalizedString(key) == key)
        return false;
    return QFileInfo::exists(QuarvelEngineRunnerServices::profilePath(key, profile, {}));
}

void stopPropagationChannel(const QString &account, const QString &profile)
{
    ConsoleLocalChanges::PropagationStop stop;
    {
        std::lock_guard lock(gStopLock);
        stop = gPropagationStop;
    }
    if (stop)
        stop(account, profile);
    else
        remoteTrace(QStringLiteral("No propagation channel to stop for user %1 profile %2").arg(account, profile));
}

// Runs the work on the thread pool once the wait has passed; the wait is a timer of the
// application's event loop, so no thread is held while it runs.
void afterWait(std::function<void()> work)
{
    const int wait = int(gDisableWaitMs.load());
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        QThreadPool::globalInstance()->start(std::move(work));
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [wait, app, work = std::move(work)]() mutable {
            QTimer::singleShot(wait, app, [work = std::move(work)]() mutable {
                QThreadPool::globalInstance()->start(std::move(work));
            });
        },
        Qt::QueuedConnection);
}

void queueAccountStatus(const std::shared_ptr<ConsoleSession> &session, const QString &disable, const QString &block,
                        bool hidden)
{
    session->requestQueue().enqueue(QStringLiteral("AccountStatus"),
                                    ConsoleLocalChanges::accountStatusItem(disable, block, hidden));
    session->updatePersistentStorage(false);
}

} // namespace

std::atomic<qint64> &ConsoleLocalChanges::sDisableWaitMs = gDisableWaitMs;

QString ConsoleLocalChanges::channelName(const QString &channelType)
{
    if (channelType == QLatin1String("OnlineBackupSet") || channelType == QLatin1String("LocalBackupSet"))
        return QStringLiteral("Backupset");
    if (channelType == QLatin1String("Settings") || channelType == QLatin1String("Scheduler") ||
        channelType == QLatin1String("archivecleanup"))
        return channelType;
    return {};
}

QString ConsoleLocalChanges::webSocketChannel(const QString &channelType)
{
    if (channelType == QLatin1String("OnlineBackupSet"))
        return QStringLiteral("defaultbackupset");
    if (channelType == QLatin1String("LocalBackupSet"))
        return QStringLiteral("localbackupset");
    if (channelType == QLatin1String("Settings") || channelType == QLatin1String("Scheduler"))
        return channelType.toLower();
    if (channelType == QLatin1String("archivecleanup"))
        return channelType;
    return {};
}

QString ConsoleLocalChanges::accountStatusItem(const QString &disable, const QString &block, bool hidden)
{
    if (hidden)
        return QStringLiteral("<item disable=\"%1\" block=\"%2\" hiddenFlag=\"%3\"/>").arg(disable, block, QStringLiteral("1"));
    return QStringLiteral("<item disable=\"%1\" block=\"%2\"/>").arg(disable, block);
}

void ConsoleLocalChanges::installPropagationStop(PropagationStop stop)
{
    std::lock_guard lock(gStopLock);
    gPropagationStop = std::move(stop);
}

void ConsoleLocalChanges::invokeConnectedChannels(const std::shared_ptr<ConsoleSession> &session,
                                                  const QVariantMap &request)
{
    if (!session)
        return;
    const QString type = request.value(kChannelType).toString();
    const QString account = request.value(kUserName).toString();
    if (request.contains(kUserName) && account != session->userName() && type != QLatin1String("EnableDisable")) {
        remoteTrace(QStringLiteral("Username mismatch found in invokeConnectedChannels channel username %1 dict username %2 "
                                   "channel type %3 profile:%4")
                        .arg(session->userName(), account, type, session->profileName()));
        return;
    }
    if (type == QLatin1String("LogChanged")) {
        queueLogChanges(session, request);
        return;
    }
    // The polling flow's channel operations take the request first; the session writes the
    // changed item to the store itself when it has none.
    bool taken = false;
    if (const QString name = channelName(type); !name.isEmpty()) {
        QVariantMap operationRequest{{QStringLiteral("type"), type}, {QStringLiteral("channelName"), name}};
        if (type == QLatin1String("Scheduler"))
            operationRequest.insert(QStringLiteral("BackupType"), request.value(QStringLiteral("BackupType")));
        taken = session->queueChannelOperationRequest(operationRequest);
    }
    if (!session->shouldFollowPollingFlow() && session->socket()) {
        if (const QString push = webSocketChannel(type); !push.isEmpty())
            session->pushDataForChannel(push);
    }
    if (!taken && !session->hasChannelOperations())
        session->pushDataToDBForChannelType(type, type == QLatin1String("Scheduler")
                                                      ? request.value(QStringLiteral("BackupType")).toString()
                                                      : QString());
    if (type == QLatin1String("EnableDisable"))
        enableDisable(session, request);
    if (type == QLatin1String("Settings")) {
        for (const auto &channel : UserDS::userDsObject()->allConnectedChannels()) {
            const auto other = std::dynamic_pointer_cast<ConsoleSession>(channel);
            if (other && other->userName() == account)
                other->settingsChanged();
        }
    }
}

void ConsoleLocalChanges::enableDisable(const std::shared_ptr<ConsoleSession> &session, const QVariantMap &request)
{
    const QString account = request.value(kUserName).toString();
    const QString profile = request.value(kProfile).toString();
    if (!keepAliveExists(profile)) {
        remoteTrace(QStringLiteral("Remote management switched off \t\t\tUser: %1 Profile: %2").arg(session->userName(), profile));
        if (session->shouldFollowPollingFlow()) {
            const bool hidden = ConsoleAccountStatus::statusField(QStringLiteral("hidden"), session->serverTime(),
                                                                  session->userName(), session->profileName(),
                                                                  session->macID(), session->serverIP());
            queueAccountStatus(session, QStringLiteral("1"), QStringLiteral("1"), hidden);
        }
        const std::weak_ptr<ConsoleSession> weak = session;
        const QString sessionAccount = session->userName();
        afterWait([weak, sessionAccount, profile] {
            if (const auto later = weak.lock())
                later->enableRemoteManage(false);
            stopPropagationChannel(sessionAccount, profile);
        });
        return;
    }
    const QString disable = QStringLiteral("0");
    // The clients send "block" only as false; a true one blocks the profile on the dashboard.
    const bool blocked = request.value(kBlock).toBool();
    const QString block = blocked ? QStringLiteral("1") : QStringLiteral("0");
    UserDS::userDsObject()->blockForProfile(profile, blocked, account);
    const bool otherAccount = account != session->userName();
    if (request.contains(kBlock)) {
        if (!request.contains(QStringLiteral("OnLogin")) && otherAccount)
            ConsoleSessionStarter::enableRemoteForUser(account, profile);
    } else if (otherAccount) {
        ConsoleSessionStarter::enableRemoteForUser(account, profile);
    } else {
        session->enableRemoteManage(true);
    }
    if (session->shouldFollowPollingFlow()) {
        const auto current = std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(profile));
        if (current)
            queueAccountStatus(current, disable, block, false);
        return;
    }
    QVariantMap record = ConsoleRegistration::record(session->identity());
    record.insert(QStringLiteral("dk"), disable);
    record.insert(QStringLiteral("blc"), block);
    session->registerMacUsingWebSocketConnection(record);
}

QString ConsoleLocalChanges::logItems(const QString &recordFolder)
{
    QString items;
    // Every account's records of every day: the newest that the console's list shows.
    for (const SessionLogRecord &record : ConsoleLogFeed::recentRecords(recordFolder, {})) {
        LogNode node;
        node.setOptype(record.optype);
        const long code = node.optypeValue();
        items +=
            QStringLiteral("<item optype=\"%1\" datetime=\"%2\" duration=\"%3\" status=\"%4\" files=\"%5\" "
                           "type=\"%6\" filename=\"%7\"/>\r\n")
                .arg(LogNode::getOpName(code).toHtmlEscaped(), record.datetime.toHtmlEscaped(),
                     record.duration.toHtmlEscaped(), record.status.toHtmlEscaped(),
                     record.files.toHtmlEscaped(), QString::number(code),
                     QFileInfo(record.logfile).fileName().toHtmlEscaped());
    }
    return items;
}

void ConsoleLocalChanges::queueLogChanges(const std::shared_ptr<ConsoleSession> &session, const QVariantMap &request)
{
    if (!session->shouldFollowPollingFlow()) {
        // The web-socket flow sends the list form of the same records.
        session->addLogChangesToPersistentQueue();
        return;
    }
    const QString profile = request.value(kProfile).toString();
    const QString folder = QuarvelEngineRunnerServices::homeFolderForProfile(profile) +
                           ZPLocalizedString(QStringLiteral("ApplicationSupportFolderPath")) +
                           QStringLiteral("/SessionLogsNew/LOGXML");
    QString items;
    runWithProfileUserRights(profile, [&] {
        items = logItems(folder);
        return true;
    });
    session->requestQueue().enqueue(QStringLiteral("Log"), urlEncode::encodePerRequirement(items));
}
