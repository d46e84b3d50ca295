#include "engine/shell/DriverJobSession.h"

#include "engine/shell/BackupSetSizeTrigger.h"
#include "engine/shell/EngineHousekeeping.h"
#include "engine/shell/LegacyJobMessageHandler.h"
#include "engine/shell/LegacyJobServices.h"
#include "engine/shell/LegacyJobSummary.h"
#include "engine/shell/SchedulerRefreshPush.h"
#include "engine/shell/ZazivurAvevezController.h"

#include "engine/driver/DriverState.h"
#include "engine/enumeration/QVSizeCalculator.h"
#include "engine/foundation/ProfileQuotaFiles.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/scheduler/ScheduleReports.h"

#include <QLocale>

DriverJobSession::DriverJobSession(ZazivurAvevezController &controller, DriverState &state, Job job)
    : mController(controller), mState(state), mJob(std::move(job))
{
}

std::shared_ptr<LegacyJobServices> DriverJobSession::services() const
{
    return std::dynamic_pointer_cast<LegacyJobServices>(mController.legacyJobHooks());
}

void DriverJobSession::start()
{
    if (const auto session = services())
        session->startJob();
}

bool DriverJobSession::continuous() const
{
    std::lock_guard guard(mState.lock());
    return mState.mISCDPBackupRunning;
}

LegacyJobSessionServices::JobTotals DriverJobSession::totals() const
{
    LegacyJobSessionServices::JobTotals totals;
    LegacyJobSessionServices::JobTotals::JobCounts job;
    job.account = mJob.account;
    job.profile = mJob.profile;
    job.startTime = QLocale::c().toString(mJob.started, QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    job.scheduled = mJob.item != nullptr;
    if (mJob.item)
        totals.scheduledStart = mJob.item->scheduleTime();
    std::lock_guard guard(mState.lock());
    job.restore = mState.isRestore;
    job.local = mState.mIsLocalBackup;
    job.total = mState.mTotalFileCount;
    job.inSync = mState.mFileInSyncCount;
    job.success = mState.mSuccessCount;
    job.failures = mState.mFailureCount;
    job.sessionLogPath = mState.mSessionFilePath;
    job.connectionError = mState.isConnectionError;
    job.continuous = mState.mISCDPBackupRunning;
    totals.verificationFailed = mState.mVerificationFailedCount;
    totals.backedUpBytes = mState.mTotalTransferedBytes;
    totals.underMaintenance = mState.mAccountUnderMaintananceErrFlag;
    // What the run's walk left out or found gone.
    totals.filesExcluded = mState.mISFileExcluded;
    totals.skippedFiles = mState.mSkippedFiles;
    totals.volumesEjected = !mState.ejectedVolumeSetForScheduleBackup.isEmpty();
    totals.job = job;
    return totals;
}

std::shared_ptr<LegacyJobServices> DriverJobSession::servicesWithTotals(const char *step) const
{
    const auto session = services();
    if (!session) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("%1 skipped: the engine has no session services").arg(QLatin1String(step)), true);
        return nullptr;
    }
    session->setJobTotals(totals());
    return session;
}

DriverJobServices::Session DriverJobSession::steps()
{
    DriverJobServices::Session s;
    const std::shared_ptr<DriverJobSession> self = shared_from_this();
    s.logTransferCounts = [self] {
        if (const auto session = self->servicesWithTotals("The transfer counts"))
            session->logFileTransferCounts();
        // The summary has named them: the run's lists of left-out paths go.
        std::lock_guard guard(self->mState.lock());
        self->mState.mSkippedFiles.clear();
        self->mState.mExcludedFiles.clear();
    };
    s.logoutLine = [self] {
        if (const auto session = self->servicesWithTotals("The logout line"))
            session->logoutStr();
    };
    s.uploadSessionLog = [self](const QString &status) {
        if (const auto session = self->servicesWithTotals("The session upload"))
            session->uploadSessionLog(status);
    };
    s.sendReports = [self](const QString &status) {
        if (const auto session = self->servicesWithTotals("The job's report"))
            session->sendNotificationReports(status);
    };
    s.countBackupFailure = [self](const QString &text) {
        // Only a scheduled job has a schedule to count against.
        const auto session = self->services();
        if (!session || !self->mJob.item)
            return;
        QuarvelScheduleItem item = *self->mJob.item;
        if (item.quarvelUserName().isEmpty())
            item.setQuarvelUserName(self->mJob.account);
        session->recordScheduledJobFailure(item, text);
    };
    s.checkForShutdown = [self] {
        const auto session = self->services();
        if (!session)
            return;
        QString sessionFile;
        {
            DriverState &state = self->mController.driverState();
            std::lock_guard guard(state.lock());
            sessionFile = state.mSessionFilePath;
        }
        session->summary().checkForSystemShutdown(self->mJob.account, self->mJob.profile, self->continuous(),
                                                  sessionFile);
    };
    s.notePowerOffAfterJob = [self] {
        if (const auto session = self->services())
            session->summary().notePowerOffAfterJob(self->mJob.account, self->continuous());
    };
    s.desktopDetails = [self] {
        return self->mController.constructDetailsforDesktopNotificationWindowForUser(self->mJob.account);
    };
    s.nextScheduledItemText = [self] { return self->mController.nextScheduledItemText(self->mJob.profile); };
    s.clearSchedulerBackupStatus = [] { EngineHousekeeping::clearSchedulerBackupStatus(); };
    s.setSchedulerBackupStatus = [](const QString &account, bool continuous) {
        EngineHousekeeping::setSchedulerBackupStatus(account, continuous);
    };
    s.notifyListing = [self] {
        self->mController.notifyDaemonWithOpCode(QStringLiteral("bckp"), self->mJob.backupSet,
                                                 self->mJob.account, self->mJob.profile);
    };
    s.stopProgressChannel = [self](const QString &operation, const QString &type) {
        if (const auto jobs = std::dynamic_pointer_cast<LegacyJobMessageHandler>(
                self->mController.messageHandlers().legacyJobs))
            jobs->progressReports().stopProgressChannel(operation, type, self->mJob.profile,
                                                        self->mJob.account);
    };
    s.startPreparingList = [self](const QString &operation, const QString &type) {
        if (const auto jobs = std::dynamic_pointer_cast<LegacyJobMessageHandler>(
                self->mController.messageHandlers().legacyJobs))
            jobs->progressReports().runInteractivePreparingListTimer(
                {{QStringLiteral("profileName"), self->mJob.profile},
                 {QStringLiteral("userName"), self->mJob.account},
                 {QStringLiteral("opType"), operation},
                 {QStringLiteral("pType"), type}});
    };
    s.stopPreparingList = [self] {
        const auto jobs = std::dynamic_pointer_cast<LegacyJobMessageHandler>(
            self->mController.messageHandlers().legacyJobs);
        return jobs && jobs->progressReports().stopPreparingListTimer();
    };
    s.businessAccount = [self] { return ScheduleReports::isBusinessUser(self->mJob.account) == 1; };
    s.cleanExecutables = [self] { self->mController.cleanExecutables(); };
    s.keepContinuousLog = [self] {
        QString session;
        {
            std::lock_guard guard(self->mState.lock());
            session = self->mState.mSessionFilePath;
        }
        const auto services = self->services();
        if (services && !session.isEmpty())
            services->summary().keepContinuousSessionLog(session);
    };
    s.updateUsedQuota = [self](double used) {
        QVariantMap quota = ProfileQuotaFiles::getQuotaDetailsForUser(self->mJob.account);
        quota.insert(QStringLiteral("USEDQUOTASIZE"), QString::asprintf("%lf", used));
        ProfileQuotaFiles::updateQuotaDetails(quota, self->mJob.account);
    };
    s.stopSizing = [] {
        // The job's own folder walks end with the job; the engine's pass over the set stops here.
        if (const auto trigger = BackupSetSizeTrigger::installed())
            trigger->calculator(false).setShouldStopSizeCalculation(true);
    };
    s.updateScheduler = [self](const QVariantMap &request) { SchedulerRefreshPush::send(self->mController, request); };
    return s;
}
