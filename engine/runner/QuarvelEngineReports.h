#pragma once

#include "engine/runner/QuarvelCoreOperationProgressModel.h"
#include "engine/runner/QuarvelCoreOperationStatsModel.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// The small reports that pass between engine operations, their pool and the manager.

// {"engineNumber", "engineRetryCount"}: an engine operation has ended.
struct QuarvelEngineCompletionReport {
    qint64 engineNumber = 0;
    qint64 engineRetryCount = 0;
};

// {"engineNumber", "retry"}: an engine met an error worth a retry.
struct QuarvelEngineRetryReport {
    qint64 engineNumber = 0;
    bool retry = false;
};

// {"engineDetails", "engineNumber", ...}: what an engine tells the manager with a file result and
// at the end of its run. The counters are a copy taken when the report was made.
struct QuarvelEngineDetails {
    QuarvelCoreOperationStatsModel engineDetails;
    qint64 engineNumber = 0;
    std::optional<bool> syncFile;
    // End of run only, when failures kept the server's older copy ("update retained").
    QStringList engineUpdateRetainFailureList;
    std::optional<qint64> backedupSize;
};

// {"consideredFileCount", "failureFileCount"}: files an engine reported twice.
struct QuarvelCountCorrection {
    qint64 consideredFileCount = 0;
    qint64 failureFileCount = 0;
};

// {"progressData", "syncFile"}: one reported file. Without syncFile the file is still in progress.
// The record is the parser's own and is refilled by the next line: keep a copy().
struct QuarvelProgressMessage {
    std::shared_ptr<QuarvelCoreOperationProgressModel> progressData;
    std::optional<bool> syncFile;
};

// Failed-link entries ("BACKUP_STATUS", "CHECKSUM_FILELMD", "CHECKSUM_FILESEEKID",
// "CHECKSUM_FOLDERSEEKID", "CHECKSUM_FULLPATHSEEKID", "CHECKSUM_VALUE", "FILE_PATH", "FILE_SIZE").
using QuarvelFailedLinkEntries = QList<QVariantMap>;
