#pragma once

#include "engine/shell/StopOperations.h"

#include <QStringList>

class ZazivurAvevezController;

// The Full Disk Access answers and the stop of sync on the other profiles of an account. This
// engine runs as root and reaches every profile's files with the profile's own rights, so the
// answer is always that it has full disk access.
class StopOperationHandler : public StopOperations {
public:
    explicit StopOperationHandler(ZazivurAvevezController &controller);

    void CheckFullDiskAccessPermissionOfDaemon(const QVariantMap &data) override;
    void senndFDAMessageToMonitor(const QVariantMap &data) override;
    void stopSyncForUser(const QString &user, const QString &profile) override;

    // The profiles of the machine whose last sign-in names the account.
    QStringList getProfileListForUser(const QString &user) const;

private:
    QVariantMap fullDiskAccessAnswer(const QString &type) const;

    ZazivurAvevezController &mController;
};
