#pragma once

#include "common/rsync/RSyncDeleteController.h"
#include "common/vorn/VornDeleteController.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

class OnlineBackupHost;

// One confirmed archive cleanup: the delegate of the account's delete (the transfer engine's for a
// storage-service account, the delete script's for an rsync-type one). It keeps the cleanup's
// session log and the session-log controller's status and messages, records what is gone, tells
// the engine which chunk list is deleted so it drops those entries from its cleanup tables, hands
// account-level failures to the sign-out flows, and removes the cleanup list at every end.
class ArchiveCleanupDeleteSession : public VornDeleteDelegate, public RSyncDeleteDelegate {
public:
    // The kind of account the cleanup deletes from.
    struct Account {
        // A storage-service account (else an rsync-type one).
        bool vorn = true;
        // A deduplicating account: its paths lead with the device's folder.
        bool dedupUser = false;
        // The account is on the dedup server.
        bool dedupServer = false;
    };

    ArchiveCleanupDeleteSession(OnlineBackupHost &host, const QString &cleanupListPath, const QString &sessionFolder,
                                Account account);

    // Opens the session log and returns the list to delete.
    QStringList begin();
    QString sessionFilePath() const { return mSessionFilePath; }
    qint64 totalFileCount() const { return mTotal; }
    QStringList archiveCleanupDeletedFiles() const { return mDeleted; }
    QString startTime() const { return mStartTime; }
    // Called at every end with whether the window should be reset (not after a cancel).
    void setEnded(std::function<void(bool resetWindow)> ended) { mEnded = std::move(ended); }
    // Called as each run of the delete starts (the window says it deletes).
    void setStarted(std::function<void()> started) { mStarted = std::move(started); }
    // Posts the log notice of a failed item ("Error") or of a run tried again ("Retry").
    // The log notice of an item error or a retry: its object and status.
    void setLogNotifier(std::function<void(const QString &object, const QString &status)> notify)
    {
        mNotify = std::move(notify);
    }

    Owner deleteOwner() const override { return Owner::BackupView; }
    // Without this computer's device file the delete takes the device the restore view shows.
    QString restoreDeviceId() const override;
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

    // The rsync-type account's delete script.
    bool isW2Account() const override;
    void deleteDidStart(RSyncDeleteController &operation) override;
    // {"FilePath"} of each item the script removed.
    void deleteDidReceiveData(const QVariantList &results) override;
    void deleteDidFinishSuccessfully(RSyncDeleteController &operation) override;
    void deleteDidFailWithError(const QString &message, RSyncDeleteController &operation) override;

private:
    void started();
    void finished();
    void failed(const QString &message);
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
    Account mAccount;
    qint64 mTotal = 0;
    QStringList mDeleted;
    QStringList mListingDeletes;
    std::function<void(bool)> mEnded;
    std::function<void()> mStarted;
    std::function<void(const QString &, const QString &)> mNotify;
};
