#pragma once

#include <QString>
#include <QVariantMap>

// Full Disk Access checks and the stop of sync at sign-out.
class StopOperations {
public:
    virtual ~StopOperations() = default;
    // "FullDiskAccess", a second after it arrived.
    virtual void CheckFullDiskAccessPermissionOfDaemon(const QVariantMap &data) = 0;
    // "FDAMessage", a second after it arrived.
    virtual void senndFDAMessageToMonitor(const QVariantMap &data) = 0;
    // "StopSync".
    virtual void stopSyncForUser(const QString &user, const QString &profile) = 0;
};
