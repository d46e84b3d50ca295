#include "engine/listing/LocalListingQueue.h"

#include "common/database/QBDatabaseQueue.h"
#include "common/database/LocalListingTables.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/FileModes.h"
#include "common/platform/UserFileIdentity.h"

#include <QFileInfo>

namespace {

void interactiveTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(text, false);
}

} // namespace

std::shared_ptr<LocalListingQueue> LocalListingQueue::make(const QString &dbPath, bool isDedupUser,
                                                          const QString &profile)
{
    const std::optional<ChildUser> user = UserFileIdentity::userOfProfile(profile);
    QString error;
    const auto prepare = [&] {
        return FileModes::makeFolder(QFileInfo(dbPath).path()) && LocalListingTables::prepareFile(dbPath, &error);
    };
    if (!(user ? UserFileIdentity::run(*user, prepare) : prepare())) {
        if (!error.isEmpty())
            interactiveTrace(QStringLiteral("local db Error : %1").arg(error));
        return nullptr;
    }
    auto queue = user ? QBDatabaseQueue::keyedDatabaseQueueWithPathForUser(dbPath, *user)
                      : QBDatabaseQueue::databaseQueueWithPathAndIsEncrypted(dbPath, true);
    if (!queue)
        return nullptr;
    bool usable = false;
    queue->inDatabase([&](QBDatabase *db) {
        LocalListingTables::configure(*db);
        // A file that the key does not open is not a listing: nothing is written into it.
        auto check = db->executeQuery(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        usable = check && check->next();
        if (check)
            check->close();
        if (usable && !LocalListingTables::hasTables(*db)) {
            db->setWal();
            db->beginTransaction();
            LocalListingTables::createTables(*db, isDedupUser);
            db->commit();
        }
    });
    if (!usable)
        return nullptr;
    return std::shared_ptr<LocalListingQueue>(new LocalListingQueue(dbPath, isDedupUser, std::move(queue)));
}

LocalListingQueue::LocalListingQueue(QString path, bool dedup, std::shared_ptr<QBDatabaseQueue> queue)
    : mPath(std::move(path)), mIsDedupUser(dedup), mQueue(std::move(queue))
{
}

LocalListingQueue::~LocalListingQueue() = default;

void LocalListingQueue::updateLocalDatabase(const QVariantList &items, int operationType)
{
    if (operationType == 0)
        localDBInsertOperation(items);
    else if (operationType == 1)
        localDBDeleteOperation(items);
}

void LocalListingQueue::localDBInsertOperation(const QVariantList &records)
{
    const bool dedup = mIsDedupUser;
    mQueue->inTransaction([&](QBDatabase *db, bool *) {
        QString lastFolder;
        std::optional<qint64> dirId;
        for (const QVariant &item : records) {
            auto row = LocalListingTables::rowFromRecord(item.toList(), dedup);
            if (!row)
                continue;
            const QString parent = LocalListingTables::parentOf(row->path);
            if (parent != lastFolder || !dirId) {
                if (!LocalListingTables::insertAncestors(*db, row->path))
                    interactiveTrace(QStringLiteral("local db Error : %1").arg(db->lastErrorMessage()));
                lastFolder = parent;
                dirId = LocalListingTables::dirIdOfFolder(*db, parent);
            }
            if (!dirId)
                continue;
            row->dirId = *dirId;
            LocalListingTables::writeFileRow(*db, *row, dedup, dedup && row->checksum.isEmpty());
            if (LocalListingTables::isLockCode(db->lastErrorCode()))
                interactiveTrace(QStringLiteral("local db Error : %1").arg(db->lastErrorMessage()));
        }
        db->ShrinkMemory();
    });
}

void LocalListingQueue::localDBDeleteOperation(const QVariantList &paths)
{
    mQueue->inTransaction([&](QBDatabase *db, bool *) {
        for (const QVariant &path : paths)
            LocalListingTables::deletePath(*db, path.toString());
    });
}

std::optional<QVariantList> LocalListingQueue::selectQueryLocalDatabase(const QVariantMap &request)
{
    const int type = request.value(QStringLiteral("operationType")).toInt();
    if (type < 2 || type > 5 || mQueue->stopOperations())
        return std::nullopt;
    const QVariant data = request.value(QStringLiteral("data"));
    std::optional<QVariantList> rows;
    mQueue->inDatabase([&](QBDatabase *db) {
        switch (type) {
        case 2: {
            const QVariantMap map = data.toMap();
            rows = LocalListingTables::detailsNewerThan(
                *db, map.value(QStringLiteral("RootPath")).toString(),
                map.value(QStringLiteral("folderVersionInfo")).toLongLong());
            break;
        }
        case 3: {
            const QVariantMap map = data.toMap();
            rows = map.isEmpty()
                       ? QVariantList()
                       : LocalListingTables::detailsOfFiles(*db, map.firstKey(), map.first().toStringList());
            break;
        }
        case 4: {
            const QVariantMap map = data.toMap();
            rows = LocalListingTables::searchKeyInside(
                *db, map.value(QStringLiteral("SearchKey")).toString(),
                map.value(QStringLiteral("PathRootForSearch")).toString());
            break;
        }
        default:
            rows = LocalListingTables::detailsInsideFolder(*db, data.toString());
            break;
        }
    });
    return rows;
}
