#include "engine/remote/SettingsStoreTransport.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/UserDS.h"
#include "engine/foundation/ConnectedChannels.h"
#include "common/platform/SerialQueue.h"
#include "engine/remote/DBReadWriteWebSocketConnection.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/SessionHttpCall.h"
#include "engine/remote/StoreRequestRecord.h"
#include "engine/remote/WebSocketChannelSession.h"
#include "common/utility/urlEncode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <atomic>
#include <thread>

namespace {

std::atomic<std::chrono::milliseconds::rep> gRetryPause{2000};
std::atomic<std::chrono::milliseconds::rep> gRenewalWait{120000};

void pause(const std::atomic<std::chrono::milliseconds::rep> &ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms.load()));
}

const QString kAuthFailed = QStringLiteral("user authentication failed");

// The decoded reply: its JSON object, or nothing; `decoded` says whether the base64 was good.
std::optional<QVariantMap> decodeReply(const QByteArray &base64, bool *decoded)
{
    const auto bytes = urlEncode::base64DecodeString(QString::fromLatin1(base64.trimmed()));
    *decoded = bytes.has_value();
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

// The address stands for the browsers' request: the reply and the token stay out of the log.
QString authFailedRetry(const QString &user, int attempt, const QString &url)
{
    return QStringLiteral(
               "Retrying Remote script call for user :%1 due to user authentication failed with retry count "
               "%2 while moniotring browsers : %3")
        .arg(user)
        .arg(attempt)
        .arg(url);
}

QString renewedOr(const QString &account, const QString &profile, const QString &old)
{
    const QString token = SettingsStoreTransport::resetServerTimeForUser(account, profile);
    return token.isEmpty() ? old : token;
}

std::optional<QVariantMap> socketCall(bool write, const QString &url, const QVariantMap &content, const QString &table,
                                      const QString &serverTime, int attempt)
{
    const QString user = content.value(QStringLiteral("cname")).toString();
    const QString profile = content.value(QStringLiteral("pname")).toString();
    if (attempt > 2)
        return std::nullopt;
    if (attempt > 0)
        pause(gRetryPause);
    URLError error;
    std::optional<QString> reply;
    if (!serverTime.isEmpty()) {
        DBReadWriteWebSocketConnection connection;
        connection.setContent(content);
        connection.setDbTableName(table);
        connection.setOperationType(write ? DBReadWriteWebSocketConnection::Insert : DBReadWriteWebSocketConnection::Read);
        reply = connection.sendSynchronousRequestWithURL(url, serverTime, &error);
    }
    if (reply) {
        bool decoded = false;
        const auto object = decodeReply(reply->toLatin1(), &decoded);
        // Replies are traced by their size: the data stays out of the log.
        const auto traceReply = [&](const QString &writeLine, const QString &readLine) {
            remoteTrace((write ? writeLine : readLine)
                            .arg(QStringLiteral("%1 bytes").arg(reply->size()), table, user, profile)
                            .arg(attempt));
        };
        if (!decoded) {
            traceReply(
                QStringLiteral(
                    "JSON parsing failed, response received(writeToDBwithURL) %1 For channel : %2 User: "
                    "%3 profile:%4 retry %5"),
                QStringLiteral(
                    "(readFromDBwithURL) Error parsing data %1 For channel : %2 User: %3 profile:%4 "
                    "retry %5"));
            return socketCall(write, url, content, table, write ? serverTime : QString(), attempt + 1);
        }
        if (object)
            traceReply(QStringLiteral(
                           "(writeToDBwithURL) Websocket Data : %1 \n For channel : %2 User: %3 profile:%4 "
                           "retry %5"),
                       QStringLiteral(
                           "(readFromDBwithURL) Websocket Data : %1 \n For channel : %2 User: %3 profile:%4 "
                           "retry %5"));
        return object;
    }
    QString token = serverTime;
    if (error.code() == 4009) {
        const QString tokenProfile = !write && content.contains(QStringLiteral("profile"))
                                         ? content.value(QStringLiteral("profile")).toString()
                                         : profile;
        if (write ? attempt != 0 : attempt > 1)
            pause(gRenewalWait);
        token = renewedOr(user, tokenProfile, serverTime);
        if (write && attempt == 0)
            remoteTrace(QStringLiteral("\n\n retry 1 %1 %2 %3")
                            .arg(token == serverTime ? QStringLiteral("(no new token)")
                                                     : QStringLiteral("(new token)"),
                                 user, tokenProfile));
    }
    const QString reason =
        serverTime.isEmpty() ? QStringLiteral("no server time") : QString::number(error.code());
    remoteTrace(
        (write ? QStringLiteral(
                     "(writeToDBwithURL) Websocket error : %1 \n For channel : %2 User: %3 profile:%4")
               : QStringLiteral(
                     "(readFromDBwithURL) Websocket error : %1 \n For channel : %2 User: %3 profile:%4"))
            .arg(reason, table, user, profile));
    return socketCall(write, url, content, table, token, attempt + 1);
}

} // namespace

std::atomic<std::chrono::milliseconds::rep> &SettingsStoreTransport::sRetryPause = gRetryPause;
std::atomic<std::chrono::milliseconds::rep> &SettingsStoreTransport::sRenewalWait = gRenewalWait;

QString SettingsStoreTransport::requestData(const QVariantMap &content, const QString &table,
                                            const QString &channelType, const QString &readMode)
{
    const QVariantMap record = StoreRequestRecord::build(content, table, channelType, readMode);
    return urlEncode::base64EncodeData(QJsonDocument(QJsonObject::fromVariantMap(record)).toJson(QJsonDocument::Compact));
}

QString SettingsStoreTransport::restBody(const QVariantMap &content, const QString &endpoint, const QString &table,
                                         const QString &channelType, const QString &readMode)
{
    return QStringLiteral("?endpoint=%1&data=%2").arg(endpoint, requestData(content, table, channelType, readMode));
}

std::optional<QVariantMap> SettingsStoreTransport::synchronousRestCall(const QString &url, const QString &body,
                                                                       const QString &user, const QString &profile,
                                                                       const QString &serverTime, int attempt)
{
    if (attempt > 2)
        return std::nullopt;
    if (attempt > 0)
        pause(gRetryPause);
    URLError error;
    const auto data = SessionHttpCall::post(url, QStringLiteral("%1&st=%2").arg(body, serverTime), &error);
    if (!data || !error.isNull()) {
        remoteTrace(QStringLiteral("Retrying %1 synchronousRestCallWithURL error %2").arg(attempt).arg(error.code()));
        return synchronousRestCall(url, body, user, profile, serverTime, attempt + 1);
    }
    bool decoded = false;
    const auto reply = decodeReply(*data, &decoded);
    if (!decoded) {
        remoteTrace(QStringLiteral("JSON parsing failed, response received(synchronousRestCallWithURL) %1 bytes retry %2")
                        .arg(data->size())
                        .arg(attempt));
        return synchronousRestCall(url, body, user, profile, serverTime, attempt + 1);
    }
    if (reply && reply->value(QStringLiteral("type")).toString() == kAuthFailed) {
        remoteTrace(authFailedRetry(user, attempt, url));
        if (attempt > 1)
            pause(gRenewalWait);
        return synchronousRestCall(url, body, user, profile, renewedOr(user, profile, serverTime), attempt + 1);
    }
    remoteTrace(QStringLiteral("(synchronousRestCallWithURL) Websocket Data : %1 bytes \n retry %2").arg(data->size()).arg(attempt));
    return reply;
}

void SettingsStoreTransport::asynchronousRestCall(const QString &url, const QString &body, const QString &user,
                                                  const QString &profile, const QString &serverTime, int attempt)
{
    if (attempt > 2)
        return;
    QThreadPool::globalInstance()->start([=] {
        if (attempt > 0)
            pause(gRetryPause);
        // The proxy credentials apply here as on the synchronous road.
        URLError error;
        const auto data = SessionHttpCall::post(url, QStringLiteral("%1&st=%2").arg(body, serverTime), &error);
        if (!data || !error.isNull()) {
            remoteTrace(QStringLiteral("Retrying %1 aSynchronousRestCallWithURL error %2").arg(attempt).arg(error.code()));
            asynchronousRestCall(url, body, user, profile, serverTime, attempt + 1);
            return;
        }
        bool decoded = false;
        const auto reply = decodeReply(*data, &decoded);
        if (!decoded) {
            remoteTrace(QStringLiteral("JSON parsing failed retry %1").arg(attempt));
            asynchronousRestCall(url, body, user, profile, serverTime, attempt + 1);
            return;
        }
        if (reply && reply->value(QStringLiteral("type")).toString() == kAuthFailed) {
            remoteTrace(authFailedRetry(user, attempt, url));
            if (attempt != 0)
                pause(gRenewalWait);
            asynchronousRestCall(url, body, user, profile, renewedOr(user, profile, serverTime), attempt + 1);
            return;
        }
        remoteTrace(QStringLiteral("(aSynchronousRestCallWithURL) Websocket Data : %1 bytes \n retry %2").arg(data->size()).arg(attempt));
    });
}

std::optional<QVariantMap> SettingsStoreTransport::writeToDB(const QString &url, const QVariantMap &content,
                                                             const QString &table, const QString &serverTime, int attempt)
{
    return socketCall(true, url, content, table, serverTime, attempt);
}

std::optional<QVariantMap> SettingsStoreTransport::readFromDB(const QString &url, const QVariantMap &content,
                                                              const QString &table, const QString &serverTime, int attempt)
{
    return socketCall(false, url, content, table, serverTime, attempt);
}

std::optional<QVariantMap> SettingsStoreTransport::writeToDB(const QString &url, const QVariantMap &content,
                                                             const QString &table, const QString &serverTime,
                                                             bool synchronous)
{
    if (synchronous)
        return writeToDB(url, content, table, serverTime, 0);
    inOrder().async([=] { writeToDB(url, content, table, serverTime, 0); });
    return std::nullopt;
}

std::optional<QVariantMap> SettingsStoreTransport::readFromDB(const QString &url, const QVariantMap &content,
                                                              const QString &table, const QString &serverTime,
                                                              bool synchronous)
{
    if (synchronous)
        return readFromDB(url, content, table, serverTime, 0);
    QThreadPool::globalInstance()->start([=] { readFromDB(url, content, table, serverTime, 0); });
    return std::nullopt;
}

void SettingsStoreTransport::writeToServer(const QString &server, const QString &port, const QString &channel,
                                           const QString &content, const QString &serverTime, int attempt,
                                           std::function<void(int code)> failed)
{
    if (serverTime.isEmpty() || attempt > 2)
        return;
    inOrder().async([=] {
        const QString url = QStringLiteral("https://%1:%2/push").arg(server, port);
        // The content is base64 text: its "+" and "=" are escaped like any other form value.
        const QString body = QStringLiteral("?cname=%1&content=%2&ps=1&st=%3")
                                 .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(channel),
                                      stringByAddingRFC3875PercentEscapesUsingEncodingForKey(content), serverTime);
        // The tries run here, one after the other, so the next push waits for this one's last.
        for (int n = attempt; n <= 2; ++n) {
            if (n > 0)
                pause(gRetryPause);
            URLError error;
            if (SessionHttpCall::post(url, body, &error) && error.isNull())
                return;
            if (failed)
                failed(int(error.code()));
            else
                remoteTrace(
                    QStringLiteral("Push to channel failed, error %1 retry %2").arg(error.code()).arg(n));
        }
    });
}

SerialQueue &SettingsStoreTransport::inOrder()
{
    // Never freed: a write still queued at exit must not hold the process's end.
    static SerialQueue *const queue = new SerialQueue(QStringLiteral("consoleStoreWrites"));
    return *queue;
}

QString SettingsStoreTransport::resetServerTimeForUser(const QString &account, const QString &profile)
{
    const auto channel = UserDS::userDsObject()->connChannelForProfile(profile);
    const auto session = std::dynamic_pointer_cast<WebSocketChannelSession>(channel);
    if (session && channel->userName().compare(account, Qt::CaseInsensitive) == 0) {
        // The session's clock renews at most once in 120 s; its token is the current one either way.
        session->renewServerTime();
        return session->serverTimeToken();
    }
    remoteTrace(QStringLiteral("Reset server time is called from Persistence  for user %1 profile %2").arg(account, profile));
    const QString token = RemoteLoginToken::tokenOf(RemoteLoginToken::fetch(account, profile));
    if (token.isEmpty())
        return {};
    return urlEncode::encryptServerTime(urlEncode::decrtyptServerTime(token).toLongLong());
}
