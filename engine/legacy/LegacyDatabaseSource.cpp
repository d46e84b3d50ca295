#include "engine/legacy/LegacyDatabaseSource.h"

#include "engine/database/DataBaseController.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/ProfileEnumeration.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include <sys/stat.h>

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
    // A walk this job did not start: its end is the enumeration's own state.
    bool borrowed = false;

    bool inProgress() const { return borrowed ? enumeration->isEnumerationProgress() : !ended.load(); }
};

// The volumes of the set the walk found gone or unmounted.
QSet<QString> ejectedVolumesOf(const Walk &walk)
{
    const std::shared_ptr<DedupFileEnumeration> object = walk.enumeration->object();
    return object ? object->ejectedVolumesSet() : QSet<QString>();
}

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

namespace {

// The folder's mode bits grant the user `need` (owner bits; shifted for group and others).
bool userHas(const QString &path, const ChildUser &user, mode_t need)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || user.uid == 0)
        return true;
    if (st.st_uid == user.uid)
        return (st.st_mode & need) == need;
    const bool member = st.st_gid == user.gid ||
                        std::find(user.groups.begin(), user.groups.end(), st.st_gid) != user.groups.end();
    if (member)
        return (st.st_mode & (need >> 3)) == (need >> 3);
    return (st.st_mode & (need >> 6)) == (need >> 6);
}

} // namespace

bool LegacyDatabaseSource::userMayList(const QString &path, const ChildUser &user)
{
    return userHas(path, user, S_IRUSR | S_IXUSR);
}

bool LegacyDatabaseSource::userMayEnter(const QString &path, const ChildUser &user)
{
    return userHas(path, user, S_IXUSR);
}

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

namespace {

// What the user cannot reach is left out of the pages and of the totals alike.
struct Reach {
    QHash<QString, bool> known;
    LegacyDatabaseSource::Hidden hidden;

    LegacyDatabaseFeed::Page keep(LegacyDatabaseFeed::Page page, const std::function<bool(const QString &)> &mayList)
    {
        const LegacyDatabaseSource::Hidden left = LegacyDatabaseSource::keepReachable(page, mayList, known);
        hidden.files += left.files;
        hidden.bytes += left.bytes;
        return page;
    }
    std::optional<LegacyDatabaseFeed::Totals> less(std::optional<LegacyDatabaseFeed::Totals> totals) const
    {
        if (totals) {
            totals->files -= std::min(totals->files, hidden.files);
            totals->bytes -= std::min(totals->bytes, hidden.bytes);
        }
        return totals;
    }
};

} // namespace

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
    const auto reach = std::make_shared<Reach>();
    const auto mayList = account.mayList;
    source.hooks.readPage = [db, profile, reach, mayList](qint64 offset) {
        return reach->keep(
            page(db->fetchEnumeratedFilesFromDBwithOffSet(quint64(std::max<qint64>(offset, 0)), profile, kOnline)),
            mayList);
    };
    source.hooks.walkInProgress = [walk] { return walk->inProgress(); };
    source.hooks.readTotals = [db, profile, reach] {
        const QVariantMap all = db->getFileCountAndFileSizeForProfile(profile, kOnline);
        return reach->less(totalsOf(all, all));
    };
    source.stopWalk = [walk] {
        if (!walk->ended)
            walk->enumeration->stopEnumeration();
    };
    source.excluded = [walk] { return walk->enumeration->didExclude(); };
    source.ejectedVolumes = [walk] { return ejectedVolumesOf(*walk); };
    return source;
}

std::optional<LegacyDatabaseSource> LegacyDatabaseSource::dedupType2(const Account &account, bool pendingOnly,
                                                                     QString *error)
{
    const std::shared_ptr<DataBaseController> db =
        UserDS::userDsObject()->dbControllerForUser(account.user, account.profile);
    if (!db) {
        *error = QStringLiteral("Unable to start the backup: the backup state of the profile %1 cannot be opened")
                     .arg(account.profile);
        return std::nullopt;
    }
    std::shared_ptr<Walk> walk;
    std::shared_ptr<ProfileEnumeration> enumeration = ProfileEnumeration::find(account.profile, account.user, kOnline);
    if (enumeration && enumeration->isEnumerationProgress()) {
        // The engine's own walk of the profile is under way: the job follows it.
        walk = std::make_shared<Walk>();
        walk->enumeration = std::move(enumeration);
        walk->borrowed = true;
    } else {
        if (!enumeration)
            enumeration = ProfileEnumeration::create(setupOf(account));
        if (!enumeration) {
            *error = QStringLiteral("Unable to start the backup: the backup set of %1 cannot be walked")
                         .arg(account.profile);
            return std::nullopt;
        }
        walk = startWalk(std::move(enumeration));
    }

    LegacyDatabaseSource source;
    source.kind = LegacyDatabaseFeed::Kind::DedupType2;
    const QString profile = account.profile;
    const auto reach = std::make_shared<Reach>();
    const auto mayList = account.mayList;
    source.hooks.readPage = [db, profile, reach, mayList, pendingOnly](qint64 offset) {
        return reach->keep(page(db->fetchConsideredFilesFromDBwithOffSet(quint64(std::max<qint64>(offset, 0)), profile,
                                                                         kOnline, pendingOnly)),
                           mayList);
    };
    source.hooks.walkInProgress = [walk] { return walk->inProgress(); };
    // Rows the walk left without a checksum are not read by the pages: once the walk has ended
    // they get a pass of their own (asked for once), and the loop waits for it.
    struct Pass {
        bool asked = false;
    };
    const auto pass = std::make_shared<Pass>();
    source.hooks.checksumsDone = [walk, db, profile, pass] {
        if (walk->inProgress())
            return false;
        ProfileEnumeration &enumeration = *walk->enumeration;
        if (pass->asked)
            return !enumeration.isChecksumPassRunning();
        pass->asked = true;
        if (db->getEmptyChecksumTotalFileCountForProfile(profile, kOnline) <= 0)
            return true;
        trace(QStringLiteral("Entered into wait condition untill check sum creation complete"));
        return !enumeration.cdpCheckSumCalculation(true);
    };
    source.hooks.readTotals = [db, profile, reach, pendingOnly] {
        const QVariantMap all = db->getFileCountAndFileSizeForProfile(profile, kOnline);
        const QVariantMap nonSync = pendingOnly ? db->getNonSyncCountAndFileSizeForProfile(profile, kOnline) : QVariantMap();
        return reach->less(totalsOf(all, nonSync.isEmpty() ? all : nonSync));
    };
    // Rows still to back up that no page handed over (no checksum, or not considered): a job
    // that sent nothing must not end as a success while they wait.
    source.hooks.pendingLeft = [db, profile, reach] {
        const quint64 pending =
            db->getNonSyncCountAndFileSizeForProfile(profile, kOnline).value(QStringLiteral("fileCount")).toULongLong();
        return pending - std::min(pending, reach->hidden.files);
    };
    source.stopWalk = [walk] {
        if (!walk->borrowed && !walk->ended)
            walk->enumeration->stopEnumeration();
    };
    source.excluded = [walk] { return walk->enumeration->didExclude(); };
    source.ejectedVolumes = [walk] { return ejectedVolumesOf(*walk); };
    return source;
}
