// The engine's search: a read-only listing of a folder's files with all their versions, so the
// engine can answer plain, trash, snapshot and version searches from one reply. With "limit" the
// listing comes in pages of that many files: "next" names the last file of a page that may not be
// the last one, and is given back as "after" for the page that follows. A whole listing of a large
// account would otherwise be built, encoded and sent as one reply.
#include "standins/shared/StandinJsonWriter.h"
#include "standins/service/ServiceTransferApi.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <limits>

ServiceHttpResponse ServiceTransferApi::search(const ServiceHttpRequest &request, const Session &session)
{
    bool ok = false;
    QString folder = request.queryValue(QStringLiteral("path"));
    folder = folder.isEmpty() || folder == QLatin1String("/") ? QStringLiteral("/")
                                                              : ServiceBucket::normalize(folder, &ok);
    if (folder != QLatin1String("/") && !ok)
        return ServiceHttpResponse::error(400, QStringLiteral("Path not Found"), QStringLiteral("file"));
    const bool inTrash = request.queryValue(QStringLiteral("trash")) == QLatin1String("1");
    const QString limitText = request.queryValue(QStringLiteral("limit"));
    qsizetype limit = std::numeric_limits<qsizetype>::max();
    if (!limitText.isEmpty()) {
        limit = limitText.toLongLong(&ok);
        if (!ok || limit <= 0)
            return ServiceHttpResponse::error(400, QStringLiteral("invalid page size"),
                                              QStringLiteral("protocol"));
    }
    const ServiceBucket &bucket = mStore->bucket(session.user, session.bucket);
    const QList<ServiceBucket::Entry> page =
        bucket.listPage(folder, inTrash, request.queryValue(QStringLiteral("after")), limit);
    // Written as JSON straight away, keys in the order QJsonObject keeps them: a page of a large
    // account holds thousands of files.
    StandinJsonWriter json;
    json.beginObject();
    // The folders a backup named on their own and that hold no file come with the first page; a
    // trash search finds those trashed with their folder.
    if (request.queryValue(QStringLiteral("after")).isEmpty()) {
        json.key(QLatin1StringView("emptyFolders"));
        json.beginArray();
        const QMap<QString, ServiceBucket::Folder> found = bucket.emptyFoldersUnder(folder, inTrash);
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            json.beginObject();
            json.key(QLatin1StringView("mtime"));
            json.integer(it->mtimeMs);
            json.key(QLatin1StringView("path"));
            json.string(it.key());
            json.key(QLatin1StringView("rowId"));
            json.integer(it->rowId);
            json.endObject();
        }
        json.endArray();
    }
    json.key(QLatin1StringView("entries"));
    json.beginArray();
    // The row ids of the folders between the listed folder and the page's files.
    QMap<QString, qint64> folders;
    for (const ServiceBucket::Entry &entry : page) {
        for (QString f = QFileInfo(entry.path).path(); f.size() > folder.size() && !folders.contains(f);
             f = QFileInfo(f).path())
            folders.insert(f, bucket.folderRowId(f));
        json.beginObject();
        json.key(QLatin1StringView("fullPathSeekId"));
        json.string(entry.fullPathSeekId);
        json.key(QLatin1StringView("path"));
        json.string(entry.path);
        json.key(QLatin1StringView("rowId"));
        json.integer(entry.rowId);
        json.key(QLatin1StringView("versions"));
        json.beginArray();
        for (const ServiceBucket::Version &v : entry.versions) {
            json.beginObject();
            json.key(QLatin1StringView("md5"));
            json.string(v.md5);
            json.key(QLatin1StringView("mtime"));
            json.integer(v.mtimeMs);
            json.key(QLatin1StringView("number"));
            json.integer(v.number);
            json.key(QLatin1StringView("size"));
            json.integer(v.size);
            json.key(QLatin1StringView("stored"));
            json.integer(v.storedMs);
            json.endObject();
        }
        json.endArray();
        json.endObject();
    }
    json.endArray();
    json.key(QLatin1StringView("folders"));
    json.beginObject();
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        json.key(QStringView(it.key()));
        json.integer(it.value());
    }
    json.endObject();
    if (page.size() == limit) {
        json.key(QLatin1StringView("next"));
        json.string(page.constLast().path);
    }
    json.endObject();
    ServiceHttpResponse response;
    response.body = json.take();
    return response;
}
