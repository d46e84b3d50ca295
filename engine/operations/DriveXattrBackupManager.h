#pragma once

#include "engine/operations/QVXattrBackupManager.h"

#include <QString>

#include <mutex>

// The attribute saver of a backup onto a local drive. The lists are saved as for an online backup,
// with the profile user's rights, and then written onto the drive beside the copies of the Time
// Machine folder, again with that user's rights: the drive's folder is the user's, as the copies
// the job's engine (run as that user) made there, so no engine runs as root on it.
class DriveXattrBackupManager : public ClientQVXattrBackupManager {
public:
    void setAccount(const Account &account) override;
    void storeXattributesForTimeMachine(const QString &database, const QString &folder) override;
    // `drivePath` is the folder on the drive that holds the copies of the Time Machine folder.
    void backupFile(const QString &folder, const QString &drivePath) override;

private:
    QVXattrBackupManager mSaver;
    mutable std::mutex mMutex;
    QString mProfile;
};
