#pragma once

#include "engine/foundation/QuarvelDBManager.h"

#include <QVariantMap>

// An account's listing-database updater of local-drive backups.
class LocalQuarvelDBManager : public QuarvelDBManager {
public:
    using QuarvelDBManager::addBackedUpFile;

    virtual void setMIsLocalBackupRunning(bool running) = 0;
    // One backed-up file ("filename", "VersionNumber" and the uploader's other keys).
    virtual void addBackedUpFile(const QVariantMap &file) = 0;
    void stopDBOperation() override = 0;
    virtual void setMIsWifiDevice(bool) {}
    virtual void backupOperationFinished() {}
    // Writes the collected files on a thread of its own.
    virtual void addFilesToDB() {}
};
