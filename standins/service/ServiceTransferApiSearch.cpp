// The engine's search: a read-only listing of a folder's files with all their versions, so the
// engine can answer plain, trash, snapshot and version searches from one reply. With "limit" the
// listing comes in pages of that many files: "next" names the last file of a page that may not be
// the last one, and is given back as "after" for the page that follows. A whole listing of a large
// account would otherwise be built, encoded and sent as one reply.
#include "ServiceTransferApi.h"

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
    // Built as JSON straight away: a page of a large account holds thousands of files.
    QJsonArray entries;
    // The row ids of the folders between the listed folder and the page's files.
    QMap<QString, qint64> folders;
    for (const ServiceBucket::Entry &entry : page) {
        QJsonArray versions;
        for (const ServiceBucket::Version &v : entry.versions)
            versions.append(QJsonObject{{QStringLiteral("number"), v.number},
                                        {QStringLiteral("size"), v.size},
                                        {QStringLiteral("mtime"), v.mtimeMs},
                                        {QStringLiteral("stored"), v.storedMs},
                                        {QStringLiteral("md5"), v.md5}});
        for (QString f = QFileInfo(entry.path).path(); f.size() > folder.size() && !folders.contains(f);
             f = QFileInfo(f).path())
            folders.insert(f, bucket.folderRowId(f));
        entries.append(QJsonObject{{QStringLiteral("path"), entry.path},
                                   {QStringLiteral("fullPathSeekId"), entry.fullPathSeekId},
                                   {QStringLiteral("rowId"), entry.rowId},
                                   {QStringLiteral("versions"), versions}});
    }
    QJsonObject folderRows;
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        folderRows.insert(it.key(), it.value());
    QJsonObject reply{{QStringLiteral("entries"), entries}, {QStringLiteral("folders"), folderRows}};
    // The folders a backup named on their own and that hold no file come with the first page; a
    // trash search finds those trashed with their folder.
    if (request.queryValue(QStringLiteral("after")).isEmpty()) {
        QJsonArray empty;
        const QMap<QString, ServiceBucket::Folder> found = bucket.emptyFoldersUnder(folder, inTrash);
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            empty.append(QJsonObject{{QStringLiteral("path"), it.key()},
                                     {QStringLiteral("mtime"), it->mtimeMs},
                                     {QStringLiteral("rowId"), it->rowId}});
        reply.insert(QStringLiteral("emptyFolders"), empty);
    }
    if (page.size() == limit)
        reply.insert(QStringLiteral("next"), page.constLast().path);
    return ServiceHttpResponse::jsonObject(200, reply);
}
