#pragma once

#include "engine/enumeration/EnumerationMainController.h"

class ZazivurAvevezController;

// The engine controller as the enumerations see it.
class EnumerationShellServices : public EnumerationMainController {
public:
    explicit EnumerationShellServices(ZazivurAvevezController &controller);

    void sendTCPToClientSpecifiedProfileWithData(const QVariantMap &data, long tag, const QString &profile,
                                                 const QString &user) override;
    void sendScanningStatus(const QString &backupType, const QString &profile, const QString &user,
                            bool shouldStop, bool isDBUpdate) override;
    QString dedupStatusFilePath() const override;
    // No backup timer is ever armed, so none is ever valid.
    bool validateBackupTimer(const QString &profile) override;
    bool respondsToInitiateBackupTimer() const override;
    void initiateBackupTimer(const QVariantMap &details) override;
    void initiateCDPBackup(const QString &user, const QString &profile, bool fromTimer) override;
    void updateBackupSetSizeDetailsForBackupType(int type, const QString &user, const QString &profile,
                                                 const QVariantMap &details, bool shouldUpdateDB) override;

private:
    ZazivurAvevezController &mController;
};
