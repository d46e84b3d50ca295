#pragma once

#include "common/foundation/OnlineLogControllerCore.h"

// The engine's session-log controller (OnlineLogControllerCore): one session log per run, or one
// per day for continuous data protection, whose upload carries the whole day, newest run first.
// A local backup prepares its upload but makes no run. The engine's own operations share one
// instance (SharedOnlineLogController); each operation controller has a ClientOnlineLogController
// of its own, which adds a retry store for uploads that failed for network reasons.
class OnlineLogController : public OnlineLogControllerCore {
public:
    static OnlineLogController *SharedOnlineLogController();
    ~OnlineLogController() override;

    void setMSessionStartTime(const QString &value);
    QString mSessionStartTime() const;
    void setMIsLocalBackup(bool value);
    bool mIsLocalBackup() const;
    void setIsCDP(bool value);
    bool isCDP() const;
    void setCdpcompllog(const QString &value);
    QString cdpcompllog() const;

protected:
    OnlineLogController();

    QString newSessionFilePath(const QString &sessionPath, const QDateTime &time) const override;
    void prepareSessionLogForUpload(const QString &recordFolder, const QString &sessionFile) override;
    bool skipsUploadRun() const override;
    QString uploadPort() const override;
    std::shared_ptr<BackupCore> makeUploader(const BackupCore::Options &options) const override;
    QString summaryBackupType(const QString &backupType) const override;
    QString proxyRefusalLine() const override;

private:
    QString mSessionStartTimeValue;
    bool mLocalBackup = false;
    bool mIsCDP = false;
    QString mCdpcompllog;
};
