// The engine's dedup search: the rows of an account's server databases, a window at a time. The
// account database ("repo=0") holds the files the account has backed up, from every computer of
// it, so that a second computer finds the first one's files as link sources; the repository
// ("repo=1") lists every file with the repository that holds its content. Rows are ordered by
// the time their newest version was stored; a row's id grows with that order, so a search that
// continues after the last id it received misses nothing stored before it.
#include "standins/service/ServiceTransferApi.h"

#include <algorithm>

namespace {
struct Row {
    qint64 id = 0;
    QVariantMap fields;
};

// Ids are the store time in milliseconds times 1,000 plus the place among rows stored in the same
// millisecond (by path).
QList<Row> rowsOf(const QList<std::pair<QString, const ServiceBucket::Entry *>> &entries)
{
    QList<std::pair<qint64, const ServiceBucket::Entry *>> ordered;
    for (const auto &[bucket, entry] : entries)
        ordered.append({entry->latest().storedMs, entry});
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : a.second->path < b.second->path;
    });
    QList<Row> rows;
    qint64 previous = -1;
    int place = 0;
    for (const auto &[stored, entry] : ordered) {
        place = stored == previous ? place + 1 : 0;
        previous = stored;
        Row row;
        row.id = stored * 1000 + place;
        const ServiceBucket::Version &latest = entry->latest();
        row.fields = {{QStringLiteral("fname"), entry->path},
                      {QStringLiteral("checksum"), latest.md5},
                      {QStringLiteral("version"), latest.number},
                      {QStringLiteral("repo_number"), QStringLiteral("1")},
                      {QStringLiteral("soft_link"), QStringLiteral("0")},
                      {QStringLiteral("ref_id"), QString::number(row.id)},
                      {QStringLiteral("fullpath_seekid"), entry->fullPathSeekId}};
        rows.append(row);
    }
    return rows;
}
} // namespace

ServiceHttpResponse ServiceTransferApi::dedupSearch(const ServiceHttpRequest &request, const Session &session)
{
    if (session.type == 0)
        return ServiceHttpResponse::error(403, QStringLiteral("dedup search is not enabled for this account"),
                                          QStringLiteral("critical"));
    bool ok = false;
    const qint64 after = request.queryValue(QStringLiteral("rowid")).toLongLong(&ok);
    const qint64 limit = request.queryValue(QStringLiteral("limit")).toLongLong();
    if (!ok || after < 0 || limit <= 0)
        return ServiceHttpResponse::error(400, QStringLiteral("invalid row id or limit"), QStringLiteral("critical"));
    const QStringList buckets = mStore->bucketNames(session.user);
    QList<std::pair<QString, const ServiceBucket::Entry *>> entries;
    QList<QList<ServiceBucket::Entry>> lists;
    lists.reserve(buckets.size());
    for (const QString &name : buckets)
        lists.append(mStore->bucket(session.user, name).list(QStringLiteral("/"), true, false));
    for (qsizetype i = 0; i < lists.size(); ++i)
        for (const ServiceBucket::Entry &entry : std::as_const(lists[i]))
            if (!entry.versions.isEmpty())
                entries.append({buckets.at(i), &entry});
    QVariantList answer;
    for (const Row &row : rowsOf(entries)) {
        if (row.id <= after)
            continue;
        if (answer.size() >= limit)
            break;
        answer.append(row.fields);
    }
    return ServiceHttpResponse::json(200, {{QStringLiteral("rows"), answer},
                                           {QStringLiteral("items_found"), answer.size()}});
}
