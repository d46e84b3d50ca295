#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

class QuarvelCoreOperationProgressManager;

// One reported file as the operation's receivers read it: the fields every file's log line needs,
// and the whole progress-data dictionary (QuarvelCoreOperationProgressManager's
// progressDetailsForOperation) only for a receiver that sends it on. Building that dictionary for
// every file cost more than the rest of the file's booking, while it leaves the engine at most a
// few times a second.
//
// A report read from a manager's figures lives for the call it is handed to, under the manager's
// lock, and is never kept.
class QuarvelFileProgressReport {
public:
    explicit QuarvelFileProgressReport(const QuarvelCoreOperationProgressManager &figures);
    // A dictionary already built (as the older callers hand it on).
    explicit QuarvelFileProgressReport(QVariantMap details);

    // No file name: there is nothing to report.
    bool isEmpty() const { return filename().isEmpty(); }
    // The dictionary's "filename", "tansferMode", "fileTransferedStatus", "soft_link" and
    // "filesize" (the size as shown), each empty when the dictionary has none.
    QString filename() const;
    QString transferMode() const;
    QString transferStatus() const;
    QString softLink() const;
    QString fileSize() const;
    // "currentFilePercent" reads 100.
    bool isPercentDone() const;
    // The whole dictionary, built on the first call.
    const QVariantMap &details() const;

private:
    QString detail(const char *key) const;

    const QuarvelCoreOperationProgressManager *mFigures = nullptr;
    mutable std::optional<QVariantMap> mDetails;
};
