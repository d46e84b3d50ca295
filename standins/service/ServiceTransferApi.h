#pragma once

#include "standins/service/ServiceAccountBook.h"
#include "standins/shared/StandinDigest.h"
#include "standins/service/ServiceFaultPlan.h"
#include "standins/service/ServiceFileStore.h"
#include "standins/shared/StandinJsonWriter.h"
#include "standins/service/ServiceRouter.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the transfer engine speaks to the service, under "/qvorn/": a session per engine run, the
// chunked upload, the chunked download, links to contents the account already holds, listings,
// versions and the trash. Errors come back as {"error": text, "kind": critical | file | retry},
// the texts being those the engine passes on to its error file.
// The routes the engine keeps busy (uploads, downloads, links, listings) are served side by side:
// each holds its account's lock while it reads or changes the account's files, and none while it
// writes, hashes or reads contents. An upload's hashes are taken as its chunks arrive.
class ServiceTransferApi {
public:
    ServiceTransferApi(QString storeDir, ServiceAccountBook *accounts, ServiceFileStore *store,
                       ServiceFaultPlan *faults);

    void registerRoutes(ServiceRouter *router);

    static constexpr qint64 kMaxChunk = 4 * 1024 * 1024;

private:
    struct Session {
        QString user;
        QString bucket;
        int type = 0;
    };
    // The pieces an upload kept so far, and those of the file's last version it may name instead
    // of sending them.
    struct UploadPieces {
        std::vector<ServiceBlobStore::Piece> list;
        QHash<QString, qint64> offered; // SHA-256 -> size
        bool shared = false;            // a piece was named, not sent
    };
    struct Upload {
        QString token;
        QString user;
        QString bucket;
        QString path;
        qint64 size = 0;
        qint64 received = 0;
        qint64 mtimeMs = 0;
        QString md5; // as the check declared it; what arrives must match
        int mode = 0644;
        bool keepVersions = true;
        ServiceBucket::SeekIds seekIds;
        // Of the bytes received so far; shared so the record can be copied out of the table.
        std::shared_ptr<StandinDigest> receivedMd5;
        std::shared_ptr<UploadPieces> pieces;
        bool busy = false; // a chunk of it is being written
    };
    // How a route's handler is guarded beyond the router's own lock.
    enum class Guard {
        Alone,    // exclusive route: nothing else runs meanwhile
        Account,  // shared route, run whole under its account's lock
        OwnLocks, // shared route that takes its account's lock only around the files' records
    };
    static ServiceBucket::SeekIds seekIdsOf(const ServiceHttpRequest &request);

    ServiceHttpResponse session(const ServiceHttpRequest &request);
    std::optional<Session> syncSession(const QString &name, const QString &password) const;
    ServiceHttpResponse uploadCheck(const ServiceHttpRequest &request, const Session &session);
    ServiceHttpResponse uploadChunk(const ServiceHttpRequest &request, const Session &session);
    // The files of a list the account already holds as they are, asked about at once: a JSON body
    // {"thumbnail", "files": [{"path", "size", "mtime", "md5"}]} answered in the same order with
    // {"state": "sync"} and the file's record, {"state": "verify"} and the record (same size and
    // date, no checksum asked with) or {"state": "ask"}: anything else, or a file a fault of the
    // plan would meet, goes through its own check, so what a client sees is what the checks say.
    ServiceHttpResponse syncCheck(const ServiceHttpRequest &request, const Session &session);
    // Small files sent whole, many at once: one line of JSON {"thumbnail", "files": [{"path", "size",
    // "mtime", "md5", "mode", "noVersions", "fileSeekId", "folderSeekId", "fullPathSeekId"}]}, then
    // the contents back to back. Each file is answered as its own check with the content inline
    // would answer it when it is stored, or {"state": "ask"} (a fault of the plan would meet it, it
    // would pass the quota, or it could not be stored): the file then goes through its own check.
    ServiceHttpResponse uploadBatch(const ServiceHttpRequest &request, const Session &session);
    // Threads a batch's files are hashed and written on, the answering thread among them.
    static constexpr int kBatchWorkers = 4;
    // The last step of an upload whose bytes are all in: checked against the declared checksum,
    // stored by content and recorded as the file's newest version. The answer is the file's record
    // with "state" "done" and "result", or the error to answer instead.
    struct Stored {
        ServiceBucket::Entry entry;
        QString result;
        std::optional<ServiceHttpResponse> error;
        qint64 ticket = 0; // the bucket's, for settled()
        ServiceHttpResponse response() const;
    };
    // The bytes are in the upload's pieces, its checksum taken as they arrived.
    Stored storeReceived(const Upload &upload);
    // A file whose bytes all came in one request: hashed and stored from memory, with no partial file.
    Stored storeWhole(const Upload &upload, QByteArrayView content);
    Stored recordStored(const Upload &upload, const ServiceBlobStore::Info &blob);
    // The same with the account's lock held and its bucket in hand.
    Stored recordStoredIn(ServiceBucket &bucket, const Upload &upload, const ServiceBlobStore::Info &blob);
    ServiceHttpResponse downloadStat(const ServiceHttpRequest &request, const Session &session);
    // The small files of a restore list at once: a JSON body {"trash", "inline", "files": [{"path",
    // "version"}]} answered with one line of JSON {"files": [...]} in the same order, then the
    // contents one after the other. Each answer is a file's record with "length", the bytes of its
    // content that follow, or {"state": "ask"}: a file larger than "inline", one past the answer's
    // budget, one not held, or one a fault of the plan would meet goes through its own requests.
    ServiceHttpResponse downloadBatch(const ServiceHttpRequest &request, const Session &session);
    static constexpr qint64 kBatchBytes = 8 * 1024 * 1024;
    // An empty folder of a backup, kept with its mode; a restore asks for it by path.
    ServiceHttpResponse uploadFolder(const ServiceHttpRequest &request, const Session &session);
    ServiceHttpResponse downloadFolder(const ServiceHttpRequest &request, const Session &session);
    // The folders that hold a run's files, at once: {"folders": [{"path", "mode" (octal text),
    // "mtime"}]} answered in the same order with {"state": "done"} (kept), "insync" (held as it is)
    // or "ask" (a fault of the plan would meet it, or the store could not keep it): such a folder
    // goes through its own request. Their changes are kept together, once.
    ServiceHttpResponse uploadFolders(const ServiceHttpRequest &request, const Session &session);
    // The same for a restore: {"trash", "folders": [path]} answered with {"state": "held", "mode",
    // "mtime"}, {"state": "missing"} (no record of it) or {"state": "ask"}.
    ServiceHttpResponse downloadFolders(const ServiceHttpRequest &request, const Session &session);
    ServiceHttpResponse downloadChunk(const ServiceHttpRequest &request, const Session &session);
    ServiceHttpResponse link(const ServiceHttpRequest &request, const Session &session);
    ServiceHttpResponse list(const ServiceHttpRequest &request, const Session &session);
    ServiceHttpResponse versions(const ServiceHttpRequest &request, const Session &session);
    // Every file below a folder with all its versions (ServiceTransferApiSearch.cpp).
    ServiceHttpResponse search(const ServiceHttpRequest &request, const Session &session);
    ServiceHttpResponse trash(const ServiceHttpRequest &request, const Session &session, bool putBack);
    // The account's quota, used bytes and file count; a rename; trash items removed for good
    // (ServiceTransferApiAccount.cpp).
    ServiceHttpResponse quota(const ServiceHttpRequest &request, const Session &session);
    // The kind of database the server keeps for the account: {"newDatabase": bool}.
    ServiceHttpResponse databaseType(const ServiceHttpRequest &request, const Session &session);
    // The speed test's payloads: an upload is counted and dropped, a download is "bytes" bytes (512 KiB at
    // most).
    ServiceHttpResponse speedUpload(const ServiceHttpRequest &request, const Session &session);
    ServiceHttpResponse speedDownload(const ServiceHttpRequest &request, const Session &session);
    // The session's device takes the "nick" of the query as its nickname (accounts with devices).
    ServiceHttpResponse nickUpdate(const ServiceHttpRequest &request, const Session &session);
    // A new computer ("uid") of a dedup account under a name no other computer of it has:
    // {"device_id"}; a taken name is "Nickname already exists".
    ServiceHttpResponse createBucket(const ServiceHttpRequest &request, const Session &session);
    ServiceHttpResponse linkBucket(const ServiceHttpRequest &request, const Session &session);
    // The account's computers that are not deleted: {"devices": [{"device_id", "nick_name"}]}.
    ServiceHttpResponse devices(const ServiceHttpRequest &request, const Session &session);
    ServiceHttpResponse rename(const ServiceHttpRequest &request, const Session &session);
    ServiceHttpResponse purge(const ServiceHttpRequest &request, const Session &session);
    // Rows of the account's server databases after a row id (ServiceTransferApiDedupSearch.cpp).
    ServiceHttpResponse dedupSearch(const ServiceHttpRequest &request, const Session &session);

    using SessionHandler = std::function<ServiceHttpResponse(const ServiceHttpRequest &, const Session &)>;
    // The session the request's bearer token names.
    std::optional<Session> sessionOf(const ServiceHttpRequest &request) const;
    ServiceHttpResponse authorized(const QString &op, const ServiceHttpRequest &request,
                                   const SessionHandler &handler);
    // True when a fault of the plan hits the request; *response is then what to answer.
    bool applyFault(const QString &op, const QString &user, const QString &path,
                    ServiceHttpResponse *response);
    static QVariantMap entryInfo(const ServiceBucket::Entry &entry, const ServiceBucket::Version &version);
    // The same record as JSON: the busy routes answer thousands of them.
    static QJsonObject entryJson(const ServiceBucket::Entry &entry, const ServiceBucket::Version &version);
    // The same record written straight into a reply, with the "length" of the content that follows
    // when it is not negative, and a "result" and "state" when they are given.
    static void writeEntry(StandinJsonWriter &json, const ServiceBucket::Entry &entry,
                           const ServiceBucket::Version &version, qint64 length = -1, QStringView result = {},
                           QStringView state = {});

    QString mStoreDir;
    ServiceAccountBook *mAccounts;
    ServiceFileStore *mStore;
    ServiceFaultPlan *mFaults;
    // A session with the last time a request used it: a session idle for kSessionIdleMs goes when
    // the next one is made (every transfer-engine run makes one, and none says it is done).
    struct HeldSession {
        Session session;
        std::shared_ptr<std::atomic<qint64>> lastUsedMs;
    };
    static constexpr qint64 kSessionIdleMs = 60 * 60 * 1000;
    // Drops the sessions idle for long, keeps the new one; an exclusive route's.
    void keepSession(const QString &token, const Session &session);
    QHash<QString, HeldSession> mSessions; // changed by exclusive routes only
    QMutex mUploadsLock;
    QHash<QString, Upload> mUploads;
};
