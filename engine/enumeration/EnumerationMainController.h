#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// What an enumeration asks of the engine shell: messages to the windowed application, the
// scanning status, the dedup status file and the backup timer. An enumeration without one sends
// nothing.
class EnumerationMainController {
public:
    virtual ~EnumerationMainController() = default;

    virtual void sendTCPToClientSpecifiedProfileWithData(const QVariant &data, long tag,
                                                         const QString &profile, const QString &user) = 0;
    virtual void sendScanningStatus(const QString &status, const QString &profile, const QString &user,
                                    bool shouldStop, bool isDBUpdate) = 0;
    // The engine's dedup status file (its path number 8), or a null string when it has none.
    virtual QString dedupStatusFilePath() const = 0;
    virtual bool validateBackupTimer(const QString &profile) = 0;
    // False when the shell has no backup timer to arm.
    virtual bool respondsToInitiateBackupTimer() const { return true; }
    virtual void initiateBackupTimer(const QVariantMap &details) = 0;
    virtual void updateBackupSetSizeDetailsForBackupType(int type, const QString &user,
                                                         const QString &profile, const QVariantMap &details,
                                                         bool shouldUpdateDB) = 0;
};
