#pragma once

#include <QVariantMap>

// "BackupRestore": the older per-job path.
class LegacyJobMessages {
public:
    virtual ~LegacyJobMessages() = default;
    virtual void checkForBackup(const QVariantMap &data) = 0;
    // Whether a job of the request's "JobType" runs on this path for its account and profile. A
    // stop for a job that does not goes to the operation coordinator instead.
    virtual bool isJobRunning(const QVariantMap &data) const
    {
        (void)data;
        return false;
    }
    // Why the next cancel of an online job happens: the exclusions changed, or the user asked to
    // verify the selection now.
    virtual void setIsExcludeSettingsModified(bool value) { (void)value; }
    virtual void setIsVerifyNowButtonPressed(bool value) { (void)value; }
};
