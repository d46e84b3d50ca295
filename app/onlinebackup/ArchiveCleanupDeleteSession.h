#pragma once

#include "vorn/VornDeleteController.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

class OnlineBackupHost;

// One confirmed archive cleanup of a storage-service account: the delete's delegate. It keeps the
// cleanup's session log and the session-log controller's status and messages, records what is
// gone, tells the engine which chunk list is deleted so it drops those entries from its cleanup
// tables, hands account-level failures to the sign-out flows, and removes the cleanup list at
// every end.
class ArchiveCleanupDeleteSession : public VornDeleteDelegate {
public:
    ArchiveCleanupDeleteSession(OnlineBackupHost &host, const QString &cleanupListPath, const QString &sessionFolder,
                                bool dedupAccount);

    // Opens the session log and returns the list to delete.
    QStringList begin();
    QString sessionFilePath() const { return mSessionFilePath; }
    qint64 totalFileCount() const { return mTotal; }
    QStringList archiveCleanupDeletedFiles() const { return mDeleted; }
    QString startTime() const { return mStartTime; }
    // Called at every end with whether the window should be reset (not after a cancel).
    void setEnded(std::function<void(bool resetWindow)> ended) { mEnded = std::move(ended); }
    // Posts the log notice of a failed item ("Error") or of a run tried again ("Retry").
    // The log notice of an item error or a retry: its object and status.
    void setLogNotifier(std::function<void(const QString &object, const QString &status)> notify)
    {
        mNotify = std::move(notify);
    }

    Owner deleteOwner() const override { return Owner::BackupView; }
    void deleteDidStart(VornDeleteController &operation) override;
    void deleteDidReceiveData(const QString &item) override;
    void deleteDidReceiveErrors(const QString &item) override;
    void deleteDidFinishSuccessfully(VornDeleteController &operation) override;
    void deleteDidFailWithError(const QString &message, VornDeleteController &operation) override;
    void deleteDidCancel(VornDeleteController &operation) override;
    void deleteDidRetry() override;
    void deleteFilesFromCleanupTablesForFilePath(const QString &chunkPath) override;
    // The engine renamed this computer's folder: every listed path counts as deleted under it.
    bool answersDeleteFilesForRenamedmpc() const override { return true; }
    void deleteFilesForRenamedmpc(const QString &folder) override;

private:
    void log(const QString &text, bool flush = true);
    // Queues an item gone from the account for removal from the account's listing.
    void addFileToDelete(const QString &path);
    // Writes the queued removals as one journal of the listing, off this thread.
    void flushListingDeletes();
    void end(bool resetWindow);
    // The session's record in the day's file, whatever the number actually deleted.
    void recordSession();

    OnlineBackupHost &mHost;
    QString mListPath;
    QString mSessionFolder;
    QString mSessionFilePath;
    QString mStartTime;
    bool mDedup;
    qint64 mTotal = 0;
    QStringList mDeleted;
    QStringList mListingDeletes;
    std::function<void(bool)> mEnded;
    std::function<void(const QString &, const QString &)> mNotify;
};
