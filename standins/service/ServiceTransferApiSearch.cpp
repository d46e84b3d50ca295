// The engine's search: a read-only listing of a folder's files with all their versions, so the
// engine can answer plain, trash, snapshot and version searches from one reply.
#include "ServiceTransferApi.h"

ServiceHttpResponse ServiceTransferApi::search(const ServiceHttpRequest &request, const Session &session)
{
    bool ok = false;
    QString folder = request.queryValue(QStringLiteral("path"));
    folder = folder.isEmpty() || folder == QLatin1String("/") ? QStringLiteral("/")
                                                              : ServiceBucket::normalize(folder, &ok);
    if (folder != QLatin1String("/") && !ok)
        return ServiceHttpResponse::error(400, QStringLiteral("Path not Found"), QStringLiteral("file"));
    const bool inTrash = request.queryValue(QStringLiteral("trash")) == QLatin1String("1");
    QVariantList entries;
    for (const ServiceBucket::Entry &entry :
         mStore->bucket(session.user, session.bucket).list(folder, true, inTrash)) {
        QVariantList versions;
        for (const ServiceBucket::Version &v : entry.versions)
            versions.append(QVariantMap{{QStringLiteral("number"), v.number},
                                        {QStringLiteral("size"), v.size},
                                        {QStringLiteral("mtime"), v.mtimeMs},
                                        {QStringLiteral("stored"), v.storedMs},
                                        {QStringLiteral("md5"), v.md5}});
        entries.append(QVariantMap{{QStringLiteral("path"), entry.path},
                                   {QStringLiteral("fullPathSeekId"), entry.fullPathSeekId},
                                   {QStringLiteral("versions"), versions}});
    }
    return ServiceHttpResponse::json(200, {{QStringLiteral("entries"), entries}});
}
