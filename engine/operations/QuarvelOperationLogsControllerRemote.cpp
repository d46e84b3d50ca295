// RemoteDashboardLogs: the web console's view of a running operation of the profile.
#include "engine/operations/QuarvelFileProgressReport.h"
#include "engine/operations/QuarvelOperationLogsController.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/ProxySupportURLConnection.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/ProgressChannel.h"
#include "engine/operations/QuarvelCoordinatorServices.h"
#include "engine/operations/WebSocketChannel.h"
#include "common/platform/NotificationCenter.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/utility/urlEncode.h"

#include <QFile>

namespace {
// One plain send through the engine's proxy-aware wrapper, which verifies the server's certificate.
void postThroughProxySupport(const QuarvelOperationLogsController::DashboardPost &post,
                             QuarvelOperationLogsController::DashboardReply reply)
{
    URLRequest request{QUrl(post.url), double(post.timeoutSeconds)};
    request.setHTTPMethod(QStringLiteral("POST"));
    for (auto it = post.headers.cbegin(); it != post.headers.cend(); ++it)
        request.setValue(it.value(), it.key());
    request.setHTTPBody(post.body);
    ProxySupportURLConnection::sendAsynchronousRequest(
        request, [reply = std::move(reply)](const std::optional<QByteArray> &data, const URLResponse &,
                                            const URLError &error) {
            reply(error.isNull() && data && !data->isEmpty(), data.value_or(QByteArray()));
        });
}

void remoteTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logRemoteTrace(text, false);
}

// The attribute order of the console's XML items.
const char *const kItemFields[] = {"desc",
                                   "fname",
                                   "type",
                                   "fsize",
                                   "cumsize",
                                   "totrfsize",
                                   "trfrate",
                                   "totpers",
                                   "telapse",
                                   "tleft",
                                   "bckstart",
                                   "opType",
                                   "username",
                                   "prgtype",
                                   "backedupFilesCount",
                                   "remainingFilesCount",
                                   "bkpSetName"};

QString transferType(const QString &mode)
{
    if (mode == QLatin1String("[Full Restore]") || mode == QLatin1String("[Full Backup]") ||
        mode == QLatin1String("Full"))
        return QStringLiteral("1");
    if (mode == QLatin1String("[Incremental Restore]") || mode == QLatin1String("[Incremental Backup]") ||
        mode == QLatin1String("INCREMENTAL"))
        return QStringLiteral("2");
    if (mode == QLatin1String("[Sync File]"))
        return QStringLiteral("4");
    // Any other mode counts as a full transfer, so the console always gets a complete item.
    return QStringLiteral("1");
}
} // namespace

std::mutex QuarvelOperationLogsController::sPosterLock;
QuarvelOperationLogsController::DashboardPoster QuarvelOperationLogsController::sPoster;

QuarvelOperationLogsController::DashboardPoster QuarvelOperationLogsController::currentPoster()
{
    std::lock_guard lock(sPosterLock);
    return sPoster ? sPoster : DashboardPoster(postThroughProxySupport);
}

void QuarvelOperationLogsController::postToDashboard(const DashboardPost &post, DashboardReply reply)
{
    const DashboardPoster send = currentPoster();
    if (!send || !post.url.startsWith(QLatin1String("https://"))) {
        if (reply)
            reply(false, {});
        return;
    }
    send(post, reply ? std::move(reply) : DashboardReply([](bool, const QByteArray &) {}));
}

std::shared_ptr<ConnectedChannels> QuarvelOperationLogsController::connectedChannel() const
{
    return UserDS::userDsObject()->connChannelForProfile(mLogsDataModel->profile());
}

double QuarvelOperationLogsController::remoteProgressLastCompletedPercentage() const
{
    std::lock_guard lock(mRemoteLock);
    return mRemoteProgressLastCompletedPercentage;
}

QVariantMap QuarvelOperationLogsController::remoteItem(const QString &description) const
{
    const qint32 type = mOpDataModel->operationType();
    const bool restore =
        type == QuarvelOperationDataModel::OnlineRestore || type == QuarvelOperationDataModel::LocalRestore;
    QVariantMap item;
    for (const char *field : kItemFields)
        item.insert(QLatin1String(field), QStringLiteral(""));
    item.insert(QStringLiteral("desc"), description);
    item.insert(QStringLiteral("bckstart"), QStringLiteral("0"));
    item.insert(QStringLiteral("opType"), restore ? QStringLiteral("Restore") : QStringLiteral("Backup"));
    item.insert(QStringLiteral("username"), mUserObject ? mUserObject->userName() : QString());
    item.insert(QStringLiteral("prgtype"), restore ? QStringLiteral("3") : QStringLiteral("1"));
    item.insert(QStringLiteral("bkpSetName"),
                (type == QuarvelOperationDataModel::OnlineBackup ? QStringLiteral("Default BackupSet_%1")
                                                                 : QStringLiteral("LocalBackupSet_%1"))
                    .arg(mLogsDataModel->profile()));
    return item;
}

QString QuarvelOperationLogsController::remoteItemXml(const QVariantMap &item) const
{
    QString xml = QStringLiteral("<item");
    for (const char *field : kItemFields)
        xml += QStringLiteral(" %1=\"%2\"")
                   .arg(QLatin1String(field), item.value(QLatin1String(field)).toString().toHtmlEscaped());
    return xml + QStringLiteral(" />");
}

void QuarvelOperationLogsController::startUpdatingRemoteWithPreparingFileList()
{
    {
        std::lock_guard lock(mRemoteLock);
        mRemoteProgressLastUpdateDate = QDateTime::currentDateTimeUtc();
        mRemoteProgressLastCompletedPercentage = 0;
        if (mPreparingThread.joinable())
            return;
    }
    mPreparingThread = std::thread([this] {
        sendRemotePreparingFileList();
        std::unique_lock lock(mRemoteLock);
        while (!mStopUpdatingRemoteWithPreparingFileList) {
            mRemoteWake.wait_for(lock, mPreparingInterval);
            if (mStopUpdatingRemoteWithPreparingFileList)
                break;
            lock.unlock();
            sendRemotePreparingFileList();
            lock.lock();
        }
    });
}

void QuarvelOperationLogsController::stopPreparingThread()
{
    {
        std::lock_guard lock(mRemoteLock);
        mStopUpdatingRemoteWithPreparingFileList = true;
    }
    mRemoteWake.notify_all();
    if (mPreparingThread.joinable() && mPreparingThread.get_id() != std::this_thread::get_id())
        mPreparingThread.join();
}

void QuarvelOperationLogsController::sendRemotePreparingFileList()
{
    if (mStopUpdatingRemoteWithPreparingFileList)
        return;
    const auto channel = connectedChannel();
    if (!channel) {
        remoteTrace(QStringLiteral("Pushing progress data Connected chanel not found"));
        return;
    }
    const QVariantMap item = remoteItem(QStringLiteral("MSG_PREP_FILE_LIST"));
    if (!channel->shouldFollowPollingFlow()) {
        if (const auto socket = channel->webSocketChannel())
            socket->pushDataForChannel(QStringLiteral("progress"), item);
        return;
    }
    const QString xml = remoteItemXml(item);
    // The stop is set under this lock before the queues are cleared, so a preparing item is
    // either queued before the clear or not at all.
    std::lock_guard lock(mRemoteLock);
    if (mStopUpdatingRemoteWithPreparingFileList)
        return;
    for (const auto &progress : channel->progressChannels())
        progress->requestQueue().enqueueObject(xml);
}

void QuarvelOperationLogsController::sendRemoteOperationProgressWithData(
    const QuarvelFileProgressReport &file, bool enumCompleted)
{
    // Asked for every file: times in UTC spare a time-zone lookup per file.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto due = [&] {
        return !mRemoteProgressLastUpdateDate.isValid() ||
               mRemoteProgressLastUpdateDate.msecsTo(now) > mProgressPeriod.count();
    };
    {
        std::lock_guard lock(mRemoteLock);
        if (!due())
            return;
    }
    // Only a due report reads the file's whole progress data.
    const QVariantMap &progress = file.details();
    const double percentage = progress.value(QStringLiteral("RemotePercentage")).toDouble();
    {
        std::lock_guard lock(mRemoteLock);
        // Another report may have gone out meanwhile.
        if (!due())
            return;
        if (percentage < mRemoteProgressLastCompletedPercentage) {
            remoteTrace(QStringLiteral("Push try 2 failed "));
            return;
        }
        mRemoteProgressLastUpdateDate = now;
        mRemoteProgressLastCompletedPercentage = percentage;
    }

    const auto channel = connectedChannel();
    if (!channel)
        return;
    QVariantMap item = remoteItem(QStringLiteral(""));
    item.insert(QStringLiteral("fname"), progress.value(QStringLiteral("filename")).toString());
    item.insert(QStringLiteral("type"),
                transferType(progress.value(QStringLiteral("tansferMode")).toString()));
    item.insert(QStringLiteral("cumsize"), progress.value(QStringLiteral("RemoteCumulativeSize")).toString());
    item.insert(QStringLiteral("totrfsize"), progress.value(QStringLiteral("RemoteTotalSize")).toString());
    item.insert(QStringLiteral("trfrate"), progress.value(QStringLiteral("RemoteTransferSpeed")).toString());
    item.insert(QStringLiteral("telapse"), progress.value(QStringLiteral("elapsedtime")).toString());
    item.insert(QStringLiteral("tleft"), progress.value(QStringLiteral("estimatedTime")).toString());
    item.insert(QStringLiteral("backedupFilesCount"),
                progress.value(QStringLiteral("dedupCompletedFiles")).toString());
    item.insert(QStringLiteral("remainingFilesCount"),
                progress.value(QStringLiteral("dedupRemainingFiles")).toString());

    if (!channel->shouldFollowPollingFlow()) {
        const auto socket = channel->webSocketChannel();
        if (!socket) {
            remoteTrace(QStringLiteral("Push data failed as connected chanel's websockchanel not found"));
            return;
        }
        {
            std::lock_guard lock(mRemoteLock);
            mStopUpdatingRemoteWithPreparingFileList = true;
        }
        mRemoteWake.notify_all();
        item.insert(QStringLiteral("fsize"), progress.value(QStringLiteral("fileSizeInBytes")).toString());
        item.insert(QStringLiteral("totpers"),
                    enumCompleted ? progress.value(QStringLiteral("RemotePercentage")).toString()
                                  : QStringLiteral("0"));
        {
            // Before enumeration has completed the percentage is not yet meaningful: it holds nothing back.
            std::lock_guard lock(mRemoteLock);
            mRemoteProgressLastCompletedPercentage = enumCompleted ? percentage : 0;
        }
        socket->pushDataForChannel(QStringLiteral("progress"), item);
        return;
    }

    item.insert(QStringLiteral("fsize"), progress.value(QStringLiteral("Remotefilesize")).toString());
    item.insert(QStringLiteral("totpers"), progress.value(QStringLiteral("RemotePercentage")).toString());
    const QString xml = remoteItemXml(item);
    bool first = false;
    {
        std::lock_guard lock(mRemoteLock);
        first = !mStopUpdatingRemoteWithPreparingFileList.exchange(true);
    }
    mRemoteWake.notify_all();
    for (const auto &channelItem : channel->progressChannels()) {
        if (first)
            channelItem->requestQueue().removeAllObjects();
        channelItem->requestQueue().enqueueObject(xml);
    }
}

void QuarvelOperationLogsController::completeUpdatingRemoteProgressChannel()
{
    stopPreparingThread();
    const auto channel = connectedChannel();
    if (!channel) {
        remoteTrace(QStringLiteral("Push Conchannel not found "));
        return;
    }
    const QVariantMap item = remoteItem(QStringLiteral("?stop"));
    if (channel->shouldFollowPollingFlow()) {
        const QString xml = remoteItemXml(item);
        for (const auto &progress : channel->progressChannels()) {
            progress->requestQueue().removeAllObjects();
            progress->requestQueue().enqueueObject(xml);
        }
        return;
    }
    if (const auto socket = channel->webSocketChannel()) {
        socket->pushDataForChannel(QStringLiteral("progress"), item);
        remoteTrace(QStringLiteral("PushProgress:complete updating progressChannel"));
    }
}

void QuarvelOperationLogsController::createDashboardLogs()
{
    if (mLogsDataModel->LogsUpdateType() != 1)
        updateDashboardLogsWithProgress(1, 0);
}

QString QuarvelOperationLogsController::createLastBackupStatusForDashboard(int progress, qint64 status) const
{
    const auto channel = connectedChannel();
    const QString time = channel ? urlEncode::decrtyptServerTime(channel->serverTime()) : QString();
    QString code;
    if (progress == 1)
        code = QStringLiteral("3");
    else if (progress == 0)
        code = QString::number(status);
    else
        code = QStringLiteral("");
    const bool online = mOpDataModel->operationType() == QuarvelOperationDataModel::OnlineBackup;
    return QStringLiteral("%1_%2").arg(time, code) + (online ? QStringLiteral("_0") : QStringLiteral("_1"));
}

void QuarvelOperationLogsController::updateDashboardLogsWithProgress(int progress, qint64 status)
{
    const qint32 type = mOpDataModel->operationType();
    const bool backup =
        type == QuarvelOperationDataModel::OnlineBackup || type == QuarvelOperationDataModel::LocalBackup;
    if (!backup || mOpDataModel->operationStartType() == 2)
        return;
    const auto channel = connectedChannel();
    if (!channel)
        return;
    const QString user = mUserObject->userName();
    const QString statusFile = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LastBackupStatus")), {user}));

    if (!channel->shouldFollowPollingFlow()) {
        if (progress != 1)
            QFile::remove(statusFile);
        const QString dashboard = createLastBackupStatusForDashboard(progress, status);
        channel->updateBackupStatusInDashboard(dashboard, progress == 1, false);
        return;
    }
    const QString serverTime = channel->serverTime();
    if (serverTime.isEmpty())
        return;
    if (progress != 1)
        QFile::remove(statusFile);
    const QString element = QStringLiteral("<item inprogress=\"%1\" status=\"%2\" time=\"%3\"/>")
                                .arg(progress)
                                .arg(status)
                                .arg(urlEncode::decrtyptServerTime(serverTime));
    const QString channelName = stringByAddingRFC3875PercentEscapesUsingEncodingForKey(
        QStringLiteral("%1%2%3_bkpstatus")
            .arg(ZPUtility::modifyZephaneUserName(user), channel->macID(), mLogsDataModel->profile()));
    DashboardPost post;
    post.url = QStringLiteral("https://%1:443/%2").arg(channel->serverIP(), QStringLiteral("push"));
    post.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    post.body = QStringLiteral("?cname=%1&content=%2&st=%3&ps=1")
                    .arg(channelName, urlEncode::encodePerRequirement(element), serverTime)
                    .toUtf8();
    post.timeoutSeconds = 100;

    const ProfileOwner profile = fileOwner();
    const auto failed = [statusFile, element, progress, profile] {
        if (progress != 1)
            QuarvelOperationFileAccess::replaceFile(statusFile, element.toUtf8(), profile);
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Could not update Interactive backup status for remote manage "), false);
    };
    const DashboardPoster send = currentPoster();
    if (!send || !post.url.startsWith(QLatin1String("https://"))) {
        failed();
        return;
    }
    send(post, [failed](bool ok, const QByteArray &reply) {
        if (!ok || reply.isEmpty())
            failed();
    });
}

void QuarvelOperationLogsController::updateLastStatusInAdminConsoleLogs()
{
    writeTraceWithString(QStringLiteral("Update last status in admin console logs"), false);
    const bool online = mOpDataModel->operationType() == QuarvelOperationDataModel::OnlineBackup;
    const qint64 code = mLogsDataModel->statusCode();
    QVariantMap data{{QStringLiteral("Status"),
                      QString::number(code) + (online ? QStringLiteral("_0") : QStringLiteral("_1"))}};
    if (code != 0 && mErrorDataModel && !mErrorDataModel->errorDescription().isEmpty())
        data.insert(QStringLiteral("AlertString"), mErrorDataModel->errorDescription());
    NotificationCenter::defaultCenter().postNotification(
        QStringLiteral("logOperationStatus"), nullptr,
        {{QStringLiteral("UserName"), mUserObject->userName()},
         {QStringLiteral("ProfileName"), mLogsDataModel->profile()},
         {QStringLiteral("Type"), QStringLiteral("BackupStatus")},
         {QStringLiteral("Data"), data}});
}

void QuarvelOperationLogsController::sendLastActivityStatusAdminNotification()
{
    if (!mUserObject->isSubAccount())
        return;
    NotificationCenter::defaultCenter().postNotification(
        QStringLiteral("logOperationStatus"), nullptr,
        {{QStringLiteral("UserName"), mUserObject->userName()},
         {QStringLiteral("ProfileName"), mLogsDataModel->profile()},
         {QStringLiteral("Type"), QStringLiteral("LastActivity")}});
}

bool QuarvelOperationLogsController::shouldUpdateAccountDashboardLogs()
{
    if (mLogsDataModel->LogsUpdateType() != 1)
        return true;
    const auto coordinator = QuarvelCoordinatorServices::shared();
    const auto running = coordinator ? coordinator->getOperationControllerForUser(
                                           mUserObject->userName(), QuarvelOperationDataModel::OnlineBackup,
                                           mLogsDataModel->profile())
                                     : nullptr;
    if (running) {
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral(
                "[Schedule Backup Skip] Skipping sending dashboard status for skipped schedule backup as "
                "ongoing backup of same profile"),
            false);
        return false;
    }
    return true;
}
