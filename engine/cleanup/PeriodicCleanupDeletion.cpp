// The periodic cleanup's deletion: the transfer engine's delete runs over lists of at most 5,000
// paths, the rows of what it confirmed, and the session record with its upload.
#include "engine/cleanup/PeriodicCleanup.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/cleanup/CleanupEngineCommand.h"
#include "engine/cleanup/CleanupRemovals.h"
#include "engine/cleanup/CleanupSessionRecord.h"
#include "engine/cleanup/OldListingDatabase.h"
#include "engine/cleanup/ParseDeleteErrorOperation.h"
#include "engine/cleanup/ParseDeleteOperation.h"
#include "engine/cleanup/PeriodicCleanupRules.h"
#include "engine/database/DataBaseController.h"
#include "common/database/ListingPaths.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace {
ZPBackupProgressLogger *logger()
{
    return ZPBackupProgressLogger::progressLogger();
}

void daemonTrace(const QString &text)
{
    logger()->logDaemonTrace(text, true);
}

// "/<computer folder>/rest" -> "/rest": the account names what it deleted below the computer's folder.
QString localPathOfReported(const QString &reported)
{
    const QStringList parts = reported.mid(1).split(QLatin1Char('/'));
    if (parts.size() < 2)
        return {};
    return QDir::cleanPath(QLatin1Char('/') + parts.mid(1).join(QLatin1Char('/')));
}
} // namespace

void PeriodicCleanup::deleteFiles(const Account &account, const QStringList &paths)
{
    const QList<QStringList> lists =
        PeriodicCleanupRules::deleteLists(PeriodicCleanupRules::withThumbnails(paths));
    OnlineLogController::SharedOnlineLogController()->setOperationStatus(QStringLiteral("Success"));
    QStringList unconfirmed = paths;
    for (qsizetype n = lists.size() - 1; n >= 0; --n) {
        CleanupEngineCommand::Options options;
        options.user = account.user;
        options.profile = account.profile;
        options.runName = QStringLiteral("ArchiveCleanup");
        options.listLines = lists.at(n);
        if (account.dedup) {
            options.options = {QStringLiteral("--delete-items"), QStringLiteral("--encode"),
                               QStringLiteral("--xml-output")};
            options.withDeviceId = true;
            options.targetModule = QStringLiteral("home");
        } else {
            // The encoded-key marker of the account says whether its secrets are given encoded.
            const QString marker = StandardPath::standardize(
                ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath")) + QLatin1Char('/') +
                account.user + QStringLiteral("/P2G8F6V6O4J0X6N3TRUX"));
            options.options = {QStringLiteral("--delete-items"), QStringLiteral("--no-relative")};
            if (QFileInfo::exists(marker))
                options.options << QStringLiteral("--encode");
            options.targetModule = QStringLiteral("zephane");
        }
        CleanupEngineCommand command(options);
        daemonTrace(QStringLiteral("Periodic cleanup started for file path %1").arg(n));
        const CleanupEngineCommand::Result &result = command.run();
        QString error = result.error.trimmed();
        if (!result.started)
            error = QStringLiteral("The transfer engine could not run: %1").arg(result.reason);
        // What the engine confirmed counts whether or not other paths failed.
        QStringList reported = parsePeriodicDeleteOperation(account, result.outputFile);
        const bool ok = error.isEmpty();
        if (!ok) {
            reported << ParseDeleteErrorOperation::read(error);
            const QString line = QStringLiteral("Unable to delete the files Reason: %1").arg(error);
            daemonTrace(line);
            sessionLine(line, true);
            OnlineLogController::SharedOnlineLogController()->AppendOperationMessage(line);
            OnlineLogController::SharedOnlineLogController()->setOperationStatus(QStringLiteral("Failure"));
            daemonTrace(QStringLiteral("Periodic cleanup failed for file path %1").arg(n));
        } else {
            daemonTrace(QStringLiteral("Periodic cleanup succesfully for file path %1").arg(n));
        }
        for (const QString &name : std::as_const(reported))
            unconfirmed.removeAll(account.dedup ? localPathOfReported(name) : name);
        bookkeeping(account, reported);
        if (!ok)
            break;
        if (n > 0)
            daemonTrace(QStringLiteral("Restarting cleanup for next file path"));
    }
    daemonTrace(QStringLiteral("Periodic cleanup finished"));
    // A path that no reply confirmed was not deleted: the run says so instead of claiming it.
    unconfirmed.erase(
        std::remove_if(unconfirmed.begin(), unconfirmed.end(), [](const QString &p) { return p.isEmpty(); }),
        unconfirmed.end());
    if (!unconfirmed.isEmpty() &&
        OnlineLogController::SharedOnlineLogController()->operationStatus() == QLatin1String("Success"))
        OnlineLogController::SharedOnlineLogController()->setOperationStatus(QStringLiteral("Failure"));
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.unconfirmed = unconfirmed;
        mOutcome.status = OnlineLogController::SharedOnlineLogController()->operationStatus();
    }
    for (const QString &path : std::as_const(unconfirmed))
        sessionLine(QStringLiteral("Not deleted [%1] File: %2 (the transfer engine did not confirm it)")
                        .arg(ZPUtility::getSessionLogTime().toUpper(), path),
                    false);
    sessionLine(QString(), true);
    // One record for the whole deletion, after the last run or the first failed one.
    sessionRecordAndUpload(account);
}

QStringList PeriodicCleanup::parsePeriodicDeleteOperation(const Account &account, const QString &outputFile)
{
    const ParseDeleteOperation::Output output = ParseDeleteOperation::read(outputFile);
    for (const QString &reported : output.deleted)
        mSessionLogger.logZephaneSession(
            QStringLiteral("Deleted [%1] File: %2")
                .arg(ZPUtility::getSessionLogTime().toUpper(), account.dedup ? localPathOfReported(reported) : reported),
            true);
    if (!output.stopStatus.isEmpty())
        mSessionLogger.logZephaneSession(output.stopStatus, true);
    return output.deleted;
}

void PeriodicCleanup::bookkeeping(const Account &account, const QStringList &reported)
{
    QStringList local;
    for (const QString &name : reported) {
        if (name.isEmpty())
            continue;
        const QString path = localPathOfReported(name);
        if (!path.isEmpty() && path != QLatin1String("/"))
            local << path;
    }
    CleanupRemovals::removeDeletedFiles(account.user, account.profile, local, account.production,
                                        account.mpcName);
    if (account.production) {
        // The older listing forgets them too; its journals are merged in every case.
        const bool vorn = OldListingDatabase::vornMarkerOf(account.user);
        QStringList stored;
        for (const QString &path : std::as_const(local))
            stored << ListingPaths::storedForm(path, {.computerFolder = account.mpcName, .vornMarker = vorn});
        OldListingDatabase(account.user).recordDeletions(stored);
    }
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    for (const QString &path : std::as_const(local)) {
        const QString line =
            QStringLiteral("Deleted [%1] File: %2").arg(ZPUtility::getSessionLogTime().toUpper(), path);
        sessionLine(line, false);
        log->AppendOperationMessage(line);
    }
    {
        std::lock_guard lock(mOutcomeLock);
        mOutcome.deleted << local;
    }
    if (!local.isEmpty())
        sessionLine(QString(), true);
}

void PeriodicCleanup::sessionRecordAndUpload(const Account &account)
{
    qint64 files = 0;
    {
        QStringList paths(mDeleteSet.cbegin(), mDeleteSet.cend());
        ZPUtility::filterUndeletableFiles(paths);
        files = paths.size();
    }
    CleanupSessionRecord::finish(
        {.user = account.user,
         .profile = account.profile,
         .computerFolder = account.mpcName,
         .dedup = account.dedup,
         .sessionLogPath = mSessionLogPath,
         .sessionStart = mSessionStart,
         .filesQueued = files,
         .now = now(),
         .logger = &mSessionLogger,
         .displayTime = false});
}
