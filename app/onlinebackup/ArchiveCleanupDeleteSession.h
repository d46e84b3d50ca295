#pragma once

#include "vorn/VornDeleteController.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

class OnlineBackupHost;

// One confirmed archive cleanup of a storage-service account: the delete's delegate. It keeps the
// cleanup's session log, records what is gone, tells the engine which chunk list is deleted so it
// drops those entries from its cleanup tables, and removes the cleanup list at every end.
class ArchiveCleanupDeleteSession : public VornDeleteDelegate {
public:
    ArchiveCleanupDeleteSession(OnlineBackupHost &host, const QString &cleanupListPath, const QString &sessionFolder,
                                bool dedupAccount);

    // Opens the session log and returns the list to delete.
    QStringList begin();
    QString sessionFilePath() const { return mSessionFilePath; }
    qint64 totalFileCount() const { return mTotal; }
    QStringList archiveCleanupDeletedFiles() const { return mDeleted; }
    // Called at every end with whether the window should be reset (not after a cancel).
    void setEnded(std::function<void(bool resetWindow)> ended) { mEnded = std::move(ended); }

    Owner deleteOwner() const override { return Owner::BackupView; }
    void deleteDidStart(VornDeleteController &operation) override;
    void deleteDidReceiveData(const QString &item) override;
    void deleteDidReceiveErrors(const QString &item) override;
    void deleteDidFinishSuccessfully(VornDeleteController &operation) override;
    void deleteDidFailWithError(const QString &message, VornDeleteController &operation) override;
    void deleteDidCancel(VornDeleteController &operation) override;
    void deleteFilesFromCleanupTablesForFilePath(const QString &chunkPath) override;

private:
    void log(const QString &text, bool flush = true);
    void end(bool resetWindow);

    OnlineBackupHost &mHost;
    QString mListPath;
    QString mSessionFolder;
    QString mSessionFilePath;
    QString mStartTime;
    bool mDedup;
    qint64 mTotal = 0;
    QStringList mDeleted;
    std::function<void(bool)> mEnded;
};
