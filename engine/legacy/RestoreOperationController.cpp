#include "engine/legacy/RestoreOperationController.h"

#include "engine/legacy/LegacyEngineCommandLine.h"
#include "engine/legacy/LegacyJobStatus.h"
#include "engine/legacy/LegacyJobEnding.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDateTime>

#include <algorithm>

RestoreOperationController::RestoreOperationController(LegacyJobStart start,
                                                       std::shared_ptr<LegacyJobDelegate> delegate,
                                                       Planner planner)
    : LegacyTransferJob(std::move(start), std::move(delegate), std::move(planner), true)
{
}

RestoreOperationController::~RestoreOperationController() = default;

QString RestoreOperationController::operationName() const
{
    if (mStart.localDiskRestore || mStart.wifiRestore || mStart.jobType == QLatin1String("LocalIntRestore"))
        return QStringLiteral("IntLocalRestore");
    return mStart.jobType;
}

QString RestoreOperationController::registryType() const
{
    // A local-drive restore is registered under its own type and leaves under it.
    return mStart.jobType == QLatin1String("LocalIntRestore") ? mStart.jobType : QStringLiteral("IntRestore");
}

void RestoreOperationController::startTransfer(Plan &plan)
{
    mManager->addListedBytes(plan.bytes);
    if (!plan.restoreFolders.isEmpty()) {
        startRestoreSearch(plan);
        return;
    }
    if (!plan.restoreGroups.isEmpty()) {
        mManager->startRestore(plan.restoreGroups);
        return;
    }
    mManager->start(plan.paths);
}

void RestoreOperationController::startRestoreSearch(const Plan &plan)
{
    LegacyRestoreSetSearch::Settings settings;
    settings.makeSearch = plan.makeSearch;
    settings.folderVersionRestore = mStart.folderVersionRestore;
    settings.folderVersion = mStart.folderVersion;
    settings.trace = [](const QString &line) { trace(line); };
    mSearch = std::make_unique<LegacyRestoreSetSearch>(std::move(settings));
    // Single files of the set are restored by name into the destination (a local restore's by
    // their folder on the drive).
    QList<VornOperationManager::RestoreGroup> files = plan.restoreGroups;
    if (files.isEmpty() && !plan.paths.isEmpty())
        files.append({LegacyEngineCommandLine::kRestoreMarker, plan.paths});
    const bool rsync = plan.rsync.has_value();
    mSearch->run(
        plan.restoreFolders,
        [this, files, rsync](const LegacyRestoreSetSearch::Result &result) {
            // An empty folder is a file error of the session, not a failure.
            for (const QString &folder : result.emptyFolders) {
                const QString line = QStringLiteral("Empty Folder encountered: [%1] %2")
                                         .arg(ZPUtilityBase::getSessionLogTime().toUpper(), folder);
                trace(line);
                logFileError(line);
            }
            const QList<VornOperationManager::RestoreGroup> groups = files + result.groups;
            if (groups.isEmpty()) {
                operationDidFailWithError(LegacyJobEnding::noFilesToRestore(rsync));
                return;
            }
            mManager->addListedBytes(result.bytes);
            mManager->startRestore(groups);
        },
        [this](const QString &message) { operationDidFailWithError(message); });
}

void RestoreOperationController::stopProcess()
{
    // The search of the set's folders runs before any engine: stopping it ends the job.
    if (mSearch && mSearch->isRunning()) {
        mSearch->cancel();
        operationDidCancel();
        return;
    }
    LegacyTransferJob::stopProcess();
}

void RestoreOperationController::pauseProcess()
{
    // A restore has no pause: its engines run on until they end or are stopped.
}

void RestoreOperationController::logSessionHead(const QStringList &content)
{
    mSession.log(QStringLiteral("Restore location: '%1'").arg(mLocation));
    mSession.log(QStringLiteral("\nRestore set content:\n") + content.join(QLatin1Char('\n')));
}

QVariant RestoreOperationController::stateData() const
{
    return QVariantMap{{QStringLiteral("isDedupTrashRestore"), mStart.dedupTrashRestore}};
}

void RestoreOperationController::shapeProgress(QVariantMap &shown) const
{
    shown.insert(QStringLiteral("isDedupTrashRestore"), mStart.dedupTrashRestore);
    const QString name = shown.value(QStringLiteral("filename")).toString();
    if (!name.isEmpty() && !name.startsWith(QLatin1Char('/')))
        shown.insert(QStringLiteral("filename"), QLatin1Char('/') + name);
}

void RestoreOperationController::logFileError(const QString &text)
{
    // A restore's errors are always in the log and the operation messages too.
    mSession.error(text);
    mSession.log(text);
    keeperMessage(text);
}

LegacyJobSessionFiles::Counts RestoreOperationController::sessionCounts() const
{
    const LegacyTransferProgress::Counters c =
        mManager ? mManager->progress().counters() : LegacyTransferProgress::Counters{};
    LegacyJobSessionFiles::Counts counts;
    counts.considered = qint32(c.filesConsideredforOp);
    // Each file found in place counts once (a sync line of a file already counted adds nothing).
    counts.alreadyPresent = std::max(0, c.incSuccessCount);
    counts.done = c.succesFileCount();
    counts.failed = c.failureCount;
    counts.bytes = c.totalBackedupSize;
    counts.localDevice = mManager && mManager->isLocal();
    return counts;
}

void RestoreOperationController::writeSessionEndLines(const QString &state, const QString &errorText)
{
    const QString hyphens(50, QLatin1Char('-'));
    const QString endTime = ZPUtilityBase::getSessionLogTime();
    const LegacyJobSessionFiles::Counts counts = sessionCounts();
    if (state == QLatin1String("Success")) {
        mSession.log(QStringLiteral("\nEnd Time: %1\n").arg(endTime));
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Restored  successfully"), true);
        mSession.log(QStringLiteral("Restored successfully"));
        mSession.log(hyphens);
        ZPBackupProgressLogger::progressLogger()->logSyncInteractiveSession(
            QStringLiteral("Restored successfully"), true);
        keeperMessage(QStringLiteral("Restored successfully,\n%1\nFiles considered for restore :%2\n"
                                     "Files already present in the restore location :%3\nFiles restored now :%4")
                          .arg(hyphens)
                          .arg(counts.considered)
                          .arg(counts.alreadyPresent)
                          .arg(counts.done));
        // A success names every sync line the engines wrote.
        LegacyJobSessionFiles::Counts summary = counts;
        if (mManager)
            summary.alreadyPresent = mManager->progress().counters().syncFilesCountTheFly;
        mSession.summary(LegacyJobSessionFiles::restoreSummary(summary, false));
    } else if (state == QLatin1String("Cancel")) {
        keeperMessage(QStringLiteral("Restore operation cancelled"));
        mSession.log(QStringLiteral("Restore operation cancelled by the user"));
        mSession.log(hyphens);
        mSession.summary(
            counts.localDevice && mDiskEjected
                ? QStringLiteral("Restore failed since the selected disk for local restore was ejected. "
                                 "Kindly load the disk again to continue restore.\n")
                : QStringLiteral("Restore operation cancelled by the user"));
        mSession.summary(LegacyJobSessionFiles::restoreSummary(counts, false));
        mSession.log(QStringLiteral("\nEnd time: %1").arg(endTime));
    } else {
        const QString reason =
            errorText.contains(QLatin1String("Unexpected error"))
                ? QStringLiteral("\nUnable to continue the restore operation. Reason : Unexpected error.")
                : errorText;
        mSession.log(reason);
        mSession.summary(LegacyJobSessionFiles::restoreSummary(counts, true));
        mSession.summary(reason);
        mSession.log(QStringLiteral("\nEnd Time: %1\n").arg(endTime));
    }
}

QVariantMap RestoreOperationController::endData(const QString &errorText) const
{
    const LegacyTransferProgress::Counters c =
        mManager ? mManager->progress().counters() : LegacyTransferProgress::Counters{};
    LegacyJobProgressMessages::RestoreCounts counts;
    counts.restoreSize = c.totalBackedupSize;
    counts.alreadyPresent = std::max(0, c.incSuccessCount);
    counts.restored = c.succesFileCount();
    counts.failed = c.failureCount;
    counts.considered = qint32(c.filesConsideredforOp);
    counts.startTime = mStartTime;
    counts.profile = mStart.profile;
    counts.remoteStart = mStart.remoteStart;
    counts.dedupTrashRestore = mStart.dedupTrashRestore;
    return LegacyJobProgressMessages::restoreEndData(counts, errorText);
}

QString RestoreOperationController::failureWord(const QString &) const
{
    // A failed restore is a failure whatever share of its files came back.
    return LegacyJobStatus::kFailure;
}

void RestoreOperationController::afterEnd(const QString &, const QString &)
{
    // Nothing follows a restore's end: no listing refresh, no after-backup step, no push.
}
