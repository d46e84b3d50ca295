#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What a finishing backup or restore asks of the engine controller.
class DaemonOperationServices {
public:
    virtual ~DaemonOperationServices() = default;
    // The schedule time of the schedule item the scheduler currently considers.
    virtual QDateTime getCurrentConsideredScheduleTime() = 0;
    // This computer was adopted by another one on the account.
    virtual void stopAllOperationOnMachineAdoptforUser(const QString &user, const QString &deviceID) = 0;
    // The computer was deleted from the account: its settings go on every profile and the account is
    // signed out.
    virtual void stopAllOperationOnMachineDetailsForUserWithMupltipleProfile(const QString &user) = 0;
    // The backup of the set has finished ("bckp").
    virtual void notifyDaemonWithOpCode(const QString &code, const QStringList &backupSet,
                                        const QString &user, const QString &profile) = 0;
    // Uploads the local-backup space report of the account.
    virtual void uploadLocalBackupQuotaForUser(const QString &user, const QString &profile) = 0;
};
