#include "engine/operations/QuarvelCompletionReconciliation.h"

#include "engine/operations/ProfileSideFiles.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "engine/runner/QuarvelEngineText.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"


namespace {

const QString kOnlineList = QStringLiteral("OnlineNewlineFilesList");
const QString kLocalList = QStringLiteral("LocalNewlineFilesList");
const QString kNetworkDriveList = QStringLiteral("NetworkDriveNewlineFilesList");
const QString kContinuousList = QStringLiteral("CDPBackupeNewlineFilesList");

QString format(const QString &text, const QVariantList &arguments)
{
    return ZPLoggerSupport::stringWithFormat(text, arguments);
}

QuarvelOperationErrorDataModel failureEntry(const QString &text, const QString &path, qint64 code)
{
    QuarvelOperationErrorDataModel entry;
    entry.setFailureType(QuarvelOperationErrorDataModel::Failure);
    entry.setErrorDescription(text);
    entry.setErrorFileName(path);
    entry.setErrorCode(code);
    return entry;
}

QStringList pathsOf(const QVariant &value)
{
    QStringList paths;
    for (const QVariant &path : value.toList()) {
        if (path.metaType().id() == QMetaType::QString)
            paths.append(path.toString());
    }
    return paths;
}

} // namespace

QuarvelOperationErrorDataModel QuarvelCompletionReconciliation::missingEntry(const QString &path)
{
    return failureEntry(
        format(QStringLiteral("Error Info: [%@] %@ %@"),
               {QuarvelEngineText::logTime(), path, QStringLiteral("Reason : File / Folder does not exist")}),
        path, 3001);
}

QuarvelOperationErrorDataModel QuarvelCompletionReconciliation::unreadableEntry(const QString &path)
{
    return failureEntry(
        format(QStringLiteral("Error Info: [%@] %@ %@"),
               {QuarvelEngineText::logTime(), path,
                QStringLiteral("Reason : Operation not permitted; the folder could not be read and its files "
                               "were not backed up")}),
        path, 3003);
}

namespace {
// Why a name could not stand on a list line; a line feed keeps its long-standing text.
QString unlistableReason(const QString &path)
{
    if (path.contains(QLatin1Char('\n')))
        return QStringLiteral("Reason : File / Folder contains unsupported characters.");
    if (path.contains(QLatin1Char('\r')))
        return QStringLiteral("Reason : File / Folder name contains a carriage return.");
    if (path.contains(QuarvelOperationProcessesFilesCreator::kLinkSeparator))
        return QStringLiteral(
                   "Reason : File / Folder name contains \"%1\", which the transfer lists reserve.")
            .arg(QuarvelOperationProcessesFilesCreator::kLinkSeparator);
    if (path.contains(QChar::ReplacementCharacter))
        return QStringLiteral("Reason : File / Folder name is not valid UTF-8.");
    return QStringLiteral("Reason : File / Folder contains unsupported characters.");
}
} // namespace

QuarvelOperationErrorDataModel QuarvelCompletionReconciliation::newLineEntry(const QString &path)
{
    return failureEntry(format(QStringLiteral("\nError Info: [%@] %@ %@"),
                               {QuarvelEngineText::logTime(), path, unlistableReason(path)}),
                        path, 0);
}

QString QuarvelCompletionReconciliation::newLineListPath(const Operation &operation)
{
    // The list lives with the profile's other files: a "~" is the profile's home, not the engine's.
    const QString value = SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("FilePathForNewineFilesList")), operation.profile);
    return StandardPath::standardize(format(value, {operation.user}));
}

QString QuarvelCompletionReconciliation::newLineListKey(const Operation &operation)
{
    switch (operation.detailedType) {
    case 0:
        return operation.startType == 2 ? kContinuousList : kOnlineList;
    case 1:
        return kNetworkDriveList;
    case 8:
    case 9:
        return kLocalList;
    default:
        return {};
    }
}

QString QuarvelCompletionReconciliation::permissionDeniedListPath(const Operation &operation)
{
    QString key;
    if (operation.operationType == 1)
        key = QStringLiteral("PermissionDeniedLocalFolderFilePath");
    else if (operation.detailedType == 1)
        key = QStringLiteral("PermissionDeniedNetworkDriveFolderFilePath");
    else
        key = QStringLiteral("PermissionDeniedFolderFilePath");
    const QString home = SystemLocations::homeDirectoryForProfile(operation.profile);
    return StandardPath::standardize(format(ZPLocalizedString(key), {home, operation.user}));
}

void QuarvelCompletionReconciliation::updateFileStatsWithMissingFilesCount(
    QuarvelCoreOperationStatsModel &stats, const Operation &operation, const Missing &missing,
    const Trace &trace, const Entry &entry)
{
    if (operation.operationType != 0 && operation.operationType != 1)
        return;
    if (operation.startType != 2) {
        trace(format(
            QStringLiteral("Adjusting File Counts after backup operation for missing backupset files %@ "
                           "and missing synced files from db %@"),
            {missing.files, missing.syncDetails}));
        QStringList reported = missing.files;
        if (operation.notifySpecialFailureState) {
            qint64 count = missing.files.size();
            for (const QVariant &recordValue : missing.syncDetails) {
                const QVariantMap record = recordValue.toMap();
                if (record.value(QStringLiteral("BACKUP_STATUS")).toInt() != 0) {
                    // Backed up before: not reported.
                    reported.removeAll(record.value(QStringLiteral("FILE_PATH")).toString());
                } else {
                    // It had been counted as in sync.
                    if (stats.fileCountSyncForEngine() == 0)
                        trace(QStringLiteral("Sync count already 0, cannot reduce further."));
                    else
                        stats.setFileCountSyncForEngine(stats.fileCountSyncForEngine() - 1);
                    stats.setFileCountFailureForEngine(stats.fileCountFailureForEngine() + 1);
                    stats.setFileCountSpecialErrorForEngine(stats.fileCountSpecialErrorForEngine() + 1);
                    if (stats.fileCountSyncFetchedFromDB() != 0)
                        stats.setFileCountSyncFetchedFromDB(stats.fileCountSyncFetchedFromDB() - 1);
                }
                --count;
            }
            if (!missing.syncDetails.isEmpty())
                trace(format(
                    QStringLiteral("Adjusted counts for missing synced files | fileCountSyncForEngine= %llu, "
                                   "fileCountFailureForEngine= %llu, fileCountSpecialErrorForEngine= %llu, "
                                   "fileCountSyncFetchedFromDB= %llu"),
                    {stats.fileCountSyncForEngine(), stats.fileCountFailureForEngine(),
                     stats.fileCountSpecialErrorForEngine(), stats.fileCountSyncFetchedFromDB()}));
            if (operation.serverType == 0)
                count = missing.files.size();
            // More records than missing files would otherwise take counts back.
            const quint64 added = quint64(std::max<qint64>(count, 0));
            stats.setFileCountConsideredForEngine(stats.fileCountConsideredForEngine() + added);
            stats.setFileCountFailureForEngine(stats.fileCountFailureForEngine() + added);
            stats.setFileCountSpecialErrorForEngine(stats.fileCountSpecialErrorForEngine() + added);
            if (added != 0)
                trace(format(
                    QStringLiteral("Added %llu missing backupset files | fileCountConsideredForEngine= %llu, "
                                   "fileCountFailureForEngine= %llu, fileCountSpecialErrorForEngine= %llu"),
                    {added, stats.fileCountConsideredForEngine(), stats.fileCountFailureForEngine(),
                     stats.fileCountSpecialErrorForEngine()}));
        }
        for (const QString &path : operation.serverType == 0 ? missing.files : reported)
            entry(missingEntry(path));
        for (const QString &path : missing.folders)
            entry(missingEntry(path));
    }
    if (operation.failureClass == 0 && operation.runState != 3 && operation.runState != 2)
        checkForFailureCountMismatch(stats, operation, trace, entry);
}

void QuarvelCompletionReconciliation::checkForFailureCountMismatch(QuarvelCoreOperationStatsModel &stats,
                                                                   const Operation &operation,
                                                                   const Trace &trace, const Entry &entry)
{
    QStringList listed;
    const QString key = newLineListKey(operation);
    if (!key.isNull())
        listed = pathsOf(ProfileSideFiles::readDictionary(newLineListPath(operation), operation.profile).value(key));
    const qint64 k = listed.size();

    const quint64 considered = stats.fileCountConsideredForEngine();
    const quint64 total = stats.fileCountSuccessForEngine() + stats.fileCountSyncForEngine() +
                          stats.fileCountFailureForEngine();
    qint64 difference = 0;
    if (considered > total) {
        difference = qint64(considered - total);
    } else if (considered < total) {
        stats.setDidFailureCountMismatchOccur(true);
        trace(format(
            QStringLiteral("While checking failure count for unexpected error ,negative failure count "
                           "observed,so adding unexpected error in logs but not considering the difference "
                           "for failure count | fileCountConsideredForEngine= %llu, "
                           "fileCountFailureForEngine= %llu ,fileCountSuccessForEngine=%llu ,  "
                           "fileCountSyncForEngine=%llu"),
            {considered, stats.fileCountFailureForEngine(), stats.fileCountSuccessForEngine(),
             stats.fileCountSyncForEngine()}));
    }

    const auto writeNewLineEntries = [&] {
        for (const QString &path : listed) {
            trace(QStringLiteral("====== Writing newline files error logs in  Log Detail  ===== "));
            entry(newLineEntry(path));
        }
    };
    bool adjust = true;
    if (k != 0) {
        stats.setFileCountFailureForEngine(stats.fileCountFailureForEngine() + quint64(k));
        if (difference == 0) {
            trace(QStringLiteral("===== CheckForFailureCountMismatch : else condition for "
                                 "(remainingFilesCount > 0)  ======="));
            if (stats.fileCountConsideredForEngine() == 0)
                stats.setFileCountConsideredForEngine(quint64(k));
            adjust = false;
        } else {
            difference -= k;
            trace(format(
                QStringLiteral("ERROR  : %@"),
                {format(QStringLiteral("[Increasing Failure count due to filename/filenames has new line "
                                       "characters : %@  , fileCount : %lld]"),
                        {listed, k})}));
        }
        writeNewLineEntries();
    }
    if (adjust && difference != 0) {
        // Modulo 2^64, so a negative difference lowers the count: it ends raised by exactly C - T.
        stats.setFileCountFailureForEngine(stats.fileCountFailureForEngine() + quint64(difference));
        stats.setDidFailureCountMismatchOccur(true);
        trace(format(
            QStringLiteral("Setting unexpected error and increasing Failure count due to difference in "
                           "considered count :%llu  and total operation count(success %llu + sync %llu  + "
                           "failure) Adjust count : %llu Final Failure count %llu"),
            {stats.fileCountConsideredForEngine(), stats.fileCountSuccessForEngine(),
             stats.fileCountSyncForEngine(), quint64(difference), stats.fileCountFailureForEngine()}));
    }
    clearDataForLocalBackup(operation, trace);
}

void QuarvelCompletionReconciliation::clearDataForLocalBackup(const Operation &operation, const Trace &trace)
{
    trace(
        QStringLiteral("====== ClearDataForLocalBackup : Removing all newline files from plist after backup "
                       "operation for Local/CDP/NW backup ===== "));
    const QString path = newLineListPath(operation);
    std::lock_guard lock(ProfileSideFiles::newLineNamesLock());
    const QVariant stored = ProfileSideFiles::read(path, operation.profile);
    if (!stored.isValid())
        return;
    QVariantMap lists = stored.toMap();
    for (const QString &key : {kLocalList, kNetworkDriveList, kContinuousList})
        lists.insert(key, QVariantList());
    ProfileSideFiles::write(path, lists, operation.profile);
}

void QuarvelCompletionReconciliation::writeErrorLogsForPermissionDeniedFolders(const Operation &operation,
                                                                               const Entry &entry)
{
    if (operation.operationType != 0 && operation.operationType != 1)
        return;
    for (const QString &folder : pathsOf(ProfileSideFiles::read(permissionDeniedListPath(operation), operation.profile)))
        entry(unreadableEntry(folder));
}
