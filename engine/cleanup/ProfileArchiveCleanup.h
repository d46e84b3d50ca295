#pragma once

#include "engine/foundation/ArchiveCleanupController.h"

#include <atomic>
#include <memory>
#include <mutex>

class DataBaseController;

// Archive cleanup on request for one profile: the candidate lists of the backup set (or of the
// paths the application chose) for the windowed application, which deletes them from the account
// itself and then names the deleted files, whose rows leave the cleanup table.
class ProfileArchiveCleanup : public ArchiveCleanupController {
public:
    void setUserName(const QString &account) override;
    void setProfileName(const QString &profile) override;
    QString userName() const override;
    QString profileName() const;
    void setShouldStopCleanupOperation(bool stop) override { mShouldStop.store(stop); }
    bool shouldStopCleanupOperation() const { return mShouldStop.load(); }
    bool isCleanupInProgress() const { return mInProgress.load(); }
    void setMessageSender(MessageSender sender) override;

    void performCleanupForArchiveCleanup(bool notify) override;
    void performSelectiveCleanupForArchiveCleanup(const QStringList &paths) override;
    void completeCleanupOperationForFilePath(const QString &path) override;

    // The rows of the files listed in the file leave the cleanup table; the file goes.
    void removeEntriesFromZpfile_cleanupAfterCleanupSuccess(const QString &path);
    // The restore view deleted files: the rows of those in the profile's restore-delete list go.
    static void removeEntriesFromZpfile_cleanupAfterRestoreDelete(const QString &user,
                                                                  const QString &profile);
    // The files the backup-state database holds as backed up join the cleanup table, away from
    // the caller's thread.
    static void addBackedupFilesInArchiveCleanupTableForUser(const QString &user, const QString &profile);

private:
    bool fetch(const QStringList &backupSet);
    void answer(bool ok);

    mutable std::mutex mLock;
    QString mUser;
    QString mProfile;
    MessageSender mSender;
    std::atomic<bool> mShouldStop{false};
    std::atomic<bool> mInProgress{false};
};
