#include "engine/driver/DriverJobServices.h"

#include "engine/driver/DriverErrorReport.h"
#include "engine/database/DataBaseController.h"
#include "engine/foundation/UserDS.h"
#include "engine/driver/DriverJobEnds.h"
#include "engine/driver/DriverPause.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/legacy/LegacyJobProgressMessages.h"
#include "engine/legacy/LegacyJobStatus.h"
#include "engine/legacy/LegacyLocalBackupMarker.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QFileInfo>
#include <QTimer>

#include <thread>

DriverJobServices::DriverJobServices(DriverState &state, const DriverPaths &paths, DriverLink *link,
                                     QObject *context, Engines engines)
    : mState(state), mPaths(paths), mLink(link), mContext(context), mEngines(std::move(engines)),
      mProcessFiles(paths), mRsync(state, paths), mRearm(state, *this)
{
}

void DriverJobServices::updateStatusCleanInDBInBackground()
{
    mHandOver.updateStatusCleanInDBInBackground(mAccountType == 1   ? AccountType::DedupDBFetch
                                                : mAccountType == 2 ? AccountType::Dedup
                                                : mAccountType == 3 ? AccountType::Rsync
                                                                    : AccountType::Plain);
}

qint32 DriverJobServices::numberOfFilesInSync()
{
    std::lock_guard guard(mState.lock());
    if (mAccountType != 0 && !mState.mIsLocalBackup)
        return mState.fileInSyncCount;
    return qint32(mState.mTotalSyncFileList.size());
}

int DriverJobServices::operationStatus()
{
    qint32 failures = 0;
    qint32 successes = 0;
    bool connectionError = false;
    QString account;
    {
        std::lock_guard guard(mState.lock());
        // Files held back for the quota were not backed up, though no engine counted them failed.
        if (mState.bNoBackup2GBLimit && !mState.isRestore)
            return 2;
        failures = mState.mFailureCount;
        successes = mState.mSuccessCount;
        connectionError = mState.isConnectionError;
        account = mState.gQuarvelUserName;
    }
    return LegacyJobStatus::operationStatus(failures, successes, connectionError,
                                            LegacyJobStatus::allowedFailurePercent(account, profile()));
}

void DriverJobServices::writePauseFileZero()
{
    DriverPause(mState, mLink).setPauseState(false);
}

QString DriverJobServices::profile() const
{
    std::lock_guard guard(mState.lock());
    return mState.gCurrentSchedule ? mState.gCurrentSchedule->profileName()
                                   : mState.currentDaemonOperationProfile;
}

bool DriverJobServices::engineRunning(int engine) const
{
    return mEngines.running && mEngines.running(engine);
}

void DriverJobServices::stopEngine(int engine)
{
    if (mEngines.stop)
        mEngines.stop(engine);
}

void DriverJobServices::parseErrorFile(int engine)
{
    if (mEngines.parseErrorFile)
        mEngines.parseErrorFile(engine);
}

void DriverJobServices::loadSharing(int engine)
{
    if (mEngines.loadSharing)
        mEngines.loadSharing(engine);
}

bool DriverJobServices::loadList(int engine, const QString &list, bool rsyncRestore, QString *parent)
{
    return mEngines.loadList && mEngines.loadList(engine, list, rsyncRestore, parent);
}

bool DriverJobServices::operationRunning(int engine) const
{
    return mEngines.operationRunning && mEngines.operationRunning(engine);
}

void DriverJobServices::later(std::chrono::milliseconds pause, std::function<void()> then)
{
    if (!mContext)
        return;
    QTimer::singleShot(pause, mContext.data(), std::move(then));
}

void DriverJobServices::pause(std::chrono::milliseconds length)
{
    std::this_thread::sleep_for(length);
}

void DriverJobServices::trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logScheduleTrace(line, true);
}

void DriverJobServices::daemonTrace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

void DriverJobServices::daemonSessionLine(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonSession(line, true);
}

void DriverJobServices::appendToFile(const QString &path, const QString &line) const
{
    if (path.isEmpty())
        return;
    // The job's session log belongs to the profile's user; it is never written through a link.
    (void)QuarvelOperationFileAccess::appendBytes(path, (line + QLatin1Char('\n')).toUtf8(), profile());
}

void DriverJobServices::sessionLine(const QString &line)
{
    QString path;
    {
        std::lock_guard guard(mState.lock());
        path = mState.mSessionFilePath;
    }
    appendToFile(path, line);
}

void DriverJobServices::summaryLine(const QString &line)
{
    QString path;
    {
        std::lock_guard guard(mState.lock());
        path = mState.mSessionFilePath;
    }
    if (!path.isEmpty())
        appendToFile(path + QStringLiteral(".summary"), line);
}

void DriverJobServices::sendProgress(const QString &progressState)
{
    QVariantMap message;
    bool toAccount = false;
    QString account;
    {
        std::lock_guard guard(mState.lock());
        message = {{QStringLiteral("type"), QStringLiteral("Progress")},
                   {QStringLiteral("data"), QString()},
                   {QStringLiteral("operation"), mState.ScheduleOpType},
                   {QStringLiteral("State"), progressState},
                   {QStringLiteral("UserName"), mState.CurrentSchedulerUser}};
        toAccount = mState.shouldSendScheduleProgress;
        account = mState.CurrentSchedulerUser;
        mState.progressStarted = true;
        // The success ends the job's progress for the account's own applications.
        if (progressState == QLatin1String("Success"))
            mState.shouldSendScheduleProgress = false;
    }
    if (!mLink)
        return;
    mLink->sendToMonitors(message, 100);
    if (toAccount)
        mLink->sendToApplication(message, 100, profile(), account);
}

// {"type": type} to the windowed application of the operation's profile for its account.
void DriverJobServices::sendClientMessage(const QString &type)
{
    QString account;
    {
        std::lock_guard guard(mState.lock());
        account = mState.gQuarvelUserName;
    }
    if (mLink)
        mLink->sendToApplication({{QStringLiteral("type"), type}}, 100, profile(), account);
}

QList<QVariantMap> DriverJobServices::scheduleStatusMessages(const QString &toolTip)
{
    return {{{QStringLiteral("type"), QStringLiteral("ScheduledBackupStatus")},
             {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QStringLiteral("Start")}}}},
            {{QStringLiteral("type"), QStringLiteral("SetToolTip")},
             {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), toolTip}}}}};
}

void DriverJobServices::sendScheduleStatus(const QString &toolTip)
{
    if (!mLink)
        return;
    // The monitors' own tag, as the console-user watch sends the same pair.
    for (const QVariantMap &message : scheduleStatusMessages(toolTip))
        mLink->sendToMonitors(message, 0);
}

void DriverJobServices::writeLocalBackupMarker()
{
    QString account;
    {
        std::lock_guard lock(mState.lock());
        account = mState.gQuarvelUserName;
    }
    if (!LegacyLocalBackupMarker::write(profile(), account))
        trace(QStringLiteral("The local-backup marker of %1 is not written").arg(account));
}

QString DriverJobServices::operationStartTime() const
{
    return OnlineLogController::SharedOnlineLogController()->operationStartTime();
}

void DriverJobServices::markOperationStart()
{
    OnlineLogController::SharedOnlineLogController()->setOperationStartTime(
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP")));
}

void DriverJobServices::sendInProgressLog(const QString &opType, const QString &, const QString &status,
                                          const QString &start, const QString &end)
{
    if (!mLink)
        return;
    LegacyJobProgressMessages::LogNotice notice;
    QString account;
    {
        std::lock_guard lock(mState.lock());
        notice.totalFileCount = mState.mTotalFileCount;
        notice.sessionLogPath = mState.mSessionFilePath;
        notice.restore = mState.isRestore;
        account = mState.gQuarvelUserName;
    }
    notice.opType = opType;
    notice.status = status;
    notice.startTime = start;
    notice.endTime = end;
    QVariantMap data = LegacyJobProgressMessages::inProgressLogData(notice);
    data.insert(QStringLiteral("quarvelUserName"), account);
    mLink->sendToMonitors(
        {{QStringLiteral("type"), QStringLiteral("InProgressLog")}, {QStringLiteral("data"), data}}, 10);
}

void DriverJobServices::postScheduleSettings()
{
    const QString owner = profile();
    DriverScheduleRearm::Places places;
    places.profile = owner;
    places.scheduleFile = QuarvelScheduleFile::pathForProfile(owner);
    places.logoutStateFile = mPaths.pathForKey(QStringLiteral("LogoutStatePath"));
    places.consoleUser = owner;
    // The job's profile is the console user whose home the reference files lie in, never the
    // engine's own home.
    places.consoleHome = SystemLocations::homeDirectoryForProfile(owner);
    {
        std::lock_guard guard(mState.lock());
        places.accountName = mState.gQuarvelUserName;
    }
    mRearm.postScheduleSettings(places);
}

void DriverJobServices::deleteProcessFiles()
{
    mProcessFiles.deleteProcessFileList();
}

void DriverJobServices::writeSchedulerState(const QString &state)
{
    // The profile's own file, as the scheduler writes it.
    const QString owner = profile();
    const QString path = mPaths.profilePath(QStringLiteral("SchedulerState"), owner);
    QString error = QStringLiteral("the profile has no home");
    const bool written = !path.isEmpty() && runWithProfileUserRights(owner, [&] {
        return SafeFile::replace(path, state.toUtf8(), 0600, &error);
    });
    if (!written)
        trace(QStringLiteral("The scheduler state of %1 is not written: %2").arg(owner, error));
}

void DriverJobServices::stopRSyncOperation()
{
    mRsync.stopRSyncOperation(profile());
}

void DriverJobServices::startRSyncOperation()
{
    mRsync.startRSyncOperation(profile());
}

void DriverJobServices::parseErrorSummary()
{
    const QString owner = profile();
    DriverErrorReport::Hooks hooks;
    hooks.engineOneErrorFile = mPaths.pathForKey(QStringLiteral("SchedulerEngine1ErrorPath"));
    hooks.engineTwoErrorFile = mPaths.pathForKey(QStringLiteral("SchedulerEngine2ErrorPath"));
    hooks.operationMessage = [](const QString &line) {
        OnlineLogController::SharedOnlineLogController()->AppendOperationMessage(line);
    };
    hooks.markNotConsidered = [this](const QString &path) { markNotConsidered(path); };
    hooks.errorLogLine = [this](const QString &line) {
        QString path;
        {
            std::lock_guard guard(mState.lock());
            path = mState.mErrorLogsFilePath;
        }
        appendToFile(path, line);
    };
    // A size the profile's user could not see is shown as unknown.
    hooks.fileSize = [owner](const QString &path) -> std::optional<quint64> {
        qint64 size = -1;
        runWithProfileUserRights(owner, [&] {
            const QFileInfo info(path);
            size = info.exists() ? info.size() : -1;
            return true;
        });
        return size < 0 ? std::nullopt : std::optional<quint64>(quint64(size));
    };
    DriverErrorReport(mState, *this, std::move(hooks)).parseError();
}

void DriverJobServices::markNotConsidered(const QString &path)
{
    QString account, owner;
    bool local = false;
    {
        std::lock_guard guard(mState.lock());
        account = mState.gQuarvelUserName;
        owner = mState.currentDaemonOperationProfile;
        local = mState.mIsLocalBackup;
    }
    if (const auto db = UserDS::userDsObject()->dbControllerForUser(account, owner))
        db->setConsideredInZpchecksumAsValue(false, path, owner, local ? QStringLiteral("Local") : QStringLiteral("Online"));
}

void DriverJobServices::writePermissionDeniedFolders()
{
    DriverErrorReport(mState, *this, {}).writePermissionDeniedFoldersToLog();
}

void DriverJobServices::skipped(const char *name) const
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("%1 skipped: the job has no session services").arg(QLatin1String(name)), true);
}

void DriverJobServices::logTransferCounts()
{
    sessionStep("The transfer counts", mSession.logTransferCounts);
}

void DriverJobServices::logoutLine()
{
    sessionStep("The logout line", mSession.logoutLine);
}

void DriverJobServices::uploadSessionLog(const QString &status)
{
    sessionStep("The session upload", mSession.uploadSessionLog, status);
}

void DriverJobServices::sendReports(const QString &status)
{
    sessionStep("The job's report", mSession.sendReports, status);
}

void DriverJobServices::countBackupFailure(const QString &text)
{
    sessionStep("The scheduled backup's failure count", mSession.countBackupFailure, text);
}

void DriverJobServices::checkForShutdown()
{
    sessionStep("The shutdown check", mSession.checkForShutdown);
}

void DriverJobServices::notePowerOffAfterJob()
{
    sessionStep("The power-off note", mSession.notePowerOffAfterJob);
}

QVariantMap DriverJobServices::desktopDetails()
{
    return sessionStep("The notification details", mSession.desktopDetails);
}

QString DriverJobServices::nextScheduledItemText()
{
    return sessionStep("The next scheduled item", mSession.nextScheduledItemText);
}

void DriverJobServices::clearSchedulerBackupStatus()
{
    sessionStep("Clearing the scheduler's backup status", mSession.clearSchedulerBackupStatus);
}

void DriverJobServices::setSchedulerBackupStatus(const QString &account, bool continuous)
{
    sessionStep("Setting the scheduler's backup status", mSession.setSchedulerBackupStatus, account, continuous);
}

void DriverJobServices::notifyListing()
{
    sessionStep("The listing's refresh", mSession.notifyListing);
}

void DriverJobServices::stopProgressChannel(const QString &operation, const QString &type)
{
    sessionStep("The console's progress stop", mSession.stopProgressChannel, operation, type);
}

void DriverJobServices::startPreparingList(const QString &operation, const QString &type)
{
    sessionStep("The console's preparing list", mSession.startPreparingList, operation, type);
}

bool DriverJobServices::stopPreparingList()
{
    return sessionStep("The console's preparing list's end", mSession.stopPreparingList);
}

void DriverJobServices::cleanExecutables()
{
    sessionStep("Ending the SSL tunnels", mSession.cleanExecutables);
}

void DriverJobServices::keepContinuousLog()
{
    sessionStep("Keeping the continuous backup's log", mSession.keepContinuousLog);
}

void DriverJobServices::updateUsedQuota(double usedMegabytes)
{
    sessionStep("The used quota's update", mSession.updateUsedQuota, usedMegabytes);
}

void DriverJobServices::stopSizing()
{
    sessionStep("Stopping the size calculation", mSession.stopSizing);
}

void DriverJobServices::updateScheduler(const QVariantMap &request)
{
    sessionStep("The scheduler's refresh", mSession.updateScheduler, request);
}

void DriverJobServices::sendDesktopNotification(const QVariantMap &details)
{
    if (mLink)
        mLink->sendToMonitors({{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
                               {QStringLiteral("data"), details}},
                              1);
}

void DriverJobServices::writeHardLimitDetailsToLogSendnotification()
{
    writeQuotaNotice(QStringLiteral("\nOne or more files could not be transferred. Reason: You have exceeded the "
                                    "allocated quota limit. For further backups you have to upgrade your account."));
}

void DriverJobServices::writeQuotaExcededDetailsToLogSendnotification()
{
    writeQuotaNotice(DriverJobEnds::kQuotaText);
}

void DriverJobServices::writeQuotaNotice(const QString &notice)
{
    bool continuous = false;
    {
        std::lock_guard guard(mState.lock());
        if (mState.isUpdatedquotaDetailsMsg || mState.mIsBusinessUser)
            return;
        mState.isUpdatedquotaDetailsMsg = true;
        continuous = mState.mISCDPBackupRunning;
    }
    if (mSession.businessAccount && mSession.businessAccount())
        return;
    daemonSessionLine(notice);
    sessionLine(notice);
    if (!continuous)
        summaryLine(notice);
    sendReports(DriverJobEnds::kQuotaText);
}

void DriverJobServices::closeProgressWindow()
{
    bool continuous = false;
    {
        std::lock_guard guard(mState.lock());
        continuous = mState.mISCDPBackupRunning;
    }
    if (!continuous) {
        writePauseFileZero();
        sendProgress(QStringLiteral("Success"));
    }
    if (!mLink)
        return;
    mLink->sendToMonitors(
        {{QStringLiteral("type"), QStringLiteral("ScheduledBackupStatus")},
         {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QStringLiteral("Terminate")}}}},
        0);
    if (!continuous)
        mLink->sendToMonitors({{QStringLiteral("type"), QStringLiteral("SetResumeState")},
                               {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QString()}}}},
                              8);
}

void DriverJobServices::releaseBackupDictionaries()
{
    mState.initializeRequiredDictionaryForBackup();
}

void DriverJobServices::cdpOff()
{
    {
        std::lock_guard guard(mState.lock());
        mState.mISCDPBackupRunning = false;
    }
    OnlineLogController::SharedOnlineLogController()->setIsCDP(false);
}
