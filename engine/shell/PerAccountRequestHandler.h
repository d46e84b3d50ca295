#pragma once

#include "engine/shell/PerAccountRequests.h"
#include "engine/shell/ScheduleQueries.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class SerialQueue;
class ZazivurAvevezController;

// The per-account requests of the windowed application and of remote management: stopping all an
// account runs, the remote-management address in the sign-in files, the backup-set size flags,
// the root device information, archive-cleanup starts and the reset of backup states. An
// archive-cleanup start runs on a queue of its own, after its "FetchStart" has been sent.
class PerAccountRequestHandler : public PerAccountRequests {
public:
    explicit PerAccountRequestHandler(ZazivurAvevezController &controller);
    ~PerAccountRequestHandler() override;

    void saveDeviceInfoWithDict(const QVariantMap &deviceInfo) override;
    void performArchiveCleanup(const QVariantMap &data) override;
    void resetBackupStatusForAllFilesForUserProfile(const QVariantMap &data) override;
    void StopSizeCalculationOfUIDisplay() override;
    void CalculateSizeOnQuarvelAppLaunchAndSuccessfullLogin(const QString &user) override;

    void stopAllOperationsForUser(const QString &user, const QString &profile);
    void deleteScheduleJobsForUser(const QString &user, const QString &profile) const;
    void updateLoginDetailsForUser(const QString &user, const QString &profile, const QString &address);
    // Waits for queued archive-cleanup work.
    void waitForQueuedWork();

private:
    ZazivurAvevezController &mController;
    std::unique_ptr<SerialQueue> mQueue;
    ScheduleQueries mSchedules;
};
