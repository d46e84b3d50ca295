#pragma once

#include "engine/foundation/ArchiveCleanupDBRecreateController.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <thread>

// The rebuild of an account's cleanup database from what the account holds: the current file is
// set aside ("<name>_old.zp", else "<name>_old_<n>.zp"), an empty one is made, the transfer
// engine's search of the account (or of this computer's folder on it) lists every file, and the
// files go into the cleanup table 5,000 at a time. It reports once, at the end; when the search
// fails, the partial database goes and the set-aside one is put back.
class CleanupDatabaseRebuild : public ArchiveCleanupDBRecreateController,
                               public std::enable_shared_from_this<CleanupDatabaseRebuild> {
public:
    using Completion = std::function<void(bool success)>;

    // `details`: "ProfileName", "UserName", "isDedup" and, for other accounts, "MPCName".
    CleanupDatabaseRebuild(const QVariantMap &details, Completion completion);
    ~CleanupDatabaseRebuild() override;

    // Starts the rebuild on a thread of its own and returns at once.
    void InitializeArchiveCleanupDBRecreation() override;
    // Runs the rebuild on the calling thread; the outcome (also handed to the completion).
    bool run();
    // The search's stored form of a reported path: below the computer's folder on other accounts.
    static QString GetFolderPathToBeInserted(const QString &path, bool dedup);
    // "<name>_old.zp", or the first "<name>_old_<n>.zp" that does not exist, beside `path`.
    static QString setAsidePath(const QString &path);

private:
    QString mProfile;
    QString mUser;
    QString mMpcName;
    bool mDedup = false;
    Completion mCompletion;
    std::thread mThread;
};
