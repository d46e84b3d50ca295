#pragma once

#include <QString>
#include <QVariantMap>

// Per-account requests of the windowed application.
class PerAccountRequests {
public:
    virtual ~PerAccountRequests() = default;
    // "SaveRootDeviceInfo" with its "DeviceInfo".
    virtual void saveDeviceInfoWithDict(const QVariantMap &deviceInfo) = 0;
    // "ArchiveCleanup".
    virtual void performArchiveCleanup(const QVariantMap &data) = 0;
    // "ResetBackupStatus".
    virtual void resetBackupStatusForAllFilesForUserProfile(const QVariantMap &data) = 0;
    // "StopSizeCalculation".
    virtual void StopSizeCalculationOfUIDisplay() = 0;
    // "CalculateSize" and "LocalReIndexing", with the account.
    virtual void CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin(const QString &user) = 0;
};
