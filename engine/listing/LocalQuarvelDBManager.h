#pragma once

#include "listing/QuarvelDBManager.h"

#include <QVariantMap>

// An account's listing-database updater of local-drive backups.
class LocalQuarvelDBManager : public QuarvelDBManager {
public:
    virtual void setMIsLocalBackupRunning(bool running) = 0;
    // One backed-up file ("filename", "VersionNumber" and the uploader's other keys).
    virtual void addBackedUpFile(const QVariantMap &file) = 0;
    virtual void stopDBOperation() = 0;
};
