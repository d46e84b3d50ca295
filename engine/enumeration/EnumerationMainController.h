#pragma once

#include <QString>
#include <QVariantMap>

// What an enumeration asks of the engine shell: messages to the windowed application, the
// scanning status, the dedup status file and the backup timer. An enumeration without one sends
// nothing.
class EnumerationMainController {
public:
    virtual ~EnumerationMainController() = default;

    // A whole message {"type", "data"} to the windowed application of the profile when the account
    // is signed in there.
    virtual void sendTCPToClientSpecifiedProfileWithData(const QVariantMap &data, long tag,
                                                         const QString &profile, const QString &user) = 0;
    // "scanningStatus": "start" or "stop" by the flag.
    virtual void sendScanningStatus(const QString &backupType, const QString &profile, const QString &user,
                                    bool shouldStop, bool isDBUpdate) = 0;
    // The engine's dedup status file (its path number 8), or a null string when it has none.
    virtual QString dedupStatusFilePath() const = 0;
    virtual bool validateBackupTimer(const QString &profile) = 0;
    // False when the shell has no backup timer to arm.
    virtual bool respondsToInitiateBackupTimer() const { return true; }
    virtual void initiateBackupTimer(const QVariantMap &details) = 0;
    // Continuous changes of a dedup account wait in its database: the shell starts a continuous
    // backup when the settings and the account's operations allow one.
    virtual void initiateCDPBackup(const QString &user, const QString &profile, bool fromTimer)
    {
        Q_UNUSED(user);
        Q_UNUSED(profile);
        Q_UNUSED(fromTimer);
    }
    virtual void updateBackupSetSizeDetailsForBackupType(int type, const QString &user,
                                                         const QString &profile, const QVariantMap &details,
                                                         bool shouldUpdateDB) = 0;
};
