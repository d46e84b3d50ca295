// The account's own calls of the engine: its quota with the bytes and files it holds (every
// computer's on a dedup account), renaming a file or folder in place, and removing items from the
// trash for good ("/" empties the whole trash). Missing items are per-file errors the engine reports
// as "No such file or directory". The speed test's payloads and the rename of the session's device
// are here too.
#include "standins/service/ServiceTransferApi.h"

#include <QUuid>

#include <algorithm>

namespace {
ServiceHttpResponse fileError(int status, const QString &text)
{
    return ServiceHttpResponse::error(status, text, QStringLiteral("file"));
}
const QString kCritical = QStringLiteral("critical");
const QString kRetry = QStringLiteral("retry");
} // namespace

ServiceHttpResponse ServiceTransferApi::quota(const ServiceHttpRequest &, const Session &session)
{
    const ServiceAccountBook::Account *account = mAccounts->find(session.user);
    return ServiceHttpResponse::json(200, {{QStringLiteral("used"), mStore->usedBytes(session.user)},
                                           {QStringLiteral("files"), mStore->fileCount(session.user)},
                                           {QStringLiteral("total"), account ? account->quotaBytes : 0}});
}

ServiceHttpResponse ServiceTransferApi::databaseType(const ServiceHttpRequest &, const Session &session)
{
    const ServiceAccountBook::Account *account = mAccounts->find(session.user);
    return ServiceHttpResponse::json(200, {{QStringLiteral("newDatabase"), account && account->newDatabase}});
}

ServiceHttpResponse ServiceTransferApi::speedUpload(const ServiceHttpRequest &request, const Session &)
{
    return ServiceHttpResponse::json(200, {{QStringLiteral("received"), request.body.size()}});
}

ServiceHttpResponse ServiceTransferApi::speedDownload(const ServiceHttpRequest &request, const Session &)
{
    const qint64 bytes =
        std::clamp<qint64>(request.queryValue(QStringLiteral("bytes")).toLongLong(), 0, qint64(512 * 1024));
    ServiceHttpResponse response;
    response.contentType = "application/octet-stream";
    response.body = QByteArray(bytes, 's');
    return response;
}

ServiceHttpResponse ServiceTransferApi::nickUpdate(const ServiceHttpRequest &request, const Session &session)
{
    const QString nick = request.queryValue(QStringLiteral("nick"));
    ServiceAccountBook::Account *account = mAccounts->find(session.user);
    if (!account || session.type == 0)
        return ServiceHttpResponse::error(403, QStringLiteral("Invalid device id"), kCritical);
    if (nick.isEmpty())
        return ServiceHttpResponse::error(400, QStringLiteral("Invalid nick name"), kCritical);
    for (auto &computer : account->computers)
        if (computer.deviceId == session.bucket) {
            computer.nickName = nick;
            QString error;
            if (!mAccounts->save(&error))
                return ServiceHttpResponse::error(500, error, kRetry);
            return ServiceHttpResponse::json(200, {{QStringLiteral("nick"), nick}});
        }
    return ServiceHttpResponse::error(403, QStringLiteral("Invalid device id"), kCritical);
}

ServiceHttpResponse ServiceTransferApi::createBucket(const ServiceHttpRequest &request, const Session &session)
{
    const QString nick = request.queryValue(QStringLiteral("nick")).trimmed();
    const QString uid = request.queryValue(QStringLiteral("uid"));
    ServiceAccountBook::Account *account = mAccounts->find(session.user);
    if (!account || session.type == 0)
        return ServiceHttpResponse::error(403, QStringLiteral("failed to get the device information"), kCritical);
    if (nick.isEmpty())
        return ServiceHttpResponse::error(400, QStringLiteral("Invalid nick name"), kCritical);
    if (uid.isEmpty())
        return ServiceHttpResponse::error(400, QStringLiteral("Invalid uid"), kCritical);
    for (const ServiceAccountBook::Computer &computer : account->computers)
        if (!computer.deleted && computer.nickName.compare(nick, Qt::CaseInsensitive) == 0)
            return ServiceHttpResponse::error(409, QStringLiteral("Nickname already exists"), kCritical);
    // The device id is the service's own: a machine id registered again gets a new device.
    const QString device = QUuid::createUuid().toString(QUuid::Id128);
    account->computers.append({device, nick, false});
    QString error;
    if (!mAccounts->save(&error)) {
        account->computers.removeLast();
        return ServiceHttpResponse::error(500, error, kRetry);
    }
    return ServiceHttpResponse::json(200, {{QStringLiteral("device_id"), device}});
}

ServiceHttpResponse ServiceTransferApi::linkBucket(const ServiceHttpRequest &request, const Session &session)
{
    const QString device = request.queryValue(QStringLiteral("device"));
    const QString uid = request.queryValue(QStringLiteral("uid"));
    ServiceAccountBook::Account *account = mAccounts->find(session.user);
    if (!account || session.type == 0)
        return ServiceHttpResponse::error(403, QStringLiteral("failed to get the device information"), kCritical);
    if (uid.isEmpty())
        return ServiceHttpResponse::error(400, QStringLiteral("Invalid uid"), kCritical);
    for (const ServiceAccountBook::Computer &computer : account->computers)
        if (computer.deviceId == device && !computer.deleted)
            return ServiceHttpResponse::json(200, {{QStringLiteral("device_id"), device}});
    return ServiceHttpResponse::error(403, QStringLiteral("Invalid device id"), kCritical);
}

ServiceHttpResponse ServiceTransferApi::devices(const ServiceHttpRequest &, const Session &session)
{
    const ServiceAccountBook::Account *account = mAccounts->find(session.user);
    QVariantList list;
    if (account)
        for (const ServiceAccountBook::Computer &computer : account->computers)
            if (!computer.deleted)
                list.append(QVariantMap{{QStringLiteral("device_id"), computer.deviceId},
                                        {QStringLiteral("nick_name"), computer.nickName}});
    return ServiceHttpResponse::json(200, {{QStringLiteral("devices"), list}});
}

ServiceHttpResponse ServiceTransferApi::rename(const ServiceHttpRequest &request, const Session &session)
{
    bool fromOk = false;
    bool toOk = false;
    const QString from = ServiceBucket::normalize(request.queryValue(QStringLiteral("path")), &fromOk);
    const QString to = ServiceBucket::normalize(request.queryValue(QStringLiteral("to")), &toOk);
    if (!fromOk || !toOk)
        return fileError(400, QStringLiteral("Path not Found"));
    ServiceBucket &bucket = mStore->bucket(session.user, session.bucket);
    if (bucket.list(from, true, false).isEmpty() && bucket.emptyFoldersUnder(from).isEmpty())
        return fileError(404, QStringLiteral("No such file or directory"));
    const int moved = bucket.rename(from, to);
    if (moved == 0)
        return fileError(409, QStringLiteral("File exists"));
    return ServiceHttpResponse::json(200, {{QStringLiteral("moved"), moved}});
}

ServiceHttpResponse ServiceTransferApi::purge(const ServiceHttpRequest &request, const Session &session)
{
    bool ok = false;
    const QString raw = request.queryValue(QStringLiteral("path"));
    const QString path = raw == QLatin1String("/") ? raw : ServiceBucket::normalize(raw, &ok);
    if (path != QLatin1String("/") && !ok)
        return fileError(400, QStringLiteral("Path not Found"));
    const int removed = mStore->bucket(session.user, session.bucket).purge(path);
    if (removed == 0 && path != QLatin1String("/"))
        return fileError(404, QStringLiteral("No such file or directory"));
    return ServiceHttpResponse::json(200, {{QStringLiteral("removed"), removed}});
}
