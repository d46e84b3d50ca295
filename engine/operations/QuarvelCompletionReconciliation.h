#pragma once

#include "engine/runner/QuarvelCoreOperationStatsModel.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

// The count reconciliation at the end of a backup: files of the backup set that had gone missing,
// folders that could not be read and names the engine cannot take are accounted for, so that every
// considered file ends as success, in sync or failure; where the counts still disagree the
// statistics get the mismatch flag (the logs then report an unexpected error). Each such file also
// gets a failure entry in the operation's logs.
class QuarvelCompletionReconciliation {
public:
    // What the reconciliation needs to know of the operation.
    struct Operation {
        qint32 operationType = 0;
        qint32 detailedType = 0;
        qint32 startType = 0;
        qint32 serverType = 0;
        qint32 runState = 0;
        // The failure class of the error that ended it; 0 when none.
        qint32 failureClass = 0;
        bool notifySpecialFailureState = true;
        QString user;
        QString profile;
    };
    // What the list creator found gone: files, the database's records of such files
    // ({"FILE_PATH", "BACKUP_STATUS"}) and folders.
    struct Missing {
        QStringList files;
        QVariantList syncDetails;
        QStringList folders;
    };
    using Trace = std::function<void(const QString &text)>;
    // A failure entry for the logs; it changes no counter.
    using Entry = std::function<void(const QuarvelOperationErrorDataModel &entry)>;

    QuarvelCompletionReconciliation() = delete;

    // Missing set entries: counts (when the user wants them reported) and entries, then
    // checkForFailureCountMismatch unless the operation failed, was cancelled or ended by an error.
    static void updateFileStatsWithMissingFilesCount(QuarvelCoreOperationStatsModel &stats,
                                                     const Operation &operation, const Missing &missing,
                                                     const Trace &trace, const Entry &entry);
    static void checkForFailureCountMismatch(QuarvelCoreOperationStatsModel &stats,
                                             const Operation &operation, const Trace &trace,
                                             const Entry &entry);
    // Empties the local, network-drive and continuous-protection new-line lists; the online one
    // stays.
    static void clearDataForLocalBackup(const Operation &operation, const Trace &trace);
    // An entry for each folder of the operation kind's permission-denied list (backups only).
    static void writeErrorLogsForPermissionDeniedFolders(const Operation &operation, const Entry &entry);

    // The files of names with characters the engine cannot take ("FilePathForNewineFilesList").
    static QString newLineListPath(const Operation &operation);
    // The list key of the operation; null when it has none.
    static QString newLineListKey(const Operation &operation);
    static QString permissionDeniedListPath(const Operation &operation);

    static QuarvelOperationErrorDataModel missingEntry(const QString &path);
    static QuarvelOperationErrorDataModel unreadableEntry(const QString &path);
    static QuarvelOperationErrorDataModel newLineEntry(const QString &path);
};
