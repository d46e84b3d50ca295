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
    source.hooks.readPage = [db, profile](qint64 offset) {
        return page(db->fetchEnumeratedFilesFromDBwithOffSet(quint64(std::max<qint64>(offset, 0)), profile, kOnline));
    };
    source.hooks.walkInProgress = [walk] { return walk->inProgress(); };
    source.hooks.readTotals = [db, profile] {
        const QVariantMap all = db->getFileCountAndFileSizeForProfile(profile, kOnline);
        return totalsOf(all, all);
    };
    source.stopWalk = [walk] {
        if (!walk->ended)
            walk->enumeration->stopEnumeration();
    };
    return source;
}
