#include "legacy/LegacyDatabaseSource.h"

#include "database/DataBaseController.h"
#include "foundation/UserDS.h"
#include "logging/ZPBackupProgressLogger.h"
#include "operations/ProfileEnumeration.h"

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace {

const QString kOnline = QStringLiteral("Online");

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

// A walk of the backup set on a thread of its own. The thread holds the walk while it runs, so a
// job that goes first leaves nothing dangling.
struct Walk {
    std::shared_ptr<ProfileEnumeration> enumeration;
    std::atomic<bool> ended{false};

    bool inProgress() const { return !ended.load(); }
};

std::shared_ptr<Walk> startWalk(std::shared_ptr<ProfileEnumeration> enumeration)
{
    auto walk = std::make_shared<Walk>();
    walk->enumeration = std::move(enumeration);
    std::thread([walk] {
        try {
            walk->enumeration->startEnumeration();
        } catch (const std::exception &error) {
            trace(QStringLiteral("Enumeration ended with an error: %1").arg(QString::fromUtf8(error.what())));
        }
        walk->ended = true;
    }).detach();
    return walk;
}

ProfileEnumeration::Setup setupOf(const LegacyDatabaseSource::Account &account)
{
    return {.userName = account.user,
            .profileName = account.profile,
            .backupType = kOnline,
            .port = account.port,
            .encodedPassword = account.encodedPassword,
            .encodedPrivateKey = account.encodedPrivateKey,
            .userAtServer = account.userAtServer};
}

std::optional<LegacyDatabaseFeed::Totals> totalsOf(const QVariantMap &all, const QVariantMap &sizeFrom)
{
    if (all.isEmpty())
        return std::nullopt;
    LegacyDatabaseFeed::Totals totals;
    if (all.contains(QStringLiteral("fileCount")))
        totals.files = all.value(QStringLiteral("fileCount")).toULongLong();
    if (sizeFrom.contains(QStringLiteral("fileSize")))
        totals.bytes = sizeFrom.value(QStringLiteral("fileSize")).toULongLong();
    return totals;
}

} // namespace

LegacyDatabaseFeed::Page LegacyDatabaseSource::page(const QVariantMap &answer)
{
    LegacyDatabaseFeed::Page page;
    for (const QVariant &row : answer.value(QStringLiteral("AllFiles")).toList())
        page.rows << row.toMap();
    for (const QVariant &row : answer.value(QStringLiteral("SYNC_TOTAL_FILE_COUNT")).toList()) {
        QVariantMap held = row.toMap();
        held.insert(QStringLiteral("BACKUP_STATUS"), 0);
        page.rows << held;
    }
    page.lastRowId = answer.value(QStringLiteral("ROW_ID")).toLongLong();
    page.bytes = answer.value(QStringLiteral("TOTAL_FILE_SIZE")).toULongLong();
    return page;
}

LegacyDatabaseSource::Hidden LegacyDatabaseSource::keepReachable(LegacyDatabaseFeed::Page &page,
                                                                 const std::function<bool(const QString &)> &mayList,
                                                                 QHash<QString, bool> &known)
{
    Hidden hidden;
    if (!mayList)
        return hidden;
    // A folder is reachable when it and every folder above it may be listed and entered.
    const std::function<bool(const QString &)> reachable = [&](const QString &folder) -> bool {
        if (folder.isEmpty() || folder == QLatin1String("/"))
            return true;
        if (const auto found = known.constFind(folder); found != known.constEnd())
            return *found;
        const qsizetype cut = folder.lastIndexOf(QLatin1Char('/'));
        const bool ok = reachable(cut <= 0 ? QStringLiteral("/") : folder.left(cut)) && mayList(folder);
        known.insert(folder, ok);
        if (!ok)
            trace(QStringLiteral("A folder the profile's user cannot list is left out of the backup: %1").arg(folder));
        return ok;
    };
    QList<QVariantMap> kept;
    for (const QVariantMap &row : std::as_const(page.rows)) {
        const QString path = row.value(QStringLiteral("FILE_PATH")).toString();
        const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
        if (reachable(cut <= 0 ? QStringLiteral("/") : path.left(cut))) {
            kept << row;
            continue;
        }
        ++hidden.files;
        hidden.bytes += row.value(QStringLiteral("FILE_SIZE")).toULongLong();
    }
    page.rows = kept;
    page.bytes = page.bytes > hidden.bytes ? page.bytes - hidden.bytes : 0;
    return hidden;
}

std::optional<LegacyDatabaseSource> LegacyDatabaseSource::storage(const Account &account, QString *error)
{
    const std::shared_ptr<DataBaseController> db =
        UserDS::userDsObject()->dbControllerForUser(account.user, account.profile);
    if (!db) {
        *error = QStringLiteral("Unable to start the backup: the backup state of the profile %1 cannot be opened")
                     .arg(account.profile);
        return std::nullopt;
    }
    if (const auto previous = ProfileEnumeration::find(account.profile, account.user, kOnline))
        previous->stopEnumeration();
    trace(QStringLiteral("FetchRecordsFromDBAndUpload : Normal User : deleting all records"));
    db->stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(false, false);
    std::shared_ptr<ProfileEnumeration> enumeration = ProfileEnumeration::create(setupOf(account));
    if (!enumeration) {
        *error = QStringLiteral("Unable to start the backup: the backup set of %1 cannot be walked").arg(account.profile);
        return std::nullopt;
    }
    const std::shared_ptr<Walk> walk = startWalk(std::move(enumeration));
    db->deleteOldTables();

    LegacyDatabaseSource source;
    source.kind = LegacyDatabaseFeed::Kind::Storage;
    const QString profile = account.profile;
    // What the user cannot reach is left out of the pages and of the totals alike.
    struct Reach {
        QHash<QString, bool> known;
        Hidden hidden;
    };
    const auto reach = std::make_shared<Reach>();
    const auto mayList = account.mayList;
    source.hooks.readPage = [db, profile, reach, mayList](qint64 offset) {
        LegacyDatabaseFeed::Page read =
            page(db->fetchEnumeratedFilesFromDBwithOffSet(quint64(std::max<qint64>(offset, 0)), profile, kOnline));
        const Hidden hidden = keepReachable(read, mayList, reach->known);
        reach->hidden.files += hidden.files;
        reach->hidden.bytes += hidden.bytes;
        return read;
    };
    source.hooks.walkInProgress = [walk] { return walk->inProgress(); };
    source.hooks.readTotals = [db, profile, reach] {
        const QVariantMap all = db->getFileCountAndFileSizeForProfile(profile, kOnline);
        std::optional<LegacyDatabaseFeed::Totals> totals = totalsOf(all, all);
        if (totals) {
            totals->files -= std::min(totals->files, reach->hidden.files);
            totals->bytes -= std::min(totals->bytes, reach->hidden.bytes);
        }
        return totals;
    };
    source.stopWalk = [walk] {
        if (!walk->ended)
            walk->enumeration->stopEnumeration();
    };
    return source;
}
