#include "app/onlinebackup/ArchiveCleanupPreparation.h"

#include "app/onlinebackup/ArchiveCleanupLists.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, true);
}

// The list's lines; 0, traced, when it is there and cannot be read.
qint64 lineCount(const QString &path)
{
    QFile file(path);
    if (file.exists() && !file.open(QIODevice::ReadOnly)) {
        trace(QStringLiteral("Error occured while calculateCountOfLinesInFile %1").arg(file.errorString()));
        return 0;
    }
    return ArchiveCleanupLists::countLines(path);
}

} // namespace

QString ArchiveCleanupPreparation::listPath(const char *key) const
{
    return StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QLatin1String(key)), {mUser}));
}

void ArchiveCleanupPreparation::removeExistingFileList() const
{
    for (const char *key : {"ArchiveCleanupTotalFilesList", "ArchiveCleanupOldDBDeletedFileList",
                            "ArchiveCleanupOldDBTotalFileList", "ArchiveCleanupOldDbThumbnailList",
                            "ArchiveCleanupTotalThumbnailList", "CleanupPlist"})
        QFile::remove(listPath(key));
}

void ArchiveCleanupPreparation::merge(const char *first, const char *second, const char *output, const char *none,
                                      const char *copyFailure) const
{
    QString error;
    switch (ArchiveCleanupLists::mergeAndRemoveInputs(listPath(first), listPath(second), listPath(output), &error)) {
    case ArchiveCleanupLists::MergeResult::NoInput:
        trace(QLatin1String(none));
        break;
    case ArchiveCleanupLists::MergeResult::MergeFailed:
        // The lines are merged here, not by a shell command; the trace names what was asked.
        trace(QStringLiteral("Error occured to compare file path with command %1")
                  .arg(QStringLiteral("merge \"%1\" \"%2\" > \"%3\": %4")
                           .arg(listPath(first), listPath(second), listPath(output), error)));
        break;
    case ArchiveCleanupLists::MergeResult::CopyFailed:
        trace(QString::fromLatin1(copyFailure).arg(listPath(output), error));
        break;
    default:
        break;
    }
}

ArchiveCleanupPreparation::Counts ArchiveCleanupPreparation::run(const QStringList &setPaths,
                                                                 const QString &computerName,
                                                                 const OldDatabaseScan &scan,
                                                                 const std::function<bool()> &cancelled) const
{
    trace(QStringLiteral("Start Archive cleanup"));
    removeExistingFileList();
    if (scan) {
        for (const QString &path : setPaths) {
            if (cancelled && cancelled())
                break;
            scan(computerName.isEmpty() ? path : computerName + path);
        }
    }

    Counts counts;
    merge("ArchiveCleanupOldDBTotalFileList", "ArchiveCleanupFileList", "ArchiveCleanupTotalFilesList",
          "No considered files exist to delete",
          "Failed to create total considered file path: %1 with Error:%2 ");
    const QString considered = listPath("ArchiveCleanupTotalFilesList");
    counts.considered = lineCount(considered);
    QFile::remove(considered);
    merge("ArchiveCleanupOldDBDeletedFileList", "ArchiveCleanupNewDBDeletedFileList", "CleanupPlist",
          "No deleted files exist to delete", "Failed to create deleted file path: %1 with Error:%2 ");
    merge("ArchiveCleanupOldDbThumbnailList", "ArchiveCleanupNewDbThumbnailList",
          "ArchiveCleanupTotalThumbnailList", "No thumbnail files exist to delete",
          "Failed to create thumbnail file path: %1 with Error:%2 ");
    trace(QStringLiteral("Total Files considered for cleanup is: %1").arg(counts.considered));

    const QString cleanupList = listPath("CleanupPlist");
    counts.listed = lineCount(cleanupList);
    // The list is the user's own and is only read from here on.
    if (QFile::exists(cleanupList))
        QFile::setPermissions(cleanupList, QFileDevice::ReadOwner);
    trace(QStringLiteral("Preparing File List completed successfully and coutn of deleted files is: %1")
              .arg(counts.listed));
    return counts;
}
