#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The archive-cleanup controller of one profile and the account it works for.
class ArchiveCleanupController {
public:
    // Sends a local message to the applications of (profile, account).
    using MessageSender =
        std::function<void(const QVariantMap &message, const QString &profile, const QString &account)>;

    virtual ~ArchiveCleanupController() = default;
    virtual void setUserName(const QString &account) = 0;
    virtual void setProfileName(const QString &profile) = 0;
    virtual QString userName() const = 0;
    // Asks a running cleanup to stop at its next check; does not wait.
    virtual void setShouldStopCleanupOperation(bool stop) = 0;
    // Where "archiveCleanup" answers go (the engine controller's sender).
    virtual void setMessageSender(MessageSender sender) { (void)sender; }
    // Writes the candidate lists of the whole backup set; answers "FetchComplete" or "Error" when
    // `notify` is set.
    virtual void performCleanupForArchiveCleanup(bool notify) { (void)notify; }
    // The same for the named backup-set paths; always answers.
    virtual void performSelectiveCleanupForArchiveCleanup(const QStringList &paths) { (void)paths; }
    // The application deleted the files listed in the file: their rows go, and the file.
    virtual void completeCleanupOperationForFilePath(const QString &path) { (void)path; }
};
