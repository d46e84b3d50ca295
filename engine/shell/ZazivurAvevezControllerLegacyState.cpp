// The state objects of the older per-job transfer path that the controller holds: the throttle
// file with its cut-off stop, the quota readers and the schedule dates.

#include "foundation/AccountQuotaFile.h"
#include "foundation/QuarvelScheduleItem.h"
#include "legacy/LegacyTransferDriver.h"
#include "scheduler/QuarvelSchedulerController.h"
#include "scheduler/ScheduleNextRun.h"
#include "shell/BandwidthThrottleState.h"
#include "shell/ZazivurAvevezController.h"
#include "shell/ZazivurAvevezControllerPrivate.h"
#include "logging/ZPBackupProgressLogger.h"

BandwidthThrottleState &ZazivurAvevezController::bandwidthThrottle()
{
    std::call_once(d->bandwidthThrottleMade, [this] {
        d->bandwidthThrottle = std::make_shared<BandwidthThrottleState>(*this);
        d->bandwidthThrottle->setCutoffStop([this] {
            if (const auto driver = messageHandlers().legacyDriver)
                driver->stopBackupDueToCutoff();
            else
                ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                    QStringLiteral("No transfer driver to stop the job at its cut-off time"), true);
        });
    });
    return *d->bandwidthThrottle;
}

QVariantMap ZazivurAvevezController::getQuotaDetails() const
{
    QString account = gQuarvelUserName();
    if (const auto schedule = gCurrentSchedule(); schedule && !schedule->quarvelUserName().isEmpty())
        account = schedule->quarvelUserName();
    if (mISCDPBackupRunning())
        account = guserName();
    return getQuotaDetailsForUser(account);
}

QVariantMap ZazivurAvevezController::getQuotaDetailsForUser(const QString &user) const
{
    return AccountQuotaFile::read(AccountQuotaFile::pathForAccount(user));
}

QVariantMap ZazivurAvevezController::getQuotaDetailsOfNextScheduledUser(const QVariant &) const
{
    return getQuotaDetailsForUser(gQuarvelUserName());
}

void ZazivurAvevezController::updateQuotaDetails(const QVariantMap &details) const
{
    AccountQuotaFile::write(AccountQuotaFile::pathForAccount(gQuarvelUserName()), details);
}

QDateTime ZazivurAvevezController::nextScheduleDateForSelectedDays(const ScheduleItemPtr &item) const
{
    if (!item)
        return {};
    return ScheduleNextRun::nextScheduleDateForSelectedDays(*item, QDateTime::currentDateTime());
}

void ZazivurAvevezController::resettingOldSchedules()
{
    if (const auto scheduler = schedulerController())
        scheduler->resettingOldSchedules();
    else
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("No scheduler to bring the old schedule items up to date"), true);
}
