// The automatic sync run: choosing the files, the guard and the session.
#include "engine/cleanup/AutomaticSync.h"

#include "common/account/ZPUtility.h"
#include "common/categories/MyExtensions.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/cleanup/CleanupSessionRecord.h"
#include "engine/cleanup/OldListingDatabase.h"
#include "engine/cleanup/PeriodicCleanup.h"
#include "engine/cleanup/PeriodicCleanupRules.h"
#include "common/database/ListingPaths.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/ProfileComputerState.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>


namespace {
ZPBackupProgressLogger *logger()
{
    return ZPBackupProgressLogger::progressLogger();
}

void daemonTrace(const QString &text)
{
    logger()->logDaemonTrace(text, true);
}

QString configured(const char *key, const QVariantList &values)
{
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QLatin1String(key)), values));
}

// The listing's forms of the run's paths: below this computer's folder when the account keeps one.
QString storedForm(const QString &path, const QString &computerFolder, bool vorn)
{
    return ListingPaths::storedForm(path,
                                    {.computerFolder = computerFolder, .vornMarker = vorn, .autosync = true});
}

QString localPath(const QString &stored, const QString &computerFolder, bool vorn)
{
    return ListingPaths::removingComputerFolder(ListingPaths::macPath(stored, vorn),
                                                !computerFolder.isEmpty());
}

// The account's folder of this computer when it backs up several computers, else none.
QString computerFolderOf(const QString &account, const QString &profile)
{
    const QString name = ProfileComputerState::read(profile).enabledFolder(account);
    return name.contains(QLatin1Char('/')) ? QString() : name;
}

// The backup set's folders and files that are here on local file systems and not on a removable
// medium: a file taken off a mounted USB stick must not be taken off the account too.
QStringList localBackupSet(const QString &account, const QString &profile)
{
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty())
        return {};
    const QStringList set =
        ProfileFiles::readPropertyList(configured("BackupsetPath", {home, account}), profile).toStringList();
    QStringList kept;
    for (const QString &entry : set) {
        const QString path = QDir::cleanPath(entry);
        if (path.startsWith(QLatin1Char('/')) && QFileInfo::exists(path))
            kept << path;
    }
    // What lies on a removable medium or a network share is not this computer's to sync.
    filterRemovableMediaFilePaths(kept);
    return kept;
}

// "/F/rest" for an account path of this computer's folder F.
QString accountPath(const QString &local, const QString &computerFolder)
{
    return ListingPaths::addingComputerFolder(local, !computerFolder.isEmpty(), computerFolder);
}

// The topmost folder between `folder` (excluded) and `path` (included) that no longer exists.
QString topmostMissing(const QString &path, const QString &folder)
{
    QString missing;
    if (!isSuperStringOf(path, folder) || !isAnyNonExistentDirectoryInPath(path, folder, &missing))
        return {};
    return missing;
}
} // namespace

AutomaticSync::AutomaticSync(Services services) : mServices(std::move(services)) {}

QDateTime AutomaticSync::now() const
{
    return mServices.clock ? mServices.clock() : QDateTime::currentDateTime();
}

void AutomaticSync::line(const Run &run, const QString &text, bool flush)
{
    CleanupSessionRecord::sessionLine(run.sessionLogger.get(), run.sessionLog, text, flush);
}

bool AutomaticSync::prepare(Run &run, const QString &account, const QString &profile)
{
    if (account.isEmpty() || account.contains(QLatin1Char('/')) || profile.isEmpty())
        return false;
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome = Outcome();
        mOutcome.user = account;
    }
    if (mServices.cleanupLogFiles)
        mServices.cleanupLogFiles();
    run.user = account;
    run.profile = profile;
    run.details = PropertyList::readDictionary(configured("LDBDetailsFilePath", {account}));
    run.storageService = run.details.value(QStringLiteral("Account Type")).toBool();
    run.stamp = run.details.value(QStringLiteral("BKPTimestamp")).toString();
    const QVariantMap settings = QuarvelSignInDetails::userSettings(account, profile);
    run.days = settings.value(QStringLiteral("mNumberOfDays")).toLongLong();
    run.percentage = run.timeMachine ? 50 : settings.value(QStringLiteral("mPercentageOfFiles")).toLongLong();
    run.computerFolder = computerFolderOf(account, profile);
    run.vorn = OldListingDatabase::vornMarkerOf(account);
    run.backupSet = localBackupSet(account, profile);
    if (run.backupSet.isEmpty()) {
        daemonTrace(QStringLiteral("Automatic sync of %1: no backup set here").arg(account));
        return false;
    }
    return true;
}

void AutomaticSync::performAutosync(const QString &account, const QString &profile)
{
    // The periodic cleanup's delete state and session logger are shared: one run at a time.
    std::lock_guard state(PeriodicCleanup::deleteStateLock());
    Run run;
    if (prepare(run, account, profile))
        choose(run);
}

void AutomaticSync::performAutosyncForTimeMachine(const QString &account, const QString &profile)
{
    std::lock_guard state(PeriodicCleanup::deleteStateLock());
    Run run;
    run.timeMachine = true;
    if (!prepare(run, account, profile))
        return;
    const bool timeMachineHere = std::any_of(run.backupSet.cbegin(), run.backupSet.cend(), [](const QString &path) {
        return path.contains(QLatin1String("Backups.backupdb"));
    });
    if (!timeMachineHere) {
        daemonTrace(QStringLiteral("Not Backup Operation\n"));
        return;
    }
    choose(run);
}

void AutomaticSync::choose(Run &run)
{
    OldListingDatabase listing(run.user);
    if (!listing.open()) {
        daemonTrace(QStringLiteral("Automatic sync of %1: the listing %2 cannot be opened").arg(run.user, listing.path()));
        return;
    }
    const QDateTime when = now();
    const QString today = PeriodicCleanupRules::dateText(when);
    qint64 candidates = 0;
    // The Time Machine variant takes every row of such a folder, whatever the backup set says: the
    // storage-service run once, the standard run once for each folder of the set (each pass
    // counts its rows again, and its folder bounds the topmost missing one).
    const bool onePass = run.timeMachine && run.storageService;
    const QStringList entries = onePass ? QStringList{QString()} : run.backupSet;
    for (const QString &entry : entries) {
        const bool folder = onePass || QFileInfo(entry).isDir();
        // Rsync-type accounts clean below folders only; storage-service accounts files as well.
        if (!folder && !run.storageService)
            continue;
        const QList<OldListingDatabase::Row> rows =
            run.timeMachine
                ? listing.rowsContaining(QStringLiteral("Backups.backupdb"))
                : listing.rowsBelow(storedForm(entry, run.computerFolder, run.vorn), folder, run.stamp);
        for (const OldListingDatabase::Row &row : rows) {
            const QString local = localPath(row.stored, run.computerFolder, run.vorn);
            if (local.isEmpty() ||
                ((run.timeMachine || !run.storageService) && local.endsWith(QLatin1String(".idxlist"))))
                continue;
            const bool present = ZPUtility::isFileExistsForAutoSync(local);
            switch (PeriodicCleanupRules::classify(row.syncDate, present, run.timeMachine, run.days, when)) {
            case PeriodicCleanupRules::Decision::Keep:
                break;
            case PeriodicCleanupRules::Decision::MarkPresent:
                listing.setSyncDate(row.stored, QStringLiteral("NA"));
                break;
            case PeriodicCleanupRules::Decision::StampMissing:
                listing.setSyncDate(row.stored, today);
                break;
            case PeriodicCleanupRules::Decision::Delete: {
                // A folder gone as a whole is deleted as one path on accounts of several computers.
                // The Time Machine run looks for it with or without a computer folder.
                const QString gone = run.storageService || (run.computerFolder.isEmpty() && !run.timeMachine)
                                         ? QString()
                                         : topmostMissing(local, entry);
                run.deleteSet.insert(accountPath(gone.isEmpty() ? local : gone, run.computerFolder));
                ++candidates;
                break;
            }
            }
        }
    }
    listing.commit();
    const qint64 total =
        candidates <= 0 ? 0
                        : (run.timeMachine ? listing.rowsContaining(QStringLiteral("Backups.backupdb")).size()
                                           : listing.count());
    listing.close();
    const double share = PeriodicCleanupRules::share(candidates, total);
    // The Time Machine run of an rsync-type account has always marked its line apart.
    daemonTrace((run.timeMachine && !run.storageService
                     ? QStringLiteral("\n\n\n22222Percentage details : %1: %2: %3:")
                     : QStringLiteral("Percentage details : %1: %2: %3:"))
                    .arg(candidates)
                    .arg(total)
                    .arg(share, 0, 'f', 6));
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.candidates = candidates;
        mOutcome.total = total;
    }
    if (run.deleteSet.isEmpty())
        return;

    startSession(run, QStringLiteral("Starting Periodic cleanup for the Backup set:   \n%1\n")
                              .arg(run.backupSet.join(QStringLiteral("; "))) +
                          QStringLiteral("\nUser name: %1  \n").arg(run.user));
    QStringList paths(run.deleteSet.cbegin(), run.deleteSet.cend());
    paths.sort();
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    if (PeriodicCleanupRules::guardAllows(run.percentage, share)) {
        ZPUtility::filterUndeletableFiles(paths);
        log->setOperationStatus(QStringLiteral("Success"));
        if (run.storageService)
            deleteThroughEngine(run, paths);
        else
            deleteThroughScript(run, paths);
    } else {
        const QString note =
            run.timeMachine && !run.storageService
                ? QStringLiteral(
                      "Note : Periodic cleanup will skip deletion if files to be deleted are greater than "
                      "50% of the total content (Time Machine data) as a precautionary measure. You will "
                      "have to sync below files manually.\n")
            : run.timeMachine
                ? QStringLiteral(
                      "Note : Periodic cleanup will skip deletion if files to be deleted are greater than "
                      "50% of the total content as a precautionary measure. You will have to sync below "
                      "files manually.\n")
                : QStringLiteral(
                      "Note : Periodic cleanup will skip deletion if files to be deleted are greater than "
                      "%1 % of the total content as a precautionary measure. You will have to sync below "
                      "files manually.\n")
                      .arg(run.percentage);
        line(run, note, false);
        for (const QString &path : std::as_const(paths))
            line(run, path + QLatin1Char('\n'), false);
        line(run, QString(), true);
        log->setOperationStatus(QStringLiteral("Failure"));
        std::lock_guard lock(mOutcomeLock);
        mOutcome.skippedByGuard = true;
    }
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.status = log->operationStatus();
    }
    qint64 queued = 0;
    {
        QStringList all(run.deleteSet.cbegin(), run.deleteSet.cend());
        ZPUtility::filterUndeletableFiles(all);
        queued = all.size();
    }
    CleanupSessionRecord::finish(
        {.user = run.user,
         .profile = run.profile,
         .computerFolder = run.computerFolder,
         .dedup = false,
         .sessionLogPath = run.sessionLog,
         .sessionStart = run.sessionStart,
         .filesQueued = queued,
         .now = now(),
         .logger = run.sessionLogger.get(),
         .singleSessionFilePerDay = continuousBackupRunning()});
}

bool AutomaticSync::continuousBackupRunning() const
{
    return mServices.continuousBackupRunning && mServices.continuousBackupRunning();
}

void AutomaticSync::startSession(Run &run, const QString &head)
{
    run.sessionLogger->refreshSessionLogBuffer();
    const QString logs =
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"), run.profile, {});
    const QString folder = StandardPath::standardize(logs + QStringLiteral("/Archive Cleanup"));
    QuarvelOperationFileAccess::makeFolder(folder, run.profile);
    run.sessionLog = folder + QLatin1Char('/') + now().toString(QStringLiteral(" MM-dd-yyyy-HH-mm-ss"));
    (void)QuarvelOperationFileAccess::appendBytes(run.sessionLog, QByteArray(), run.profile);
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.sessionLog = run.sessionLog;
    }
    line(run, head, run.storageService);
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    run.sessionStart = ZPUtility::getSessionLogTime();
    log->setOperationStartTime(run.sessionStart);
    log->SetOperationSessionFile(QString());
    log->SetSessionPath(StandardPath::standardize(
        ZPLocalizedString(QStringLiteral("RootUserFolder")).replace(QStringLiteral("%@"), run.user) +
        QStringLiteral("/SessionUpload/Sch")));
}

void AutomaticSync::recordDeleted(Run &run, const QStringList &reported, bool byScript)
{
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    // A reply names only what was asked for: anything else it names leaves the listing untouched.
    QStringList confirmed;
    for (const QString &path : reported) {
        const bool asked = std::any_of(run.deleteSet.cbegin(), run.deleteSet.cend(), [&path](const QString &queued) {
            return path == queued || path.startsWith(queued + QLatin1Char('/'));
        });
        if (asked)
            confirmed << path;
        else
            daemonTrace(QStringLiteral("Automatic sync: the reply named %1, which was not asked for").arg(path));
    }
    confirmed.removeDuplicates();
    QStringList stored;
    for (const QString &path : confirmed) {
        stored << ListingPaths::storedForm(path, {.vornMarker = run.vorn, .autosync = true});
        if (byScript) {
            run.sessionLogger->logDaemonSession(QStringLiteral("Deleted the1 file : %1").arg(path), false);
            if (!run.sessionLog.isEmpty())
                run.sessionLogger->writeSessionLog(QStringLiteral("Deleted the file: %1").arg(path),
                                                   run.sessionLog, false);
            continue;
        }
        const QString text =
            run.unlimited
                ? QStringLiteral("Deleted: %1").arg(path)
                : QStringLiteral("Deleted [%1] File: %2").arg(ZPUtility::getSessionLogTime().toUpper(), path);
        line(run, text, false);
        log->AppendOperationMessage(text);
    }
    // The journal reaches the listing at once: the files are not found again by the next run.
    OldListingDatabase(run.user).recordDeletions(stored);

    QStringList unconfirmed(run.deleteSet.cbegin(), run.deleteSet.cend());
    ZPUtility::filterUndeletableFiles(unconfirmed);
    for (const QString &path : confirmed) {
        // A confirmed folder covers what was queued below it.
        unconfirmed.removeIf([&path](const QString &queued) {
            return queued == path || queued.startsWith(path + QLatin1Char('/'));
        });
    }
    unconfirmed.sort();
    for (const QString &path : std::as_const(unconfirmed))
        line(run,
             QStringLiteral("Not deleted [%1] File: %2 (no reply confirmed it)")
                 .arg(ZPUtility::getSessionLogTime().toUpper(), path),
             false);
    if (!unconfirmed.isEmpty())
        log->setOperationStatus(QStringLiteral("Failure"));
    line(run, QString(), true);
    std::lock_guard lock(mOutcomeLock);
    mOutcome.deleted << confirmed;
    mOutcome.unconfirmed = unconfirmed;
}

void AutomaticSync::performUnlimitedPlanCleanup(const QString &account, const QString &profile)
{
    {
        std::lock_guard lock(mUnlimitedLock);
        if (account.isEmpty() || mUnlimitedRunning.contains(account))
            return;
        mUnlimitedRunning.insert(account);
    }
    const auto done = qScopeGuard([&] {
        std::lock_guard lock(mUnlimitedLock);
        mUnlimitedRunning.remove(account);
    });
    std::lock_guard state(PeriodicCleanup::deleteStateLock());
    Run run;
    if (!prepare(run, account, profile))
        return;
    run.storageService = true; // deletes through the transfer engine
    run.unlimited = true;
    OldListingDatabase listing(run.user);
    if (!listing.open())
        return;
    QStringList stored;
    for (const QString &entry : std::as_const(run.backupSet)) {
        const bool folder = QFileInfo(entry).isDir();
        for (const OldListingDatabase::Row &row :
             listing.rowsBelow(storedForm(entry, run.computerFolder, run.vorn), folder, QString()))
            stored << row.stored;
    }
    listing.close();
    stored.removeDuplicates();
    for (const QString &row : std::as_const(stored)) {
        const QString local = localPath(row, run.computerFolder, run.vorn);
        // Other volumes take part only when named in the backup set themselves.
        if (local.isEmpty() || (local.startsWith(QLatin1String("/Volumes/")) && run.backupSet.contains(QStringLiteral("/")) &&
                                std::none_of(run.backupSet.cbegin(), run.backupSet.cend(), [&local](const QString &e) {
                                    return e != QLatin1String("/") && local.startsWith(e + QLatin1Char('/'));
                                })))
            continue;
        if (!ZPUtility::isFileExistsForAutoSync(local))
            run.deleteSet.insert(accountPath(local, run.computerFolder));
    }
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.candidates = run.deleteSet.size();
        mOutcome.total = stored.size();
    }
    if (run.deleteSet.isEmpty())
        return;
    startSession(run,
                 QStringLiteral("Automatic Delete Operation - for file(s) / folder(s) that no longer exist on your "
                                "computer\nContents of backup set:   \n%1\n")
                         .arg(run.backupSet.join(QStringLiteral("; "))) +
                     QStringLiteral("\nUser name: %1  \n").arg(run.user));
    QStringList paths(run.deleteSet.cbegin(), run.deleteSet.cend());
    paths.sort();
    ZPUtility::filterUndeletableFiles(paths);
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    log->setOperationStatus(QStringLiteral("Success"));
    deleteThroughEngine(run, paths);
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.status = log->operationStatus();
    }
    CleanupSessionRecord::finish(
        {.user = run.user,
         .profile = run.profile,
         .computerFolder = run.computerFolder,
         .dedup = false,
         .sessionLogPath = run.sessionLog,
         .sessionStart = run.sessionStart,
         .filesQueued = qint64(paths.size()),
         .now = now(),
         .operation = QStringLiteral("Delete"),
         .operationCode = QStringLiteral("18"),
         .summaryWords = QStringLiteral("Automatic Delete Operation - for file(s) / "
                                        "folder(s) that no longer exist on your computer"),
         .logger = run.sessionLogger.get(),
         .singleSessionFilePerDay = continuousBackupRunning()});
}
