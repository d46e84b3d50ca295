// The run over the profiles and the choice of each account's files to delete.
#include "engine/cleanup/PeriodicCleanup.h"

#include "common/account/AccountType.h"
#include "common/account/ZPUtility.h"
#include "engine/cleanup/CleanupBackupSet.h"
#include "engine/cleanup/CleanupDatabaseRebuild.h"
#include "engine/cleanup/CleanupSessionRecord.h"
#include "engine/cleanup/OldListingDatabase.h"
#include "engine/cleanup/PeriodicCleanupRules.h"
#include "engine/database/DataBaseController.h"
#include "common/database/ListingPaths.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDir>

namespace {
const QString kOnline = QStringLiteral("Online");

ZPBackupProgressLogger *logger()
{
    return ZPBackupProgressLogger::progressLogger();
}

void daemonTrace(const QString &text)
{
    logger()->logDaemonTrace(text, true);
}

QVariantMap lastSignIn(const QString &profile, bool *found)
{
    const QString path = QDir::cleanPath(SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), profile));
    return ProfileFiles::readDictionary(path, profile, found);
}
} // namespace

std::mutex &PeriodicCleanup::deleteStateLock()
{
    static std::mutex lock;
    return lock;
}

PeriodicCleanup::PeriodicCleanup(Services services) : mServices(std::move(services)) {}

QDateTime PeriodicCleanup::now() const
{
    return mServices.clock ? mServices.clock() : QDateTime::currentDateTime();
}

bool PeriodicCleanup::isPeriodicCleanupEnabledForUser(const QString &user, const QString &profile) const
{
    return QuarvelSignInDetails::userSettings(user, profile).value(QStringLiteral("AutomaticSync")).toBool();
}

void PeriodicCleanup::performPeriodicCleanupOperation()
{
    // One run at a time: the timer's and the first run after start may meet.
    bool expected = false;
    if (!mRunning.compare_exchange_strong(expected, true))
        return;
    daemonTrace(QStringLiteral("Periodic cleanup start"));
    const QStringList profiles = mServices.profiles ? mServices.profiles() : QStringList();
    for (const QString &profile : profiles) {
        try {
            bool found = false;
            const QVariantMap details = lastSignIn(profile, &found);
            if (!found)
                continue;
            const QString user = details.value(QStringLiteral("Username")).toString();
            if (user.isEmpty() || user.contains(QLatin1Char('/')))
                continue;
            const bool enabled = isPeriodicCleanupEnabledForUser(user, profile);
            if (details.contains(QStringLiteral("isVorn"))
                    ? !(enabled && details.value(QStringLiteral("isVorn")).toBool())
                    : !enabled)
                continue;
            daemonTrace(
                QStringLiteral("Start  of periodic cleanup for user: %1 profile: %2").arg(user, profile));
            startPeriodicCleanup(user, profile, false);
            daemonTrace(
                QStringLiteral("End  of periodic cleanup for user: %1 profile: %2").arg(user, profile));
        } catch (const std::exception &e) {
            daemonTrace(
                QStringLiteral("PeriodicCleanup Exception rasied %1").arg(QString::fromUtf8(e.what())));
        }
    }
    mRunning.store(false);
}

void PeriodicCleanup::startPeriodicCleanup(const QString &user, const QString &profile, bool timeMachine)
{
    if (user.isEmpty())
        return;
    std::lock_guard state(deleteStateLock());
    mDeleteSet.clear();
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome = Outcome();
        mOutcome.user = user;
    }
    if (mServices.cleanupLogFiles)
        mServices.cleanupLogFiles();
    Account account;
    account.user = user;
    account.profile = profile;
    account.mpcName = QuarvelSignInDetails::computerNameForUser(user, profile);
    const AccountType type = UserDS::userDsObject()->typeOfUser(user);
    account.production = type == AccountType::Plain;
    account.dedup = type == AccountType::Dedup || type == AccountType::DedupDBFetch;
    if (type == AccountType::Rsync) {
        daemonTrace(
            QStringLiteral("Periodic cleanup of user %1: the account keeps no cleanup table").arg(user));
        return;
    }

    daemonTrace(QStringLiteral("added temp logs for crash in periodic cleanup 1 %1 ").arg(user));
    const QDateTime when = now();
    const QString stamp = PeriodicCleanupRules::dateText(when);
    const QStringList backupSet = CleanupBackupSet::forAccount(user, profile, false);
    daemonTrace(QStringLiteral("added temp logs for crash in periodic cleanup 2 %1").arg(backupSet.size()));
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    if (!database) {
        daemonTrace(QStringLiteral("Periodic cleanup of user %1: no backup-state database").arg(user));
        return;
    }
    daemonTrace(QStringLiteral("added temp logs for crash in periodic cleanup 3 %1 %2")
                    .arg(profile, QuarvelSignInDetails::userSettingsPath(profile)));
    const QVariantMap settings = QuarvelSignInDetails::userSettings(user, profile);
    const qint64 days = settings.value(QStringLiteral("mNumberOfDays")).toLongLong();
    const qint64 percentage = settings.value(QStringLiteral("mPercentageOfFiles")).toLongLong();
    const qint64 limit = timeMachine ? 50 : percentage;

    QSet<QString> allFiles;
    QVariantList updates;
    if (!backupSet.isEmpty()) {
        const QVariantList rows =
            database->fetchFilesForPeriodicCleanupFromDBWithBackupset(backupSet, profile, kOnline, stamp);
        for (const QVariant &row : rows) {
            const QVariantMap record = row.toMap();
            const QString path = record.value(QStringLiteral("FILEPATH")).toString();
            if (path.isEmpty())
                continue;
            allFiles.insert(path);
            const bool present = ZPUtility::isFileExistsForAutoSync(path);
            switch (PeriodicCleanupRules::classify(record.value(QStringLiteral("SYNC_DATE")).toString(),
                                                   present, timeMachine, days, when)) {
            case PeriodicCleanupRules::Decision::Keep:
                break;
            case PeriodicCleanupRules::Decision::MarkPresent:
                updates.append(QVariantMap{{QStringLiteral("syncStatus"), QStringLiteral("NA")},
                                           {QStringLiteral("fileName"), path}});
                break;
            case PeriodicCleanupRules::Decision::StampMissing:
                updates.append(
                    QVariantMap{{QStringLiteral("syncStatus"), stamp}, {QStringLiteral("fileName"), path}});
                break;
            case PeriodicCleanupRules::Decision::Delete:
                mDeleteSet.insert(account.production ? QLatin1Char('/') + account.mpcName + path : path);
                break;
            }
        }
    }
    if (rebuildDamagedDatabase(*database, account))
        return;
    if (account.production)
        oldListingCandidates(account, backupSet, days, timeMachine, when, &allFiles);
    if (!updates.isEmpty()) {
        if (account.production)
            database->updateSyncDateInProductionZpfilescleanupForFiles(updates, profile, kOnline);
        else
            database->updateSyncDateInZpfilescleanupForFiles(updates, profile, kOnline);
    }
    const qint64 candidates = mDeleteSet.size();
    const qint64 total = allFiles.size();
    const double share = PeriodicCleanupRules::share(candidates, total);
    if (candidates > 0)
        daemonTrace(QStringLiteral("Percentage details : %1: %2: %3:")
                        .arg(candidates)
                        .arg(total)
                        .arg(share, 0, 'f', 6));
    daemonTrace(QStringLiteral("Total files for Periodic Cleanup %1").arg(total));
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.candidates = candidates;
        mOutcome.total = total;
    }
    if (!mDeleteSet.isEmpty())
        sessionStartAndGuard(account, backupSet, share, limit, timeMachine);
    mDeleteSet.clear();
    // The stamps and removals are queued work of the database; the account's run ends with them.
    database->waitForCleanupWork();
}

bool PeriodicCleanup::rebuildDamagedDatabase(DataBaseController &database, const Account &account)
{
    const QString damage = database.cleanupStorageFailure();
    if (damage.isEmpty())
        return false;
    // Its rows cannot be read: a run over it would see no files and delete nothing, run after run.
    const QString line =
        QStringLiteral("Periodic cleanup failed for user %1: its database could not be read: %2. The database is "
                       "rebuilt from the files on the account.")
            .arg(account.user, damage);
    daemonTrace(line);
    mSessionLogger.logDaemonSession(line, true);
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.status = QStringLiteral("Failure");
        mOutcome.reason = line;
    }
    CleanupDatabaseRebuild rebuild({{QStringLiteral("ProfileName"), account.profile},
                                    {QStringLiteral("UserName"), account.user},
                                    {QStringLiteral("isDedup"), account.dedup},
                                    {QStringLiteral("MPCName"), account.mpcName}},
                                   {});
    const bool rebuilt = rebuild.run();
    const QString result = rebuilt ? QStringLiteral("The cleanup database of user %1 was rebuilt").arg(account.user)
                                   : QStringLiteral("The cleanup database of user %1 could not be rebuilt; the next "
                                                    "periodic cleanup tries again")
                                         .arg(account.user);
    daemonTrace(result);
    mSessionLogger.logDaemonSession(result, true);
    return true;
}

void PeriodicCleanup::sessionLine(const QString &text, bool flush)
{
    CleanupSessionRecord::sessionLine(&mSessionLogger, mSessionLogPath, text, flush);
}

void PeriodicCleanup::sessionStartAndGuard(const Account &account, const QStringList &backupSet, double share,
                                           qint64 limit, bool timeMachine)
{
    mSessionLogger.refreshSessionLogBuffer();
    const QString logs = QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"),
                                                                  account.profile, {});
    const QString folder = StandardPath::standardize(logs + QStringLiteral("/Archive Cleanup"));
    QuarvelOperationFileAccess::makeFolder(folder, account.profile);
    mSessionLogPath = folder + QLatin1Char('/') + now().toString(QStringLiteral(" MM-dd-yyyy-HH-mm-ss"));
    // The session log is the profile user's file; the logger appends to what exists.
    (void)QuarvelOperationFileAccess::appendBytes(mSessionLogPath, QByteArray(), account.profile);
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.sessionLog = mSessionLogPath;
    }
    const QString start = QStringLiteral("Starting Periodic cleanup for the Backup set:   \n%1\n")
                              .arg(backupSet.join(QStringLiteral("; "))) +
                          QStringLiteral("\nUser name: %1  \n").arg(account.user);
    mSessionLogger.logDaemonSession(start, true);
    mSessionLogger.writeSessionLog(start, mSessionLogPath, false);

    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    mSessionStart = ZPUtility::getSessionLogTime();
    log->setOperationStartTime(mSessionStart);
    log->SetOperationSessionFile(QString());
    log->SetSessionPath(StandardPath::standardize(
        ZPLocalizedString(QStringLiteral("RootUserFolder")).replace(QStringLiteral("%@"), account.user) +
        QStringLiteral("/SessionUpload/Sch")));

    QStringList paths(mDeleteSet.cbegin(), mDeleteSet.cend());
    paths.sort();
    ZPUtility::filterUndeletableFiles(paths);
    if (PeriodicCleanupRules::guardAllows(limit, share)) {
        deleteFiles(account, paths);
        return;
    }
    const QString message =
        timeMachine
            ? QStringLiteral("Note : Periodic cleanup will skip deletion if files to be deleted are greater "
                             "than 50% of the total content as a precautionary measure. You will have to "
                             "sync below files manually.\n")
            : QStringLiteral("Periodic cleanup skipped deletion due to files to be deleted are greater than "
                             "%1 % of the total content. Please perform Archive Cleanup.\n")
                  .arg(limit);
    sessionLine(message, false);
    log->AppendOperationMessage(message);
    sessionLine(QString(), true);
    log->setOperationStatus(QStringLiteral("Failure"));
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.skippedByGuard = true;
        mOutcome.status = QStringLiteral("Failure");
    }
    sessionRecordAndUpload(account);
}

void PeriodicCleanup::oldListingCandidates(const Account &account, const QStringList &backupSet, qint64 days,
                                           bool timeMachine, const QDateTime &when, QSet<QString> *allFiles)
{
    // A production account's files may still be known only to its older listing: its rows are
    // stamped and chosen by the same rules as the cleanup table's.
    OldListingDatabase old(account.user);
    if (backupSet.isEmpty() || !old.open())
        return;
    const bool vorn = OldListingDatabase::vornMarkerOf(account.user);
    const QString stamp = PeriodicCleanupRules::dateText(when);
    qint64 found = 0;
    for (const QString &entry : backupSet) {
        const bool folder = entry.endsWith(QLatin1Char('/'));
        const QString local = folder && entry.size() > 1 ? entry.chopped(1) : entry;
        const QString stored =
            ListingPaths::storedForm(local, {.computerFolder = account.mpcName, .vornMarker = vorn});
        for (const OldListingDatabase::Row &row : old.rowsBelow(stored, folder, stamp)) {
            const QString path = ListingPaths::removingComputerFolder(ListingPaths::macPath(row.stored, vorn),
                                                                      !account.mpcName.isEmpty());
            if (path.isEmpty() || (timeMachine && path.endsWith(QLatin1String(".idxlist"))))
                continue;
            allFiles->insert(path);
            switch (PeriodicCleanupRules::classify(row.syncDate, ZPUtility::isFileExistsForAutoSync(path),
                                                   timeMachine, days, when)) {
            case PeriodicCleanupRules::Decision::Keep:
                break;
            case PeriodicCleanupRules::Decision::MarkPresent:
                old.setSyncDate(row.stored, QStringLiteral("NA"));
                break;
            case PeriodicCleanupRules::Decision::StampMissing:
                old.setSyncDate(row.stored, stamp);
                break;
            case PeriodicCleanupRules::Decision::Delete:
                if (!mDeleteSet.contains(QLatin1Char('/') + account.mpcName + path))
                    ++found;
                mDeleteSet.insert(QLatin1Char('/') + account.mpcName + path);
                break;
            }
        }
    }
    old.commit();
    daemonTrace(QStringLiteral("Verified old DB: %1").arg(found));
    old.close();
    daemonTrace(QStringLiteral("Fetch completed from old DB: %1").arg(found));
    daemonTrace(QStringLiteral("Total files to delete from old DB : %1").arg(found));
}
