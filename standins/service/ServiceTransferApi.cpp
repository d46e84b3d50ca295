#include "standins/service/ServiceTransferApi.h"
#include "standins/service/ServiceJson.h"
#include "standins/service/ServiceParallel.h"
#include "standins/service/ServiceWebApi.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QUuid>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kCritical = QStringLiteral("critical");
const QString kFile = QStringLiteral("file");
const QString kRetry = QStringLiteral("retry");

QString newToken()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

bool flag(const ServiceHttpRequest &request, const QString &key)
{
    const QString value = request.queryValue(key);
    return value == QLatin1String("1") || value == QLatin1String("true");
}

ServiceHttpResponse badPath()
{
    return ServiceHttpResponse::error(400, QStringLiteral("Path not Found"), kFile);
}

ServiceHttpResponse missing()
{
    return ServiceHttpResponse::error(404, QStringLiteral("No such file or directory"), kFile);
}
// Thumbnails of a file are kept beside it, in a bucket of their own that no listing shows.
QString bucketFor(const QString &bucket, bool thumbnail)
{
    return thumbnail ? bucket + QStringLiteral(".thumbnails") : bucket;
}
} // namespace

ServiceTransferApi::ServiceTransferApi(QString storeDir, ServiceAccountBook *accounts,
                                       ServiceFileStore *store, ServiceFaultPlan *faults)
    : mStoreDir(std::move(storeDir)), mAccounts(accounts), mStore(store), mFaults(faults)
{
}

void ServiceTransferApi::registerRoutes(ServiceRouter *router)
{
    router->add("POST", QStringLiteral("/qvorn/session"),
                [this](const ServiceHttpRequest &r) { return session(r); });
    auto bind = [this, router](const QByteArray &method, const QString &path, const QString &op,
                               SessionHandler handler, Guard guard = Guard::Alone) {
        if (guard == Guard::Account) {
            handler = [this, handler](const ServiceHttpRequest &r, const Session &s) {
                const QMutexLocker lock(&mStore->accountLock(s.user));
                return handler(r, s);
            };
        }
        router->add(
            method, path,
            [this, op, handler](const ServiceHttpRequest &r) { return authorized(op, r, handler); },
            guard == Guard::Alone ? ServiceRouter::Access::Exclusive : ServiceRouter::Access::Shared);
    };
    using namespace std::placeholders;
    bind("POST", QStringLiteral("/qvorn/upload/check"), QStringLiteral("upload-check"),
         std::bind(&ServiceTransferApi::uploadCheck, this, _1, _2), Guard::OwnLocks);
    // A batch answers nothing a fault could change (the files a fault would meet are sent to their
    // own requests), so no fault of the plan hits the request itself.
    auto batch = [this, router](const QString &path, SessionHandler handler) {
        router->add(
            "POST", path,
            [this, handler](const ServiceHttpRequest &r) {
                const std::optional<Session> session = sessionOf(r);
                if (!session)
                    return ServiceHttpResponse::error(401, QStringLiteral("unauthorized user"), kCritical);
                return handler(r, *session);
            },
            ServiceRouter::Access::Shared);
    };
    batch(QStringLiteral("/qvorn/upload/sync-check"),
          std::bind(&ServiceTransferApi::syncCheck, this, _1, _2));
    batch(QStringLiteral("/qvorn/upload/batch"), std::bind(&ServiceTransferApi::uploadBatch, this, _1, _2));
    batch(QStringLiteral("/qvorn/download/batch"),
          std::bind(&ServiceTransferApi::downloadBatch, this, _1, _2));
    batch(QStringLiteral("/qvorn/upload/folders"),
          std::bind(&ServiceTransferApi::uploadFolders, this, _1, _2));
    batch(QStringLiteral("/qvorn/download/folders"),
          std::bind(&ServiceTransferApi::downloadFolders, this, _1, _2));
    bind("POST", QStringLiteral("/qvorn/upload/chunk"), QStringLiteral("upload-chunk"),
         std::bind(&ServiceTransferApi::uploadChunk, this, _1, _2), Guard::OwnLocks);
    bind("GET", QStringLiteral("/qvorn/download/stat"), QStringLiteral("download-stat"),
         std::bind(&ServiceTransferApi::downloadStat, this, _1, _2), Guard::OwnLocks);
    bind("POST", QStringLiteral("/qvorn/upload/folder"), QStringLiteral("upload-folder"),
         std::bind(&ServiceTransferApi::uploadFolder, this, _1, _2), Guard::Account);
    bind("GET", QStringLiteral("/qvorn/download/folder"), QStringLiteral("download-folder"),
         std::bind(&ServiceTransferApi::downloadFolder, this, _1, _2), Guard::Account);
    bind("GET", QStringLiteral("/qvorn/download/chunk"), QStringLiteral("download-chunk"),
         std::bind(&ServiceTransferApi::downloadChunk, this, _1, _2), Guard::OwnLocks);
    bind("POST", QStringLiteral("/qvorn/link"), QStringLiteral("link"),
         std::bind(&ServiceTransferApi::link, this, _1, _2), Guard::Account);
    bind("GET", QStringLiteral("/qvorn/list"), QStringLiteral("list"),
         std::bind(&ServiceTransferApi::list, this, _1, _2), Guard::Account);
    bind("GET", QStringLiteral("/qvorn/versions"), QStringLiteral("versions"),
         std::bind(&ServiceTransferApi::versions, this, _1, _2), Guard::Account);
    bind("GET", QStringLiteral("/qvorn/search"), QStringLiteral("search"),
         std::bind(&ServiceTransferApi::search, this, _1, _2), Guard::Account);
    bind("GET", QStringLiteral("/qvorn/dedup-search"), QStringLiteral("dedup-search"),
         std::bind(&ServiceTransferApi::dedupSearch, this, _1, _2), Guard::Account);
    bind("POST", QStringLiteral("/qvorn/trash"), QStringLiteral("trash"),
         std::bind(&ServiceTransferApi::trash, this, _1, _2, false), Guard::Account);
    bind("POST", QStringLiteral("/qvorn/putback"), QStringLiteral("putback"),
         std::bind(&ServiceTransferApi::trash, this, _1, _2, true), Guard::Account);
    bind("GET", QStringLiteral("/qvorn/quota"), QStringLiteral("quota"),
         std::bind(&ServiceTransferApi::quota, this, _1, _2));
    bind("GET", QStringLiteral("/qvorn/db-type"), QStringLiteral("db-type"),
         std::bind(&ServiceTransferApi::databaseType, this, _1, _2));
    bind("POST", QStringLiteral("/qvorn/speed"), QStringLiteral("speed"),
         std::bind(&ServiceTransferApi::speedUpload, this, _1, _2));
    bind("GET", QStringLiteral("/qvorn/speed"), QStringLiteral("speed"),
         std::bind(&ServiceTransferApi::speedDownload, this, _1, _2));
    bind("POST", QStringLiteral("/qvorn/nick"), QStringLiteral("nick"),
         std::bind(&ServiceTransferApi::nickUpdate, this, _1, _2));
    bind("POST", QStringLiteral("/qvorn/create-bucket"), QStringLiteral("create-bucket"),
         std::bind(&ServiceTransferApi::createBucket, this, _1, _2));
    bind("POST", QStringLiteral("/qvorn/link-bucket"), QStringLiteral("link-bucket"),
         std::bind(&ServiceTransferApi::linkBucket, this, _1, _2));
    bind("GET", QStringLiteral("/qvorn/devices"), QStringLiteral("devices"),
         std::bind(&ServiceTransferApi::devices, this, _1, _2));
    bind("POST", QStringLiteral("/qvorn/rename"), QStringLiteral("rename"),
         std::bind(&ServiceTransferApi::rename, this, _1, _2));
    bind("POST", QStringLiteral("/qvorn/purge"), QStringLiteral("purge"),
         std::bind(&ServiceTransferApi::purge, this, _1, _2));
    router->add(
        "GET", QStringLiteral("/health"),
        [](const ServiceHttpRequest &) {
            return ServiceHttpResponse::json(200, {{QStringLiteral("ok"), true}});
        },
        ServiceRouter::Access::Shared);
}

bool ServiceTransferApi::applyFault(const QString &op, const QString &user, const QString &path,
                                    ServiceHttpResponse *response)
{
    const std::optional<ServiceFaultPlan::Fault> fault =
        mFaults ? mFaults->take(op, user, path) : std::nullopt;
    if (!fault)
        return false;
    qInfo("fault %s on %s %s", qPrintable(fault->action), qPrintable(op), qPrintable(path));
    const QString &action = fault->action;
    if (action == QLatin1String("drop")) {
        response->action = ServiceHttpResponse::Action::Drop;
    } else if (action == QLatin1String("hang")) {
        response->action = ServiceHttpResponse::Action::Hold;
    } else if (action == QLatin1String("critical")) {
        *response = ServiceHttpResponse::error(403, fault->text, kCritical);
    } else if (action == QLatin1String("file")) {
        *response = ServiceHttpResponse::error(409, fault->text, kFile);
    } else if (action.startsWith(QLatin1String("engine-"))) {
        *response = ServiceHttpResponse::json(409, {{QStringLiteral("kind"), QStringLiteral("engine")},
                                                    {QStringLiteral("do"), action.mid(7)},
                                                    {QStringLiteral("error"), fault->text},
                                                    {QStringLiteral("exit"), fault->exitStatus}});
    } else {
        *response = ServiceHttpResponse::error(503, fault->text, kRetry);
    }
    return true;
}

QVariantMap ServiceTransferApi::entryInfo(const ServiceBucket::Entry &entry,
                                          const ServiceBucket::Version &version)
{
    return entryJson(entry, version).toVariantMap();
}

QJsonObject ServiceTransferApi::entryJson(const ServiceBucket::Entry &entry,
                                          const ServiceBucket::Version &version)
{
    return {{QStringLiteral("path"), entry.path},
            {QStringLiteral("version"), version.number},
            {QStringLiteral("md5"), version.md5},
            {QStringLiteral("size"), version.size},
            {QStringLiteral("mtime"), version.mtimeMs},
            {QStringLiteral("stored"), version.storedMs},
            {QStringLiteral("mode"), version.mode},
            {QStringLiteral("fileSeekId"), entry.fileSeekId},
            {QStringLiteral("folderSeekId"), entry.folderSeekId},
            {QStringLiteral("fullPathSeekId"), entry.fullPathSeekId}};
}

ServiceHttpResponse ServiceTransferApi::session(const ServiceHttpRequest &request)
{
    const QVariantMap body = QJsonDocument::fromJson(request.body).object().toVariantMap();
    const QString user = body.value(QStringLiteral("user")).toString().toLower();
    ServiceHttpResponse faulted;
    if (applyFault(QStringLiteral("session"), user, QString(), &faulted))
        return faulted;
    QString error;
    if (!mAccounts->reloadIfChanged(&error))
        qWarning("accounts: %s", qPrintable(error));
    ServiceAccountBook::Account *account = mAccounts->find(user);
    if (!account) {
        if (std::optional<Session> sync =
                syncSession(user, body.value(QStringLiteral("password")).toString())) {
            const QString token = newToken();
            keepSession(token, *sync);
            return ServiceHttpResponse::json(200, {{QStringLiteral("token"), token},
                                                   {QStringLiteral("type"), sync->type},
                                                   {QStringLiteral("bucket"), sync->bucket}});
        }
        return ServiceHttpResponse::error(401, QStringLiteral("user information not found"), kCritical);
    }
    if (!ServiceAccountBook::matches(account->passwordDigest,
                                     body.value(QStringLiteral("password")).toString()))
        return ServiceHttpResponse::error(401, QStringLiteral("password mismatch"), kCritical);
    const QString statusText = ServiceAccountBook::statusText(account->status);
    if (!statusText.isEmpty())
        return ServiceHttpResponse::error(403, statusText, kCritical);
    if (!account->keyDigest.isEmpty() &&
        !ServiceAccountBook::matches(account->keyDigest, body.value(QStringLiteral("key")).toString()))
        return ServiceHttpResponse::error(403, QStringLiteral("encryption verification failed"), kCritical);

    Session session;
    session.user = account->user;
    session.type = account->type;
    session.bucket = QStringLiteral("home");
    // The account's device list is asked for before this computer is one of them.
    const bool deviceList = body.value(QStringLiteral("purpose")).toString() == QLatin1String("devices");
    if (account->type != 0 && !deviceList) {
        const QString device = body.value(QStringLiteral("device")).toString();
        const QString nick = body.value(QStringLiteral("nick")).toString();
        const bool backup = body.value(QStringLiteral("purpose")).toString() == QLatin1String("backup");
        if (device.isEmpty())
            return ServiceHttpResponse::error(403, QStringLiteral("failed to get the device information"),
                                              kCritical);
        ServiceAccountBook::Computer *computer = nullptr;
        for (auto &c : account->computers)
            if (c.deviceId == device)
                computer = &c;
        if (computer && computer->deleted)
            return ServiceHttpResponse::error(
                403, QStringLiteral("Unable to proceed as device is deleted/removed."), kCritical);
        if (!computer && !backup)
            return ServiceHttpResponse::error(403, QStringLiteral("Invalid device id"), kCritical);
        if (!computer) {
            // The first backup from a computer registers it under its nick name.
            account->computers.append({device, nick.isEmpty() ? device : nick, false});
            if (!mAccounts->save(&error))
                qWarning("cannot record computer %s: %s", qPrintable(device), qPrintable(error));
        }
        session.bucket = device;
    }
    const QString token = newToken();
    keepSession(token, session);
    return ServiceHttpResponse::json(200, {{QStringLiteral("token"), token},
                                           {QStringLiteral("type"), session.type},
                                           {QStringLiteral("bucket"), session.bucket}});
}

void ServiceTransferApi::keepSession(const QString &token, const Session &session)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    mSessions.removeIf([now](const auto &held) {
        return now - held.value().lastUsedMs->load(std::memory_order_relaxed) > kSessionIdleMs;
    });
    mSessions.insert(token, {session, std::make_shared<std::atomic<qint64>>(now)});
}

std::optional<ServiceTransferApi::Session> ServiceTransferApi::syncSession(const QString &name,
                                                                           const QString &password) const
{
    // The sync account's own name and password reach the account's synced files, its bucket "sync".
    const QString prefix = ServiceWebApi::syncName(QString());
    if (!name.startsWith(prefix))
        return std::nullopt;
    const ServiceAccountBook::Account *account = mAccounts->find(name.mid(prefix.size()));
    if (!account || !account->syncConfigured || password != ServiceWebApi::syncPassword(*account) ||
        !ServiceAccountBook::statusText(account->status).isEmpty())
        return std::nullopt;
    return Session{account->user, QStringLiteral("sync"), 0};
}

ServiceHttpResponse ServiceTransferApi::authorized(const QString &op, const ServiceHttpRequest &request,
                                                   const SessionHandler &handler)
{
    const std::optional<Session> session = sessionOf(request);
    if (!session)
        return ServiceHttpResponse::error(401, QStringLiteral("unauthorized user"), kCritical);
    QString path = request.queryValue(QStringLiteral("path"));
    if (path.isEmpty()) {
        const QMutexLocker lock(&mUploadsLock);
        const auto upload = mUploads.constFind(request.queryValue(QStringLiteral("upload")));
        if (upload != mUploads.cend())
            path = upload->path;
    }
    ServiceHttpResponse faulted;
    if (applyFault(op, session->user, path, &faulted))
        return faulted;
    return handler(request, *session);
}

std::optional<ServiceTransferApi::Session>
ServiceTransferApi::sessionOf(const ServiceHttpRequest &request) const
{
    const QByteArray auth = request.header("authorization");
    const QString token = auth.startsWith("Bearer ") ? QString::fromLatin1(auth.mid(7).trimmed()) : QString();
    const auto it = mSessions.constFind(token);
    if (it == mSessions.cend())
        return std::nullopt;
    it->lastUsedMs->store(QDateTime::currentMSecsSinceEpoch(), std::memory_order_relaxed);
    return it->session;
}

ServiceHttpResponse ServiceTransferApi::syncCheck(const ServiceHttpRequest &request, const Session &session)
{
    const ServiceJson body = ServiceJson::objectOf(request.body);
    const ServiceJson &files = body.value(QLatin1StringView("files"));
    const QString bucketName = bucketFor(session.bucket, body.value(QLatin1StringView("thumbnail")).toBool());
    const ServiceFaultPlan::Pending faults = mFaults ? mFaults->pending() : ServiceFaultPlan::Pending();
    StandinJsonWriter json;
    json.beginObject();
    json.key(QLatin1StringView("files"));
    json.beginArray();
    const auto ask = [&json]() {
        json.beginObject();
        json.key(QLatin1StringView("state"));
        json.string(u"ask");
        json.endObject();
    };
    // The files' records read at once, in the order of the index.
    QStringList paths;
    paths.reserve(files.size());
    std::vector<qsizetype> lookedUp; // each file's place in `paths`, -1 for one that is no path
    lookedUp.reserve(size_t(files.size()));
    for (qsizetype i = 0; i < files.size(); ++i) {
        bool ok = false;
        const QString path =
            ServiceBucket::normalize(files.at(i).value(QLatin1StringView("path")).toString(), &ok);
        lookedUp.push_back(ok ? paths.size() : -1);
        if (ok)
            paths.append(path);
    }
    const QMutexLocker lock(&mStore->accountLock(session.user));
    ServiceBucket &bucket = mStore->bucket(session.user, bucketName);
    const ServiceBucket::ReadScope reading(bucket);
    const std::vector<std::optional<ServiceBucket::Entry>> held = bucket.files(paths, false);
    for (size_t i = 0; i < lookedUp.size(); ++i) {
        const ServiceJson &file = files.at(qsizetype(i));
        // Faults are matched on the path as the file's own check would carry it.
        const QString askedPath = file.value(QLatin1StringView("path")).toString();
        const std::optional<ServiceBucket::Entry> *entry =
            lookedUp[i] >= 0 ? &held[size_t(lookedUp[i])] : nullptr;
        if (!entry || !*entry || faults.wouldHit(QStringLiteral("upload-check"), session.user, askedPath) ||
            faults.wouldHit(QStringLiteral("upload-chunk"), session.user, askedPath)) {
            ask();
            continue;
        }
        const ServiceBucket::Version &latest = (*entry)->latest();
        const QString md5 = file.value(QLatin1StringView("md5")).toString();
        const bool same = latest.size == file.value(QLatin1StringView("size")).toInteger(-1) &&
                          latest.mtimeMs == file.value(QLatin1StringView("mtime")).toInteger(-1);
        if (!same || (!md5.isEmpty() && md5 != latest.md5)) {
            ask();
            continue;
        }
        writeEntry(json, **entry, latest, -1, {}, md5.isEmpty() ? u"verify" : u"sync");
    }
    json.endArray();
    json.endObject();
    ServiceHttpResponse response;
    response.body = json.take();
    return response;
}

ServiceHttpResponse ServiceTransferApi::uploadCheck(const ServiceHttpRequest &request, const Session &session)
{
    bool ok = false;
    const QString path = ServiceBucket::normalize(request.queryValue(QStringLiteral("path")), &ok);
    if (!ok)
        return badPath();
    const qint64 size = request.queryValue(QStringLiteral("size")).toLongLong();
    const qint64 mtime = request.queryValue(QStringLiteral("mtime")).toLongLong();
    const QString md5 = request.queryValue(QStringLiteral("md5"));
    if (size < 0)
        return ServiceHttpResponse::error(400, QStringLiteral("syntax or usage error"), kFile);
    const QString bucketName = bucketFor(session.bucket, flag(request, QStringLiteral("thumbnail")));
    QString lastBlob;
    {
        const QMutexLocker lock(&mStore->accountLock(session.user));
        ServiceBucket &bucket = mStore->bucket(session.user, bucketName);
        if (const ServiceBucket::Entry *entry = bucket.file(path)) {
            const ServiceBucket::Version &latest = entry->latest();
            lastBlob = latest.blob;
            if (latest.md5 == md5 && latest.size == size && latest.mtimeMs == mtime) {
                StandinJsonWriter json;
                writeEntry(json, *entry, latest, -1, {}, u"sync");
                ServiceHttpResponse response;
                response.body = json.take();
                return response;
            }
            // A client that reads a large file once asks without its checksum; the same size and
            // date may still be the same content, which it checks against the one held.
            if (md5.isEmpty() && flag(request, QStringLiteral("deferMd5")) && latest.size == size &&
                latest.mtimeMs == mtime)
                return ServiceHttpResponse::json(200, {{QStringLiteral("state"), QStringLiteral("verify")},
                                                       {QStringLiteral("md5"), latest.md5}});
        }
        const ServiceAccountBook::Account *account = mAccounts->find(session.user);
        if (account && account->quotaBytes > 0 &&
            mStore->usedBytes(session.user) + size > account->quotaBytes)
            return ServiceHttpResponse::error(507, QStringLiteral("skipped-over limit"), kFile);
    }
    Upload upload;
    upload.user = session.user;
    upload.bucket = bucketName;
    upload.path = path;
    upload.size = size;
    upload.mtimeMs = mtime;
    upload.md5 = md5;
    upload.mode = request.queryValue(QStringLiteral("mode")).toInt(&ok, 8);
    if (!ok)
        upload.mode = 0644;
    upload.keepVersions = !flag(request, QStringLiteral("noVersions"));
    upload.seekIds = seekIdsOf(request);
    // A small file may come whole with its check ("inline"): it is taken as the first chunk, so the
    // file needs one request instead of two (an empty one as well). The chunk's faults hold for it
    // as for a chunk of its own.
    const bool inlined = flag(request, QStringLiteral("inline")) && (!request.body.isEmpty() || size == 0);
    if (inlined && request.body.size() == size) {
        // All of it is here: stored straight from the request, with no upload to keep.
        ServiceHttpResponse faulted;
        if (applyFault(QStringLiteral("upload-chunk"), session.user, path, &faulted))
            return faulted;
        return storeWhole(upload, request.body).response();
    }
    upload.token = newToken();
    upload.receivedMd5 = std::make_shared<StandinDigest>(StandinDigest::Kind::Md5);
    upload.pieces = std::make_shared<UploadPieces>();
    // The pieces of the file's last version may be named instead of sent: what a new version
    // shares with it is neither sent nor kept twice. Lists are never removed, so this reads
    // without the account's lock.
    QString offered;
    if (const std::shared_ptr<const ServiceBlobStore::PieceList> last = mStore->blobs().piecesOf(lastBlob)) {
        offered.reserve(qsizetype(last->pieces.size()) * 72);
        for (const ServiceBlobStore::Piece &piece : last->pieces) {
            upload.pieces->offered.insert(piece.sha256, piece.size);
            if (!offered.isEmpty())
                offered += QLatin1Char(' ');
            offered += piece.sha256 + QLatin1Char(':') + QString::number(piece.size);
        }
    }
    {
        const QMutexLocker lock(&mUploadsLock);
        mUploads.insert(upload.token, upload);
    }
    if (inlined) {
        ServiceHttpResponse faulted;
        if (applyFault(QStringLiteral("upload-chunk"), session.user, path, &faulted))
            return faulted;
        ServiceHttpRequest chunk = request;
        chunk.query = QUrlQuery();
        chunk.query.addQueryItem(QStringLiteral("upload"), upload.token);
        chunk.query.addQueryItem(QStringLiteral("offset"), QStringLiteral("0"));
        return uploadChunk(chunk, session);
    }
    QJsonObject answer{{QStringLiteral("state"), QStringLiteral("send")},
                       {QStringLiteral("upload"), upload.token},
                       {QStringLiteral("chunk"), kMaxChunk}};
    if (!offered.isEmpty())
        answer.insert(QStringLiteral("pieces"), offered);
    return ServiceHttpResponse::jsonObject(200, answer);
}

ServiceHttpResponse ServiceTransferApi::uploadChunk(const ServiceHttpRequest &request, const Session &session)
{
    const QString token = request.queryValue(QStringLiteral("upload"));
    const qint64 offset = request.queryValue(QStringLiteral("offset")).toLongLong();
    // A chunk the file's last version holds already comes by its digest alone ("piece"): the
    // piece is shared, never sent twice. Only a piece this upload was offered is taken, so no one
    // reaches a content by naming its digest.
    const QString named = request.queryValue(QStringLiteral("piece"));
    // The record is taken out of the table while its chunk is written, so the writing and hashing
    // hold no lock; a second request for the same upload meanwhile is out of order.
    Upload upload;
    qint64 length = request.body.size();
    {
        const QMutexLocker lock(&mUploadsLock);
        auto it = mUploads.find(token);
        if (it == mUploads.end() || it->user != session.user)
            return ServiceHttpResponse::error(409, QStringLiteral("upload session not known"), kRetry);
        if (!named.isEmpty()) {
            const auto held = it->pieces->offered.constFind(named);
            if (held == it->pieces->offered.cend() || !request.body.isEmpty())
                return ServiceHttpResponse::error(409, QStringLiteral("upload piece not known"), kFile);
            length = held.value();
        }
        if (it->busy || offset != it->received || it->received + length > it->size)
            return ServiceHttpResponse::error(409, QStringLiteral("upload offset mismatch"), kRetry);
        it->busy = true;
        // A checksum the check did not declare comes with the last chunk.
        if (it->md5.isEmpty() && it->received + length == it->size)
            it->md5 = request.queryValue(QStringLiteral("md5"));
        upload = it.value();
    }
    // Each chunk is a piece of its own, hashed (its SHA-256 names it; the upload's MD5 goes on) and
    // kept as it comes, so nothing is gathered in a partial file. The MD5 is taken back when the
    // piece cannot be kept, so a chunk sent again follows what the digest holds.
    const std::unique_ptr<StandinDigest> md5Before = upload.receivedMd5->copy();
    QString error;
    ServiceBlobStore::Info piece;
    if (!named.isEmpty()) {
        piece = {named, QString(), length};
        upload.pieces->shared = true;
    } else if (length > 0 || upload.size == 0) {
        piece = mStore->blobs().addPiece(request.body, upload.receivedMd5.get(), &error);
    } else {
        piece.size = 0; // an empty chunk of a file that is not empty adds nothing
    }
    const bool written = piece.isValid();
    if (written && !piece.sha256.isEmpty()) {
        upload.pieces->list.push_back({piece.sha256, piece.size});
        upload.received += piece.size;
    } else if (!written) {
        qWarning("upload of %s: error in file write: %s", qPrintable(upload.path), qPrintable(error));
        upload.receivedMd5->restore(*md5Before);
    }
    {
        const QMutexLocker lock(&mUploadsLock);
        Upload &kept = mUploads[token];
        kept.received = upload.received;
        kept.busy = false;
        if (!written)
            return ServiceHttpResponse::error(507, QStringLiteral("error in file write"), kFile);
        if (upload.received < upload.size)
            return ServiceHttpResponse::json(200, {{QStringLiteral("state"), QStringLiteral("more")},
                                                   {QStringLiteral("offset"), upload.received}});
        mUploads.remove(token);
    }
    return storeReceived(upload).response();
}

ServiceHttpResponse ServiceTransferApi::Stored::response() const
{
    if (error)
        return *error;
    StandinJsonWriter json;
    writeEntry(json, entry, entry.latest(), -1, result, u"done");
    ServiceHttpResponse response;
    response.body = json.take();
    return response;
}

namespace {
ServiceHttpResponse storeNotKept(const QString &path)
{
    return ServiceHttpResponse::error(507, QStringLiteral("error in file write: the store could not keep %1").arg(path),
                                      kFile);
}

ServiceHttpResponse changedDuringTransfer()
{
    // Stored, a file rewritten while it was sent would be the old head with the new tail.
    return ServiceHttpResponse::error(409,
                                      QStringLiteral("file has vanished or changed during the transfer "
                                                     "(checksum of the data received differs)"),
                                      kFile);
}
} // namespace

ServiceTransferApi::Stored ServiceTransferApi::storeReceived(const Upload &upload)
{
    const std::vector<ServiceBlobStore::Piece> &pieces = upload.pieces->list;
    QString md5 = QString::fromLatin1(upload.receivedMd5->result().toHex());
    if (upload.pieces->shared) {
        // Shared pieces never came through this digest: their bytes are those the pieces' digests
        // name, and the client's checksum of all it read is the file's.
        if (upload.md5.isEmpty())
            return {
                {}, {}, ServiceHttpResponse::error(409, QStringLiteral("upload checksum missing"), kFile)};
        md5 = upload.md5;
    } else if (!upload.md5.isEmpty() && md5 != upload.md5) {
        return {{}, {}, changedDuringTransfer()};
    }
    // A content of one piece is that piece's blob; more pieces are kept as their list.
    QString error;
    ServiceBlobStore::Info blob;
    if (pieces.size() == 1)
        blob = {pieces.front().sha256, QString(), pieces.front().size};
    else
        blob = mStore->blobs().addPieceList(pieces, &error);
    if (!blob.isValid())
        return {
            {},
            {},
            ServiceHttpResponse::error(507, QStringLiteral("error in file write: %1").arg(error), kFile)};
    blob.md5 = md5;
    return recordStored(upload, blob);
}

ServiceTransferApi::Stored ServiceTransferApi::storeWhole(const Upload &upload, QByteArrayView content)
{
    const QString md5 = QString::fromLatin1(StandinDigest::hash(content, StandinDigest::Kind::Md5).toHex());
    if (!upload.md5.isEmpty() && md5 != upload.md5)
        return {{}, {}, changedDuringTransfer()};
    QString error;
    const std::optional<std::vector<QString>> names = mStore->blobs().addPacked({content}, &error);
    if (!names)
        return {
            {},
            {},
            ServiceHttpResponse::error(507, QStringLiteral("error in file write: %1").arg(error), kFile)};
    return recordStored(upload, {names->front(), md5, content.size()});
}

ServiceTransferApi::Stored ServiceTransferApi::recordStored(const Upload &upload,
                                                            const ServiceBlobStore::Info &blob)
{
    const QMutexLocker lock(&mStore->accountLock(upload.user));
    ServiceBucket &bucket = mStore->bucket(upload.user, upload.bucket);
    Stored stored = recordStoredIn(bucket, upload, blob);
    // Never "done" for a file the store could not keep (a full disk): the engine counts it failed.
    if (!bucket.settled(stored.ticket))
        stored.error = storeNotKept(upload.path);
    return stored;
}

ServiceTransferApi::Stored ServiceTransferApi::recordStoredIn(ServiceBucket &bucket, const Upload &upload,
                                                              const ServiceBlobStore::Info &blob)
{
    const ServiceBucket::PutResult result =
        bucket.put(upload.path, blob.sha256, blob.md5, blob.size, upload.mtimeMs, upload.mode,
                   upload.keepVersions, upload.seekIds);
    return {result.entry,
            result.kind == ServiceBucket::PutKind::Full          ? QStringLiteral("FULL")
            : result.kind == ServiceBucket::PutKind::Incremental ? QStringLiteral("INCREMENTAL")
                                                                 : QStringLiteral("FILE IN SYNC"),
            std::nullopt, result.ticket};
}

ServiceHttpResponse ServiceTransferApi::downloadStat(const ServiceHttpRequest &request,
                                                     const Session &session)
{
    bool ok = false;
    const QString path = ServiceBucket::normalize(request.queryValue(QStringLiteral("path")), &ok);
    if (!ok)
        return badPath();
    const bool inTrash = flag(request, QStringLiteral("trash"));
    QJsonObject info;
    ServiceBucket::Version version;
    {
        const QMutexLocker lock(&mStore->accountLock(session.user));
        ServiceBucket &bucket = mStore->bucket(session.user, session.bucket);
        const ServiceBucket::Version *found =
            bucket.version(path, request.queryValue(QStringLiteral("version")).toInt(), inTrash);
        if (!found)
            return missing();
        version = *found;
        info = entryJson(inTrash ? *bucket.trashed(path) : *bucket.file(path), version);
    }
    // Blobs are never removed, so the content is read without the account's lock.
    // A file no larger than "inline" comes with its answer ("data", Base64): one request for a
    // small file instead of two. The chunk's faults hold for it as for a chunk of its own.
    const qint64 inlineLimit =
        qMin<qint64>(request.queryValue(QStringLiteral("inline")).toLongLong(), kMaxChunk);
    if (inlineLimit > 0 && version.size <= inlineLimit) {
        ServiceHttpResponse faulted;
        if (applyFault(QStringLiteral("download-chunk"), session.user, path, &faulted))
            return faulted;
        const std::optional<QByteArray> content = mStore->blobs().read(version.blob, 0, version.size);
        if (!content)
            return ServiceHttpResponse::error(500, QStringLiteral("error in file IO"), kRetry);
        info.insert(QStringLiteral("data"), QString::fromLatin1(content->toBase64()));
    }
    return ServiceHttpResponse::jsonObject(200, info);
}

ServiceHttpResponse ServiceTransferApi::uploadFolder(const ServiceHttpRequest &request,
                                                     const Session &session)
{
    bool ok = false;
    const QString path = ServiceBucket::normalize(request.queryValue(QStringLiteral("path")), &ok);
    if (!ok)
        return badPath();
    int mode = request.queryValue(QStringLiteral("mode")).toInt(&ok, 8);
    if (!ok || mode < 0 || mode > 07777)
        mode = 0755;
    ServiceBucket &bucket = mStore->bucket(session.user, session.bucket);
    qint64 ticket = 0;
    const bool changed = bucket.putFolder(path, mode, request.queryValue(QStringLiteral("mtime")).toLongLong(), &ticket);
    if (!bucket.settled(ticket))
        return storeNotKept(path);
    return ServiceHttpResponse::json(
        200, {{QStringLiteral("state"), changed ? QStringLiteral("done") : QStringLiteral("insync")}});
}

namespace {
// The answer of a batch route whose reply is {"<key>": [...]}: the array and the object closed.
ServiceHttpResponse answerOf(StandinJsonWriter &json)
{
    json.endArray();
    json.endObject();
    ServiceHttpResponse response;
    response.body = json.take();
    return response;
}
} // namespace

ServiceHttpResponse ServiceTransferApi::uploadFolders(const ServiceHttpRequest &request,
                                                      const Session &session)
{
    const QJsonArray folders =
        QJsonDocument::fromJson(request.body).object().value(QStringLiteral("folders")).toArray();
    const ServiceFaultPlan::Pending faults = mFaults ? mFaults->pending() : ServiceFaultPlan::Pending();
    std::vector<QStringView> states(size_t(folders.size()), u"ask");
    {
        const QMutexLocker lock(&mStore->accountLock(session.user));
        ServiceBucket &bucket = mStore->bucket(session.user, session.bucket);
        qint64 ticket = 0;
        std::vector<size_t> changed;
        for (qsizetype i = 0; i < folders.size(); ++i) {
            const QJsonObject folder = folders.at(i).toObject();
            // A folder a fault of the plan would meet goes through its own request.
            const QString asked = folder.value(QStringLiteral("path")).toString();
            bool ok = false;
            const QString path = ServiceBucket::normalize(asked, &ok);
            if (!ok || faults.wouldHit(QStringLiteral("upload-folder"), session.user, asked))
                continue;
            int mode = folder.value(QStringLiteral("mode")).toString().toInt(&ok, 8);
            if (!ok || mode < 0 || mode > 07777)
                mode = 0755;
            qint64 own = 0;
            if (bucket.putFolder(path, mode, folder.value(QStringLiteral("mtime")).toInteger(), &own)) {
                changed.push_back(size_t(i));
                ticket = own;
            } else {
                states[size_t(i)] = u"insync";
            }
        }
        // One change for all of them, kept once: a folder's record is never answered "done"
        // before it is kept for good.
        const bool kept = bucket.settled(ticket);
        for (const size_t i : changed)
            states[i] = kept ? u"done" : u"ask";
    }
    StandinJsonWriter json;
    json.beginObject();
    json.key(QLatin1StringView("folders"));
    json.beginArray();
    for (const QStringView state : states) {
        json.beginObject();
        json.key(QLatin1StringView("state"));
        json.string(state);
        json.endObject();
    }
    return answerOf(json);
}

ServiceHttpResponse ServiceTransferApi::downloadFolders(const ServiceHttpRequest &request,
                                                        const Session &session)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonArray folders = body.value(QStringLiteral("folders")).toArray();
    const bool inTrash = body.value(QStringLiteral("trash")).toBool();
    const ServiceFaultPlan::Pending faults = mFaults ? mFaults->pending() : ServiceFaultPlan::Pending();
    StandinJsonWriter json;
    json.beginObject();
    json.key(QLatin1StringView("folders"));
    json.beginArray();
    {
        const QMutexLocker lock(&mStore->accountLock(session.user));
        ServiceBucket &bucket = mStore->bucket(session.user, session.bucket);
        const ServiceBucket::ReadScope reading(bucket);
        for (const QJsonValue &value : folders) {
            // A folder a fault of the plan would meet goes through its own request; one the
            // service holds no record of is "missing", as its own request would answer.
            const QString asked = value.toString();
            bool ok = false;
            const QString path = ServiceBucket::normalize(asked, &ok);
            const bool answered =
                ok && !faults.wouldHit(QStringLiteral("download-folder"), session.user, asked);
            const ServiceBucket::Folder *folder = answered ? bucket.folder(path, inTrash) : nullptr;
            json.beginObject();
            if (folder) {
                json.key(QLatin1StringView("mode"));
                json.integer(folder->mode);
                json.key(QLatin1StringView("mtime"));
                json.integer(folder->mtimeMs);
            }
            json.key(QLatin1StringView("state"));
            json.string(folder ? u"held" : answered ? u"missing" : u"ask");
            json.endObject();
        }
    }
    return answerOf(json);
}

ServiceHttpResponse ServiceTransferApi::downloadFolder(const ServiceHttpRequest &request,
                                                       const Session &session)
{
    bool ok = false;
    const QString path = ServiceBucket::normalize(request.queryValue(QStringLiteral("path")), &ok);
    if (!ok)
        return badPath();
    const ServiceBucket::Folder *folder =
        mStore->bucket(session.user, session.bucket).folder(path, flag(request, QStringLiteral("trash")));
    if (!folder)
        return missing();
    return ServiceHttpResponse::json(
        200, {{QStringLiteral("mode"), folder->mode}, {QStringLiteral("mtime"), folder->mtimeMs}});
}

ServiceHttpResponse ServiceTransferApi::uploadBatch(const ServiceHttpRequest &request, const Session &session)
{
    const qsizetype split = request.body.indexOf('\n');
    const ServiceJson head =
        ServiceJson::objectOf(QByteArrayView(request.body).first(qMax<qsizetype>(split, 0)));
    const ServiceJson &files = head.value(QLatin1StringView("files"));
    const QString bucketName = bucketFor(session.bucket, head.value(QLatin1StringView("thumbnail")).toBool());
    const ServiceFaultPlan::Pending faults = mFaults ? mFaults->pending() : ServiceFaultPlan::Pending();
    // The files are read from the request and hashed on several threads, their contents written
    // to the store's pack in one write, then recorded in their order under the account's lock.
    // What is asked of each file and what it is answered are those of storing the files one after
    // the other.
    struct Job {
        Upload upload;
        QByteArrayView content;
        ServiceBlobStore::Info blob;
        bool ask = true;
        Stored stored;
    };
    std::vector<Job> jobs(size_t(files.size()));
    qsizetype offset = split + 1;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const ServiceJson &file = files.at(i);
        const qint64 size = file.value(QLatin1StringView("size")).toInteger(-1);
        if (split < 0 || size < 0 || offset + size > request.body.size())
            continue;
        Job &job = jobs[size_t(i)];
        job.content = QByteArrayView(request.body).sliced(offset, size);
        offset += size;
        // Faults are matched on the path as the file's own check would carry it; a fault, a quota
        // the file would pass or a path that is no path leaves the file to its own check.
        const QString asked = file.value(QLatin1StringView("path")).toString();
        bool ok = false;
        Upload &upload = job.upload;
        upload.path = ServiceBucket::normalize(asked, &ok);
        if (!ok || faults.wouldHit(QStringLiteral("upload-check"), session.user, asked) ||
            faults.wouldHit(QStringLiteral("upload-chunk"), session.user, upload.path))
            continue;
        upload.user = session.user;
        upload.bucket = bucketName;
        upload.size = size;
        upload.mtimeMs = file.value(QLatin1StringView("mtime")).toInteger();
        upload.md5 = file.value(QLatin1StringView("md5")).toString();
        upload.mode = file.value(QLatin1StringView("mode")).toString().toInt(&ok, 8);
        if (!ok)
            upload.mode = 0644;
        upload.keepVersions = !file.value(QLatin1StringView("noVersions")).toBool();
        upload.seekIds = {file.value(QLatin1StringView("fileSeekId")).toString(),
                          file.value(QLatin1StringView("folderSeekId")).toString(),
                          file.value(QLatin1StringView("fullPathSeekId")).toString()};
        upload.received = size;
        job.ask = false;
    }
    // Under a quota a file may be refused by the files before it: its blob is written only once it
    // passes, so a refused file leaves nothing behind.
    bool quota = false;
    {
        const QMutexLocker lock(&mStore->accountLock(session.user));
        const ServiceAccountBook::Account *account = mAccounts->find(session.user);
        quota = account && account->quotaBytes > 0;
    }
    // The contents of the jobs, written at once.
    const auto store = [this](const std::vector<Job *> &stored) {
        std::vector<QByteArrayView> contents;
        contents.reserve(stored.size());
        for (const Job *job : stored)
            contents.push_back(job->content);
        QString error;
        const std::optional<std::vector<QString>> names = mStore->blobs().addPacked(contents, &error);
        for (size_t k = 0; k < stored.size(); ++k) {
            if (names) {
                stored[k]->blob.sha256 = names->at(k);
                continue;
            }
            qWarning("upload of %s: error in file write: %s", qPrintable(stored[k]->upload.path),
                     qPrintable(error));
            stored[k]->ask = true;
        }
    };
    forEachInParallel(jobs.size(), kBatchWorkers, [&](size_t i) {
        Job &job = jobs[i];
        if (job.ask)
            return;
        job.blob = {QString(),
                    QString::fromLatin1(StandinDigest::hash(job.content, StandinDigest::Kind::Md5).toHex()),
                    job.content.size()};
        // Rewritten while it was sent: its own check says so.
        if (!job.upload.md5.isEmpty() && job.blob.md5 != job.upload.md5)
            job.ask = true;
    });
    if (!quota) {
        std::vector<Job *> stored;
        for (Job &job : jobs)
            if (!job.ask)
                stored.push_back(&job);
        if (!stored.empty())
            store(stored);
    }
    StandinJsonWriter json;
    json.beginObject();
    json.key(QLatin1StringView("files"));
    json.beginArray();
    {
        const QMutexLocker lock(&mStore->accountLock(session.user));
        const ServiceAccountBook::Account *account = quota ? mAccounts->find(session.user) : nullptr;
        for (Job &job : jobs) {
            if (!job.ask && account && account->quotaBytes > 0 &&
                mStore->usedBytes(session.user) + job.upload.size > account->quotaBytes)
                job.ask = true;
            if (!job.ask && quota)
                store({&job});
            if (job.ask)
                continue;
            job.stored = recordStoredIn(mStore->bucket(session.user, bucketName), job.upload, job.blob);
        }
        // Settled once for the batch: a file whose change the store could not keep goes through its
        // own check, which says why it fails.
        ServiceBucket &bucket = mStore->bucket(session.user, bucketName);
        for (Job &job : jobs) {
            if (job.ask || !bucket.settled(job.stored.ticket)) {
                json.beginObject();
                json.key(QLatin1StringView("state"));
                json.string(u"ask");
                json.endObject();
                continue;
            }
            writeEntry(json, job.stored.entry, job.stored.entry.latest(), -1, job.stored.result, u"done");
        }
    }
    json.endArray();
    json.endObject();
    ServiceHttpResponse response;
    response.body = json.take();
    return response;
}

void ServiceTransferApi::writeEntry(StandinJsonWriter &json, const ServiceBucket::Entry &entry,
                                    const ServiceBucket::Version &version, qint64 length, QStringView result,
                                    QStringView state)
{
    // The keys of entryJson, in the order QJsonObject keeps them.
    json.beginObject();
    json.key(QLatin1StringView("fileSeekId"));
    json.string(entry.fileSeekId);
    json.key(QLatin1StringView("folderSeekId"));
    json.string(entry.folderSeekId);
    json.key(QLatin1StringView("fullPathSeekId"));
    json.string(entry.fullPathSeekId);
    if (length >= 0) {
        json.key(QLatin1StringView("length"));
        json.integer(length);
    }
    json.key(QLatin1StringView("md5"));
    json.string(version.md5);
    json.key(QLatin1StringView("mode"));
    json.integer(version.mode);
    json.key(QLatin1StringView("mtime"));
    json.integer(version.mtimeMs);
    json.key(QLatin1StringView("path"));
    json.string(entry.path);
    if (!result.isNull()) {
        json.key(QLatin1StringView("result"));
        json.string(result);
    }
    json.key(QLatin1StringView("size"));
    json.integer(version.size);
    if (!state.isNull()) {
        json.key(QLatin1StringView("state"));
        json.string(state);
    }
    json.key(QLatin1StringView("stored"));
    json.integer(version.storedMs);
    json.key(QLatin1StringView("version"));
    json.integer(version.number);
    json.endObject();
}

ServiceHttpResponse ServiceTransferApi::downloadBatch(const ServiceHttpRequest &request,
                                                      const Session &session)
{
    const ServiceJson body = ServiceJson::objectOf(request.body);
    const ServiceJson &files = body.value(QLatin1StringView("files"));
    const bool inTrash = body.value(QLatin1StringView("trash")).toBool();
    const qint64 inlineLimit = qMin<qint64>(body.value(QLatin1StringView("inline")).toInteger(), kMaxChunk);
    const ServiceFaultPlan::Pending faults = mFaults ? mFaults->pending() : ServiceFaultPlan::Pending();
    struct Found {
        ServiceBucket::Entry entry;
        ServiceBucket::Version version;
        bool held = false;
        QByteArray content;
    };
    std::vector<Found> found(size_t(files.size()));
    qint64 budget = kBatchBytes;
    QStringList paths;
    paths.reserve(files.size());
    std::vector<qsizetype> lookedUp(size_t(files.size()), -1); // each file's place in `paths`
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Faults are matched on the paths as the file's own requests would carry them.
        const QString asked = files.at(i).value(QLatin1StringView("path")).toString();
        bool ok = false;
        const QString path = ServiceBucket::normalize(asked, &ok);
        if (!ok || faults.wouldHit(QStringLiteral("download-stat"), session.user, asked) ||
            faults.wouldHit(QStringLiteral("download-chunk"), session.user, path))
            continue;
        lookedUp[size_t(i)] = paths.size();
        paths.append(path);
    }
    {
        const QMutexLocker lock(&mStore->accountLock(session.user));
        ServiceBucket &bucket = mStore->bucket(session.user, session.bucket);
        const ServiceBucket::ReadScope reading(bucket);
        std::vector<std::optional<ServiceBucket::Entry>> held = bucket.files(paths, inTrash);
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (lookedUp[size_t(i)] < 0)
                continue;
            std::optional<ServiceBucket::Entry> &entry = held[size_t(lookedUp[size_t(i)])];
            const ServiceBucket::Version *version =
                entry ? ServiceBucket::versionOf(*entry,
                                                 files.at(i).value(QLatin1StringView("version")).toInt())
                      : nullptr;
            if (!version || version->size > inlineLimit || version->size > budget)
                continue;
            budget -= version->size;
            const ServiceBucket::Version chosen = *version;
            found[size_t(i)] = {std::move(*entry), chosen, true, {}};
        }
    }
    // Blobs are never removed, so the contents are read without the account's lock, all at once:
    // those of one pack that lie together in one read.
    std::vector<std::pair<QString, qint64>> wanted;
    for (const Found &file : found)
        if (file.held)
            wanted.emplace_back(file.version.blob, file.version.size);
    std::vector<std::optional<QByteArray>> contents = mStore->blobs().contentsOf(wanted);
    StandinJsonWriter json;
    json.beginObject();
    json.key(QLatin1StringView("files"));
    json.beginArray();
    size_t next = 0;
    for (Found &file : found) {
        std::optional<QByteArray> content;
        if (file.held)
            content = std::move(contents[next++]);
        if (!content || content->size() != file.version.size) {
            file.held = false;
            json.beginObject();
            json.key(QLatin1StringView("state"));
            json.string(u"ask");
            json.endObject();
            continue;
        }
        writeEntry(json, file.entry, file.version, file.version.size);
        file.content = std::move(*content);
    }
    json.endArray();
    json.endObject();
    ServiceHttpResponse response;
    response.contentType = "application/octet-stream";
    // The contents go out as they were read, not joined into one buffer first.
    response.body = json.take() + '\n';
    for (Found &file : found)
        if (file.held && !file.content.isEmpty())
            response.bodyParts.append(std::move(file.content));
    return response;
}

ServiceHttpResponse ServiceTransferApi::downloadChunk(const ServiceHttpRequest &request,
                                                      const Session &session)
{
    bool ok = false;
    const QString path = ServiceBucket::normalize(request.queryValue(QStringLiteral("path")), &ok);
    if (!ok)
        return badPath();
    QString blobName;
    {
        const QMutexLocker lock(&mStore->accountLock(session.user));
        const ServiceBucket::Version *version =
            mStore->bucket(session.user, session.bucket)
                .version(path, request.queryValue(QStringLiteral("version")).toInt(),
                         flag(request, QStringLiteral("trash")));
        if (!version)
            return missing();
        blobName = version->blob;
    }
    const qint64 offset = request.queryValue(QStringLiteral("offset")).toLongLong();
    const qint64 length =
        qBound<qint64>(0, request.queryValue(QStringLiteral("length")).toLongLong(), kMaxChunk);
    std::optional<QByteArray> content = mStore->blobs().read(blobName, offset, length);
    if (!content)
        return ServiceHttpResponse::error(500, QStringLiteral("error in file IO"), kRetry);
    ServiceHttpResponse response;
    response.contentType = "application/octet-stream";
    response.body = std::move(*content);
    return response;
}

ServiceBucket::SeekIds ServiceTransferApi::seekIdsOf(const ServiceHttpRequest &request)
{
    return {request.queryValue(QStringLiteral("fileSeekId")),
            request.queryValue(QStringLiteral("folderSeekId")),
            request.queryValue(QStringLiteral("fullPathSeekId"))};
}

ServiceHttpResponse ServiceTransferApi::link(const ServiceHttpRequest &request, const Session &session)
{
    bool ok = false;
    const QString path = ServiceBucket::normalize(request.queryValue(QStringLiteral("path")), &ok);
    if (!ok)
        return badPath();
    const QString md5 = request.queryValue(QStringLiteral("md5"));
    const qint64 size = request.queryValue(QStringLiteral("size")).toLongLong();
    const qint64 mtime = request.queryValue(QStringLiteral("mtime")).toLongLong();
    ServiceBucket &bucket = mStore->bucket(session.user, session.bucket);
    const ServiceBucket::Version *source = nullptr;
    const QString target = ServiceBucket::normalize(request.queryValue(QStringLiteral("target")), &ok);
    if (ok) {
        const ServiceBucket::Version *v =
            bucket.version(target, request.queryValue(QStringLiteral("targetVersion")).toInt(), false);
        if (v && v->md5 == md5)
            source = v;
    }
    if (!source) {
        if (const ServiceBucket::Entry *entry = mStore->findByChecksum(session.user, md5)) {
            for (const auto &v : entry->versions)
                if (v.md5 == md5)
                    source = &v;
        }
    }
    if (!source || source->size != size || !mStore->blobs().contains(source->blob))
        return ServiceHttpResponse::json(200, {{QStringLiteral("status"), QStringLiteral("FAILED")}});
    const QString blob = source->blob;
    const ServiceBucket::PutResult result =
        bucket.put(path, blob, md5, size, mtime, source->mode, true, seekIdsOf(request));
    if (!bucket.settled(result.ticket))
        return ServiceHttpResponse::json(200, {{QStringLiteral("status"), QStringLiteral("FAILED")}});
    QVariantMap info = entryInfo(result.entry, result.entry.latest());
    info.insert(QStringLiteral("status"), result.kind == ServiceBucket::PutKind::InSync
                                              ? QStringLiteral("FILE IN SYNC")
                                              : QStringLiteral("SUCCESS"));
    return ServiceHttpResponse::json(200, info);
}

ServiceHttpResponse ServiceTransferApi::list(const ServiceHttpRequest &request, const Session &session)
{
    bool ok = false;
    QString folder = request.queryValue(QStringLiteral("path"));
    folder = folder.isEmpty() || folder == QLatin1String("/") ? QStringLiteral("/")
                                                              : ServiceBucket::normalize(folder, &ok);
    if (folder != QLatin1String("/") && !ok)
        return badPath();
    QVariantList entries;
    const auto files =
        mStore->bucket(session.user, session.bucket)
            .list(folder, flag(request, QStringLiteral("recursive")), flag(request, QStringLiteral("trash")));
    for (const auto &entry : files)
        entries.append(entryInfo(entry, entry.latest()));
    return ServiceHttpResponse::json(200, {{QStringLiteral("entries"), entries}});
}

ServiceHttpResponse ServiceTransferApi::versions(const ServiceHttpRequest &request, const Session &session)
{
    bool ok = false;
    const QString path = ServiceBucket::normalize(request.queryValue(QStringLiteral("path")), &ok);
    if (!ok)
        return badPath();
    ServiceBucket &bucket = mStore->bucket(session.user, session.bucket);
    const bool inTrash = flag(request, QStringLiteral("trash"));
    const ServiceBucket::Entry *entry = inTrash ? bucket.trashed(path) : bucket.file(path);
    if (!entry)
        return missing();
    QVariantList versions;
    for (const auto &v : entry->versions)
        versions.append(entryInfo(*entry, v));
    return ServiceHttpResponse::json(200, {{QStringLiteral("versions"), versions}});
}

ServiceHttpResponse ServiceTransferApi::trash(const ServiceHttpRequest &request, const Session &session,
                                              bool putBack)
{
    bool ok = false;
    const QString path = ServiceBucket::normalize(request.queryValue(QStringLiteral("path")), &ok);
    if (!ok)
        return badPath();
    ServiceBucket &bucket = mStore->bucket(session.user, session.bucket);
    const int moved = putBack ? bucket.putBack(path) : bucket.moveToTrash(path);
    if (moved == 0)
        return missing();
    return ServiceHttpResponse::json(200, {{QStringLiteral("moved"), moved}});
}
